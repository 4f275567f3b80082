# Sourced by the scripts that boot a QEMU guest (live-test.sh,
# package-test.sh): the kernel that Debian's linux-image-amd64 names today,
# the storage modules the guests load (GUEST_MODULES with what modules.dep
# says they need, in $kernel_dir/modules and modules.order) and busybox
# ($busybox_dir/busybox), downloaded once into build-live/ and reused while
# the package index names the same versions; and copy_with_libs, which fills
# the guest's $root. The caller defines fail.

guest_cache=$repo/build-live

# ---- packages from the index -------------------------------------------------

# candidate PKG: the version the package index offers for PKG.
candidate() { apt-cache policy "$1" 2>/dev/null | awk '/Candidate:/ {print $2; exit}'; }

# fetch_deb PKG DIR: downloads the candidate of PKG into DIR, prints its path.
fetch_deb() {
    local pkg=$1 dir=$2
    mkdir -p "$dir"
    (cd "$dir" && apt-get download -qq -o APT::Sandbox::User=root "$pkg" >/dev/null) ||
        fail "cannot download $pkg"
    ls "$dir"/"${pkg}"_*.deb
}

# The kernel the metapackage points at today (never a fixed version).
kernel_pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}' || true)
if [ -z "$kernel_pkg" ] || [ "$(candidate "$kernel_pkg")" = "(none)" ]; then
    [ "$(id -u)" -eq 0 ] || fail "the package index names no kernel; run apt-get update"
    apt-get update -qq
    kernel_pkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ {print $2; exit}')
fi
[ -n "$kernel_pkg" ] || fail "linux-image-amd64 names no kernel package"
kernel_version=$(candidate "$kernel_pkg")
busybox_version=$(candidate busybox-static)
[ -n "$kernel_version" ] && [ "$kernel_version" != "(none)" ] || fail "no candidate for $kernel_pkg"
[ -n "$busybox_version" ] && [ "$busybox_version" != "(none)" ] || fail "no candidate for busybox-static"

# The drivers the guest loads, in this order (scsi_debug before the ATA
# drivers, so that its two hosts are host0 and host1; the virtio and NVMe
# disk drivers make no SCSI host); their dependencies come from modules.dep.
GUEST_MODULES=(scsi_mod sg st sd_mod scsi_debug libata ata_piix ahci virtio_pci virtio_blk nvme)

kernel_dir=$guest_cache/kernel/${kernel_pkg}_${kernel_version//:/%}
# The cache holds the modules of one list: another list unpacks again.
if [ "$(cat "$kernel_dir/ready" 2>/dev/null)" != "${GUEST_MODULES[*]}" ]; then
    echo "== live: fetching $kernel_pkg $kernel_version"
    rm -rf "$guest_cache/kernel"
    unpack=$guest_cache/kernel/unpack
    mkdir -p "$unpack" "$kernel_dir/modules"
    deb=$(fetch_deb "$kernel_pkg" "$guest_cache/kernel")
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$unpack"
    rm -f "$deb"
    moddir=$(dirname "$(find "$unpack" -path '*/lib/modules/*/modules.builtin' | head -n 1)")
    [ -d "$moddir" ] || fail "no modules in $kernel_pkg"
    release=$(basename "$moddir")
    depmod -b "${moddir%/lib/modules/*}" "$release"
    cp "$unpack/boot/vmlinuz-$release" "$kernel_dir/vmlinuz"
    # Each wanted module after the modules it needs, each once; built-in ones
    # need nothing.
    awk -v wanted="${GUEST_MODULES[*]}" '
        function name(path) { sub(/.*\//, "", path); sub(/\.ko(\.[a-z]+)?$/, "", path); gsub(/-/, "_", path); return path }
        FILENAME ~ /modules\.builtin$/ { builtin[name($0)] = 1; next }
        { path = $1; sub(/:$/, "", path); deps[name(path)] = $0; file[name(path)] = path }
        function add(p) { if (!(p in seen)) { seen[p] = 1; print p } }
        END {
            n = split(wanted, w, " ")
            for (i = 1; i <= n; i++) {
                m = w[i]
                if (m in builtin) continue
                if (!(m in deps)) { print "missing module " m > "/dev/stderr"; exit 1 }
                k = split(deps[m], d, " ")
                for (j = k; j >= 2; j--) add(d[j])
                add(file[m])
            }
        }' "$moddir/modules.builtin" "$moddir/modules.dep" >"$kernel_dir/modules.paths" ||
        fail "cannot resolve the guest modules from modules.dep"
    while read -r path; do
        base=$(basename "$path")
        case "$base" in
            *.ko) cp "$moddir/$path" "$kernel_dir/modules/$base" ;;
            *.ko.xz) xz -dc "$moddir/$path" >"$kernel_dir/modules/${base%.xz}" ;;
            *) fail "module $path: compression not handled" ;;
        esac
        echo "${base%.xz}" >>"$kernel_dir/modules.order"
    done <"$kernel_dir/modules.paths"
    rm -rf "$unpack"
    echo "${GUEST_MODULES[*]}" >"$kernel_dir/ready"
fi

busybox_dir=$guest_cache/busybox/${busybox_version//:/%}
if [ ! -f "$busybox_dir/ready" ]; then
    rm -rf "$guest_cache/busybox"
    mkdir -p "$busybox_dir"
    deb=$(fetch_deb busybox-static "$guest_cache/busybox")
    dpkg-deb --fsys-tarfile "$deb" | tar -x -O ./bin/busybox >"$busybox_dir/busybox"
    chmod 755 "$busybox_dir/busybox"
    rm -f "$deb"
    touch "$busybox_dir/ready"
fi

# copy_with_libs FILE...: each file and every shared library ldd lists for it,
# at their own paths inside the guest.
copy_with_libs() {
    local file lib
    for file in "$@"; do
        mkdir -p "$root$(dirname "$file")"
        cp -L "$file" "$root$file"
        for lib in $(ldd "$file" | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}'); do
            [ -e "$root$lib" ] && continue
            mkdir -p "$root$(dirname "$lib")"
            cp -L "$lib" "$root$lib"
        done
    done
}
