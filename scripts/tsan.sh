#!/usr/bin/env bash
# Builds the thread tests with ThreadSanitizer (build-tsan/) and runs them.
#
# The thread tests are the test executables whose tests run more than one
# thread: their own threads, or the device layer's (interrupt polling and
# deferred calls, the FPGA time-conversion and fan threads, the expander
# watchdog, the reference-counter thread). VLN_TSAN_TESTS=all runs every test
# executable instead; VLN_TSAN_TESTS="A B" runs the executables named.
#
# ThreadSanitizer writes its reports to files (build-tsan/tsan-logs/report.<pid>)
# rather than to standard error, where a test that captures standard error
# would swallow them; the run fails when any report file exists, even if every
# test passed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
thread_tests=(
  OsServicesTest OsServicesClientEventTest OsServicesClientMiscTest OsServicesClientMutexTest
  OsServicesClientSignalTest OsServicesClientTestClockTest
  SimClockTest SimRegFileTest SimKv5ChipTest SimFpgaCaptureHarnessTest
  XBufferMgr_Kv5Test XContextTest XContextInitTest XCounterMgrTest XEventQueueTest XTracesMgrTest
  XInterruptMgrTest XInterruptMgr_XIrqIntTest XInterruptAlgo_Kv5Test XInterruptAlgo_Kv5A1Test
  XIoPinTest XI2cDevTest XI2cMastersTest XDevEepromTest XDevHmcTest
  XDevFpgaTest XDevFpgaBrgTest XDevFpgaBrgPortTest XDevFpgaIoMngtTest XFpgaPortKv5Test
  XDdcEdidBufferFpgaTest XDevIoAccess_ExpFpgaTest XDevIoAccess_ExpPCA6408Test XDevCrtc_FpgaTest
  XDevFpgaClientSequencesTest XDevFpgaClient_DevKitOutTest XDevFpgaClient_LumettaUHDTest
  XDevCrtcKv5Test XDevCrtcRequesterKv5Test XDevCrtcRequesterFpgaTest XDevDvoKv5Test XDevOverlayKv5Test
  XDevEepromKv5Test XDevPixClockTiCdce913Test XDevReferenceCntKv5CrtcTest XDevVinKv5BasicTest
  XDevCoreInitKv5Test
)
selection="${VLN_TSAN_TESTS:-}"
if [ -z "$selection" ]; then
  selection="${thread_tests[*]}"
fi

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVLN_TSAN=ON -DVLN_BUILD_BENCHMARKS=OFF
args=(--test-dir build-tsan --output-on-failure -j"$jobs")
if [ "$selection" = all ]; then
  cmake --build build-tsan -j"$jobs"
else
  read -r -a targets <<<"$selection"
  cmake --build build-tsan -j"$jobs" --target "${targets[@]}"
  # Every test is labelled with its executable's name.
  args+=(-L "^($(IFS='|'; echo "${targets[*]}"))\$")
fi

logs="$PWD/build-tsan/tsan-logs"
rm -rf "$logs"
mkdir -p "$logs"
export TSAN_OPTIONS="log_path=$logs/report second_deadlock_stack=1"
status=0
ctest "${args[@]}" || status=$?

reports=("$logs"/report*)
if [ -e "${reports[0]}" ]; then
  echo "ThreadSanitizer reports (${#reports[@]} files):"
  for r in "${reports[@]}"; do
    echo "== $r"
    cat "$r"
  done
  exit 1
fi
exit "$status"
