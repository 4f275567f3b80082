#include "os/linux/sg_commands.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "wire/ata.h"
#include "wire/scsi.h"

namespace varnok::os::linuxdev {
namespace {

namespace scsi = wire::scsi;
namespace ata = wire::ata;
namespace pt16 = wire::ata::passThrough16;

// Host status codes of the SCSI mid layer, and the driver status byte.
constexpr unsigned kDidNoConnect = 0x01;
constexpr unsigned kDidBusBusy = 0x02;
constexpr unsigned kDidTimeOut = 0x03;
constexpr unsigned kDidBadTarget = 0x04;
constexpr unsigned kDidRequeue = 0x0D;
constexpr unsigned kDidImmediateRetry = 0x0C;
constexpr unsigned kDriverTimeout = 0x06;
constexpr unsigned kDriverSense = 0x08;

constexpr unsigned kDefaultTimeoutSeconds = 20;
constexpr unsigned kMaximumTimeoutSeconds = 3600;
constexpr std::size_t kSenseRoom = 252;

void prepare(sg_io_hdr_t& header, std::uint8_t* cdb, unsigned cdbLength, std::vector<std::uint8_t>& data,
             std::vector<std::uint8_t>& sense, unsigned timeoutSeconds) {
    header = sg_io_hdr_t();
    header.interface_id = 'S';
    header.cmd_len = static_cast<unsigned char>(cdbLength);
    header.cmdp = cdb;
    header.dxfer_direction = data.empty() ? SG_DXFER_NONE : SG_DXFER_FROM_DEV;
    header.dxfer_len = static_cast<unsigned>(data.size());
    header.dxferp = data.empty() ? nullptr : data.data();
    header.mx_sb_len = static_cast<unsigned char>(sense.size());
    header.sbp = sense.empty() ? nullptr : sense.data();
    const unsigned seconds = timeoutSeconds == 0 ? kDefaultTimeoutSeconds : std::min(timeoutSeconds, kMaximumTimeoutSeconds);
    header.timeout = seconds * 1000;
}

// The bytes the device moved of those asked for.
std::size_t movedBytes(const sg_io_hdr_t& header, std::size_t asked) {
    if (header.resid <= 0) return asked;
    return asked - std::min<std::size_t>(asked, static_cast<std::size_t>(header.resid));
}

// The task file after an ATA command, from the ATA status return of the sense
// data: descriptor format (09h descriptor) or fixed format (ASC/ASCQ 00h/1Dh).
bool ataRegistersFromSense(const std::uint8_t* sense, std::size_t length, AtaRegisters& registers) {
    if (length < 8) return false;
    if (scsi::descriptorFormat(sense[0])) {
        const std::uint8_t* d =
            scsi::senseDescriptor(sense, length, pt16::kStatusReturnDescriptor, pt16::kStatusReturnLength);
        if (d == nullptr) return false;
        registers.features = d[3];  // error
        registers.sectorCount = d[5];
        registers.sectorNumber = d[7];
        registers.cylinderLow = d[9];
        registers.cylinderHigh = d[11];
        registers.driveHead = d[12];
        registers.command = d[13];  // status
        return true;
    }
    const scsi::SenseCodes codes = scsi::fixedSenseCodes(sense, length);
    if (scsi::fixedFormat(sense[0]) && length > scsi::kFixedAscq && codes.asc == pt16::kInformationAvailableAsc &&
        codes.ascq == pt16::kInformationAvailableAscq) {
        registers.features = sense[3];
        registers.command = sense[4];
        registers.driveHead = sense[5];
        registers.sectorCount = sense[6];
        registers.sectorNumber = sense[9];
        registers.cylinderLow = sense[10];
        registers.cylinderHigh = sense[11];
        return true;
    }
    return false;
}

}  // namespace

int kernelSgIo(int fd, sg_io_hdr_t& header) { return ::ioctl(fd, SG_IO, &header); }

DWORD windowsError(int errnoValue) {
    switch (errnoValue) {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
        return ERROR_NOT_READY;
    case ETIMEDOUT:
        return kErrorSemTimeout;
    case EBUSY:
    case EAGAIN:
        return kErrorBusy;
    case EINVAL:
    case EFAULT:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOTTY:
        return ERROR_INVALID_FUNCTION;
    default:
        return ERROR_IO_DEVICE;
    }
}

DWORD transportError(const sg_io_hdr_t& header) {
    switch (header.host_status) {
    case 0:
        break;
    case kDidNoConnect:
    case kDidBadTarget:
        return ERROR_NOT_READY;
    case kDidTimeOut:
        return kErrorSemTimeout;
    case kDidBusBusy:
    case kDidRequeue:
    case kDidImmediateRetry:
        return kErrorBusy;
    default:
        return ERROR_IO_DEVICE;
    }
    const unsigned driver = header.driver_status & 0x0F;
    if (driver == kDriverTimeout) return kErrorSemTimeout;
    if (driver != 0 && driver != kDriverSense && header.status == scsi::kGood) return ERROR_IO_DEVICE;
    return 0;
}

ScsiOutcome sendScsi(const SgIoFunction& sgIo, int fd, const ScsiRequest& request) {
    std::uint8_t cdb[16];
    std::copy(request.cdb, request.cdb + 16, cdb);
    std::vector<std::uint8_t> data(request.dataIn == SCSI_IOCTL_DATA_OUT ? 0 : request.dataLength);
    std::vector<std::uint8_t> sense(std::min<std::size_t>(request.senseLength, kSenseRoom));
    sg_io_hdr_t header;
    prepare(header, cdb, request.cdbLength, data, sense, request.timeoutSeconds);
    ScsiOutcome outcome;
    if (sgIo(fd, header) < 0) {
        outcome.error = windowsError(errno);
        return outcome;
    }
    if ((outcome.error = transportError(header))) return outcome;
    outcome.answer.status = header.status;
    data.resize(movedBytes(header, data.size()));
    outcome.answer.data = std::move(data);
    sense.resize(std::min<std::size_t>(sense.size(), header.sb_len_wr));
    outcome.answer.sense = std::move(sense);
    return outcome;
}

AtaOutcome sendAta(const SgIoFunction& sgIo, int fd, const AtaRegisters& r, std::uint32_t dataLength) {
    std::uint8_t cdb[16] = {};
    cdb[0] = scsi::kAtaPassThrough16;
    cdb[1] = static_cast<std::uint8_t>((dataLength > 0 ? pt16::kProtocolPioDataIn : pt16::kProtocolNonData) << 1);
    cdb[2] = dataLength > 0 ? pt16::kTransferBlocksInByCount : pt16::kCheckCondition;
    cdb[pt16::kFeatures] = r.features;
    cdb[pt16::kSectorCount] = r.sectorCount;
    cdb[pt16::kLbaLow] = r.sectorNumber;
    cdb[pt16::kLbaMid] = r.cylinderLow;
    cdb[pt16::kLbaHigh] = r.cylinderHigh;
    cdb[pt16::kDevice] = r.driveHead;
    cdb[pt16::kCommand] = r.command;
    std::vector<std::uint8_t> data(dataLength);
    std::vector<std::uint8_t> sense(64);
    sg_io_hdr_t header;
    prepare(header, cdb, sizeof cdb, data, sense, kDefaultTimeoutSeconds);

    AtaOutcome outcome;
    if (sgIo(fd, header) < 0) {
        outcome.error = windowsError(errno);
        return outcome;
    }
    if ((outcome.error = transportError(header))) return outcome;

    const std::size_t senseLength = std::min<std::size_t>(sense.size(), header.sb_len_wr);
    AtaAnswer& answer = outcome.answer;
    answer.registers = r;
    answer.registers.features = 0;
    answer.registers.command = ata::kStatusReady;
    const bool haveRegisters = ataRegistersFromSense(sense.data(), senseLength, answer.registers);
    const scsi::Answer classified = scsi::classify(true, header.status, sense.data(), senseLength);
    if (classified.kind == scsi::AnswerKind::CheckCondition) {
        const std::uint8_t key = classified.sense.key;
        if (!haveRegisters) {
            // No ATA behind the device: it does not take the pass-through.
            outcome.error = key == scsi::kIllegalRequest ? ERROR_INVALID_FUNCTION : ERROR_IO_DEVICE;
            return outcome;
        }
        if (!(answer.registers.command & ata::kStatusError) && key != scsi::kNoSense && key != scsi::kRecoveredError) {
            outcome.error = ERROR_IO_DEVICE;
            return outcome;
        }
    } else if (classified.kind != scsi::AnswerKind::Good) {
        outcome.error = ERROR_IO_DEVICE;
        return outcome;
    }
    answer.aborted = (answer.registers.command & ata::kStatusError) != 0;
    if (!answer.aborted) {
        data.resize(movedBytes(header, data.size()));
        answer.data = std::move(data);
    }
    return outcome;
}

}  // namespace varnok::os::linuxdev
