#!/usr/bin/env bash
# Builds and runs every test twice: a plain build, then one with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report (leaks included) fails the run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

vrxnum_install_missing

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

vrxnum_configure_and_build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRXNUM_BUILD_BENCH=ON
ctest --test-dir build-test --output-on-failure --parallel "$jobs" --timeout 600

vrxnum_configure_and_build build-sanitize -DCMAKE_BUILD_TYPE=Debug \
    -DVRXNUM_SANITIZE=address,undefined -DVRXNUM_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" --timeout 900

# The fuzz harnesses must still build, and survive a short run each.
scripts/fuzz.sh 10

echo "All tests passed."
