#!/usr/bin/env bash
# The large pages at 1,000,000 objects in headless Chromium, with their
# figures checked: the summary and the first notifications within 1.5 s of
# opening, a search for one object identifier within 2 s the first time and
# 300 ms after, at most 5,000 table rows in the page, the tab under 1.5 GB;
# and a time log of 1,000,000 operations opened by depth.
#
#   tests/browser/large_report_1m.sh [BUILD_FOLDER]     (default: build)
#
# It writes about 850 MB into a temporary folder and uses about 1.5 GB of
# memory at its peak: it runs under flock /tmp/tis-heavy.lock, so that two
# such runs never overlap on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
exec flock /tmp/tis-heavy.lock python3 tests/browser/browser_test.py --large-only \
  --large 1000000 --large-log 1000000 --figures --tool "$build/tools/tessal-render" \
  --screenshots "${TIS_SCREENSHOT_DIR:-$build/browser-screenshots-1m}"
