#!/usr/bin/env python3
"""Compares the sample batch's reports, whole, with the golden files beside this script.

The sample batch runs into a temporary folder in a fixed environment (only
the variables below pass, with TZ=UTC and the C locale); its XML report,
time log and JSON report are then normalised and compared, byte for byte,
with tests/golden/<file>. Normalising replaces only what changes from run to
run, each at the place where it stands:

  - the output folder (everywhere): {OUT}
  - start and end dates of the XML report: {DATE}
  - the version, internal build and build date of the software: {VERSION},
    {BUILD}, {BUILD-DATE}; the host name of the client machine: {HOST}
  - the times and durations of the time log: {TIME}, {MS}

Each file is also parsed (xmllint, Python's json) before it is compared. On a
difference the script prints a unified diff and the first differing
character, and the command that renews the golden files once the change is
meant:

  python3 tests/golden/golden_test.py --sample build/examples/sample_batch --renew

The last line printed is "N passed, N failed"; the exit code is 0 when
nothing failed.
"""

import argparse
import difflib
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
RENEW = "python3 tests/golden/golden_test.py --sample build/examples/sample_batch --renew"

# What passes from the caller's environment to the sample batch: what it needs
# to run, and the sanitizers' settings of a sanitizer build.
PASSED_VARIABLES = ("PATH", "HOME", "TMPDIR", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")

GOLDEN_FILES = ("SampleBatchReport.xml", "TimeProcessLog.xml", "SampleBatchReport.json")

DATE = r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}"


def metric_value(name, value_pattern):
    """The nls value of the metric name in the XML report, when it has that form."""
    return re.compile(r'(<Metric kind="12290" name="%s" key="[^"]*" nls=")%s(")' % (name, value_pattern))


def rules(host):
    """(file, pattern, placeholder) for what changes from run to run, beside the output folder."""
    return [
        ("SampleBatchReport.xml", metric_value("StartReplayDate", DATE), "{DATE}"),
        ("SampleBatchReport.xml", metric_value("EndReplayDate", DATE), "{DATE}"),
        ("SampleBatchReport.xml", metric_value("Version", r"Morvia V\d+ Release \d+"), "{VERSION}"),
        ("SampleBatchReport.xml", metric_value("InternalBuild", r"\d+\.\d+\.\d+\.\d+"), "{BUILD}"),
        ("SampleBatchReport.xml", metric_value("BuildDate", r"[A-Z][a-z]{2} [ \d]\d \d{4}"), "{BUILD-DATE}"),
        ("SampleBatchReport.xml", metric_value("ClientMachine", re.escape(host)), "{HOST}"),
        ("TimeProcessLog.xml", re.compile(r'( Time=")\d{2}-\d{2}-\d{4}_\d{2}\.\d{2}\.\d{2}(")'), "{TIME}"),
        ("TimeProcessLog.xml", re.compile(r'( Duration=")\d+(")'), "{MS}"),
    ]


def normalise(name, text, out_dir, host):
    text = text.replace(out_dir, "{OUT}")
    for file_name, pattern, placeholder in rules(host):
        if file_name == name:
            text = pattern.sub(lambda m: m.group(1) + placeholder + m.group(2), text)
    return text


def host_name():
    # The platform reports gethostname(), as Python does.
    return socket.gethostname()


def run_sample(sample, install_path, out_dir):
    env = {k: os.environ[k] for k in PASSED_VARIABLES if k in os.environ}
    env.update({"QelInstallPath": install_path, "TZ": "UTC", "LANG": "C", "LC_ALL": "C"})
    done = subprocess.run([sample, out_dir], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=120)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def well_formed(name, path):
    if name.endswith(".json"):
        try:
            with open(path, encoding="utf-8") as f:
                json.load(f)
            return ""
        except (ValueError, OSError) as e:
            return str(e)
    done = subprocess.run(["xmllint", "--noout", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return "" if done.returncode == 0 else done.stdout.decode("utf-8", "replace")


def first_difference(golden, run):
    line = 1
    column = 1
    for a, b in zip(golden, run):
        if a != b:
            break
        if a == "\n":
            line += 1
            column = 1
        else:
            column += 1
    start = sum(len(l) for l in golden.splitlines(True)[:line - 1])
    return "first difference at line %d, column %d: golden %r, this run %r" % (
        line, column, golden[start:].split("\n", 1)[0], run[start:].split("\n", 1)[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sample", required=True, help="the built sample_batch program")
    parser.add_argument("--install-path", default=SOURCE_DIR, help="QelInstallPath for the sample batch")
    parser.add_argument("--golden", default=HERE, help="the folder of the golden files")
    parser.add_argument("--renew", action="store_true", help="write this run's normalised files as the golden ones")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tis-golden-")
    passed = failed = 0
    try:
        out_dir = os.path.join(work, "out")
        code, output = run_sample(os.path.abspath(args.sample), os.path.abspath(args.install_path), out_dir)
        if code != 0:
            print("FAIL sample batch: exit code %d\n%s" % (code, output))
            failed += 1
        host = host_name()
        for name in GOLDEN_FILES:
            path = os.path.join(out_dir, name)
            golden_path = os.path.join(args.golden, name)
            if not os.path.isfile(path):
                print("FAIL %s: not written" % name)
                failed += 1
                continue
            problem = well_formed(name, path)
            if problem:
                print("FAIL %s: not well-formed: %s" % (name, problem))
                failed += 1
                continue
            with open(path, "rb") as f:
                text = normalise(name, f.read().decode("utf-8"), out_dir, host)
            if args.renew:
                with open(golden_path, "wb") as f:
                    f.write(text.encode("utf-8"))
                print("RENEWED %s" % os.path.relpath(golden_path, SOURCE_DIR))
                passed += 1
                continue
            try:
                with open(golden_path, "rb") as f:
                    golden = f.read().decode("utf-8")
            except OSError as e:
                print("FAIL %s: no golden file (%s); renew with: %s" % (name, e, RENEW))
                failed += 1
                continue
            if text == golden:
                print("PASS %s" % name)
                passed += 1
                continue
            failed += 1
            print("FAIL %s differs from its golden file (- golden, + this run, normalised):" % name)
            for line in difflib.unified_diff(golden.splitlines(True), text.splitlines(True),
                                             "golden/" + name, "this run/" + name, n=2):
                sys.stdout.write(line if line.endswith("\n") else line + "\n\\ No newline at end of file\n")
            print("\n" + first_difference(golden, text))
            print("When the change is meant, renew the golden files: %s" % RENEW)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
