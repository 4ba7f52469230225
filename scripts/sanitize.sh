#!/usr/bin/env bash
# The sanitizer passes of the test suite (run by scripts/test.sh after the main build):
#  1. build-sanitize/: everything built with clang-14 under AddressSanitizer and
#     UndefinedBehaviorSanitizer, with libFuzzer instrumentation; runs the whole test suite there,
#     replays the fuzz seeds and kept regressions, and fuzzes each target for SELVANE_FUZZ_SECONDS
#     (default 60).
#  2. build-tsan/: the tests built under ThreadSanitizer; runs the concurrency test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib.sh"
start_in_checkout "$here"
jobs=$(nproc)
fuzz_seconds=${SELVANE_FUZZ_SECONDS:-60}

configure() { # preset extra-args... (CMakePresets.json: clang 14 at -O1, as the sanitizers
  # recommend; it also compiles the framework much faster than -O3)
  local preset=$1; shift
  cmake --preset "$preset" "$@" >/dev/null \
    || { echo "sanitize: CMake could not configure the $preset build" >&2; exit 1; }
}

# Helpers that run during the build (the plug-in manifest generators) are instrumented too; leaks
# at their exit are not ours to judge.
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "sanitize: AddressSanitizer + UndefinedBehaviorSanitizer build (build-sanitize)"
configure sanitize -DSELVANE_FUZZ_SECONDS="$fuzz_seconds"
cmake --build build-sanitize -j"$jobs" || { echo "sanitize: the ASan/UBSan build failed" >&2; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=$here/tests/sanitizers/asan.supp
export LSAN_OPTIONS=suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0
(cd build-sanitize && ctest --output-on-failure -j"$jobs" -E '^Fuzz\.')
(cd build-sanitize && ctest --output-on-failure -R '^Fuzz\.')

echo "sanitize: ThreadSanitizer build (build-tsan)"
export ASAN_OPTIONS=detect_leaks=0
configure tsan
cmake --build build-tsan -j"$jobs" --target selvane_unit_tests || { echo "sanitize: the TSan build failed" >&2; exit 1; }
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/sanitizers/tsan.supp"
(cd build-tsan && ctest --output-on-failure -R '^Concurrency\.')
