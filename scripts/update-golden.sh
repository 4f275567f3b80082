#!/usr/bin/env bash
# Regenerates tests/golden/ from the built-in sample machine. Run it only after
# a deliberate change of the output, then review every changed file by hand.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}"
build "$repo/build" -DVARNOK_TESTS=OFF
classes=$("$repo/build/bin/varnok" classes | sed -n 's/^\* \(QRVSG_[A-Za-z0-9]*\)$/\1/p')
for class in $classes; do
    "$repo/build/bin/varnok" query "$class" --format json --log none >"$repo/tests/golden/$class.json" || true
done
git -C "$repo" status --short tests/golden
