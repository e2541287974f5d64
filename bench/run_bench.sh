#!/usr/bin/env bash
# Builds the benchmark programs in Release, writes the lists they work on and prints their tables.
# The lists go to a temporary folder that is removed afterwards; with VRXNUM_BENCH_DIR set they
# are kept there and written only when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

# The tools the timings are compared with (awk: mawk, as Debian has it), and iconv for the GBK copy.
vrxnum_packages+=(grep sed ripgrep coreutils libc-bin mawk)
command -v python3 >/dev/null || vrxnum_packages+=(python3)
vrxnum_install_missing

jobs=$(nproc)
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVRXNUM_BUILD_BENCH=ON -DVRXNUM_BUILD_TESTS=OFF
cmake --build build-bench --parallel "$jobs" --target bench_operations bench_files bench_guistall bench_cli vrxnum

if [ -n "${VRXNUM_BENCH_DIR:-}" ]; then
    work=$VRXNUM_BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/vrxnum-bench.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi

generate() {
    local file=$work/$1
    shift
    [ -s "$file" ] && return 0
    python3 bench/generate_list.py "$file.part" "$@"
    mv "$file.part" "$file"
}

echo "Writing the lists to $work"
generate mixed-1m.txt --lines 1000000 &
mixed_1m=$!
generate mixed-10m.txt --lines 10000000 &
mixed_10m=$!
generate numbers-10m.txt --lines 10000000 --numbers-only &
numbers_10m=$!
generate numbers-5m.txt --lines 5000000 --numbers-only &
numbers_5m=$!
generate numbers-1m.txt --lines 1000000 --numbers-only &
numbers_1m=$!
generate numbers-500k.txt --lines 500000 --numbers-only --seed 7 &
numbers_500k=$!
generate mixed-98-2-10m.txt --lines 10000000 --gbk-percent 2 &
mixed_98_2=$!
wait "$mixed_1m"
wait "$mixed_10m"
wait "$numbers_10m"
wait "$numbers_5m"
wait "$numbers_1m"
wait "$numbers_500k"
wait "$mixed_98_2"
if [ ! -s "$work/mixed-10m.gbk.txt" ]; then
    iconv -f UTF-8 -t GBK "$work/mixed-10m.txt" > "$work/mixed-10m.gbk.txt.part"
    mv "$work/mixed-10m.gbk.txt.part" "$work/mixed-10m.gbk.txt"
fi
# Five copies of the 10M list: the command-line tool's memory must not grow with its input.
if [ ! -s "$work/mixed-50m.txt" ]; then
    cat "$work/mixed-10m.txt"{,,,,} > "$work/mixed-50m.txt.part"
    mv "$work/mixed-50m.txt.part" "$work/mixed-50m.txt"
fi

# A blacklist of 1M numbers: every tenth of the 5M list, and as many that are not in it.
if [ ! -s "$work/black-1m.txt" ]; then
    { awk 'NR % 10 == 0' "$work/numbers-5m.txt"; cat "$work/numbers-500k.txt"; } \
        > "$work/black-1m.txt.part"
    mv "$work/black-1m.txt.part" "$work/black-1m.txt"
fi

# One line of 240 MB: the mixed lines joined by spaces. The bytes are cut from a file, not from
# the pipe, whose writers an early end would kill with SIGPIPE and so fail the whole script.
if [ ! -s "$work/line-240m.txt" ]; then
    rest=$((240000000 - $(stat -c %s "$work/mixed-10m.txt")))
    { cat "$work/mixed-10m.txt"; head -c "$rest" "$work/mixed-1m.txt"; } | tr '\n' ' ' \
        > "$work/line-240m.txt.part"
    mv "$work/line-240m.txt.part" "$work/line-240m.txt"
fi

status=0
echo
# With the numbers lists for the memory of the dedup's set at 1M, 5M and 10M distinct lines.
build-bench/bin/bench_operations "$work/mixed-1m.txt" 1000000 "" "$work/numbers-1m.txt" \
    "$work/numbers-5m.txt" "$work/numbers-10m.txt" || status=1
echo
build-bench/bin/bench_files "$work/mixed-10m.txt" "$work/numbers-10m.txt" \
    "$work/mixed-10m.gbk.txt" "$work/mixed-98-2-10m.txt" "$work/mixed-1m.txt" || status=1
echo
# The 1M list as the one exported, for the export at that size.
build-bench/bin/bench_files "$work/mixed-1m.txt" || status=1
echo
build-bench/bin/bench_cli build-bench/bin/vrxnum "$work/mixed-10m.txt" "$work/mixed-50m.txt" \
    "$work/line-240m.txt" "$work/numbers-5m.txt" "$work/black-1m.txt" "$work/numbers-10m.txt" \
    || status=1
echo
# The form on the offscreen platform: what stalls the GUI thread is the same without a display.
QT_QPA_PLATFORM=offscreen build-bench/bin/bench_guistall "$work/mixed-10m.txt" || status=1
exit "$status"
