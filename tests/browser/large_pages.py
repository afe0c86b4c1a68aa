"""Large reports and time logs, rendered and read in headless Chromium.

The files are written the way the library writes them (the element order,
tabs and escapes of the report writer; the lines of the time log), rendered
with tessal-render, then opened from file:// and used as a person would:
the summary and the first notifications at once, a search for an object's
identifier, a sort, the keyboard, a group opened, the timeline opened by
depth. The page may keep at most MAX_ROWS table rows in its DOM at any
time, and the tab's memory stays under MAX_TAB_MB.

Timings are measured in the page (performance.now and the paint entries).
browser_test.py runs these checks at 100,000 objects and prints the timings;
with --figures (large_report_1m.sh, at 1,000,000 objects) the timings must
also reach the figures: summary and notifications within 1.5 s, a search for
one identifier within 2 s the first time and 300 ms after.
"""

import datetime
import os
import random
import shutil
import subprocess
import time
import urllib.request

MAX_ROWS = 5000
MAX_TAB_MB = 1536
FIRST_SCREEN_MS = 1500
FIRST_SEARCH_MS = 2000
NEXT_SEARCH_MS = 300

ATTRIBUTES = ("PLMExternalId", "V_Name", "V_description", "V_version", "V_maturity")
IDS = ["Error_TESSAL_LockedByAnotherUser", "Warning_TESSAL_ObjectsNotRetrieved", "Error_SAMPLE_UnknownMaturity",
       "Warning_SAMPLE_AttributeTruncated"] + ["Error_BENCH_Case%d" % i for i in range(36)]


def attr(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
            .replace("\n", "&#10;").replace("\t", "&#9;"))


def write_report(path, objects, notifications):
    """A report as QelXMLReporter streams it: objects, 5 attributes each,
    notifications under the object group, a provider with its classes."""
    rnd = random.Random(12)
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        w = out.write
        w('<?xml version="1.0" encoding="UTF-8"?>\n<?xml-stylesheet type="text/xsl" href="Data\\QelXMLReporter.xsl"?>\n')
        w('<Execution name="LargeStructureImport" oid="75186">\n\t<Set kind="6" name="Resource">\n')
        for name, key, nls in (("ErrorOnObjects", None, "Errors on objects"), ("Metrics", "Execution metrics", "Metrics"),
                               ("Options", "Options", "Options"), ("GlobalReturnCodeIcon", "GlobalReturnCodeIcon",
                                                                   "Infra_Icon_Error.gif"),
                               ("Objects", "Objects", "Objects"), ("Report", "Execution report", "Report"),
                               ("DataSourceInputProvider", "Input provider", "DataSourceInputProvider")):
            w('\t\t<Metric kind="12290" name="%s"%s nls="%s" />\n' % (name, ' key="%s"' % key if key else "", nls))
        w('\t</Set>\n\t<Set kind="6" name="GlobalInformation">\n\t\t<Set kind="6" name="ExecutionMetrics">\n')
        w('\t\t\t<Metric kind="12290" name="StartReplayDate" key="Start date" nls="2026-12-22 18:30:01" />\n')
        w('\t\t\t<Metric kind="12290" name="GlobalReturnCode" key="Error return code" nls="  12" />\n')
        w('\t\t\t<Metric kind="12290" name="EndReplayDate" key="End date" nls="2026-12-22 19:45:13" />\n')
        w('\t\t</Set>\n\t\t<Set kind="6" name="ExecutionOption">\n')
        w('\t\t\t<Option name="Mode" key="Import mode" nls="CreateOrUpdate" />\n\t\t</Set>\n')
        w('\t\t<Set kind="6" name="EnvironmentVariable" />\n\t</Set>\n\t<Set kind="6" name="GlobalEngineInformation" />\n')
        w('\t<Set kind="6" name="ObjectSet" oid="ObjectSet">\n')
        every = max(1, objects // max(1, notifications))
        made = 0
        for i in range(objects):
            n = str(i)
            w('\t\t<Object property="4" class="Part-%s" oid="OID-%s" type="%s">\n' % (n, n, "4" if i % 4 == 0 else "1"))
            for a, v in zip(ATTRIBUTES, ("EXT-" + n, "Bracket " + n, "Bracket of assembly " + n + " & its <parts>",
                                         "A." + str(i % 7), "IN_WORK" if i % 5 == 0 else "RELEASED")):
                w('\t\t\t<Attribute name="%s" value="%s" />\n' % (a, attr(v)))
            w('\t\t</Object>\n')
            if i % every == 0 and made < notifications:
                made += 1
                k = rnd.randrange(len(IDS)) if i > 0 else 0
                ident = IDS[k]
                kind = "32" if i == every * 7 else ("8" if ident.startswith("Warning") else "16")
                w('\t\t<Notification type="%s" id="%s" text="%s">\n' % (
                    kind, ident, attr("Object Part-%s could not be saved: the provider refused it" % n)))
                w('\t\t\t<Metric kind="12290" name="Object" key="%s" nls="Info.Object" />\n' % attr("OID-" + n))
                w('\t\t</Notification>\n')
        w('\t</Set>\n\t<DataSource name="TravexXML Provider" repository="In">\n\t\t<Set kind="6" name="Credential">\n')
        w('\t\t\t<Option name="User" key="User" nls="batch.import" />\n')
        w('\t\t\t<Option name="Authentification.Password" key="Authentification.Password" nls="******" />\n')
        w('\t\t</Set>\n')
        for i in range(objects):
            w('\t\t<ClassObject name="Part-%d" type="1">\n' % i)
            for a in ATTRIBUTES:
                w('\t\t\t<ClassAttribute name="%s" />\n' % a)
            w('\t\t</ClassObject>\n')
        w('\t</DataSource>\n</Execution>\n')
    return made


def write_time_log(path, operations, cut=False):
    """A time log as QelTimeProcessLog writes it: operations nested three
    deep under 50 names; cut=True stops it in the middle of a line, without
    its end."""
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        w = out.write
        w('<?xml version="1.0" encoding="UTF-8"?>\n<!-- Time log -->\n'
          '<?xml-stylesheet type="text/xsl" href="Data\\TimeProcessLog.xsl"?>\n\n<TimeLog>\n')
        done = 0
        second = 0

        start = datetime.datetime(2026, 12, 22, 18, 0, 0)

        def line(flux, name, depth, duration=None):
            t = (start + datetime.timedelta(seconds=second)).strftime("%d-%m-%Y_%H.%M.%S")
            w("%s<Proc Flux=\"%s\"%sName=\"%s\" Time=\"%s\" Depth=\"%d\"%s />\n" % (
                "   " * depth, flux, "  " if flux == "In" else " ", name, t, depth,
                "" if duration is None else ' Duration="%d"' % duration))

        block = 0
        while done < operations:
            line("In", "Operation %d" % (block % 10), 1)
            done += 1
            for j in range(9):
                if done >= operations:
                    break
                middle = "Operation %d" % (10 + (block * 9 + j) % 10)
                line("In", middle, 2)
                done += 1
                for k in range(10):
                    if done >= operations:
                        break
                    line("In", "Operation %d" % (20 + (j * 10 + k) % 30), 3)
                    line("Out", "Operation %d" % (20 + (j * 10 + k) % 30), 3, 3 + k)
                    done += 1
                second += 1
                line("Out", middle, 2, 40 + j)
            line("Out", "Operation %d" % (block % 10), 1, 400)
            block += 1
        if cut:
            line("In", "Operation 1", 1)
            line("In", "Operation 10", 2)
            w('      <Proc Flux="Out" Name="Operat')
        else:
            w("</TimeLog>")


def file_url(path):
    return "file://" + urllib.request.pathname2url(os.path.abspath(path))


def render(tool, path):
    done = subprocess.run([tool, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    return done.returncode, done.stdout.decode("utf-8", "replace").strip()


def tab_memory_mb(driver):
    """Peak resident memory (VmHWM) of the largest renderer process that
    this chromedriver started, in MB."""
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(pid))
        except (OSError, IndexError, ValueError):
            pass
    todo, mine = [driver.process.pid], []
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            mine.append(c)
            todo.append(c)
    peak = 0
    for pid in mine:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if b"--type=renderer" not in f.read():
                    continue
            with open("/proc/%d/status" % pid) as f:
                for row in f:
                    if row.startswith("VmHWM:"):
                        peak = max(peak, int(row.split()[1]) // 1024)
        except OSError:
            pass
    return peak


ROWS = "return document.querySelectorAll('tr').length;"

SEARCH = """
var done = arguments[arguments.length - 1], q = arguments[0], t0 = performance.now();
var input = document.getElementById('search');
input.value = q;
document.getElementById('search-form').requestSubmit();
(function poll() {
  var s = document.getElementById('search-status').textContent;
  if (/ match /.test(s)) {
    var rows = Array.prototype.map.call(document.querySelectorAll('#found-objects tr.obj-row'), function (r) {
      return r.querySelector('.obj-oid').textContent; });
    done({ms: performance.now() - t0, status: s, oids: rows, trs: document.querySelectorAll('tr').length});
  } else if (performance.now() - t0 > 60000) { done({ms: -1, status: s}); } else { setTimeout(poll, 2); }
})();
"""

FIRST_SCREEN = """
var paint = performance.getEntriesByType('paint').filter(function (e) { return e.name === 'first-contentful-paint'; });
var nav = performance.getEntriesByType('navigation')[0];
function shown(el) { if (!el) return false; var r = el.getBoundingClientRect();
  return r.height > 0 && r.top < window.innerHeight && getComputedStyle(el).visibility !== 'hidden'; }
var first = document.querySelector('#notifications .notif');
return {paint: paint.length ? paint[0].startTime : null, ready: nav ? nav.domContentLoadedEventEnd : null,
        summary: shown(document.getElementById('summary')), notification: shown(first),
        fatal: document.getElementById('count-fatal').textContent, objects: document.getElementById('count-objects').textContent,
        firstId: first ? first.querySelector('.notif-id').textContent : null};
"""


def wait(driver, script, timeout=60.0, *args):
    deadline = time.time() + timeout
    value = driver.run(script, *args)
    while not value and time.time() < deadline:
        time.sleep(0.05)
        value = driver.run(script, *args)
    return value


def check_large_report(results, driver, work, tool, objects, figures, shots):
    """Returns the figures measured, for the summary line."""
    folder = os.path.join(work, "large")
    os.makedirs(os.path.join(folder, "Data"), exist_ok=True)
    for image in ("Infra_Icon_Error.gif", "Tessal_TzBanner.jpg", "Tessal_TzBackGround.jpg"):
        source = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                              "resources", "graphic", "Web", image)
        if os.path.isfile(source):
            shutil.copy(source, os.path.join(folder, "Data", image))
    xml = os.path.join(folder, "LargeReport.xml")
    t = time.time()
    notifications = write_report(xml, objects, objects // 10)
    written = time.time() - t
    t = time.time()
    code, said = render(tool, xml)
    rendered = time.time() - t
    page = "LargeReport.html (%d objects)" % objects
    if not results.check("%s renders" % page, code == 0, said):
        return {}
    print("INFO %s: written in %.1f s (%.0f MB), rendered in %.1f s" % (page, written, os.path.getsize(xml) / 1e6,
                                                                       rendered))
    figures_seen = {}
    driver.open(file_url(os.path.join(folder, "LargeReport.html")))
    first = driver.run(FIRST_SCREEN)
    first_ms = max(first["paint"] or 0, first["ready"] or 0)
    figures_seen["first screen ms"] = first_ms
    results.check("%s shows the summary and the first notifications at once" % page,
                  first["summary"] and first["notification"] and first["objects"] == str(objects)
                  and first["fatal"] == "1" and first["firstId"] == IDS[0] and first_ms > 0,
                  str(first))
    if figures:
        results.check("%s first screen within %d ms" % (page, FIRST_SCREEN_MS), 0 < first_ms <= FIRST_SCREEN_MS,
                      "%.0f ms" % first_ms)
    rows = [driver.run(ROWS)]

    # Searches: one identifier, cold then warm; the object is found, alone.
    target, other = "OID-%d" % (objects * 3 // 4 + 1), "OID-%d" % (objects // 3 + 7)
    cold = driver.run_async(SEARCH, target)
    warm = driver.run_async(SEARCH, other)
    figures_seen["first search ms"] = cold["ms"]
    figures_seen["next search ms"] = warm["ms"]
    found_exact = lambda r, oid: r.get("oids") == [oid]
    results.check("%s search finds one object by its identifier" % page,
                  cold["ms"] > 0 and found_exact(cold, target) and warm["ms"] > 0 and found_exact(warm, other),
                  "%s / %s" % (cold.get("status"), warm.get("status")))
    print("INFO %s: first screen %.0f ms, search %.0f ms the first time, %.0f ms after" % (
        page, first_ms, cold["ms"], warm["ms"]))
    if figures:
        results.check("%s first search within %d ms" % (page, FIRST_SEARCH_MS), 0 < cold["ms"] <= FIRST_SEARCH_MS,
                      "%.0f ms" % cold["ms"])
        results.check("%s next search within %d ms" % (page, NEXT_SEARCH_MS), 0 < warm["ms"] <= NEXT_SEARCH_MS,
                      "%.0f ms" % warm["ms"])
    rows.append(max(cold["trs"], warm["trs"]))
    # A search by an attribute value and by a type.
    by_value = driver.run_async(SEARCH, "Bracket of assembly %d & its" % (objects - 1))
    by_type = driver.run_async(SEARCH, "instance")
    results.check("%s search finds objects by attribute value and by type" % page,
                  found_exact(by_value, "OID-%d" % (objects - 1))
                  and ("%s objects match" % "{:,}".format(objects // 4)) in by_type["status"],
                  "%s / %s" % (by_value.get("status"), by_type.get("status")))
    driver.screenshot(os.path.join(shots, "large-search.png"))
    driver.run_async(SEARCH, "")  # an empty search hides the results

    # The objects: open, sort by identifier, go to the end with the keyboard.
    driver.run("document.getElementById('expand-all').click();")
    scroll = "#sec-objects .vt-scroll"
    t = time.time()
    driver.run("document.querySelector('#sec-objects th:nth-child(2) .vt-sort').click();")
    sorted_state = wait(driver, "var th = document.querySelector('#sec-objects th:nth-child(2)');"
                                "return th.getAttribute('aria-sort') === 'ascending' ? "
                                "document.querySelector('#sec-objects tr.obj-row .obj-oid').textContent : null;")
    sort_s = time.time() - t
    figures_seen["sort s"] = sort_s
    oids = sorted("OID-%d" % i for i in range(objects))
    results.check("%s sorts the objects by identifier" % page, sorted_state == oids[0], "%s in %.1f s" % (
        sorted_state, sort_s))
    grid = driver.find(scroll)
    driver.command("POST", "/element/%s/value" % grid[0], {"text": "\ue010"})  # End
    driver.command("POST", "/element/%s/value" % grid[0], {"text": "\ue007"})  # Enter
    detail = wait(driver, "var d = document.getElementById('object-detail');"
                          "return d && !d.hidden ? d.textContent : null;", 10)
    results.check("%s End then Enter on the objects opens the last one" % page,
                  bool(detail) and ("[%s]" % oids[-1]) in detail, (detail or "")[:200])
    rows.append(driver.run(ROWS))
    driver.command("POST", "/element/%s/value" % grid[0], {"text": "\ue011\ue015\ue015\ue015"})  # Home, 3 x down
    active = driver.run("var a = document.querySelector('#sec-objects tr.vt-active .obj-oid');"
                        "return a ? a.textContent : null;")
    results.check("%s Home and the arrows move through the objects" % page, active == oids[3], str(active))
    driver.run("var s = document.querySelector(arguments[0]); s.scrollTop = s.scrollHeight / 2;", scroll)
    time.sleep(0.3)
    rows.append(driver.run(ROWS))

    # A group opened: all its notifications, on demand.
    driver.run("document.querySelector('#notifications button.group-more').click();")
    group = wait(driver, "var b = document.querySelector('#notifications button.group-more');"
                         "var s = b.nextElementSibling.querySelector('.vt-status');"
                         "return s && / rows$/.test(s.textContent) ? [s.textContent, "
                         "b.closest('section').querySelector('.group-count').textContent] : null;")
    results.check("%s shows every notification of a group on demand" % page,
                  bool(group) and group[0].split()[0].replace(",", "") == group[1].split()[0], str(group))
    rows.append(driver.run(ROWS))
    memory = tab_memory_mb(driver)
    figures_seen["tab MB"] = memory
    figures_seen["rows"] = max(rows)
    results.check("%s keeps at most %d table rows in the page" % (page, MAX_ROWS), max(rows) <= MAX_ROWS, str(rows))
    results.check("%s tab memory under %d MB" % (page, MAX_TAB_MB), 0 < memory < MAX_TAB_MB, "%d MB" % memory)
    print("INFO %s: sort %.1f s, at most %d rows in the DOM, tab peak %d MB" % (page, sort_s, max(rows), memory))
    return figures_seen


def check_large_time_log(results, driver, work, tool, operations, shots):
    folder = os.path.join(work, "large")
    os.makedirs(folder, exist_ok=True)
    for cut in (False, True):
        xml = os.path.join(folder, "LargeTimeLog%s.xml" % ("Cut" if cut else ""))
        write_time_log(xml, operations, cut)
        code, said = render(tool, xml)
        page = "%s (%d operations)" % (os.path.basename(xml)[:-4] + ".html", operations)
        total = operations + (2 if cut else 0)
        if not results.check("%s renders" % page, code == 0, said):
            continue
        driver.open(file_url(xml[:-4] + ".html"))
        state = wait(driver, "var s = document.querySelector('#timeline .vt-status');"
                             "return s && / rows shown$/.test(s.textContent) ? s.textContent : null;")
        results.check("%s opens its timeline at the top operations" % page,
                      bool(state) and state.endswith("of %s rows shown" % "{:,}".format(total)), str(state))
        driver.run("Array.prototype.filter.call(document.querySelectorAll('#tree-controls button'), function (b) {"
                   " return b.textContent === 'All'; })[0].click();")
        opened = driver.run("return document.querySelector('#timeline .vt-status').textContent;")
        results.check("%s opens every level" % page, opened.startswith("{:,} of".format(total)), opened)
        rows = driver.run(ROWS)
        results.check("%s keeps at most %d table rows in the page" % (page, MAX_ROWS), rows <= MAX_ROWS, str(rows))
        if cut:
            note = driver.run("var n = document.getElementById('cut-note'); return n ? n.textContent : null;")
            driver.run("var s = document.querySelector('#timeline .vt-scroll'); s.scrollTop = s.scrollHeight;")
            time.sleep(0.2)
            last = driver.run("var r = document.querySelectorAll('#timeline tr.proc-row');"
                              "return Array.prototype.map.call(r, function (x) { return [x.className,"
                              " x.querySelector('.proc-end').textContent]; }).slice(-2);")
            results.check("%s shows the operations the batch did not end as unfinished" % page,
                          bool(note) and "stops early" in note and len(last) == 2
                          and all("open" in c.split() and e.startswith("unfinished (last entry ") for c, e in last),
                          "%s %s" % (note, last))
            driver.screenshot(os.path.join(shots, "large-timelog-cut.png"))
