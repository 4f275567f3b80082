// The Linux backend on a fixture sysfs tree with a recording SG_IO function:
// classes, instance ids, addresses, bus types, the translation of the
// Windows blocks into SG_IO and back, and the refusal of every command that
// is not a read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/backend.h"
#include "os/linux/linux_backend.h"
#include "os/linux/sysfs.h"
#include "os/win32.h"
#include "tests/linux/linux_fixture.h"
#include "wire/bytes.h"

namespace varnok::linuxtest {
namespace {

using os::linuxdev::LinuxBackend;

// Drives LinuxBackend through the Windows calls it answers, so the checks see what a caller of
// CreateFileA or DeviceIoControl sees. The fixture builds a device tree, install() puts a backend
// over it, and a handle from open() then leads to a unit or an adapter. Commands that pass the
// backend's checks end in RecordingSgIo: its reply function plays the kernel, while requests and
// logLines keep what was sent and logged. Tests add hosts, units and failing opens before
// install(), but may change the reply between commands. Many cases clear the records first, so
// that a count speaks for one command.
HANDLE open(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// The caller keeps at + 4 within the bytes; the replies read here hold their offsets and lengths
// in little-endian order.
std::uint32_t le32(const Bytes& bytes, std::size_t at) {
    return wire::littleEndian32(&bytes[at]);
}

// Host 0: a PIIX IDE disk. Host 1: a tape with st, a disk with sd, a tape
// without driver. Host 2: a USB disk.
class LinuxMachine : public ::testing::Test {
protected:
    // Builds the tree but no backend, so a test can still add hosts or failing nodes before it
    // calls install(). Unit addresses read host:channel:target:lun, and an empty driver name, as
    // for 1:0:2:0, leaves the unit unbound.
    LinuxMachine() {
        tree.addHost(0, "ata_piix");
        tree.addHost(1, "scsi_debug");
        tree.addHost(2, "usb-storage");
        tree.addUnit("0:0:0:0", 0x00, "sd", "sg0", inquiry(0x00, "ATA", "QEMU HARDDISK", "2.5+"),
                     serialPage("QM00001             "));
        tree.addUnit("1:0:0:0", 0x01, "st", "sg1", inquiry(0x01, "Linux", "scsi_debug", "0191"));
        tree.addUnit("1:0:1:0", 0x00, "sd", "sg2", inquiry(0x00, "Linux", "scsi_debug", "0191"));
        tree.addUnit("1:0:2:0", 0x01, "", "sg3", inquiry(0x01, "QRVTAPE", "Tape 4-SCSI", "H58S"));
        tree.addUnit("2:0:0:0", 0x00, "sd", "sg4", inquiry(0x00, "QRVDISK", "RDX-USB 3.0", "0100"));
    }
    // The destructor body runs before the members are destroyed, so the installed pointer is taken
    // back while the backend still exists.
    ~LinuxMachine() override { os::installBackend(nullptr); }

    // The fixture keeps ownership; installBackend gets a bare pointer, which is why the destructor
    // has to withdraw it.
    void install() {
        backend = std::make_unique<LinuxBackend>(sg.options(tree));
        os::installBackend(backend.get());
    }

    // Order matters: members are destroyed in reverse, so the backend goes first, while the tree
    // and the recorder its options were made from are still there.
    FixtureTree tree;
    RecordingSgIo sg;
    std::unique_ptr<LinuxBackend> backend;
};

// Follows the route a Windows program takes from a class name to instance ids: name to GUID, GUID
// to device list, list entry to id. The ids keep the order of the enumeration, which the callers
// compare.
std::vector<std::string> classIds(const char* className) {
    GUID guid;
    DWORD required = 0;
    EXPECT_TRUE(SetupDiClassGuidsFromNameA(className, &guid, 1, &required));
    EXPECT_EQ(required, 1u);
    HDEVINFO list = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT);
    EXPECT_NE(list, INVALID_HANDLE_VALUE);
    std::vector<std::string> ids;
    SP_DEVINFO_DATA data = {};
    // The setup API expects the caller to fill in the structure size before the first enumeration
    // call.
    data.cbSize = sizeof data;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(list, index, &data); ++index) {
        char id[200];
        EXPECT_EQ(CM_Get_Device_IDA(data.DevInst, id, sizeof id, 0), CR_SUCCESS);
        ids.push_back(id);
    }
    // Read directly after the loop, before another call can change it. This error tells the end of
    // the list from an enumeration that broke off.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
    return ids;
}

// The last part of an id is the unit's address, so 1:0:1:0 ends in 1&0&1&0. Spaces in names become
// underscores, and the IDE form also pads model and revision with them. The tape at 1:0:2:0 is in
// neither list because no driver is bound to it.
TEST_F(LinuxMachine, SetupClassesListBoundTapesAndDisksWithWindowsIds) {
    install();
    EXPECT_EQ(classIds("TapeDrive"),
              std::vector<std::string>({"SCSI\\SEQUENTIAL&VEN_Linux&PROD_scsi_debug&REV_0191\\1&0&0&0"}));
    EXPECT_EQ(classIds("diskdrive"),
              std::vector<std::string>({"IDE\\DISKQEMU_HARDDISK___________________________2.5+____\\0&0&0&0",
                                        "SCSI\\DISK&VEN_Linux&PROD_scsi_debug&REV_0191\\1&0&1&0",
                                        "USBSTOR\\DISK&VEN_QRVDISK&PROD_RDX-USB_3.0&REV_0100\\2&0&0&0"}));
    GUID guid;
    // Starts at 7 so that the 0 checked below must have been written by the call. An unknown class
    // name is a success with no GUIDs, not an error.
    DWORD required = 7;
    EXPECT_TRUE(SetupDiClassGuidsFromNameA("Printer", &guid, 1, &required));
    EXPECT_EQ(required, 0u);
}

// The number in a path counts the members of a class, not the hosts: PHYSICALDRIVE1 is the disk at
// 1:0:1:0. Tape1 is missing although a second tape exists, since that one has no driver. Upper and
// lower case both open, but a leading zero as in PHYSICALDRIVE01 does not.
TEST_F(LinuxMachine, DevicePathsOpenTheNthClassMemberAndAnswerItsAddress) {
    install();
    const struct {
        const char* path;
        DWORD error;              // 0: opens
        std::uint8_t address[4];  // port, path, target, lun
    } cases[] = {
        {"\\\\.\\Tape0", 0, {1, 0, 0, 0}},
        {"\\\\.\\TAPE1", ERROR_FILE_NOT_FOUND, {}},
        {"\\\\.\\PhysicalDrive0", 0, {0, 0, 0, 0}},
        {"\\\\.\\PHYSICALDRIVE1", 0, {1, 0, 1, 0}},
        {"\\\\.\\PHYSICALDRIVE2", 0, {2, 0, 0, 0}},
        {"\\\\.\\PHYSICALDRIVE3", ERROR_FILE_NOT_FOUND, {}},
        {"\\\\.\\PHYSICALDRIVE01", ERROR_FILE_NOT_FOUND, {}},
        {"\\\\.\\Scsi9:", ERROR_FILE_NOT_FOUND, {}},
        {"C:\\Windows", ERROR_FILE_NOT_FOUND, {}},
    };
    for (const auto& c : cases) {
        HANDLE handle = open(c.path);
        if (c.error) {
            EXPECT_EQ(handle, INVALID_HANDLE_VALUE) << c.path;
            EXPECT_EQ(GetLastError(), c.error) << c.path;
            continue;
        }
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << c.path;
        // The fill makes bytes that were not written stand out. The address proper begins at byte
        // 4, after the structure's length field.
        Bytes address(8, 0xEE);
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(handle, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address.data(), 8, &returned, nullptr))
            << c.path;
        EXPECT_EQ(returned, 8u);
        EXPECT_EQ(Bytes(address.begin() + 4, address.end()), Bytes(c.address, c.address + 4)) << c.path;
        EXPECT_TRUE(CloseHandle(handle));
        // The first close has to forget the handle, so closing it again fails.
        EXPECT_FALSE(CloseHandle(handle));
    }
    // An adapter handle has no address of its own.
    HANDLE adapter = open("\\\\.\\Scsi1:");
    ASSERT_NE(adapter, INVALID_HANDLE_VALUE);
    Bytes address(8);
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(adapter, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address.data(), 8, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    CloseHandle(adapter);
}

TEST_F(LinuxMachine, NodeThatCannotBeOpenedGivesTheWindowsError) {
    // The refusals are set before install(). They strike when the path is opened, so the caller
    // gets the translated error from CreateFileA and not from its first command.
    sg.failingOpens = {{tree.dev() + "/sg1", EACCES}, {tree.dev() + "/sg2", ENXIO}};
    install();
    EXPECT_EQ(open("\\\\.\\Tape0"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(open("\\\\.\\PHYSICALDRIVE1"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));

    std::vector<std::string> failed;
    // The probe reports nodes whether or not they open; keeping those with an error must leave
    // exactly the two made to fail above, each with its unit's address.
    for (const os::linuxdev::NodeAccess& node : backend->probeNodes())
        if (node.error) failed.push_back(node.path + " " + node.unit);
    EXPECT_EQ(failed, std::vector<std::string>({tree.dev() + "/sg1 1:0:0:0", tree.dev() + "/sg2 1:0:1:0"}));
}

TEST_F(LinuxMachine, AdapterInquiryDataListsEveryUnitOfTheHostWithItsClaim) {
    install();
    HANDLE adapter = open("\\\\.\\Scsi1:");
    ASSERT_NE(adapter, INVALID_HANDLE_VALUE);
    Bytes reply(1024);
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(adapter, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, reply.data(), 1024, &returned,
                                nullptr));
    // The reply opens with the bus count in byte 0. The record of the first bus follows at byte 4,
    // with its unit count there and the offset of its first entry at byte 8.
    ASSERT_EQ(reply[0], 1);  // one bus
    EXPECT_EQ(reply[4], 3);  // three units on it
    struct Seen {
        int target;
        int claimed;
        std::string product;
    };
    std::vector<Seen> seen;
    // Entries form a chain: bytes 8 to 11 of each hold the offset of the next, and 0 ends it. The
    // second condition stops at an entry whose 12-byte head and 36 bytes of inquiry data would not
    // fit in what was returned.
    for (std::uint32_t at = le32(reply, 8); at != 0 && at + 48 <= returned; at = le32(reply, at + 8)) {
        EXPECT_EQ(le32(reply, at + 4), 36u);
        // Within an entry, byte 1 is the target, byte 3 the claim and byte 12 the start of the
        // inquiry data, where the product name takes bytes 16 to 31.
        seen.push_back({reply[at + 1], reply[at + 3], std::string(reply.begin() + at + 12 + 16, reply.begin() + at + 12 + 32)});
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].claimed, 1);
    EXPECT_EQ(seen[1].claimed, 1);
    EXPECT_EQ(seen[2].target, 2);
    // The tape without a driver is listed all the same, but as unclaimed. This is how a caller can
    // learn of a unit that no device path names.
    EXPECT_EQ(seen[2].claimed, 0);
    // The name comes straight from the inquiry data, with its blanks up to 16 characters, and is
    // not rewritten as it is in an instance id.
    EXPECT_EQ(seen[2].product, "Tape 4-SCSI     ");
    CloseHandle(adapter);
}

TEST_F(LinuxMachine, AdapterInquiryDataHasABusPerChannel) {
    // This host is added before install() and has its one unit on channel 1, which leaves channel
    // 0 as an empty bus that must still be counted.
    tree.addHost(5, "mptspi");
    tree.addUnit("5:1:3:0", 0x01, "", "sg5", inquiry(0x01, "QRVTAPE", "DAT160", "WU8A"));
    install();
    HANDLE adapter = open("\\\\.\\Scsi5:");
    ASSERT_NE(adapter, INVALID_HANDLE_VALUE);
    Bytes reply(1024);
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(adapter, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, reply.data(), 1024, &returned,
                                nullptr));
    // Two buses: channel 0 without units, channel 1 with the tape at target 3.
    EXPECT_EQ(reply[0], 2);
    EXPECT_EQ(reply[4], 0);
    EXPECT_EQ(le32(reply, 8), 0u);
    // Bus records are 8 bytes each, so the second starts at 4 + 8 = 12 and its entry offset is at
    // 16.
    EXPECT_EQ(reply[12], 1);
    const std::uint32_t entry = le32(reply, 16);
    // The first entry follows the 4-byte head and two bus records: 4 + 2 * 8 = 20.
    ASSERT_EQ(entry, 20u);
    EXPECT_EQ(reply[entry], 1);      // PathId
    EXPECT_EQ(reply[entry + 1], 3);  // TargetId
    EXPECT_EQ(reply[entry + 3], 0);  // not claimed
    // One entry is its 12-byte head and 36 bytes of inquiry data, which makes 20 + 12 + 36 = 68
    // bytes in all.
    EXPECT_EQ(returned, 20u + 12 + 36);
    CloseHandle(adapter);
}

// Needs no machine, because the answer follows from the two arguments alone. Drivers of one kind
// share a number, as ata_piix, pata_via and ata_generic all give 3, while virtio_scsi and
// scsi_debug give 1 without any transport.
TEST(LinuxBusTypes, OneTableOfTransportsAndHostDrivers) {
    const struct {
        std::vector<std::string> transports;
        const char* driver;
        int busType;
    } cases[] = {
        {{}, "ata_piix", 3},       {{}, "pata_via", 3},    {{}, "ata_generic", 3}, {{}, "ahci", 11},
        {{}, "sata_nv", 11},       {{}, "usb-storage", 7}, {{}, "uas", 7},         {{"sas_host"}, "mpt3sas", 10},
        {{"iscsi_host"}, "iscsi_tcp", 9}, {{"fc_host"}, "qla2xxx", 6}, {{}, "virtio_scsi", 1}, {{}, "scsi_debug", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::linuxdev::busTypeOf(c.transports, c.driver), c.busType) << c.driver;
}

TEST_F(LinuxMachine, AdapterPropertyCarriesTheHostsBusType) {
    // Host 3 has no units, so its bus type can be reached through the adapter path alone. The
    // other cases ask the same question through a unit's handle and get the type of the host
    // behind it.
    tree.addHost(3, "mpt3sas", "sas_host");
    install();
    const struct {
        const char* path;
        int busType;
    } cases[] = {{"\\\\.\\PHYSICALDRIVE0", 3}, {"\\\\.\\Tape0", 1}, {"\\\\.\\PHYSICALDRIVE2", 7}, {"\\\\.\\Scsi3:", 10}};
    for (const auto& c : cases) {
        HANDLE handle = open(c.path);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << c.path;
        Bytes query(12, 0);
        // The property id is the first field of the query; the zeros after it ask for the standard
        // descriptor.
        query[0] = StorageAdapterProperty;
        Bytes reply(32, 0);
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, query.data(), 12, reply.data(), 32,
                                    &returned, nullptr));
        EXPECT_EQ(returned, 32u);
        // Byte 24 of the adapter descriptor holds the bus type.
        EXPECT_EQ(reply[24], c.busType) << c.path;
        CloseHandle(handle);
    }
}

// --- SCSI pass-through ------------------------------------------------------------

struct PassThroughResult {
    BOOL ok = FALSE;
    // Stays 0 when the call succeeds, so a test can compare it without meeting a code left over
    // from an earlier call.
    DWORD error = 0;
    std::uint8_t status = 0xFF;
    // Taken from the returned header, where the count of bytes transferred replaces the length
    // that was asked for.
    std::uint32_t moved = 0;
    std::uint8_t senseLength = 0;
    Bytes data;
    Bytes sense;
};

// The buffered block as the collector builds it: header, sense at 60, data at 92.
PassThroughResult passThrough(HANDLE handle, const Bytes& cdb, std::uint8_t path = 0, std::uint8_t target = 0,
                              std::uint8_t lun = 0, std::uint8_t dataIn = SCSI_IOCTL_DATA_IN) {
    // Room for the header, the sense area and the largest transfer the tests ask for, in one
    // buffer that serves as input and output.
    Bytes block(92 + 65535, 0);
    SCSI_PASS_THROUGH spt = {};
    spt.Length = sizeof spt;
    spt.PathId = path;
    spt.TargetId = target;
    spt.Lun = lun;
    spt.CdbLength = static_cast<UCHAR>(cdb.size());
    // Sense data of 32 bytes at offset 60 ends at 92, exactly where the data begins, so neither
    // can overwrite the other.
    spt.SenseInfoLength = 32;
    spt.DataIn = dataIn;
    spt.DataTransferLength = 65535;
    spt.TimeOutValue = 20;
    spt.DataBufferOffset = 92;
    spt.SenseInfoOffset = 60;
    // The field holds 16 bytes, so a command block passed in here must not be longer.
    std::memcpy(spt.Cdb, cdb.data(), cdb.size());
    std::memcpy(block.data(), &spt, sizeof spt);
    PassThroughResult result;
    DWORD returned = 0;
    // The input is the 56-byte header by itself, while the output size covers the whole block, so
    // data and sense have room to come back.
    result.ok = DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH, block.data(), 56, block.data(),
                                static_cast<DWORD>(block.size()), &returned, nullptr);
    result.error = result.ok ? 0 : GetLastError();
    // The answer is in the header as well: SCSI status, transferred length and sense length are
    // read from the copy that came back, not from the values set above.
    std::memcpy(&spt, block.data(), sizeof spt);
    result.status = spt.ScsiStatus;
    result.moved = spt.DataTransferLength;
    result.senseLength = spt.SenseInfoLength;
    // The bound keeps the copy inside the block even if the returned length were larger than the
    // one requested.
    result.data.assign(block.begin() + 92, block.begin() + 92 + std::min<std::uint32_t>(spt.DataTransferLength, 65535));
    result.sense.assign(block.begin() + 60, block.begin() + 60 + spt.SenseInfoLength);
    return result;
}

// LOG SENSE for page 0, the list of supported pages. The two FF bytes are an allocation length of
// 65535, the same as the transfer length passThrough sets.
const Bytes kLogSenseSupported = {0x4D, 0x00, 0x40, 0, 0, 0, 0, 0xFF, 0xFF, 0};

TEST_F(LinuxMachine, PassThroughBecomesSgIoAndTheAnswerComesBackInTheBlock) {
    const Bytes page = {0x00, 0x00, 0x00, 0x03, 0x00, 0x2E, 0x31};
    const Bytes sense = {0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0x00, 0, 0, 0, 0};
    struct Case {
        const char* what;
        SgReply reply;
        BOOL ok;
        DWORD error;
        std::uint8_t status;
        Bytes data;
        Bytes sense;
    };
    // A reply lists data, SCSI status, sense, host status, driver status and errno. A check
    // condition is an answer of the device, so the call succeeds and the status 2 is in the block.
    // Time-outs, a missing device and kernel errors fail the call with a Windows error instead.
    const std::vector<Case> cases = {
        {"short transfer", {page, 0, {}, 0, 0, 0}, TRUE, 0, 0, page, {}},
        {"check condition with sense", {{}, 2, sense, 0, 8, 0}, TRUE, 0, 2, {}, sense},
        {"time-out", {{}, 0, {}, 3, 0, 0}, FALSE, os::linuxdev::kErrorSemTimeout, 0xFF, {}, {}},
        {"driver time-out", {{}, 0, {}, 0, 6, 0}, FALSE, os::linuxdev::kErrorSemTimeout, 0xFF, {}, {}},
        {"no device", {{}, 0, {}, 1, 0, 0}, FALSE, ERROR_NOT_READY, 0xFF, {}, {}},
        {"gone from the kernel", {{}, 0, {}, 0, 0, ENODEV}, FALSE, ERROR_NOT_READY, 0xFF, {}, {}},
        {"no permission", {{}, 0, {}, 0, 0, EPERM}, FALSE, ERROR_ACCESS_DENIED, 0xFF, {}, {}},
        {"host error", {{}, 0, {}, 7, 0, 0}, FALSE, ERROR_IO_DEVICE, 0xFF, {}, {}},
    };
    install();
    HANDLE tape = open("\\\\.\\Tape0");
    ASSERT_NE(tape, INVALID_HANDLE_VALUE);
    for (const Case& c : cases) {
        // Cleared for each case, so that one recorded request means this command went out once and
        // was not repeated after an error.
        sg.requests.clear();
        sg.reply = [&](const SgRequest&) { return c.reply; };
        const PassThroughResult result = passThrough(tape, kLogSenseSupported);
        ASSERT_EQ(sg.requests.size(), 1u) << c.what;
        const SgRequest& sent = sg.requests[0];
        EXPECT_EQ(sent.node, tree.dev() + "/sg1") << c.what;
        EXPECT_EQ(sent.cdb, kLogSenseSupported) << c.what;
        EXPECT_EQ(sent.direction, SG_DXFER_FROM_DEV) << c.what;
        EXPECT_EQ(sent.length, 65535u) << c.what;
        // The block gives the time-out in seconds and SG_IO takes milliseconds: 20 becomes 20000.
        EXPECT_EQ(sent.timeout, 20000u) << c.what;
        EXPECT_EQ(sent.senseRoom, 32u) << c.what;
        EXPECT_EQ(result.ok, c.ok) << c.what;
        EXPECT_EQ(result.error, c.error) << c.what;
        // A failed call is judged by its error alone; the 0xFF and the empty data in those rows
        // are placeholders that are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.moved, c.data.size()) << c.what;
        EXPECT_EQ(result.data, c.data) << c.what;
        EXPECT_EQ(result.sense, c.sense) << c.what;
    }
    // These lines are not cleared in the loop, so the count covers every case: a command that
    // reached the kernel is logged even if it then failed.
    EXPECT_EQ(sg.logLines.size(), cases.size());
    EXPECT_EQ(sg.logLines[0], "3 linux backend: forwarded SCSI 4d 00 40 00 00 00 00 ff ff 00 to 1:0:0:0 (sg1)");
    CloseHandle(tape);
}

TEST_F(LinuxMachine, DirectFormWritesIntoTheCallersBuffer) {
    install();
    const Bytes answer = {0x01, 0x80, 0x05, 0x02, 31};
    sg.reply = [&](const SgRequest&) { return SgReply{answer, 0, {}, 0, 0, 0}; };
    HANDLE tape = open("\\\\.\\Tape0");
    // Larger than the transfer and filled with a marker, so that a write past the five bytes of
    // the answer shows at data[5].
    Bytes data(65535, 0xEE);
    SCSI_PASS_THROUGH_DIRECT sptd = {};
    sptd.Length = sizeof sptd;
    sptd.CdbLength = 6;
    sptd.SenseInfoLength = 32;
    sptd.DataIn = SCSI_IOCTL_DATA_IN;
    sptd.DataTransferLength = 36;
    sptd.TimeOutValue = 20;
    sptd.DataBuffer = data.data();
    sptd.SenseInfoOffset = 60;
    const std::uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    std::memcpy(sptd.Cdb, cdb, 6);
    Bytes block(96, 0);
    std::memcpy(block.data(), &sptd, sizeof sptd);
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(tape, IOCTL_SCSI_PASS_THROUGH_DIRECT, block.data(), 96, block.data(), 96, &returned,
                                nullptr));
    std::memcpy(&sptd, block.data(), sizeof sptd);
    // The header comes back with the 5 bytes that arrived in place of the 36 that were asked for,
    // although the kernel was offered the full 36.
    EXPECT_EQ(sptd.DataTransferLength, answer.size());
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 5), answer);
    EXPECT_EQ(data[5], 0xEE);
    ASSERT_EQ(sg.requests.size(), 1u);
    EXPECT_EQ(sg.requests[0].length, 36u);

    // More than the adapter's maximum transfer is refused as Windows refuses it.
    sptd.DataTransferLength = 0x20001;
    // 0x20001 is 131073, one byte over 128 KiB. The caller's buffer is smaller still, so the
    // refusal has to come before any data moves; the request count below stays at 1 to show it.
    std::memcpy(block.data(), &sptd, sizeof sptd);
    EXPECT_FALSE(DeviceIoControl(tape, IOCTL_SCSI_PASS_THROUGH_DIRECT, block.data(), 96, block.data(), 96, &returned,
                                 nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(sg.requests.size(), 1u);
    CloseHandle(tape);
}

TEST_F(LinuxMachine, CommandsThroughAnAdapterReachTheAddressedUnitsNode) {
    install();
    HANDLE adapter = open("\\\\.\\Scsi1:");
    ASSERT_NE(adapter, INVALID_HANDLE_VALUE);
    // Path 0, target 2 and lun 0 on host 1 mean the unit 1:0:2:0. No Tape path leads to it, so the
    // adapter handle is the way to send it a command.
    const PassThroughResult found = passThrough(adapter, kLogSenseSupported, 0, 2, 0);
    EXPECT_TRUE(found.ok);
    ASSERT_EQ(sg.requests.size(), 1u);
    EXPECT_EQ(sg.requests[0].node, tree.dev() + "/sg3");
    // There is no target 9 on this host. The call fails as an I/O error and nothing is sent, which
    // the unchanged request count confirms.
    const PassThroughResult missing = passThrough(adapter, kLogSenseSupported, 0, 9, 0);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, static_cast<DWORD>(ERROR_IO_DEVICE));
    EXPECT_EQ(sg.requests.size(), 1u);
    CloseHandle(adapter);
}

// The near misses matter as much as the writes: LOG SENSE with the SP or PPC bit set, LOG SENSE
// declared as data out, and an INQUIRY opcode in a 10-byte block are refused too, so the opcode
// alone does not decide. ATA PASS-THROUGH(16) is refused from a caller, although the backend
// builds that command itself for the ATA calls.
TEST_F(LinuxMachine, EveryScsiCommandButTheReadsIsRefusedBeforeTheKernel) {
    const struct {
        const char* what;
        Bytes cdb;
        std::uint8_t dataIn;
    } cases[] = {
        {"TEST UNIT READY", {0x00, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED},
        {"REWIND", {0x01, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED},
        {"WRITE(6)", {0x0A, 0, 0, 0, 1, 0}, SCSI_IOCTL_DATA_OUT},
        {"WRITE FILEMARKS", {0x10, 0, 0, 0, 1, 0}, SCSI_IOCTL_DATA_UNSPECIFIED},
        {"MODE SELECT(6)", {0x15, 0x10, 0, 0, 12, 0}, SCSI_IOCTL_DATA_OUT},
        {"ERASE", {0x19, 0x01, 0, 0, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED},
        {"LOG SELECT", {0x4C, 0x02, 0xC0, 0, 0, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_OUT},
        {"LOG SENSE with SP", {0x4D, 0x01, 0x40, 0, 0, 0, 0, 0xFF, 0xFF, 0}, SCSI_IOCTL_DATA_IN},
        {"LOG SENSE with PPC", {0x4D, 0x02, 0x40, 0, 0, 0, 0, 0xFF, 0xFF, 0}, SCSI_IOCTL_DATA_IN},
        {"LOG SENSE as data out", {0x4D, 0x00, 0x40, 0, 0, 0, 0, 0xFF, 0xFF, 0}, SCSI_IOCTL_DATA_OUT},
        {"INQUIRY of 10 bytes", {0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_IN},
        {"ATA PASS-THROUGH(16)", {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC, 0}, SCSI_IOCTL_DATA_IN},
        {"FORMAT UNIT", {0x04, 0, 0, 0, 0, 0}, SCSI_IOCTL_DATA_UNSPECIFIED},
    };
    install();
    HANDLE tape = open("\\\\.\\Tape0");
    HANDLE adapter = open("\\\\.\\Scsi1:");
    for (const auto& c : cases) {
        // The adapter handle addresses 0, 0, 0, which is the same tape, so both ways in must obey
        // the same rule.
        for (HANDLE handle : {tape, adapter}) {
            sg.logLines.clear();
            const PassThroughResult result = passThrough(handle, c.cdb, 0, 0, 0, c.dataIn);
            EXPECT_FALSE(result.ok) << c.what;
            EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
            ASSERT_EQ(sg.logLines.size(), 1u) << c.what;
            // Finding the text at position 0 means the line starts with it; refusals begin with 1
            // where forwarded commands begin with 3.
            EXPECT_EQ(sg.logLines[0].rfind("1 linux backend: refused SCSI ", 0), 0u) << sg.logLines[0];
        }
    }
    // Requests are not cleared in the loop, so this one check covers every command through both
    // handles.
    EXPECT_TRUE(sg.requests.empty());
    CloseHandle(tape);
    CloseHandle(adapter);
}

// A call Windows fails fails so, without a line, whatever command it
// carries; only a well-formed call is judged by the read-only rule.
TEST_F(LinuxMachine, ACallWindowsFailsFailsSoBeforeTheReadOnlyRule) {
    // In a sound block this command is refused with ERROR_ACCESS_DENIED and a log line. Any other
    // error in the table therefore shows that an earlier check decided.
    const Bytes write10 = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    const Bytes inquiry6 = {0x12, 0, 0, 0, 36, 0};
    const struct {
        const char* what;
        Bytes cdb;
        // Changes one header field of an otherwise correct call, so each case has a single cause
        // of failure.
        std::function<void(SCSI_PASS_THROUGH&)> spoil;
        DWORD inSize;
        bool throughAdapter;
        DWORD error;
        const char* line;  // the start of the one line logged, or none
    } scsiCases[] = {
        {"WRITE(10) with a wrong header length", write10, [](SCSI_PASS_THROUGH& s) { s.Length = 44; }, 56, false,
         ERROR_INVALID_PARAMETER, nullptr},
        {"WRITE(10) claiming 17 CDB bytes", write10, [](SCSI_PASS_THROUGH& s) { s.CdbLength = 17; }, 56, false,
         ERROR_INVALID_PARAMETER, nullptr},
        {"WRITE(10) with its sense past the buffer", write10, [](SCSI_PASS_THROUGH& s) { s.SenseInfoOffset = 9000; },
         56, false, ERROR_INVALID_PARAMETER, nullptr},
        {"WRITE(10) to a unit the adapter has not", write10, [](SCSI_PASS_THROUGH& s) { s.TargetId = 9; }, 56, true,
         ERROR_IO_DEVICE, nullptr},
        {"WRITE(10) in a sound block", write10, [](SCSI_PASS_THROUGH&) {}, 56, false, ERROR_ACCESS_DENIED,
         "1 linux backend: refused SCSI 2a 00 00 00 00 00 00 00 01 00 to 1:0:0:0: not INQUIRY or LOG SENSE"},
        {"INQUIRY with a wrong header length", inquiry6, [](SCSI_PASS_THROUGH& s) { s.Length = 44; }, 56, false,
         ERROR_INVALID_PARAMETER, nullptr},
        {"a block too short for the command", write10, [](SCSI_PASS_THROUGH&) {}, 40, false, ERROR_INVALID_PARAMETER,
         nullptr},
    };
    install();
    HANDLE tape = open("\\\\.\\Tape0");
    HANDLE adapter = open("\\\\.\\Scsi1:");
    for (const auto& c : scsiCases) {
        sg.logLines.clear();
        SCSI_PASS_THROUGH spt = {};
        spt.Length = sizeof spt;
        spt.CdbLength = static_cast<UCHAR>(c.cdb.size());
        spt.SenseInfoLength = 32;
        spt.DataIn = SCSI_IOCTL_DATA_IN;
        spt.DataTransferLength = 512;
        spt.TimeOutValue = 20;
        spt.DataBufferOffset = 92;
        spt.SenseInfoOffset = 60;
        std::memcpy(spt.Cdb, c.cdb.data(), c.cdb.size());
        // Has to run after the header is filled and before it is copied into the block; otherwise
        // the change would be overwritten or would not reach the backend.
        c.spoil(spt);
        // The block is 604 bytes long, so the sense offset of 9000 in one case lies well outside
        // it.
        Bytes block(92 + 512, 0);
        std::memcpy(block.data(), &spt, sizeof spt);
        DWORD returned = 0;
        EXPECT_FALSE(DeviceIoControl(c.throughAdapter ? adapter : tape, IOCTL_SCSI_PASS_THROUGH, block.data(), c.inSize,
                                     block.data(), static_cast<DWORD>(block.size()), &returned, nullptr))
            << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        if (c.line) {
            ASSERT_EQ(sg.logLines.size(), 1u) << c.what;
            EXPECT_EQ(sg.logLines[0].rfind(c.line, 0), 0u) << c.what << ": " << sg.logLines[0];
        } else {
            // The message is built when the expectation fails, and then there is a first line to
            // show.
            EXPECT_TRUE(sg.logLines.empty()) << c.what << ": " << sg.logLines[0];
        }
    }
    CloseHandle(adapter);
    CloseHandle(tape);

    const struct {
        const char* what;
        DWORD code;
        // The call and the command have to fit each other before the read-only rule is asked.
        // WRITE LOG through the receive call and READ DATA through the send call are both plain
        // parameter errors, while WRITE LOG through the send call is well formed and so is refused
        // and logged.
        std::uint8_t registers[7];  // features, count, number, low, high, device, command
        DWORD error;
        bool refused;
    } ataCases[] = {
        {"SMART WRITE LOG through the receive call", SMART_RCV_DRIVE_DATA, {0xD6, 1, 0x80, 0x4F, 0xC2, 0xA0, 0xB0},
         ERROR_INVALID_PARAMETER, false},
        {"WRITE SECTORS through the send call", SMART_SEND_DRIVE_COMMAND, {0, 1, 0, 0, 0, 0xE0, 0x30},
         ERROR_INVALID_PARAMETER, false},
        {"SMART WRITE LOG through the send call", SMART_SEND_DRIVE_COMMAND, {0xD6, 1, 0x80, 0x4F, 0xC2, 0xA0, 0xB0},
         ERROR_ACCESS_DENIED, true},
        {"SMART READ DATA through the send call", SMART_SEND_DRIVE_COMMAND, {0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0},
         ERROR_INVALID_PARAMETER, false},
    };
    HANDLE disk = open("\\\\.\\PHYSICALDRIVE0");
    for (const auto& c : ataCases) {
        sg.logLines.clear();
        Bytes in(33, 0), out(529, 0);
        std::memcpy(in.data() + 4, c.registers, 7);
        if (c.code == SMART_RCV_DRIVE_DATA) in[1] = 0x02;  // cBufferSize 512
        DWORD returned = 0;
        EXPECT_FALSE(DeviceIoControl(disk, c.code, in.data(), 33, out.data(), 529, &returned, nullptr)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_EQ(sg.logLines.size(), c.refused ? 1u : 0u) << c.what;
        // The size check above does not end the test, so the line is read only if there is one.
        if (c.refused && !sg.logLines.empty()) {
            EXPECT_EQ(sg.logLines[0].rfind("1 linux backend: refused ATA ", 0), 0u) << sg.logLines[0];
        }
    }
    CloseHandle(disk);
    EXPECT_TRUE(sg.requests.empty());
}

// The direct form's data pointer is the caller's: memory that is not there,
// or not writable for data coming in, fails the call before the command goes.
TEST_F(LinuxMachine, DirectFormWithAWildDataPointerFailsBeforeTheCommand) {
    install();
    // Would fill the buffer if a command got through, so the good case can tell that the data
    // really arrived.
    sg.reply = [](const SgRequest&) { return SgReply{Bytes(36, 0x41), 0, {}, 0, 0, 0}; };
    const long page = ::sysconf(_SC_PAGESIZE);
    // Two pages are mapped and the second is given back, which leaves a known page end with no
    // memory of this mapping behind it.
    BYTE* pages = static_cast<BYTE*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(::munmap(pages + page, page), 0);  // the second page is gone
    BYTE* readOnly = static_cast<BYTE*>(::mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(readOnly, MAP_FAILED);
    // All transfers are 36 bytes. Starting 16 bytes before the page end, 20 of them fall outside;
    // starting 36 before it, the last byte is the last of the page, and the call must succeed. The
    // two cases together pin the check to the exact length.
    const struct {
        const char* what;
        BYTE* buffer;
        bool ok;
    } cases[] = {
        {"near address zero", reinterpret_cast<BYTE*>(0x10), false},
        {"a page that is read-only", readOnly, false},
        {"running off the end of its mapping", pages + page - 16, false},
        {"a page of its own", pages + page - 36, true},
    };
    HANDLE tape = open("\\\\.\\Tape0");
    for (const auto& c : cases) {
        sg.requests.clear();
        SCSI_PASS_THROUGH_DIRECT sptd = {};
        sptd.Length = sizeof sptd;
        sptd.CdbLength = 6;
        sptd.SenseInfoLength = 32;
        sptd.DataIn = SCSI_IOCTL_DATA_IN;
        sptd.DataTransferLength = 36;
        sptd.TimeOutValue = 20;
        sptd.DataBuffer = c.buffer;
        sptd.SenseInfoOffset = 60;
        const std::uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
        std::memcpy(sptd.Cdb, cdb, 6);
        Bytes block(96, 0);
        std::memcpy(block.data(), &sptd, sizeof sptd);
        DWORD returned = 0;
        EXPECT_EQ(DeviceIoControl(tape, IOCTL_SCSI_PASS_THROUGH_DIRECT, block.data(), 96, block.data(), 96, &returned,
                                  nullptr),
                  c.ok ? TRUE : FALSE)
            << c.what;
        if (c.ok) {
            EXPECT_EQ(sg.requests.size(), 1u) << c.what;
            EXPECT_EQ(Bytes(c.buffer, c.buffer + 36), Bytes(36, 0x41)) << c.what;
        } else {
            EXPECT_EQ(GetLastError(), os::kErrorNoAccess) << c.what;
            // The pointer has to be judged before sending: a command that had already run could
            // not be taken back when its data found no place.
            EXPECT_TRUE(sg.requests.empty()) << c.what;
        }
    }
    CloseHandle(tape);
    ::munmap(pages, page);
    ::munmap(readOnly, page);
}

TEST_F(LinuxMachine, ThreadsSendThroughTheirOwnHandlesAtOnce) {
    // A list with a single page, five bytes long; each thread compares its own answer with it.
    const Bytes page = {0x00, 0x00, 0x00, 0x01, 0x00};
    sg.reply = [&](const SgRequest&) { return SgReply{page, 0, {}, 0, 0, 0}; };
    install();
    constexpr int kThreads = 4, kCommands = 25;
    // Sized before the threads start, with one element for each, so the threads count without a
    // lock.
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kCommands; ++round) {
                // Odd threads use the tape and even ones the adapter. The default address 0, 0, 0
                // leads the adapter's commands to the same tape, so both kinds of handle meet at
                // one node.
                HANDLE handle = open(t % 2 ? "\\\\.\\Tape0" : "\\\\.\\Scsi1:");
                const PassThroughResult result = passThrough(handle, kLogSenseSupported);
                good[t] += result.ok && result.data == page;
                CloseHandle(handle);
            }
        });
    // The counts and the recorded requests are read after all threads have ended.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good, std::vector<int>(kThreads, kCommands));
    // 4 threads with 25 commands each make 100 requests; one lost in recording would show here.
    EXPECT_EQ(sg.requests.size(), static_cast<std::size_t>(kThreads * kCommands));
}

// --- ATA commands ------------------------------------------------------------------

struct DriveCommand {
    // Leaves out the device register, which driveRequest fills in with 0xB0 for each command.
    std::uint8_t features, count, number, low, high, command;
};

// Builds the input of the SMART calls: a 4-byte buffer size in little-endian order, so 512 is
// stored as 00 02, then the registers from byte 4.
Bytes driveRequest(const DriveCommand& c, DWORD bufferSize) {
    Bytes in(33, 0);
    in[0] = static_cast<std::uint8_t>(bufferSize);
    in[1] = static_cast<std::uint8_t>(bufferSize >> 8);
    const std::uint8_t registers[7] = {c.features, c.count, c.number, c.low, c.high, 0xB0, c.command};
    std::memcpy(in.data() + 4, registers, 7);
    // The drive number field, which follows the eight register bytes. The tests send requests with
    // 0xFF and with 0 here and both are accepted.
    in[12] = c.command == 0xB0 ? 0xFF : 0;
    return in;
}

const DriveCommand kIdentify = {0x00, 1, 0, 0, 0, 0xEC};
// 4F and C2 in the low and high registers are the SMART signature. The same command without them
// is refused, as a later test shows.
const DriveCommand kReadData = {0xD0, 1, 0, 0x4F, 0xC2, 0xB0};
const DriveCommand kReturnStatus = {0xDA, 0, 0, 0x4F, 0xC2, 0xB0};

// ATA status return descriptor in descriptor-format sense data.
Bytes descriptorSense(std::uint8_t key, std::uint8_t error, std::uint8_t low, std::uint8_t high, std::uint8_t status) {
    // The descriptor begins at byte 8, and the 14 in byte 7 counts its 14 bytes. The registers
    // land at fixed places: error at 11, low at 17, high at 19 and status at 21.
    return {0x72, key, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0, error, 0, 0, 0, 0, 0, low, 0, high, 0xA0, status};
}

TEST_F(LinuxMachine, SmartDriveCommandsBecomeAtaPassThrough16) {
    install();
    HANDLE disk = open("\\\\.\\PHYSICALDRIVE0");
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    Bytes sector(512);
    // Counting bytes make a shifted or truncated copy visible, which a constant fill would hide.
    for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<std::uint8_t>(i);
    sg.reply = [&](const SgRequest&) { return SgReply{sector, 0, {}, 0, 0, 0}; };

    Bytes in = driveRequest(kIdentify, 512);
    Bytes out(512 + 17, 0xEE);
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(disk, SMART_RCV_DRIVE_DATA, in.data(), 33, out.data(), 529, &returned, nullptr));
    // The reply is a 16-byte header and the 512 data bytes. The buffer has one byte more, from the
    // placeholder array that ends the Windows structure, and that byte is not counted.
    EXPECT_EQ(returned, 528u);
    EXPECT_EQ(le32(out, 0), 512u);
    EXPECT_EQ(Bytes(out.begin() + 16, out.begin() + 528), sector);
    ASSERT_EQ(sg.requests.size(), 1u);
    // The second byte, 08, selects a PIO read, and 0E says that the length is in the sector count.
    // Features, count and the three address registers go to bytes 4, 6, 8, 10 and 12, followed by
    // device and command.
    EXPECT_EQ(sg.requests[0].cdb, Bytes({0x85, 0x08, 0x0E, 0, 0x00, 0, 0x01, 0, 0x00, 0, 0x00, 0, 0x00, 0xB0, 0xEC, 0}));
    EXPECT_EQ(sg.requests[0].direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(sg.requests[0].length, 512u);

    in = driveRequest(kReadData, 512);
    ASSERT_TRUE(DeviceIoControl(disk, SMART_RCV_DRIVE_DATA, in.data(), 33, out.data(), 529, &returned, nullptr));
    EXPECT_EQ(sg.requests[1].cdb, Bytes({0x85, 0x08, 0x0E, 0, 0xD0, 0, 0x01, 0, 0x00, 0, 0x4F, 0, 0xC2, 0xB0, 0xB0, 0}));

    // RETURN STATUS: no data, the registers come back in the sense data.
    const struct {
        // Both sense layouts must give the same registers: the descriptor has low and high at
        // bytes 17 and 19, the fixed format at 10 and 11. A drive within its thresholds returns
        // the signature 4F C2 as sent; F4 2C means a threshold was exceeded.
        const char* what;
        Bytes sense;
        std::uint8_t low, high;
    } statuses[] = {
        {"descriptor format, threshold exceeded", descriptorSense(0x01, 0, 0xF4, 0x2C, 0x50), 0xF4, 0x2C},
        {"fixed format, good",
         {0x70, 0, 0x01, 0x00, 0x50, 0xA0, 0x00, 10, 0, 0, 0x4F, 0xC2, 0x00, 0x1D, 0, 0, 0, 0}, 0x4F, 0xC2},
    };
    for (const auto& s : statuses) {
        // Status 2 is no failure here: a check condition is how the registers of a command without
        // data come back.
        sg.reply = [&](const SgRequest&) { return SgReply{{}, 2, s.sense, 0, 8, 0}; };
        in = driveRequest(kReturnStatus, 0);
        Bytes reply(25, 0xEE);
        ASSERT_TRUE(DeviceIoControl(disk, SMART_SEND_DRIVE_COMMAND, in.data(), 33, reply.data(), 25, &returned, nullptr))
            << s.what;
        EXPECT_EQ(returned, 24u) << s.what;
        // The returned registers begin after the 16-byte header, in the order they were sent, so
        // low and high are at 3 and 4.
        EXPECT_EQ(reply[16 + 3], s.low) << s.what;
        EXPECT_EQ(reply[16 + 4], s.high) << s.what;
        // 06 selects a command without data, and 20 asks for the registers in the sense data.
        // Without that bit a successful command would not bring them back.
        EXPECT_EQ(sg.requests.back().cdb,
                  Bytes({0x85, 0x06, 0x20, 0, 0xDA, 0, 0x00, 0, 0x00, 0, 0x4F, 0, 0xC2, 0xB0, 0xB0, 0}));
        EXPECT_EQ(sg.requests.back().direction, SG_DXFER_NONE);
    }
    CloseHandle(disk);
}

TEST_F(LinuxMachine, AtaAnswersMapToWindowsReplies) {
    install();
    HANDLE disk = open("\\\\.\\PHYSICALDRIVE0");
    // An abort by the drive is an answer, so the call succeeds and the reply says what went wrong.
    // Sense data without ATA registers means that nothing behind the device took the command, and
    // this fails the call.
    const struct {
        const char* what;
        SgReply reply;
        BOOL ok;
        DWORD error;
        std::uint8_t driverError, ideError;
    } cases[] = {
        {"aborted by the drive", {{}, 2, descriptorSense(0x0B, 0x04, 0, 0, 0x51), 0, 8, 0}, TRUE, 0, 1, 4},
        {"no ATA behind the device", {{}, 2, {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00}, 0, 8, 0},
         FALSE, ERROR_INVALID_FUNCTION, 0, 0},
        {"time-out", {{}, 0, {}, 3, 0, 0}, FALSE, os::linuxdev::kErrorSemTimeout, 0, 0},
        {"no permission", {{}, 0, {}, 0, 0, EACCES}, FALSE, ERROR_ACCESS_DENIED, 0, 0},
    };
    for (const auto& c : cases) {
        sg.reply = [&](const SgRequest&) { return c.reply; };
        Bytes in = driveRequest(kReadData, 512);
        Bytes out(529, 0xEE);
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(disk, SMART_RCV_DRIVE_DATA, in.data(), 33, out.data(), 529, &returned, nullptr);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (!ok) {
            EXPECT_EQ(GetLastError(), c.error) << c.what;
            continue;
        }
        // The header comes back by itself, without a sector. The driver error and the drive's
        // error register are at bytes 4 and 5, after the buffer size.
        EXPECT_EQ(returned, 16u) << c.what;
        EXPECT_EQ(out[4], c.driverError) << c.what;
        EXPECT_EQ(out[5], c.ideError) << c.what;
    }
    CloseHandle(disk);
}

TEST_F(LinuxMachine, IdePassThroughReadLogComesBackInTheBlock) {
    install();
    HANDLE disk = open("\\\\.\\PHYSICALDRIVE0");
    Bytes log(512, 0);
    log[0] = 1;
    log[452] = 3;
    sg.reply = [&](const SgRequest&) { return SgReply{log, 0, {}, 0, 0, 0}; };
    // This call uses one block for both directions: eight registers, a 4-byte data size and 512
    // bytes of data, 524 in all.
    Bytes block(524, 0);
    const std::uint8_t registers[8] = {0xD5, 1, 1, 0x4F, 0xC2, 0xB0, 0xB0, 0};
    std::memcpy(block.data(), registers, 8);
    block[8] = 0x00;
    block[9] = 0x02;  // DataBufferSize 512
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(disk, IOCTL_IDE_PASS_THROUGH, block.data(), 524, block.data(), 524, &returned, nullptr));
    EXPECT_EQ(returned, 524u);
    // The sector replaces the zeros behind the 12-byte head, so its first byte lands at block[12].
    EXPECT_EQ(Bytes(block.begin() + 12, block.end()), log);
    ASSERT_EQ(sg.requests.size(), 1u);
    EXPECT_EQ(sg.requests[0].cdb, Bytes({0x85, 0x08, 0x0E, 0, 0xD5, 0, 0x01, 0, 0x01, 0, 0x4F, 0, 0xC2, 0xB0, 0xB0, 0}));
    CloseHandle(disk);
}

// The reads are matched by more than their command byte. SMART without its signature and READ LOG
// of no sector are refused along with the writes, each with one log line.
TEST_F(LinuxMachine, EveryAtaCommandButTheReadsIsRefusedBeforeTheKernel) {
    const struct {
        const char* what;
        DWORD code;
        std::uint8_t registers[7];  // features, count, number, low, high, device, command
    } cases[] = {
        {"SMART ENABLE OPERATIONS", SMART_SEND_DRIVE_COMMAND, {0xD8, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}},
        {"SMART DISABLE OPERATIONS", SMART_SEND_DRIVE_COMMAND, {0xD9, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}},
        {"SMART EXECUTE OFF-LINE", SMART_SEND_DRIVE_COMMAND, {0xD4, 0, 0x01, 0x4F, 0xC2, 0xA0, 0xB0}},
        {"SMART WRITE LOG", SMART_SEND_DRIVE_COMMAND, {0xD6, 1, 0x80, 0x4F, 0xC2, 0xA0, 0xB0}},
        {"SMART RETURN STATUS without signature", SMART_SEND_DRIVE_COMMAND, {0xDA, 0, 0, 0, 0, 0xA0, 0xB0}},
        {"SMART READ DATA without signature", SMART_RCV_DRIVE_DATA, {0xD0, 1, 0, 0x00, 0x00, 0xA0, 0xB0}},
        {"WRITE SECTORS", IOCTL_IDE_PASS_THROUGH, {0, 1, 0, 0, 0, 0xE0, 0x30}},
        {"SECURITY ERASE UNIT", IOCTL_IDE_PASS_THROUGH, {0, 0, 0, 0, 0, 0xA0, 0xF4}},
        {"SET FEATURES", IOCTL_IDE_PASS_THROUGH, {0x02, 0, 0, 0, 0, 0xA0, 0xEF}},
        {"DOWNLOAD MICROCODE", IOCTL_IDE_PASS_THROUGH, {0x07, 1, 0, 0, 0, 0xA0, 0x92}},
        {"SMART READ LOG of no sector", IOCTL_IDE_PASS_THROUGH, {0xD5, 0, 1, 0x4F, 0xC2, 0xA0, 0xB0}},
    };
    install();
    HANDLE disk = open("\\\\.\\PHYSICALDRIVE0");
    for (const auto& c : cases) {
        sg.logLines.clear();
        // Each request gets the sizes its call expects, so the refusal comes from the command and
        // not from the shape of the block.
        Bytes in(c.code == IOCTL_IDE_PASS_THROUGH ? 524 : 33, 0);
        Bytes out(529, 0);
        DWORD inSize = static_cast<DWORD>(in.size());
        DWORD outSize = 529;
        // The IDE block starts with the registers and has its data size at byte 8, while the SMART
        // input has the size first and the registers at byte 4.
        if (c.code == IOCTL_IDE_PASS_THROUGH) {
            std::memcpy(in.data(), c.registers, 7);
            in[9] = 0x02;
            outSize = 524;
        } else {
            std::memcpy(in.data() + 4, c.registers, 7);
            if (c.code == SMART_RCV_DRIVE_DATA) in[1] = 0x02;
            else outSize = 25;
        }
        DWORD returned = 0;
        EXPECT_FALSE(DeviceIoControl(disk, c.code, in.data(), inSize, out.data(), outSize, &returned, nullptr))
            << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
        ASSERT_EQ(sg.logLines.size(), 1u) << c.what;
        EXPECT_EQ(sg.logLines[0].rfind("1 linux backend: refused ATA ", 0), 0u) << sg.logLines[0];
    }
    EXPECT_TRUE(sg.requests.empty());
    CloseHandle(disk);
}

// --- the rest of the machine --------------------------------------------------------

TEST_F(LinuxMachine, NoDriverServicesPageAlignedMemory) {
    install();
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    ASSERT_NE(manager, nullptr);
    // Both counts start at 1, so a 0 afterwards must have been written by the call.
    DWORD needed = 1, count = 1, resume = 0;
    // A null buffer of no bytes is enough for an empty list, so the call succeeds instead of
    // asking for more room.
    EXPECT_TRUE(EnumServicesStatusA(manager, SERVICE_DRIVER, SERVICE_STATE_ALL, nullptr, 0, &needed, &count, &resume));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(CloseServiceHandle(manager));
    HKEY key;
    // The fixture binds a tape to st, yet no service key for it exists: a Linux driver does not
    // appear in the registry.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\st", 0, KEY_QUERY_VALUE, &key),
              ERROR_FILE_NOT_FOUND);

    // 524 bytes is the size of the IDE pass-through block used above; an allocation smaller than a
    // page must still begin on a page boundary.
    void* block = VirtualAlloc(nullptr, 524, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), 0u);
    std::memset(block, 0xA5, 524);
    // Releasing takes a size of 0, since the whole allocation goes at once. The second release
    // must fail, which means the backend no longer knows the address.
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), 487u);
    EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

}  // namespace
}  // namespace varnok::linuxtest
