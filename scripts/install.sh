#!/usr/bin/env bash
# Builds what is installed, and only that, in a release build of its own
# (build-install/: the libraries Kv5DeviceLayer and Kv5DeviceLayerLinux, their
# public headers, the CMake package and pkg-config file, and the programs
# LTraceGrab, LSignalWatch and pavoServer), then installs it under the prefix.
# The installed programs need a board (and pavoServer the appliance's own
# libraries); the simulated programs run from the build tree (scripts/run.sh).
#   scripts/install.sh [--prefix DIR] [-j N]
#   --prefix DIR     install under DIR (default /usr/local)
#   -j N, --jobs N   build with N jobs (default: VLN_JOBS, else every core)
#   -h, --help       print this text
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
prefix=/usr/local
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) vln_usage; exit 0 ;;
    --prefix) [ $# -ge 2 ] && [ -n "$2" ] || vln_missing_value "$1" "a folder"; prefix="$2"; shift 2 ;;
    --prefix=*) prefix="${1#--prefix=}"; [ -n "$prefix" ] || vln_missing_value --prefix "a folder"; shift ;;
    *) vln_jobs_option "$@"; [ "$VLN_SHIFT" -gt 0 ] || vln_bad_argument "$1"; shift "$VLN_SHIFT" ;;
  esac
done
scripts/setup-deps.sh
build=build-install
# shellcheck disable=SC2046
cmake -S . -B "$build" $(vln_generator "$build") -DCMAKE_BUILD_TYPE=Release -DVLN_BUILD_TESTS=OFF \
  -DVLN_BUILD_BENCHMARKS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$build" -j"$VLN_JOB_COUNT" --target Kv5DeviceLayer Kv5DeviceLayerLinux LTraceGrab LSignalWatch pavoServer
cmake --install "$build"
