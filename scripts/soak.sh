#!/usr/bin/env bash
# The soak of the public interface (Tests/Soak/VlnSoak): whole simulated
# boards (the two further ones too: --with-ostrel2 --with-carrier-dp-out)
# driven by random call sequences for a set time, with the world's board
# resets and refused allocations, in the release build (build/, as
# scripts/build.sh makes it), the sanitizer build (build-asan/) and the
# ThreadSanitizer build (build-tsan/). In each build it runs twice: with the
# fixed seed 1, then with a seed that changes each run (printed first, and
# in every failure, with the run's switches, for a replay).
#
#   scripts/soak.sh [-j N]
#   -j N, --jobs N   build with N jobs (default: VLN_JOBS, else every core)
#   -h, --help       print this text
#
# VLN_SOAK_SECONDS sets each run's time (default 30: three minutes in all),
# VLN_SOAK_ROUND_SECONDS the length of its rounds (default 30: a load, the
# boards' initialisation, the threads' give-back and an unload cost some
# seconds each round, so a shorter round drives the unload more often and
# calls less).
# VLN_SOAK_AVOID lists the faults whose paths the soak leaves out while their
# mends have not landed in a tree (default none: every path is driven;
# VLN_SOAK_AVOID="gateway overlay" gives VlnSoak --avoid-gateway-fault
# --avoid-overlay-fault). A longer run or a replay: the VlnSoak line a failure prints, or
# build-asan/Tests/Soak/VlnSoak --seed N --seconds S and the switches it names.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
vln_jobs_arguments "$@"
jobs="$VLN_JOB_COUNT"
seconds="${VLN_SOAK_SECONDS:-30}"
round_seconds="${VLN_SOAK_ROUND_SECONDS:-30}"
avoid=()
for fault in ${VLN_SOAK_AVOID-}; do
  case "$fault" in
    gateway | overlay) avoid+=("--avoid-$fault-fault") ;;
    *) echo "soak.sh: VLN_SOAK_AVOID names no known fault: $fault (gateway, overlay)" >&2; exit 2 ;;
  esac
done
boards=(--with-ostrel2 --with-carrier-dp-out)
random_seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')

# The layer's own messages ("kv5: ...") are left out, but not a soak failure
# written on the same line as one.
run() {
  local build="$1" seed="$2"
  echo "--- soak in $build, seed $seed, $seconds s"
  "$build/Tests/Soak/VlnSoak" --seed "$seed" --seconds "$seconds" --round-seconds "$round_seconds" "${avoid[@]}" "${boards[@]}" \
    | awk '!/^kv5: / || /SOAK FAILURE/' || {
    echo "soak failed in $build: replay with $build/Tests/Soak/VlnSoak --seed $seed --seconds $seconds --round-seconds $round_seconds ${avoid[*]} ${boards[*]}" >&2
    return 1
  }
}

# The release build as scripts/build.sh configures it (only the soak built).
# shellcheck disable=SC2046
cmake -S . -B build $(vln_generator build) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target VlnSoak
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLN_SANITIZE=ON -DVLN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs" --target VlnSoak
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVLN_TSAN=ON -DVLN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target VlnSoak

status=0
run build 1 || status=1
run build "$random_seed" || status=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run build-asan 1 || status=1
run build-asan "$random_seed" || status=1
unset ASAN_OPTIONS UBSAN_OPTIONS
export TSAN_OPTIONS="second_deadlock_stack=1 halt_on_error=1"
run build-tsan 1 || status=1
run build-tsan "$random_seed" || status=1
exit "$status"
