#!/usr/bin/env bash
# The streaming-server step of the run command: pavoServer runs as its own
# process over the stand-in libraries on a stand-in board description, and
# pavoClientSession is its remote client over the server channel, one line a
# step (command, status, what came back, what was expected). The command line
# is printed, then the session, then its exit status; exits 0 only when every
# step gave what it expected and the server exited with status 0 on SIGTERM.
# The server's appliance services are the machine's own: it writes its log
# lines to the system log, and no command of the session changes the machine.
#   scripts/demo-pavo-steps.sh <pavoServer> <pavoClientSession> <folder>
set -uo pipefail
source "$(dirname "$0")/common.sh"
vln_positional 3 3 "$@"
server="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
client="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
folder="$3"
mkdir -p "$folder"
echo "\$ pavoClientSession pavoServer $folder"
"$client" "$server" "$folder"
status=$?
echo "(exit status $status)"
if [ "$status" -ne 0 ]; then
  echo "FAILED: exit status $status, expected 0"
  exit 1
fi
