#!/usr/bin/env bash
# The Windows smoke run. Cross-builds the collector DLL, the reference host
# (hlxcore.dll) and the smoke host with mingw-w64 (the build compares our
# Windows declarations with the system's headers and fails on a difference),
# checks that the Linux and the Windows build compile the same product
# sources, and runs the smoke host under Wine (headless, in a fresh prefix):
# it loads the DLL by LoadLibrary and runs one query of each kind.
#
#   scripts/windows-smoke.sh [BUILD_DIR]    (default: build-win in the repository)
#
# Installs the Debian packages it is missing; when it cannot, it says so and fails.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_dir=$(realpath -m "${1:-$repo/build-win}")
linux_dir="$build_dir-linux-sources"
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 mingw-w64 wine64)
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

# The Debian packages: the Linux build's (for the source list) and the Windows ones.
missing=()
for pkg in "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        loud "these Debian packages are missing: ${missing[*]}. Run as root, or install them: apt-get install ${missing[*]}"
        exit 1
    fi
    echo "== installing ${missing[*]}"
    if ! apt-get update -qq; then
        loud "apt-get update failed: the Windows toolchain and Wine cannot be installed"
        exit 1
    fi
    if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null; then
        loud "apt-get install ${missing[*]} failed: the Windows toolchain and Wine cannot be installed"
        exit 1
    fi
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

# The product sources each build compiles into the collector, from its
# compile commands, relative to the repository.
product_sources() {
    sed -n 's#.* -o CMakeFiles/varnok\(product\|collector\)\.dir/[^ ]* -c \([^ "]*\).*#\2#p' \
        "$1/compile_commands.json" | sed "s#^$repo/##" | sort
}
echo "== product sources of the Linux and the Windows build"
if ! cmake -S "$repo" -B "$linux_dir" -DVARNOK_TESTS=OFF >/dev/null; then
    loud "the Linux build could not be configured to list its product sources"
    exit 1
fi
linux_sources=$(product_sources "$linux_dir")
windows_sources=$(product_sources "$build_dir")
if [ -z "$linux_sources" ]; then
    loud "no product sources found in the Linux build's compile commands"
    exit 1
fi
if [ "$linux_sources" != "$windows_sources" ]; then
    diff <(echo "$linux_sources") <(echo "$windows_sources") | sed -n 's/^</  only Linux:  /p; s/^>/  only Windows:/p' >&2 || true
    loud "the Linux and the Windows build compile different product sources"
    exit 1
fi
echo "same $(echo "$linux_sources" | wc -l) product sources in both builds"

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
