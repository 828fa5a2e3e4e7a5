#!/usr/bin/env bash
# The README's lines of the server's performance table with -d 1 and no
# client (the indented lines after "<!-- server performance table -->"):
# pavoServerSim on the demo board prints them on standard output, in that
# order, each with its time stamp "<seconds.microseconds> " (the README's
# stamps are an example and are not compared); its standard error says
# "enabling performance logging"; SIGTERM then ends it with status 0.
#   ReadmeServerPerformanceTableTest.sh <source tree> <pavoServerSim>
set -uo pipefail
source_tree="$(cd "$1" && pwd)"
server="$2"
stamp='^< *[0-9]+\.[0-9]{6}> '
expected="$(awk '/^ *<!-- server performance table -->$/ { found = 1; next }
  found && /^ *$/ { next }
  found && /^ +</ { sub(/^ +/, ""); print; next }
  found { exit }' "$source_tree/README.md" | sed -E "s/$stamp//")"
if [ -z "$expected" ]; then
  echo "FAILED: no server performance table in README.md"
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkfifo "$work/out"
env -u AURIVOX_STANDIN_SOCKET AURIVOX_STANDIN_BOARD="$source_tree/scripts/demo-pavo-board.txt" \
  "$server" -d 1 >"$work/out" 2>"$work/err" &
pid=$!
exec 3<"$work/out"
# Its lines up to the table's end (each read bounded: a failure bound).
printed=()
while IFS= read -r -t 120 line <&3; do
  printed+=("$line")
  [ "$line" = "${line%> ---}" ] || break
done
kill -TERM "$pid" 2>/dev/null
cat <&3 >/dev/null
wait "$pid"
status=$?
printf '%s\n' "${printed[@]}"
failed=0
[ "$status" -eq 0 ] || { echo "FAILED: exit status $status, expected 0"; failed=1; }
grep -qx "enabling performance logging" "$work/err" ||
  { echo "FAILED: standard error does not say \"enabling performance logging\": $(cat "$work/err")"; failed=1; }
i=0
while IFS= read -r want; do
  got="${printed[i]-}"
  if ! [[ "$got" =~ $stamp ]] || [ "$(sed -E "s/$stamp//" <<<"$got")" != "$want" ]; then
    echo "FAILED: line $((i + 1)) is \"$got\", expected a time stamp and \"$want\""
    failed=1
  fi
  i=$((i + 1))
done <<<"$expected"
exit "$failed"
