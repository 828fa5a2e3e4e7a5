#!/usr/bin/env bash
# The signal watch step of the run command: the signal watch tool on the simulated BrisaIn
# board, a source script plugging, changing and unplugging HDMI1, then the key
# q on its standard input. The command line is printed, then what the tool
# prints, then its exit status. Exits 0 only when the status is 0 and HDMI1
# showed "Asserted" and a source change after the plug, a source change after
# the change, "Un-Asserted" and a source change after the unplug, then
# "Stopping event threads ", five "." and " Done!", with no assertion report;
# with a key after seconds, the plug and unplug lines are as far apart in
# time as the script puts them.
#   scripts/demo-signal-steps.sh <LSignalWatchSim> <source script> <folder> <seconds | events>
# The key comes that many seconds after the tool printed its "press" line
# (the demo: the board's initialisation, on its paced clock, takes its own
# real time first), or, with "events", once the tool has printed the three
# source changes and "Un-Asserted" (a hand-off on its output, for tests).
set -uo pipefail
source "$(dirname "$0")/common.sh"
vln_positional 4 4 "$@"
sim="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
script="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
folder="$3"
key="$4"
mkdir -p "$folder"
cd "$folder"
out="signalwatch.out"
keys="signalwatch.keys"
rm -f "$out" "$keys"
mkfifo "$keys"

echo "\$ VLN_SIM_BOARD=BrisaIn VLN_SIM_SOURCE_SCRIPT=$2 LSignalWatchSim"
# The fifo open for reading and writing never blocks; the tool reads it
# without waiting. Its output is line-buffered so that the hand-off sees it.
exec 3<>"$keys"
VLN_SIM_BOARD=BrisaIn VLN_SIM_SOURCE_SCRIPT="$script" \
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  stdbuf -oL "$sim" <&3 >"$out" 2>&1 &
pid=$!
if [ "$key" = events ]; then
  until grep -q "\[HDMI1\] Un-Asserted" "$out" &&
    [ "$(grep -c "\[HDMI1\] : LVideoIn_Event_SOURCE_CHANGED" "$out")" -ge 3 ]; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
else
  until grep -q "press 's' or 'q'" "$out"; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep "$key"
fi
printf q >&3
wait "$pid"
status=$?
exec 3>&-
rm -f "$keys"
cat "$out"
echo "(exit status $status)"

failed=0
if [ "$status" -ne 0 ]; then
  echo "FAILED: exit status $status, expected 0"
  failed=1
fi
# The HDMI1 lines in order: plug, change, unplug. The hot-plug and video-input
# watchers print on threads of their own, so within one event their lines may
# come in either order.
lines="$(grep -E "\[HDMI1\] (Asserted|Un-Asserted|: LVideoIn_Event_SOURCE_CHANGED)$" "$out" |
  sed -e 's/.*\[HDMI1\] Asserted$/A/' -e 's/.*\[HDMI1\] Un-Asserted$/U/' -e 's/.*SOURCE_CHANGED$/S/' | tr -d '\n')"
if ! grep -Eq '^(AS|SA)S(US|SU)$' <<<"$lines"; then
  echo "FAILED: HDMI1 events \"$lines\", expected plug (Asserted, source change), change (source change), unplug (Un-Asserted, source change)"
  failed=1
fi
# The events come at the script's times: in the demo (a key after seconds)
# the unplug's line is at least as many seconds after the plug's as the
# script puts between them, less one for the printed times' resolution.
if [ "$key" != events ]; then
  plug_ms="$(awk '$3 == "plug" && $4 == "HDMI1" { print $1; exit }' "$script")"
  unplug_ms="$(awk '$3 == "unplug" && $4 == "HDMI1" { print $1; exit }' "$script")"
  first="$(grep -m1 "\[HDMI1\] Asserted$" "$out" | sed 's/ - \[HDMI1\].*//')"
  last="$(grep "\[HDMI1\] Un-Asserted$" "$out" | tail -n 1 | sed 's/ - \[HDMI1\].*//')"
  if [ -n "$plug_ms" ] && [ -n "$unplug_ms" ] && [ -n "$first" ] && [ -n "$last" ]; then
    apart=$(($(date -d "$last" +%s) - $(date -d "$first" +%s)))
    least=$(((unplug_ms - plug_ms) / 1000 - 1))
    if [ "$apart" -lt "$least" ]; then
      echo "FAILED: HDMI1 plugged at $first and unplugged at $last, expected $(((unplug_ms - plug_ms) / 1000)) s apart as in the script"
      failed=1
    fi
  fi
fi
if grep -q "Assertion failed" "$out"; then
  echo "FAILED: an assertion report, expected none"
  failed=1
fi
if ! grep -q "^Stopping event threads \.\.\.\.\. Done!$" "$out"; then
  echo "FAILED: no \"Stopping event threads ..... Done!\""
  failed=1
fi
exit "$failed"
