#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time,
# then replays its whole corpus (the seeds of fuzz/corpus/<target> and what
# the run found). Exits non-zero when any target crashed, leaked, hung, ran
# out of memory or broke one of its checks.
#
# Usage: fuzz/run-fuzz.sh [seconds]      (per target, default 30)
# Environment:
#   TIS_FUZZ_BUILD  build folder (default build-fuzz)
#   TIS_FUZZ_JOBS   targets run side by side (default: the number of cores)
#   TIS_FUZZ_ONLY   space-separated target names to run (default: all)
#
# Without clang++ and its fuzzer runtime it prints one line, "fuzz: skipped:
# ...", and exits 0: fuzzing is optional, as the other outside tools are.
set -euo pipefail
seconds="${1:-30}"
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

# Can clang++ build and link a libFuzzer target with the sanitizers here?
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/probe.cpp"
if ! command -v clang++ >/dev/null 2>&1 ||
   ! clang++ -fsanitize=fuzzer,address,undefined -o "$probe/probe" "$probe/probe.cpp" >"$probe/log" 2>&1; then
  echo "fuzz: skipped: clang++ cannot build libFuzzer targets here; to have it: sudo apt-get install -y clang libclang-rt-dev"
  exit 0
fi

build="${TIS_FUZZ_BUILD:-build-fuzz}"
jobs="${TIS_FUZZ_JOBS:-$(nproc)}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTIS_BUILD_FUZZ=ON \
  -DTIS_BUILD_TESTS=OFF -DTIS_BUILD_BENCH=OFF -DTIS_BUILD_EXAMPLES=OFF -DTIS_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target tis_fuzz_targets -j "$(nproc)"

if [ -n "${TIS_FUZZ_ONLY:-}" ]; then
  read -r -a targets <<<"$TIS_FUZZ_ONLY"
else
  targets=()
  for source in fuzz/fuzz_*.cpp; do
    name="$(basename "$source" .cpp)"
    targets+=("${name#fuzz_}")
  done
fi

# Any report stops the target; fuzz/ubsan.supp names the one known in a dependency.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/fuzz/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=1"

work="$build/fuzz-work"
rm -rf "$work/status"
mkdir -p "$work/status"

# One target: fuzz for the time given, then replay every input once.
run_one() {
  local name="$1" seconds="$2" build="$3" work="$4"
  local binary="$build/fuzz/fuzz_$name"
  local found="$work/corpus/$name" artifacts="$work/artifacts/$name/" log="$work/$name.log"
  mkdir -p "$found" "$artifacts"
  local options=(-timeout=25 -rss_limit_mb=2560 -max_len=4096 -artifact_prefix="$artifacts")
  local status=0
  "$binary" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    "$found" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    "$binary" "${options[@]}" -runs=0 "fuzz/corpus/$name" "$found" >>"$log" 2>&1 || status=$?
  fi
  echo "$status" >"$work/status/$name"
  local corpus_size
  corpus_size="$(find "$found" -type f | wc -l)"
  if [ "$status" -eq 0 ]; then
    echo "fuzz_$name: ok, ${seconds} s, corpus $corpus_size inputs"
  else
    echo "fuzz_$name: FAILED (status $status), log $log, inputs kept in $artifacts"
  fi
}
export -f run_one

printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build" "$work"

passed=0
failed=0
for name in "${targets[@]}"; do
  status="$(cat "$work/status/$name" 2>/dev/null || echo 1)"
  if [ "$status" = "0" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "---- fuzz_$name (last lines of $work/$name.log)"
    tail -n 40 "$work/$name.log" || true
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
