#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each one for a
# fixed number of inputs (at most a fixed time), starting from its seed corpus in
# Tests/Fuzz/corpus/<Name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${VLN_FUZZ_RUNS:-20000}"
seconds="${VLN_FUZZ_SECONDS:-60}"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVLN_FUZZ=ON -DVLN_BUILD_TESTS=ON -DVLN_SANITIZE=ON
targets=()
for src in Tests/Fuzz/*Fuzz.cpp; do
  [ -e "$src" ] || continue
  targets+=("$(basename "$src" .cpp)")
done
[ ${#targets[@]} -gt 0 ] || exit 0
cmake --build build-fuzz --target "${targets[@]}" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  name="${t%Fuzz}"
  # New inputs go to a scratch copy; the seeds in the tree stay as they are.
  work="build-fuzz/fuzz-corpus/$name"
  artifacts="build-fuzz/fuzz-artifacts/$name/"
  mkdir -p "$work" "$artifacts" "Tests/Fuzz/corpus/$name"
  echo "== $t: $runs runs, at most $seconds s"
  "build-fuzz/Tests/Fuzz/$t" -runs="$runs" -max_total_time="$seconds" -artifact_prefix="$artifacts" "$work" "Tests/Fuzz/corpus/$name"
done
