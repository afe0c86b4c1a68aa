#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root it runs apt-get; otherwise it prints the command to run.
# Usage: scripts/install-deps.sh [build|test]
set -euo pipefail
purpose="${1:-build}"

packages=(cmake g++ make pkg-config libpugixml-dev rapidjson-dev libutfcpp-dev
          libxslt1-dev libxml2-dev libxml2-utils xsltproc
          libgtest-dev libgmock-dev libbenchmark-dev python3)
if [ "$purpose" = "test" ]; then
  packages+=(chromium chromium-driver clang libclang-rt-14-dev strace)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
