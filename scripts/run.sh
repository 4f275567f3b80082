#!/usr/bin/env bash
# Builds the collector and the varnok command, then queries the built-in
# sample machine. Extra arguments are passed to varnok instead.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}"
build "$repo/build" -DVARNOK_TESTS=OFF
varnok="$repo/build/bin/varnok"
if [ $# -gt 0 ]; then
    exec "$varnok" "$@"
fi
echo "== varnok query QRVSG_LTO4SensePageData"
"$varnok" query QRVSG_LTO4SensePageData
echo
echo "== varnok query QRVSG_IDESMARTErrorLog"
"$varnok" query QRVSG_IDESMARTErrorLog
