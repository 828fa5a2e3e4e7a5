#!/usr/bin/env bash
# The README's example of starting and stopping the streaming server, run as
# written (the fenced block after the line "<!-- server example -->"), with
# its build-run/ folder replaced by the build under test, one row per case:
# - the server as written: three rounds, each ends with status 0;
# - the server missing (a build folder without it, as the run command's):
#   the example ends, with the shell's status for a missing program, 127;
# - a server that ends at once (no board: its board variable made empty):
#   the example ends, with the server's status, 0.
# No row may leave a server running.
#   ReadmeServerExampleTest.sh <source tree> <build folder>
set -uo pipefail
source_tree="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
example="$(awk '/^<!-- server example -->$/ { found = 1; next }
  found && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$source_tree/README.md")"
if [ -z "$example" ]; then
  echo "FAILED: no server example in README.md"
  exit 1
fi
printf '%s\n' "$example"
board=scripts/demo-pavo-board.txt
if [[ "$example" != *"build-run/PAVO/pavoServerSim"* || "$example" != *"AURIVOX_STANDIN_BOARD=$board "* ]]; then
  echo "FAILED: the example does not start build-run/PAVO/pavoServerSim on $board"
  exit 1
fi
empty="$(mktemp -d)"
trap 'rm -rf "$empty"' EXIT
cd "$source_tree"
failed=0
# <case>|<build folder>|<board file>|<rounds>|<expected status>
while IFS='|' read -r name folder file rounds expected; do
  [ -n "$name" ] || continue
  run="${example//build-run\//$folder/}"
  run="${run//AURIVOX_STANDIN_BOARD=$board /AURIVOX_STANDIN_BOARD=$file }"
  for ((round = 1; round <= rounds; round++)); do
    # A bound for a hung example, far beyond what it takes.
    timeout -s KILL 300 bash -euo pipefail -c "$run" >"$empty/out" 2>&1
    status=$?
    if [ "$status" -ne "$expected" ]; then
      echo "FAILED: $name, round $round: status $status, expected $expected; it printed:"
      head -n 20 "$empty/out"
      failed=1
      break
    fi
  done
done <<ROWS
the server as written|$build|$board|3|0
the server missing|$empty|$board|1|127
a server that ends at once|$build||1|0
ROWS
# Its command line begins with the path, as the example starts it.
if pgrep -f "^$build/PAVO/pavoServerSim" >/dev/null; then
  echo "FAILED: a server is still running"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "The example ended as expected in every case."
exit "$failed"
