#!/usr/bin/env bash
# Builds every test executable with ThreadSanitizer (build-tsan/) and runs
# every test.
#
# VLN_TSAN_TESTS=threads builds and runs only the thread tests: the test
# executables that hold a test file whose tests run more than one thread
# (VLN_THREAD_TESTS in Tests/CMakeLists.txt; their tests carry the ctest label
# "threads"). VLN_TSAN_JOBS sets ctest's parallelism (default: the job count);
# VLN_TSAN_NO_BUILD=1 runs what is built.
#
# ThreadSanitizer writes its reports to files (build-tsan/tsan-logs/report.<pid>)
# rather than to standard error, where a test that captures standard error
# would swallow them; the run fails when any report file exists, even if every
# test passed.
#   scripts/tsan.sh [-j N]
#   -j N, --jobs N   build with N jobs, and run N tests at a time unless
#                    VLN_TSAN_JOBS says otherwise (default: VLN_JOBS, else
#                    every core)
#   -h, --help       print this text
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
vln_jobs_arguments "$@"
jobs="$VLN_JOB_COUNT"
args=(--test-dir build-tsan --output-on-failure -j"${VLN_TSAN_JOBS:-$jobs}")
if [ "${VLN_TSAN_NO_BUILD:-0}" != 1 ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLN_TSAN=ON -DVLN_BUILD_BENCHMARKS=OFF >/dev/null
  if [ "${VLN_TSAN_TESTS:-all}" = threads ]; then
    cmake --build build-tsan -j"$jobs" --target VlnThreadTests
  else
    cmake --build build-tsan -j"$jobs"
  fi
fi
if [ "${VLN_TSAN_TESTS:-all}" = threads ]; then
  args+=(-L '^threads$')
fi

logs="$PWD/build-tsan/tsan-logs"
rm -rf "$logs"
mkdir -p "$logs"
export TSAN_OPTIONS="log_path=$logs/report second_deadlock_stack=1"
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
