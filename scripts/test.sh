#!/usr/bin/env bash
# The test command: installs the dependencies, then
#   1. builds the sanitizer build (build-asan/: AddressSanitizer and
#      UndefinedBehaviorSanitizer, every test executable, the fuzz corpora's
#      replay and the programs the tests start) and runs every test;
#   2. fuzzes the libFuzzer targets for a bounded total time (scripts/fuzz.sh,
#      build-fuzz/);
#   3. builds every test with ThreadSanitizer and runs it, failing on any
#      report (scripts/tsan.sh, build-tsan/);
#   4. soaks the public interface on simulated boards in the release build
#      and both sanitizer builds, a fixed and a changing seed (scripts/soak.sh).
# Each stage builds only the targets it runs. The last line is "Every stage
# passed." or names the stage that failed.
#
#   scripts/test.sh [--thread-rounds N] [--no-fuzz] [-j N]
#   --thread-rounds N   after the stages, run the thread tests N more times in
#                       both builds at ctest -j(4 x jobs), to find tests that
#                       depend on timing (run it before submitting; default 0)
#   --no-fuzz           skip stage 2 (for a quick local run; CI runs it)
#   -j N, --jobs N      build, test and fuzz with N jobs (default: VLN_JOBS,
#                       else every core)
#   -h, --help          print this text
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
rounds=0
fuzz=1
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) vln_usage; exit 0 ;;
    --thread-rounds)
      [ $# -ge 2 ] || vln_missing_value "$1" "a round count"
      vln_check_count "the round count" "$2"; rounds="$2"; shift 2 ;;
    --no-fuzz) fuzz=0; shift ;;
    *) vln_jobs_option "$@"; [ "$VLN_SHIFT" -gt 0 ] || vln_bad_argument "$1"; shift "$VLN_SHIFT" ;;
  esac
done
jobs="$VLN_JOB_COUNT"
# The later stages (scripts/fuzz.sh, scripts/tsan.sh) take the same count.
export VLN_JOBS="$jobs"
stage() { current="$*"; echo; echo "=== $* ($(date +%T))"; }
# The last line says whether every stage passed, or which one failed.
current="installing the dependencies"
trap 'status=$?; if [ "$status" -eq 0 ]; then echo "Every stage passed."; else echo "FAILED: the stage \"$current\" ended with status $status."; fi' EXIT

scripts/setup-deps.sh

stage "sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLN_SANITIZE=ON -DVLN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs"

stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ "$fuzz" = 1 ]; then
  stage "fuzzing"
  scripts/fuzz.sh
fi

stage "tests under ThreadSanitizer"
scripts/tsan.sh

stage "soak of the public interface, release and both sanitizer builds (scripts/soak.sh)"
scripts/soak.sh

for ((r = 1; r <= rounds; r++)); do
  stage "thread tests, round $r of $rounds, ctest -j$((4 * jobs))"
  ctest --test-dir build-asan --output-on-failure -j$((4 * jobs)) -L '^threads$'
  VLN_TSAN_TESTS=threads VLN_TSAN_JOBS=$((4 * jobs)) VLN_TSAN_NO_BUILD=1 scripts/tsan.sh
done
