#!/usr/bin/env bash
# The Windows smoke run. Cross-builds the collector DLL, the reference host
# (hlxcore.dll) and the smoke host with mingw-w64 (the build compares our
# Windows declarations with the system's headers and fails on a difference;
# it compiles the same product sources as the Linux build, cmake/sources.cmake),
# and runs the smoke host under Wine (headless, in a fresh prefix): it loads
# the DLL by LoadLibrary and runs one query of each kind.
#
#   scripts/windows-smoke.sh [BUILD_DIR]    (default: build-win in the repository)
#
# Installs the Debian packages it is missing; when it cannot, it says so and fails.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_dir=$(realpath -m "${1:-$repo/build-win}")
# CMake and the Boost headers for the build, the cross compiler, Wine.
WINDOWS_PACKAGES=(cmake make libboost-dev g++-mingw-w64-x86-64 mingw-w64 wine64)
start=$SECONDS

loud() {
    {
        echo
        echo "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"
        echo "!!! WINDOWS SMOKE FAILED: $*"
        echo "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!"
        echo
    } >&2
}

if ! (install_packages "${WINDOWS_PACKAGES[@]}"); then
    loud "the Windows toolchain and Wine are missing and could not be installed (see above)"
    exit 1
fi

# first_program NAME...: the first of these programs that exists.
first_program() {
    for name in "$@"; do
        command -v "$name" 2>/dev/null && return 0
    done
    return 0
}
wine=$(first_program wine64 /usr/lib/wine/wine64 wine)
wineserver=$(first_program wineserver /usr/lib/wine/wineserver)
if [ -z "$wine" ] || [ -z "$wineserver" ]; then
    loud "Wine is installed but no wine64 or wineserver program was found"
    exit 1
fi

echo "== windows build $(basename "$build_dir")"
if ! cmake -S "$repo" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-mingw64.cmake" \
        -DVARNOK_WERROR=ON >/dev/null; then
    loud "the Windows build could not be configured"
    exit 1
fi
if ! cmake --build "$build_dir" -j "$(jobs)"; then
    loud "the Windows build failed (a layout check, a warning or a compile error above)"
    exit 1
fi

echo "== smoke run under Wine"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/varnok-wine.XXXXXX")
cleanup() {
    WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
    rm -rf "$prefix"
}
trap cleanup EXIT
run_wine() {
    # Headless: no display; no prompt for the .NET and HTML runtimes.
    env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        timeout 300 "$wine" "$@"
}
if ! run_wine wineboot --init >/dev/null 2>&1; then
    loud "Wine could not set up its prefix in $prefix"
    exit 1
fi
schema=$(run_wine winepath -w "$repo/schema" 2>/dev/null | tr -d '\r')
collector=$(run_wine winepath -w "$build_dir/bin/varnokcollector.dll" 2>/dev/null | tr -d '\r')
status=0
run_wine "$build_dir/bin/varnok_smoke_host.exe" "$schema" "$collector" || status=$?
if [ "$status" -ne 0 ]; then
    loud "the smoke host exited with status $status under Wine"
    exit 1
fi
echo "== windows smoke passed in $((SECONDS - start)) s"
