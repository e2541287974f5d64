#!/usr/bin/env bash
# Builds and runs every test three times: a plain build, one with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report (leaks included) fails the run, and one with
# ThreadSanitizer for the tests it can follow, where any report in our code fails the run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

vrxnum_install_missing

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

vrxnum_configure_and_build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRXNUM_BUILD_BENCH=ON
ctest --test-dir build-test --output-on-failure --parallel "$jobs" --timeout 600
# The API reference of the installed headers; an undocumented public member fails it.
cmake --build build-test --target docs

vrxnum_configure_and_build build-sanitize -DCMAKE_BUILD_TYPE=Debug \
    -DVRXNUM_SANITIZE=address,undefined -DVRXNUM_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" --timeout 900

# At -O1, which takes the sanitizer's runs down to half the time, with the assertions kept. The
# tests it cannot follow are labelled no-tsan in tests/CMakeLists.txt, each with its reason;
# tests/tsan.supp holds the reports that Qt's own code causes.
vrxnum_configure_and_build build-tsan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
    -DVRXNUM_SANITIZE=thread -DVRXNUM_BUILD_BENCH=OFF
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" --timeout 900 -LE no-tsan
# In place of tst_cli: the tool's reader, steps and writer on every core, from a file and a pipe.
tsan_list=build-tsan/mixed.txt
python3 bench/generate_list.py "$tsan_list" --lines 300000
build-tsan/bin/vrxnum -q --normalize-num --extract-num --dedup --add-prefix 86 -o /dev/null \
    "$tsan_list" "$tsan_list"
build-tsan/bin/vrxnum -q --remove-blank --replace 1 x --dedup --crlf < "$tsan_list" > /dev/null
build-tsan/bin/vrxnum -q --extract-email --count "$tsan_list" > /dev/null
unset TSAN_OPTIONS

# The fuzz harnesses must still build, and survive a short run each.
scripts/fuzz.sh 10

echo "All tests passed."
