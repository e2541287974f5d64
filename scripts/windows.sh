#!/usr/bin/env bash
# The Windows build: cross-compiled with MinGW-w64, tested under Wine.
#   scripts/windows.sh qt      builds Qt 6.4.2 for Windows once, from Debian's qtbase source and
#                              the Core5Compat tarball in shared/third-party, into a cache folder
#                              with a Wine prefix beside it; later runs find it and return at once
#   scripts/windows.sh build   cross-builds the project into build-windows/
#   scripts/windows.sh test    runs its tests under Wine (scripts/wine-run.sh), as on an English
#                              Windows, then those labelled code-page once more as on a Chinese
#                              one (ANSI code page 936)
#   scripts/windows.sh package the installed build with the DLLs, the Qt plugins and the
#                              translations it needs, as build-windows/package/VRXNum-<version>-
#                              win64 and its zip; then tests/consumer, cross-built against the
#                              unpacked zip, runs under Wine with the zip's DLLs alone
#   scripts/windows.sh screenshot  retakes docs/windows-host.png: the host's window under Wine on
#                              a virtual X server, with the windows platform plugin, after an
#                              import of a GBK list with a Chinese name
# VRXNUM_WIN_CACHE: the cache's parent folder (/var/cache/vrxnum); VRXNUM_WIN_QT_CACHE: the cache
# folder itself, in place of the one named by the key; VRXNUM_WIN_JOBS: parallel jobs (all cores);
# VRXNUM_WIN_BUILD_DIR: the project's build folder; VRXNUM_THIRD_PARTY: shared/third-party.
# Sourced, it defines the functions and sets -euo pipefail.
set -euo pipefail

vrxnum_win_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vrxnum_win_toolchain=$vrxnum_win_root/cmake/mingw-w64-x86_64.cmake
vrxnum_win_build_dir=${VRXNUM_WIN_BUILD_DIR:-$vrxnum_win_root/build-windows}
vrxnum_win_third_party=${VRXNUM_THIRD_PARTY:-$vrxnum_win_root/../shared/third-party}
vrxnum_win_qt_version=6.4.2
# shellcheck disable=SC2034 # read by scripts/wine-run.sh
vrxnum_win_mingw_dlls=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)

vrxnum_win_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
                     wine64 wine cmake ninja-build dpkg-dev xz-utils perl qt6-base-dev
                     qt6-base-dev-tools xvfb xauth fonts-wqy-microhei locales zip
                     qt6-translations-l10n fonts-wine)

vrxnum_win_qtbase_options=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    # Debian's repacked source has neither wintab.h nor SQLite's amalgamation.
    -DFEATURE_tabletevent=OFF
    -DFEATURE_sql_sqlite=OFF
    # With Direct2D 1.1, qwindows.dll does not link with MinGW-w64.
    -DFEATURE_direct2d=ON
    -DFEATURE_direct2d1_1=OFF
    # Core5Compat includes QtXml.
    -DFEATURE_xml=ON
    -DFEATURE_icu=OFF
)
vrxnum_win_qt5compat_options=(
    -DCMAKE_BUILD_TYPE=Release
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
)

# The cache folder's name changes with anything that changes what is built.
vrxnum_win_cache_dir() {
    if [ -n "${VRXNUM_WIN_QT_CACHE:-}" ]; then
        echo "$VRXNUM_WIN_QT_CACHE"
        return
    fi
    local key
    key=$({
        echo "$vrxnum_win_qt_version"
        printf '%s\n' "${vrxnum_win_qtbase_options[@]}" -- "${vrxnum_win_qt5compat_options[@]}"
        cat "$vrxnum_win_toolchain"
    } | sha256sum | cut -c1-12)
    echo "${VRXNUM_WIN_CACHE:-/var/cache/vrxnum}/qt-$vrxnum_win_qt_version-mingw64-$key"
}

vrxnum_win_jobs() {
    echo "${VRXNUM_WIN_JOBS:-$(nproc)}"
}

vrxnum_win_install_packages() {
    source "$vrxnum_win_root/scripts/setup.sh"
    # vrxnum_install_missing installs what this array lists.
    local vrxnum_packages=("$@")
    vrxnum_install_missing
}

# Runs a step with its output in a log file, shown in part only when the step fails.
vrxnum_win_logged() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "Failed: $* (the whole output is in $log)" >&2
        return 1
    fi
}

# qtbase's source as Debian ships it, with Debian's patches applied, into $1/qtbase. A private
# apt configuration adds the source entry and leaves the machine's own sources alone.
vrxnum_win_fetch_qtbase() {
    local work=$1
    local apt_dir=$work/apt
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/src"
    echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list"
    local apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
                       -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
                       -o "APT::Sandbox::User=root")
    apt-get "${apt_options[@]}" -qq update
    # The version of the host's Qt, where the archive still has it.
    local source_package version
    source_package=$(dpkg-query -W -f='${source:Package}' qt6-base-dev)
    version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
    (
        cd "$work/src"
        apt-get "${apt_options[@]}" -qq source "$source_package=$version" ||
            apt-get "${apt_options[@]}" -qq source "$source_package"
    )
    local tree
    tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$source_package-*" | head -n 1)
    [ -n "$tree" ] || { echo "apt-get source left no source tree" >&2; return 1; }
    # dpkg-source applies debian/patches/series; a tree it could not patch is not built.
    local series applied
    series=$(grep -cv '^[[:space:]]*\(#\|$\)' "$tree/debian/patches/series" || true)
    applied=$(grep -cv '^[[:space:]]*$' "$tree/.pc/applied-patches" 2>/dev/null || true)
    if [ "${series:-0}" != "${applied:-0}" ]; then
        echo "Debian's patches are not all applied ($applied of $series)" >&2
        return 1
    fi
    echo "qtbase source: $source_package $(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)," \
        "$applied Debian patches applied"
    mv "$tree" "$work/qtbase"
    rm -rf "$apt_dir" "$work/src"
}

vrxnum_win_unpack_qt5compat() {
    local work=$1
    (cd "$vrxnum_win_third_party" && sha256sum --quiet -c SHA256SUMS)
    mkdir -p "$work/qt5compat"
    tar -xJf "$vrxnum_win_third_party/qt5compat-everywhere-src-$vrxnum_win_qt_version.tar.xz" \
        -C "$work/qt5compat" --strip-components=1
}

vrxnum_win_build_qtbase() {
    local work=$1 prefix=$2
    vrxnum_win_logged "$work/qtbase-configure.log" \
        cmake -S "$work/qtbase" -B "$work/build-qtbase" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$vrxnum_win_toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
        "${vrxnum_win_qtbase_options[@]}"
    vrxnum_win_logged "$work/qtbase-build.log" \
        cmake --build "$work/build-qtbase" --parallel "$(vrxnum_win_jobs)"
    vrxnum_win_logged "$work/qtbase-install.log" cmake --install "$work/build-qtbase"
}

# Qt's own toolchain file, installed with qtbase, carries ours and the host Qt's path on.
vrxnum_win_build_qt5compat() {
    local work=$1 prefix=$2
    vrxnum_win_logged "$work/qt5compat-configure.log" \
        cmake -S "$work/qt5compat" -B "$work/build-qt5compat" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DCMAKE_INSTALL_PREFIX="$prefix" "${vrxnum_win_qt5compat_options[@]}"
    vrxnum_win_logged "$work/qt5compat-build.log" \
        cmake --build "$work/build-qt5compat" --parallel "$(vrxnum_win_jobs)"
    vrxnum_win_logged "$work/qt5compat-install.log" cmake --install "$work/build-qt5compat"
}

# The null graphics driver, where there is no display: Wine's X11 one fails without it.
# The cache's Wine prefix, quiet, with no display driver where there is no display.
vrxnum_win_use_prefix() {
    export WINEPREFIX=$1/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    vrxnum_win_wine_headless
}

vrxnum_win_wine_headless() {
    [ -z "${DISPLAY:-}" ] || return 0
    grep -qs '^"Graphics"="null"' "$WINEPREFIX/user.reg" && return 0
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
}

vrxnum_win_wine_prefix() {
    local cache=$1
    export WINEPREFIX=$cache/wine WINEDEBUG=-all WINEARCH=win64
    # No Mono or Gecko: their installers would ask.
    export WINEDLLOVERRIDES="mscoree,mshtml="
    [ -f "$WINEPREFIX/.vrxnum-ready" ] && return 0
    echo "Creating the Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    vrxnum_win_wine_headless
    touch "$WINEPREFIX/.vrxnum-ready"
}

vrxnum_win_qt() {
    local cache
    cache=$(vrxnum_win_cache_dir)
    local prefix=$cache/qt stamp=$cache/qt.installed
    if [ -f "$stamp" ] && [ -f "$cache/wine/.vrxnum-ready" ]; then
        echo "Qt for Windows: $prefix ($(cat "$stamp"))"
        return 0
    fi
    vrxnum_win_install_packages "${vrxnum_win_packages[@]}"
    mkdir -p "$cache"
    # One build at a time in a cache folder: the one that waited finds the stamp.
    exec 9>"$cache/.lock"
    flock 9
    if [ ! -f "$stamp" ]; then
        vrxnum_win_build_qt "$cache"
    fi
    echo "Qt for Windows: $prefix ($(cat "$stamp"))"
    vrxnum_win_wine_prefix "$cache"
    exec 9>&-
}

vrxnum_win_build_qt() {
    local cache=$1
    local prefix=$cache/qt
    # What a failed run left behind.
    rm -rf "$prefix" "$cache"/build.*
    local work
    work=$(mktemp -d "$cache/build.XXXXXX")
    echo "Building Qt $vrxnum_win_qt_version for Windows in $work ($(vrxnum_win_jobs) jobs)"

    local start=$SECONDS step
    vrxnum_win_fetch_qtbase "$work"
    vrxnum_win_unpack_qt5compat "$work"
    local fetch_time=$((SECONDS - start))

    step=$SECONDS
    echo "Building qtbase"
    vrxnum_win_build_qtbase "$work" "$prefix"
    local qtbase_time=$((SECONDS - step))

    step=$SECONDS
    echo "Building Core5Compat"
    vrxnum_win_build_qt5compat "$work" "$prefix"
    local qt5compat_time=$((SECONDS - step))

    local size
    size=$(du -sm "$prefix" | cut -f1)
    rm -rf "$work"
    local summary="built in $((qtbase_time + qt5compat_time)) s: qtbase $qtbase_time s, Core5Compat"
    summary+=" $qt5compat_time s, with $(vrxnum_win_jobs) jobs; sources fetched in $fetch_time s;"
    summary+=" $size MB installed"
    echo "$summary" >"$cache/qt.installed"
}

vrxnum_win_build() {
    vrxnum_win_qt
    source "$vrxnum_win_root/scripts/setup.sh"
    vrxnum_win_install_packages "${vrxnum_packages[@]}" "${vrxnum_win_packages[@]}"
    local cache start=$SECONDS
    cache=$(vrxnum_win_cache_dir)
    cmake -S "$vrxnum_win_root" -B "$vrxnum_win_build_dir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$vrxnum_win_toolchain" -DCMAKE_PREFIX_PATH="$cache/qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_BUILD_TYPE=Release -DVRXNUM_BUILD_BENCH=OFF \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$vrxnum_win_root/scripts/wine-run.sh"
    cmake --build "$vrxnum_win_build_dir" --parallel "$(vrxnum_win_jobs)"
    echo "Windows build: configured and built in $((SECONDS - start)) s with $(vrxnum_win_jobs) jobs"
}

# Wine takes the ANSI code page from the Unix locale, and converts no file name that is not ASCII
# where that locale was never generated: zh_CN.UTF-8, for code page 936, is generated once into
# the cache folder, which LOCPATH names, and the system's locales stay as they are.
vrxnum_win_chinese_locales() {
    local cache=$1
    local dir=$cache/locales
    if [ ! -f "$dir/zh_CN.UTF-8/LC_CTYPE" ]; then
        local work
        work=$(mktemp -d "$cache/locales.XXXXXX")
        localedef -i zh_CN -f UTF-8 "$work/zh_CN.UTF-8"
        # Another run may have made it meanwhile.
        mv -T "$work" "$dir" 2>/dev/null || rm -rf "$work"
    fi
    echo "$dir"
}

# Every test program under Wine, through CMAKE_CROSSCOMPILING_EMULATOR; a test passes as on Linux,
# by its exit status. Wine's ANSI code page is 1252 in the C.UTF-8 locale, as on an English
# Windows; the tests that depend on it run once more with the one of a Chinese Windows.
vrxnum_win_test() {
    vrxnum_win_build
    local cache locales
    cache=$(vrxnum_win_cache_dir)
    locales=$(vrxnum_win_chinese_locales "$cache")
    local start=$SECONDS status=0
    # scripts/wine-run.sh gives each program two cores where it may use more.
    local test_jobs
    test_jobs=$(vrxnum_win_jobs)
    [ "$(nproc)" -le 2 ] || test_jobs=$((test_jobs / 2))
    [ "$test_jobs" -ge 1 ] || test_jobs=1
    local ctest_options=(--test-dir "$vrxnum_win_build_dir" --output-on-failure
                         --parallel "$test_jobs" --timeout 1800)
    # Under Wine a test of the tool starts it hundreds of times, each start a second or more on a
    # busy machine: QtTest's five minutes per function are not enough there.
    export QTEST_FUNCTION_TIMEOUT=1500000
    echo "Windows tests, ANSI code page 1252"
    LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen ctest "${ctest_options[@]}" "$@" || status=$?
    local english_time=$((SECONDS - start)) step=$SECONDS
    echo "Windows tests, ANSI code page 936"
    LOCPATH=$locales LC_ALL=zh_CN.UTF-8 QT_QPA_PLATFORM=offscreen \
        ctest "${ctest_options[@]}" -L code-page "$@" || status=$?
    local chinese_time=$((SECONDS - step))
    echo "Windows tests: ran under Wine in $((SECONDS - start)) s with $test_jobs jobs:" \
        "code page 1252 $english_time s, code page 936 $chinese_time s"
    return "$status"
}

# Copies into $1/bin every DLL that an .exe or .dll under $1 names and one of the folders after it
# holds, then those that these name, and so on; a DLL none holds is taken to be Windows's own.
vrxnum_win_deploy_dlls() {
    local stage=$1
    shift
    local queue file dll found
    mapfile -t queue < <(find "$stage" -type f \( -iname '*.exe' -o -iname '*.dll' \))
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        while read -r dll; do
            [ -z "$(find "$stage/bin" -maxdepth 1 -iname "$dll" -print -quit)" ] || continue
            found=$(find "$@" -maxdepth 1 -iname "$dll" -print -quit 2>/dev/null)
            [ -n "$found" ] || continue
            cp "$found" "$stage/bin/"
            queue+=("$stage/bin/${found##*/}")
        done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
    done
}

# The package's folder, made anew in $1 from the build: the installed project, the Qt DLLs, plugins
# and translations it needs, and the compiler's runtime.
vrxnum_win_stage() {
    local stage=$1 cache
    cache=$(vrxnum_win_cache_dir)
    rm -rf "$stage"
    cmake --install "$vrxnum_win_build_dir" --prefix "$stage" >/dev/null
    # This Qt looks for its plugins and translations where it was built, or where a qt.conf
    # beside the program says.
    printf '[Paths]\nPrefix = ..\n' >"$stage/bin/qt.conf"
    local plugins=$cache/qt/plugins
    mkdir -p "$stage/plugins" "$stage/translations"
    cp -r "$plugins/platforms" "$stage/plugins/"
    rm -f "$stage"/plugins/platforms/{qminimal,qoffscreen}.dll
    [ ! -d "$plugins/styles" ] || cp -r "$plugins/styles" "$stage/plugins/"
    cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"
    vrxnum_win_deploy_dlls "$stage" "$cache/qt/bin" "${vrxnum_win_mingw_dlls[@]}"
    # Debian's runtime DLLs and this Qt keep their symbols: 34 of the folder's 62 MB.
    find "$stage" -type f \( -iname '*.dll' -o -iname '*.exe' \) \
        -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
}

# tests/consumer, cross-built against the unpacked zip and run under Wine (tests/consumer/
# run-windows.cmake), in the cache's Wine prefix, as the tests are.
vrxnum_win_package_consumer() {
    local zip=$1 cache
    cache=$(vrxnum_win_cache_dir)
    vrxnum_win_use_prefix "$cache"
    cmake -DZIP="$zip" -DSOURCE_DIR="$vrxnum_win_root/tests/consumer" \
        -DWORK_DIR="$vrxnum_win_build_dir/package-consumer" -DTOOLCHAIN="$vrxnum_win_toolchain" \
        -DQT_PREFIX="$cache/qt" -DWINE="$(command -v wine64 || command -v wine)" \
        -P "$vrxnum_win_root/tests/consumer/run-windows.cmake"
}

vrxnum_win_package() {
    vrxnum_win_build
    local start=$SECONDS version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$vrxnum_win_build_dir/CMakeCache.txt")
    local name=VRXNum-$version-win64
    local stage=$vrxnum_win_build_dir/package/$name zip=$vrxnum_win_build_dir/package/$name.zip
    rm -f "$zip"
    vrxnum_win_stage "$stage"
    (cd "${stage%/*}" && zip -qr -X "$name.zip" "$name")
    echo "Windows package: $zip ($(du -k "$zip" | cut -f1) KB;" \
        "unpacked $(du -sk "$stage" | cut -f1) KB)"
    local step=$SECONDS
    vrxnum_win_package_consumer "$zip"
    echo "Windows package: made in $((step - start)) s; consumer built against it and run under" \
        "Wine in $((SECONDS - step)) s"
}

# A list as a Chinese Windows writes it: GBK, CR LF, names, places and numbers in several forms.
vrxnum_win_gbk_list() {
    local out=$1
    local names=(张伟 王芳 李娜 刘洋 陈静 杨磊 赵敏 黄强 周杰 吴霞 徐丽 孙浩)
    local places=(北京 上海 广州 深圳 成都 杭州 武汉 西安 南京 重庆 长沙 郑州)
    local i number
    for ((i = 0; i < 360; i++)); do
        number=$((13000000000 + i * 27644437 % 6999999999))
        case $((i % 4)) in
            0) printf '%s\t%s\t%s\r\n' "${names[i % 12]}" "$number" "${places[i % 12]}" ;;
            1) printf '客户%03d %s-%s-%s 备注：老客户\r\n' "$i" "${number:0:3}" "${number:3:4}" \
                      "${number:7}" ;;
            2) printf '%s（%s）电话 +86 %s\r\n' "${names[(i * 5) % 12]}" "${places[(i * 7) % 12]}" "$number" ;;
            3) printf '\r\n' ;;
        esac
    done | iconv -f UTF-8 -t GBK >"$out"
}

# Windows paths of Unix ones, as Wine's drive Z: shows them.
vrxnum_win_path() {
    local path=Z:$1
    echo "${path//\//\\}"
}

vrxnum_win_screenshot() {
    vrxnum_win_build
    local start=$SECONDS cache locales
    cache=$(vrxnum_win_cache_dir)
    locales=$(vrxnum_win_chinese_locales "$cache")
    local work=$vrxnum_win_build_dir/screenshot
    mkdir -p "$work"
    rm -f "$work/windows-host.png"
    vrxnum_win_logged "$work/build.log" \
        cmake --build "$vrxnum_win_build_dir" --target vrxnum-screenshot
    # The package's folder, with the picture's program beside the host.
    vrxnum_win_stage "$work/app"
    cp "$vrxnum_win_build_dir/bin/vrxnum-screenshot.exe" "$work/app/bin/"
    # A Wine prefix of its own, with the X11 driver: the cache's has none.
    export WINEPREFIX=$work/wine WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
    unset WINEPATH
    local xvfb=(xvfb-run -a -s "-screen 0 1280x900x24")
    if [ ! -f "$WINEPREFIX/.vrxnum-ready" ]; then
        echo "Creating the Wine prefix $WINEPREFIX"
        rm -rf "$WINEPREFIX"
        "${xvfb[@]}" bash -c 'wineboot -i && wineserver -w' >/dev/null 2>&1
        # Wine draws a title bar's buttons with Marlett, and finds it only there.
        cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
        touch "$WINEPREFIX/.vrxnum-ready"
    fi
    mkdir -p "$WINEPREFIX/drive_c/lists"
    vrxnum_win_gbk_list "$WINEPREFIX/drive_c/lists/客户名单.txt"
    # Wine's virtual desktop gives the window a frame, which Xvfb, with no window manager, would
    # not; the Chinese locale gives Wine code page 936.
    local program
    program=$(vrxnum_win_path "$work/app/bin/vrxnum-screenshot.exe")
    LOCPATH=$locales LC_ALL=zh_CN.UTF-8 "${xvfb[@]}" bash -c \
        'timeout 300 "$@"; wineserver -k' - "$(command -v wine64 || command -v wine)" \
        explorer /desktop=VRXNum,1280x900 "$program" \
        host "$(vrxnum_win_path "$work/windows-host.png")" 'C:\lists\客户名单.txt' \
        >"$work/wine.log" 2>&1 || true
    if [ ! -s "$work/windows-host.png" ]; then
        echo "Windows screenshot: vrxnum-screenshot.exe took no picture (see $work/wine.log)" >&2
        return 1
    fi
    mv "$work/windows-host.png" "$vrxnum_win_root/docs/windows-host.png"
    echo "Windows screenshot: docs/windows-host.png, taken in $((SECONDS - start)) s"
}

vrxnum_win_main() {
    case ${1:-} in
        qt) vrxnum_win_qt ;;
        build) vrxnum_win_build ;;
        test) shift; vrxnum_win_test "$@" ;;
        package) vrxnum_win_package ;;
        screenshot) vrxnum_win_screenshot ;;
        *)
            echo "usage: $0 qt|build|test [ctest options]|package|screenshot" >&2
            return 2
            ;;
    esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    vrxnum_win_main "$@"
fi
