#!/usr/bin/env bash
# Builds the Debian package of varnok the way Debian builds its own: with the
# compiler and linker flags of dpkg-buildflags (all hardening on), for /usr,
# by cpack from the install rules. The package lands in the build directory.
#
#   scripts/package.sh [BUILD_DIR]   (default build-deb)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}" dpkg-dev

build_dir=${1:-$repo/build-deb}
# Run in the source tree, so that -ffile-prefix-map maps it to ".".
flags() { (cd "$repo" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
build "$build_dir" -DCMAKE_BUILD_TYPE=None -DVARNOK_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" "-DCMAKE_SHARED_LINKER_FLAGS=$(flags LDFLAGS)"
rm -f "$build_dir"/varnok_*.deb
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! (cd "$build_dir" && cpack -G DEB >"$log" 2>&1); then
    cat "$log" >&2
    echo "cpack failed" >&2
    exit 1
fi
echo "== package: $(ls "$build_dir"/varnok_*.deb)"
