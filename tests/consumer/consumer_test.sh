#!/usr/bin/env bash
# Installs the built library into a temporary prefix and builds a batch
# program outside the tree against it, once with find_package and once with
# pkg-config; both must run.
set -euo pipefail
build_dir="$1"
source_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
cxx="${CXX:-c++}"
# A sanitizer build needs the runtime in the consumer too.
extra_flags="${TIS_CONSUMER_FLAGS:-}"

cmake -S "$source_dir/tests/consumer/project" -B "$work/cmake-build" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$extra_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$extra_flags" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$prefix/lib" QelInstallPath="$prefix/share/TessalInfraServices" \
  "$work/cmake-build/consumer_batch"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
"$cxx" $extra_flags -o "$work/pkg-consumer" "$source_dir/tests/consumer/project/consumer.cpp" \
  $(pkg-config --cflags --libs TessalInfraServices) -Wl,-rpath,"$prefix/lib"
QelInstallPath="$prefix/share/TessalInfraServices" "$work/pkg-consumer"
echo "consumer test passed"
