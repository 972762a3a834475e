#!/usr/bin/env bash
# Installs what is missing, checks the C++ files' layout against .clang-format, builds the suite
# and runs every test; then builds the unit tests
# (and only them) once more under AddressSanitizer and UndefinedBehaviorSanitizer and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
jobs=$(nproc)
# Test processes at once: three per core unless SUITE_TEST_JOBS says otherwise. Most tests wait on
# a server, a child process or a timer, so their waits overlap; a test that keeps a core busy is
# marked CPU in its folder's CMakeLists.txt and counts as three (SUITE_TESTS_PER_CORE in
# cmake/Suite.cmake). The sanitizer pass, whose tests compute more, runs two per core.
test_jobs=${SUITE_TEST_JOBS:-$((jobs * 3))}
san_test_jobs=${SUITE_TEST_JOBS:-$((jobs * 2))}

# Both trees are the CMake presets ci and ci-sanitize (CMakePresets.json): lld links (when
# installed) and line tables only, which is all a backtrace or a sanitizer report needs, and the
# cases of one test suite run in one test process, one after the other: a process start (loading
# Qt, a fresh address space) costs more CPU than most cases, and more still under
# AddressSanitizer (cmake/Suite.cmake).
cmake --preset ci >/dev/null

# The sanitizer tree builds beside the main build and its tests, at the scheduler's idle priority:
# it takes only the cycles they leave (the main build's last links and its longest compiles, the
# tests' waits on servers, child processes and timers), never theirs. Its output is shown when it
# ends.
san_build=""
san_log=build-san/build.log
stop_san_build() {
  if [ -n "$san_build" ]; then
    kill -- "-$san_build" 2>/dev/null || true
    wait "$san_build" 2>/dev/null || true
  fi
}
if [ "${SUITE_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake --preset ci-sanitize >/dev/null
  trap stop_san_build EXIT
  # A session of its own (setsid), so that stopping it on a failed build or test pass stops every
  # compiler it started. Where the kernel groups the processes of a session to share the CPU
  # fairly with other sessions (autogroup), that group would take half of a busy machine whatever
  # its processes' priority: it gets the lowest weight (nice 19) first.
  setsid sh -c 'echo 19 >/proc/self/autogroup 2>/dev/null; exec chrt --idle 0 "$@"' sh \
    cmake --build --preset ci-sanitize -j "$jobs" >"$san_log" 2>&1 &
  san_build=$!
fi

cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$test_jobs"

if [ -n "$san_build" ]; then
  san_status=0
  wait "$san_build" || san_status=$?
  san_build=""
  cat "$san_log"
  [ "$san_status" -eq 0 ] || exit "$san_status"
  ctest --preset ci-sanitize -j "$san_test_jobs"
fi
