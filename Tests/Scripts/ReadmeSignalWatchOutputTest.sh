#!/usr/bin/env bash
# The README's lines of what the signal watch tool prints on the default
# simulated board (the indented block after the line "<!-- signal watch
# default board -->"): the tool's simulated build, given the key q, prints
# each of them, in that order, and ends with status 0.
#   ReadmeSignalWatchOutputTest.sh <source tree> <LSignalWatchSim>
set -uo pipefail
readme="$1/README.md"
sim="$2"
expected="$(awk '/^<!-- signal watch default board -->$/ { found = 1; next }
  found && /^    / { print substr($0, 5); next }
  found { exit }' "$readme")"
if [ -z "$expected" ]; then
  echo "FAILED: no signal watch output in README.md"
  exit 1
fi
output="$(printf q | env -u VLN_SIM_BOARD -u VLN_SIM_SOURCE_SCRIPT \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" "$sim" 2>&1)"
status=$?
printf '%s\n' "$output"
failed=0
if [ "$status" -ne 0 ]; then
  echo "FAILED: exit status $status, expected 0"
  failed=1
fi
# Each README line is found after the one before it.
rest="$output"
while IFS= read -r line; do
  case "$rest" in
    *"$line"*) rest="${rest#*"$line"}" ;;
    *)
      echo "FAILED: the README's line \"$line\" is not printed (or not in its order)"
      failed=1
      ;;
  esac
done <<<"$expected"
exit "$failed"
