# Shared by the set-up commands: installs missing Debian packages, configures and builds.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# install_packages [--no-recommends] PKG...: installs the packages that are missing.
install_packages() {
    local missing=() options=()
    if [ "${1:-}" = --no-recommends ]; then
        options+=(--no-install-recommends)
        shift
    fi
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "These Debian packages are needed and missing: ${missing[*]}" >&2
        echo "Run this command as root, or install them first: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]} ..."
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
}

# install_packages_unstarted PKG...: install_packages for packages that bring
# a service (Prometheus on :9090, the node exporter on :9100, on every
# interface), which must not start when installed: the tests start their own
# servers on 127.0.0.1. Without a policy-rc.d of the machine's own, one that
# refuses every start stands in for the install.
install_packages_unstarted() {
    if [ "$(id -u)" -eq 0 ] && [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
        (install_packages "$@") || { rm -f /usr/sbin/policy-rc.d; return 1; }
        rm -f /usr/sbin/policy-rc.d
    else
        install_packages "$@"
    fi
}

BUILD_PACKAGES=(g++ cmake make lld libboost-dev nlohmann-json3-dev libcli11-dev scdoc)
# clang and llvm (llvm-nm) also compile the collector for MSVC's ABI (tests/abi).
TEST_PACKAGES=(libgtest-dev libgmock-dev clang llvm valgrind)
# The package test: Debian's build flags and dpkg-shlibdeps, lintian, and what
# reads the installed manual page, completion and systemd units.
PACKAGE_PACKAGES=(dpkg-dev lintian man-db bash-completion systemd)
BENCH_PACKAGES=(libbenchmark-dev libatasmart-dev sg3-utils pkg-config time)
# The live test's virtual machine, the field's tools it runs in the guest, and
# what builds the guest (depmod for modules.dep, cpio for the initramfs).
LIVE_PACKAGES=(qemu-system-x86 sg3-utils smartmontools kmod cpio xz-utils python3)

jobs() { nproc 2>/dev/null || echo 2; }

# build DIR [CMAKE ARGS...]: configures and builds the tree into DIR.
build() {
    local dir=$1
    shift
    cmake -S "$repo" -B "$dir" -DVARNOK_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$(jobs)"
}
