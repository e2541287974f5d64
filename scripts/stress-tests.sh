#!/usr/bin/env bash
# Builds what ./test.sh builds, then runs both builds' tests ROUNDS times in a row (default 20)
# while every core is kept busy, and stops at the first round that fails.
# Usage: scripts/stress-tests.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

rounds=${1:-20}
if ! [[ $rounds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [ROUNDS]" >&2
    exit 2
fi

vrxnum_install_missing

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

vrxnum_configure_and_build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRXNUM_BUILD_BENCH=ON
vrxnum_configure_and_build build-sanitize -DCMAKE_BUILD_TYPE=Debug \
    -DVRXNUM_SANITIZE=address,undefined -DVRXNUM_BUILD_BENCH=OFF

load_pids=()
stop_load() {
    local pid
    for pid in "${load_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${load_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    load_pids=()
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if command -v stress-ng >/dev/null; then
    stress-ng --cpu "$jobs" --quiet &
    load_pids+=($!)
else
    for ((i = 0; i < jobs; i++)); do
        sh -c 'while :; do :; done' &
        load_pids+=($!)
    done
fi
echo "Keeping $jobs cores busy."

run_round() {
    ctest --test-dir build-test --output-on-failure --parallel "$jobs" --timeout 600 &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" --timeout 900
}

passed=0
for ((round = 1; round <= rounds; round++)); do
    echo "=== Round $round of $rounds"
    if ! run_round; then
        echo "Round $round of $rounds failed."
        echo "$passed of $rounds rounds passed"
        exit 1
    fi
    passed=$round
done
echo "$passed of $rounds rounds passed"
