#!/usr/bin/env bash
# The signal watch tool (its simulated build, BrisaIn board) ends without
# a keyboard, each time with "Stopping event threads", one "." per watcher
# and " Done!", and no assertion report:
# - standard input at its end (/dev/null): status 0;
# - standard input closed: status 0, and descriptor 0 was "/dev/null", never
#   a file the program opened (its board's memory);
# - SIGTERM and SIGINT while it waits for a key (standard input a fifo that
#   stays open): status 143 and 130.
#   signal-watch-ends.sh <LSignalWatchSim> <folder>
set -uo pipefail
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

rm -f end.out closed.out
"$sim" </dev/null >end.out 2>&1
check "end of input" $? 0 end.out

# The tool's descriptor 0, seen from outside while it runs its key loop; the
# closed input ends the run at once, so a wrapper holds it first: the shell
# closes descriptor 0, then the tool replaces the shell.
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

for signal in TERM INT; do
  rm -f keys
  mkfifo keys
  exec 3<>keys
  rm -f "$signal.out"
  "$sim" <&3 >"$signal.out" 2>&1 &
  pid=$!
  if wait_for "$signal.out" "press 's' or 'q'" "$pid"; then
    kill -"$signal" "$pid"
  fi
  wait "$pid"
  status=$?
  exec 3>&-
  [ "$signal" = TERM ] && expected=143 || expected=130
  check "SIG$signal" "$status" "$expected" "$signal.out"
done
rm -f keys
exit "$failed"
