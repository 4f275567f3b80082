#include "os/capture/capture_builder.h"

#include <algorithm>
#include <map>
#include <set>

#include "os/storage_blocks.h"
#include "wire/ata.h"
#include "wire/code_text.h"
#include "wire/scsi.h"

namespace varnok::capture {
namespace {

using os::Bytes;
using os::AtaOutcome;
using os::ScsiOutcome;

namespace ata = wire::ata;

constexpr std::uint8_t kInquiry = wire::scsi::kInquiry;
constexpr std::uint8_t kLogSense = wire::scsi::kLogSense;
constexpr std::uint8_t kSummaryErrorLog = ata::kSummaryErrorLog;

bool succeeded(const ScsiOutcome& outcome) { return outcome.classified().kind == wire::scsi::AnswerKind::Good; }

sim::UnitFault scsiFault(const std::string& command, const ScsiOutcome& outcome) {
    sim::UnitFault fault;
    fault.command = command;
    const wire::scsi::Answer answer = outcome.classified();
    if (answer.kind == wire::scsi::AnswerKind::NotCompleted) {
        fault.error = outcome.error;
    } else {
        fault.status = answer.status;
        if (answer.kind == wire::scsi::AnswerKind::CheckCondition)
            fault.sense = {answer.sense.key, answer.sense.asc, answer.sense.ascq};
    }
    return fault;
}

// Only the error is kept. An ATA command the drive aborted is not treated as a fault; sector() and
// the status branch in describeAta turn it into zeros.
sim::UnitFault ataFault(const std::string& command, const AtaOutcome& outcome) {
    sim::UnitFault fault;
    fault.command = command;
    fault.error = outcome.error;
    return fault;
}

bool sameFault(const sim::UnitFault& a, const sim::UnitFault& b) {
    // The repeat count is left out of the comparison, because addFaults raises it on a match.
    return a.command == b.command && a.error == b.error && a.status == b.status && a.sense == b.sense &&
           a.transferred == b.transferred && a.page == b.page;
}

// The faults of one command's answers: each answer before the last, which the
// unit gave before it answered otherwise, counted with "times"; the last
// answer, when it is a failure, for every later match.
template <typename Outcome, typename MakeFault, typename Failed>
void addFaults(std::vector<sim::UnitFault>& faults, const std::vector<Outcome>& answers, MakeFault makeFault,
               Failed failed) {
    // Answers of 121, 121 and a success become one fault with times 2. Answers of 121, 170, 170
    // become 121 once, 170 once, and then 170 without a count, which goes on matching.
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (!failed(answers[i])) continue;
        sim::UnitFault fault = makeFault(answers[i]);
        const bool last = i + 1 == answers.size();
        if (!last) {
            // Only the newest entry is compared, which keeps the faults in the order they
            // happened. It must have a count: one without it already covers every later match. The
            // entry may stem from an earlier exchange of the same command.
            if (!faults.empty() && faults.back().times && sameFault(faults.back(), fault)) {
                ++*faults.back().times;
                continue;
            }
            fault.times = 1;
        }
        faults.push_back(fault);
    }
}

// ATA sectors as the collector reads them from its reply: what the drive
// moved, zeros after it, and all zeros when the drive aborted the command.
Bytes sector(const AtaOutcome& outcome) {
    // Starting from a full sector of zeros keeps the size fixed for identifyText, which indexes
    // without a bounds check; a longer answer is cut to the sector size.
    Bytes bytes(ata::kSectorSize, 0);
    if (!outcome.answer.aborted)
        std::copy_n(outcome.answer.data.begin(), std::min(outcome.answer.data.size(), bytes.size()), bytes.begin());
    return bytes;
}

// An IDENTIFY string (first character in each word's high byte), trailing
// blanks cut; empty unless every character is printable ASCII.
std::string identifyText(const Bytes& identify, std::size_t word, std::size_t words) {
    std::string text;
    for (std::size_t i = 0; i < 2 * words; ++i) {
        // The ^ 1 swaps the bytes of each word: for word 10 the first character is byte 21 and the
        // second is byte 20.
        const std::uint8_t c = identify[2 * word + (i ^ 1)];
        // One bad character discards the whole text, so the zeros of an aborted IDENTIFY give
        // empty strings.
        if (c < 0x20 || c > 0x7E) return std::string();
        text += static_cast<char>(c);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The fault command name of an ATA request the collector sends, empty for another.
std::string ataCommandName(const os::AtaRegisters& r) {
    if (r.command == ata::kIdentifyDevice) return "identify";
    // SMART commands count only with their signature in the cylinder registers; after this check
    // the features register alone tells them apart.
    if (r.command != ata::kSmart || r.cylinderLow != ata::kSmartCylinderLow || r.cylinderHigh != ata::kSmartCylinderHigh)
        return std::string();
    switch (r.features) {
    case ata::kSmartReturnStatus: return "smartStatus";
    case ata::kSmartReadData: return "readData";
    case ata::kSmartReadThresholds: return "readThresholds";
    case ata::kSmartReadLog:
        // The description holds a single error log sector, so a read of another log or of more
        // sectors has no name and ends up as a note.
        return r.sectorNumber == kSummaryErrorLog && r.sectorCount == 1 ? "readLog" : std::string();
    default: return std::string();
    }
}

class Builder {
public:
    explicit Builder(const Recording& recording) : m_recording(recording), m_topology(*recording.topology) {
        for (const NodeOpens& opens : m_recording.opens) m_opensOf.try_emplace(opens.unit, &opens);
        for (const ScsiExchange& exchange : m_recording.scsi) m_scsiOf[exchange.unit].push_back(&exchange);
        for (const AtaExchange& exchange : m_recording.ata) m_ataOf[exchange.unit].push_back(&exchange);
    }

    sim::MachineDescription build(std::map<std::string, std::vector<sim::HostInstance> > hostInstances) {
        sim::MachineDescription machine;
        // The adapters come first because describing their units is what fills m_notes, copied
        // further down.
        for (std::size_t a = 0; a < m_topology.adapters.size(); ++a) machine.adapters.push_back(adapter(a));
        for (const os::MachineNode& node : m_topology.nodes) {
            sim::NodeDescription described;
            described.unitId = unitId(m_topology, node.unit);
            described.instanceId = node.instanceId;
            described.deviceNumber = node.number;
            // An open error is set only when no open of the unit succeeded; failures followed or
            // preceded by a success are dropped. Of several failures the last one is used.
            if (const NodeOpens* opens = opensOf(described.unitId); opens && opens->opened == 0 && !opens->failures.empty())
                described.openError = opens->failures.back();
            (node.setupClass == os::SetupClass::TapeDrive ? machine.tapeDrives : machine.diskDrives).push_back(described);
        }
        machine.hostInstances = std::move(hostInstances);
        machine.capture = sim::CaptureMark();
        machine.capture->notes = m_notes;
        return machine;
    }

private:
    const NodeOpens* opensOf(const std::string& unit) const {
        const auto found = m_opensOf.find(unit);
        return found == m_opensOf.end() ? nullptr : found->second;
    }

    // The exchanges of a unit, in the order first sent.
    template <typename Exchange>
    static const std::vector<const Exchange*>& exchangesOf(const std::map<std::string, std::vector<const Exchange*> >& of,
                                                          const std::string& unit) {
        static const std::vector<const Exchange*> none;
        const auto found = of.find(unit);
        return found == of.end() ? none : found->second;
    }

    void note(const std::string& text) {
        if (m_noted.insert(text).second) m_notes.push_back(text);
    }

    sim::AdapterDescription adapter(std::size_t index) {
        const os::MachineAdapter& from = m_topology.adapters[index];
        sim::AdapterDescription adapter;
        adapter.port = from.port;
        adapter.busType = from.busType;
        adapter.buses = static_cast<std::uint8_t>(std::min(from.buses, 255u));
        std::vector<os::InquiryEntry> listed;  // the adapter's inquiry data as the front builds it
        for (const std::size_t u : m_topology.unitsOf(index)) {
            const os::MachineUnit& unit = m_topology.units[u];
            listed.push_back(os::InquiryEntry{unit.bus, unit.target, unit.lun, unit.claimed, unit.inquiry});
            adapter.units.push_back(describeUnit(u));
        }
        if (from.inquiryData) {
            adapter.inquiryDataHex = *from.inquiryData;
        } else {
            // The units' own INQUIRY answers may differ from what the adapter
            // lists: then its reply is kept as it was.
            std::vector<os::InquiryEntry> built;
            for (const sim::UnitDescription& unit : adapter.units)
                built.push_back(os::InquiryEntry{unit.bus, unit.target, unit.lun, unit.claimed, unit.inquiry});
            const Bytes reply = os::adapterBusInfo(adapter.buses, listed);
            if (os::adapterBusInfo(adapter.buses, built) != reply) adapter.inquiryDataHex = reply;
        }
        return adapter;
    }

    sim::UnitDescription describeUnit(std::size_t index) {
        const os::MachineUnit& unit = m_topology.units[index];
        sim::UnitDescription described;
        described.id = unitId(m_topology, index);
        described.bus = unit.bus;
        described.target = unit.target;
        described.lun = unit.lun;
        described.claimed = unit.claimed;
        described.inquiry = unit.inquiry;
        // A disk's IDENTIFY data carries its serial number; another unit's is
        // its unit serial number page.
        if (!unit.ataDisk) described.serial = unit.serialNumber;

        for (const ScsiExchange* sent : exchangesOf(m_scsiOf, described.id)) {
            const ScsiExchange& exchange = *sent;
            if (exchange.answers.empty()) continue;
            const std::uint8_t operation = exchange.request.cdb[0];
            const ScsiOutcome& last = exchange.answers.back();
            if (operation == kInquiry) {
                addFaults(described.faults, exchange.answers,
                          [](const ScsiOutcome& o) { return scsiFault("inquiry", o); },
                          [](const ScsiOutcome& o) { return !succeeded(o); });
                if (succeeded(last) && !last.answer.data.empty()) described.inquiry = last.answer.data;
            } else if (operation == kLogSense) {
                const std::uint8_t page = exchange.request.cdb[wire::scsi::kLogSensePageControl] & wire::log::kPageCodeMask;
                addFaults(described.faults, exchange.answers,
                          [page](const ScsiOutcome& o) {
                              sim::UnitFault fault = scsiFault("logSense", o);
                              fault.page = page;
                              return fault;
                          },
                          [](const ScsiOutcome& o) { return !succeeded(o); });
                if (succeeded(last)) addPage(described, page, last.answer.data);
            } else {
                note("unit " + described.id + ": SCSI command " + wire::codeText(operation) + " left out");
            }
        }
        if (unit.takesAta) describeAta(described);
        return described;
    }

    void addPage(sim::UnitDescription& unit, std::uint8_t page, const Bytes& data) {
        if (data.empty() || (data[0] & wire::log::kPageCodeMask) != page) {
            note("unit " + unit.id + ": the answer to LOG SENSE of page " + wire::codeText(page) +
                 " does not name that page; left out, so a replay refuses the page");
            return;
        }
        for (const sim::LogPage& earlier : unit.logPages)
            if (earlier.code == page) {
                note("unit " + unit.id + ": page " + wire::codeText(page) + " was read in two ways; the first answer kept");
                return;
            }
        unit.logPages.push_back(sim::LogPage{page, data});
    }

    void describeAta(sim::UnitDescription& unit) {
        std::vector<const AtaExchange*> exchanges;
        bool answers = false;
        for (const AtaExchange* exchange : exchangesOf(m_ataOf, unit.id)) {
            exchanges.push_back(exchange);
            for (const AtaOutcome& outcome : exchange->answers)
                answers = answers || outcome.error != ERROR_INVALID_FUNCTION;
        }
        // A unit that takes no ATA command is described without the ATA side,
        // which fails every ATA call as it did.
        if (!answers) return;
        sim::AtaDescription ata;
        for (const AtaExchange* exchange : exchanges) {
            const std::string name = ataCommandName(exchange->registers);
            if (name.empty()) {
                note("unit " + unit.id + ": ATA command " + wire::codeText(exchange->registers.command) + " left out");
                continue;
            }
            addFaults(unit.faults, exchange->answers, [&](const AtaOutcome& o) { return ataFault(name, o); },
                      [](const AtaOutcome& o) { return o.error != 0; });
            const AtaOutcome& last = exchange->answers.back();
            if (last.error) continue;
            if (name == "identify") {
                ata.identifyHex = sector(last);
                ata.serial = identifyText(*ata.identifyHex, 10, 10);
                ata.firmware = identifyText(*ata.identifyHex, 23, 4);
                ata.model = identifyText(*ata.identifyHex, 27, 20);
            } else if (name == "smartStatus") {
                // An aborted command leaves the collector the zeros of its reply.
                ata.statusLow = last.answer.aborted ? 0 : last.answer.registers.cylinderLow;
                ata.statusHigh = last.answer.aborted ? 0 : last.answer.registers.cylinderHigh;
            } else if (name == "readData") {
                ata.smartDataHex = sector(last);
            } else if (name == "readThresholds") {
                ata.thresholdsHex = sector(last);
            } else {
                ata.errorLogHex = sector(last);
            }
        }
        unit.ata = std::move(ata);
    }

    const Recording& m_recording;
    const os::Topology& m_topology;
    // What the recording holds of each unit.
    std::map<std::string, const NodeOpens*> m_opensOf;
    std::map<std::string, std::vector<const ScsiExchange*> > m_scsiOf;
    std::map<std::string, std::vector<const AtaExchange*> > m_ataOf;
    std::vector<std::string> m_notes;  // each once, in the order noted
    std::set<std::string> m_noted;
};

}  // namespace

sim::MachineDescription describeCapture(const Recording& recording,
                                        std::map<std::string, std::vector<sim::HostInstance> > hostInstances) {
    return Builder(recording).build(std::move(hostInstances));
}

}  // namespace varnok::capture
