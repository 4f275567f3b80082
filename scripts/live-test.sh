#!/usr/bin/env bash
# The collector on real kernel devices: boots a QEMU guest (TCG, no network)
# with Debian's current kernel, a scsi_debug tape and disk, a PIIX IDE disk,
# an AHCI disk, and a virtio and an NVMe disk (which the collector cannot
# read, and names), runs `varnok query CLASS --live` for every served class
# and the field's own tools (sg_logs, sg_inq, smartctl) on the same devices,
# and compares the two on the host (tests/live/check.py).
#
#   scripts/live-test.sh [BUILD_DIR]
#
# BUILD_DIR holds a built varnok (default: build, built here as run.sh does).
# The kernel and busybox packages are downloaded once into build-live/ and
# reused while the package index names the same versions.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages --no-recommends "${LIVE_PACKAGES[@]}"

if [ $# -gt 0 ]; then
    build_dir=$(cd "$1" && pwd)
    cmake --build "$build_dir" -j "$(jobs)" --target varnok varnokcollector >/dev/null
else
    build_dir=$repo/build
    build "$build_dir" -DVARNOK_TESTS=OFF >/dev/null
fi
varnok=$build_dir/bin/varnok

work=$repo/build-live
guest_timeout=${VARNOK_LIVE_TIMEOUT:-240}
fail() {
    echo "live test FAILED: $*" >&2
    exit 1
}

# The kernel, its modules and busybox (kernel_dir, busybox_dir), and copy_with_libs.
source "$repo/scripts/guest-kernel.sh"

# ---- the guest's root file system ------------------------------------------

root=$work/root
rm -rf "$root"
mkdir -p "$root/bin" "$root/live/modules"

collector=$(find "$build_dir/bin" -maxdepth 1 -name 'libvarnokcollector.so' | head -n 1)
[ -x "$varnok" ] && [ -n "$collector" ] || fail "no varnok build in $build_dir"
copy_with_libs "$varnok" "$collector" "$(command -v sg_logs)" "$(command -v sg_inq)" \
    "$(command -v sg_wr_mode)" "$(command -v smartctl)"
cp "$busybox_dir/busybox" "$root/bin/busybox"
cp "$repo/tests/live/init" "$root/init"
chmod 755 "$root/init"
cp "$kernel_dir"/modules/*.ko "$root/live/modules/"
sed 's/^scsi_debug\.ko$/scsi_debug.ko add_host=0/' "$kernel_dir/modules.order" >"$root/live/modules.order"

# Every served class, and the host's own device classes that the associations
# pair, with the tape bound to st; with st unbound, the raw pages and two
# families that decode pages 0Dh and 2Fh (the port scan's path); under the
# second and third names, the families those names select and one they do
# not.
served=$("$varnok" classes | awk '$1 == "*" && $2 ~ /^QRVSG_/ {print $2}' | tr '\n' ' ')
cat >"$root/live/config" <<EOF
VARNOK='$varnok'
SERVED='$served'
CLASSES='$served QRVSG_SCSIDevice QRVSG_ATADevice'
UNCLAIMED_CLASSES='QRVSG_SCSISenseRawData QRVSG_LTO4SensePageData QRVSG_RDXUSBSensePageData'
FAMILY_CLASSES='QRVSG_SCSISenseRawData QRVSG_DDS4SensePageData QRVSG_DDS6SensePageData QRVSG_GoVaultSensePageData QRVSG_LTO4SensePageData'
LAST_FAMILY_CLASSES='QRVSG_SCSISenseRawData QRVSG_DDS5SensePageData QRVSG_VS160SensePageData QRVSG_DDS4SensePageData'
SDEBUG_VENDOR='QUANTUM'
SDEBUG_PRODUCT='RDX LTO Gen 4'
FAMILY_VENDOR='QRVTAPE'
FAMILY_PRODUCT='GoVault DAT160'
LAST_FAMILY_PRODUCT='VS160 Gen5'
EOF

run=$work/run
rm -rf "$run"
mkdir -p "$run"
(cd "$root" && find . | cpio -o -H newc --quiet) >"$run/initramfs.cpio"
truncate -s 64M "$run/ide.img" "$run/sata.img" "$run/virtio.img" "$run/nvme.img"

# ---- the guest -----------------------------------------------------------------

echo "== live: booting $kernel_pkg $kernel_version in QEMU (TCG)"
started=$(date +%s)
qemu-system-x86_64 -machine pc -accel tcg -m 512 -smp 2 -nodefaults -no-user-config \
    -display none -nic none -no-reboot \
    -kernel "$kernel_dir/vmlinuz" -initrd "$run/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 rdinit=/init loglevel=4" \
    -serial "file:$run/console.log" -serial "file:$run/results.txt" \
    -drive "file=$run/ide.img,format=raw,if=none,id=ide" \
    -device "ide-hd,drive=ide,bus=ide.0,unit=0,serial=VNK-IDE-0001,model=VARNOK PIIX DISK" \
    -device ahci,id=ahci \
    -drive "file=$run/sata.img,format=raw,if=none,id=sata" \
    -device "ide-hd,drive=sata,bus=ahci.0,serial=VNK-SATA-0001,model=VARNOK AHCI DISK" \
    -drive "file=$run/virtio.img,format=raw,if=none,id=virtio" -device virtio-blk-pci,drive=virtio \
    -drive "file=$run/nvme.img,format=raw,if=none,id=nvme" -device nvme,drive=nvme,serial=VNK-NVME-0001 &
qemu=$!
stop_guest() { kill "$qemu" 2>/dev/null || true; }
trap stop_guest EXIT

guest_failed() {
    echo "---- guest console ($run/console.log)" >&2
    cat "$run/console.log" >&2 || true
    echo "----" >&2
    fail "$@"
}

while kill -0 "$qemu" 2>/dev/null; do
    if [ $(($(date +%s) - started)) -ge "$guest_timeout" ]; then
        stop_guest
        wait "$qemu" 2>/dev/null || true
        guest_failed "the guest did not power off within $guest_timeout s"
    fi
    sleep 0.5
done
wait "$qemu" || guest_failed "QEMU ended with status $?"
trap - EXIT
echo "== live: guest ran $(($(date +%s) - started)) s"

out=$run/out
mkdir -p "$out"
sed -n '/^==== live results begin/,/^==== live results end/p' "$run/results.txt" | sed '1d;$d' | tr -d '\r' |
    base64 -d | tar -x -C "$out" || guest_failed "the guest sent no results"
live_option=0
"$varnok" query --help 2>&1 | grep -q -- --live && live_option=1

# The guest's capture replayed here: every class it queried live, health and
# metrics, from the description alone.
capture=$out/capture
if [ -f "$capture/capture.json" ]; then
    mkdir -p "$capture/replay"
    # replay NAME COMMAND...: COMMAND's output into replay/NAME, its status into replay/NAME.rc.
    replay() {
        local name=$1 status=0
        shift
        "$@" >"$capture/replay/$name" 2>"$capture/replay/$name.err" || status=$?
        echo "$status" >"$capture/replay/$name.rc"
    }
    for class in $(cat "$capture/classes"); do
        replay "$class.json" "$varnok" query "$class" --machine "$capture/capture.json" --format json
    done
    replay health.json "$varnok" health --machine "$capture/capture.json" --format json
    replay metrics.prom "$varnok" metrics --machine "$capture/capture.json"
fi
python3 "$repo/tests/live/check.py" "$out" "$repo/schema" "$live_option" || guest_failed "the live checks found differences"
echo "== live: all checks passed"
