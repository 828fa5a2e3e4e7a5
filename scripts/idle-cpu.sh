#!/usr/bin/env bash
# The CPU the simulated programs use while they wait, each as a process of
# its own started as a user starts it:
# - LSignalWatchSim on DefaultPins and on BrisaIn waiting for a key (standard
#   input a fifo that stays open), measured over <seconds> once it printed
#   its "press" line, then stopped by SIGTERM;
# - pavoServerSim and pavoServer (those the build has) on the stand-in board
#   of scripts/demo-pavo-board.txt, their channel in process, waiting for
#   their client, measured over <seconds> after their start-up, then stopped
#   by SIGTERM;
# - CaptureFramesSim on BrisaIn with no source plugged: the whole run, its
#   board's initialisation and its 5 s wait for a source, through /usr/bin/time.
# Each line gives the CPU time over the wall time as a share of one core and
# the busiest thread (from /proc, as ps reads it); the script exits 1 when a
# waiting program uses more than <limit> % of a core (default 5).
#   scripts/idle-cpu.sh <build folder> [<seconds>] [<limit>]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-5}"
limit="${3:-5}"
hz="$(getconf CLK_TCK)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

find_program() {
  find "$build" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1
}

# User plus system ticks of a process (all its threads), or of one thread.
ticks() {
  awk '{ print $14 + $15 }' "$1" 2>/dev/null || echo 0
}

# Measures a running process over the window; prints the share of a core and
# the busiest thread's, and checks the limit.
measure() {
  local name="$1" pid="$2"
  local before after tid busiest=0 busiest_name="" t0 t1
  declare -A start=()
  for tid in /proc/"$pid"/task/*; do start[$tid]="$(ticks "$tid/stat")"; done
  before="$(ticks /proc/"$pid"/stat)"
  t0="$(date +%s%N)"
  sleep "$seconds"
  after="$(ticks /proc/"$pid"/stat)"
  t1="$(date +%s%N)"
  for tid in /proc/"$pid"/task/*; do
    local used=$(($(ticks "$tid/stat") - ${start[$tid]:-0}))
    if [ "$used" -gt "$busiest" ]; then
      busiest=$used
      busiest_name="$(cat "$tid/comm" 2>/dev/null)"
    fi
  done
  local wall_ms=$(((t1 - t0) / 1000000))
  local cpu_ms=$(((after - before) * 1000 / hz))
  local share=$((cpu_ms * 1000 / wall_ms))
  local busiest_share=$((busiest * 1000 * 1000 / hz / wall_ms))
  printf '%-40s idle %d.%d %% of a core (%d ms CPU in %d ms); busiest thread %s %d.%d %%\n' "$name" \
    $((share / 10)) $((share % 10)) "$cpu_ms" "$wall_ms" "${busiest_name:-none}" \
    $((busiest_share / 10)) $((busiest_share % 10))
  if [ "$share" -gt $((limit * 10)) ]; then
    echo "FAILED: $name uses more than $limit % of a core while it waits"
    failed=1
  fi
}

# Waits (at most 120 s) until the file holds the text.
wait_for() {
  local file="$1" text="$2" pid="$3" i
  for ((i = 0; i < 1200; ++i)); do
    grep -q "$text" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

signalwatch="$(find_program LSignalWatchSim)"
for board in DefaultPins BrisaIn; do
  [ -n "$signalwatch" ] || break
  keys="$work/keys-$board"
  out="$work/signalwatch-$board.out"
  mkfifo "$keys"
  exec 3<>"$keys"
  VLN_SIM_BOARD=$board "$signalwatch" <&3 >"$out" 2>&1 &
  pid=$!
  if wait_for "$out" "press 's' or 'q'" "$pid"; then
    measure "LSignalWatchSim ($board, waiting for a key)" "$pid"
  else
    echo "FAILED: LSignalWatchSim ($board) did not start"
    failed=1
  fi
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  exec 3>&-
done

for name in pavoServerSim pavoServer; do
  server="$(find_program $name)"
  [ -n "$server" ] || continue
  out="$work/$name.out"
  AURIVOX_STANDIN_BOARD="$here/demo-pavo-board.txt" "$server" </dev/null >"$out" 2>&1 &
  pid=$!
  sleep 2
  if kill -0 "$pid" 2>/dev/null; then
    measure "$name (waiting for its client)" "$pid"
  else
    echo "FAILED: $name ended at its start"
    failed=1
  fi
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
done

capture="$(find_program CaptureFramesSim)"
if [ -n "$capture" ]; then
  VLN_SIM_BOARD=BrisaIn /usr/bin/time -f "%e %U %S" -o "$work/capture.time" "$capture" >"$work/capture.out" 2>&1
  read -r wall user system < <(tail -n 1 "$work/capture.time")
  share="$(awk -v w="$wall" -v u="$user" -v s="$system" 'BEGIN { printf "%.1f", (u + s) * 100 / w }')"
  printf '%-40s whole run %s %% of a core (%s s user, %s s system in %s s)\n' \
    "CaptureFramesSim (BrisaIn, no source)" "$share" "$user" "$system" "$wall"
  if awk -v p="$share" -v l="$limit" 'BEGIN { exit !(p > l) }'; then
    echo "FAILED: CaptureFramesSim uses more than $limit % of a core while it waits for a source"
    failed=1
  fi
fi
exit "$failed"
