// Discovery: setup-class enumeration, opening, address and identification,
// the RAID and cartridge rules and the INQUIRY fall-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device/scsi_device.h"
#include "device_test_support.h"
#include "tests/support/world.h"

using devtest::callsOf;

namespace {

// Runs scsiDevice::initialize against simulated machines written as JSON and checks its result,
// the stored identification, the log and the system calls. A normal run finds the device by class
// and index, opens its path, asks for its SCSI address and looks that address up in the adapter's
// inquiry data; when the adapter refuses that query, an INQUIRY command to the device takes its
// place. The result is 1 for a usable device, 0 when the path cannot be opened, and -1 for, among
// others, the end of the list and a RAID. Each world is declared before its descriptor, whose
// destructor still needs the machine.
std::string unit(const std::string& id, int bus, int target, const std::string& vendor, const std::string& product,
                 int peripheral = 0) {
    // The values are pasted in unescaped, so a quote or backslash in a vendor or product would
    // break the JSON.
    return R"({"id": ")" + id + R"(", "bus": )" + std::to_string(bus) + R"(, "target": )" + std::to_string(target)
           + R"(, "inquiry": {"peripheral": )" + std::to_string(peripheral) + R"(, "vendor": ")" + vendor
           + R"(", "product": ")" + product + R"(", "revision": "R1"}})";
}

// Inside the raw string a doubled backslash is a JSON escape, so the instance id arrives as
// SCSI\DISK&VEN_QRV\0 with single ones. Targets 0 to 2 equal the class indexes, which lets one
// loop variable check both.
const char kThreeDisks[] = R"({"adapters": [{"port": 0, "units": [
        {"id": "d0", "target": 0, "inquiry": {"vendor": "QRV", "product": "Disk A", "revision": "A1"}},
        {"id": "d1", "target": 1, "inquiry": {"vendor": "QRV", "product": "Disk B", "revision": "B1"}},
        {"id": "d2", "target": 2, "inquiry": {"vendor": "QRV", "product": "Disk C", "revision": "C1"}}]}],
    "setupClasses": {"diskdrive": [{"unit": "d0", "instanceId": "SCSI\\DISK&VEN_QRV\\0"},
                                   {"unit": "d1", "instanceId": "SCSI\\DISK&VEN_QRV\\1"},
                                   {"unit": "d2", "instanceId": "SCSI\\DISK&VEN_QRV\\2"}]}})";

TEST(Discovery, ThreeDisksThenEndOfList) {
    varnok::test::World world(kThreeDisks);
    {
        scsiDevice device;
        const char* products[] = {"Disk A          ", "Disk B          ", "Disk C          "};
        for (unsigned index = 0; index < 3; ++index) {
            ASSERT_EQ(device.initialize("diskdrive", index), 1) << index;
            EXPECT_EQ(device.devicePath, "\\\\.\\PHYSICALDRIVE" + std::to_string(index));
            EXPECT_EQ(device.deviceId, "SCSI\\DISK&VEN_QRV\\" + std::to_string(index));
            EXPECT_EQ(device.product, products[index]);
            EXPECT_EQ(device.targetId, static_cast<int>(index));
            EXPECT_EQ(device.deviceType, 0);
            EXPECT_NE(device.handle, -1);
            // The previous device's handle was closed before the new one was stored.
            EXPECT_EQ(world.machine->openHandleCount(), 1u) << index;
            EXPECT_TRUE(world.logged(device.devicePath));
        }
        // Index 3 is one past the last disk, and 259 is ERROR_NO_MORE_ITEMS, the normal end of an
        // enumeration. Even this failing call must close the handle left from index 2 and reset
        // the field to -1.
        EXPECT_EQ(device.initialize("diskdrive", 3), -1);
        EXPECT_EQ(device.handle, -1);
        EXPECT_TRUE(world.logged("Error returned from call SetupDiEnumDeviceInfo(devs,3,&devInfo): 259\n"));
        EXPECT_EQ(world.machine->openHandleCount(), 0u);
    }
    const auto opened = callsOf(*world.machine, "CreateFileA");
    // Three opens for four calls: running past the end of the list stops before a path is opened.
    ASSERT_EQ(opened.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(opened[i].target, "\\\\.\\PHYSICALDRIVE" + std::to_string(i));
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

TEST(Discovery, DestroyingTheDescriptorClosesItsHandle) {
    varnok::test::World world(kThreeDisks);
    {
        scsiDevice device;
        ASSERT_EQ(device.initialize("diskdrive", 1), 1);
        EXPECT_EQ(world.machine->openHandleCount(), 1u);
    }
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

TEST(Discovery, SummaryOfAnAdapterEntry) {
    varnok::test::World world(R"({"adapters": [{"port": 3, "units": [
        {"id": "t0", "bus": 1, "target": 6, "lun": 0,
         "inquiry": {"peripheral": 1, "version": 4, "vendor": "SEAGATE", "product": "DAT72", "revision": "A1"}}]}],
      "setupClasses": {"tapedrive": [{"unit": "t0", "instanceId": "SCSI\\SEQUENTIAL&VEN_SEAGATE\\7"}]}})");
    scsiDevice device;
    ASSERT_EQ(device.initialize("tapedrive", 0), 1);
    // Inquiry fields keep the blanks the device padded them with.
    EXPECT_EQ(device.vendor, "SEAGATE ");
    EXPECT_EQ(device.product, "DAT72           ");
    EXPECT_EQ(device.firmware, "A1  ");
    EXPECT_EQ(device.deviceType, 1);
    EXPECT_EQ(device.portNumber, 3);
    EXPECT_EQ(device.pathId, 1);
    EXPECT_EQ(device.targetId, 6);
    EXPECT_EQ(device.lun, 0);
    EXPECT_EQ(device.devicePath, "\\\\.\\Tape0");
    EXPECT_TRUE(world.logged("SCSI\\SEQUENTIAL&VEN_SEAGATE\\7\n"
                             "Vendor: SEAGATE \n"
                             "Product: DAT72           \n"
                             "Firmware Level: A1  \n"
                             "SCSI Host Adapter: 3\n"
                             "SCSI Bus: 1 Scsi ID: 6 LUN: 0 Version: 4\n"));
}

// The wanted unit is at target 3 and the adapter lists targets 1 and 2 before it, so two entries
// are passed over, with one message each, before the summary starts.
TEST(Discovery, OtherEntriesOfTheBusAreSkipped) {
    varnok::test::World world(R"({"adapters": [{"port": 0, "units": [)" + unit("a", 0, 1, "QRV", "Other")
                              + "," + unit("b", 0, 2, "QRV", "Other") + "," + unit("c", 0, 3, "QRV", "Mine")
                              + R"(]}], "setupClasses": {"diskdrive": [{"unit": "c", "instanceId": "X"}]}})");
    scsiDevice device;
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    EXPECT_EQ(device.product, "Mine            ");
    EXPECT_TRUE(world.loggedContaining("X\nWrong one...continuing to next...\nWrong one...continuing to next...\n"
                                       "Vendor: QRV     \n"));
}

// The unit itself is at port 1, target 3. When the address query fails, the address stays all zero
// and the search for target 0 finds another unit's entry, so the call still returns 1, with that
// unit's product.
TEST(Discovery, FailedAddressQueryLooksForTargetZero) {
    varnok::test::World world(R"({"adapters": [{"port": 1, "units": [)" + unit("zero", 0, 0, "QRV", "Target Zero")
                              + "," + unit("own", 0, 3, "QRV", "Own Disk")
                              + R"(]}], "setupClasses": {"diskdrive": [{"unit": "own", "faults": {"getAddressError": 1}}]}})");
    scsiDevice device;
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    EXPECT_TRUE(world.logged("IOCTL_SCSI_GET_ADDRESS failed"));
    EXPECT_EQ(device.portNumber, 0);
    EXPECT_EQ(device.pathId, 0);
    EXPECT_EQ(device.targetId, 0);
    EXPECT_EQ(device.lun, 0);
    EXPECT_EQ(device.product, "Target Zero     ");
}

// One machine with a single unit, and how initialize must end on it. The name becomes part of the
// gtest case name, so it must be unique and made of letters, digits or underscores.
struct endingCase {
    const char* name;
    const char* className;
    std::string vendor;
    std::string product;
    bool inquiryFallback;  // the adapter will not list its devices
    int result;
    // Compared for RAID endings too: RaidTape expects 1 together with the result -1, so the type
    // is set before the call gives up.
    int deviceType;
};

// gtest finds this overload by the argument's type and prints the name; without it a failing case
// would be shown as raw bytes.
void PrintTo(const endingCase& c, std::ostream* os) { *os << c.name; }

class DiscoveryEnding : public ::testing::TestWithParam<endingCase> {};

TEST_P(DiscoveryEnding, RaidAndCartridgeRules) {
    const endingCase& c = GetParam();
    const std::string className = c.className;
    const std::string fault = c.inquiryFallback ? R"(, "faults": {"inquiryDataError": 1})" : "";
    varnok::test::World world(R"({"adapters": [{"port": 0)" + fault + R"(, "units": [)"
                              + unit("u", 0, 2, c.vendor, c.product) + R"(]}], "setupClasses": {")" + className
                              + R"(": [{"unit": "u"}]}})");
    scsiDevice device;
    EXPECT_EQ(device.initialize(c.className, 0), c.result);
    EXPECT_EQ(device.deviceType, c.deviceType);
    // A two-way condition: the line must be there when the result is -1 and must be missing
    // otherwise.
    EXPECT_EQ(world.logged("Exiting sense log data collection because there is a RAID."), c.result == -1);
    if (c.result == -1) {
        // The summary came first.
        const std::vector<std::string> lines = world.log();
        // With fewer than two lines the unsigned size() - 2 below would wrap around to a huge
        // index, so this check has to stop the test.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_NE(lines[lines.size() - 2].find("Vendor: "), std::string::npos);
    }
}

// The unit reports peripheral 0 in each case, so a type of 1 does not come from the inquiry byte:
// "RDX-USB 3.0" and "GoVault Dock" turn a disk into a tape by product name. "RAID" need not come
// first in the product, as "Tape RAID Box" shows, but "Raid Box" is left alone because letter case
// counts.
INSTANTIATE_TEST_SUITE_P(
    Products, DiscoveryEnding,
    ::testing::Values(endingCase{"RaidTape", "tapedrive", "QRV", "Tape RAID Box", false, -1, 1},
                      endingCase{"RaidDiskFallback", "diskdrive", "QRV", "RAID 5 Volume", true, -1, 0},
                      // Only the INQUIRY fall-back treats this vendor as a RAID.
                      endingCase{"DgcFallback", "diskdrive", "DGC", "Disk", true, -1, 0},
                      endingCase{"DgcFromAdapter", "diskdrive", "DGC", "Disk", false, 1, 0},
                      endingCase{"RaidLowerCaseIsNoRaid", "diskdrive", "QRV", "Raid Box", false, 1, 0},
                      endingCase{"RdxUsbAsTape", "diskdrive", "QRV", "RDX-USB 3.0", false, 1, 1},
                      endingCase{"GoVaultAsTape", "diskdrive", "QRV", "GoVault Dock", false, 1, 1},
                      endingCase{"RdxUsbFallbackAsTape", "diskdrive", "QRV", "RDX-USB 3.0", true, 1, 1},
                      // Cartridge names and the RAID vendor are matched with their
                      // letter case, each in its own field.
                      endingCase{"CartridgeNameInOtherCaseIsADisk", "diskdrive", "QRV", "Rdx-Usb Dock", false, 1, 0},
                      endingCase{"RaidVendorInProductIsNoRaid", "diskdrive", "QRV", "DGC Disk", true, 1, 0},
                      endingCase{"PlainDisk", "diskdrive", "QRV", "Disk", false, 1, 0}),
    [](const ::testing::TestParamInfo<endingCase>& info) { return std::string(info.param.name); });

TEST(Discovery, InquiryFallbackSummary) {
    varnok::test::World world(R"({"adapters": [{"port": 0, "faults": {"inquiryDataError": 1}, "units": [)"
                              + unit("u", 0, 2, "QRV", "Disk F") + R"(]}],
        "setupClasses": {"diskdrive": [{"unit": "u", "instanceId": "SCSI\\DISK\\F"}]}})");
    scsiDevice device;
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    EXPECT_EQ(device.vendor, "QRV     ");
    EXPECT_EQ(device.product, "Disk F          ");
    EXPECT_EQ(device.firmware, "R1  ");

    const std::string start = "Vendor: QRV      \nProduct: Disk F          \nFirmware Level: R1  \n"
                              "GetInquiryData failed with error: ";
    bool found = false;
    for (const std::string& line : world.log(3)) {
        if (line.rfind(start, 0) != 0) continue;
        const std::string code = line.substr(start.size());
        // The empty check is needed because all_of is true for an empty range, so a line ending
        // right after "error: " would pass.
        found = !code.empty() && std::all_of(code.begin(), code.end(), [](char ch) { return std::isdigit(ch); });
    }
    EXPECT_TRUE(found);
    // On this route the summary carries no instance id, unlike the one made from an adapter entry.
    EXPECT_FALSE(world.loggedContaining("SCSI\\DISK\\F\n"));

    // The INQUIRY went through pass-through with the device's address.
    const auto sent = callsOf(*world.machine, "DeviceIoControl", IOCTL_SCSI_PASS_THROUGH);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].input.at(4), 2);   // TargetId
    EXPECT_EQ(sent[0].input.at(6), 6);   // CdbLength
    // 36 is the offset of Cdb in the 64-bit layout of SCSI_PASS_THROUGH; a 32-bit build would have
    // it at 28. The six command bytes are 36 to 41.
    const std::vector<std::uint8_t> cdb(sent[0].input.begin() + 36, sent[0].input.begin() + 42);
    // Byte 4 is the allocation length: 0x24 = 36 bytes, just enough to include the revision in
    // bytes 32 to 35.
    EXPECT_EQ(cdb, (std::vector<std::uint8_t>{0x12, 0x00, 0x00, 0x00, 0x24, 0x00}));
}

// Both ways to identify the device fail here, the adapter's list and the unit's own INQUIRY, and
// that ends in -1 rather than in an empty identification.
TEST(Discovery, InquiryFallbackCommandFailing) {
    varnok::test::World world(R"({"adapters": [{"port": 0, "faults": {"inquiryDataError": 1}, "units": [
        {"id": "u", "faults": [{"command": "inquiry", "error": 1}]}]}],
        "setupClasses": {"diskdrive": [{"unit": "u"}]}})");
    scsiDevice device;
    EXPECT_EQ(device.initialize("diskdrive", 0), -1);
    EXPECT_TRUE(world.logged("IOCTL_SCSI_PASS_THROUGH_DIRECT error. Error Code: 1"));
}

// The 12-byte reply is a 4-byte header and one 8-byte bus record (4 + 8 * 1 = 12). The offset in
// that record stays 0, which stands for a bus without entries.
TEST(Discovery, NoAdapterEntryLeavesEmptyIdentification) {
    // Disk 0 is listed by its adapter; disk 1 sits on an adapter whose reply
    // has a bus without entries.
    varnok::test::World world(R"({"adapters": [
        {"port": 0, "units": [)" + unit("d0", 0, 0, "QRV", "Listed") + R"(]},
        {"port": 1, "inquiryDataHex": ")" + devtest::inquiryReply(12).buses(1).hex() + R"(", "units": [)"
                              + unit("d1", 0, 0, "QRV", "Unlisted") + R"(]}],
      "setupClasses": {"diskdrive": [{"unit": "d0"}, {"unit": "d1"}]}})");
    scsiDevice device;
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    EXPECT_EQ(device.product, "Listed          ");
    // The descriptor still holds "Listed" from the call before, so a search without a match has to
    // empty the fields; the result is 1 all the same.
    ASSERT_EQ(device.initialize("diskdrive", 1), 1);
    EXPECT_EQ(device.vendor, "");
    EXPECT_EQ(device.product, "");
    EXPECT_EQ(device.firmware, "");
    EXPECT_EQ(device.portNumber, 1);
}

struct failureCase {
    const char* name;
    std::string machine;
    const char* className;
    int result;
    const char* logged;  // nullptr: no line expected
};

void PrintTo(const failureCase& c, std::ostream* os) { *os << c.name; }

class DiscoveryFailure : public ::testing::TestWithParam<failureCase> {};

TEST_P(DiscoveryFailure, ResultAndMessage) {
    const failureCase& c = GetParam();
    varnok::test::World world(c.machine);
    {
        scsiDevice device;
        EXPECT_EQ(device.initialize(c.className, 0), c.result);
        EXPECT_EQ(device.handle, -1);
        if (c.logged) {
            EXPECT_TRUE(world.logged(c.logged)) << c.logged;
        }
    }
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

// A JSON member without outer braces, so each case can add classes and faults after it. It is a
// std::string because adding a literal to a plain character array would not compile.
const std::string kOneDisk = R"("adapters": [{"port": 0, "units": [{"id": "d0"}]}])";

// EmptyClass names a known class without devices, so index 0 is already past the end and gives
// 259. PathCannotBeOpened is the one case with result 0: the device was listed but cannot be used,
// which a caller can tell apart from the -1 of an ended list.
INSTANTIATE_TEST_SUITE_P(
    Paths, DiscoveryFailure,
    ::testing::Values(
        failureCase{"NoDeviceList",
                    "{" + kOneDisk + R"(, "setupClasses": {"diskdrive": [{"unit": "d0"}]}, "faults": {"getClassDevsError": 13}})",
                    "diskdrive", -1,
                    "Error returned (handle invalid) from call "
                    "SetupDiGetClassDevs(&guids[index],NULL,NULL,DIGCF_PRESENT): 13\n"},
        failureCase{"EmptyClass", "{" + kOneDisk + "}", "tapedrive", -1,
                    "Error returned from call SetupDiEnumDeviceInfo(devs,0,&devInfo): 259\n"},
        failureCase{"PathCannotBeOpened",
                    "{" + kOneDisk + R"(, "setupClasses": {"diskdrive": [{"unit": "d0", "faults": {"openError": 5}}]}})",
                    "diskdrive", 0, "\\\\.\\PHYSICALDRIVE0"},
        failureCase{"ClassWithoutGuid", "{" + kOneDisk + R"(, "setupClasses": {"diskdrive": [{"unit": "d0"}]}})",
                    "printerdrive", -1, "About to get class guids from name"}),
    [](const ::testing::TestParamInfo<failureCase>& info) { return std::string(info.param.name); });

// An unknown class name ends at the GUID lookup, before a device list is requested. In EmptyClass
// above, the list is requested and turns out to be empty.
TEST(Discovery, ClassWithoutGuidAsksForNoDeviceList) {
    varnok::test::World world("{" + kOneDisk + R"(, "setupClasses": {"diskdrive": [{"unit": "d0"}]}})");
    scsiDevice device;
    EXPECT_EQ(device.initialize("printerdrive", 0), -1);
    EXPECT_TRUE(callsOf(*world.machine, "SetupDiGetClassDevsA").empty());
}

// A missing instance id does not fail the device. The field becomes an empty string, not the
// "null" of a fresh descriptor.
TEST(Discovery, DeviceIdUnavailableGivesEmptyId) {
    varnok::test::World world(
        "{" + kOneDisk + R"(, "setupClasses": {"diskdrive": [{"unit": "d0", "faults": {"deviceIdError": 13}}]}})");
    scsiDevice device;
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    EXPECT_EQ(device.deviceId, "");
}

TEST(DiscoveryRequest, AddressAndInquiryDataQueries) {
    varnok::test::World world(kThreeDisks);
    scsiDevice device;
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    const auto opened = callsOf(*world.machine, "CreateFileA");
    ASSERT_EQ(opened.size(), 1u);
    const auto address = callsOf(*world.machine, "DeviceIoControl", IOCTL_SCSI_GET_ADDRESS);
    ASSERT_EQ(address.size(), 1u);
    EXPECT_EQ(address[0].inLength, 0u);
    // Eight bytes is the size of SCSI_ADDRESS: a 4-byte length and one byte each for port, path,
    // target and LUN.
    EXPECT_EQ(address[0].outLength, 8u);
    EXPECT_EQ(address[0].target, "\\\\.\\PHYSICALDRIVE0");
    const auto inquiry = callsOf(*world.machine, "DeviceIoControl", IOCTL_SCSI_GET_INQUIRY_DATA);
    ASSERT_EQ(inquiry.size(), 1u);
    EXPECT_EQ(inquiry[0].inLength, 0u);
    EXPECT_EQ(inquiry[0].outLength, 1024u);
}

}  // namespace
