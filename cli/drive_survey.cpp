#include "cli/drive_survey.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "cli/drive_codes.h"
#include "cli/smart_bus_types.h"
#include "cli/system.h"
#include "collector/served_classes.h"
#include "host/printable.h"
#include "wire/bytes.h"

using NQRVHLX20::TCIMValue;

namespace varnok::cli {
namespace {

// Each read takes the value straight from the host's instance, keeping no
// copy of it there: a page's bytes come out as bytes.
std::optional<std::string> textOf(const host::InstanceView& instance, std::string_view name) {
    return instance.text(name);
}

std::optional<std::uint64_t> numberOf(const host::InstanceView& instance, std::string_view name) {
    return instance.integer(name);
}

std::vector<std::uint8_t> bytesOf(const host::InstanceView& instance, std::string_view name) {
    return instance.bytes(name);
}

class Gathering {
public:
    Gathering(host::Host& host, SurveyLog* log) : m_host(host), m_log(log) {
        if (!m_log)
            return;
        std::vector<host::LogLine> held = m_host.takeLogLines();
        for (const host::LogLine& line : held)
            m_reader.read(line.text);
        keepLines(std::move(held));
        const std::function<bool(int)> keep = m_log->keep;
        m_host.setLogRetention(keep);
        m_host.setLogReader([this, keep](int level, const std::string& text) {
            if (level == 3 || !keep || keep(level))
                m_reader.read(text);
        });
    }
    ~Gathering() {
        if (m_log)
            m_host.setLogReader({});
    }
    Gathering(const Gathering&) = delete;
    Gathering& operator=(const Gathering&) = delete;

    // The drive of a kind and key, made when it is first named.
    Drive& drive(DriveKind kind, const std::string& key) {
        const auto [found, made] =
            m_indexOf[static_cast<std::size_t>(kind)].try_emplace(key, m_survey.drives.size());
        if (!made)
            return m_survey.drives[found->second];
        Drive drive;
        drive.kind = kind;
        drive.key = key;
        m_survey.drives.push_back(std::move(drive));
        return m_survey.drives.back();
    }

    bool failed(DriveKind kind) const {
        for (const auto& failure : m_failedKinds)
            if (failure.first == kind)
                return true;
        return false;
    }

    // Also true when no SCSI drive has been found at all, in which case gatherScsi runs no vendor
    // page query.
    bool allScsiDrivesNamed() const {
        for (const Drive& drive : m_survey.drives)
            if (drive.kind == DriveKind::Scsi && drive.model.empty())
                return false;
        return true;
    }

    // Runs one query, each instance read as it is committed and held by no
    // one after; a class the schema lacks yields nothing.
    template <typename Each>
    void query(const std::string& className, DriveKind kind, Each each) {
        if (!m_host.hasClass(className))
            return;
        const host::QueryOutcome outcome =
            m_host.query(className, true, [&each](const host::InstanceView& instance) { each(instance); });
        if (outcome.failed) {
            m_survey.failures.push_back(QueryFailure{className, outcome.error, ""});
            m_failedKinds.emplace_back(kind, className + ": " + outcome.error);
        }
        if (m_log)
            keepLines(m_host.takeLogLines());
    }

    // Counts the error lines of lines the host kept, and hands out those asked for.
    void keepLines(std::vector<host::LogLine> lines) {
        for (host::LogLine& line : lines) {
            if (line.level == 0 || line.level == 1)
                ++m_survey.errorLogLines;
            if (!m_log->keep || m_log->keep(line.level))
                m_log->lines.push_back(std::move(line));
        }
    }

    Survey finish() {
        // SCSI drives first, each kind in the order the queries found them.
        std::stable_partition(m_survey.drives.begin(), m_survey.drives.end(),
                              [](const Drive& drive) { return drive.kind == DriveKind::Scsi; });
        for (const auto& [kind, error] : m_failedKinds)
            for (Drive& drive : m_survey.drives)
                if (drive.kind == kind)
                    drive.queryErrors.push_back(error);
        if (m_log) {
            m_host.setLogReader({});
            keepLines(m_host.takeLogLines());
        } else {
            // Without a SurveyLog the whole log is read now and stays in the host.
            for (const host::LogLine& line : m_host.logLines()) {
                if (line.level == 0 || line.level == 1)
                    ++m_survey.errorLogLines;
                m_reader.read(line.text);
            }
        }
        m_survey.sweepEnds = m_reader.finish(m_survey.drives);
        return std::move(m_survey);
    }

private:
    host::Host& m_host;
    SurveyLog* m_log;
    CollectorLogReader m_reader;
    Survey m_survey;
    std::unordered_map<std::string, std::size_t> m_indexOf[wire::kDriveKindCount];  // by kind: key -> index into drives
    std::vector<std::pair<DriveKind, std::string> > m_failedKinds;
};

void gatherScsi(Gathering& gathering) {
    gathering.query(collector::kRawPageClass, DriveKind::Scsi, [&](const host::InstanceView& instance) {
        const std::optional<std::string> id = textOf(instance, "instanceID");
        if (!id)
            return;
        Drive& drive = gathering.drive(DriveKind::Scsi, id->substr(0, id->rfind("|Page:")));
        drive.pages.emplace_back(bytesOf(instance, "rawData"));
    });
    gathering.query("QRVSG_SCSIDevice", DriveKind::Scsi, [&](const host::InstanceView& instance) {
        const std::optional<std::string> id = textOf(instance, "deviceId");
        if (!id)
            return;
        Drive& drive = gathering.drive(DriveKind::Scsi, *id);
        drive.knownToHost = true;
        if (const std::optional<std::string> caption = textOf(instance, "Caption"))
            drive.model = *caption;
    });
    // A drive the host does not describe gets the Caption (inquiry vendor and
    // product) of its decoded vendor page; each of those classes is one more
    // sweep, so they are asked only while a drive lacks its identification
    // and no sweep has ended with an exception (the next would end alike).
    for (const std::string& className : collector::vendorPageClasses()) {
        if (gathering.allScsiDrivesNamed() || gathering.failed(DriveKind::Scsi))
            break;
        gathering.query(className, DriveKind::Scsi, [&](const host::InstanceView& instance) {
            const std::optional<std::string> id = textOf(instance, "instanceID");
            const std::optional<std::string> caption = textOf(instance, "Caption");
            if (!id || !caption)
                return;
            Drive& drive = gathering.drive(DriveKind::Scsi, *id);
            if (drive.model.empty())
                drive.model = *caption;
        });
    }
}

// The key is the trimmed serial, so the same serial with different padding still meets in one
// entry. The first untrimmed form seen is kept in serial.
Drive& ataDrive(Gathering& gathering, const std::string& serial) {
    Drive& drive = gathering.drive(DriveKind::Ata, trimmedField(serial));
    if (drive.serial.empty())
        drive.serial = serial;
    return drive;
}

void gatherAta(Gathering& gathering) {
    gathering.query(collector::kErrorLogClass, DriveKind::Ata, [&](const host::InstanceView& instance) {
        const std::optional<std::string> serial = textOf(instance, "Name");
        if (!serial)
            return;
        Drive& drive = ataDrive(gathering, *serial);
        drive.smartSeen = true;
        drive.smartStatus = static_cast<unsigned>(numberOf(instance, "smartStatus").value_or(0));
        if (const std::optional<std::uint64_t> count = numberOf(instance, "errorCount"))
            drive.errorCount = static_cast<unsigned>(*count);
    });
    gathering.query(collector::kAttributeClass, DriveKind::Ata, [&](const host::InstanceView& instance) {
        // InstanceID: the serial as reported, a blank, the attribute id.
        const std::optional<std::string> id = textOf(instance, "InstanceID");
        const std::optional<std::uint64_t> attribute = numberOf(instance, "attribID");
        if (!id || !attribute || id->rfind(' ') == std::string::npos)
            return;
        SmartAttribute entry;
        entry.id = static_cast<unsigned>(*attribute);
        entry.value = static_cast<unsigned>(numberOf(instance, "value").value_or(0));
        entry.worst = static_cast<unsigned>(numberOf(instance, "worst").value_or(0));
        entry.threshold = static_cast<unsigned>(numberOf(instance, "threshold").value_or(0));
        entry.preFailure = numberOf(instance, "type").value_or(0) & codes::kPreFailureFlag;
        entry.name = textOf(instance, "attribName").value_or("Unknown");
        entry.raw = bytesOf(instance, "rawVal");
        ataDrive(gathering, id->substr(0, id->rfind(' '))).attributes.push_back(std::move(entry));
    });
    gathering.query(collector::kErrorClass, DriveKind::Ata, [&](const host::InstanceView& instance) {
        const std::optional<std::string> serial = textOf(instance, "LogName");
        const std::optional<std::string> recordId = textOf(instance, "RecordID");
        const TCIMValue stamp = instance.value("MessageTimestamp");
        if (!serial || !recordId)
            return;
        SmartErrorRecord record;
        record.recordId = std::strtoll(recordId->c_str(), nullptr, 10);
        if (!stamp.IsArray() && stamp.GetType().GetType() == NQRVHLX20::eCIMDateTime)
            record.lifeHours = std::uint64_t(stamp.GetDateTime().GetDays()) * 24 + stamp.GetDateTime().GetHours();
        ataDrive(gathering, *serial).errorRecords.push_back(record);
    });
    gathering.query("QRVSG_ATADevice", DriveKind::Ata, [&](const host::InstanceView& instance) {
        const std::optional<std::string> serial = textOf(instance, "serialNum");
        if (!serial)
            return;
        Drive& drive = ataDrive(gathering, *serial);
        drive.knownToHost = true;
        if (const std::optional<std::string> model = textOf(instance, "model"))
            drive.model = *model;
    });
}

}  // namespace

std::uint64_t SmartAttribute::rawValue() const {
    // The first raw byte is the least significant: 2C 01 gives 300.
    return wire::littleEndian(raw.data(), raw.size());
}

const LogPage* Drive::page(std::uint8_t code) const {
    // Subpages are passed over because they share the page code of the main page. The first match
    // wins, and the pointer holds only while the pages vector is unchanged.
    for (const LogPage& candidate : pages)
        if (candidate.pageCode() == code && !candidate.isSubpage())
            return &candidate;
    return nullptr;
}

// Drops blanks at both ends and shrinks inner runs to one: "  AB   12 " gives "AB 12". A blank is
// only remembered, and written once a further character follows, so trailing ones never reach the
// output. Other white space, such as tabs, is kept.
std::string trimmedField(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ') {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

Survey surveyDrives(host::Host& host, const MachineDrives& machine, SurveyLog* log) {
    const auto start = std::chrono::steady_clock::now();
    Gathering gathering(host, log);
    // The disks first, then the SCSI drives: the core log keeps this order.
    gatherAta(gathering);
    gatherScsi(gathering);
    Survey survey = gathering.finish();
    const collector::smartBusTypeList busTypes = smartBusTypes(host);
    for (Drive& drive : survey.drives)
        if (drive.kind == DriveKind::Ata)
            drive.smartBusTypes = busTypes;
    for (Drive& drive : survey.drives) {
        const std::string id = wire::driveId(drive.kind, drive.key);
        if (const auto node = machine.nodes.find(id); node != machine.nodes.end())
            drive.node = node->second;
        if (const auto serial = machine.serials.find(id); serial != machine.serials.end() && drive.serial.empty())
            drive.serial = serial->second;
    }
    survey.live = machine.live;
    std::unordered_set<std::string_view> driveNodes;
    for (const Drive& drive : survey.drives)
        driveNodes.insert(drive.node);
    for (const UnreadDevice& device : machine.blockDevices) {
        if (driveNodes.count(device.node))
            continue;
        UnreadDevice unread = device;
        if (unread.code.empty()) {
            unread.code = "no-data";
            unread.text = "The collector returned nothing for this disk, and the host knows no drive on it (an ATA "
                          "disk that reports no serial number, say).";
        }
        survey.unread.push_back(std::move(unread));
    }
    survey.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    survey.hostName = machineName();
    survey.finishedAt =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return survey;
}

std::string nothingReadNote(const Survey& survey) {
    std::string note = "varnok: no drive was read";
    if (!survey.live)
        return note + (survey.drives.empty() ? ": the machine has no tape drive, cartridge drive or disk\n"
                                             : ": the collector returned no data for any drive\n");
    note += ". The collector reads tape drives, cartridge drives and disks through their SCSI generic nodes "
            "(/dev/sg*): it needs the sg module loaded and read and write access to those nodes (root, or a user "
            "whom the nodes' group or an ACL lets read and write them; no capability is needed).";
    std::string names;
    bool unreadable = false;
    for (const UnreadDevice& device : survey.unread) {
        names += (names.empty() ? "" : ", ") + host::printable(device.node) + " (" + device.code + ")";
        unreadable = unreadable || device.kind == "virtio" || device.kind == "nvme";
    }
    if (!names.empty())
        note += " Not read: " + names + ".";
    if (unreadable)
        note += " Virtio and NVMe disks answer no SCSI or ATA command: their health cannot be read here.";
    return note + "\n";
}

bool anyDriveRead(const Survey& survey) {
    return std::any_of(survey.drives.begin(), survey.drives.end(), [](const Drive& drive) {
        return drive.smartSeen || !drive.attributes.empty() || !drive.pages.empty();
    });
}

}  // namespace varnok::cli
