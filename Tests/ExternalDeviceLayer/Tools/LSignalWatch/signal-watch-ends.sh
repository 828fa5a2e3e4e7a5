#!/usr/bin/env bash
# The signal watch tool (its simulated build, BrisaIn board) ends without
# a keyboard, each time with "Stopping event threads", one "." per watcher
# and " Done!", and no assertion report:
# - standard input at its end (/dev/null): status 0;
# - standard input closed: status 0, and descriptor 0 was "/dev/null", never
#   a file the program opened (its board's memory);
# - standard output closed, and standard output and error closed: status 0
#   after the key q, descriptors 1 and 2 were "/dev/null" while it ran, and
#   nothing it printed landed in its board's memory;
# - SIGTERM and SIGINT while it waits for a key (standard input a fifo that
#   stays open): status 143 and 130;
# - SIGINT or SIGTERM ignored when it starts (a background job, trap ''): the
#   signal changes nothing, the key q ends the run with status 0.
# Each case runs in a folder of its own, all side by side (the tool's start
# takes the real time its paced board's initialisation names); their reports
# are printed in order.
#   signal-watch-ends.sh <LSignalWatchSim> <folder>
set -uo pipefail
# hold_board_memory: the board's memory of a running program.
source "$(dirname "$0")/../../../Sim/sim-board-memory.sh"
sim="$1"
folder="$2"
mkdir -p "$folder"
cd "$folder"
failed=0
export VLN_SIM_BOARD=BrisaIn
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

check() {
  local name="$1" status="$2" expected="$3" out="$4"
  echo "== $name: exit status $status (expected $expected)"
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED: $name: exit status $status, expected $expected"
    failed=1
  fi
  if ! grep -q "^Stopping event threads \.\.* Done!$" "$out"; then
    echo "FAILED: $name: no \"Stopping event threads ... Done!\""
    failed=1
  fi
  if grep -q "Assertion failed" "$out"; then
    echo "FAILED: $name: an assertion report"
    failed=1
  fi
}

# Waits (at most 120 s) until the file holds the text.
wait_for() {
  local i
  for ((i = 0; i < 1200; ++i)); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

case_end_of_input() {
  "$sim" </dev/null >end.out 2>&1
  check "end of input" $? 0 end.out
}

# The tool's descriptor 0, seen from outside while it runs its key loop; the
# closed input ends the run at once, so a wrapper holds it first: the shell
# closes descriptor 0, then the tool replaces the shell.
case_input_closed() {
  sh -c 'exec 0<&-; exec "$0" 2>&1' "$sim" >closed.out &
  pid=$!
  fd0=""
  for ((i = 0; i < 1200; ++i)); do
    link="$(readlink /proc/$pid/fd/0 2>/dev/null)"
    if [ -n "$link" ] && grep -q "press 's' or 'q'" closed.out 2>/dev/null; then
      fd0="$link"
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  wait "$pid"
  check "standard input closed" $? 0 closed.out
  echo "   descriptor 0 during the run: ${fd0:-(the run had ended)}"
  if [ -n "$fd0" ] && [ "$fd0" != /dev/null ]; then
    echo "FAILED: descriptor 0 was $fd0, expected /dev/null"
    failed=1
  fi
}

# With standard output (and error) closed, "/dev/null" takes them before the
# board opens its memory; the run goes on as with its outputs discarded. The
# key q waits in a fifo until the key loop reads it.
case_outputs_closed() {
  local closed="$1"
  rm -f keys closed-out.err
  mkfifo keys
  exec 3<>keys
  sh -c "exec $closed; exec \"\$0\"" "$sim" <&3 2>closed-out.err &
  pid=$!
  held=0
  hold_board_memory "$pid" && held=1
  printf q >&3
  wait "$pid"
  status=$?
  exec 3>&-
  echo "== standard output closed ($closed): exit status $status (expected 0)"
  echo "   descriptors 1 and 2 during the run: ${fd1:-?} ${fd2:-?}"
  if [ "$status" -ne 0 ]; then
    echo "FAILED: $closed: exit status $status, expected 0"
    failed=1
  fi
  if [ "$held" -ne 1 ]; then
    echo "FAILED: $closed: the board's memory was never seen"
    failed=1
  else
    if [ "$fd1" != /dev/null ] || { [ "$closed" != "1>&-" ] && [ "$fd2" != /dev/null ]; }; then
      echo "FAILED: $closed: descriptors 1 and 2 were $fd1 and $fd2"
      failed=1
    fi
    # (All of it read: an early end of grep would fail the pipe.)
    if head -c 1048576 <&4 | grep -a -e "press 's' or 'q'" -e "Stopping event threads" >/dev/null; then
      echo "FAILED: $closed: the run's output is in the board's memory"
      failed=1
    fi
    exec 4<&-
  fi
  if grep -q "Assertion failed" closed-out.err; then
    echo "FAILED: $closed: an assertion report"
    failed=1
  fi
}

# A background job of this shell starts with SIGINT ignored; env gives the
# tool the default handling, as a job started from a terminal has.
case_signal() {
  local signal="$1"
  rm -f keys
  mkfifo keys
  exec 3<>keys
  rm -f "$signal.out"
  env --default-signal="$signal" "$sim" <&3 >"$signal.out" 2>&1 &
  pid=$!
  if wait_for "$signal.out" "press 's' or 'q'" "$pid"; then
    kill -"$signal" "$pid"
  fi
  wait "$pid"
  status=$?
  exec 3>&-
  [ "$signal" = TERM ] && expected=143 || expected=130
  check "SIG$signal" "$status" "$expected" "$signal.out"
}

# Ignored on entry, the signal stays ignored: only the key ends the run.
case_signal_ignored() {
  local signal="$1"
  rm -f keys
  mkfifo keys
  exec 3<>keys
  rm -f "ignored-$signal.out"
  if [ "$signal" = INT ]; then
    "$sim" <&3 >"ignored-$signal.out" 2>&1 &
  else
    (trap '' TERM && exec "$sim") <&3 >"ignored-$signal.out" 2>&1 &
  fi
  pid=$!
  if wait_for "ignored-$signal.out" "press 's' or 'q'" "$pid"; then
    kill -"$signal" "$pid"
    printf q >&3
  fi
  wait "$pid"
  status=$?
  exec 3>&-
  check "SIG$signal ignored on entry" "$status" 0 "ignored-$signal.out"
}

# Runs a case in folder <name>, its report in <name>/report; its status is
# 1 when a check failed.
run_case() {
  local name="$1"
  shift
  rm -rf "$name"
  mkdir -p "$name"
  (cd "$name" && "$@" >report 2>&1; rm -f keys; exit "$failed")
}

names=()
pids=()
start() {
  names+=("$1")
  run_case "$@" &
  pids+=($!)
}
start end-of-input case_end_of_input
start input-closed case_input_closed
start stdout-closed case_outputs_closed "1>&-"
start stdout-stderr-closed case_outputs_closed "1>&- 2>&-"
start sigterm case_signal TERM
start sigint case_signal INT
start sigint-ignored case_signal_ignored INT
start sigterm-ignored case_signal_ignored TERM
for i in "${!names[@]}"; do
  wait "${pids[$i]}" || failed=1
  cat "${names[$i]}/report"
done
exit "$failed"
