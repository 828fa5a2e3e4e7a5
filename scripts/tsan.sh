#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer (build-tsan/) and runs them.
#
# ThreadSanitizer writes its reports to files (build-tsan/tsan-logs/report.<pid>)
# rather than to standard error, where a test that captures standard error
# would swallow them; the run fails when any report file exists, even if every
# test passed.
#
# VLN_TSAN_TESTS: a ctest -R pattern to run only some tests (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVLN_TSAN=ON -DVLN_BUILD_BENCHMARKS=OFF
cmake --build build-tsan -j"$jobs"

logs="$PWD/build-tsan/tsan-logs"
rm -rf "$logs"
mkdir -p "$logs"
export TSAN_OPTIONS="log_path=$logs/report second_deadlock_stack=1 history_size=4"
args=(--test-dir build-tsan --output-on-failure -j"$jobs")
if [ -n "${VLN_TSAN_TESTS:-}" ]; then
  args+=(-R "$VLN_TSAN_TESTS")
fi
status=0
ctest "${args[@]}" || status=$?

reports=("$logs"/report*)
if [ -e "${reports[0]}" ]; then
  echo "ThreadSanitizer reports (${#reports[@]} files):"
  for r in "${reports[@]}"; do
    echo "== $r"
    cat "$r"
  done
  exit 1
fi
exit "$status"
