#!/usr/bin/env bash
# Writes cmake/startup.order: the functions of varnok and of its libraries
# (the reference host, the seam and the plug-in) that its everyday commands
# run (queries of the raw and of a decoded page class and of SMART
# attributes, the classes, health and metrics answers, --version, on the
# sample machine), found with callgrind on a Release build. Each of them is
# linked with its functions in this order when the linker can (lld's
# --symbol-ordering-file, CMakeLists.txt), so that a start maps a few
# contiguous pages of code instead of touching most of the text.
# A name that has gone since is skipped by the linker, so the list only ever
# costs speed when it is stale: run this again after a larger change.
#
#   scripts/startup-order.sh [BUILD_DIR]     default build-bench (Release)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}" valgrind

build_dir=$(realpath -m "${1:-$repo/build-bench}")
build "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
varnok="$build_dir/bin/varnok"
work=$(mktemp -d "${TMPDIR:-/tmp}/varnok-order.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The sample machine, read from its file: tape drives with their pages and ATA disks.
machine="$repo/machines/sample.json"
runs=(
    "query QRVSG_SCSISenseRawData --machine $machine --format json --log none"
    "query QRVSG_LTO4SensePageData --machine $machine --log none"
    "query QRVSG_IDESMARTAttrib --machine $machine --format table"
    "classes --machine $machine"
    "health --machine $machine"
    "metrics --machine $machine --log none"
    "--version"
)
# health's exit status tells the verdicts, so a run is judged by its profile.
for i in "${!runs[@]}"; do
    # shellcheck disable=SC2086
    valgrind --tool=callgrind --callgrind-out-file="$work/run-$i.out" --compress-strings=no --demangle=no \
        "$varnok" ${runs[$i]} >/dev/null 2>"$work/run-$i.err" || true
    if ! grep -q '^fn=.*main' "$work/run-$i.out" 2>/dev/null; then
        cat "$work/run-$i.err" >&2
        echo "startup-order.sh: varnok ${runs[$i]} did not run" >&2
        exit 1
    fi
done

{
    echo "# The functions varnok and its libraries run in its everyday commands, for the"
    echo "# linker to place together (scripts/startup-order.sh writes this file; see there)."
    # The functions of the first command (the query a monitoring job runs
    # most) first, then those of more commands before those of fewer, so
    # that the code one command needs lies as close together as it can.
    for i in "${!runs[@]}"; do
        awk -v dir="$build_dir/bin/" '
            /^ob=/ { object = substr($0, 4) }
            /^fn=/ { if (index(object, dir) == 1) print substr($0, 4) }' "$work/run-$i.out" | grep -v -e '^0x' -e '^(below main)' |
            LC_ALL=C sort -u | awk -v first=$((i == 0)) '{ print first, $0 }'
    done | LC_ALL=C sort -k2 | awk '
        $2 != name { if (name != "") print first, count, name; name = $2; first = 0; count = 0 }
        { first += $1; ++count }
        END { if (name != "") print first, count, name }' | LC_ALL=C sort -k1,1nr -k2,2nr -k3 | awk '{ print $3 }'
} >"$repo/cmake/startup.order"
echo "cmake/startup.order: $(grep -vc '^#' "$repo/cmake/startup.order") functions"
