// SCSI pass-through in both forms: request checks, INQUIRY and LOG SENSE
// answers, adapter routing and unit faults.
#include <cstring>
#include <string>
#include <vector>

#include "tests/sim/sim_fixture.h"

namespace varnok::simtest {
namespace {

// Sends SCSI commands to a simulated machine through DeviceIoControl and compares the header,
// sense and data that come back with expected bytes. A test installs the machine from a JSON
// description, opens a tape or adapter path, and passes a Request to buffered() or direct(), which
// build the native header with header() and unpack the result into an Answer. A device call that
// succeeds can still carry a SCSI error, so ok and status are checked separately. Faults with a
// count are used up as requests arrive, so the order of calls within a test matters.
static_assert(sizeof(SCSI_PASS_THROUGH) == 56, "64-bit layout");
// The helpers place sense at 60 and data at 92 and copy one header over the other, which works
// only while both are 56 bytes long.
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 56, "64-bit layout");

typedef std::vector<std::uint8_t> Bytes;

const char* const kMachine = R"({
  "adapters": [{"port": 2, "units": [
    {"id": "lto", "target": 5,
     "inquiry": {"peripheral": 1, "vendor": "QRVTAPE", "product": "Tape 4-SCSI", "revision": "H58S"},
     "serial": "HU19450ABC",
     "logPages": [
       {"hex": "2e 00 00 05 00 01 00 01 01"},
       {"page": "0x31", "parameters": [{"code": 1, "control": "0x60", "hex": "0a0b"}, {"code": 258, "hex": ""}]},
       {"page": 50, "parameters": [{"code": 1, "hex": "ff"}], "pageLength": 65532}
     ],
     "faults": [{"command": "logSense", "page": "0x2e", "times": 2, "status": 2, "sense": [6, "0x29", 0]},
                {"command": "passThrough", "error": 1117, "times": 1}]},
    {"id": "own00", "target": 6, "lun": 1, "inquiry": {"vendor": "SELF"},
     "logPages": [{"hex": "00 00 00 01 00"}],
     "faults": [{"command": "inquiry", "error": 31}]}
  ]}],
  "setupClasses": {"tapedrive": [{"unit": "lto"}, {"unit": "own00"}]}
})";

struct Answer {
    // TRUE means that the request was carried out, even if the unit answered CHECK CONDITION,
    // which shows in status as 2.
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD returned = 0;
    std::uint8_t status = 0xFF;
    std::uint32_t moved = 0;  // DataTransferLength written back
    Bytes data;               // the data bytes the driver reported moved
    Bytes sense;              // the whole 32-byte sense area
};

struct Request {
    // Tests fill this by position, as cdb, path, target, lun, so reordering the fields would
    // silently change which unit is addressed.
    Bytes cdb;
    std::uint8_t path = 0, target = 0, lun = 0;
    std::uint32_t transfer = 65535;
};

// The top two bits of byte 2 are the page control and the low six the page code: 0x71 is page
// control 1 with page 31h. The allocation length is big-endian in bytes 7 and 8, so 6 becomes 00
// 06.
Bytes logSense(std::uint8_t pageControlAndCode, std::uint16_t allocation = 0xFFFF) {
    return {0x4D, 0, pageControlAndCode, 0, 0, 0, 0, std::uint8_t(allocation >> 8), std::uint8_t(allocation), 0};
}

SCSI_PASS_THROUGH header(const Request& request) {
    SCSI_PASS_THROUGH spt = {};
    spt.Length = sizeof spt;
    spt.PathId = request.path;
    spt.TargetId = request.target;
    spt.Lun = request.lun;
    spt.CdbLength = static_cast<UCHAR>(request.cdb.size());
    spt.SenseInfoLength = 32;
    spt.DataIn = SCSI_IOCTL_DATA_IN;
    spt.DataTransferLength = request.transfer;
    spt.TimeOutValue = 20;
    // Data starts where the sense area ends: 60 + 32 = 92. The direct form puts its buffer address
    // in place of this field.
    spt.DataBufferOffset = 92;
    spt.SenseInfoOffset = 60;
    // The Cdb field holds 16 bytes, so a longer command is cut here, although CdbLength still
    // gives its full size.
    std::memcpy(spt.Cdb, request.cdb.data(), std::min<std::size_t>(request.cdb.size(), 16));
    return spt;
}

// The buffered form as the collector sends it: header, filler, sense at 60, data at 92.
Answer buffered(HANDLE device, const Request& request, SCSI_PASS_THROUGH spt, DWORD outSize = 0) {
    // The block has room for the largest transfer whatever the request asks for, so a small
    // outSize limits what the driver is told, not the memory behind it.
    Bytes block(92 + 65535, 0);
    std::memcpy(block.data(), &spt, sizeof spt);
    Answer answer;
    answer.ok = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH, block.data(), 56, block.data(),
                                outSize ? outSize : 92 + request.transfer, &answer.returned, nullptr);
    // The error code is fetched straight after the call, before other work can replace it.
    answer.error = answer.ok ? 0 : GetLastError();
    std::memcpy(&spt, block.data(), sizeof spt);
    answer.status = spt.ScsiStatus;
    answer.moved = spt.DataTransferLength;
    // The cap keeps the end iterator inside the block if the header reports more than 65535 bytes.
    answer.data.assign(block.begin() + 92, block.begin() + 92 + std::min<std::uint32_t>(answer.moved, 65535));
    answer.sense.assign(block.begin() + 60, block.begin() + 92);
    return answer;
}
Answer buffered(HANDLE device, const Request& request) { return buffered(device, request, header(request)); }

Answer direct(HANDLE device, const Request& request) {
    SCSI_PASS_THROUGH base = header(request);
    SCSI_PASS_THROUGH_DIRECT sptd = {};
    // Both headers agree field by field except at the data field, where one has an offset and the
    // other a pointer. The pointer must therefore be set after this copy, or the copied 92 would
    // be taken for an address.
    std::memcpy(&sptd, &base, sizeof sptd);
    Bytes data(65535, 0);
    sptd.DataBuffer = data.data();
    // The block carries the header, 4 bytes of filler and 32 bytes of sense, 92 in all, rounded up
    // to 96. The data travels in its own vector, which has to outlive the call.
    Bytes block(96, 0);
    std::memcpy(block.data(), &sptd, sizeof sptd);
    Answer answer;
    answer.ok = DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, block.data(), 96, block.data(), 96,
                                &answer.returned, nullptr);
    answer.error = answer.ok ? 0 : GetLastError();
    std::memcpy(&sptd, block.data(), sizeof sptd);
    answer.status = sptd.ScsiStatus;
    answer.moved = sptd.DataTransferLength;
    answer.data.assign(data.begin(), data.begin() + std::min<std::uint32_t>(answer.moved, 65535));
    answer.sense.assign(block.begin() + 60, block.begin() + 92);
    return answer;
}

// Builds fixed-format sense: response code 70h, the key in byte 2 and the additional sense code in
// byte 12. The 10 in byte 7 counts the bytes after it, giving 8 + 10 = 18 valid bytes. The other
// 14 stay zero, as in the zero-filled blocks of the helpers.
Bytes checkConditionSense(std::uint8_t key, std::uint8_t asc) {
    Bytes sense(32, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    return sense;
}

// Tape0 still has its one-time passThrough fault pending, so expecting 87 instead of 1117 also
// requires malformed requests to be turned away before faults are applied.
TEST(SimPassThrough, RequestsADriverWouldRefuseFailWith87) {
    Installed sim(kMachine);
    HANDLE tape = open("\\\\.\\Tape0");
    const Request inquiry{{0x12, 0, 0, 0, 36, 0}};
    const struct {
        const char* what;
        void (*change)(SCSI_PASS_THROUGH&);
        DWORD outSize;
    } cases[] = {
        {"Length 44", [](SCSI_PASS_THROUGH& s) { s.Length = 44; }, 0},
        {"CdbLength 0", [](SCSI_PASS_THROUGH& s) { s.CdbLength = 0; }, 0},
        {"CdbLength 17", [](SCSI_PASS_THROUGH& s) { s.CdbLength = 17; }, 0},
        {"data past the output", [](SCSI_PASS_THROUGH&) {}, 92 + 65534},
        {"data offset inside the header", [](SCSI_PASS_THROUGH& s) { s.DataBufferOffset = 40; }, 0},
        {"data offset outside the buffer", [](SCSI_PASS_THROUGH& s) { s.DataBufferOffset = 70000; }, 0},
        {"sense past the output", [](SCSI_PASS_THROUGH& s) { s.SenseInfoOffset = 65620; }, 0},
        {"DataIn 3", [](SCSI_PASS_THROUGH& s) { s.DataIn = 3; }, 0},
    };
    for (const auto& c : cases) {
        SCSI_PASS_THROUGH spt = header(inquiry);
        c.change(spt);
        Answer answer = buffered(tape, inquiry, spt, c.outSize);
        EXPECT_FALSE(answer.ok) << c.what;
        EXPECT_EQ(answer.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
    }
    // The direct form needs a data address for a transfer.
    SCSI_PASS_THROUGH_DIRECT sptd = {};
    SCSI_PASS_THROUGH base = header(inquiry);
    std::memcpy(&sptd, &base, sizeof sptd);
    // This replaces the 92 copied from the buffered header. The transfer length is still 65535, so
    // an address is required.
    sptd.DataBuffer = nullptr;
    Bytes block(96, 0);
    std::memcpy(block.data(), &sptd, sizeof sptd);
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(tape, IOCTL_SCSI_PASS_THROUGH_DIRECT, block.data(), 96, block.data(), 96, &returned,
                                 nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Input shorter than the header.
    EXPECT_FALSE(DeviceIoControl(tape, IOCTL_SCSI_PASS_THROUGH_DIRECT, block.data(), 55, block.data(), 96, &returned,
                                 nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(tape);
}

TEST(SimPassThrough, InquiryInBothForms) {
    Installed sim(kMachine);
    HANDLE tape = open("\\\\.\\Tape0");
    // The one-time passThrough fault waits for the buffered form.
    EXPECT_TRUE(direct(tape, Request{{0x12, 0, 0, 0, 36, 0}}).ok);
    // After this, the failing buffered call is entry 0 of the log, which the checks at the end of
    // the test rely on.
    sim.machine->clearCalls();
    Answer failed = buffered(tape, Request{{0x12, 0, 0, 0, 36, 0}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, 1117u);
    // Both calls run before the loop body, buffered first. The fault was used up by the call
    // above, so both must succeed with the same bytes.
    for (Answer answer : {buffered(tape, Request{{0x12, 0, 0, 0, 36, 0}}), direct(tape, Request{{0x12, 0, 0, 0, 36, 0}})}) {
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.status, 0);
        ASSERT_EQ(answer.moved, 36u);
        EXPECT_EQ(answer.data[0], 0x01);
        // Bytes 8 to 35 are vendor, product and revision, blank padded to 8, 16 and 4 characters.
        EXPECT_EQ(std::string(answer.data.begin() + 8, answer.data.end()), "QRVTAPE Tape 4-SCSI     H58S");
        EXPECT_EQ(answer.sense, Bytes(32, 0));
    }
    // The buffered count covers everything up to the end of the data. The direct count is the
    // 56-byte header alone.
    EXPECT_EQ(buffered(tape, Request{{0x12, 0, 0, 0, 36, 0}}).returned, 92u + 36u);
    EXPECT_EQ(direct(tape, Request{{0x12, 0, 0, 0, 36, 0}}).returned, 56u);
    // Cut to the allocation length and to the transfer length.
    EXPECT_EQ(buffered(tape, Request{{0x12, 0, 0, 0, 5, 0}}).moved, 5u);
    Request shortTransfer{{0x12, 0, 0, 0, 36, 0}};
    shortTransfer.transfer = 8;
    // Byte 4 still says 31, that is 36 - 5, because cutting the transfer doesn't rewrite the
    // length inside the data.
    EXPECT_EQ(direct(tape, shortTransfer).data, Bytes({0x01, 0x00, 0x05, 0x02, 31, 0, 0, 0}));
    // The request bytes were recorded as sent.
    ASSERT_FALSE(sim.machine->calls().empty());
    EXPECT_EQ(sim.machine->calls()[0].input.size(), 56u);
    // The CDB begins at offset 36 of the header, so this byte is the INQUIRY operation code.
    EXPECT_EQ(sim.machine->calls()[0].input[36], 0x12);
    EXPECT_EQ(sim.machine->calls()[0].outLength, 92u + 65535u);
    CloseHandle(tape);
}

// INQUIRY with EVPD: a unit with a serial number answers the supported VPD
// pages and the unit serial number page; any other page, and every page of
// a unit without one, is an invalid field.
TEST(SimPassThrough, UnitSerialNumberPage) {
    Installed sim(kMachine);
    HANDLE tape = open("\\\\.\\Tape0");
    const std::string serial = "HU19450ABC";
    Bytes page80 = {0x01, 0x80, 0x00, 10};
    page80.insert(page80.end(), serial.begin(), serial.end());
    const struct {
        const char* what;
        Bytes cdb;
        Bytes data;  // empty: CHECK CONDITION, invalid field in CDB
    } cases[] = {
        {"serial number page", {0x12, 0x01, 0x80, 0, 0xFF, 0}, page80},
        {"cut to the allocation length", {0x12, 0x01, 0x80, 0, 6, 0}, Bytes(page80.begin(), page80.begin() + 6)},
        {"supported pages", {0x12, 0x01, 0x00, 0, 0xFF, 0}, {0x01, 0x00, 0x00, 0x02, 0x00, 0x80}},
        {"device identification page", {0x12, 0x01, 0x83, 0, 0xFF, 0}, {}},
    };
    for (const auto& c : cases) {
        const Answer answer = direct(tape, Request{c.cdb});
        ASSERT_TRUE(answer.ok) << c.what;
        EXPECT_EQ(answer.status, c.data.empty() ? 2 : 0) << c.what;
        EXPECT_EQ(answer.data, c.data) << c.what;
    }
    CloseHandle(tape);
}

TEST(SimPassThrough, NoVpdPageWithoutASerialNumber) {
    Installed sim(R"({"adapters": [{"port": 0, "units": [{"id": "t", "inquiry": {"peripheral": 1}}]}],
                     "setupClasses": {"tapedrive": [{"unit": "t"}]}})");
    HANDLE tape = open("\\\\.\\Tape0");
    for (std::uint8_t page : {0x00, 0x80}) {
        const Answer none = direct(tape, Request{{0x12, 0x01, page, 0, 0xFF, 0}});
        ASSERT_TRUE(none.ok);
        EXPECT_EQ(none.status, 2);
        EXPECT_EQ(none.sense, checkConditionSense(5, 0x24));
    }
    CloseHandle(tape);
}

TEST(SimPassThrough, LogSensePagesAsListedAndBuilt) {
    Installed sim(kMachine);
    HANDLE tape = open("\\\\.\\Tape0");
    const struct {
        Bytes cdb;
        Bytes data;
    } cases[] = {
        // Supported pages built from the list.
        {logSense(0x40), {0x00, 0x00, 0x00, 0x04, 0x00, 0x2E, 0x31, 0x32}},
        // Built from parameters: code, control, length, value.
        {logSense(0x71), {0x31, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x60, 0x02, 0x0A, 0x0B, 0x01, 0x02, 0x00, 0x00}},
        // pageLength replaces the computed length.
        {logSense(0x72), {0x32, 0x00, 0xFF, 0xFC, 0x00, 0x01, 0x00, 0x01, 0xFF}},
        // Cut to the allocation length.
        {logSense(0x71, 6), {0x31, 0x00, 0x00, 0x0A, 0x00, 0x01}},
    };
    for (const auto& c : cases) {
        Answer answer = direct(tape, Request{c.cdb});
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.status, 0) << int(c.cdb[2]);
        EXPECT_EQ(answer.data, c.data) << int(c.cdb[2]);
    }
    CloseHandle(tape);

    // A unit that lists page 00h itself answers it as listed.
    HANDLE own = open("\\\\.\\Tape1");
    EXPECT_EQ(buffered(own, Request{logSense(0x40)}).data, Bytes({0x00, 0x00, 0x00, 0x01, 0x00}));
    CloseHandle(own);
}

TEST(SimPassThrough, CheckConditionWithFixedFormatSense) {
    Installed sim(kMachine);
    HANDLE tape = open("\\\\.\\Tape1");
    const struct {
        const char* what;
        Bytes cdb;
        std::uint8_t asc;
    } cases[] = {
        {"unknown page", logSense(0x40 | 0x2E), 0x24},
        {"current values", logSense(0x00), 0x24},
        {"default cumulative values", logSense(0xC0), 0x24},
        {"test unit ready", {0x00, 0, 0, 0, 0, 0}, 0x20},
        {"mode sense", {0x1A, 0, 0x3F, 0, 0xFF, 0}, 0x20},
    };
    for (const auto& c : cases) {
        Answer answer = buffered(tape, Request{c.cdb});
        // The device call itself succeeds; the refusal shows in the SCSI status and the sense
        // data.
        ASSERT_TRUE(answer.ok) << c.what;
        EXPECT_EQ(answer.status, 2) << c.what;
        EXPECT_EQ(answer.moved, 0u) << c.what;
        EXPECT_EQ(answer.sense, checkConditionSense(5, c.asc)) << c.what;
        // With no data moved, the count ends after the 18 valid sense bytes at offset 60.
        EXPECT_EQ(answer.returned, 60u + 18u) << c.what;
    }
    CloseHandle(tape);
}

TEST(SimPassThrough, AdapterRoutesByAddressDeviceIgnoresIt) {
    Installed sim(kMachine);
    HANDLE adapter = open("\\\\.\\Scsi2:");
    Request toLto{{0x12, 0, 0, 0, 36, 0}};
    toLto.target = 5;
    Answer answer = direct(adapter, toLto);
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(std::string(answer.data.begin() + 8, answer.data.begin() + 15), "QRVTAPE");
    Request toOwn{logSense(0x40)};
    toOwn.target = 6;
    toOwn.lun = 1;
    EXPECT_EQ(direct(adapter, toOwn).data, Bytes({0x00, 0x00, 0x00, 0x01, 0x00}));
    // The first address has the right target but lun 0 where the unit sits at lun 1; the second
    // has the right target on the wrong path.
    for (Request nowhere : {Request{{0x12, 0, 0, 0, 36, 0}, 0, 6, 0}, Request{{0x12, 0, 0, 0, 36, 0}, 1, 5, 0}}) {
        Answer missing = direct(adapter, nowhere);
        EXPECT_FALSE(missing.ok);
        // ERROR_IO_DEVICE is 1117, the same number as the passThrough fault of lto. The direct
        // form keeps the two apart, since that fault waits for a buffered request.
        EXPECT_EQ(missing.error, static_cast<DWORD>(ERROR_IO_DEVICE));
    }
    CloseHandle(adapter);

    HANDLE tape = open("\\\\.\\Tape0");
    // No unit has path 3, target 9, lun 7, but a device handle already stands for one unit.
    Request anywhere{{0x12, 0, 0, 0, 36, 0}, 3, 9, 7};
    EXPECT_TRUE(direct(tape, anywhere).ok);
    CloseHandle(tape);
}

TEST(SimPassThrough, FaultsStrikeTheirTimesAndPages) {
    Installed sim(kMachine);
    HANDLE tape = open("\\\\.\\Tape0");
    // Page 2Eh: UNIT ATTENTION twice, in whichever form, then the page.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The two forms draw on one count, so one failure in each uses up the two.
        Answer answer = attempt == 0 ? buffered(tape, Request{logSense(0x6E)}) : direct(tape, Request{logSense(0x6E)});
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.status, 2);
        EXPECT_EQ(answer.sense, checkConditionSense(6, 0x29));
        // Page 00h is not affected meanwhile.
        EXPECT_EQ(direct(tape, Request{logSense(0x40)}).status, 0);
    }
    Answer page = direct(tape, Request{logSense(0x6E)});
    EXPECT_EQ(page.status, 0);
    EXPECT_EQ(page.data, Bytes({0x2E, 0x00, 0x00, 0x05, 0x00, 0x01, 0x00, 0x01, 0x01}));
    CloseHandle(tape);

    // An inquiry fault fails INQUIRY in both forms and nothing else.
    HANDLE own = open("\\\\.\\Tape1");
    for (Answer answer : {buffered(own, Request{{0x12, 0, 0, 0, 36, 0}}), direct(own, Request{{0x12, 0, 0, 0, 36, 0}})}) {
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, 31u);
    }
    // LOG SENSE passes although the inquiry fault, having no count, is still in force.
    EXPECT_TRUE(direct(own, Request{logSense(0x40)}).ok);
    CloseHandle(own);
}

// A port driver that reports more data than the unit wrote (or less): the
// header and the bytes returned say the reported length, capped at the
// request's; the data area beyond what the unit wrote keeps what the caller
// had there.
TEST(SimPassThrough, TransferredFaultReportsItsLengthWhateverTheUnitWrote) {
    // The three faults match the same page and are used up in the order listed: 200 twice, 70000
    // once, 3 once. The calls below follow that sequence, so adding or moving one shifts the later
    // expectations.
    Installed sim(R"({"adapters": [{"port": 2, "units": [{"id": "t", "inquiry": {"peripheral": 1},
        "logPages": [{"hex": "2e 00 00 04 00 01 00 07"}],
        "faults": [{"command": "logSense", "page": "0x2e", "transferred": 200, "times": 2},
                   {"command": "logSense", "page": "0x2e", "transferred": 70000, "times": 1},
                   {"command": "logSense", "page": "0x2e", "transferred": 3, "times": 1}]}]}],
        "setupClasses": {"tapedrive": [{"unit": "t"}]}})");
    HANDLE tape = open("\\\\.\\Tape0");
    const Request request{logSense(0x6E)};
    // The call is made by hand because buffered() clears its block to zero, which would hide
    // whether bytes after the page were written. The 0xEE filler shows it.
    Bytes block(92 + 65535, 0xEE);
    SCSI_PASS_THROUGH spt = header(request);
    std::memcpy(block.data(), &spt, sizeof spt);
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(tape, IOCTL_SCSI_PASS_THROUGH, block.data(), 56, block.data(), 92 + 65535, &returned,
                                nullptr));
    std::memcpy(&spt, block.data(), sizeof spt);
    EXPECT_EQ(spt.ScsiStatus, 0);
    EXPECT_EQ(spt.DataTransferLength, 200u);
    EXPECT_EQ(returned, 92u + 200u);
    // The page has 8 bytes, so the ninth still holds the filler although 200 were reported.
    EXPECT_EQ(Bytes(block.begin() + 92, block.begin() + 101), Bytes({0x2E, 0, 0, 4, 0, 1, 0, 7, 0xEE}));

    Answer direct200 = direct(tape, request);
    EXPECT_EQ(direct200.moved, 200u);
    EXPECT_EQ(direct200.returned, 56u);  // the header alone: the data went to the caller's buffer
    EXPECT_EQ(buffered(tape, request).moved, 65535u);  // capped at the request's data length
    Answer under = buffered(tape, request);
    EXPECT_EQ(under.moved, 3u);
    // 92 + 3: the count follows the reported length, not the 8 bytes of the page.
    EXPECT_EQ(under.returned, 95u);
    EXPECT_EQ(buffered(tape, request).moved, 8u);  // the faults used up
    CloseHandle(tape);
}

}  // namespace
}  // namespace varnok::simtest
