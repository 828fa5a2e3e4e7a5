#!/usr/bin/env bash
# Builds the speed-goal benchmarks in Release (build-bench/, only their
# targets) and runs them. Each program runs our code and its baseline in
# interleaved rounds and ends with one line per goal: the two medians, their
# ratio and the limit. The --benchmark_* flags are passed to every program
# (for example --benchmark_repetitions=30, or --benchmark_filter=Mutex).
#   scripts/bench.sh [-j N] [--benchmark_...]
#   -j N, --jobs N   build with N jobs (default: VLN_JOBS, else every core)
#   -h, --help       print this text
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
flags=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) vln_usage; exit 0 ;;
    --benchmark_*) flags+=("$1"); shift ;;
    *) vln_jobs_option "$@"; [ "$VLN_SHIFT" -gt 0 ] || vln_bad_argument "$1"; shift "$VLN_SHIFT" ;;
  esac
done
scripts/setup-deps.sh
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
generator="$(vln_generator build-bench)"
# The goal programs (Tests/Benchmarks, each main from Tests/Benchmarks/Common).
programs=(LocksEventsBenchmark TraceDecodeBenchmark LiveSetsBenchmark IocReceiveBenchmark IocSessionHandlesBenchmark
  CompletionPassBenchmark)
cmake -S . -B build-bench $generator -DCMAKE_BUILD_TYPE=Release -DVLN_BUILD_BENCHMARKS=ON "${launcher[@]}" >/dev/null
cmake --build build-bench -j"$VLN_JOB_COUNT" --target "${programs[@]}"
for p in "${programs[@]}"; do
  exe="$(find build-bench/Tests/Benchmarks -type f -name "$p" -perm -u+x | head -n 1)"
  echo "== $p"
  "$exe" ${flags[@]+"${flags[@]}"}
done
