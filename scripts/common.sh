# Shared by the set-up commands: installs missing Debian packages, configures and builds.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# install_packages PKG...: installs the packages that are missing.
install_packages() {
    local missing=()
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
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(g++ cmake make libboost-dev nlohmann-json3-dev libcli11-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev clang)
BENCH_PACKAGES=(libbenchmark-dev libatasmart-dev sg3-utils pkg-config)

jobs() { nproc 2>/dev/null || echo 2; }

# build DIR [CMAKE ARGS...]: configures and builds the tree into DIR.
build() {
    local dir=$1
    shift
    cmake -S "$repo" -B "$dir" -DVARNOK_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$(jobs)"
}
