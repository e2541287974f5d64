#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang in build-fuzz and runs each for SECONDS
# (60 unless given), passing any further arguments on to libFuzzer (-fork=4, -runs=N, ...).
# Fails when a harness finds a crash, a hang or runs out of memory; the input that did it is
# left in build-fuzz/findings/.
# The corpora grow in build-fuzz/corpus/ from one run to the next.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

seconds=${1:-60}
shift || true

vrxnum_install_missing

build_dir=build-fuzz
CC=clang CXX=clang++ vrxnum_configure_and_build "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVRXNUM_FUZZ=ON

seeds=$build_dir/seeds
python3 fuzz/make_seeds.py "$seeds"

failed=()
for harness in fuzz_linereader fuzz_textscanner fuzz_normalize; do
    corpus=$build_dir/corpus/$harness
    findings=$build_dir/findings/$harness
    mkdir -p "$corpus" "$findings"
    echo "Fuzzing $harness for ${seconds}s"
    # Short inputs find what long ones do, many times faster.
    if ! UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build_dir/bin/$harness" -max_total_time="$seconds" -max_len=256 -timeout=25 \
        -print_final_stats=1 -dict="$seeds/$harness.dict" -artifact_prefix="$findings/" "$@" \
        "$corpus" "$seeds/$harness"; then
        failed+=("$harness")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing failed in: ${failed[*]} (the inputs are in $build_dir/findings/)" >&2
    exit 1
fi
echo "Fuzzing found nothing."
