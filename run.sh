#!/usr/bin/env bash
# Builds the library and starts the host application with the form.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

# The form speaks Chinese; without a CJK font its captions would show as empty boxes.
vrxnum_packages+=(fonts-wqy-microhei)
vrxnum_install_missing
vrxnum_configure_and_build build -DCMAKE_BUILD_TYPE=Release -DVRXNUM_BUILD_TESTS=OFF -DVRXNUM_BUILD_BENCH=OFF

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting the host on a virtual X server (xvfb-run)."
    exec xvfb-run -a build/bin/vrxnum-host "$@"
fi
exec build/bin/vrxnum-host "$@"
