#!/usr/bin/env bash
# What the simulated programs cost while they wait, each as a process of its
# own started as a user starts it:
# - LSignalWatchSim on DefaultPins and on BrisaIn waiting for a key (standard
#   input a fifo that stays open), once it printed its "press" line;
# - pavoServerSim and pavoServer (those the build has) on the stand-in board
#   of scripts/demo-pavo-board.txt, waiting for their client, once they
#   printed their ready line;
# - CaptureFramesSim on BrisaIn with no source plugged, while it waits for
#   a source.
# Each is measured over <seconds>, then stopped by SIGTERM (the capture
# example ends by itself). A line gives the process's share of one core, then
# one line per thread that ran: its share of a core and its wake-ups a second
# (the times it went to sleep and was woken, from /proc). The interrupt
# polling thread of the device layer, which polls the board's interrupt
# status as the layer's design asks, is named "VlnIrqPoll".
#
# The verdict depends on what each thread does, not on the machine's load:
# the script exits 1 when a thread of a waiting program wakes more than
# <wake-ups> times a second (default 1500: the polling thread sleeps 1 ms
# between polls) or uses more than <limit> % of a core (default 50: a thread
# that spins instead of sleeping). On a loaded machine a thread's share of a
# core grows (each wake-up costs more), its wake-ups do not.
#   scripts/idle-cpu.sh <build folder> [<seconds>] [<wake-ups>] [<limit>]
#   -h, --help   print this text
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
vln_positional 1 4 "$@"
build="$(cd "$1" && pwd)" || exit 2
seconds="${2:-5}"
wakeup_limit="${3:-1500}"
limit="${4:-50}"
hz="$(getconf CLK_TCK)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

find_program() {
  find "$build" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1
}

# "<ticks> <wake-ups>" of a thread (or of a process): user plus system ticks
# and voluntary context switches.
sample() {
  local ticks wakeups
  ticks="$(awk '{ print $14 + $15 }' "$1/stat" 2>/dev/null)" || ticks=0
  wakeups="$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$1/status" 2>/dev/null)" || wakeups=0
  echo "${ticks:-0} ${wakeups:-0}"
}

# Measures a running process over the window: its share of a core, then each
# thread's share and wake-ups a second; checks both limits per thread.
measure() {
  local name="$1" pid="$2" tid t0 t1 before after
  declare -A start=()
  for tid in /proc/"$pid"/task/*; do start[$tid]="$(sample "$tid")"; done
  before="$(sample /proc/"$pid")"
  t0="$(date +%s%N)"
  sleep "$seconds"
  after="$(sample /proc/"$pid")"
  t1="$(date +%s%N)"
  local wall_ms=$(((t1 - t0) / 1000000))
  local cpu_ms=$(((${after%% *} - ${before%% *}) * 1000 / hz))
  local share=$((cpu_ms * 1000 / wall_ms))
  local lines="" count=0
  for tid in /proc/"$pid"/task/*; do
    local now first ticks wakeups
    now="$(sample "$tid")"
    first="${start[$tid]:-0 0}"
    ticks=$((${now%% *} - ${first%% *}))
    wakeups=$((${now##* } - ${first##* }))
    count=$((count + 1))
    [ "$ticks" -gt 0 ] || [ "$wakeups" -gt "$seconds" ] || continue
    local thread_share=$((ticks * 1000 * 1000 / hz / wall_ms))
    local rate=$((wakeups * 1000 / wall_ms))
    local comm
    comm="$(cat "$tid/comm" 2>/dev/null)"
    lines+="$(printf '    thread %-8s %-16s %3d.%d %% of a core, %5d wake-ups/s' "${tid##*/}" "$comm" \
      $((thread_share / 10)) $((thread_share % 10)) "$rate")"$'\n'
    if [ "$rate" -gt "$wakeup_limit" ]; then
      lines+="FAILED: thread ${tid##*/} ($comm) of $name wakes more than $wakeup_limit times a second"$'\n'
      failed=1
    fi
    if [ "$thread_share" -gt $((limit * 10)) ]; then
      lines+="FAILED: thread ${tid##*/} ($comm) of $name uses more than $limit % of a core"$'\n'
      failed=1
    fi
  done
  printf '%s: %d.%d %% of a core in all (%d ms CPU in %d ms), %d threads\n' "$name" \
    $((share / 10)) $((share % 10)) "$cpu_ms" "$wall_ms" "$count"
  printf '%s' "$lines"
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

# stop <pid>: SIGTERM, then waits for its end.
stop() {
  kill -TERM "$1" 2>/dev/null
  wait "$1"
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
  stop "$pid"
  exec 3>&-
done

for name in pavoServerSim pavoServer; do
  server="$(find_program $name)"
  [ -n "$server" ] || continue
  out="$work/$name.out"
  AURIVOX_STANDIN_BOARD="$here/demo-pavo-board.txt" "$server" </dev/null >"$out" 2>&1 &
  pid=$!
  if wait_for "$out" "PAVO_READY_LINE" "$pid"; then
    measure "$name (waiting for its client)" "$pid"
  else
    echo "FAILED: $name did not start (its output: $(tr '\n' ' ' <"$out"))"
    failed=1
  fi
  stop "$pid"
done

capture="$(find_program CaptureFramesSim)"
if [ -n "$capture" ]; then
  out="$work/capture.out"
  VLN_SIM_BOARD=BrisaIn "$capture" >"$out" 2>&1 &
  pid=$!
  if wait_for "$out" "CAPTURE_WAIT_LINE" "$pid"; then
    measure "CaptureFramesSim (BrisaIn, waiting for a source)" "$pid"
  else
    echo "FAILED: CaptureFramesSim did not start waiting (its output: $(tr '\n' ' ' <"$out"))"
    failed=1
  fi
  wait "$pid"
fi
exit "$failed"
