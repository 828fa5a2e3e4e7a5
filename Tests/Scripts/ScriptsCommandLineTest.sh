#!/usr/bin/env bash
# The scripts' command lines: --help prints the usage and does nothing else,
# an unknown argument ends with status 2 before any work, the job count comes
# from -j N (-jN, --jobs N, --jobs=N), else VLN_JOBS, else the cores, and a
# new build folder is configured for Ninja when it is installed.
# The scripts run from a copy of scripts/ in a scratch tree, with cmake,
# ctest, nproc, ninja and dpkg-query replaced by stubs that log their
# arguments (nproc says 7, every package is installed), so nothing is built.
#   ScriptsCommandLineTest.sh <source tree>
set -uo pipefail
source_tree="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree" "$work/bin"
cp -r "$source_tree/scripts" "$work/tree/scripts"
# One fuzz target, so that scripts/fuzz.sh builds.
mkdir -p "$work/tree/Tests/Fuzz"
touch "$work/tree/Tests/Fuzz/StubFuzz.cpp"
log="$work/calls.log"
for tool in cmake ctest ninja; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$log" >"$work/bin/$tool"
done
# With STUB_BUILD_FAILS set, "cmake --build" fails: scripts/run.sh then ends
# after its build instead of running its steps on programs that do not exist.
printf '[ "$1" = --build ] && [ -n "${STUB_BUILD_FAILS:-}" ] && exit 1\nexit 0\n' >>"$work/bin/cmake"
# With STUB_CTEST_FAILS set, ctest fails (a test stage that failed).
printf '[ -n "${STUB_CTEST_FAILS:-}" ] && exit 1\nexit 0\n' >>"$work/bin/ctest"
printf '#!/bin/sh\necho 7\n' >"$work/bin/nproc"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/bin/dpkg-query"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"
unset VLN_JOBS VLN_TSAN_JOBS VLN_FUZZ_JOBS

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# run <script> [args...]: runs it with a fresh log; sets status, out, err.
run() {
  local script="$1"
  shift
  rm -f "$log"
  touch "$log"
  (cd "$work/tree" && scripts/"$script" "$@" >"$work/out" 2>"$work/err")
  status=$?
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
}

# Every script: --help prints its usage line and calls nothing; an unknown
# argument ends with status 2, names the argument and calls nothing.
for script in build.sh run.sh test.sh tsan.sh fuzz.sh soak.sh bench.sh install.sh setup-deps.sh idle-cpu.sh \
  demo-steps.sh demo-signal-steps.sh demo-capture-steps.sh demo-pavo-steps.sh; do
  run "$script" --help
  [ "$status" -eq 0 ] || fail "$script --help: status $status, expected 0"
  grep -q "scripts/$script" <<<"$out" || fail "$script --help: no usage line \"scripts/$script ...\" in: $out"
  [ ! -s "$log" ] || fail "$script --help: it ran $(head -n 1 "$log")"
  run "$script" --no-such-option
  [ "$status" -eq 2 ] || fail "$script --no-such-option: status $status, expected 2"
  grep -q -- "--no-such-option" <<<"$err" || fail "$script --no-such-option: the argument is not named on standard error"
  [ ! -s "$log" ] || fail "$script --no-such-option: it ran $(head -n 1 "$log")"
done

# A bad job count is refused alike.
for args in "-j" "-j 0" "-j x" "--jobs=-3"; do
  # shellcheck disable=SC2086
  run build.sh $args
  [ "$status" -eq 2 ] || fail "build.sh $args: status $status, expected 2"
  [ ! -s "$log" ] || fail "build.sh $args: it ran $(head -n 1 "$log")"
done

# The job count each build script hands to "cmake --build".
while IFS='|' read -r script args env expected; do
  [ -n "$script" ] || continue
  rm -rf "$work/tree"/build*
  # shellcheck disable=SC2086
  if [ -n "$env" ]; then export $env; fi
  if [ "$script" = run.sh ]; then export STUB_BUILD_FAILS=1; fi
  # shellcheck disable=SC2086
  run "$script" $args
  unset STUB_BUILD_FAILS
  if [ -n "$env" ]; then unset "${env%%=*}"; fi
  grep -q "^cmake --build .* -j$expected\b" "$log" ||
    fail "$script $args ($env): expected a build with -j$expected, got: $(grep -- '--build' "$log" | head -n 1)"
done <<'ROWS'
build.sh|||7
build.sh|-j 3||3
build.sh|-j3||3
build.sh|--jobs 4||4
build.sh|--jobs=5||5
build.sh||VLN_JOBS=2|2
build.sh|-j 6|VLN_JOBS=2|6
run.sh|-j 2||2
run.sh||VLN_JOBS=3|3
install.sh|--prefix /tmp/kv5 -j 2||2
bench.sh|-j 2 --benchmark_filter=Mutex||2
tsan.sh|-j 2||2
fuzz.sh||VLN_JOBS=3|3
test.sh|--no-fuzz -j 2||2
test.sh|--no-fuzz||7
ROWS

# The soak stage runs build-*/Tests/Soak/VlnSoak, which the stub builds do not
# make: a stub soak that logs its arguments stands in for it in its three builds.
stub_soaks() {
  local build
  for build in build build-asan build-tsan; do
    mkdir -p "$work/tree/$build/Tests/Soak"
    printf '#!/bin/sh\necho "%s/VlnSoak $*" >>"%s"\n' "$build" "$log" >"$work/tree/$build/Tests/Soak/VlnSoak"
    chmod +x "$work/tree/$build/Tests/Soak/VlnSoak"
  done
}

# test.sh hands its count to the later stages: ctest, the ThreadSanitizer
# build and the soak's three builds.
stub_soaks
run test.sh --no-fuzz -j 2
grep -q "^ctest .*-j2\b" "$log" || fail "test.sh -j 2: ctest not run with -j2: $(grep '^ctest' "$log" | head -n 1)"
[ "$(grep -c '^cmake --build .* -j2\b' "$log")" -eq 5 ] ||
  fail "test.sh -j 2: expected five builds with -j2 (the tests in both sanitizer builds, the soak in those and the release build), got: $(grep -- '--build' "$log")"
! grep -- "--build" "$log" | grep -qv -- "-j2\b" ||
  fail "test.sh -j 2: a build not with -j2: $(grep -- '--build' "$log" | grep -v -- '-j2\b' | head -n 1)"
# The soak stage runs the soak in the release and both sanitizer builds, with
# the fixed seed and another.
for build in build build-asan build-tsan; do
  [ "$(grep -c "^$build/VlnSoak --seed " "$log")" -eq 2 ] || fail "test.sh: the soak did not run twice in $build"
  grep -q "^$build/VlnSoak --seed 1 " "$log" || fail "test.sh: the soak did not run with seed 1 in $build"
done

# New folders are configured for Ninja; the install goes to the prefix.
for script in build.sh run.sh install.sh bench.sh; do
  rm -rf "$work/tree"/build*
  if [ "$script" = run.sh ]; then export STUB_BUILD_FAILS=1; fi
  run "$script"
  unset STUB_BUILD_FAILS
  grep -q "^cmake -S \. -B [^ ]* -G Ninja" "$log" ||
    fail "$script: the new build folder is not configured for Ninja: $(grep '^cmake -S' "$log" | head -n 1)"
done
run install.sh --prefix /tmp/kv5
grep -q -- "-DCMAKE_INSTALL_PREFIX=/tmp/kv5" "$log" || fail "install.sh --prefix: the prefix is not passed on"
grep -q "^cmake --install build-install" "$log" || fail "install.sh: no \"cmake --install build-install\""
grep -q -- "--target Kv5DeviceLayer Kv5DeviceLayerLinux LTraceGrab LSignalWatch pavoServer" "$log" ||
  fail "install.sh: does not build just what is installed"

# bench.sh passes the benchmark flags on, and only them.
run bench.sh --benchmark_filter=Mutex
[ "$status" -ne 2 ] || fail "bench.sh --benchmark_filter=Mutex: refused"

# An option without its value names the value it needs.
while IFS='|' read -r script args needs; do
  [ -n "$script" ] || continue
  # shellcheck disable=SC2086
  run "$script" $args
  [ "$status" -eq 2 ] || fail "$script $args: status $status, expected 2"
  grep -q -- "$needs" <<<"$err" || fail "$script $args: standard error does not say \"$needs\": $err"
  [ ! -s "$log" ] || fail "$script $args: it ran $(head -n 1 "$log")"
done <<'ROWS'
install.sh|--prefix|install.sh: --prefix needs a folder
install.sh|--prefix=|install.sh: --prefix needs a folder
install.sh|-j 2 --prefix|--prefix needs a folder
test.sh|--thread-rounds|--thread-rounds needs a round count
test.sh|--thread-rounds x|the round count must be a whole number above 0, not "x"
build.sh|-j|-j needs a job count
ROWS

# The test command's last line says whether every stage passed, in the words
# the README gives.
for expected in "Every stage passed." \
  'FAILED: the stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer" ended with status 1.'; do
  case "$expected" in FAILED*) export STUB_CTEST_FAILS=1 ;; esac
  stub_soaks
  run test.sh --no-fuzz -j 2
  unset STUB_CTEST_FAILS
  [ "$(tail -n 1 <<<"$out")" = "$expected" ] || fail "test.sh: last line \"$(tail -n 1 <<<"$out")\", expected \"$expected\""
  stated="$(sed -E 's/"tests under [^"]*"/"<stage>"/; s/status 1\./status <n>./' <<<"$expected")"
  grep -qF -- "$stated" "$source_tree/README.md" || fail "the README does not give test.sh's last line \"$stated\""
done

# idle-cpu.sh measures only what is there: a folder without the simulated
# programs names them and fails; a count that is not a whole number above 0
# is refused before anything runs.
mkdir -p "$work/empty-build"
run idle-cpu.sh "$work/empty-build" 1
[ "$status" -eq 1 ] || fail "idle-cpu.sh <empty folder>: status $status, expected 1"
for program in LSignalWatchSim pavoServerSim pavoServer CaptureFramesSim; do
  grep -q "holds no $program\b" <<<"$out$err" || fail "idle-cpu.sh <empty folder>: $program is not named as missing: $out$err"
done
grep -q "^FAILED: nothing measured" <<<"$out" || fail "idle-cpu.sh <empty folder>: no \"FAILED: nothing measured\": $out"
for args in "0" "abc" "1.5" "5 0" "5 5000 x"; do
  # shellcheck disable=SC2086
  run idle-cpu.sh "$work/empty-build" $args
  [ "$status" -eq 2 ] || fail "idle-cpu.sh <folder> $args: status $status, expected 2"
  grep -q "must be a whole number above 0" <<<"$err" || fail "idle-cpu.sh <folder> $args: not refused in words: $err"
done

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "All script command lines behaved."
