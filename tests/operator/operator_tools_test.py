#!/usr/bin/env python3
"""The sample batch's exported files in the real tools operators use.

  --only prometheus    promtool accepts SampleBatchReport.prom; a node
                       exporter reads the folder and a Prometheus server
                       scrapes it, both on 127.0.0.1 with free ports; queries
                       give the run's return code and error count.
  --only junit-viewer  xunit-viewer turns SampleBatchReport.junit.xml into its
                       page; headless Chromium finds the numbers of passed,
                       failed and erroneous cases on it.
  --only speedscope    speedscope opens TimeProcessLog.trace.json in headless
                       Chromium (from file://, as its own command does) and
                       shows every operation of the time log, with its time.

Expected values come from the sample's XML files, read with xml.etree. A tool
that is not installed makes the check print one SKIP line and exit 77 (ctest
shows it as skipped). The last line printed is "N passed, N failed".

Usage:
  operator_tools_test.py --only NAME --sample build/examples/sample_batch
      [--install-path DIR] [--npm build/npm] [--chromium PATH]
      [--chromedriver PATH] [--screenshots DIR] [--keep]
"""

import argparse
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "browser"))
import browser_test as bt  # noqa: E402  (the WebDriver client of the browser test)

SKIP = 77
SITE_VARIABLES = bt.SITE_VARIABLES


class Skip(Exception):
    pass


# ------------------------------------------------------- expected from XML

def report_facts(xml_path):
    """Return code, notifications by type, and the JUnit cases by outcome."""
    root = ET.parse(xml_path).getroot()
    code = None
    for metric in root.iter("Metric"):
        if metric.get("name") == "GlobalReturnCode":
            code = int(metric.get("nls").strip())
            break
    types = {}
    for n in root.iter("Notification"):
        types[n.get("type")] = types.get(n.get("type"), 0) + 1
    # The mapping of the README: an object, or a notification outside any
    # object or notification, is a case; its worst notification decides.
    cases = {"passed": 0, "failed": 0, "error": 0}

    def worst(node):
        w = 0
        for n in node.iter("Notification"):
            w = max(w, {"32": 3, "16": 2}.get(n.get("type"), 1))
        return w

    def walk(node):
        for child in node:
            if child.tag in ("Object", "Notification"):
                w = worst(child)
                cases["error" if w == 3 else "failed" if w == 2 else "passed"] += 1
            else:
                walk(child)
    walk(root)
    return {"batch": root.get("name"), "return_code": code, "types": types, "cases": cases}


def time_log_operations(xml_path):
    """Name -> total milliseconds over the operations of that name."""
    totals = {}
    for proc in ET.parse(xml_path).getroot().iter("Proc"):
        if proc.get("Flux") == "Out" and proc.get("Duration") is not None:
            name = proc.get("Name")
            totals[name] = totals.get(name, 0) + int(proc.get("Duration"))
    return totals


# ----------------------------------------------------------------- helpers

def run_sample(sample, install_path, out):
    env = dict(os.environ)
    for name in SITE_VARIABLES:
        env.pop(name, None)
    env["QelInstallPath"] = install_path
    done = subprocess.run([sample, out], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if done.returncode != 0:
        raise RuntimeError("sample_batch failed:\n" + done.stdout.decode("utf-8", "replace"))
    return done.stdout.decode("utf-8", "replace")


def need(path, what):
    if not path or not os.path.exists(path):
        raise Skip("%s is not installed (%s)" % (what, path or "not found"))
    return path


def http_json(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as response:
        return json.loads(response.read().decode("utf-8"))


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def start_browser(args, work):
    need(args.chromium, "chromium (Debian package chromium)")
    need(args.chromedriver, "chromedriver (Debian package chromium-driver)")
    return bt.WebDriver(args.chromedriver, args.chromium, os.path.join(work, "profile"),
                        os.path.join(work, "chromedriver.log"))


def shot(args, driver, name):
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)
        driver.screenshot(os.path.join(args.screenshots, name))


# -------------------------------------------------------------- prometheus

def check_prometheus(results, args, out, work):
    promtool = need(shutil.which("promtool"), "promtool (Debian package prometheus)")
    prometheus = need(shutil.which("prometheus"), "prometheus (Debian package prometheus)")
    exporter = need(shutil.which("prometheus-node-exporter") or shutil.which("node_exporter"),
                    "prometheus-node-exporter (Debian package prometheus-node-exporter)")
    facts = report_facts(os.path.join(out, "SampleBatchReport.xml"))
    prom = os.path.join(out, "SampleBatchReport.prom")
    with open(prom, "rb") as f:
        checked = subprocess.run([promtool, "check", "metrics"], stdin=f, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=60)
    results.check("promtool check metrics accepts SampleBatchReport.prom", checked.returncode == 0,
                  checked.stdout.decode("utf-8", "replace"))

    # The textfile folder holds the sample's .prom file only.
    textfiles = os.path.join(work, "textfile")
    os.makedirs(textfiles)
    shutil.copy(prom, textfiles)
    exporter_port = bt.free_port()
    server_port = bt.free_port()
    logs = []
    node = server = None
    try:
        log = open(os.path.join(work, "node-exporter.log"), "wb")
        logs.append(log)
        node = subprocess.Popen([exporter, "--web.listen-address=127.0.0.1:%d" % exporter_port,
                                 "--collector.disable-defaults", "--collector.textfile",
                                 "--collector.textfile.directory=" + textfiles],
                                stdout=log, stderr=subprocess.STDOUT)
        config = os.path.join(work, "prometheus.yml")
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "scrape_configs:\n  - job_name: batches\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:%d']\n" % exporter_port)
        log = open(os.path.join(work, "prometheus.log"), "wb")
        logs.append(log)
        server = subprocess.Popen([prometheus, "--config.file=" + config,
                                   "--storage.tsdb.path=" + os.path.join(work, "tsdb"),
                                   "--web.listen-address=127.0.0.1:%d" % server_port],
                                  stdout=log, stderr=subprocess.STDOUT, cwd=work)
        base = "http://127.0.0.1:%d/api/v1/query?query=" % server_port
        batch = facts["batch"].replace("\\", "\\\\").replace('"', '\\"')
        queries = {
            "return code": ('tessal_batch_return_code{batch="%s"}' % batch, facts["return_code"]),
            "error count": ('tessal_batch_notifications{batch="%s",severity="error"}' % batch,
                            facts["types"].get("16", 0)),
            "fatal error count": ('tessal_batch_notifications{batch="%s",severity="fatal"}' % batch,
                                  facts["types"].get("32", 0)),
        }
        answers = {}
        deadline = time.time() + 40
        while time.time() < deadline and len(answers) < len(queries):
            for what, (query, _) in queries.items():
                if what in answers:
                    continue
                try:
                    value = http_json(base + urllib.parse.quote(query))
                except (OSError, ValueError):
                    continue
                found = value.get("data", {}).get("result", [])
                if found:
                    answers[what] = found
            if node.poll() is not None or server.poll() is not None:
                break
            time.sleep(0.3)
        for what, (query, expected) in queries.items():
            found = answers.get(what, [])
            got = [float(r["value"][1]) for r in found]
            results.check("Prometheus answers %s with the sample's %s (%s)" % (query, what, expected),
                          got == [float(expected)], "answers %s; logs in %s" % (got, work))
        if answers.get("return code"):
            labels = answers["return code"][0]["metric"]
            results.check("the scraped series carries the job and the batch name",
                          labels.get("job") == "batches" and labels.get("batch") == facts["batch"], str(labels))
    finally:
        for process in (server, node):
            if process:
                stop(process)
        for log in logs:
            log.close()


# ------------------------------------------------------------ junit viewer

SUITE_COUNTS = """
var counts = {};
document.querySelectorAll('.suite-count').forEach(function (c) {
  var svg = c.querySelector('svg');
  counts[svg ? svg.getAttribute('data-icon') : '?'] = parseInt(c.textContent.trim(), 10);
});
return counts;
"""


def check_junit_viewer(results, args, out, work):
    viewer = need(os.path.join(args.npm, "node_modules", ".bin", "xunit-viewer") if args.npm else None,
                  "xunit-viewer (npm package, installed into the build by scripts/install-deps.sh)")
    facts = report_facts(os.path.join(out, "SampleBatchReport.xml"))
    page = os.path.join(work, "junit.html")
    icon = bt.file_url(os.path.join(SOURCE_DIR, "resources", "graphic", "Web", "Infra_Icon_Success.gif"))
    made = subprocess.run([viewer, "-r", os.path.join(out, "SampleBatchReport.junit.xml"), "-o", page,
                           "-t", "Sample batch", "-b", icon, "-f", icon],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    results.check("xunit-viewer writes its page", made.returncode == 0 and os.path.exists(page),
                  made.stdout.decode("utf-8", "replace")[-2000:])
    if not os.path.exists(page):
        return
    driver = start_browser(args, work)
    try:
        driver.open(bt.file_url(page))
        counts = bt.wait_for(driver, "var c = document.querySelectorAll('.suite-count'); "
                                     "return c.length >= 3 ? true : null;", timeout=20) and driver.run(SUITE_COUNTS)
        shot(args, driver, "junit-viewer.png")
        expected = {"check": facts["cases"]["passed"], "xmark": facts["cases"]["failed"],
                    "exclamation": facts["cases"]["error"]}
        for icon_name, what in (("check", "passed"), ("xmark", "failed"), ("exclamation", "erroneous")):
            got = (counts or {}).get(icon_name)
            results.check("the page shows %d %s cases" % (expected[icon_name], what), got == expected[icon_name],
                          "shows %s" % counts)
        title = driver.run("var t = document.querySelector('.suite .card-header-title'); return t ? t.innerText : ''")
        results.check("the page names the suite after the batch", facts["batch"] in (title or ""), title)
    finally:
        driver.close()


# -------------------------------------------------------------- speedscope

SANDWICH_ROWS = r"([\d.]+)(ns|µs|us|ms|s) \([^)]*\)\n\t([\d.]+)(?:ns|µs|us|ms|s) \([^)]*\)\n\t([^\n]+)"


def check_speedscope(results, args, out, work):
    index = need(os.path.join(args.npm, "node_modules", "speedscope", "dist", "release", "index.html")
                 if args.npm else None, "speedscope (npm package, installed into the build by scripts/install-deps.sh)")
    trace = os.path.join(out, "TimeProcessLog.trace.json")
    operations = time_log_operations(os.path.join(out, "TimeProcessLog.xml"))
    # As speedscope's own command opens a file: a script that hands it over,
    # named in the page's fragment.
    with open(trace, "rb") as f:
        data = base64.b64encode(f.read()).decode("ascii")
    loader = os.path.join(work, "profile.js")
    with open(loader, "w") as f:
        f.write("speedscope.loadFileFromBase64(%s, %s)" % (json.dumps(os.path.basename(trace)), json.dumps(data)))
    driver = start_browser(args, work)
    try:
        driver.open(bt.file_url(index) + "#localProfilePath=" + loader)
        title = bt.wait_for(driver, "return document.title.indexOf('TimeProcessLog') >= 0 ? document.title : null;",
                            timeout=20)
        results.check("speedscope opens TimeProcessLog.trace.json", bool(title), "title %r" % title)
        shot(args, driver, "speedscope-time-order.png")
        # The sandwich view lists every operation with its total time.
        for element in driver.find("div, span, button"):
            text = driver.run("return arguments[0].innerText", {bt.ELEMENT_KEY: element}) or ""
            if text.strip().endswith("Sandwich") and len(text.strip()) < 16:
                driver.click(element)
                break
        text = bt.wait_for(driver, "var t = document.body.innerText; return t.indexOf('Total') >= 0 ? t : null;",
                           timeout=10) or ""
        shot(args, driver, "speedscope-sandwich.png")
        rows = {}
        for total, unit, _, name in re.findall(SANDWICH_ROWS, text):
            scale = {"ns": 1e-6, "µs": 1e-3, "us": 1e-3, "ms": 1.0, "s": 1000.0}[unit]
            rows[name.strip()] = float(total) * scale
        missing = [n for n in operations if n not in rows]
        results.check("speedscope shows all %d operations of the time log" % len(operations), not missing,
                      "missing %s" % missing)
        wrong = ["%s: %s ms, log %s ms" % (n, rows[n], ms) for n, ms in operations.items()
                 if n in rows and ms >= 1 and abs(rows[n] - ms) > max(0.01, ms * 0.005)]
        results.check("each operation's time in speedscope is the log's", not wrong, "; ".join(wrong))
    finally:
        driver.close()


# -------------------------------------------------------------------- main

CHECKS = {"prometheus": check_prometheus, "junit-viewer": check_junit_viewer, "speedscope": check_speedscope}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--only", choices=sorted(CHECKS), required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--install-path", default=SOURCE_DIR)
    parser.add_argument("--npm", default=os.path.join(SOURCE_DIR, "build", "npm"))
    parser.add_argument("--chromium", default=shutil.which("chromium"))
    parser.add_argument("--chromedriver", default=shutil.which("chromedriver"))
    parser.add_argument("--screenshots")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()

    results = bt.Results()
    work = tempfile.mkdtemp(prefix="tis-operator-%s-" % args.only)
    status = 0
    try:
        out = os.path.join(work, "out")
        os.makedirs(out)
        run_sample(args.sample, args.install_path, out)
        tool = os.path.join(work, "tool")
        os.makedirs(tool)
        CHECKS[args.only](results, args, out, tool)
    except Skip as reason:
        print("SKIP %s: %s" % (args.only, reason))
        status = SKIP
    except Exception as error:  # a failure to run the tool is a failed check
        results.check("%s check ran" % args.only, False, "%s: %s" % (type(error).__name__, error))
    finally:
        if args.keep:
            print("kept %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (results.passed, results.failed))
    if results.failed:
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
