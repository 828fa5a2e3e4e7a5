#!/usr/bin/env bash
# A program on the simulated BrisaIn board of the tools (SimToolBoard) started
# with standard output closed, and with standard output and error closed:
# descriptors 1 and 2 are "/dev/null" while it runs, its exit status is the
# one of the same run with both open, and nothing it printed lands in its
# board's memory or in a file it wrote. Each run is held while its static
# board is made: the source script (VLN_SIM_SOURCE_SCRIPT) is a fifo, which
# the board opens after its memory; once the memory is seen and kept open
# here, the script is written and the run goes on. Each case runs in a
# folder of its own, all side by side; their reports are printed in order.
#   closed-outputs.sh <folder> <source script> <printed text> <program> [arguments...]
set -uo pipefail
# hold_board_memory: the board's memory of a running program.
source "$(dirname "$0")/sim-board-memory.sh"
folder="$1"
script="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
printed="$3"
shift 3
mkdir -p "$folder"
cd "$folder"
failed=0
export VLN_SIM_BOARD=BrisaIn
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# One run, with the descriptors `closed` names closed ("" for none); its
# status in the file status, what it printed (outputs open) in run.out.
case_run() {
  local closed="$1"
  shift
  rm -f source run.out
  mkfifo source
  : >run.out
  VLN_SIM_SOURCE_SCRIPT=source sh -c "exec $closed; exec \"\$@\"" sh "$@" </dev/null >>run.out 2>&1 &
  pid=$!
  held=0
  hold_board_memory "$pid" && held=1
  [ "$held" -eq 1 ] && cat "$script" >source
  wait "$pid"
  status=$?
  echo "$status" >status
  echo "== ${closed:-outputs open}: exit status $status"
  if [ "$held" -ne 1 ]; then
    echo "FAILED: ${closed:-outputs open}: the board's memory was never seen"
    failed=1
    return
  fi
  if [ -z "$closed" ]; then
    if ! grep -q -F "$printed" run.out; then
      echo "FAILED: outputs open: \"$printed\" was not printed"
      failed=1
    fi
  else
    echo "   descriptors 1 and 2 during the run: ${fd1:-?} ${fd2:-?}"
    if [ "$fd1" != /dev/null ] || { [ "$closed" != "1>&-" ] && [ "$fd2" != /dev/null ]; }; then
      echo "FAILED: $closed: descriptors 1 and 2 were $fd1 and $fd2"
      failed=1
    fi
    # (All of it read: an early end of grep would fail the pipe.)
    if head -c 1048576 <&4 | grep -a -q -F "$printed"; then
      echo "FAILED: $closed: the run's output is in the board's memory"
      failed=1
    fi
    if grep -l -a -F "$printed" --exclude=report --exclude=run.out -r . >/dev/null; then
      echo "FAILED: $closed: the run's output is in a file it wrote"
      failed=1
    fi
  fi
  exec 4<&-
  if grep -q "Assertion failed" run.out; then
    echo "FAILED: ${closed:-outputs open}: an assertion report"
    failed=1
  fi
}

# Runs a case in folder <name>, its report in <name>/report; its status is
# 1 when a check failed.
run_case() {
  local name="$1"
  shift
  rm -rf "$name"
  mkdir -p "$name"
  (cd "$name" && case_run "$@" >report 2>&1; rm -f source; exit "$failed")
}

names=(open stdout-closed stdout-stderr-closed)
closings=("" "1>&-" "1>&- 2>&-")
pids=()
for i in "${!names[@]}"; do
  run_case "${names[$i]}" "${closings[$i]}" "$@" &
  pids+=($!)
done
for i in "${!names[@]}"; do
  wait "${pids[$i]}" || failed=1
  cat "${names[$i]}/report"
done
for name in stdout-closed stdout-stderr-closed; do
  if [ "$(cat "$name/status" 2>/dev/null)" != "$(cat open/status 2>/dev/null)" ]; then
    echo "FAILED: $name: exit status $(cat "$name/status" 2>/dev/null), the run with outputs open $(cat open/status 2>/dev/null)"
    failed=1
  fi
done
exit "$failed"
