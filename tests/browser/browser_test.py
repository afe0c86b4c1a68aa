#!/usr/bin/env python3
"""Runs the sample batch and reads its reports in headless Chromium.

The sample batch writes its reports into a temporary folder; Chromium, driven
through chromedriver (W3C WebDriver over HTTP), then loads from there:

  - SampleBatchReport.html, the XML report rendered by the library;
  - TimeProcessLog.html, the time log rendered by the library;
  - SampleBatchReport.htm, the batch's own HTML page;
  - SampleBatchReport.xml itself, through its xml-stylesheet instruction
    (skipped, with the reason, when this Chromium no longer runs XSLT);

and checks in the live DOM what a person would look at: titles, values,
icons that load, notification texts, sections that open and close on a
click or a key, the search box. Expected values come from the XML files
themselves, read with xml.etree, and from what the sample batch does.

With --large N (and --tool, the tessal-render to use) it also writes a
report of N objects and a time log of --large-log operations, renders them
and uses the pages as a person would (tests/browser/large_pages.py): the
first screen, searches, a sort, the keyboard, a group, the timeline by
depth, at most 5,000 table rows in the page and the tab's memory. The
timings are printed; with --figures they must reach the figures too
(large_report_1m.sh runs that at 1,000,000 objects).

Screenshots (PNG) go to --screenshots DIR, else $TIS_SCREENSHOT_DIR, else the
current folder. The last line printed is "N passed, N failed"; the exit code
is 0 when nothing failed.

Usage:
  browser_test.py --sample build/examples/sample_batch [--install-path DIR]
                  [--chromium PATH] [--chromedriver PATH] [--screenshots DIR]
                  [--keep] [--skip-without-browser]
  browser_test.py --reports demo-output --screenshots docs
                  (reads the reports that ./run-demo wrote, without a new run)
  browser_test.py --large-only --large 1000000 --tool build/tools/tessal-render --figures
"""

import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

import large_pages

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"
SKIPPED = 77  # the exit code that ctest reads as a skipped test

# Variables that would change what the sample batch writes.
SITE_VARIABLES = ("Warning_TESSAL_ObjectsNotRetrieved", "TESSAL_Default_ReportDir", "TESSAL_KEEP_XMLFile",
                  "TESSAL_TimeProcessLog", "QelBatchTrace", "Warning_SAMPLE_AttributeTruncated")


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("PASS %s" % name)
        else:
            self.failed += 1
            print("FAIL %s%s" % (name, (": " + detail) if detail else ""))
        return ok

    def skip(self, name, reason):
        self.skipped += 1
        print("SKIP %s: %s" % (name, reason))


class WebDriverError(Exception):
    pass


class WebDriver:
    """The few W3C WebDriver commands the checks need."""

    def __init__(self, chromedriver, chromium, profile_dir, log_path):
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen([chromedriver, "--port=%d" % self.port], stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.session = None
        try:
            self._start(chromium, profile_dir, log_path)
        except BaseException:
            self.close()  # never leave chromedriver behind
            raise

    def _start(self, chromium, profile_dir, log_path):
        deadline = time.time() + 30
        while True:
            try:
                if self._request("GET", "/status", timeout=2).get("ready"):
                    break
            except (OSError, WebDriverError):
                pass
            if self.process.poll() is not None or time.time() > deadline:
                raise WebDriverError("chromedriver did not start (see %s)" % log_path)
            time.sleep(0.2)

        args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-quic",
                "--allow-file-access-from-files", "--user-data-dir=" + profile_dir]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses its sandbox as root
        options = {"args": args}
        if chromium:
            options["binary"] = chromium
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": options}}}
        self.session = self._request("POST", "/session", caps, timeout=90)["sessionId"]
        self.command("POST", "/window/rect", {"width": 1400, "height": 1600})

    def _request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode("utf-8") if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                payload = json.loads(response.read().decode("utf-8") or "{}")
        except urllib.error.HTTPError as e:
            try:
                value = json.loads(e.read().decode("utf-8")).get("value", {})
                message = "%s: %s" % (value.get("error"), value.get("message", "").splitlines()[0])
            except (ValueError, AttributeError, IndexError):
                message = str(e)
            raise WebDriverError("%s %s -> %s" % (method, path, message))
        return payload.get("value", payload)

    def command(self, method, path, body=None, timeout=60):
        return self._request(method, "/session/%s%s" % (self.session, path), body, timeout)

    def open(self, url):
        self.command("POST", "/url", {"url": url}, timeout=90)

    def run(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        return self.command("POST", "/execute/async", {"script": script, "args": list(args)})

    def find(self, css):
        found = self.command("POST", "/elements", {"using": "css selector", "value": css})
        return [e[ELEMENT_KEY] for e in found]

    def click(self, element):
        self.command("POST", "/element/%s/click" % element, {})

    def move_mouse(self, x, y):
        self.command("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {
            "pointerType": "mouse"}, "actions": [{"type": "pointerMove", "x": x, "y": y, "origin": "viewport"}]}]})

    def screenshot(self, path):
        png = base64.b64decode(self.command("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)
        return png

    def close(self):
        try:
            if self.session:
                self._request("DELETE", "/session/%s" % self.session, timeout=30)
        except (OSError, WebDriverError):
            pass
        self.process.terminate()
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def file_url(path):
    return "file://" + urllib.request.pathname2url(os.path.abspath(path))


def is_png(data):
    return data[:8] == b"\x89PNG\r\n\x1a\n" and len(data) > 1000


# Every img of the page that failed to load, as "src (reason)".
BROKEN_IMAGES = """
var bad = [];
for (var i = 0; i < document.images.length; i++) {
  var im = document.images[i];
  if (!im.complete || im.naturalWidth === 0) bad.push(im.getAttribute('src'));
}
return {count: document.images.length, broken: bad};
"""

# Loads each URL (resolved against the page) as an image; calls back with
# the natural widths (0 when the image does not load).
LOAD_IMAGES = """
var urls = arguments[0], done = arguments[arguments.length - 1], widths = {}, left = urls.length;
if (!left) { done(widths); return; }
urls.forEach(function (u) {
  var im = new Image();
  im.onload = function () { widths[u] = im.naturalWidth; if (--left === 0) done(widths); };
  im.onerror = function () { widths[u] = 0; if (--left === 0) done(widths); };
  im.src = new URL(u, document.baseURI).href;
});
"""

# Texts that would show that a page is not what a person should read.
# Chromium puts its XSLT warning into an element of its own with a shadow root.
PAGE_HEALTH = """
var text = document.body ? document.body.innerText : '';
var banner = /XSLT/i.test(text) || !!document.querySelector('xslt-warning-banner');
var all = document.querySelectorAll('*');
for (var i = 0; i < all.length && !banner; i++) {
  if (all[i].shadowRoot && /XSLT/i.test(all[i].shadowRoot.textContent)) banner = true;
}
return {
  contentType: document.contentType,
  root: document.documentElement.nodeName,
  hasBody: !!document.body,
  rawXml: /<\\?xml|<Execution|<TimeLog|<Proc |&lt;|&gt;|<TABLE|<FONT/.test(text),
  xsltBanner: banner,
  text: text
};
"""


def wait_for(driver, script, timeout=5.0):
    """Polls script until it returns a true value; returns the last value."""
    deadline = time.time() + timeout
    value = driver.run(script)
    while not value and time.time() < deadline:
        time.sleep(0.05)
        value = driver.run(script)
    return value


def check_health(results, driver, page):
    health = driver.run(PAGE_HEALTH)
    results.check("%s is an HTML page" % page, health["contentType"] == "text/html" and health["hasBody"]
                  and health["root"].lower() == "html", "%s, root %s" % (health["contentType"], health["root"]))
    results.check("%s shows no raw XML or markup" % page, not health["rawXml"])
    results.check("%s has no XSLT banner" % page, not health["xsltBanner"])
    images = driver.run(BROKEN_IMAGES)
    results.check("%s has no broken image" % page, not images["broken"], "broken: %s" % images["broken"])
    return health, images


# --------------------------------------------------------------- the checks

def check_rendered_report(results, driver, out, xml_root, shots):
    page = "SampleBatchReport.html"
    driver.open(file_url(os.path.join(out, page)))
    check_summary(results, driver, page, xml_root)
    health, images = check_health(results, driver, page)

    rc_icon = driver.run("var i = document.getElementById('rc-icon');"
                         "return i ? [i.getAttribute('src'), i.naturalWidth] : null;")
    results.check("%s shows the error icon of the return code" % page,
                  rc_icon is not None and rc_icon[0].endswith("Infra_Icon_Error.gif") and rc_icon[1] > 0,
                  str(rc_icon))
    backgrounds = driver.run_async(LOAD_IMAGES, ["Data/Tessal_TzBanner.jpg", "Data/Tessal_TzBackGround.jpg"])
    banner_css = driver.run("return getComputedStyle(document.getElementById('banner')).backgroundImage;")
    results.check("%s banner and background images load" % page,
                  "Tessal_TzBanner.jpg" in banner_css and all(w > 0 for w in backgrounds.values()),
                  "%s %s" % (banner_css, backgrounds))

    # Notifications: one per Notification of the XML, fatal first.
    notifs = driver.run("""
      return Array.prototype.map.call(document.querySelectorAll('#notifications .notif'), function (n) {
        return {cls: n.className, id: n.querySelector('.notif-id').textContent,
                text: n.querySelector('.notif-text').textContent,
                info: Array.prototype.map.call(n.querySelectorAll('li.info-line .info-text'),
                                               function (l) { return l.textContent; })};
      });""")
    expected = [(n.get("id"), n.get("text")) for n in xml_root.iter("Notification")]
    results.check("%s lists every notification of the XML report" % page,
                  sorted((n["id"], n["text"]) for n in notifs) == sorted(expected),
                  "%d shown, %d in the XML" % (len(notifs), len(expected)))
    results.check("%s puts the fatal error first" % page,
                  bool(notifs) and "notif-fatal" in notifs[0]["cls"] and notifs[0]["id"] == "Fatal_SAMPLE_SaveInterrupted"
                  and "stopped after 26 of 31 objects" in notifs[0]["text"],
                  notifs[0]["id"] if notifs else "none")
    missing = [n for n in notifs if n["id"] == "Warning_TESSAL_ObjectsNotRetrieved"]
    results.check("%s shows the customised severity and the lines of the additional information" % page,
                  len(missing) == 1 and "notif-error" in missing[0]["cls"]
                  and "Severity customized to Error by the site" in missing[0]["text"]
                  and missing[0]["info"][:3] == ["RPI-0006 Handlebar 3D shape.1", "RPI-0007 Saddle 3D shape.1",
                                                 "both are named in the structure"],
                  json.dumps(missing))

    # Values: providers, masked password, customised severity as environment variable.
    values = driver.run("""
      function rows(sel) { return Array.prototype.map.call(document.querySelectorAll(sel), function (r) {
        return Array.prototype.map.call(r.cells, function (c) { return c.textContent.trim(); }); }); }
      return {providers: Array.prototype.map.call(document.querySelectorAll('.provider .provider-name'),
                                                  function (p) { return p.textContent; }),
              credentials: rows('tr.credential-row'), envvars: rows('tr.envvar-row'),
              options: rows('tr.option-row'), objects: rows('tr.obj-row')};""")
    results.check("%s names both data providers" % page,
                  values["providers"] == ["TravexXML Provider", "File Provider"], str(values["providers"]))
    passwords = [r for r in values["credentials"] if r and r[0].startswith("Authentification.Password")]
    results.check("%s masks the password" % page,
                  len(passwords) == 1 and passwords[0][1] == "******" and "Imp0rt-2024!" not in health["text"]
                  and "Imp0rt-2024!" not in driver.run("return document.documentElement.outerHTML;"),
                  str(passwords))
    results.check("%s lists the customised severity among the environment variables" % page,
                  any(r[0].startswith("Warning_TESSAL_ObjectsNotRetrieved") and r[1] == "Error"
                      for r in values["envvars"]), str(values["envvars"]))
    xml_objects = list(xml_root.iter("Object"))
    results.check("%s has one row per object" % page,
                  len(values["objects"]) == len(xml_objects) == 34
                  and values["objects"][0][:3] == ["Trekking bike TB-200", "PRD-0001", "Reference"],
                  "%d rows, %d objects" % (len(values["objects"]), len(xml_objects)))

    shot = driver.screenshot(os.path.join(shots, "report.png"))
    results.check("%s screenshot saved" % page, is_png(shot))

    # Sections: a click on the header opens a closed one, a second closes it.
    for section, starts_open in (("sec-objects", False), ("sec-metrics", True)):
        toggle = driver.find("#%s .section-toggle" % section)
        state = ("var s = document.getElementById('%s'), b = s.querySelector('.section-body');"
                 "return [s.querySelector('.section-toggle').getAttribute('aria-expanded'),"
                 " b.classList.contains('collapsed'), b.offsetHeight > 0];" % section)
        before = driver.run(state)
        if not results.check("%s #%s starts %s" % (page, section, "open" if starts_open else "closed"),
                             toggle and before == (["true", False, True] if starts_open else ["false", True, False]),
                             str(before)):
            continue
        driver.click(toggle[0])
        after_one = driver.run(state)
        driver.click(toggle[0])
        after_two = driver.run(state)
        flipped = ["false", True, False] if starts_open else ["true", False, True]
        results.check("%s #%s toggles on click" % (page, section),
                      after_one == flipped and after_two == before, "%s then %s" % (after_one, after_two))
    check_report_interaction(results, driver, page, xml_root)


def check_report_interaction(results, driver, page, xml_root):
    # The keyboard: a section header opens with Enter.
    toggle = driver.find("#sec-options .section-toggle")
    driver.command("POST", "/element/%s/value" % toggle[0], {"text": "\ue007"})
    opened = driver.run("return document.querySelector('#sec-options .section-toggle').getAttribute('aria-expanded');")
    results.check("%s a section opens with Enter" % page, opened == "true", str(opened))
    # Search: an object identifier finds the object and what was said about it.
    found = driver.run_async(large_pages.SEARCH, "PRD-0006")
    notes = driver.run("return Array.prototype.map.call(document.querySelectorAll('#found-notifications tr.notif-row"
                       " .notif-id'), function (c) { return c.textContent; });")
    expected = sorted(n.get("id") for n in xml_root.iter("Notification")
                      if "prd-0006" in (" ".join([n.get("id", ""), n.get("text", "")] +
                                                 [m.get("name", "") + " " + m.get("key", "") + " " + m.get("nls", "")
                                                  for m in n.iter("Metric")])).lower())
    objects = [o.get("oid") for o in xml_root.iter("Object")
               if "prd-0006" in " ".join([o.get("oid", ""), o.get("class", "")] +
                                         [a.get("value", "") for a in o.iter("Attribute")]).lower()]
    results.check("%s search finds an object by identifier, with its notifications" % page,
                  found.get("oids", [None])[0] == "PRD-0006" and sorted(found.get("oids")) == sorted(objects)
                  and sorted(notes) == expected and expected != [],
                  "%s: %s, %s; expected %s, %s" % (found.get("status"), found.get("oids"), notes, objects, expected))
    by_type = driver.run_async(large_pages.SEARCH, "fatal")
    results.check("%s search finds notifications by severity" % page,
                  by_type.get("status", "").startswith("1 notification and "), by_type.get("status"))
    driver.run_async(large_pages.SEARCH, "")
    # Severity filter: problems only hides the sections, keeps the problems.
    driver.run("document.getElementById('problems-only').click();")
    state = driver.run("return [document.getElementById('problems-only').getAttribute('aria-pressed'),"
                       " document.getElementById('sec-objects').offsetHeight,"
                       " document.querySelector('#notifications .notif-fatal').offsetHeight > 0];")
    driver.run("document.getElementById('problems-only').click();")
    results.check("%s shows only errors and warnings on request" % page,
                  state[0] == "true" and state[1] == 0 and state[2], str(state))
    # Severities are written out, not only coloured.
    badges = driver.run("return Array.prototype.map.call(document.querySelectorAll('#notifications .notif .badge'),"
                        " function (b) { return b.textContent; });")
    results.check("%s names every severity in words" % page,
                  bool(badges) and all(b in ("Fatal error", "Error", "Warning", "Information") for b in badges),
                  str(badges))


def check_summary(results, driver, page, xml_root):
    summary = driver.run("""
      function t(id) { var e = document.getElementById(id); return e ? e.textContent.trim() : null; }
      var rc = document.getElementById('rc-value');
      return {title: document.title, name: t('execution-name'), rc: t('rc-value'), rcClass: rc ? rc.className : '',
              rcLabel: t('rc-label'), fatal: t('count-fatal'), error: t('count-error'), warning: t('count-warning'),
              objects: t('count-objects'), banner: document.querySelector('.banner-title') ?
                document.querySelector('.banner-title').textContent : null};""")
    types = [n.get("type") for n in xml_root.iter("Notification")]
    expected = {"name": "SampleStructureImport", "rc": "303", "rcClass": "rc-bad", "rcLabel": "Fatal error return code",
                "fatal": str(types.count("32")), "error": str(types.count("16")), "warning": str(types.count("8")),
                "objects": str(len(list(xml_root.iter("Object")))), "banner": "Report"}
    shown = {k: summary.get(k) for k in expected}
    results.check("%s title names the execution" % page, "SampleStructureImport" in summary["title"], summary["title"])
    results.check("%s summary shows name, return code and counts" % page,
                  shown == expected and (types.count("32"), types.count("16"), types.count("8")) == (1, 3, 3),
                  "shown %s, expected %s" % (shown, expected))


def check_time_log(results, driver, out, shots):
    page = "TimeProcessLog.html"
    procs = list(ET.parse(os.path.join(out, "TimeProcessLog.xml")).getroot().iter("Proc"))
    starts = [p for p in procs if p.get("Flux") == "In"]
    driver.open(file_url(os.path.join(out, page)))
    shown = driver.run("""
      function t(id) { var e = document.getElementById(id); return e ? e.textContent.trim() : null; }
      var rows = document.querySelectorAll('#timeline tr.proc-row');
      return {title: document.querySelector('.banner-title') ? document.querySelector('.banner-title').textContent : null,
              entries: t('count-entries'), starts: t('count-starts'), open: t('count-open'),
              ops: Array.prototype.map.call(document.querySelectorAll('#summary tr.op-row .op-name'),
                                            function (c) { return c.textContent; }),
              rows: Array.prototype.map.call(rows, function (r) {
                return [r.querySelector('.proc-name').textContent.trim(), r.getAttribute('data-depth'),
                        r.querySelector('.proc-duration').textContent.trim(), r.className]; })};""")
    results.check("%s title and counts" % page,
                  shown["title"] == "Time process log" and shown["entries"] == str(len(procs))
                  and shown["starts"] == str(len(starts)) and shown["open"] == "0",
                  "%s / %d entries / %d starts" % ({k: shown[k] for k in ("title", "entries", "starts", "open")},
                                                   len(procs), len(starts)))
    results.check("%s sums up every operation once" % page,
                  sorted(shown["ops"]) == sorted(set(p.get("Name") for p in procs)), str(shown["ops"]))
    ends = {}
    for p in procs:
        if p.get("Flux") == "Out":
            ends.setdefault(p.get("Name"), p.get("Duration"))
    rows = {r[0]: r for r in shown["rows"]}
    run = rows.get("Sample structure import")
    imports = rows.get("Import objects")
    results.check("%s timeline has one row per start, with depths and durations" % page,
                  len(shown["rows"]) == len(starts) and run is not None and run[1] == "1"
                  and imports is not None and imports[1] == "2" and imports[2] == ends["Import objects"]
                  and int(ends["Import objects"]) > 0 and "open" not in imports[3].split(),
                  "run %s, import %s, expected %s" % (run, imports, ends.get("Import objects")))
    check_health(results, driver, page)
    backgrounds = driver.run_async(LOAD_IMAGES, ["Data/Tessal_TzBanner.jpg", "Data/Tessal_TzBackGround.jpg"])
    results.check("%s banner and background images load" % page, all(w > 0 for w in backgrounds.values()),
                  str(backgrounds))
    shot = driver.screenshot(os.path.join(shots, "timelog.png"))
    results.check("%s screenshot saved" % page, is_png(shot))


def check_html_page(results, driver, out, shots):
    page = "SampleBatchReport.htm"
    driver.open(file_url(os.path.join(out, page)))
    check_health(results, driver, page)
    head = driver.run("""
      var text = document.body.innerText;
      var font = document.querySelector('table font[color=WHITE]');
      var sheets = Array.prototype.some.call(document.styleSheets, function (s) {
        try { return Array.prototype.some.call(s.cssRules, function (r) { return r.selectorText === '.displayHide'; }); }
        catch (e) { return false; } });
      var link = document.querySelector('a[href^="http"]');
      return {banner: font ? font.textContent.trim() : null, generated: /Generated on .+ at \\d\\d:\\d\\d:\\d\\d\\./.test(text),
              subtitle: text.indexOf('Trekking bike TB-200, revision B') >= 0,
              css: sheets, script: typeof toggle_visibility_by_id === 'function',
              footer: link ? link.textContent : null, end: text.indexOf('Return code of the run: 303') >= 0,
              body: document.body.getAttribute('background'),
              bannerImage: document.querySelector('table[background]') ?
                document.querySelector('table[background]').getAttribute('background') : null};""")
    results.check("%s banner shows title, subtitle and date" % page,
                  head["banner"] == "Sample structure import" and head["subtitle"] and head["generated"], str(head))
    results.check("%s loads its style sheet and section script" % page, head["css"] and head["script"], str(head))
    results.check("%s ends with the return code and the footer link" % page, head["end"] and bool(head["footer"]),
                  str(head))
    backgrounds = driver.run_async(LOAD_IMAGES, [head["body"] or "", head["bannerImage"] or ""])
    results.check("%s background and banner images load" % page,
                  bool(head["body"]) and bool(head["bannerImage"]) and all(w > 0 for w in backgrounds.values()),
                  str(backgrounds))

    # One HTML fragment per notification the batch raised, inside the
    # marker element named by its error key (HTML lower-cases the name).
    fragments = driver.run("""
      var keys = arguments[0], found = {};
      keys.forEach(function (k) {
        var m = document.getElementsByTagName(k);
        found[k] = m.length === 1 ? [m[0].querySelector('table').getAttribute('bgcolor'), m[0].textContent] : null;
      });
      return found;""", ["Warning_TESSAL_ObjectsNotRetrieved", "Warning_TESSAL_NonSupportedLateType",
                         "Warning_SAMPLE_AttributeTruncated", "Error_SAMPLE_UnknownMaturity",
                         "Error_TESSAL_LockedByAnotherUser", "Fatal_SAMPLE_SaveInterrupted"])
    colours = {k: (v[0].upper() if v else None) for k, v in fragments.items()}
    results.check("%s holds the fragment of each notification, coloured by final severity" % page,
                  colours == {"Warning_TESSAL_ObjectsNotRetrieved": "RED",  # customised to Error
                              "Warning_TESSAL_NonSupportedLateType": "YELLOW",
                              "Warning_SAMPLE_AttributeTruncated": "YELLOW",
                              "Error_SAMPLE_UnknownMaturity": "RED", "Error_TESSAL_LockedByAnotherUser": "RED",
                              "Fatal_SAMPLE_SaveInterrupted": "RED"}, str(colours))
    fatal = fragments.get("Fatal_SAMPLE_SaveInterrupted") or [None, ""]
    missing = fragments.get("Warning_TESSAL_ObjectsNotRetrieved") or [None, ""]
    results.check("%s notification fragments carry the texts and additional information" % page,
                  "Saving to the output provider stopped after 26 of 31 objects" in fatal[1]
                  and "The objects RPI-0006, RPI-0007 could not be retrieved" in missing[1]
                  and "Regenerate the input file at the engineering site," in missing[1], fatal[1][:200])
    messages = driver.run("""
      function texts(sel) { return Array.prototype.map.call(document.querySelectorAll(sel),
                                                             function (f) { return f.textContent; }); }
      return {red: texts('font[color=RED]'), orange: texts('font[color=ORANGE]'), blue: texts('i > font[color=BLUE]'),
              black: texts('font[color=BLACK]')};""")
    results.check("%s coloured messages by severity" % page,
                  "PRD-0006 Handlebar set (PLMCoreReference): not saved" in messages["red"]
                  and any("description cut to 80 characters" in m for m in messages["orange"])
                  and "Import the 3D shapes and sketches: Yes" in messages["blue"]
                  and "PRD-0001 Trekking bike TB-200 (PLMCoreReference): imported" in messages["black"],
                  json.dumps({k: v[:3] for k, v in messages.items()}))

    # Sections: the title cell toggles the span that follows it.
    spans = driver.run("""
      return Array.prototype.filter.call(document.querySelectorAll('span[id^=Section]'), function (s) {
        return s.className.indexOf('displayHide') === 0; }).map(function (s) { return s.id; });""")
    results.check("%s sections start hidden" % page, len(spans) == 4, str(spans))
    state = """
      var s = document.getElementById(arguments[0]), im = document.getElementById('plusminus' + arguments[0]);
      return [s.className, s.offsetHeight > 0, im.getAttribute('src').replace(/^.*[\\\\\\/]/, ''),
              im.complete && im.naturalWidth > 0];"""
    for span in spans[:2]:
        cell = driver.find("td[onclick*=\"'%s'\"]" % span)
        if not results.check("%s %s has a title cell" % (page, span), len(cell) == 1):
            continue
        driver.click(cell[0])
        opened = driver.run(state, span)
        driver.run_async("var d = arguments[arguments.length - 1], im = document.getElementById(arguments[0]);"
                         "if (im.complete) d(); else { im.onload = im.onerror = function () { d(); }; }",
                         "plusminus" + span)
        opened[3] = driver.run(state, span)[3]
        driver.click(cell[0])
        closed = driver.run(state, span)
        results.check("%s %s opens on a click and closes on the next" % (page, span),
                      opened == ["displayShow", True, "Minus.gif", True]
                      and closed[:3] == ["displayHide", False, "Plus.gif"], "%s then %s" % (opened, closed))

    # Screenshot with the first three sections open: messages and fragments.
    for span in spans[:3]:
        cell = driver.find("td[onclick*=\"'%s'\"]" % span)
        if cell:
            driver.click(cell[0])
    driver.move_mouse(1300, 1400)
    shot = driver.screenshot(os.path.join(shots, "htmlpage.png"))
    results.check("%s screenshot saved" % page, is_png(shot))


def check_xml_direct(results, driver, out, xml_root, shots):
    page = "SampleBatchReport.xml"
    driver.open(file_url(os.path.join(out, page)))
    state = wait_for(driver, "return document.readyState === 'complete' ? "
                             "[document.documentElement.nodeName, !!document.getElementById('summary')] : null;")
    if not state or state[0] == "Execution" or not state[1]:
        results.skip("%s through its xml-stylesheet instruction" % page,
                     "this Chromium shows the XML without running its style sheet (root element %s): browsers "
                     "are dropping XSLT" % (state[0] if state else "unknown"))
        return
    check_summary(results, driver, page, xml_root)
    if driver.run(PAGE_HEALTH)["xsltBanner"]:
        print("INFO %s: this Chromium shows its XSLT removal banner on the page" % page)
    images = driver.run(BROKEN_IMAGES)
    results.check("%s has no broken image" % page, not images["broken"], str(images["broken"]))
    shot = driver.screenshot(os.path.join(shots, "xmlreport.png"))
    results.check("%s screenshot saved" % page, is_png(shot))


# ----------------------------------------------------------------- the run

REPORT_FILES = ("SampleBatchReport.xml", "SampleBatchReport.html", "SampleBatchReport.htm", "SampleBatchReport.json",
                "TimeProcessLog.xml", "TimeProcessLog.html")


def missing_reports(out):
    return [f for f in REPORT_FILES if not os.path.isfile(os.path.join(out, f))]


def run_sample(results, sample, install_path, out):
    env = dict(os.environ)
    for name in SITE_VARIABLES:
        env.pop(name, None)
    env["QelInstallPath"] = install_path
    done = subprocess.run([sample, out], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    stdout = done.stdout.decode("utf-8", "replace")
    print(stdout.rstrip())
    if done.stderr:
        print(done.stderr.decode("utf-8", "replace").rstrip())
    missing = missing_reports(out)
    ok = results.check("sample batch runs and writes its reports", done.returncode == 0 and not missing,
                       "exit %d, missing %s" % (done.returncode, missing))
    listed = [line.split()[-1] for line in stdout.splitlines() if line.startswith("  ")]
    results.check("sample batch lists the rendered pages first",
                  [os.path.basename(p) for p in listed[:2]] == ["SampleBatchReport.html", "TimeProcessLog.html"],
                  str(listed))
    return ok


def check_large(results, driver, work, args):
    if not (args.large or args.large_log):
        return
    if not args.tool or not os.path.isfile(args.tool):
        results.check("tessal-render found for the large pages", False, str(args.tool))
        return
    tool = os.path.abspath(args.tool)
    try:
        if args.large:
            figures = large_pages.check_large_report(results, driver, work, tool, args.large, args.figures,
                                                     args.screenshots)
            if figures:
                print("FIGURES %d objects: %s" % (args.large, ", ".join("%s %s" % (k, round(v, 1) if
                                                                                  isinstance(v, float) else v)
                                                                      for k, v in figures.items())))
        if args.large_log:
            large_pages.check_large_time_log(results, driver, work, tool, args.large_log, args.screenshots)
    except (WebDriverError, OSError, KeyError, TypeError, IndexError, AttributeError) as e:
        results.check("large-page checks ran to the end", False, "%s: %s" % (type(e).__name__, e))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    source = parser.add_mutually_exclusive_group(required=False)
    source.add_argument("--sample", help="the built sample_batch program, run into a temporary folder")
    source.add_argument("--reports", help="a folder where the sample batch has already written its reports")
    parser.add_argument("--install-path", default=SOURCE_DIR, help="QelInstallPath for the sample batch")
    parser.add_argument("--chromium", default=shutil.which("chromium") or shutil.which("chromium-browser"))
    parser.add_argument("--chromedriver", default=shutil.which("chromedriver"))
    parser.add_argument("--screenshots", default=os.environ.get("TIS_SCREENSHOT_DIR", os.getcwd()))
    parser.add_argument("--output", help="folder for the sample's reports (default: a temporary folder)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--skip-without-browser", action="store_true",
                        help="without chromium or chromedriver, print one line and exit %d (skipped)" % SKIPPED)
    parser.add_argument("--tool", help="tessal-render, for the large pages")
    parser.add_argument("--large", type=int, default=0, help="objects of the large report (0: none)")
    parser.add_argument("--large-log", type=int, default=0, help="operations of the large time log (0: none)")
    parser.add_argument("--large-only", action="store_true", help="only the large pages, not the sample batch")
    parser.add_argument("--figures", action="store_true", help="the large pages' timings must reach the figures")
    args = parser.parse_args()
    if args.skip_without_browser and not (args.chromium and args.chromedriver):
        lacking = " and ".join(name for name, path in (("chromium", args.chromium),
                                                       ("chromedriver", args.chromedriver)) if not path)
        print("SKIP browser test: %s not found on PATH; to have it: sudo apt-get install -y chromium chromium-driver"
              % lacking)
        return SKIPPED

    results = Results()
    work = tempfile.mkdtemp(prefix="tis-browser-")
    if args.reports:
        out = os.path.abspath(args.reports)
    else:
        out = os.path.abspath(args.output) if args.output else os.path.join(work, "out")
    os.makedirs(args.screenshots, exist_ok=True)
    driver = None
    try:
        if not args.chromedriver:
            results.check("chromedriver found", False, "install chromium-driver")
        elif args.large_only:
            driver = WebDriver(args.chromedriver, args.chromium, os.path.join(work, "profile"),
                               os.path.join(work, "chromedriver.log"))
            check_large(results, driver, work, args)
        elif not args.reports and not args.sample:
            results.check("a sample program or a reports folder given", False, "--sample or --reports")
        elif (results.check("reports found in %s" % out, not missing_reports(out), str(missing_reports(out)))
              if args.reports else run_sample(results, os.path.abspath(args.sample), args.install_path, out)):
            xml_root = ET.parse(os.path.join(out, "SampleBatchReport.xml")).getroot()
            driver = WebDriver(args.chromedriver, args.chromium, os.path.join(work, "profile"),
                               os.path.join(work, "chromedriver.log"))
            for check in (lambda: check_rendered_report(results, driver, out, xml_root, args.screenshots),
                          lambda: check_time_log(results, driver, out, args.screenshots),
                          lambda: check_html_page(results, driver, out, args.screenshots),
                          lambda: check_xml_direct(results, driver, out, xml_root, args.screenshots)):
                try:
                    check()
                except (WebDriverError, OSError, KeyError, TypeError, IndexError) as e:
                    results.check("browser checks ran to the end", False, "%s: %s" % (type(e).__name__, e))
            check_large(results, driver, work, args)
    except (WebDriverError, OSError, subprocess.SubprocessError, ET.ParseError) as e:
        results.check("browser started", False, "%s: %s" % (type(e).__name__, e))
    finally:
        if driver:
            driver.close()
        if args.keep:
            print("kept %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("screenshots in %s" % os.path.abspath(args.screenshots))
    print("%d passed, %d failed" % (results.passed, results.failed))
    return 0 if results.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
