#!/usr/bin/env bash
# The run command: installs the dependencies, builds everything (build/), then
# shows the trace dump tool on the simulated DefaultPins board in a fresh
# build/demo (scripts/demo-steps.sh): list (status 255), display and save (0),
# print the saved dump file (0), clear (0); then the signal watch tool on the
# simulated BrisaIn board with scripts/demo-source.txt and the key q at 4 s
# (scripts/demo-signal-steps.sh, status 0).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
scripts/demo-steps.sh build/Tests/ExternalDeviceLayer/Tools/LTraceGrab/LTraceGrabSim build/demo
scripts/demo-signal-steps.sh build/Tests/ExternalDeviceLayer/Tools/LSignalWatch/LSignalWatchSim scripts/demo-source.txt build/demo 4
