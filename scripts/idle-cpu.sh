#!/usr/bin/env bash
# What the simulated programs cost while they wait, each as a process of its
# own started as a user starts it:
# - LSignalWatchSim on DefaultPins and on BrisaIn waiting for a key (standard
#   input a fifo that stays open), once it printed its "press" line;
# - pavoServerSim and pavoServer (those the build has) on the stand-in board
#   of scripts/demo-pavo-board.txt, waiting for their client, 2 s after they
#   catch SIGTERM;
# - CaptureFramesSim on BrisaIn with no source plugged, while it waits for
#   a source (over at most 2 s: its wait ends after 5 s without an event).
# Each is measured over <seconds>, then stopped by SIGTERM (the capture
# example ends by itself). A line gives the process's share of one core, then
# one line per thread that ran: its share of a core and its wake-ups a second
# (the times it went to sleep and was woken, from /proc). In the tools and
# the capture example, the thread with about 1,000 wake-ups a second is the
# device layer's interrupt polling thread: it reads the board's interrupt
# status over and over, as the layer's design asks, giving up its time slice
# between passes.
#
# The verdict depends on what each thread does, not on the machine's load:
# the script exits 1 when a thread of a waiting program wakes more than
# <wake-ups> times a second (default 5000) or uses more than <limit> % of a
# core (default 50: a thread that spins instead of sleeping). On a loaded machine a thread's share of a
# core grows (each wake-up costs more), its wake-ups do not. A program the
# build folder does not hold is named and skipped; the script exits 1 when
# it measured none. <seconds>, <wake-ups> and <limit> are whole numbers above
# 0 (another value ends it with status 2).
#   scripts/idle-cpu.sh <build folder> [<seconds>] [<wake-ups>] [<limit>]
#   -h, --help   print this text
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
vln_positional 1 4 "$@"
build="$(cd "$1" && pwd)" || exit 2
seconds="${2:-5}"
wakeup_limit="${3:-5000}"
limit="${4:-50}"
for argument in "<seconds>=$seconds" "<wake-ups>=$wakeup_limit" "<limit>=$limit"; do
  value="${argument#*=}"
  if ! [[ "$value" =~ ^[0-9]{1,9}$ ]] || ((10#$value == 0)); then
    echo "idle-cpu.sh: ${argument%%=*} must be a whole number above 0, not \"$value\"" >&2
    exit 2
  fi
done
# Leading zeros are no octal number to the arithmetic below.
seconds=$((10#$seconds)) wakeup_limit=$((10#$wakeup_limit)) limit=$((10#$limit))
measured=0
hz="$(getconf CLK_TCK)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

# The program's path below the build folder; empty, and named as missing,
# when the folder holds none.
find_program() {
  local found
  found="$(find "$build" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1)"
  [ -n "$found" ] || echo "not measured: $build holds no $1" >&2
  printf '%s\n' "$found"
}

# One line "<thread id> <ticks> <wake-ups> <name>" per thread of the process:
# user plus system ticks and voluntary context switches, read by one awk.
snapshot() {
  awk 'FNR == 1 { split(FILENAME, part, "/"); tid = part[5]; ids[tid] = 1 }
    FILENAME ~ /stat$/ { line = $0; sub(/.*\) /, "", line); split(line, f, " "); ticks[tid] = f[12] + f[13] }
    /^Name:/ { names[tid] = $2 }
    /^voluntary_ctxt_switches:/ { wakeups[tid] = $2 }
    END { for (tid in ids) print tid, ticks[tid] + 0, wakeups[tid] + 0, names[tid] }' \
    /proc/"$1"/task/*/stat /proc/"$1"/task/*/status 2>/dev/null
}

# Measures a running process over the window: its share of a core, then each
# thread's share and wake-ups a second; checks both limits per thread.
measure() {
  local name="$1" pid="$2" window="${3:-$seconds}" t0 t1 first last
  first="$(snapshot "$pid")"
  t0="$(date +%s%N)"
  sleep "$window"
  last="$(snapshot "$pid")"
  t1="$(date +%s%N)"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "FAILED: $name ended before the end of its window"
    failed=1
    return
  fi
  measured=$((measured + 1))
  awk -v name="$name" -v hz="$hz" -v wall_ms=$(((t1 - t0) / 1000000)) -v wakeup_limit="$wakeup_limit" \
    -v limit="$limit" '
    FNR == NR { ticks[$1] = $2; wakeups[$1] = $3; next }
    {
      used = $2 - ticks[$1]; woke = $3 - wakeups[$1]; threads++; total += used
      if (used <= 0 && woke * 1000 / wall_ms < 1) next
      share = used * 100000 / hz / wall_ms; rate = woke * 1000 / wall_ms
      lines = lines sprintf("    thread %-8s %-16s %5.1f %% of a core, %5d wake-ups/s\n", $1, $4, share, rate)
      if (rate > wakeup_limit) {
        lines = lines sprintf("FAILED: thread %s (%s) of %s wakes more than %d times a second\n", $1, $4, name, wakeup_limit)
        bad = 1
      }
      if (share > limit) {
        lines = lines sprintf("FAILED: thread %s (%s) of %s uses more than %d %% of a core\n", $1, $4, name, limit)
        bad = 1
      }
    }
    END {
      printf "%s: %.1f %% of a core in all (%d ms CPU in %d ms), %d threads\n", name, total * 100000 / hz / wall_ms,
        total * 1000 / hz, wall_ms, threads
      printf "%s", lines
      exit bad
    }' <(printf '%s\n' "$first") <(printf '%s\n' "$last") || failed=1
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

# Waits (at most 120 s) until the process catches SIGTERM (bit 15 of SigCgt).
wait_for_stop_handler() {
  local pid="$1" i mask
  for ((i = 0; i < 1200; ++i)); do
    mask="$(awk '/^SigCgt:/ { print $2 }' /proc/"$pid"/status 2>/dev/null)" || return 1
    [ -n "$mask" ] || return 1
    (((0x$mask & 0x4000) != 0)) && return 0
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
  # Started once it catches SIGTERM (then its start-up, 2 s, is left behind).
  if wait_for_stop_handler "$pid" && sleep 2 && kill -0 "$pid" 2>/dev/null; then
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
  if wait_for "$out" "Waiting for a source on video input 0" "$pid"; then
    # Its wait ends after 5 s without an event: a window within it.
    measure "CaptureFramesSim (BrisaIn, waiting for a source)" "$pid" $((seconds < 2 ? seconds : 2))
  else
    echo "FAILED: CaptureFramesSim did not start waiting (its output: $(tr '\n' ' ' <"$out"))"
    failed=1
  fi
  wait "$pid"
fi
if [ "$measured" -eq 0 ]; then
  echo "FAILED: nothing measured: $build holds none of LSignalWatchSim, pavoServerSim, pavoServer and CaptureFramesSim (build them, or name the folder that holds them)"
  failed=1
fi
exit "$failed"
