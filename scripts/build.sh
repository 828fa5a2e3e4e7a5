#!/usr/bin/env bash
# Installs the dependencies and builds everything (release build in build/):
# the device layer, the programs LTraceGrab, LSignalWatch and pavoServer (over
# the stand-in libraries of PAVO/StandIns), the tests and the benchmarks.
# To build only what is installed, and install it, use scripts/install.sh.
#   scripts/build.sh [-j N]
#   -j N, --jobs N   build with N jobs (default: VLN_JOBS, else every core)
#   -h, --help       print this text
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
vln_jobs_arguments "$@"
scripts/setup-deps.sh
# shellcheck disable=SC2046
cmake -S . -B build $(vln_generator build) -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$VLN_JOB_COUNT"
