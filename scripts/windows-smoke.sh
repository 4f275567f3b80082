#!/usr/bin/env bash
# The Windows smoke run. Cross-builds the collector DLL, the reference host
# (hlxcore.dll), varnok.exe, the smoke host and the installer with mingw-w64
# and wixl (the build compares our Windows declarations with the system's
# headers and fails on a difference; it compiles the same product sources as
# the Linux build, cmake/sources.cmake), and runs under Wine (headless, in a
# fresh prefix): the smoke host, which loads the DLL by LoadLibrary and runs
# one query of each kind; the check of the stripped modules, their debug
# files and version resources; then the installer (msiexec /i, an upgrade, a
# refused downgrade, the PATH feature, msiexec /x) and the installed
# varnok.exe (--version, classes, health, metrics into a textfile directory,
# checked by promtool on this machine, and a Linux-only option refused).
#
#   scripts/windows-smoke.sh [BUILD_DIR]    (default: build-win in the repository)
#
# Installs the Debian packages it is missing; when it cannot, it says so and fails.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_dir=$(realpath -m "${1:-$repo/build-win}")
# CMake and the Boost and CLI11 headers for the build, the cross compiler,
# wixl and msitools for the installer, Wine, and promtool (prometheus) for
# the metrics written under Wine, python3 for the log file's JSON, the
# cross debugger for the debug links.
WINDOWS_PACKAGES=(cmake make libboost-dev libcli11-dev g++-mingw-w64-x86-64 mingw-w64 gdb-mingw-w64 wixl msitools
    wine64 python3)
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

if ! (install_packages "${WINDOWS_PACKAGES[@]}") || ! (install_packages_unstarted prometheus); then
    loud "the Windows toolchain, the installer tools, Wine or promtool are missing and could not be installed (see above)"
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

# This build is mingw-w64's C++ ABI: the collector takes from hlxcore.dll
# Itanium names only, as many as the MSVC build takes MSVC names
# (tests/abi/host_imports.txt): it loads into our reference host alone.
imports=$(x86_64-w64-mingw32-objdump -p "$build_dir/bin/varnokcollector.dll" |
    awk '/DLL Name: hlxcore.dll/ { inside = 1; next } /DLL Name:/ { inside = 0 } inside && $NF ~ /^[_?]/ { print $NF }')
msvc_names=$(grep -c '^[^#]' "$repo/tests/abi/host_imports.txt")
if [ -z "$imports" ] || grep -qv '^_Z' <<<"$imports" || [ "$(wc -l <<<"$imports")" -ne "$msvc_names" ]; then
    echo "$imports"
    loud "varnokcollector.dll does not take $msvc_names Itanium names from hlxcore.dll"
    exit 1
fi
echo "ok: varnokcollector.dll takes $msvc_names Itanium names from hlxcore.dll, as many as the MSVC build's reviewed list"

echo "== smoke run under Wine"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/varnok-wine.XXXXXX")
background_pids=()
cleanup() {
    for pid in "${background_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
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

# Every module ships stripped, its debug information in MODULE.debug beside
# it, which its debug link names; each carries the build's version resource,
# read back by the system's version functions.
modules=(hlxcore.dll varnokcollector.dll varnok.exe)
echo "== stripped modules and their debug files"
declare -A debugged_function=([hlxcore.dll]=varnok::host::Host::loadPlugin [varnokcollector.dll]=DllMain
                              [varnok.exe]=varnok::cli::replaceFile)
declare -A debugged_source=([hlxcore.dll]=host/host.cpp [varnokcollector.dll]=plugin/library_entry.cpp
                            [varnok.exe]=cli/windows/system.cpp)
objdump=x86_64-w64-mingw32-objdump
for module in "${modules[@]}"; do
    sections=$("$objdump" -h "$build_dir/bin/$module")
    debug_sections=$("$objdump" -h "$build_dir/bin/$module.debug" 2>/dev/null || true)
    if grep -q ' \.debug_' <<<"$sections"; then
        loud "$module still carries debug information"
        exit 1
    fi
    if ! grep -q ' \.gnu_debuglink ' <<<"$sections"; then
        loud "$module has no debug link"
        exit 1
    fi
    x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink="$prefix/debuglink" "$build_dir/bin/$module" "$prefix/discarded"
    link=$(tr '\0' '\n' <"$prefix/debuglink" | head -n 1)
    if [ "$link" != "$module.debug" ]; then
        loud "the debug link of $module does not name $module.debug"
        exit 1
    fi
    if ! grep -q ' \.debug_info ' <<<"$debug_sections"; then
        loud "$module.debug holds no debug information"
        exit 1
    fi
    # The debugger, given the module alone, finds a function's source line
    # through the link.
    function=${debugged_function[$module]}
    line=$(x86_64-w64-mingw32-gdb -batch -nx -ex "info line $function" "$build_dir/bin/$module" 2>&1 | tail -n 1)
    if ! grep -qE "^Line [0-9]+ of \".*/${debugged_source[$module]}\"" <<<"$line"; then
        loud "gdb finds no source line of $function in $module through its debug link: $line"
        exit 1
    fi
    echo "ok: $module $(stat -c %s "$build_dir/bin/$module") bytes; gdb finds $function in ${debugged_source[$module]} through $module.debug"
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
module_paths=()
for module in "${modules[@]}"; do
    module_paths+=("$(run_wine winepath -w "$build_dir/bin/$module" 2>/dev/null | tr -d '\r')")
done
echo "== version resources ($version)"
status=0
run_wine "$build_dir/bin/varnok_version_check.exe" "$version" "${module_paths[@]}" || status=$?
if [ "$status" -ne 0 ]; then
    loud "the version resources are not what the build put there (status $status)"
    exit 1
fi

# The installer: installs, upgrades, refuses a downgrade, puts the folder on
# PATH only when asked, uninstalls every file; the installed varnok.exe runs
# on Wine's machine, which has no drive.
msi="$build_dir/varnok-$version.msi"
if [ ! -f "$msi" ]; then
    loud "the build made no installer $msi"
    exit 1
fi
# The same package one patch version up, for the upgrade.
IFS=. read -r major minor patch <<<"$version"
newer_version="$major.$minor.$((patch + 1))"
newer_msi="$prefix/varnok-$newer_version.msi"
if ! (cd "$build_dir" && "$repo/packaging/windows/make-msi.sh" "$newer_version" generated/varnok.wxs "$newer_msi"); then
    loud "the installer of version $newer_version could not be built"
    exit 1
fi
msi_path=$(run_wine winepath -w "$msi" 2>/dev/null | tr -d '\r')
newer_msi_path=$(run_wine winepath -w "$newer_msi" 2>/dev/null | tr -d '\r')
install_dir="$prefix/drive_c/Program Files/Varnok Collector"
varnok_exe='C:\Program Files\Varnok Collector\varnok.exe'
installed=(varnok.exe varnokcollector.dll hlxcore.dll README.txt)
for schema in "$repo"/schema/*.mof; do
    installed+=("schema/$(basename "$schema")")
done

msiexec() {
    run_wine msiexec "$@" >"$prefix/msiexec.out" 2>&1
}
system_path() {
    run_wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH 2>/dev/null |
        tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'
}
# The DisplayVersion of every installed product named Varnok Collector.
installed_versions() {
    run_wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
        awk '/^HKEY/ { name = ""; version = "" }
             /^ *DisplayName / { sub(/^ *DisplayName +REG_SZ +/, ""); name = $0 }
             /^ *DisplayVersion / { sub(/^ *DisplayVersion +REG_SZ +/, ""); version = $0 }
             name == "Varnok Collector" && version != "" { print version; name = "" }'
}
expect_installed() {
    for file in "${installed[@]}"; do
        if [ ! -f "$install_dir/$file" ]; then
            loud "$1: $file is not in $install_dir"
            exit 1
        fi
    done
}
expect_removed() {
    if [ -e "$install_dir" ]; then
        loud "$1: $install_dir is still there: $(cd "$install_dir" && find . | tr '\n' ' ')"
        exit 1
    fi
    if [ -n "$(installed_versions)" ]; then
        loud "$1: the product is still registered ($(installed_versions | tr '\n' ' '))"
        exit 1
    fi
    if run_wine reg query 'HKLM\Software\Varnok Collector' >/dev/null 2>&1; then
        loud "$1: the registry key HKLM\\Software\\Varnok Collector is still there"
        exit 1
    fi
}

echo "== installer: msiexec /i $(basename "$msi") /qn"
path_before=$(system_path)
if ! msiexec /i "$msi_path" /qn; then
    loud "msiexec /i $(basename "$msi") failed: $(cat "$prefix/msiexec.out")"
    exit 1
fi
expect_installed "after msiexec /i"
if [ "$(system_path)" != "$path_before" ]; then
    loud "the default install changed PATH to $(system_path)"
    exit 1
fi
if [ "$(installed_versions)" != "$version" ]; then
    loud "the installed product's version is \"$(installed_versions | tr '\n' ' ')\", not $version"
    exit 1
fi
echo "ok: ${#installed[@]} files in Program Files\\Varnok Collector, PATH unchanged"

installed_modules=()
for module in "${modules[@]}"; do
    installed_modules+=("C:\\Program Files\\Varnok Collector\\$module")
done
status=0
run_wine "$build_dir/bin/varnok_version_check.exe" "$version" "${installed_modules[@]}" >"$prefix/versions.out" || status=$?
if [ "$status" -ne 0 ]; then
    cat "$prefix/versions.out"
    loud "the installed modules' version resources are wrong (status $status)"
    exit 1
fi
echo "ok: the installed modules carry version $version"

# run_installed NAME ARGS...: the installed varnok.exe, run from a folder of
# its own; stdout in $prefix/NAME.out and stderr in $prefix/NAME.err with
# the console's CR LF made LF; sets status.
run_installed() {
    local name=$1
    shift
    status=0
    (cd "$prefix" && run_wine "$varnok_exe" "$@" >"$prefix/$name.raw" 2>"$prefix/$name.rawerr") || status=$?
    tr -d '\r' <"$prefix/$name.raw" >"$prefix/$name.out"
    tr -d '\r' <"$prefix/$name.rawerr" >"$prefix/$name.err"
}
fail_run() {
    echo "--- stdout"; cat "$prefix/$1.out"; echo "--- stderr"; cat "$prefix/$1.err"
    loud "$2"
    exit 1
}

echo "== the installed varnok.exe"
run_installed version --version
[ "$status" -eq 0 ] && [ "$(cat "$prefix/version.out")" = "Varnok Collector 1.0" ] ||
    fail_run version "varnok.exe --version: status $status"
if ! grep -q $'\r$' "$prefix/version.raw"; then
    fail_run version "varnok.exe --version does not end its line with CR LF on the console"
fi
echo "ok: varnok.exe --version: $(cat "$prefix/version.out")"

# The help says which host this build's DLL loads into.
run_installed help --help
[ "$status" -eq 0 ] && tr -s '\n ' '  ' <"$prefix/help.out" |
    grep -q "the DLL loads into the reference host (the hlxcore.dll beside it) and varnok.exe only, never into the vendor's host" ||
    fail_run help "varnok.exe --help does not say that its DLL loads into the reference host and varnok.exe only"
echo "ok: varnok.exe --help says the DLL loads into the reference host and varnok.exe only"

# Output that cannot be written ends the run with status 3 and one line.
status=0
(cd "$prefix" && run_wine "$varnok_exe" --version >/dev/full 2>"$prefix/full.rawerr") || status=$?
tr -d '\r' <"$prefix/full.rawerr" >"$prefix/full.err"
: >"$prefix/full.out"
[ "$status" -eq 3 ] && [ "$(grep -c . "$prefix/full.err")" -eq 1 ] &&
    grep -qx 'varnok: cannot write standard output: .*' "$prefix/full.err" ||
    fail_run full "varnok.exe --version >/dev/full: status $status, not 3 with one line"
echo "ok: varnok.exe --version >/dev/full: status 3, $(cat "$prefix/full.err")"

run_installed classes classes
[ "$status" -eq 0 ] || fail_run classes "varnok.exe classes: status $status"
for class in $(sed -n 's/^class \([A-Za-z0-9_]*\).*/\1/p' "$repo"/schema/*.mof); do
    grep -qE "^[* ] $class\$" "$prefix/classes.out" || fail_run classes "varnok.exe classes does not list $class"
done
for class in QRVSG_SCSISenseRawData QRVSG_IDESMARTAttrib QRVSG_IDESMARTUseOfMessageLog; do
    grep -qx "\* $class" "$prefix/classes.out" || fail_run classes "varnok.exe classes does not mark $class as served"
done
echo "ok: varnok.exe classes lists the schema's $(grep -c '^[* ] ' "$prefix/classes.out") classes"

# No drive under Wine: nothing is read, which health and metrics tell by
# their status bit 32 and a line on stderr.
run_installed health health --format json
[ "$status" -eq 32 ] && grep -q '^varnok: no drive was read' "$prefix/health.err" ||
    fail_run health "varnok.exe health --format json: status $status, not 32 (no drive read) with its line"
# The document's head (format version, host name, time), then no device.
health_json=$(tr -d '\r\n' <"$prefix/health.out")
[[ "$health_json" =~ ^\{\"formatVersion\":\ 1,\ \"host\":\ \"[^\"]*\",\ \"time\":\ \"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\",\ \"devices\":\ \[\]\}$ ]] ||
    fail_run health "varnok.exe health --format json: not an empty device list"
echo "ok: varnok.exe health --format json: $(cat "$prefix/health.out"), status 32"

textfile_dir="$prefix/drive_c/textfile"
mkdir -p "$textfile_dir"
echo 'stale' >"$textfile_dir/varnok.prom"
run_installed metrics metrics --log none --textfile-dir 'C:\textfile'
[ "$status" -eq 32 ] || fail_run metrics "varnok.exe metrics --textfile-dir C:\\textfile: status $status, not 32 (no drive read)"
prom="$textfile_dir/varnok.prom"
if [ "$(ls -A "$textfile_dir")" != varnok.prom ]; then
    loud "C:\\textfile holds $(ls -A "$textfile_dir" | tr '\n' ' ') instead of varnok.prom alone"
    exit 1
fi
if grep -q $'\r' "$prom" || ! grep -q '^varnok_collection_errors 0$' "$prom" || [ "$(tail -c 1 "$prom" | od -An -c | tr -d ' ')" != '\n' ]; then
    cat "$prom"
    loud "varnok.prom is not a complete exposition with LF line ends"
    exit 1
fi
if ! promtool check metrics <"$prom" >"$prefix/promtool.out" 2>&1; then
    cat "$prefix/promtool.out"
    loud "promtool check metrics refuses the varnok.prom written under Wine"
    exit 1
fi
echo "ok: varnok.exe metrics --textfile-dir C:\\textfile replaced varnok.prom ($(grep -c '^# TYPE' "$prom") families), promtool accepts it"

# A reader holding varnok.prom open without sharing deletion, as a textfile
# collector may while it reads: the replace waits for it (up to two seconds),
# and when it holds on longer the run fails in one line and leaves the old
# file and no temporary file behind.
# hold_textfile MILLISECONDS: holds C:\textfile\varnok.prom open in the background.
hold_textfile() {
    rm -f "$prefix/hold.out"
    run_wine "$build_dir/bin/varnok_hold_file.exe" 'C:\textfile\varnok.prom' "$1" >"$prefix/hold.out" 2>&1 &
    hold_pid=$!
    background_pids+=("$hold_pid")
    for _ in $(seq 300); do
        grep -q holding "$prefix/hold.out" 2>/dev/null && return 0
        sleep 0.1
    done
    loud "varnok_hold_file.exe did not open C:\textfile\varnok.prom: $(cat "$prefix/hold.out")"
    exit 1
}
echo 'stale' >"$prom"
hold_textfile 1500
run_installed held metrics --log none --textfile-dir 'C:\textfile'
wait "$hold_pid" || true
[ "$status" -eq 32 ] && [ "$(head -n 1 "$prom")" != stale ] && grep -q '^varnok_collection_errors 0$' "$prom" ||
    fail_run held "varnok.exe metrics while a reader holds varnok.prom for 1.5 s: status $status, or not replaced"
echo 'stale' >"$prom"
hold_textfile 5000
run_installed held_long metrics --log none --textfile-dir 'C:\textfile'
wait "$hold_pid" || true
[ "$status" -eq 33 ] && [ "$(wc -l <"$prefix/held_long.err")" -eq 2 ] &&
    head -n 1 "$prefix/held_long.err" | grep -q '^varnok: cannot replace ' ||
    fail_run held_long "varnok.exe metrics while a reader holds varnok.prom for 5 s: status $status, not one line"
if [ "$(cat "$prom")" != stale ] || [ "$(ls -A "$textfile_dir")" != varnok.prom ]; then
    loud "the failed replace changed varnok.prom or left a file behind: $(ls -A "$textfile_dir" | tr '\n' ' ')"
    exit 1
fi
echo "ok: varnok.exe metrics waits for a reader of varnok.prom, and fails in one line when it holds on"

run_installed live health --live
[ "$status" -eq 2 ] && [ ! -s "$prefix/live.out" ] && [ "$(wc -l <"$prefix/live.err")" -eq 1 ] ||
    fail_run live "varnok.exe health --live: status $status, not a refusal in one line"
echo "ok: varnok.exe health --live refused: $(cat "$prefix/live.err")"

# Windows paths: the installed schema files named one by one (a folder with
# a blank, backslashes) give the same classes as the built-in schema.
schema_options=()
for schema in "$repo"/schema/*.mof; do
    schema_options+=(--schema "C:\\Program Files\\Varnok Collector\\schema\\$(basename "$schema")")
done
run_installed installed_schema classes "${schema_options[@]}"
[ "$status" -eq 0 ] && cmp -s "$prefix/installed_schema.out" "$prefix/classes.out" ||
    fail_run installed_schema "varnok.exe classes with the installed schema files: status $status, or other classes"
echo "ok: varnok.exe classes --schema with the installed files lists the same classes"

# Bad input: status 2, one line on stderr naming the cause, nothing on stdout.
refusals=(
    'directory|it is a directory|classes --schema C:\'
    'device|it is a device or a pipe|classes --schema NUL'
    'missing|cannot read schema C:\missing.mof: |classes --schema C:\missing.mof'
    'textfile|--textfile-dir C:\missing is not a directory|metrics --textfile-dir C:\missing'
    'machine|--machine needs the simulated machine|query QRVSG_IDESMARTAttrib --machine sample.json'
)
for refusal in "${refusals[@]}"; do
    IFS='|' read -r name cause command <<<"$refusal"
    read -r -a words <<<"$command"
    run_installed "$name" "${words[@]}"
    [ "$status" -eq 2 ] && [ ! -s "$prefix/$name.out" ] && [ "$(wc -l <"$prefix/$name.err")" -eq 1 ] &&
        grep -qF -- "$cause" "$prefix/$name.err" ||
        fail_run "$name" "varnok.exe $command: status $status, not a one-line refusal naming \"$cause\""
    echo "ok: varnok.exe $command refused: $(cat "$prefix/$name.err")"
done

# The log file: one JSON object a line, each ending with CR LF.
run_installed logfile query QRVSG_IDESMARTAttrib --log all --log-file 'C:\varnok-log.json'
log_file="$prefix/drive_c/varnok-log.json"
[ "$status" -eq 0 ] && [ -s "$log_file" ] || fail_run logfile "varnok.exe query --log-file: status $status, or no log file"
if grep -qv $'\r$' "$log_file" || ! tr -d '\r' <"$log_file" | python3 -c '
import json, sys
for line in sys.stdin:
    entry = json.loads(line)
    assert set(entry) == {"level", "text"}, entry
'; then
    cat -A "$log_file" | head -n 5
    loud "the log file written under Wine is not one JSON object a line with CR LF"
    exit 1
fi
echo "ok: varnok.exe --log-file wrote $(wc -l <"$log_file") JSON lines ending with CR LF"

echo "== installer: upgrade to $newer_version, no downgrade"
if ! msiexec /i "$newer_msi_path" /qn; then
    loud "msiexec /i of version $newer_version over $version failed: $(cat "$prefix/msiexec.out")"
    exit 1
fi
expect_installed "after the upgrade"
if [ "$(installed_versions)" != "$newer_version" ]; then
    loud "after the upgrade the installed versions are \"$(installed_versions | tr '\n' ' ')\", not $newer_version alone"
    exit 1
fi
if msiexec /i "$msi_path" /qn; then
    loud "msiexec /i of version $version over $newer_version was not refused"
    exit 1
fi
if [ "$(installed_versions)" != "$newer_version" ]; then
    loud "the refused downgrade left \"$(installed_versions | tr '\n' ' ')\" installed"
    exit 1
fi
echo "ok: $newer_version replaced $version; $version over $newer_version refused"
if ! msiexec /x "$newer_msi_path" /qn; then
    loud "msiexec /x of version $newer_version failed: $(cat "$prefix/msiexec.out")"
    exit 1
fi
expect_removed "after msiexec /x"
echo "ok: msiexec /x removed every file"

echo "== installer: the PATH feature"
if ! msiexec /i "$msi_path" ADDLOCAL=ALL /qn; then
    loud "msiexec /i ADDLOCAL=ALL failed: $(cat "$prefix/msiexec.out")"
    exit 1
fi
expect_installed "after msiexec /i ADDLOCAL=ALL"
if ! tr ';' '\n' <<<"$(system_path)" | grep -qix 'C:\\Program Files\\Varnok Collector\\\?'; then
    loud "ADDLOCAL=ALL did not put the install folder on PATH: $(system_path)"
    exit 1
fi
if ! msiexec /x "$msi_path" /qn; then
    loud "msiexec /x after ADDLOCAL=ALL failed: $(cat "$prefix/msiexec.out")"
    exit 1
fi
expect_removed "after msiexec /x of the PATH feature"
if tr ';' '\n' <<<"$(system_path)" | grep -qi 'Varnok Collector'; then
    loud "msiexec /x left the install folder on PATH: $(system_path)"
    exit 1
fi
echo "ok: the folder on PATH with ADDLOCAL=ALL, and off it again after msiexec /x"
echo "== windows smoke passed in $((SECONDS - start)) s"
