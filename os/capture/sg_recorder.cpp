/*
 * Records SG_IO traffic by wrapping the open and send functions in the Linux options, and answers
 * a repeated command from memory once its answer has settled. What is stored is the kernel's raw
 * answer; to judge or report it, the code replays it through the backend's own sendScsi or
 * sendAta, so the recording shows what the backend would have concluded. The wrappers and the
 * recorder share one State, guarded by one mutex. A command is recorded only if its descriptor
 * came from the wrapped open.
 */
#include "os/capture/sg_recorder.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "os/linux/sysfs.h"

namespace varnok::capture {
namespace {

using os::Bytes;
using os::AtaOutcome;
using os::ScsiOutcome;

constexpr std::uint8_t kAtaPassThrough16 = 0x85;
constexpr std::uint8_t kCheckCondition = 0x02;

// What the kernel left in an SG_IO header and its buffers, to be given again.
struct KernelAnswer {
    int result = 0;
    int errnoValue = 0;
    sg_io_hdr_t header{};  // the fields the kernel sets; the pointers are not used again
    Bytes data;            // the whole data-in buffer
    Bytes sense;           // the whole sense buffer
};

// Copies the buffers at once, since they belong to the caller and may be gone or reused later. The
// data buffer is kept at its full length, whatever resid says, and only for transfers from the
// device.
KernelAnswer keep(int result, int errnoValue, const sg_io_hdr_t& header) {
    KernelAnswer answer;
    answer.result = result;
    answer.errnoValue = errnoValue;
    answer.header = header;
    if (header.dxferp && header.dxfer_len > 0 && header.dxfer_direction == SG_DXFER_FROM_DEV) {
        const auto* data = static_cast<const std::uint8_t*>(header.dxferp);
        answer.data.assign(data, data + header.dxfer_len);
    }
    if (header.sbp && header.mx_sb_len > 0) answer.sense.assign(header.sbp, header.sbp + header.mx_sb_len);
    return answer;
}

// Plays the kernel's part: fills the caller's buffers and the result fields, then sets errno and
// returns the old result.
int giveAgain(const KernelAnswer& answer, sg_io_hdr_t& header) {
    if (header.dxferp && header.dxfer_direction == SG_DXFER_FROM_DEV)
        std::copy_n(answer.data.begin(), std::min<std::size_t>(answer.data.size(), header.dxfer_len),
                    static_cast<std::uint8_t*>(header.dxferp));
    if (header.sbp)
        std::copy_n(answer.sense.begin(), std::min<std::size_t>(answer.sense.size(), header.mx_sb_len), header.sbp);
    header.status = answer.header.status;
    header.masked_status = answer.header.masked_status;
    header.msg_status = answer.header.msg_status;
    // The caller's sense buffer may be smaller than the recorded one, as its size is not part of
    // the match in State::command: 32 recorded bytes are reported as 18 to a buffer of 18.
    header.sb_len_wr = std::min(answer.header.sb_len_wr, header.mx_sb_len);
    header.host_status = answer.header.host_status;
    header.driver_status = answer.header.driver_status;
    header.resid = answer.header.resid;
    header.duration = answer.header.duration;
    header.info = answer.header.info;
    errno = answer.errnoValue;
    return answer.result;
}

bool isAta(const Bytes& cdb) { return !cdb.empty() && cdb[0] == kAtaPassThrough16; }

// The request the backend built the SG_IO header from.
os::ScsiRequest scsiRequestOf(const Bytes& cdb, const sg_io_hdr_t& header) {
    os::ScsiRequest request;
    request.cdbLength = static_cast<unsigned>(std::min<std::size_t>(cdb.size(), 16));
    std::copy_n(cdb.begin(), request.cdbLength, request.cdb);
    request.dataIn = header.dxfer_direction == SG_DXFER_FROM_DEV ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_UNSPECIFIED;
    request.dataLength = header.dxfer_len;
    // The header counts milliseconds and the request whole seconds; a remainder is dropped.
    request.timeoutSeconds = header.timeout / 1000;
    request.senseLength = header.mx_sb_len;
    return request;
}

// The task file of an ATA PASS-THROUGH (16) command block.
os::AtaRegisters ataRegistersOf(const Bytes& cdb) {
    os::AtaRegisters r;
    // A shorter block leaves the registers as they were constructed. The odd bytes 3 to 11, which
    // carry the high-order halves of 48-bit commands, are not taken over.
    if (cdb.size() < 16) return r;
    r.features = cdb[4];
    r.sectorCount = cdb[6];
    r.sectorNumber = cdb[8];
    r.cylinderLow = cdb[10];
    r.cylinderHigh = cdb[12];
    r.driveHead = cdb[13];
    r.command = cdb[14];
    return r;
}

// One command to one node: the key it is recorded under, and each answer.
struct Command {
    std::string node;
    Bytes cdb;
    sg_io_hdr_t request{};  // as first sent, pointers cleared
    std::vector<KernelAnswer> answers;
    // Once true, the last answer is given again and the command is no longer sent.
    bool settled = false;
};

// The answer of the backend's own conversion, fed with what the kernel said.
ScsiOutcome scsiOutcome(const Bytes& cdb, const sg_io_hdr_t& sent, const KernelAnswer& answer) {
    // The descriptor is -1 because the replay ignores it; no device is touched.
    return os::linuxdev::sendScsi([&](int, sg_io_hdr_t& header) { return giveAgain(answer, header); }, -1,
                                  scsiRequestOf(cdb, sent));
}

AtaOutcome ataOutcome(const Bytes& cdb, const sg_io_hdr_t& sent, const KernelAnswer& answer) {
    return os::linuxdev::sendAta([&](int, sg_io_hdr_t& header) { return giveAgain(answer, header); }, -1,
                                 ataRegistersOf(cdb), sent.dxfer_len);
}

bool transient(const Command& command, const KernelAnswer& answer) {
    return isAta(command.cdb) ? worthAskingAgain(ataOutcome(command.cdb, command.request, answer))
                              : worthAskingAgain(scsiOutcome(command.cdb, command.request, answer));
}

bool transientError(DWORD error) {
    return error == os::linuxdev::kErrorSemTimeout || error == os::linuxdev::kErrorBusy;
}

}  // namespace

// An error decides alone, without a look at the sense data. Otherwise only a CHECK CONDITION can
// be worth another try.
bool worthAskingAgain(const ScsiOutcome& outcome) {
    if (outcome.error) return transientError(outcome.error);
    if (outcome.answer.status != kCheckCondition) return false;
    const Bytes& sense = outcome.answer.sense;
    // Masking with 0x7F drops the top bit of the response code. Descriptor sense (0x72, 0x73) has
    // key, ASC and ASCQ in bytes 1, 2 and 3, fixed sense in 2, 12 and 13. Bytes beyond the end
    // read as 0, so empty sense gives false.
    const bool descriptor = !sense.empty() && ((sense[0] & 0x7F) == 0x72 || (sense[0] & 0x7F) == 0x73);
    auto at = [&](std::size_t i) { return i < sense.size() ? sense[i] : std::uint8_t(0); };
    const std::uint8_t key = (descriptor ? at(1) : at(2)) & 0x0F;
    const std::uint8_t asc = descriptor ? at(2) : at(12);
    const std::uint8_t ascq = descriptor ? at(3) : at(13);
    // UNIT ATTENTION, becoming ready, initializing command required, medium changed.
    return key == 0x6 || (asc == 0x04 && (ascq == 0x01 || ascq == 0x02)) || (asc == 0x28 && ascq == 0x00);
}

bool worthAskingAgain(const AtaOutcome& outcome) { return transientError(outcome.error); }

struct SgRecorder::State {
    std::mutex mutex;
    std::map<std::string, std::string> unitOfNode;  // "/dev/sg1" -> "2:0:5:0"
    std::map<int, std::string> nodeOfDescriptor;
    std::vector<Command> commands;  // in the order first sent
    std::vector<std::pair<std::string, NodeOpens> > opens;

    // The caller must hold the mutex. The entry is made before the first send, so a recording
    // taken meanwhile can show it without answers. The reference is good only until the next new
    // command, whose push_back may move the vector.
    Command& command(const std::string& node, const sg_io_hdr_t& header) {
        const Bytes cdb(header.cmdp, header.cmdp + header.cmd_len);
        for (Command& c : commands)
            if (c.node == node && c.cdb == cdb && c.request.dxfer_len == header.dxfer_len &&
                c.request.dxfer_direction == header.dxfer_direction)
                return c;
        Command fresh;
        fresh.node = node;
        fresh.cdb = cdb;
        fresh.request = header;
        fresh.request.cmdp = nullptr;
        fresh.request.dxferp = nullptr;
        fresh.request.sbp = nullptr;
        commands.push_back(std::move(fresh));
        return commands.back();
    }

    // Also needs the mutex held. A node that was not in the reading at construction keeps an empty
    // unit.
    NodeOpens& opensOf(const std::string& node) {
        for (auto& entry : opens)
            if (entry.first == node) return entry.second;
        NodeOpens fresh;
        const auto unit = unitOfNode.find(node);
        if (unit != unitOfNode.end()) fresh.unit = unit->second;
        opens.emplace_back(node, fresh);
        return opens.back().second;
    }
};

// The units are read once, here. Paths given to openNode must be spelled exactly as devRoot, a
// slash and the node name to be matched to a unit.
SgRecorder::SgRecorder(const std::string& sysRoot, const std::string& devRoot) : m_state(std::make_shared<State>()) {
    for (const os::linuxdev::ScsiUnit& unit : os::linuxdev::readScsiUnits(sysRoot))
        if (!unit.sgNode.empty()) m_state->unitOfNode[devRoot + "/" + unit.sgNode] = unit.address();
}

// Functions already set in the options are wrapped, not replaced. The new ones hold the State
// themselves, so they stay usable after the recorder is destroyed.
void SgRecorder::attach(os::linuxdev::LinuxOptions& options) {
    const std::shared_ptr<State> state = m_state;
    std::function<int(const std::string&)> open =
        options.openNode ? options.openNode : os::linuxdev::scsiGenericOpener(options.devRoot, options.log);
    options.openNode = [state, open](const std::string& path) {
        const int fd = open(path);
        // Saved at once, because the bookkeeping below may change errno, which the caller reads
        // after a failed open.
        const int openErrno = errno;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            NodeOpens& opens = state->opensOf(path);
            if (fd >= 0) {
                ++opens.opened;
                // Closing is not seen here; when a descriptor number is handed out again, this
                // overwrites its old node.
                state->nodeOfDescriptor[fd] = path;
            } else {
                opens.failures.push_back(os::linuxdev::windowsError(openErrno));
            }
        }
        errno = openErrno;
        return fd;
    };

    os::linuxdev::SgIoFunction send = options.sgIo ? options.sgIo : os::linuxdev::kernelSgIo;
    options.sgIo = [state, send](int fd, sg_io_hdr_t& header) {
        std::string node;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            const auto found = state->nodeOfDescriptor.find(fd);
            if (found != state->nodeOfDescriptor.end()) node = found->second;
            if (!node.empty()) {
                const Command& command = state->command(node, header);
                if (command.settled) return giveAgain(command.answers.back(), header);
            }
        }
        // Sent without the lock, so a slow command does not hold up other nodes.
        const int result = send(fd, header);
        const int sendErrno = errno;
        if (!node.empty()) {
            std::lock_guard<std::mutex> lock(state->mutex);
            // Looked up again, since another thread may have moved the vector during the send.
            Command& command = state->command(node, header);
            command.answers.push_back(keep(result, sendErrno, header));
            // A unit attention followed by a good answer settles on the second; six transient
            // answers in a row settle on the sixth.
            command.settled =
                command.answers.size() >= kMostSends || !transient(command, command.answers.back());
        }
        errno = sendErrno;
        return result;
    };
}

// Holds the lock throughout; the replays cannot deadlock on it, because giveAgain takes no lock.
Recording SgRecorder::recording() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    Recording recording;
    for (const Command& command : m_state->commands) {
        const auto unit = m_state->unitOfNode.find(command.node);
        const std::string address = unit == m_state->unitOfNode.end() ? std::string() : unit->second;
        if (isAta(command.cdb)) {
            AtaExchange exchange{address, ataRegistersOf(command.cdb), {}};
            for (const KernelAnswer& answer : command.answers)
                exchange.answers.push_back(ataOutcome(command.cdb, command.request, answer));
            recording.ata.push_back(std::move(exchange));
        } else {
            ScsiExchange exchange{address, scsiRequestOf(command.cdb, command.request), {}};
            for (const KernelAnswer& answer : command.answers)
                exchange.answers.push_back(scsiOutcome(command.cdb, command.request, answer));
            recording.scsi.push_back(std::move(exchange));
        }
    }
    for (const auto& entry : m_state->opens) recording.opens.push_back(entry.second);
    return recording;
}

}  // namespace varnok::capture
