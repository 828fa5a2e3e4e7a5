#!/usr/bin/env bash
# The run command: installs the dependencies, builds everything (build/), then
# shows the trace dump tool on the simulated DefaultPins board in a fresh
# build/demo (scripts/demo-steps.sh): list (status 255), display and save (0),
# print the saved dump file (0), clear (0).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
scripts/demo-steps.sh build/Tests/ExternalDeviceLayer/Tools/LTraceGrab/LTraceGrabSim build/demo
