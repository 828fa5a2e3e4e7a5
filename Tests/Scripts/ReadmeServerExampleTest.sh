#!/usr/bin/env bash
# The README's example of starting and stopping the streaming server, run as
# written (the fenced block after the line "<!-- server example -->"), with
# its build/ folder replaced by the build under test: three rounds, each must
# end with status 0 and leave no server running.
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
example="${example//build\//$build/}"
printf '%s\n' "$example"
cd "$source_tree"
for round in 1 2 3; do
  # A bound for a hung example, far beyond what it takes.
  timeout -s KILL 300 bash -euo pipefail -c "$example"
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAILED: round $round ended with status $status, expected 0"
    exit 1
  fi
done
if pgrep -f "$build/PAVO/pavoServerSim" >/dev/null; then
  echo "FAILED: a server is still running"
  exit 1
fi
echo "The example stopped the server in every round."
