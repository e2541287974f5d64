#!/usr/bin/env bash
# Builds the library and starts the host application with the form.
# ./run.sh --xvfb starts it on a virtual X server instead, where there is no display.
set -euo pipefail
cd "$(dirname "$0")"

xvfb=false
host_arguments=()
for argument in "$@"; do
    if [ "$argument" = --xvfb ]; then
        xvfb=true
    else
        host_arguments+=("$argument")
    fi
done

# Before the build: a window that nobody can see is no use to wait minutes for.
if ! $xvfb && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'EOF'
run.sh: no display found (DISPLAY and WAYLAND_DISPLAY are not set), so the window
would show nowhere. Start it from a desktop session, or over SSH with X forwarding
(ssh -X, which sets DISPLAY). To start it on a virtual X server that nobody sees,
for example to check that it starts, use: ./run.sh --xvfb
EOF
    exit 1
fi

source scripts/setup.sh

# The form speaks Chinese; without a CJK font its captions would show as empty boxes.
vrxnum_packages+=(fonts-wqy-microhei)
vrxnum_install_missing
vrxnum_configure_and_build build -DCMAKE_BUILD_TYPE=Release -DVRXNUM_BUILD_TESTS=OFF -DVRXNUM_BUILD_BENCH=OFF

if $xvfb; then
    echo "Starting the host on a virtual X server (xvfb-run); nothing shows. Ctrl-C ends it."
    exec xvfb-run -a build/bin/vrxnum-host "${host_arguments[@]}"
fi
exec build/bin/vrxnum-host "${host_arguments[@]}"
