#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing. Sourced by run.sh and test.sh.

vrxnum_packages=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools qt6-5compat-dev
                 qt6-tools-dev qt6-l10n-tools qt6-translations-l10n libgl-dev xvfb xauth
                 clang libclang-rt-14-dev python3 parallel libphonenumber-dev doxygen)

vrxnum_install_missing() {
    local missing=()
    local package
    for package in "${vrxnum_packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing missing packages: ${missing[*]}"
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

vrxnum_configure_and_build() {
    local build_dir=$1
    shift
    cmake -S . -B "$build_dir" "$@"
    cmake --build "$build_dir" --parallel "$(nproc)"
}
