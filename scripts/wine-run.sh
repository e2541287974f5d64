#!/usr/bin/env bash
# Runs a program of the Windows build under Wine with the Qt that scripts/windows.sh built, and
# exits as the program does:
#   scripts/wine-run.sh PROGRAM.exe ARGS...
# CMake's CMAKE_CROSSCOMPILING_EMULATOR, so that ctest runs the tests through it.
set -euo pipefail
# shellcheck source=scripts/windows.sh
source "$(dirname "${BASH_SOURCE[0]}")/windows.sh"

if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
    exit 2
fi

cache=$(vrxnum_win_cache_dir)
if [ ! -f "$cache/qt.installed" ] || [ ! -f "$cache/wine/.vrxnum-ready" ]; then
    echo "No Qt for Windows in $cache: run scripts/windows.sh qt first" >&2
    exit 2
fi

vrxnum_win_use_prefix "$cache"

# Where the program finds its DLLs: Qt's and MinGW's runtime.
winepath=
for dir in "$cache/qt/bin" "${vrxnum_win_mingw_dlls[@]}"; do
    winepath+="${winepath:+;}Z:${dir//\//\\}"
done
export WINEPATH=$winepath

# Wine hands the program no QT_* variable; WINEQT_X reaches it as QT_X.
for name in $(compgen -e); do
    if [[ $name == QT_* ]]; then
        export "WINE$name=${!name}"
    fi
done
# Qt's offscreen platform on Windows reads fonts from one folder, by default one Qt does not ship.
if [ -z "${QT_QPA_FONTDIR:-}" ]; then
    export WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/wqy
fi
# Without a console, QtTest and qDebug() would print nothing.
export WINEQT_FORCE_STDERR_LOGGING=1

# Under Wine a program whose threads run on many cores at once is far slower than on two: the tool
# took 47 s and 5 minutes of CPU for 300,000 lines on 7 cores, 1.1 s on 2 (why was not looked
# into). Each program gets two of the cores it may use, picked by its process id, so that
# parallel tests spread out.
allowed=()
IFS=, read -ra ranges <<<"$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)"
for range in "${ranges[@]}"; do
    first=${range%-*}
    last=${range#*-}
    for ((cpu = first; cpu <= last; ++cpu)); do
        allowed+=("$cpu")
    done
done
pin=()
if [ "${#allowed[@]}" -gt 2 ]; then
    pair=$(($$ % (${#allowed[@]} / 2) * 2))
    pin=(taskset -c "${allowed[pair]},${allowed[pair + 1]}")
fi
exec "${pin[@]}" "$(command -v wine64 || command -v wine)" "$@"
