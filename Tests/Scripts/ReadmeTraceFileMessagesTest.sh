#!/usr/bin/env bash
# The README's table of what the trace dump tool prints for each kind of
# file given to -f (the table after the line "<!-- trace tool file messages
# -->"): for each row, the file of that kind is made from a dump the tool's
# simulated build saved, and "-i -f <file>" prints what the row says (its
# message, with <n> the count of bytes left unread, then the closing blank
# line) and ends with the row's status. A row this test cannot make a file
# for fails.
#   ReadmeTraceFileMessagesTest.sh <source tree> <LTraceGrabSim>
set -uo pipefail
readme="$1/README.md"
sim="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
rows="$(awk '/^<!-- trace tool file messages -->$/ { found = 1; next }
  found && /^\|/ { print; next }
  found { exit }' "$readme" | tail -n +3)"
if [ -z "$rows" ]; then
  echo "FAILED: no table of the trace tool's file messages in README.md"
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export VLN_SIM_BOARD=DefaultPins ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
unset VLN_SIM_SOURCE_SCRIPT
"$sim" -i -s >/dev/null 2>&1
dump="$(ls LTraceGrab_*.dat 2>/dev/null | head -n 1)"
if [ -z "$dump" ]; then
  echo "FAILED: the tool saved no dump (-i -s)"
  exit 1
fi
mv "$dump" dump.dat
size="$(stat -c %s dump.dat)"

# print <file>: the tool's output (as a file: out) and its status.
print() {
  "$sim" -i -f "$1" >out 2>&1
  status=$?
}
print dump.dat
# What the tool printed for the whole dump, without its closing blank line.
cp out whole
whole_size="$(stat -c %s whole)"
head -c $((whole_size - 2)) whole >table
if ! grep -Eq '^ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ ' table; then
  echo "FAILED: -f of a saved dump printed no table row:"
  cat whole
  exit 1
fi

failed=0
while IFS='|' read -r _ kind prints expected _; do
  kind="$(echo $kind)"
  prints="$(echo $prints)"
  expected="$(echo $expected)"
  unread=""
  case "$kind" in
    "a dump file") file=dump.dat ;;
    "a dump file with other bytes after it") file=tail.dat; { cat dump.dat; printf 'left over\n'; } >"$file"; unread=10 ;;
    "two dump files one after the other") file=two.dat; cat dump.dat dump.dat >"$file"; unread="$size" ;;
    "a dump file cut short") file=cut.dat; head -c $((size / 2)) dump.dat >"$file" ;;
    "a text file") file=text.txt; printf 'not a dump\n' >"$file" ;;
    "a gzip file") file=text.gz; printf 'not a dump\n' | gzip -c >"$file" ;;
    "an empty file") file=empty.dat; : >"$file" ;;
    "a folder") file=folder; mkdir -p "$file" ;;
    "a missing file") file=missing.dat ;;
    *) echo "FAILED: the README's row \"$kind\" is not one this test can make"; failed=1; continue ;;
  esac
  print "$file"
  message=""
  if [[ "$prints" =~ \"([^\"]*)\" ]]; then
    message="${BASH_REMATCH[1]//<n>/$unread}"
  fi
  fail_row() {
    echo "FAILED: $kind: $1; it printed (status $status):"
    tail -c 600 out
    echo
    failed=1
  }
  [ "$status" -eq "$expected" ] || fail_row "status $status, expected $expected"
  # What the tool printed before the message and its closing blank line.
  before_size=$(($(stat -c %s out) - ${#message} - 2))
  head -c "$before_size" out >before
  printf '%s\n\n' "$message" >ending
  if [ "$before_size" -lt 0 ] || ! tail -c $((${#message} + 2)) out | cmp -s - ending; then
    fail_row "it does not end with \"$message\" and the closing blank line"
    continue
  fi
  case "$prints" in
    "the table it holds")
      cmp -s out whole || fail_row "not the table of the dump" ;;
    "the table, then "* | "the first table, then "*)
      cmp -s before table || fail_row "not the table, then \"$message\"" ;;
    "the part of the table it holds, then "*)
      # A part: the beginning of the table, past the header, short of its end.
      if ! head -c "$before_size" table | cmp -s - before || [ "$before_size" -ge "$(stat -c %s table)" ] ||
        ! grep -Eq '^ +[0-9]+ +[0-9]+ ' before; then
        fail_row "not a part of the table, then \"$message\""
      fi ;;
    \"*) ;;
    *) echo "FAILED: $kind: the README's \"$prints\" is not a form this test knows"; failed=1 ;;
  esac
done <<<"$rows"
[ "$failed" -eq 0 ] && echo "Every kind of file printed what the README says."
exit "$failed"
