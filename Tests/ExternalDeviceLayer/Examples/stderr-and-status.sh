#!/bin/sh
# Runs the command and prints only what it wrote on standard error, without
# the layer's own "kv5: " lines, then "(exit status N)".
#   stderr-and-status.sh <program> [arguments]
errors=$("$@" 2>&1 >/dev/null)
status=$?
printf '%s\n' "$errors" | grep -v '^kv5: '
echo "(exit status $status)"
