#!/usr/bin/env bash
# Builds the speed-goal benchmarks in Release (build-bench/, only their
# targets) and runs them. Each program runs our code and its baseline in
# interleaved rounds and ends with one line per goal: the two medians, their
# ratio and the limit. Arguments are passed to every program (for example
# --benchmark_repetitions=30, or --benchmark_filter=Mutex).
#   [JOBS=<build jobs>] scripts/bench.sh [benchmark flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f build-bench/CMakeCache.txt ]; then
  generator=(-G Ninja)
fi
# The goal programs (Tests/Benchmarks, each main from Tests/Benchmarks/Common).
programs=(LocksEventsBenchmark TraceDecodeBenchmark LiveSetsBenchmark IocReceiveBenchmark IocSessionHandlesBenchmark
  CompletionPassBenchmark)
cmake -S . -B build-bench "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DVLN_BUILD_BENCHMARKS=ON "${launcher[@]}" >/dev/null
cmake --build build-bench -j"${JOBS:-$(nproc)}" --target "${programs[@]}"
for p in "${programs[@]}"; do
  exe="$(find build-bench/Tests/Benchmarks -type f -name "$p" -perm -u+x | head -n 1)"
  echo "== $p"
  "$exe" "$@"
done
