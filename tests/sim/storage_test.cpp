// Setup classes, device paths and the address, inquiry data and property
// queries of the simulated storage stack.
#include <cstring>
#include <string>
#include <vector>

#include "tests/sim/sim_fixture.h"

namespace varnok::simtest {
namespace {

// Checks how a simulated machine presents its storage through the Windows calls: setup class
// lists, device instance IDs, device paths, and the address, inquiry data and adapter property
// requests. Tests install a machine, usually this one, reach units through a device or adapter
// handle, and compare reply bytes at fixed offsets. Faults in the description can sit on the
// machine, an adapter or a single device node, and surface as the error of the matching call.
// Several tests also check that handles are counted down to zero and that the machine logs the
// calls made on it.
const char* const kMachine = R"({
  "adapters": [
    {"port": 2, "buses": 3, "units": [
      {"id": "lto", "target": 5, "inquiry": {"peripheral": 1, "vendor": "QRVTAPE", "product": "Tape 4-SCSI", "revision": "H58S"}},
      {"id": "far", "bus": 2, "target": 1, "lun": 3, "inquiry": {"vendor": "ACME", "product": "Disk"}},
      {"id": "bare", "target": 6, "claimed": false, "inquiry": {"hex": "01 00 05 02 00"}}
    ]},
    {"port": 3, "busType": 3, "units": [
      {"id": "sata", "ata": {"model": "HDS728080PLA380", "firmware": "PF2OA21B"}}
    ], "faults": {"queryPropertyError": 31}}
  ],
  "setupClasses": {
    "tapedrive": [{"unit": "lto"}, {"unit": "bare", "deviceNumber": 4, "instanceId": "SCSI\\SEQUENTIAL\\OWN"}],
    "diskdrive": [{"unit": "sata"}, {"unit": "far", "faults": {"openError": 5}},
                  {"unit": "far", "faults": {"getAddressError": 1, "deviceIdError": 13}}]
  }
})";

// Sends the inquiry data request, which takes no input, with an output buffer of the given size,
// and trims the result to the byte count reported. Success and count go back through the
// references, so a caller can test failures as well as contents.
std::vector<std::uint8_t> inquiryData(HANDLE handle, DWORD size, BOOL& ok, DWORD& returned) {
    // The nonzero filler makes bytes that the call counts but doesn't write stand out in a
    // comparison.
    std::vector<std::uint8_t> out(size, 0xEE);
    ok = DeviceIoControl(handle, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, out.data(), size, &returned, nullptr);
    out.resize(returned);
    return out;
}

TEST(SimStorage, ClassGuidsAreTheWindowsOnesWhateverTheCase) {
    Installed sim(kMachine);
    GUID guids[4] = {};
    // A value the call wouldn't give, so the 1 checked below must have been written by it.
    DWORD required = 99;
    ASSERT_TRUE(SetupDiClassGuidsFromNameA("tapedrive", guids, 4, &required));
    EXPECT_EQ(required, 1u);
    EXPECT_EQ(guids[0].Data1, 0x6D807884u);
    EXPECT_EQ(guids[0].Data2, 0x7D21);
    EXPECT_EQ(guids[0].Data3, 0x11CF);
    const std::uint8_t tapeTail[8] = {0x80, 0x1C, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18};
    EXPECT_EQ(std::memcmp(guids[0].Data4, tapeTail, 8), 0);
    ASSERT_TRUE(SetupDiClassGuidsFromNameA("DISKDRIVE", guids, 4, &required));
    EXPECT_EQ(guids[0].Data1, 0x4D36E967u);
    EXPECT_EQ(guids[0].Data2, 0xE325);
    EXPECT_EQ(guids[0].Data3, 0x11CE);
    const std::uint8_t diskTail[8] = {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18};
    EXPECT_EQ(std::memcmp(guids[0].Data4, diskTail, 8), 0);
    // An unknown class name isn't an error: the call succeeds with a count of 0, so a caller has
    // to look at the count before using a GUID.
    ASSERT_TRUE(SetupDiClassGuidsFromNameA("NoSuchClass", guids, 4, &required));
    EXPECT_EQ(required, 0u);
}

TEST(SimStorage, DeviceListEnumeratesNodesInOrderAndEndsWith259) {
    Installed sim(kMachine);
    GUID guid;
    DWORD required = 0;
    ASSERT_TRUE(SetupDiClassGuidsFromNameA("TapeDrive", &guid, 1, &required));
    HDEVINFO list = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT);
    ASSERT_NE(list, INVALID_HANDLE_VALUE);

    SP_DEVINFO_DATA info = {};
    // One byte off the structure size is enough for the call to refuse the structure.
    info.cbSize = sizeof info - 1;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(list, 0, &info));
    EXPECT_EQ(GetLastError(), 1784u);  // ERROR_INVALID_USER_BUFFER
    info.cbSize = sizeof info;
    std::vector<std::string> ids;
    // The index rises until the call returns FALSE. The error is read right after the loop to tell
    // the normal end of the list from a real failure.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &info); ++i) {
        EXPECT_EQ(info.ClassGuid.Data1, 0x6D807884u);
        char id[200];
        ASSERT_EQ(CM_Get_Device_IDA(info.DevInst, id, sizeof id, 0), CR_SUCCESS);
        ids.push_back(id);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    ASSERT_EQ(ids.size(), 2u);
    // Derived from the inquiry, addressed by bus, target and lun; or the node's own.
    EXPECT_EQ(ids[0].rfind("SCSI\\SEQUENTIAL&VEN_QRVTAPE&PROD_TAPE_4-SCSI\\5&", 0), 0u) << ids[0];
    // Two digits each for bus 00, target 05 and lun 00.
    EXPECT_EQ(ids[0].substr(ids[0].size() - 7), "&000500") << ids[0];
    // The second node has its own instanceId in the description, which is used instead of one
    // built from its inquiry data.
    EXPECT_EQ(ids[1], "SCSI\\SEQUENTIAL\\OWN");

    // A buffer one short of the terminator: CR_BUFFER_SMALL, still terminated.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 1, &info));
    // The ID has 19 characters and needs 20 bytes with the terminator. In 19 bytes, 18 characters
    // and the terminator fit, so the final N is lost.
    char small[19];
    EXPECT_EQ(CM_Get_Device_IDA(info.DevInst, small, sizeof small, 0), CR_BUFFER_SMALL);
    EXPECT_EQ(std::string(small), "SCSI\\SEQUENTIAL\\OW");
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
    // Destroying the list makes its handle invalid, so a second attempt must fail.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(list));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(sim.machine->openHandleCount(), 0u);
}

TEST(SimStorage, DiskInstanceIdsAndTheirFaults) {
    Installed sim(kMachine);
    GUID guid;
    DWORD required = 0;
    ASSERT_TRUE(SetupDiClassGuidsFromNameA("DiskDrive", &guid, 1, &required));
    HDEVINFO list = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA info = {};
    info.cbSize = sizeof info;
    char id[200];
    ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 0, &info));
    ASSERT_EQ(CM_Get_Device_IDA(info.DevInst, id, sizeof id, 0), CR_SUCCESS);
    // An ATA disk on an ATA adapter is named after its IDENTIFY strings.
    const std::string prefix = "IDE\\DISKHDS728080PLA380" + std::string(40 - 15, '_') + "PF2OA21B\\5&";
    EXPECT_EQ(std::string(id).rfind(prefix, 0), 0u) << id;
    // Index 2 is the second node of the unit "far", the one with deviceIdError. Enumerating it
    // still works; the fault shows when its ID is asked for.
    ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 2, &info));
    EXPECT_EQ(CM_Get_Device_IDA(info.DevInst, id, sizeof id, 0), CR_FAILURE);
    SetupDiDestroyDeviceInfoList(list);
}

TEST(SimStorage, GetClassDevsFault) {
    // The fault belongs to the machine, which needs no adapters for this. The class name lookup
    // still succeeds, and opening the list is what fails.
    Installed sim(R"({"faults": {"getClassDevsError": 13}})");
    GUID guid;
    DWORD required = 0;
    ASSERT_TRUE(SetupDiClassGuidsFromNameA("DiskDrive", &guid, 1, &required));
    EXPECT_EQ(SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), 13u);
}

TEST(SimStorage, DevicePathsOpenByNumberAndPort) {
    Installed sim(kMachine);
    const struct {
        const char* path;
        DWORD error;  // 0: opens
    } cases[] = {
        {"\\\\.\\PHYSICALDRIVE0", 0}, {"\\\\.\\PhysicalDrive1", 5}, {"\\\\.\\PHYSICALDRIVE3", 2},
        {"\\\\.\\Tape0", 0},          {"\\\\.\\TAPE4", 0},          {"\\\\.\\Tape1", 2},
        {"\\\\.\\Scsi2:", 0},         {"\\\\.\\SCSI3:", 0},         {"\\\\.\\Scsi4:", 2},
        {"\\\\.\\Scsi2", 2},          {"C:\\Windows", 2},
    };
    for (const auto& c : cases) {
        // Clearing the error first keeps a code left by the previous case from satisfying the
        // check.
        SetLastError(0);
        HANDLE handle = open(c.path);
        if (c.error == 0) {
            EXPECT_NE(handle, INVALID_HANDLE_VALUE) << c.path;
            EXPECT_TRUE(CloseHandle(handle)) << c.path;
        } else {
            EXPECT_EQ(handle, INVALID_HANDLE_VALUE) << c.path;
            EXPECT_EQ(GetLastError(), c.error) << c.path;
        }
    }
    // Refused opens must not leave a handle counted either.
    EXPECT_EQ(sim.machine->openHandleCount(), 0u);
}

TEST(SimStorage, HandlesAreSmallAndCountedUntilClosed) {
    Installed sim(kMachine);
    HANDLE tape = open("\\\\.\\Tape0");
    HANDLE adapter = open("\\\\.\\Scsi2:");
    ASSERT_NE(tape, INVALID_HANDLE_VALUE);
    ASSERT_NE(adapter, INVALID_HANDLE_VALUE);
    EXPECT_EQ(sim.machine->openHandleCount(), 2u);
    for (HANDLE handle : {tape, adapter}) {
        // Kept as a signed 32-bit value and widened with its sign, it is the same handle.
        const std::int32_t stored = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(handle));
        // A positive value can be neither a null handle nor INVALID_HANDLE_VALUE, which is -1.
        EXPECT_GT(stored, 0);
        EXPECT_EQ(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(stored)), handle);
    }
    EXPECT_EQ(sim.machine->openHandleDescriptions().size(), 2u);
    EXPECT_TRUE(CloseHandle(tape));
    EXPECT_FALSE(CloseHandle(tape));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Closing an invalid handle fails and leaves the count alone, so the adapter is still the one
    // open handle below.
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_EQ(sim.machine->openHandleCount(), 1u);
    EXPECT_TRUE(CloseHandle(adapter));
    EXPECT_EQ(sim.machine->openHandleCount(), 0u);
}

TEST(SimStorage, ScsiAddressOfADevice) {
    Installed sim(kMachine);
    HANDLE disk = open("\\\\.\\PhysicalDrive0");
    std::uint8_t address[8] = {};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(disk, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address, sizeof address, &returned, nullptr));
    EXPECT_EQ(returned, 8u);
    // The layout is a 4-byte length of 8, then port, path, target and lun: this disk is on port 3
    // at 0, 0, 0.
    const std::uint8_t expected[8] = {8, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(address, expected, 8), 0);
    // The structure has 8 bytes; one fewer is refused rather than answered in part.
    EXPECT_FALSE(DeviceIoControl(disk, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address, 7, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    CloseHandle(disk);

    HANDLE tape = open("\\\\.\\Tape0");
    ASSERT_TRUE(DeviceIoControl(tape, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address, sizeof address, &returned, nullptr));
    const std::uint8_t tapeAddress[8] = {8, 0, 0, 0, 2, 0, 5, 0};
    EXPECT_EQ(std::memcmp(address, tapeAddress, 8), 0);
    CloseHandle(tape);

    // This node shares its unit with PhysicalDrive1, which can't be opened. The faults belong to
    // the nodes, so this one opens and fails at the address request instead.
    HANDLE faulty = open("\\\\.\\PhysicalDrive2");
    EXPECT_FALSE(DeviceIoControl(faulty, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address, sizeof address, &returned, nullptr));
    EXPECT_EQ(GetLastError(), 1u);
    CloseHandle(faulty);
}

TEST(SimStorage, InquiryDataReplyIsLaidOutAsWindowsLaysItOut) {
    Installed sim(kMachine);
    HANDLE adapter = open("\\\\.\\Scsi2:");
    BOOL ok = FALSE;
    DWORD returned = 0;
    std::vector<std::uint8_t> reply = inquiryData(adapter, 1024, ok, returned);
    ASSERT_TRUE(ok);
    // 3 buses: header 4 + 3 * 8 = 28 bytes; entries of 12 + inquiry bytes, on
    // 4-byte boundaries; bus 0: lto (36 bytes) at 28, then bare (5 bytes) at
    // 76; bus 1 empty; bus 2: far at 96.
    ASSERT_EQ(reply.size(), 144u);
    // Byte 0 is the bus count. The bus records follow at 4, 12 and 20, with the number of units
    // first and the offset of the first entry 4 bytes in. An empty bus has 0 in both.
    EXPECT_EQ(reply[0], 3);
    EXPECT_EQ(reply[4], 2);  // NumberOfLogicalUnits
    EXPECT_EQ(le32(reply, 8), 28u);
    EXPECT_EQ(reply[12], 0);
    EXPECT_EQ(le32(reply, 16), 0u);
    EXPECT_EQ(reply[20], 1);
    EXPECT_EQ(le32(reply, 24), 96u);

    const struct {
        std::size_t at;
        std::uint8_t path, target, lun, claimed;
        // Offsets count from the start of the reply, and next is 0 at the last entry of a bus. The
        // unit "bare" is described with claimed false, hence its 0.
        std::uint32_t length, next;
    } entries[] = {{28, 0, 5, 0, 1, 36, 76}, {76, 0, 6, 0, 0, 5, 0}, {96, 2, 1, 3, 1, 36, 0}};
    for (const auto& e : entries) {
        EXPECT_EQ(reply[e.at], e.path) << e.at;
        EXPECT_EQ(reply[e.at + 1], e.target) << e.at;
        EXPECT_EQ(reply[e.at + 2], e.lun) << e.at;
        EXPECT_EQ(reply[e.at + 3], e.claimed) << e.at;
        EXPECT_EQ(le32(reply, e.at + 4), e.length) << e.at;
        EXPECT_EQ(le32(reply, e.at + 8), e.next) << e.at;
    }
    // Inquiry bytes from 12 into the entry, fields blank padded.
    EXPECT_EQ(reply[28 + 12], 0x01);
    EXPECT_EQ(std::string(reply.begin() + 28 + 12 + 8, reply.begin() + 28 + 12 + 36), "QRVTAPE Tape 4-SCSI     H58S");
    const std::uint8_t bare[5] = {0x01, 0x00, 0x05, 0x02, 0x00};
    EXPECT_EQ(std::memcmp(&reply[76 + 12], bare, 5), 0);

    // A device handle answers its adapter's reply; a buffer too small fails.
    HANDLE tape = open("\\\\.\\Tape0");
    EXPECT_EQ(inquiryData(tape, 1024, ok, returned), reply);
    // One byte less than the 144 the reply needs.
    inquiryData(tape, 143, ok, returned);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    CloseHandle(tape);
    CloseHandle(adapter);
}

TEST(SimStorage, InquiryDataRawReplyAndFault) {
    Installed sim(R"({"adapters": [{"port": 0, "inquiryDataHex": "01 00 00 00\n 00 07 00 00 00 00 00 00"},
                                   {"port": 1, "faults": {"inquiryDataError": 21}}]})");
    HANDLE raw = open("\\\\.\\Scsi0:");
    BOOL ok = FALSE;
    DWORD returned = 0;
    std::vector<std::uint8_t> reply = inquiryData(raw, 1024, ok, returned);
    EXPECT_TRUE(ok);
    // The reply is the described hex byte for byte, 12 bytes in all; the line break and blanks
    // between the digits are skipped.
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0}));
    HANDLE faulty = open("\\\\.\\Scsi1:");
    inquiryData(faulty, 1024, ok, returned);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), 21u);
    CloseHandle(raw);
    CloseHandle(faulty);
}

// {"error", "times"} fails the first calls only, counted over every handle
// of the adapter; a plain code fails every call.
TEST(SimStorage, AdapterFaultsThatPass) {
    Installed sim(R"({"adapters": [{"port": 0, "faults": {"openError": {"error": 55, "times": 2},
                                                         "inquiryDataError": {"error": 21, "times": 1},
                                                         "queryPropertyError": 50}}]})");
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(CreateFileA("\\\\.\\Scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), 55u);
    }
    // The two failed attempts above used up the open fault, so these opens succeed.
    HANDLE first = open("\\\\.\\Scsi0:");
    HANDLE second = open("\\\\.\\Scsi0:");
    BOOL ok = FALSE;
    DWORD returned = 0;
    inquiryData(first, 1024, ok, returned);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), 21u);
    // The fault was spent through the first handle, so a request through the second already
    // succeeds: the count belongs to the adapter.
    inquiryData(second, 1024, ok, returned);
    EXPECT_TRUE(ok);
    std::uint8_t query[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint8_t reply[32];
    // The first handle comes round again to show that a plain code doesn't wear off after one
    // failure.
    for (HANDLE adapter : {first, second, first}) {
        EXPECT_FALSE(DeviceIoControl(adapter, IOCTL_STORAGE_QUERY_PROPERTY, query, 12, reply, 32, &returned, nullptr));
        EXPECT_EQ(GetLastError(), 50u);
    }
    CloseHandle(first);
    CloseHandle(second);
}

TEST(SimStorage, AdapterPropertyQuery) {
    Installed sim(kMachine);
    HANDLE tape = open("\\\\.\\Tape0");
    // Property 1 asks for the adapter descriptor and query type 0 for a standard query. The 12
    // bytes are the whole query structure, padding included.
    std::uint8_t query[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint8_t reply[32];
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(tape, IOCTL_STORAGE_QUERY_PROPERTY, query, 12, reply, 32, &returned, nullptr));
    EXPECT_EQ(returned, 32u);
    EXPECT_EQ(le32(std::vector<std::uint8_t>(reply, reply + 8), 0), 32u);
    EXPECT_EQ(le32(std::vector<std::uint8_t>(reply, reply + 8), 4), 32u);
    // Byte 24 is the bus type, 1 for SCSI. The description gives port 2 no busType, so this is the
    // default.
    EXPECT_EQ(reply[24], 1);
    // Cut to the caller's length.
    std::memset(reply, 0xEE, sizeof reply);
    // A length of 25 is just enough to include the bus type at offset 24; the filler at 25 shows
    // that nothing was written beyond it.
    ASSERT_TRUE(DeviceIoControl(tape, IOCTL_STORAGE_QUERY_PROPERTY, query, 12, reply, 25, &returned, nullptr));
    EXPECT_EQ(returned, 25u);
    EXPECT_EQ(reply[24], 1);
    EXPECT_EQ(reply[25], 0xEE);

    const struct {
        std::uint8_t propertyId, queryType;
        DWORD inSize, error;
    } refused[] = {{0, 0, 12, ERROR_NOT_SUPPORTED}, {1, 1, 12, ERROR_INVALID_PARAMETER}, {1, 0, 8, ERROR_INVALID_PARAMETER}};
    for (const auto& r : refused) {
        query[0] = r.propertyId;
        query[4] = r.queryType;
        EXPECT_FALSE(DeviceIoControl(tape, IOCTL_STORAGE_QUERY_PROPERTY, query, r.inSize, reply, 32, &returned, nullptr));
        EXPECT_EQ(GetLastError(), r.error) << int(r.propertyId) << " " << int(r.queryType) << " " << r.inSize;
    }
    CloseHandle(tape);

    // The loop above changed these bytes, so the valid query is restored. The failure expected
    // next must come from the fault of port 3, not from the query.
    query[0] = 1;
    query[4] = 0;
    HANDLE ata = open("\\\\.\\Scsi3:");
    EXPECT_FALSE(DeviceIoControl(ata, IOCTL_STORAGE_QUERY_PROPERTY, query, 12, reply, 32, &returned, nullptr));
    EXPECT_EQ(GetLastError(), 31u);
    CloseHandle(ata);
}

TEST(SimStorage, SmartCallsNeedAnAtaUnit) {
    Installed sim(kMachine);
    HANDLE tape = open("\\\\.\\Tape0");
    // Input and output have the full sizes for a SMART read, 33 bytes in and 17 + 512 = 529 out,
    // so the refusal comes from the kind of unit and not from a short buffer.
    std::uint8_t request[33] = {};
    std::uint8_t reply[529] = {};
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(tape, SMART_RCV_DRIVE_DATA, request, 33, reply, 529, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    CloseHandle(tape);
}

TEST(SimStorage, CallsAreRecorded) {
    Installed sim(kMachine);
    HANDLE tape = open("\\\\.\\Tape0");
    std::uint8_t query[12] = {1};
    std::uint8_t reply[32];
    DWORD returned = 0;
    DeviceIoControl(tape, IOCTL_STORAGE_QUERY_PROPERTY, query, 12, reply, 32, &returned, nullptr);
    Sleep(3000);
    Sleep(250);
    CloseHandle(tape);
    const std::vector<sim::SimCall>& calls = sim.machine->calls();
    // The open, the property query, two sleeps and the close, in the order made.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].api, "CreateFileA");
    EXPECT_EQ(calls[0].target, "\\\\.\\Tape0");
    EXPECT_EQ(calls[1].api, "DeviceIoControl");
    EXPECT_EQ(calls[1].target, "\\\\.\\Tape0");
    EXPECT_EQ(calls[1].code, static_cast<std::uint32_t>(IOCTL_STORAGE_QUERY_PROPERTY));
    EXPECT_EQ(calls[1].input, std::vector<std::uint8_t>(query, query + 12));
    EXPECT_EQ(calls[1].outLength, 32u);
    EXPECT_TRUE(calls[1].succeeded);
    EXPECT_EQ(calls[2].code, 3000u);
    // The simulated clock adds up the sleeps: 3000 + 250.
    EXPECT_EQ(sim.machine->clockMs(), 3250u);
    EXPECT_EQ(calls[4].api, "CloseHandle");
    sim.machine->clearCalls();
    EXPECT_TRUE(sim.machine->calls().empty());
}

}  // namespace
}  // namespace varnok::simtest
