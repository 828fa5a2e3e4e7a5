#!/usr/bin/env bash
# Installs the dependencies and builds everything (release build in build/):
# the device layer, the programs LTraceGrab, LSignalWatch and pavoServer (over
# the stand-in libraries of PAVO/StandIns), the tests and the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
