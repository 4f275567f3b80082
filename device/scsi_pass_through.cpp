// scsiPassThrough: one data-in command, buffered first, then direct, with
// retries on transient conditions and the once-per-process driver check.
#include "device/scsi_pass_through.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "collector/host_calls.h"
#include "collector/log_lines.h"
#include "device/device_quirks.h"
#include "wire/scsi.h"

using varnok::collector::coreLog;

namespace varnok::device {

// SCSI_PASS_THROUGH with its sense and data areas, as one request block.
struct bufferedPassThroughBlock {
    SCSI_PASS_THROUGH header;
    ULONG filler;
    UCHAR sense[scsiPassThrough::kSenseBufferSize];
    UCHAR data[scsiPassThrough::kDataBufferSize];
};

// The areas of one command object, in one zero-filled allocation; the data
// area first, with the allocation's alignment, for the direct form.
struct passThroughBuffers {
    UCHAR data[scsiPassThrough::kDataBufferSize];
    bufferedPassThroughBlock buffered;
};

}  // namespace varnok::device

scsiPassThrough::scsiPassThrough() {}
scsiPassThrough::~scsiPassThrough() = default;

void scsiPassThrough::freeBuffers::operator()(varnok::device::passThroughBuffers* buffers) const { std::free(buffers); }

varnok::device::passThroughBuffers& scsiPassThrough::buffers() {
    if (!m_buffers) {
        // calloc: a large block comes as fresh zero pages, not written here.
        void* block = std::calloc(1, sizeof(varnok::device::passThroughBuffers));
        if (block == nullptr) throw std::bad_alloc();
        m_buffers.reset(static_cast<varnok::device::passThroughBuffers*>(block));
    }
    return *m_buffers;
}

BYTE* scsiPassThrough::getDataBuffer() { return buffers().data; }

namespace {

using bufferedRequest = varnok::device::bufferedPassThroughBlock;

// The driver check runs once per process, on the first command; every later
// command, on any object, reads its stored result. Under a lock rather than
// by std::call_once: an exception leaving the check unwinds through no frame
// of the C library's then, whose handlers may need another unwinder than the
// process's own.
std::mutex g_driverCheckMutex;
std::atomic<bool> g_driverChecked{false};
bool g_passThroughBlocked = false;

constexpr int kRetryBudget = 5;
constexpr DWORD kRetryWaitMs = 3000;
constexpr ULONG kTimeOutSeconds = 20;
constexpr int kMaxCdbLength = 16;
constexpr int kCheckCondition = varnok::wire::scsi::kCheckCondition;

// SCSI_PASS_THROUGH_DIRECT with its sense area; the data goes to the caller's buffer.
struct directRequest {
    SCSI_PASS_THROUGH_DIRECT header;
    ULONG filler;
    UCHAR sense[scsiPassThrough::kSenseBufferSize];
};

static_assert(sizeof(SCSI_PASS_THROUGH) == 56 && sizeof(SCSI_PASS_THROUGH_DIRECT) == 56, "pass-through header");
static_assert(offsetof(bufferedRequest, sense) == 60 && offsetof(bufferedRequest, data) == 92, "buffered block");
static_assert(offsetof(directRequest, sense) == 60 && sizeof(directRequest) == 96, "direct block");

constexpr DWORD kBufferedOutputLength = offsetof(bufferedRequest, data) + scsiPassThrough::kDataBufferSize;

bool validCdbLength(const BYTE* cdb, int cdbLength) {
    return cdb != nullptr && cdbLength >= 1 && cdbLength <= kMaxCdbLength;
}

// The header fields both forms share.
template <typename Header>
void fillHeader(Header& header, const scsiDevice& device, const BYTE* cdb, int cdbLength, ULONG senseOffset) {
    header.Length = sizeof(Header);
    header.PathId = static_cast<UCHAR>(device.pathId);
    header.TargetId = static_cast<UCHAR>(device.targetId);
    header.Lun = static_cast<UCHAR>(device.lun);
    header.CdbLength = static_cast<UCHAR>(cdbLength);
    header.SenseInfoLength = scsiPassThrough::kSenseBufferSize;
    header.DataIn = SCSI_IOCTL_DATA_IN;
    header.DataTransferLength = scsiPassThrough::kDataBufferSize;
    header.TimeOutValue = kTimeOutSeconds;
    header.SenseInfoOffset = senseOffset;
    std::memcpy(header.Cdb, cdb, static_cast<std::size_t>(cdbLength));
}

// UNIT ATTENTION, becoming ready (04h/01h), initializing command required
// (04h/02h) and medium changed (28h/00h) pass; the command is worth repeating.
// The sense buffer holds fixed-format sense data.
bool worthRetry(const BYTE* sense) {
    return varnok::wire::scsi::passingCondition(
        varnok::wire::scsi::fixedSenseCodes(sense, scsiPassThrough::kSenseBufferSize));
}

// Byte 2 whole, its flags with the key.
std::string senseLine(const BYTE* sense) {
    namespace scsi = varnok::wire::scsi;
    return varnok::collector::logline::senseData(sense[scsi::kFixedSenseKey], sense[scsi::kFixedAsc],
                                                 sense[scsi::kFixedAscq]);
}


// What tells the two forms apart in the log.
struct formTexts {
    const char* entering;
    const char* exiting;
    const char* controlName;
    bool reportsClosedHandle;
};

namespace logline = varnok::collector::logline;
const formTexts kBufferedTexts = {"Entering scsiPassThrough::execSCSIPassThrough()", logline::kBufferedExiting,
                                  logline::kBufferedControl, true};
const formTexts kDirectTexts = {"Entering scsiPassThrough::execSCSIPassThroughDirect()", logline::kDirectExiting,
                                logline::kDirectControl, false};

// The attempts of one form. attempt(status) sends the command once and, when
// the control call succeeded, leaves the sense (and data) in the object's
// buffers and the SCSI status in status.
template <typename Attempt>
int runCommand(const formTexts& texts, const scsiDevice& device, BYTE* senseBuffer, BYTE* dataBuffer,
               DWORD& dataInUse, Attempt attempt) {
    const std::string exiting = texts.exiting;
    coreLog(3, texts.entering);
    if (const varnok::device::deviceQuirk* refused =
            varnok::device::findQuirk(device, varnok::device::quirkEffect::neverCommanded)) {
        coreLog(3, varnok::collector::logline::notSent(std::string("Find ") + refused->keyword, exiting));
        return -1;
    }

    int budget = kRetryBudget;
    for (;;) {
        std::memset(senseBuffer, 0, scsiPassThrough::kSenseBufferSize);
        // The whole data buffer is zero after this: beyond dataInUse it is already.
        std::memset(dataBuffer, 0, dataInUse);
        dataInUse = 0;
        if (device.handle == -1) {
            if (texts.reportsClosedHandle) coreLog(3, varnok::collector::logline::notSent("Invalid device handler", exiting));
            return -1;
        }
        UCHAR status = 0;
        if (!attempt(status)) {
            coreLog(3, varnok::collector::logline::controlFailed(texts.controlName, GetLastError()));
            coreLog(3, exiting);
            return -1;
        }
        if (status != kCheckCondition) {
            coreLog(3, exiting);
            return status;
        }
        if (!worthRetry(senseBuffer)) break;
        Sleep(kRetryWaitMs);
        if (budget <= 0) break;
        --budget;
    }
    coreLog(3, senseLine(senseBuffer));
    coreLog(3, exiting);
    return kCheckCondition;
}

}  // namespace

int scsiPassThrough::execSCSICommand(scsiDevice& device, const BYTE* cdb, int cdbLength) {
    if (!validCdbLength(cdb, cdbLength)) return -1;
    if (!g_driverChecked.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_driverCheckMutex);
        if (!g_driverChecked.load(std::memory_order_relaxed)) {
            g_passThroughBlocked = isPassThroughBlocked();
            g_driverChecked.store(true, std::memory_order_release);
        }
    }
    if (g_passThroughBlocked) return -1;
    if (execSCSIPassThrough(device, cdb, cdbLength) == 0) return 0;
    return execSCSIPassThroughDirect(device, cdb, cdbLength);
}

int scsiPassThrough::execSCSIPassThrough(scsiDevice& device, const BYTE* cdb, int cdbLength) {
    if (!validCdbLength(cdb, cdbLength)) return -1;
    varnok::device::passThroughBuffers& areas = buffers();
    BYTE* const dataBuffer = areas.data;
    return runCommand(kBufferedTexts, device, senseBuffer, dataBuffer, dataInUse, [&](UCHAR& status) {
        // The whole block zero, as if filled anew: a driver may have written
        // any byte of the transfer length of an earlier attempt, however many
        // it reported. Until one has, the block is as the allocator made it.
        bufferedRequest& request = areas.buffered;
        if (bufferedBlockSent) std::memset(&request, 0, sizeof request);
        bufferedBlockSent = true;
        fillHeader(request.header, device, cdb, cdbLength, offsetof(bufferedRequest, sense));
        request.header.DataBufferOffset = offsetof(bufferedRequest, data);
        DWORD returned = 0;
        const BOOL sent = DeviceIoControl(device.windowsHandle(), IOCTL_SCSI_PASS_THROUGH, &request,
                                          sizeof(SCSI_PASS_THROUGH), &request, kBufferedOutputLength, &returned,
                                          nullptr);
        if (!sent) return false;
        const DWORD dataStart = offsetof(bufferedRequest, data);
        const DWORD dataReturned =
            returned > dataStart ? std::min<DWORD>(returned - dataStart, scsiPassThrough::kDataBufferSize) : 0;
        // Only the bytes returned can differ from zero; dataBuffer's others are.
        std::memcpy(senseBuffer, request.sense, sizeof senseBuffer);
        std::memcpy(dataBuffer, request.data, dataReturned);
        dataInUse = dataReturned;
        status = request.header.ScsiStatus;
        return true;
    });
}

int scsiPassThrough::execSCSIPassThroughDirect(scsiDevice& device, const BYTE* cdb, int cdbLength) {
    if (!validCdbLength(cdb, cdbLength)) return -1;
    BYTE* const dataBuffer = buffers().data;
    return runCommand(kDirectTexts, device, senseBuffer, dataBuffer, dataInUse, [&](UCHAR& status) {
        directRequest request;
        std::memset(&request, 0, sizeof request);
        fillHeader(request.header, device, cdb, cdbLength, offsetof(directRequest, sense));
        request.header.DataBuffer = dataBuffer;
        // The driver writes into dataBuffer itself, as far as it likes.
        dataInUse = scsiPassThrough::kDataBufferSize;
        DWORD returned = 0;
        if (!DeviceIoControl(device.windowsHandle(), IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request,
                             &request, sizeof request, &returned, nullptr))
            return false;
        std::memcpy(senseBuffer, request.sense, sizeof senseBuffer);
        status = request.header.ScsiStatus;
        return true;
    });
}
