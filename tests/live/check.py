#!/usr/bin/env python3
"""Compares what `varnok query --live` read in the live-test guest with what
the field's own tools (sg_logs, sg_inq, smartctl) read from the same devices.

    check.py RESULTS_DIR SCHEMA_DIR LIVE

RESULTS_DIR is what the guest sent (tests/live/init writes it): one folder per
phase ("with-driver": the tape bound to st; "without-driver": st unbound;
"families" and "last-families": both scsi_debug devices rescanned under other
names, a cartridge drive's first),
each with the device table, every query's JSON, core log and exit status, the
kernel's trace of the SCSI commands dispatched while varnok ran, and the
tools' outputs. SCHEMA_DIR holds the MOF files whose TAPE_* qualifiers say
how the vendor pages decode. LIVE is 1 when the varnok build offers --live;
without it only the devices and the tools are checked and the run fails with
"live backend not present". Prints one line per check; exits 1 if any failed.
"""

import json
import re
import sys
from pathlib import Path

# The product keywords of the tape families and the vendor classes they
# select (matched in the lower-cased product followed by the vendor).
FAMILY_KEYWORDS = {
    "QRVSG_DDS4SensePageData": ["dat"],
    "QRVSG_DDS6SensePageData": ["dat160", "dds gen6"],
    "QRVSG_DDS5SensePageData": ["gen5"],
    "QRVSG_VS160SensePageData": ["vs160"],
    "QRVSG_QuantumSensePageData": ["quantum"],
    "QRVSG_GoVaultSensePageData": ["govault"],
    "QRVSG_RDXUSBSensePageData": ["rdx"],
    "QRVSG_LTO4SensePageData": ["lto gen 4"],
}
SWEEP_KEYWORDS = sorted({k for words in FAMILY_KEYWORDS.values() for k in words})
RAW_CLASS = "QRVSG_SCSISenseRawData"
SMART_CLASSES = ["QRVSG_IDESMARTAttrib", "QRVSG_IDESMARTErrorLog", "QRVSG_IDESMARTError",
                 "QRVSG_IDESMARTErrorCmdData", "QRVSG_IDESMARTRecordInLog", "QRVSG_IDESMARTLogCmdData"]

# What the read-only backend may send. SCSI: INQUIRY, LOG SENSE with PPC and
# SP clear. ATA (inside ATA PASS-THROUGH (16)): IDENTIFY DEVICE and the SMART
# read subcommands READ DATA, READ THRESHOLDS, RETURN STATUS and READ LOG.
INQUIRY, LOG_SENSE, ATA_16 = 0x12, 0x4D, 0x85
ATA_IDENTIFY, ATA_SMART = 0xEC, 0xB0
SMART_READS = {0xD0: "READ DATA", 0xD1: "READ THRESHOLDS", 0xDA: "RETURN STATUS", 0xD5: "READ LOG"}
# The serial numbers scripts/live-test.sh gives QEMU's disks.
GUEST_ATA_SERIALS = ["VNK-IDE-0001", "VNK-SATA-0001"]


class Report:
    def __init__(self):
        self.failures = 0

    def check(self, ok, what, detail=""):
        print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else "\n       " + detail))
        if not ok:
            self.failures += 1
        return ok


# ---- the schema's decoding qualifiers ------------------------------------------

def mof_tokens(text):
    """Tokens of a MOF file: strings, numbers, names and punctuation, comments dropped."""
    pattern = re.compile(r'\s+|//[^\n]*|/\*.*?\*/|"(?:[^"\\]|\\.)*"|0[xX][0-9a-fA-F]+|-?\d+|\w+|.', re.S)
    for match in pattern.finditer(text):
        token = match.group(0)
        if not token.isspace() and not token.startswith("//") and not token.startswith("/*"):
            yield token


def mof_value(token):
    if token.startswith('"'):
        return token[1:-1]
    if re.fullmatch(r"0[xX][0-9a-fA-F]+|-?\d+", token):
        return int(token, 0)
    return token


def load_classes(schema_dir):
    """{class: {"base": name, "properties": [(name, type, is_array, [(qualifier, value)])]}}"""
    classes = {}
    for path in sorted(Path(schema_dir).glob("*.mof")):
        tokens = list(mof_tokens(path.read_text()))
        i = 0
        qualifiers = []
        current = None
        while i < len(tokens):
            token = tokens[i]
            if token == "[":
                qualifiers = []
                i += 1
                while tokens[i] != "]":
                    name = tokens[i]
                    value = None
                    i += 1
                    if tokens[i] == "(":
                        value = mof_value(tokens[i + 1])
                        i += 1
                        while tokens[i] != ")":
                            i += 1
                        i += 1
                    qualifiers.append((name, value))
                    if tokens[i] == ",":
                        i += 1
                i += 1
            elif token == "class" and current is None:
                current = tokens[i + 1]
                base = tokens[i + 3] if tokens[i + 2] == ":" else None
                classes[current] = {"base": base, "properties": []}
                qualifiers = []
                while tokens[i] != "{":
                    i += 1
                i += 1
            elif token == "}" and current is not None:
                current = None
                i += 2  # "}" ";"
            elif token == "Qualifier":
                while tokens[i] != ";":
                    i += 1
                i += 1
            elif current is not None:
                # TYPE [REF] NAME [ "[" "]" ] ";"
                j = i
                while tokens[j] != ";":
                    j += 1
                words = tokens[i:j]
                is_array = words[-2:] == ["[", "]"]
                if is_array:
                    words = words[:-2]
                classes[current]["properties"].append((words[-1], words[0], is_array, qualifiers))
                qualifiers = []
                i = j + 1
            else:
                i += 1
    return classes


def all_properties(classes, name):
    chain = []
    while name:
        chain.append(name)
        name = classes[name]["base"]
    return [p for c in reversed(chain) for p in classes[c]["properties"]]


# ---- log pages -------------------------------------------------------------------

def split_pages(data):
    """The pages of sg_logs --all --raw, in the order read: [(page code byte, bytes)]."""
    pages, offset = [], 0
    while offset + 4 <= len(data):
        length = 4 + (data[offset + 2] << 8 | data[offset + 3])
        pages.append((data[offset], data[offset:offset + length]))
        offset += length
    return pages, offset == len(data)


def parameters(page):
    """[(code, value bytes)] of one log page; malformed tails end the list."""
    result, offset, end = [], 4, len(page)
    while offset + 4 <= end:
        code = page[offset] << 8 | page[offset + 1]
        length = page[offset + 3]
        if offset + 4 + length > end:
            break
        result.append((code, page[offset + 4:offset + 4 + length]))
        offset += 4 + length
    return result


def big_endian(data):
    value = 0
    for byte in data:
        value = (value << 8 | byte) & 0xFFFFFFFFFFFFFFFF
    return value


def text(data):
    return bytes(data).split(b"\0", 1)[0].decode("latin-1")


def decode_property(ptype, qualifiers, pages):
    """The value a decoded vendor property must have for these pages, or None
    when it must be absent. Byte start/end and bit mask act on the TAPE_PAGE
    written after them; TAPE_PARAMETER must follow its TAPE_PAGE directly."""
    widths = {"uint16": 0xFFFF, "uint32": 0xFFFFFFFF, "uint64": 0xFFFFFFFFFFFFFFFF}
    start = end = mask = None
    value = None
    k = 0
    while k < len(qualifiers):
        name, q = qualifiers[k]
        if name == "TAPE_PAGE":
            k += 1
            if k < len(qualifiers) and qualifiers[k][0] == "TAPE_PARAMETER":
                page = next((p for code, p in pages if code == q), None)
                matches = [v for c, v in parameters(page) if c == qualifiers[k][1]] if page else []
                if start is not None and end is not None:
                    for field in (m[:end - start + 1] for m in matches):
                        if ptype == "string":
                            value = text(field)
                        elif ptype == "boolean":
                            if mask is not None:
                                value = big_endian(field) & mask != 0
                        elif ptype in widths:
                            value = big_endian(field) & widths[ptype]
                elif matches:
                    whole = matches[0]
                    if ptype == "string":
                        value = text(whole)
                    elif ptype == "boolean":
                        value = big_endian(whole) & 1 == 1
                    elif ptype in widths:
                        value = big_endian(whole) & widths[ptype]
        elif name == "TAPE_BYTE_START":
            start = q
        elif name == "TAPE_BYTE_END":
            end = q
        elif name == "TAPE_BIT_MASK":
            mask = q
        k += 1
    return value


# ---- the guest's results -------------------------------------------------------

class Device:
    def __init__(self, line):
        fields = line.split("|")
        self.hctl = fields[0]
        self.host, self.channel, self.target, self.lun = (int(x) for x in fields[0].split(":"))
        self.type = int(fields[1])
        self.host_driver, self.driver, self.sg, self.block = fields[2:6]
        self.tape_node = fields[8] if len(fields) > 8 else "-"  # st's non-rewinding node
        self.address = f"Port:{self.host}|Target:{self.target}|Bus:{self.channel}|Lun:{self.lun}"

    def __str__(self):
        return f"{self.hctl} ({self.host_driver}, type {self.type})"


class Phase:
    def __init__(self, directory):
        self.dir = Path(directory)
        self.name = self.dir.name
        self.devices = [Device(line) for line in (self.dir / "devices").read_text().splitlines() if line]

    def file(self, name):
        path = self.dir / name
        return path.read_bytes() if path.exists() else None

    def one(self, host_driver, type_=None):
        found = [d for d in self.devices if d.host_driver == host_driver and (type_ is None or d.type == type_)]
        return found[0] if len(found) == 1 else None

    def inquiry(self, device):
        data = self.file(device.hctl + ".inq") or b""
        return text(data[8:16]), text(data[16:32])

    def pages(self, device):
        return split_pages(self.file(device.hctl + ".logs") or b"")

    def smart(self, device):
        data = self.file(device.hctl + ".smart.json")
        return json.loads(data) if data else None

    def query(self, cls):
        data = self.file(cls + ".json")
        return json.loads(data) if data else None

    def log(self, cls):
        data = self.file(cls + ".log") or b""
        return [json.loads(line) for line in data.decode("utf-8", "replace").splitlines() if line.strip()]

    def trace(self):
        return (self.file(self.trace_name) or b"").decode("latin-1")

    trace_name = "trace"

    @staticmethod
    def with_trace(phase, name):
        """The phase with another of its traces as its trace."""
        other = Phase(phase.dir)
        other.trace_name = name
        return other


def instances(result, cls=None):
    return [i for i in (result or {}).get("instances", []) if cls is None or i["class"] == cls]


def expected_node(device):
    """The node an admin uses for the device: st's non-rewinding tape node,
    sd's block node, else the SCSI generic node."""
    if device.type == 1 and device.driver == "st" and device.tape_node != "-":
        return "/dev/" + device.tape_node
    if device.type == 0 and device.driver == "sd" and device.block != "-":
        return "/dev/" + device.block
    return "/dev/" + device.sg if device.sg != "-" else None


def check_health_nodes(r, phase):
    data = phase.file("health.json")
    r.check(data is not None, f"{phase.name}: varnok health --live wrote its report",
            (phase.file("health.err") or b"").decode("utf-8", "replace")[:400])
    if data is None:
        return
    report = json.loads(data)
    by_id = {d["id"]: d for d in report.get("devices", [])}
    for device in phase.devices:
        found = by_id.get("scsi:" + device.address)
        if found is None:
            continue
        r.check(found.get("node") == expected_node(device),
                f"{phase.name}: health gives {device} the node {expected_node(device)}", f"health: {found.get('node')}")
    ata_nodes = {expected_node(d) for d in phase.devices if d.host_driver in ("ata_piix", "ahci") and d.type == 0}
    for found in report.get("devices", []):
        if found["kind"] == "ata":
            r.check(found.get("node") in ata_nodes, f"{phase.name}: health gives ATA disk {found['id']} its block node",
                    f"health: {found.get('node')}, ATA disks: {sorted(n for n in ata_nodes if n)}")
    tape = phase.one("scsi_debug", 1)
    if tape is not None and tape.driver == "st":
        r.check(by_id.get("scsi:" + tape.address, {}).get("node", "").startswith("/dev/nst"),
                f"{phase.name}: the tape bound to st answers on its nst node in health", str(by_id.get("scsi:" + tape.address)))


# The block devices health names as not read, by name, with their reason code.
UNREAD_DISKS = {"vda": ("virtio", "virtio"), "nvme0n1": ("nvme", "nvme")}


def check_unread(r, phase):
    """health --live names the virtio and the NVMe disk with their reasons,
    no device that is no drive, and no disk a drive of the report answers on;
    in the capture phase metrics has a varnok_device_unread series for each."""
    data = phase.file("health.json")
    if data is None:
        return
    report = json.loads(data)
    blocks = (phase.file("blocks") or b"").decode().split()
    unread = {u["node"].rsplit("/", 1)[-1]: u for u in report.get("unread", [])}
    for name, (kind, code) in UNREAD_DISKS.items():
        got = unread.get(name, {})
        r.check(name in blocks and got.get("kind") == kind and got.get("code") == code and got.get("text"),
                f"{phase.name}: health names the {kind} disk /dev/{name} as not read ({code}): {got.get('text', '')[:70]}",
                f"block devices {blocks}, unread {sorted(unread)}")
    drive_nodes = {d.get("node", "").rsplit("/", 1)[-1] for d in report.get("devices", [])}
    wrong = [n for n in unread if n.startswith(("loop", "ram", "zram", "dm-", "md")) or n in drive_nodes]
    r.check(not wrong, f"{phase.name}: no device that is no drive, and no drive's own disk, among the unread",
            f"{wrong}")
    metrics = phase.file("metrics.prom")
    if metrics is not None:
        for name, (kind, code) in UNREAD_DISKS.items():
            line = f'varnok_device_unread{{node="/dev/{name}",kind="{kind}",reason="{code}"}} 1'
            r.check(line in metrics.decode("utf-8", "replace").splitlines(), f"{phase.name}: metrics has {line}")


def check_unit_serials(r, phase):
    """Each scsi_debug device (all are read in this phase) whose unit serial
    number page sysfs shows has that serial in health's identification and
    in varnok_device_info."""
    data, metrics = phase.file("health.json"), (phase.file("metrics.prom") or b"").decode("utf-8", "replace")
    by_id = {d["id"]: d for d in json.loads(data).get("devices", [])} if data else {}
    checked = 0
    for device in (d for d in phase.devices if d.host_driver == "scsi_debug"):
        page = phase.file(device.hctl + ".vpd80") or b""
        if len(page) <= 4:
            continue
        serial = page[4:4 + int.from_bytes(page[2:4], "big")].split(b"\0")[0].decode("latin-1").strip()
        if not serial:
            continue
        checked += 1
        found = by_id.get("scsi:" + device.address, {})
        r.check(found.get("identification", "").endswith(", serial " + serial),
                f"{phase.name}: health names {device} with its unit serial number {serial}",
                f"identification {found.get('identification')}")
        r.check(f'serial="{serial}"' in "".join(l for l in metrics.splitlines()
                                                 if l.startswith(f'varnok_device_info{{device="scsi:{device.address}"')),
                f"{phase.name}: varnok_device_info of {device} carries serial {serial}")
    r.check(checked > 0, f"{phase.name}: a SCSI drive read has a unit serial number page")


def check_devices(r, phase, tape_driver):
    tape = phase.one("scsi_debug", 1)
    r.check(tape is not None and tape.driver == tape_driver,
            f"{phase.name}: one scsi_debug tape, upper driver {tape_driver}", f"devices: {[str(d) for d in phase.devices]}")
    r.check(phase.one("scsi_debug", 0) is not None and phase.one("scsi_debug", 0).driver == "sd",
            f"{phase.name}: one scsi_debug disk bound to sd")
    for host in ("ata_piix", "ahci"):
        d = phase.one(host, 0)
        r.check(d is not None and d.driver == "sd", f"{phase.name}: one {host} disk bound to sd")


def check_tools(r, phase):
    for device in phase.devices:
        if device.host_driver == "scsi_debug":
            pages, whole = phase.pages(device)
            ok = whole and len(pages) >= 1 and pages[0][0] & 0x3F == 0
            r.check(ok, f"{phase.name}: sg_logs read the pages of {device}",
                    (phase.file(device.hctl + ".logs.err") or b"").decode(errors="replace"))
        else:
            smart = phase.smart(device)
            status = (smart or {}).get("smartctl", {}).get("exit_status", 255)
            r.check(smart is not None and status & 7 == 0, f"{phase.name}: smartctl read {device}",
                    f"exit status {status}")
        vendor, product = phase.inquiry(device)
        r.check(len(vendor) > 0, f"{phase.name}: sg_inq read {device}")


def check_classes_live(r, phase, served):
    listing = (phase.file("classes-live") or b"").decode(errors="replace")
    starred = [line[2:] for line in listing.splitlines() if line.startswith("* QRVSG_")]
    rc = (phase.file("classes-live.rc") or b"?").decode().strip()
    r.check(rc == "0" and starred == served, f"{phase.name}: varnok classes --live lists the {len(served)} served classes",
            f"exit {rc}: {listing[:300]}")


def check_queries(r, phase, classes):
    for cls in classes:
        rc = (phase.file(cls + ".rc") or b"?").decode().strip()
        result = phase.query(cls)
        err = (phase.file(cls + ".err") or b"").decode(errors="replace").strip()
        r.check(rc == "0" and result is not None and "error" not in result,
                f"{phase.name}: varnok query {cls} --live succeeded", f"exit {rc}: {err[:400]}")


def sense_devices(phase):
    """The scsi_debug devices the collector reads pages from: every tape and
    disk whose product names a family (the port scan reads unclaimed tapes
    whatever their product)."""
    result = []
    for device in phase.devices:
        if device.host_driver != "scsi_debug":
            continue
        vendor, product = phase.inquiry(device)
        unclaimed_tape = device.type == 1 and device.driver == "-"
        if unclaimed_tape or any(k in product.lower() for k in SWEEP_KEYWORDS):
            result.append(device)
    return result


def check_raw_pages(r, phase):
    raw = instances(phase.query(RAW_CLASS), RAW_CLASS)
    expected_count = 0
    for device in sense_devices(phase):
        pages, _ = phase.pages(device)
        if not pages:
            r.check(False, f"{phase.name}: sg_logs pages of {device}")
            continue
        supported = list(pages[0][1][4:])
        by_code = {code: bytes(page) for code, page in pages}
        mine = [i["properties"] for i in raw if i["properties"]["instanceID"].startswith(device.address + "|Page:")]
        got = [p["pageNumber"] for p in mine]
        r.check(got == supported, f"{phase.name}: {device}: pages read equal sg_logs' supported list {supported}",
                f"varnok read {got}")
        expected_count += len(supported)
        for p in mine:
            code = p["pageNumber"]
            r.check(bytes(p["rawData"]) == by_code.get(code) and p["instanceID"] == f"{device.address}|Page:{code:x}",
                    f"{phase.name}: {device}: page {code:02x}h bytes equal sg_logs --raw",
                    f"varnok {bytes(p['rawData']).hex()} id {p['instanceID']}, sg_logs {(by_code.get(code) or b'').hex()}")
    r.check(len(raw) == expected_count, f"{phase.name}: {expected_count} raw page instances, none of other devices",
            f"got {[i['properties']['instanceID'] for i in raw]}")


def check_failure_prediction(r, phase):
    """Each device read whose page 2Fh (sg_logs' reading) reports ASC 5Dh is
    FAILING in health with the failure-prediction reason, as smartctl judges
    it; the guest switched the TEST bit on, so at least one does."""
    data = phase.file("health.json")
    by_id = {d["id"]: d for d in json.loads(data).get("devices", [])} if data else {}
    predicted = []
    for device in sense_devices(phase):
        pages, _ = phase.pages(device)
        page = dict(pages).get(0x2F)
        values = dict(parameters(page)) if page else {}
        exception = values.get(0, b"")
        if len(exception) < 2 or exception[0] != 0x5D:
            continue
        predicted.append(device)
        found = by_id.get("scsi:" + device.address, {})
        codes = [reason["code"] for reason in found.get("reasons", [])]
        r.check(found.get("verdict") == "FAILING" and "failure-prediction" in codes,
                f"{phase.name}: {device} reports ASC 5Dh ASCQ {exception[1]:02X}h on page 2Fh and health calls it FAILING",
                f"health: {found.get('verdict')} {codes}")
    r.check(bool(predicted), f"{phase.name}: a device read reports a failure prediction on page 2Fh (the TEST bit)",
            f"devices read: {[str(d) for d in sense_devices(phase)]}")


def collector_tape(device, product):
    """Tapes to the collector: type 01h devices, and the cartridge drives that
    present themselves as disks."""
    return device.type == 1 or "GoVault" in product or "RDX-USB" in product


def check_vendor_pages(r, phase, classes, schema):
    for cls in (c for c in FAMILY_KEYWORDS if c in classes):
        got = {i["properties"].get("instanceID"): i["properties"] for i in instances(phase.query(cls), cls)}
        expected = []
        for device in sense_devices(phase):
            vendor, product = phase.inquiry(device)
            match_text = (product + vendor).lower()
            if collector_tape(device, product) and any(k in match_text for k in FAMILY_KEYWORDS[cls]):
                expected.append((device, vendor, product))
        r.check(sorted(got) == sorted(d.address for d, _, _ in expected) and
                len(instances(phase.query(cls))) == len(expected),
                f"{phase.name}: {cls}: one instance for each of {[str(d) for d, _, _ in expected]}",
                f"got {list(got)}")
        for device, vendor, product in expected:
            props = got.get(device.address, {})
            pages, _ = phase.pages(device)
            pages = [(code, list(page)) for code, page in pages]
            r.check(props.get("Caption") == f"{vendor} {product}",
                    f"{phase.name}: {cls}: Caption of {device} equals sg_inq's vendor and product",
                    f"got {props.get('Caption')!r}")
            wrong = []
            decoded = 0
            for name, ptype, is_array, qualifiers in all_properties(schema, cls):
                if name == "lastNErrors":
                    page7 = next((p for code, p in pages if code == 7), None)
                    want = [text(v) for _, v in parameters(page7)] if page7 else None
                elif is_array or not any(q == "TAPE_PAGE" for q, _ in qualifiers):
                    continue
                else:
                    want = decode_property(ptype, qualifiers, pages)
                if want is not None:
                    decoded += 1
                if props.get(name) != want:
                    wrong.append(f"{name}: varnok {props.get(name)!r}, pages give {want!r}")
            r.check(not wrong, f"{phase.name}: {cls}: {decoded} decoded properties of {device} as its pages give, "
                    "the others absent", "; ".join(wrong[:8]))


def check_vs160_notice(r, phase, classes):
    """The level-100 notice about VS160 drives: in every vendor class's log
    exactly when a tape of the phase is named VS160."""
    vs160 = any("vs160" in (product + vendor).lower()
                for device in sense_devices(phase)
                for vendor, product in [phase.inquiry(device)] if collector_tape(device, product))
    for cls in (c for c in classes if c in FAMILY_KEYWORDS):
        notices = [e for e in phase.log(cls) if e.get("level") == 100 and
                   e.get("text", "").startswith("A vs160 drive has been detected on this machine.")]
        r.check(bool(notices) == vs160, f"{phase.name}: {cls}: the VS160 notice {'logged' if vs160 else 'absent'}",
                f"{len(notices)} notice(s)")


def check_temperature_anchor(r, phase):
    """The decoding rules checked against sg_logs' own reading of the
    temperature page, so that both decoders cannot be wrong alike."""
    lto = instances(phase.query("QRVSG_LTO4SensePageData"))
    for instance in lto:
        device = next(d for d in phase.devices if d.address == instance["properties"]["instanceID"])
        txt = (phase.file(device.hctl + ".logs.txt") or b"").decode(errors="replace")
        m = re.search(r"Current temperature = (\d+) C", txt)
        r.check(m is not None and instance["properties"].get("temperature") == int(m.group(1)),
                f"{phase.name}: LTO-4 temperature of {device} equals sg_logs' 'Current temperature'",
                f"varnok {instance['properties'].get('temperature')}, sg_logs {m and m.group(1)}")


def check_smart(r, phase):
    """The SMART data of the PIIX IDE disk (ATA adapter) and of the AHCI disk
    (SATA adapter, read through the built-in schema's SmartBusTypes) equal
    smartctl's reading of each."""
    ide, sata = phase.one("ata_piix", 0), phase.one("ahci", 0)
    if ide is None or sata is None:
        r.check(False, f"{phase.name}: one PIIX IDE and one AHCI disk", f"devices: {[str(d) for d in phase.devices]}")
        return
    logs = instances(phase.query("QRVSG_IDESMARTErrorLog"))
    serials = [(phase.smart(disk) or {}).get("serial_number", "") for disk in (ide, sata)]
    r.check(sorted(i["properties"]["Name"].strip() for i in logs) == sorted(serials),
            f"{phase.name}: one SMART error log for each of the IDE and AHCI disks {serials}",
            f"got {[i['properties'].get('Name') for i in logs]}")
    all_records = instances(phase.query("QRVSG_IDESMARTError"))
    all_attributes = instances(phase.query("QRVSG_IDESMARTAttrib"))
    for disk, kind in ((ide, "IDE"), (sata, "AHCI")):
        smart = phase.smart(disk) or {}
        serial = smart.get("serial_number", "")
        mine = [i for i in logs if i["properties"]["Name"].strip() == serial]
        if mine:
            p = mine[0]["properties"]
            want = {
                "smartStatus": 0 if smart.get("smart_status", {}).get("passed") else 1,
                "errorCount": smart.get("ata_smart_error_log", {}).get("summary", {}).get("count", -1) & 0xFF,
                "offlineCollectionStatus": smart.get("ata_smart_data", {}).get("offline_data_collection", {})
                                                .get("status", {}).get("value"),
                "selftestExecutionStatus": smart.get("ata_smart_data", {}).get("self_test", {})
                                                .get("status", {}).get("value"),
            }
            got = {k: p.get(k) for k in want}
            r.check(got == want, f"{phase.name}: {kind} disk {serial}: SMART status, error count and collection status "
                    "equal smartctl's", f"varnok {got}, smartctl {want}")
        table = smart.get("ata_smart_attributes", {}).get("table", [])
        attrs = {i["properties"]["attribID"]: i["properties"] for i in all_attributes
                 if i["properties"]["InstanceID"].rsplit(" ", 1)[0].strip() == serial}
        r.check(sorted(attrs) == sorted(a["id"] for a in table) and table,
                f"{phase.name}: {kind} disk {serial}: SMART attribute ids equal smartctl's {[a['id'] for a in table]}",
                f"varnok {sorted(attrs)}")
        for a in table:
            p = attrs.get(a["id"], {})
            raw = a["raw"]["value"]
            want = {"value": a["value"], "worst": a["worst"], "threshold": a["thresh"],
                    "flags": a["flags"]["value"] & 0xFF, "type": a["flags"]["value"] & 1,
                    "rawVal": [(raw >> (8 * i)) & 0xFF for i in range(6)],
                    "InstanceID": f"{p.get('InstanceID', '').rsplit(' ', 1)[0]} {a['id']}"}
            got = {k: p.get(k) for k in want}
            r.check(got == want and got["InstanceID"].strip().startswith(serial),
                    f"{phase.name}: {kind} disk: SMART attribute {a['id']} ({a['name']}) equals smartctl's",
                    f"varnok {got}, smartctl {want}")
        count = smart.get("ata_smart_error_log", {}).get("summary", {}).get("count", 0)
        records = [i for i in all_records if i["properties"].get("LogName", "").strip() == serial]
        r.check(len(records) == min(count, 5),
                f"{phase.name}: {kind} disk: {min(count, 5)} SMART error records as smartctl counts")


def check_associations(r, phase):
    def pairs(cls, first, second):
        return sorted((i["properties"].get(first), i["properties"].get(second)) for i in instances(phase.query(cls)))

    def paired(devices, key, data):
        return sorted((d["path"], x["path"]) for x in data for d in devices
                      if d["properties"].get(key) and d["properties"][key] in x["properties"].get(
                          "instanceID", x["properties"].get("InstanceID", x["properties"].get("Name", ""))))

    scsi_devices = instances(phase.query("QRVSG_SCSIDevice"))
    for device in sense_devices(phase):
        ids = [d["properties"].get("deviceId") for d in scsi_devices]
        r.check(device.address in ids, f"{phase.name}: QRVSG_SCSIDevice of {device} is {device.address}", f"ids {ids}")
    page_data = instances(phase.query(RAW_CLASS)) + [i for cls in FAMILY_KEYWORDS for i in instances(phase.query(cls))]
    want = paired(scsi_devices, "deviceId", page_data)
    got = pairs("QRVSG_SCSISensePageDataForDevice", "ManagedElement", "Stats")
    r.check(got == want and want, f"{phase.name}: {len(want)} page data instances paired with their SCSI devices",
            f"got {len(got)}: {got[:3]}, want {want[:3]}")
    ata_devices = instances(phase.query("QRVSG_ATADevice"))
    if ata_devices or phase.query("QRVSG_IDESMARTElementStatisticalData") is not None:
        want = paired(ata_devices, "serialNum", instances(phase.query("QRVSG_IDESMARTAttrib")))
        got = pairs("QRVSG_IDESMARTElementStatisticalData", "ManagedElement", "Stats")
        r.check(got == want and want, f"{phase.name}: {len(want)} SMART attributes paired with their ATA disk",
                f"got {got[:3]}, want {want[:3]}")
        want = paired(ata_devices, "serialNum", instances(phase.query("QRVSG_IDESMARTErrorLog")))
        got = pairs("QRVSG_IDESMARTUseOfMessageLog", "Dependent", "Antecedent")
        r.check(got == want and want, f"{phase.name}: the SMART error log paired with its ATA disk",
                f"got {got}, want {want}")


def check_tape_discovery(r, phase, with_driver):
    tape = phase.one("scsi_debug", 1)
    if tape is None:
        return
    texts = [line.get("text", "") for line in phase.log(RAW_CLASS)]
    by_class = any("Finished Initializing tapedrive" in t for t in texts)
    by_scan = any("Found Device without Driver..." in t for t in texts)
    raw = [i for i in instances(phase.query(RAW_CLASS)) if i["properties"]["instanceID"].startswith(tape.address + "|")]
    if with_driver:
        r.check(by_class and not by_scan and raw, f"{phase.name}: the tape bound to st found through the tape class")
    else:
        r.check(by_scan and not by_class and raw, f"{phase.name}: the unbound tape found by the adapter scan")


def cdb_verdict(cdb):
    """None when the command is on the read-only list, else why not."""
    op = cdb[0]
    if op == INQUIRY:
        return None
    if op == LOG_SENSE:
        return None if cdb[1] & 0x03 == 0 else "LOG SENSE with PPC or SP set"
    if op == ATA_16 and len(cdb) >= 15:
        command, feature = cdb[14], cdb[4]
        if command == ATA_IDENTIFY:
            return None
        if command == ATA_SMART and feature in SMART_READS:
            return None
        return f"ATA command {command:02x}h feature {feature:02x}h"
    return f"SCSI opcode {op:02x}h"


def traced_commands(phase):
    """{unit: [CDB]} of every SCSI command the kernel dispatched while varnok ran."""
    line = re.compile(r"scsi_dispatch_cmd_start: host_no=(\d+) channel=(\d+) id=(\d+) lun=(\d+) .*raw=([0-9a-f ]+)\)")
    commands = {}
    for match in line.finditer(phase.trace()):
        unit = ":".join(match.group(i) for i in (1, 2, 3, 4))
        commands.setdefault(unit, []).append(bytes.fromhex(match.group(5)))
    return commands


def backend_commands(phase, classes):
    """({unit: [command]}, [refusal]) from the backend's lines in the core logs
    of the phase's queries. A SCSI command is its CDB, an ATA one its command
    and features registers."""
    forwarded = re.compile(r"^linux backend: forwarded (SCSI|ATA) ([0-9a-f ]+?)(?: features ([0-9a-f]{2}).*)? to (\d+:\d+:\d+:\d+)")
    commands, refusals = {}, []
    for cls in classes:
        for entry in phase.log(cls):
            text_ = entry.get("text", "")
            if text_.startswith("linux backend: refused"):
                refusals.append(f"{cls}: {text_}")
            match = forwarded.match(text_)
            if match:
                kind, first, features, unit = match.groups()
                command = bytes.fromhex(first) if kind == "SCSI" else ("ATA", int(first, 16), int(features, 16))
                commands.setdefault(unit, []).append(command)
    return commands, refusals


def as_sent(cdb):
    """A traced CDB as the backend describes it: ATA PASS-THROUGH (16) by its
    command and features registers."""
    return ("ATA", cdb[14], cdb[4]) if cdb[0] == ATA_16 and len(cdb) >= 15 else cdb


def check_commands(r, phase, classes, devices_read):
    """The kernel's own record of every SCSI command dispatched while varnok
    ran: only commands of the read-only list, some to each device read, and
    exactly those the backend logged as forwarded; and no refusal logged."""
    traced = traced_commands(phase)
    refused = [f"{unit}: {why} ({cdb.hex()})" for unit, cdbs in traced.items() for cdb in cdbs
               for why in [cdb_verdict(cdb)] if why]
    summary = ", ".join(f"{unit}: {len(cdbs)}" for unit, cdbs in sorted(traced.items()))
    r.check(not refused, f"{phase.name}: only read-only commands reached the devices (per device: {summary})",
            "; ".join(refused[:10]))
    for device in devices_read:
        r.check(device.hctl in traced, f"{phase.name}: the kernel's trace saw varnok's commands to {device}")
    logged, refusals = backend_commands(phase, classes)
    r.check(not refusals, f"{phase.name}: the backend refused no command", "; ".join(refusals[:5]))
    for unit in sorted(set(traced) | set(logged)):
        want = sorted(map(repr, map(as_sent, traced.get(unit, []))))
        got = sorted(map(repr, logged.get(unit, [])))
        r.check(got == want, f"{phase.name}: the {len(got)} commands the backend forwarded to {unit} are those the kernel dispatched",
                f"backend {len(got)}, kernel {len(want)}")


# ---- the capture and its replay ------------------------------------------------

def metric_samples(text):
    """The sample lines of an exposition, without the run's own duration and
    time, and without the device nodes and block devices only a live run knows."""
    return sorted(re.sub(r',node="[^"]*"', "", line) for line in (text or b"").decode("utf-8", "replace").splitlines()
                  if line and not line.startswith("#") and not line.startswith("varnok_collection_duration_seconds")
                  and not line.startswith("varnok_device_unread")
                  and not line.startswith("varnok_collection_timestamp_seconds"))


def health_report(data):
    """A health report without what differs between two runs of the same
    drives: the machine and time it ran at, and the device nodes and block
    devices of a live run."""
    if data is None:
        return None
    report = json.loads(data)
    report.pop("host", None)
    report.pop("time", None)
    report.pop("unread", None)
    for device in report.get("devices", []):
        device.pop("node", None)
    return report


def fault_resends(machine):
    """{(unit, command): resends} the capture's faults allow: a fault with
    times N means the device answered N times before it recovered, so the
    command went out N times more. A command is its CDB's operation code and
    page (LOG SENSE), or ("ATA", command, features)."""
    names = {"identify": (ATA_IDENTIFY, 0), "smartStatus": (ATA_SMART, 0xDA), "readData": (ATA_SMART, 0xD0),
             "readThresholds": (ATA_SMART, 0xD1), "readLog": (ATA_SMART, 0xD5)}
    resends = {}
    for adapter in machine.get("adapters", []):
        for unit in adapter.get("units", []):
            for fault in unit.get("faults", []):
                if "times" not in fault:
                    continue
                name = fault["command"]
                if name == "logSense":
                    key = (LOG_SENSE, fault.get("page", 0))
                elif name == "inquiry":
                    key = (INQUIRY, 0)
                elif name in names:
                    key = ("ATA",) + names[name]
                else:
                    continue
                resends[(unit["id"], key)] = resends.get((unit["id"], key), 0) + fault["times"]
    return resends


def command_key(cdb):
    if cdb[0] == ATA_16 and len(cdb) >= 15:
        return ("ATA", cdb[14], 0 if cdb[14] == ATA_IDENTIFY else cdb[4])
    return (cdb[0], cdb[2] & 0x3F if cdb[0] == LOG_SENSE else 0)


def serials(phase, smart_phase):
    """The guest's serial numbers: each unit serial number page, and what smartctl read."""
    found = set(GUEST_ATA_SERIALS)
    for device in phase.devices:
        page = phase.file(device.hctl + ".vpd80") or b""
        if len(page) > 4:
            serial = page[4:4 + int.from_bytes(page[2:4], "big")].split(b"\0")[0].decode("latin-1").strip()
            if len(serial) >= 4:
                found.add(serial)
    for device in smart_phase.devices:
        data = smart_phase.smart(device) if (smart_phase.dir / (device.hctl + ".smart.json")).exists() else None
        if data and data.get("serial_number"):
            found.add(data["serial_number"].strip())
    return sorted(found)


def encodings(serial):
    """A serial as text, and as hex bytes as the capture writes them: in order,
    and with the characters of each pair swapped, as IDENTIFY holds them."""
    raw = serial.encode("latin-1")
    swapped = b"".join(raw[i:i + 2][::-1] for i in range(0, len(raw) - 1, 2))
    return [serial, " ".join(f"{b:02x}" for b in raw), " ".join(f"{b:02x}" for b in swapped)]


def check_capture(r, phase, smart_phase):
    """The capture, replayed on this machine, answers each class, health and
    metrics as the guest's live run right after it; its commands were each
    sent once (again only after an answer it keeps as a recovered fault),
    none that the live queries did not send; the anonymized capture holds
    none of the guest's serial numbers."""
    rc = (phase.file("capture.rc") or b"?").decode().strip()
    captured = phase.file("capture.json")
    if not r.check(rc == "0" and captured is not None, f"{phase.name}: varnok capture --live wrote the machine",
                   f"exit {rc}: {(phase.file('capture.err') or b'').decode(errors='replace')[:400]}"):
        return
    machine = json.loads(captured)
    r.check(machine.get("capture", {}).get("anonymized") is False, f"{phase.name}: the capture says it is not anonymized")
    classes = (phase.file("classes") or b"").decode().split()
    for cls in classes:
        live = phase.query(cls)
        replay = phase.file("replay/" + cls + ".json")
        replayed = json.loads(replay) if replay else None
        same_status = phase.file(cls + ".rc") == phase.file("replay/" + cls + ".json.rc")
        r.check(replayed is not None and replayed == live and same_status,
                f"{phase.name}: {cls} replayed from the capture is what --live gave",
                f"live {json.dumps(live)[:300]}\n       replay {json.dumps(replayed)[:300]}")
    live_health, replay_health = phase.file("health.json"), phase.file("replay/health.json")
    r.check(live_health is not None and replay_health is not None and
            health_report(live_health) == health_report(replay_health) and
            phase.file("health.rc") == phase.file("replay/health.json.rc"),
            f"{phase.name}: health replayed from the capture gives the live verdicts and exit status "
            f"({(phase.file('health.rc') or b'?').decode().strip()})",
            f"live {(live_health or b'')[:300]!r}\n       replay {(replay_health or b'')[:300]!r}")
    live_metrics, replay_metrics = metric_samples(phase.file("metrics.prom")), metric_samples(phase.file("replay/metrics.prom"))
    r.check(bool(live_metrics) and live_metrics == replay_metrics,
            f"{phase.name}: metrics replayed from the capture are the live samples ({len(live_metrics)})",
            f"only live: {sorted(set(live_metrics) - set(replay_metrics))[:5]} "
            f"only replay: {sorted(set(replay_metrics) - set(live_metrics))[:5]}")

    sent = traced_commands(Phase.with_trace(phase, "capture-trace"))
    by_queries = {unit: {bytes(c) for c in cdbs} for unit, cdbs in traced_commands(phase).items()}
    refused = [f"{unit}: {cdb.hex()}" for unit, cdbs in sent.items() for cdb in cdbs if cdb_verdict(cdb)]
    r.check(bool(sent) and not refused, f"{phase.name}: the capture sent read-only commands only", "; ".join(refused[:5]))
    unasked = [f"{unit}: {cdb.hex()}" for unit, cdbs in sent.items() for cdb in set(cdbs)
               if cdb not in by_queries.get(unit, set())]
    r.check(not unasked, f"{phase.name}: the capture sent no command the live queries did not send", "; ".join(unasked[:5]))
    resends = fault_resends(machine)
    wrong = []
    for unit, cdbs in sent.items():
        for cdb in set(cdbs):
            allowed = resends.get((unit, command_key(cdb)), 0)
            if cdbs.count(cdb) != 1 + allowed:
                wrong.append(f"{unit}: {cdb.hex()} sent {cdbs.count(cdb)} times, {1 + allowed} expected")
    total = sum(len(c) for c in sent.values())
    r.check(not wrong, f"{phase.name}: the capture sent each of its {total} commands once "
            f"(again only after the {sum(resends.values())} answer(s) it keeps as recovered faults)", "; ".join(wrong[:5]))

    rc = (phase.file("capture-anonymized.rc") or b"?").decode().strip()
    anonymized = phase.file("capture-anonymized.json")
    if not r.check(rc == "0" and anonymized is not None, f"{phase.name}: varnok capture --live --anonymize wrote the machine"):
        return
    text_ = anonymized.decode("utf-8", "replace")
    r.check(json.loads(anonymized).get("capture", {}).get("anonymized") is True,
            f"{phase.name}: the anonymized capture says so")
    found = serials(phase, smart_phase)
    leaked = [form for serial in found for form in encodings(serial) if form in text_]
    in_plain = [serial for serial in found if any(form in captured.decode("utf-8", "replace") for form in encodings(serial))]
    r.check(bool(in_plain) and not leaked,
            f"{phase.name}: the anonymized capture holds none of the guest's serial numbers ({', '.join(found)}; "
            f"the plain capture holds {', '.join(in_plain) or 'none'})", f"found: {leaked[:5]}")


def main():
    results, schema_dir, live = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3] == "1"
    schema = load_classes(schema_dir)
    r = Report()
    with_driver = Phase(results / "with-driver")
    without_driver = Phase(results / "without-driver")
    renamed = [Phase(results / "families"), Phase(results / "last-families")]
    check_devices(r, with_driver, "st")
    check_devices(r, without_driver, "-")
    for phase in renamed:
        check_devices(r, phase, "st")
    for phase in [with_driver, without_driver] + renamed:
        check_tools(r, phase)
    if not live:
        r.check(False, "live backend not present: this varnok has no --live option")
        return 1
    phases = [(with_driver, True), (without_driver, False)] + [(phase, True) for phase in renamed]
    for phase, driver in phases:
        classes = (phase.file("classes") or b"").decode().split()
        r.check(bool(classes), f"{phase.name}: the guest ran varnok")
        check_queries(r, phase, classes)
        check_health_nodes(r, phase)
        check_failure_prediction(r, phase)
        check_unread(r, phase)
        if phase is with_driver:
            check_classes_live(r, phase, [c for c in classes if c not in ("QRVSG_SCSIDevice", "QRVSG_ATADevice")])
        check_raw_pages(r, phase)
        check_vendor_pages(r, phase, classes, schema)
        check_temperature_anchor(r, phase)
        check_vs160_notice(r, phase, classes)
        check_tape_discovery(r, phase, driver)
        read = sense_devices(phase)
        if phase is with_driver:
            check_smart(r, phase)
            check_associations(r, phase)
            read = read + [phase.one("ata_piix", 0), phase.one("ahci", 0)]
        check_commands(r, phase, classes, [d for d in read if d])
    capture = Phase(results / "capture")
    check_unread(r, capture)
    check_unit_serials(r, capture)
    check_capture(r, capture, with_driver)
    check_commands(r, capture, (capture.file("classes") or b"").decode().split(),
                   [d for d in sense_devices(capture) + [capture.one("ata_piix", 0), capture.one("ahci", 0)] if d])
    print(f"{r.failures} check(s) failed" if r.failures else "all live checks passed")
    return 1 if r.failures else 0


if __name__ == "__main__":
    sys.exit(main())
