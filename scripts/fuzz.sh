#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and fuzzes them for a
# bounded total time, starting from each target's seed corpus in
# Tests/Fuzz/corpus/<Name>/.
#
# The budget is for the whole stage, not per target: VLN_FUZZ_SECONDS (default
# 120) of wall time, shared by all targets, which run side by side, one per
# core; adding a target shortens each target's share instead of the stage.
# The corpora themselves are replayed by the ordinary test build
# ("FuzzReplay.<Name>" tests), so this stage only looks for new findings.
# A finding is written to build-fuzz/fuzz-artifacts/<Name>/ and fails the run;
# keep it in the target's corpus folder once it is mended.
#   scripts/fuzz.sh [-j N]
#   -j N, --jobs N   build with N jobs, and fuzz N targets at a time unless
#                    VLN_FUZZ_JOBS says otherwise (default: VLN_JOBS, else
#                    every core)
#   -h, --help       print this text
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
vln_jobs_arguments "$@"
total="${VLN_FUZZ_SECONDS:-120}"
jobs="${VLN_FUZZ_JOBS:-$VLN_JOB_COUNT}"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVLN_FUZZ=ON -DVLN_BUILD_TESTS=ON -DVLN_SANITIZE=ON -DVLN_BUILD_BENCHMARKS=OFF >/dev/null
targets=()
for src in Tests/Fuzz/*Fuzz.cpp; do
  [ -e "$src" ] || continue
  targets+=("$(basename "$src" .cpp)")
done
[ ${#targets[@]} -gt 0 ] || exit 0
cmake --build build-fuzz --target "${targets[@]}" -j"$VLN_JOB_COUNT"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Each target's share: the rounds of $jobs targets at a time fill the budget.
rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
share=$(( total / rounds ))
[ "$share" -ge 5 ] || share=5
echo "== fuzzing ${#targets[@]} targets, $jobs at a time, ${share} s each (stage budget ${total} s)"
logs=build-fuzz/fuzz-logs
rm -rf "$logs"
mkdir -p "$logs"
status=0
pids=()
names=()
wait_all() {
  local i
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "== ${names[$i]}: FINDING (log below)"
      tail -n 60 "$logs/${names[$i]}.log"
      status=1
    else
      echo "== ${names[$i]}: $(grep -E '^Done [0-9]+ runs' "$logs/${names[$i]}.log" | tail -n 1)"
    fi
  done
  pids=()
  names=()
}
for t in "${targets[@]}"; do
  name="${t%Fuzz}"
  # New inputs go to a scratch copy; the seeds in the tree stay as they are.
  work="build-fuzz/fuzz-corpus/$name"
  artifacts="build-fuzz/fuzz-artifacts/$name/"
  mkdir -p "$work" "$artifacts"
  "build-fuzz/Tests/Fuzz/$t" -max_total_time="$share" -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$artifacts" "$work" "Tests/Fuzz/corpus/$name" >"$logs/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
  if [ ${#pids[@]} -ge "$jobs" ]; then wait_all; fi
done
wait_all
exit "$status"
