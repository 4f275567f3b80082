#!/usr/bin/env bash
# The install and the Debian package, as an administrator gets them: builds
# the package (scripts/package.sh), checks it with lintian, installs it with
# dpkg into a scratch root and, with the build directory moved away, runs the
# installed varnok, reads its manual page, loads its completion, verifies its
# systemd units and boots a QEMU guest (TCG, no network, a time-out, stopped
# by its pid) in which systemd runs the installed, hardened
# varnok-metrics.service on kernel-emulated drives; then removes the package
# and checks that nothing of it is left. `cmake --install` into another
# prefix, copied elsewhere, must run as well.
#
#   scripts/package-test.sh [BUILD_DIR]   (default build-deb)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
install_packages --no-recommends "${LIVE_PACKAGES[@]}"

build_dir=${1:-$repo/build-deb}
work=$(mktemp -d)
moved=""
cleanup() {
    if [ -n "$moved" ] && [ -d "$moved" ]; then mv "$moved" "$build_dir"; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "package test FAILED: $*" >&2
    exit 1
}

echo "== build the package (scripts/package.sh)"
"$repo/scripts/package.sh" "$build_dir"
debs=("$build_dir"/varnok_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no varnok package in $build_dir"
deb=$work/$(basename "${debs[0]}")
cp "${debs[0]}" "$deb"
version=$(dpkg-deb -f "$deb" Version)
echo "   $(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
[[ $version == 1.0.* ]] || fail "package version $version, not 1.0.x"
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>= ' || fail "no computed dependency on libc6"
# The C++ runtime is linked into each binary (CMakeLists.txt, VARNOK_PRIVATE_RUNTIME).
if dpkg-deb -f "$deb" Depends | grep -q 'libstdc++6'; then fail "the package needs the shared C++ runtime"; fi

echo "== lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.log")"
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reports the lines above"

echo "== install into a scratch root (dpkg --root), the build directory moved away"
scratch=$work/root
mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates"
touch "$scratch/var/lib/dpkg/status"
# The scratch root has no libc6 or libgcc-s1 of its own: the installed
# binaries use the build machine's, which the dependencies above name.
# The maintainer scripts run outside the root, which has no shell, with
# DPKG_ROOT naming it, as they run when dpkg installs into a new system.
dpkg_root() { dpkg --root="$scratch" --log=/dev/null --force-script-chrootless "$@"; }
dpkg_root --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -i: $(cat "$work/dpkg.log")"
moved=$build_dir.moved-away
mv "$build_dir" "$moved"
unset VARNOK_PLUGIN

varnok=$scratch/usr/bin/varnok
# varnok carries the host and the seam, and the plug-in library is all the
# package installs beside it: neither links a library of the package, so
# neither needs a run path, and any it has stays inside the package.
[ "$(ls "$scratch"/usr/lib/*/varnok/)" = libvarnokcollector.so ] ||
    fail "the package's library directory holds more than the plug-in: $(ls "$scratch"/usr/lib/*/varnok/)"
for file in "$varnok" "$scratch"/usr/lib/*/varnok/*.so; do
    dynamic=$(readelf -d "$file")
    if grep -E '\(NEEDED\).*\[lib(hlxcore|varnok)' <<<"$dynamic"; then fail "$file links a library of the package"; fi
    for entry in $(sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p' <<<"$dynamic" | tr ':' ' '); do
        [[ $entry == '$ORIGIN' || $entry == '$ORIGIN/'* ]] || fail "$file has a run path outside \$ORIGIN: $entry"
    done
    if grep -qF "$build_dir" "$file"; then fail "$file holds the build directory's path"; fi
done
[ "$("$varnok" --version)" = "Varnok Collector 1.0" ] || fail "installed varnok --version: $("$varnok" --version 2>&1)"
# varnok finds its library however it is started: by its path, through a
# link to it, through a linked directory, by a relative path.
"$varnok" query QRVSG_SCSISenseRawData --format json --log none >"$work/raw-direct.json" ||
    fail "installed varnok query QRVSG_SCSISenseRawData"
ln -s "$varnok" "$work/varnok-link"
mkdir "$work/linked" && ln -s "$scratch/usr/bin" "$work/linked/bin"
for started in "$work/varnok-link" "$work/linked/bin/varnok" ./varnok; do
    (cd "$scratch/usr/bin" && "$started" query QRVSG_SCSISenseRawData --format json --log none) >"$work/raw-started.json" 2>&1 &&
        cmp -s "$work/raw-direct.json" "$work/raw-started.json" ||
        fail "varnok started as $started: $(head -c 300 "$work/raw-started.json")"
done
# health_status VARNOK [ARGS]: the status of `VARNOK health ARGS`, its report
# in $work/health.txt.
health_status() {
    local status=0
    "$@" >"$work/health.txt" 2>&1 || status=$?
    echo "$status"
}
# The installed copy of the sample machine gives the built-in one's report,
# with verdict bits (the sample has WARNING and FAILING drives), not an error.
builtin_status=$(health_status "$varnok" health)
cp "$work/health.txt" "$work/health-builtin.txt"
status=$(health_status "$varnok" health --machine "$scratch/usr/share/varnok/sample.json")
[ "$status" -eq "$builtin_status" ] && cmp -s "$work/health.txt" "$work/health-builtin.txt" ||
    fail "installed varnok health on the installed sample machine: exit $status, the built-in one $builtin_status:" \
        "$(diff "$work/health-builtin.txt" "$work/health.txt")"
[ $((status & 12)) -eq 12 ] && [ $((status & ~28)) -eq 0 ] ||
    fail "installed varnok health on the sample machine: exit $status: $(cat "$work/health.txt")"
schema_options=()
for file in "$scratch"/usr/share/varnok/schema/*.mof; do schema_options+=(--schema "$file"); done
"$varnok" query QRVSG_IDESMARTAttrib "${schema_options[@]}" --format json --log none >"$work/installed-schema.json" ||
    fail "a query on the installed schema files"
"$varnok" query QRVSG_IDESMARTAttrib --format json --log none | cmp -s - "$work/installed-schema.json" ||
    fail "the installed schema files do not give what the built-in schema gives"
echo "   varnok --version, health on the installed sample machine (exit $status), the installed schema files"

echo "== manual page"
page=$scratch/usr/share/man/man1/varnok.1.gz
MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man-warnings.txt" || fail "man -l $page"
[ ! -s "$work/man-warnings.txt" ] || fail "man warns: $(cat "$work/man-warnings.txt")"
# Every command and every option that --help shows is in the manual page.
help_words=$("$varnok" --help | awk '/^Subcommands:/ {s = 1; next} s && NF {print $1}')
for command in "" $help_words; do
    for option in $($varnok $command --help | grep -oE '^ +(-h,)?--[a-z-]+' | sed 's/.*--/--/'); do
        grep -qF -- "$option" "$work/man.txt" || fail "the manual page does not name ${command:-varnok} $option"
    done
    [ -z "$command" ] || grep -q "^       $command" "$work/man.txt" || fail "the manual page has no entry for $command"
done
echo "   renders without warnings; names every command and option of --help"

echo "== bash completion"
completion=$scratch/usr/share/bash-completion/completions/varnok
bash -n "$completion" || fail "bash -n $completion"
# complete_line LINE: what the completion offers at the end of LINE, sorted,
# on one line.
cat >"$work/complete.sh" <<'SCRIPT'
source /usr/share/bash-completion/bash_completion
source "$1"
line=$2
read -ra COMP_WORDS <<<"$line"
[[ $line == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line
COMP_POINT=${#line}
_varnok
[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
SCRIPT
complete_line() { PATH="$scratch/usr/bin:$PATH" bash "$work/complete.sh" "$completion" "$1"; }
schema=$scratch/usr/share/varnok/schema
while IFS='|' read -r line expected; do
    got=$(complete_line "$line")
    [ "$got" = "$expected" ] || fail "completing '$line': '$got', expected '$expected'"
done <<CASES
varnok |capture classes health metrics query
varnok --v|--version
varnok query --fo|--format
varnok query --format |json mof table
varnok health --format |json table
varnok metrics --log |all errors none
varnok metrics --textfile|--textfile-dir
varnok capture --an|--anonymize
varnok query QRVSG_IDESMARTErr|QRVSG_IDESMARTError QRVSG_IDESMARTErrorCmdData QRVSG_IDESMARTErrorLog
varnok query --format json QRVSG_DDS|QRVSG_DDS4SensePageData QRVSG_DDS5SensePageData QRVSG_DDS6SensePageData
varnok query --schema $schema/10_devices.mof QRVSG_|QRVSG_ATADevice QRVSG_SCSIDevice
varnok query QRVSG_ATADevice QRVSG_|
varnok health --machine $scratch/usr/share/varnok/sam|$scratch/usr/share/varnok/sample.json
CASES
# Every option of each command's --help is offered.
for command in $help_words; do
    offered=$(complete_line "varnok $command --")
    for option in $($varnok "$command" --help | grep -oE '^ +(-h,)?--[a-z-]+' | sed 's/.*--/--/'); do
        grep -qw -- "$option" <<<"$offered" || fail "the completion does not offer $command $option"
    done
done
echo "   bash -n; commands, options, option values, files and class names"

echo "== systemd units"
units=$scratch/usr/lib/systemd/system
# systemd-analyze looks for the units these depend on (sysinit.target and
# the others) inside the root: the build machine's targets stand in.
mkdir -p "$scratch/etc/systemd/system"
cp /usr/lib/systemd/system/*.target "$scratch/etc/systemd/system/"
MANPATH=$scratch/usr/share/man systemd-analyze verify --root="$scratch" \
    "$units/varnok-metrics.service" "$units/varnok-metrics.timer" >"$work/verify.log" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$work/verify.log")"
[ ! -s "$work/verify.log" ] || fail "systemd-analyze verify: $(cat "$work/verify.log")"
systemd-analyze security --offline=yes --root="$scratch" "$units/varnok-metrics.service" >"$work/security.log" 2>&1 ||
    fail "systemd-analyze security: $(cat "$work/security.log")"
echo "   verify clean; $(grep -o 'Overall exposure level.*' "$work/security.log")"
[ -z "$(find "$scratch/etc/systemd/system" -name '*.wants' -o -name 'varnok*')" ] || fail "the package enabled a unit"
rm -r "$scratch/etc/systemd"

echo "== the service in a systemd guest (QEMU): varnok-metrics.service on a scsi_debug disk and tape and an IDE disk"
# The guest: the installed package tree, the build machine's systemd and
# the libraries both need, the storage modules; tests/service/init hands
# over to systemd, which runs tests/service/check.
source "$repo/scripts/guest-kernel.sh"
guest=$work/guest
root=$guest/root
mkdir -p "$root/bin" "$root/live/modules" "$root/etc/systemd/system/varnok-metrics.service.d"
cp -a "$scratch/usr" "$root/"
copy_with_libs /usr/lib/systemd/systemd /usr/bin/systemctl
for lib in $(ldd "$scratch/usr/bin/varnok" "$scratch"/usr/lib/*/varnok/*.so |
    awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// && NF == 2 {print $1}' | grep -v "^$scratch/" | sort -u); do
    [ -e "$root$lib" ] && continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
done
# The package's maintainer scripts, the files it installed (they are deleted
# on removal), and what the scripts run: the helpers of init-system-helpers
# and the perl of perl-base, both essential.
mkdir -p "$root/varnok-package"
for script in postinst prerm postrm; do
    install -m 755 "$scratch/var/lib/dpkg/info/varnok.$script" "$root/varnok-package/$script"
done
while read -r path; do
    [ -d "$scratch$path" ] || echo "$path"
done <"$scratch/var/lib/dpkg/info/varnok.list" >"$root/varnok-package/files"
# Its directories, deepest first: dpkg removes those the removal leaves empty.
while read -r path; do
    [ ! -d "$scratch$path" ] || [ "$path" = /. ] || echo "$path"
done <"$scratch/var/lib/dpkg/info/varnok.list" | sort -r >"$root/varnok-package/directories"
copy_with_libs /usr/bin/perl
cp /usr/bin/deb-systemd-helper /usr/bin/deb-systemd-invoke "$root/usr/bin/"
for file in $(dpkg -L perl-base | grep -E '^/usr/(lib|share)/.*perl'); do
    [ -f "$file" ] && [ ! -e "$root$file" ] || continue
    mkdir -p "$root$(dirname "$file")"
    cp -L "$file" "$root$file"
done
cp "$busybox_dir/busybox" "$root/bin/busybox"
cp "$kernel_dir"/modules/*.ko "$root/live/modules/"
cp "$kernel_dir/modules.order" "$root/live/modules.order"
install -m 755 "$repo/tests/service/init" "$root/init"
install -m 755 "$repo/tests/service/check" "$root/check"
# The targets the units are ordered after, as in the check above; a unit
# that runs the check; the service's output into a file (there is no journal).
cp /usr/lib/systemd/system/*.target "$root/etc/systemd/system/"
cat >"$root/etc/systemd/system/varnok-check.target" <<'UNIT'
[Unit]
Description=The varnok service check
Requires=varnok-check.service
After=varnok-check.service
UNIT
cat >"$root/etc/systemd/system/varnok-check.service" <<'UNIT'
[Unit]
DefaultDependencies=no
[Service]
Type=oneshot
ExecStart=/bin/busybox sh /check
StandardOutput=tty
TTYPath=/dev/console
UNIT
cat >"$root/etc/systemd/system/varnok-metrics.service.d/output.conf" <<'UNIT'
[Service]
StandardOutput=append:/run/varnok-metrics.log
StandardError=append:/run/varnok-metrics.log
UNIT
echo 'root:x:0:0:root:/root:/bin/sh' >"$root/etc/passwd"
echo 'root:x:0:' >"$root/etc/group"
: >"$root/etc/machine-id"
(cd "$root" && find . | cpio -o -H newc --quiet) >"$guest/initramfs.cpio"
truncate -s 64M "$guest/ide.img"

started=$(date +%s)
qemu-system-x86_64 -machine pc -accel tcg -m 768 -smp 2 -nodefaults -no-user-config \
    -display none -nic none -no-reboot \
    -kernel "$kernel_dir/vmlinuz" -initrd "$guest/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 rdinit=/init loglevel=4 systemd.unit=varnok-check.target systemd.log_target=console" \
    -serial "file:$guest/console.log" -serial "file:$guest/results.txt" \
    -drive "file=$guest/ide.img,format=raw,if=none,id=ide" \
    -device "ide-hd,drive=ide,bus=ide.0,unit=0,serial=VNK-IDE-0001,model=VARNOK PIIX DISK" &
qemu=$!
guest_failed() {
    echo "---- guest console ($guest/console.log)" >&2
    tail -n 60 "$guest/console.log" >&2 || true
    echo "----" >&2
    fail "$@"
}
while kill -0 "$qemu" 2>/dev/null; do
    if [ $(($(date +%s) - started)) -ge 180 ]; then
        kill "$qemu" 2>/dev/null || true
        wait "$qemu" 2>/dev/null || true
        guest_failed "the service guest did not power off within 180 s"
    fi
    sleep 0.5
done
wait "$qemu" || guest_failed "QEMU ended with status $?"
results=$guest/out
mkdir -p "$results"
sed -n '/^==== service results begin/,/^==== service results end/p' "$guest/results.txt" | sed '1d;$d' |
    tr -d '\r' | base64 -d | tar -x -C "$results" || guest_failed "the service guest sent no results"
shown() { echo "$(cat "$results/result" 2>/dev/null); output: $(cat "$results/varnok-metrics.log" 2>/dev/null)"; }
[ "$(cat "$results/timer-enabled")" = disabled ] || guest_failed "the timer is $(cat "$results/timer-enabled"), not disabled"
grep -qx 'ActiveState=active' "$results/timer" && grep -q '^NextElapseUSecRealtime=.' "$results/timer" ||
    guest_failed "the started timer is not waiting for its next run: $(cat "$results/timer")"
[ "$(cat "$results/start-status")" = 0 ] || guest_failed "systemctl start varnok-metrics.service failed: $(shown)"
grep -qx 'Result=success' "$results/result" && grep -qx 'ExecMainStatus=0' "$results/result" ||
    guest_failed "varnok-metrics.service did not succeed: $(shown)"
grep -q -- '^-rw-r--r-- .* varnok\.prom$' "$results/textfile-dir" ||
    guest_failed "no varnok.prom of mode 0644: $(cat "$results/textfile-dir")"
# Both SCSI devices read through their sg nodes; the IDE disk's SMART data
# read with ATA PASS-THROUGH by the service, which has no capability at all:
# access to the sg nodes is all it needs.
[ "$(grep -c '^varnok_health_verdict{device="scsi:' "$results/varnok.prom")" -eq 2 ] ||
    guest_failed "varnok.prom has not both scsi_debug devices: $(grep '^varnok_health_verdict' "$results/varnok.prom")"
grep -q '^varnok_smart_attribute_value{device="ata:VNK-IDE-0001",' "$results/varnok.prom" ||
    guest_failed "varnok.prom has no SMART attribute of the IDE disk: $(grep '^varnok_health_verdict' "$results/varnok.prom")"
[ "$(cat "$results/postinst-status")" = 0 ] || guest_failed "postinst configure failed"
grep -qx varnok-metrics.timer "$results/enabled-links" ||
    guest_failed "systemctl enable made no timers.target.wants link: $(cat "$results/enabled-links")"
[ "$(cat "$results/prerm-status")" = 0 ] && [ "$(grep -c '^ActiveState=inactive$' "$results/after-prerm")" -eq 2 ] ||
    guest_failed "prerm remove did not stop the timer and the service: $(tr '\n' ' ' <"$results/after-prerm")"
[ "$(cat "$results/postrm-remove-status")" = 0 ] && grep -qx 'LoadState=masked' "$results/removed" ||
    guest_failed "after postrm remove the timer is not masked: $(cat "$results/removed")"
[ "$(cat "$results/postrm-purge-status")" = 0 ] && grep -qx 'LoadState=not-found' "$results/purged" ||
    guest_failed "after postrm purge systemd still knows the timer: $(cat "$results/purged")"
[ ! -s "$results/left" ] || guest_failed "left after the purge: $(tr '\n' ' ' <"$results/left")"
echo "   the unit as systemd loaded it: $(tr '\n' ' ' <"$results/sandbox")"
echo "   the hardened service wrote varnok.prom (0644) with both SCSI devices and the IDE disk's SMART data;" \
    "the timer is not enabled, and once started waits for its next run; enabled, then removed (stopped, masked)" \
    "and purged, nothing of it is left; the guest ran $(($(date +%s) - started)) s"

echo "== enable the timer, remove the package, purge it"
package_status() { dpkg-query --root="$scratch" -W -f='${Status}' varnok 2>/dev/null || echo "not known"; }
wants=etc/systemd/system/timers.target.wants/varnok-metrics.timer
systemctl --root="$scratch" enable varnok-metrics.timer >/dev/null 2>&1 || fail "systemctl --root enable varnok-metrics.timer"
[ -L "$scratch/$wants" ] || fail "systemctl --root enable made no $wants"
dpkg_root -r varnok >"$work/dpkg-remove.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg-remove.log")"
# Removed, the package's links and what the helper recorded of them stay
# until the purge, the timer masked; dpkg still knows the package to purge.
[ "$(package_status)" = "deinstall ok config-files" ] || fail "after dpkg -r the package is '$(package_status)'"
[ "$(readlink "$scratch/etc/systemd/system/varnok-metrics.timer")" = /dev/null ] || fail "dpkg -r did not mask the timer"
left=$(cd "$scratch" && find . -mindepth 1 -not -path './var/lib/dpkg*' -not -path './var/lib/systemd/*' \
    -not -path "./$wants" -not -path ./etc/systemd/system/varnok-metrics.timer -not -type d)
[ -z "$left" ] || fail "files left after dpkg -r: $left"
dpkg_root -P varnok >"$work/dpkg-purge.log" 2>&1 || fail "dpkg -P: $(cat "$work/dpkg-purge.log")"
[ "$(package_status)" = "not known" ] || fail "after dpkg -P the package is '$(package_status)'"
left=$(cd "$scratch" && find . -mindepth 1 -not -path './var/lib/dpkg*' \( -not -type d -o -name '*varnok*' \))
[ -z "$left" ] || fail "left after dpkg -P: $left"
echo "   enabled, removed (config-files, the timer masked), purged: nothing left, no link"
mv "$moved" "$build_dir"
moved=""

echo "== cmake --install into another prefix, then the tree copied elsewhere"
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cp -a "$work/prefix" "$work/copied"
rm -rf "$work/prefix"
[ "$("$work/copied/bin/varnok" --version)" = "Varnok Collector 1.0" ] || fail "the copied install does not run"
copied_status=$(health_status "$work/copied/bin/varnok" health --machine "$work/copied/share/varnok/sample.json")
[ "$copied_status" -eq "$status" ] || fail "the copied install's health: exit $copied_status, not $status"
echo "== package test passed"
