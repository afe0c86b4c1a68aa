#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root it runs apt-get; otherwise it prints the command to run.
# For the tests it also installs the outside tools that the tests drive
# (monitoring, a JSON Schema validator; the npm viewers into the build
# folder): a tool that cannot be installed only makes its tests skip.
# Usage: scripts/install-deps.sh [build|test]
# Environment: TIS_NPM_PREFIX  folder of the npm tools (default build/npm)
set -euo pipefail
purpose="${1:-build}"
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config libpugixml-dev rapidjson-dev libutfcpp-dev
          libxslt1-dev libxml2-dev libxml2-utils xsltproc
          libgtest-dev libgmock-dev libbenchmark-dev python3)
optional=()
if [ "$purpose" = "test" ]; then
  packages+=(chromium chromium-driver clang libclang-rt-14-dev)
  optional+=(prometheus prometheus-node-exporter python3-jsonschema)
fi

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_optional < <(missing_of "${optional[@]}")

if [ ${#missing[@]} -gt 0 ] || [ ${#missing_optional[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    if [ ${#missing[@]} -gt 0 ]; then
      echo "Installing: ${missing[*]}"
      apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
    if [ ${#missing_optional[@]} -gt 0 ]; then
      echo "Installing the tools the tests drive: ${missing_optional[*]}"
      apt-get install -y -qq --no-install-recommends "${missing_optional[@]}" >/dev/null ||
        echo "Could not install ${missing_optional[*]}: their tests will skip" >&2
    fi
  else
    if [ ${#missing_optional[@]} -gt 0 ]; then
      echo "Tools the tests drive are missing (their tests will skip): ${missing_optional[*]}" >&2
      echo "Run: sudo apt-get install -y ${missing_optional[*]}" >&2
    fi
    if [ ${#missing[@]} -gt 0 ]; then
      echo "Missing packages: ${missing[*]}" >&2
      echo "Run: sudo apt-get install -y ${missing[*]}" >&2
      exit 1
    fi
  fi
fi

# The viewers of the exported files, from npm, into the build folder (never
# into the sources): xunit-viewer for the JUnit file, speedscope for the
# trace events.
if [ "$purpose" = "test" ]; then
  prefix="${TIS_NPM_PREFIX:-build/npm}"
  npm_tools=(xunit-viewer@10.6.1 speedscope@1.25.0)
  if [ -x "$prefix/node_modules/.bin/xunit-viewer" ] && [ -f "$prefix/node_modules/speedscope/package.json" ]; then
    :
  elif ! command -v npm >/dev/null 2>&1; then
    echo "npm is not installed: the xunit-viewer and speedscope tests will skip" >&2
  else
    echo "Installing into $prefix: ${npm_tools[*]}"
    mkdir -p "$prefix"
    npm install --prefix "$prefix" --no-audit --no-fund --loglevel=error "${npm_tools[@]}" >/dev/null ||
      echo "Could not install ${npm_tools[*]}: their tests will skip" >&2
  fi
fi
