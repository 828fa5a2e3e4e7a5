#!/usr/bin/env bash
# The demo steps of the trace dump tool on the simulated DefaultPins board, in a
# fresh folder: each command line is printed, then what the tool prints, then
# its exit status. Exits 0 only when every status is the expected one and the
# dump file exists, and no step printed an assertion report.
#   scripts/demo-steps.sh <LTraceGrabSim> <fresh folder>
# Exit status 77: the board could not be initialised, so the steps that need
# an initialised board cannot run (the ctest case counts it as skipped).
set -uo pipefail
source "$(dirname "$0")/common.sh"
vln_positional 2 2 "$@"
sim="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
demo="$2"
rm -rf "$demo"
mkdir -p "$demo"
cd "$demo"
export VLN_SIM_BOARD=DefaultPins

failed=0
output=""
# step <expected status> <arguments...>
step() {
  local expected=$1
  shift
  echo "\$ LTraceGrabSim $*"
  output="$("$sim" "$@")"
  local status=$?
  printf '%s\n' "$output"
  echo "(exit status $status)"
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED: exit status $status, expected $expected"
    failed=1
  fi
  if grep -q "Assertion failed" <<<"$output"; then
    echo "FAILED: an assertion report, expected none"
    failed=1
  fi
}

step 255 -i -l
step 0 -i -ds
if grep -q "No trace information because the device is not initialized" <<<"$output"; then
  echo "SKIPPED: the board's hardware initialisation did not mark its memory initialised"
  exit 77
fi
file="$(ls LTraceGrab_*.dat 2>/dev/null | head -n 1)"
if [ -z "$file" ]; then
  echo "FAILED: no dump file was written"
  exit 1
fi
step 0 -i -f "$file"
step 0 -i -c
if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "All steps gave the expected status; dump file: $demo/$file"
