#!/usr/bin/env bash
# The capture step of the run command: the capture example (CaptureFramesSim)
# on the simulated BrisaIn board with a source script that plugs a source into
# HDMI1. The command line is printed, then what the program prints, then its
# exit status. Exits 0 only when the status is 0 and five frames came, each
# with a field counter 16 above the one before and its pattern whole, and no
# assertion report was printed.
#   scripts/demo-capture-steps.sh <CaptureFramesSim> <source script> <folder>
set -uo pipefail
source "$(dirname "$0")/common.sh"
vln_positional 3 3 "$@"
sim="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
script="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
folder="$3"
mkdir -p "$folder"
cd "$folder"

echo "\$ VLN_SIM_BOARD=BrisaIn VLN_SIM_SOURCE_SCRIPT=$2 CaptureFramesSim"
output="$(VLN_SIM_BOARD=BrisaIn VLN_SIM_SOURCE_SCRIPT="$script" "$sim" 2>&1)"
status=$?
printf '%s\n' "$output"
echo "(exit status $status)"

failed=0
if [ "$status" -ne 0 ]; then
  echo "FAILED: exit status $status, expected 0"
  failed=1
fi
if grep -q "Assertion failed" <<<"$output"; then
  echo "FAILED: an assertion report, expected none"
  failed=1
fi
counters="$(sed -n 's/^Frame [1-5]: field counter \([0-9]*\), pattern whole$/\1/p' <<<"$output")"
if [ "$(wc -w <<<"$counters")" -ne 5 ]; then
  echo "FAILED: expected five frames whose pattern arrived whole"
  failed=1
else
  previous=""
  for counter in $counters; do
    if [ -n "$previous" ] && [ "$counter" -ne $((previous + 16)) ]; then
      echo "FAILED: field counter $counter after $previous, expected $((previous + 16))"
      failed=1
    fi
    previous=$counter
  done
fi
exit "$failed"
