#!/usr/bin/env bash
# Installs the dependencies, builds the sanitizer build (build-asan/), runs the
# fuzz targets briefly, runs every test, then the thread tests under
# ThreadSanitizer (scripts/tsan.sh, build-tsan/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVLN_SANITIZE=ON
cmake --build build-asan -j"$(nproc)"
# Fuzz targets (clang build in build-fuzz/), a fixed number of runs each.
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh; fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
scripts/tsan.sh
