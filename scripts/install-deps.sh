#!/usr/bin/env bash
# Installs what the build and the tests need, when missing, and probes the
# optional tools.
#
# The build's own requirements (the "required" list) stop the run when they
# are missing: as root they are installed with apt-get; otherwise the command
# to install them is printed and the script exits 1. Optional tools (the
# "optional" lists, for "test" only) are installed as well when possible;
# one that is still missing prints one line, "optional: ... missing: ...
# skipped", and the tests that need it skip, saying so. Exits 0 then.
#
# Usage: scripts/install-deps.sh [build|test]
# Environment: TIS_NO_INSTALL=1 probes only, and installs nothing;
#   TIS_NPM_PREFIX, the folder of the npm tools (default build/npm).
set -euo pipefail
purpose="${1:-build}"
cd "$(dirname "$0")/.."

# The build's own requirements: Debian packages.
required=(cmake g++ make pkg-config libpugixml-dev rapidjson-dev libutfcpp-dev
          libxml2-dev libxml2-utils xsltproc
          libgtest-dev libgmock-dev libbenchmark-dev python3)

# Optional tools of the tests, one a line: "package|command|what skips without it".
# The command (on PATH) is what the tests look for; "-" means the package
# alone tells. Add a tool as one line.
optional=(
  "chromium|chromium|the browser tests of the pages and of the viewers"
  "chromium-driver|chromedriver|the browser tests of the pages and of the viewers"
  "clang|clang++|the fuzz targets (fuzz/run-fuzz.sh)"
  "libclang-rt-dev|-|the fuzz targets and their replays: clang's fuzzer and sanitizer runtimes"
  "prometheus|prometheus|the Prometheus test of the exported metrics"
  "prometheus-node-exporter|prometheus-node-exporter|the Prometheus test of the exported metrics"
  "python3-jsonschema|-|the schema test of the JSON report"
  "strace|strace|the test that counts the system calls of a time-log line"
)

# Optional npm packages of the tests, one a line: "package@version|file under
# node_modules that tells it is there|what skips without it". They go into
# $TIS_NPM_PREFIX (no root needed, never into the sources), where the tests
# look for them.
optional_npm=(
  "xunit-viewer@10.6.1|.bin/xunit-viewer|the xunit-viewer test of the JUnit file"
  "speedscope@1.25.0|speedscope/package.json|the speedscope test of the trace events"
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
as_root() { [ "$(id -u)" -eq 0 ] && [ "${TIS_NO_INSTALL:-0}" != "1" ]; }

apt_updated=0
apt_install() {
  export DEBIAN_FRONTEND=noninteractive
  if [ "$apt_updated" -eq 0 ]; then
    apt-get update -qq || return 1
    apt_updated=1
  fi
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# ------------------------------------------------------------ required
missing=()
for p in "${required[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if as_root; then
    echo "Installing: ${missing[*]}"
    apt_install "${missing[@]}" || { echo "install-deps: could not install ${missing[*]}" >&2; exit 1; }
  else
    echo "Missing packages the build needs: ${missing[*]}" >&2
    echo "Run: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi
[ "$purpose" = "test" ] || exit 0

# ------------------------------------------------------------ optional
present() {  # package command
  if [ "$2" = "-" ]; then installed "$1"; else command -v "$2" >/dev/null 2>&1; fi
}

wanted=()
for entry in "${optional[@]}"; do
  IFS='|' read -r package command _ <<<"$entry"
  present "$package" "$command" || installed "$package" || wanted+=("$package")
done
if [ ${#wanted[@]} -gt 0 ] && as_root; then
  echo "Installing optional: ${wanted[*]}"
  # One at a time: a package this machine cannot have leaves the others in.
  for package in "${wanted[@]}"; do
    apt_install "$package" || true  # still missing: said below
  done
fi
for entry in "${optional[@]}"; do
  IFS='|' read -r package command what <<<"$entry"
  if ! present "$package" "$command"; then
    shown="$package"
    [ "$command" = "-" ] || shown="$command ($package)"
    echo "optional: $shown missing: $what skipped; to have it: sudo apt-get install -y $package"
  fi
done

npm_prefix="${TIS_NPM_PREFIX:-build/npm}"
for entry in ${optional_npm[@]+"${optional_npm[@]}"}; do
  IFS='|' read -r package marker what <<<"$entry"
  [ -e "$npm_prefix/node_modules/$marker" ] && continue
  if [ "${TIS_NO_INSTALL:-0}" != "1" ] && command -v npm >/dev/null 2>&1; then
    echo "Installing into $npm_prefix: $package"
    mkdir -p "$npm_prefix"
    # Bounded: without a registry to reach, a try costs seconds, not minutes.
    npm install --prefix "$npm_prefix" --no-audit --no-fund --loglevel=error --fetch-retries=1 \
      --fetch-timeout=30000 "$package" >/dev/null 2>&1 ||
      true  # still missing: said below
  fi
  if [ ! -e "$npm_prefix/node_modules/$marker" ]; then
    echo "optional: ${package%@*} (npm) missing: $what skipped; to have it: npm install --prefix $npm_prefix $package"
  fi
done
exit 0
