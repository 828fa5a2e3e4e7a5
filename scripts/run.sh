#!/usr/bin/env bash
# The run command: installs the dependencies, configures a release build of
# its own (build-run/) and builds only the programs it shows and what they
# link, then runs each step, which prints its command line, what the program
# printed and its exit status, and says FAILED when anything differs from what
# it expected:
# 1. the trace dump tool on the simulated DefaultPins board in a fresh
#    build-run/demo (scripts/demo-steps.sh): list (status 255), display and
#    save (0), print the saved dump file (0), clear (0);
# 2. the signal watch tool on the simulated BrisaIn board with
#    scripts/demo-source.txt and the key q 4 s after the tool is ready
#    (scripts/demo-signal-steps.sh, 0);
# 3. the capture example on BrisaIn with scripts/demo-capture-source.txt: five
#    frames, each pattern whole (scripts/demo-capture-steps.sh, 0);
# 4. pavoServer over the stand-in libraries and its client session
#    (scripts/demo-pavo-steps.sh, 0).
# Every step runs; the run ends with status 1 when a step failed or any
# program printed an assertion report. A second run rebuilds only what changed.
#   scripts/run.sh [-j N]
#   -j N, --jobs N   build with N jobs (default: VLN_JOBS, else every core)
#   -h, --help       print this text
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
vln_jobs_arguments "$@"
scripts/setup-deps.sh
build=build-run
programs=(LTraceGrabSim LSignalWatchSim CaptureFramesSim pavoServer pavoClientSession)
generator="$(vln_generator "$build")"
mkdir -p "$build"
echo "Building ${programs[*]} (release build in $build/, $VLN_JOB_COUNT jobs, its log in $build/build.log) ..."
start=$SECONDS
if ! { cmake -S . -B "$build" $generator -DCMAKE_BUILD_TYPE=Release -DVLN_BUILD_BENCHMARKS=OFF &&
  cmake --build "$build" -j"$VLN_JOB_COUNT" --target "${programs[@]}"; } >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log"
  echo "FAILED: the build"
  exit 1
fi
echo "Built in $((SECONDS - start)) s."
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
log="$demo/run.log"

failed=0
step() {
  echo
  echo "== $1"
  shift
  if ! "$@" 2>&1 | tee -a "$log"; then
    failed=1
  fi
}
step "Trace dump tool, DefaultPins board" \
  scripts/demo-steps.sh "$build/Tests/ExternalDeviceLayer/Tools/LTraceGrab/LTraceGrabSim" "$demo/trace"
step "Signal watch tool, BrisaIn board" \
  scripts/demo-signal-steps.sh "$build/Tests/ExternalDeviceLayer/Tools/LSignalWatch/LSignalWatchSim" \
  scripts/demo-source.txt "$demo/signal" 4
step "Capture through the public interface, BrisaIn board" \
  scripts/demo-capture-steps.sh "$build/Tests/ExternalDeviceLayer/Examples/CaptureFramesSim" \
  scripts/demo-capture-source.txt "$demo/capture"
step "Streaming server and its client session" \
  scripts/demo-pavo-steps.sh "$build/PAVO/pavoServer" "$build/Tests/PAVO/pavoClientSession" "$demo/pavo"

echo
if grep -q "Assertion failed" "$log"; then
  echo "FAILED: a program printed an assertion report"
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "The run FAILED."
  exit 1
fi
echo "Every step gave what it expected."
