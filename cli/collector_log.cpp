#include "cli/collector_log.h"

#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "cli/drive_survey.h"
#include "collector/log_line_readers.h"
#include "wire/device_key.h"

namespace varnok::cli {
namespace {

namespace logline = collector::logline;

// The address of a drive's summary, with the drive key "Port:p|Target:t|Bus:b|Lun:l".
std::optional<SweepEnd> scsiAddress(const std::string& text) {
    const std::optional<logline::Address> address = logline::readAddressLines(text);
    if (!address)
        return std::nullopt;
    SweepEnd where;
    where.port = address->port;
    where.bus = address->bus;
    where.target = address->target;
    where.lun = address->lun;
    where.key = wire::deviceKey(where.port, where.target, where.bus, where.lun);
    return where;
}

// An ATA command failure as people read it: "IDENTIFY DEVICE ended with
// Windows error 1".
std::string ataFailureText(const logline::AtaFailure& failure) {
    std::string command = "SMART READ LOG";
    if (failure.features) {
        switch (*failure.features) {
        case 0x00: command = "IDENTIFY DEVICE"; break;
        case 0xD0: command = "SMART READ DATA"; break;
        case 0xD1: command = "SMART READ ATTRIBUTE THRESHOLDS"; break;
        case 0xD5: command = "SMART READ LOG"; break;
        case 0xDA: command = "SMART RETURN STATUS"; break;
        default: command = "the ATA command of features " + collector::hexText(*failure.features) + "h"; break;
        }
    }
    return command + " ended with Windows error " + std::to_string(failure.error);
}

// What the walked disks of one product tell.
struct ProductFacts {
    std::optional<unsigned> busType;
    std::string failure;
    bool agree;  // every disk of the product told this
};

}  // namespace

// One disk of a SMART walk, as its lines tell it.
struct CollectorLogReader::WalkedDisk {
    std::string product;  // inquiry product, pad blanks removed
    // Empty until a bus type line is read, and 0 when the log says the lookup failed.
    std::optional<unsigned> busType;
    // The first failure line only; later ones do not replace it.
    std::string failure;
};

std::string busTypeText(unsigned busType) {
    // The position in the table is the bus type, so the order must not change: 17 gives "NVMe (bus
    // type 17)", while 18 is past the end and gives "bus type 18".
    static const char* const names[] = {"unknown", "SCSI", "ATAPI", "ATA", "IEEE 1394", "SSA", "Fibre Channel",
                                        "USB", "RAID", "iSCSI", "SAS", "SATA", "SD", "MMC", "virtual",
                                        "file-backed virtual", "Storage Spaces", "NVMe"};
    if (busType < sizeof names / sizeof names[0])
        return std::string(names[busType]) + " (bus type " + std::to_string(busType) + ")";
    return "bus type " + std::to_string(busType);
}

CollectorLogReader::CollectorLogReader() = default;
CollectorLogReader::~CollectorLogReader() = default;

void CollectorLogReader::sweepEnds() {
    if (m_sweeping && m_at)
        m_ends.push_back(*m_at);
    m_sweeping = false;
}

void CollectorLogReader::read(const std::string& text) {
    if (text == logline::kSenseCollectorCalled || text == logline::kSmartCollectorCalled) {
        sweepEnds();
        m_phase = Phase::None;
    } else if (text == logline::kSweepStarts) {
        m_phase = Phase::Sense;
        m_at.reset();
        m_sweeping = true;
    } else if (text == logline::kSweepDelivers) {
        m_sweeping = false;
    } else if (text == logline::kSmartWalkStarts) {
        m_phase = Phase::Smart;
    } else if (m_phase == Phase::Sense) {
        if (logline::isDriveSummary(text)) {
            m_at = scsiAddress(text);  // none when the summary names no address
            m_commandError.clear();
            m_readingList = m_failureOfTheList = false;
        } else if (!m_at) {
            return;
        } else if (text == logline::kDriveSkipped) {
            m_scsi[m_at->key] = DriveLogFacts{true, true, std::nullopt, ""};
        } else if (text == logline::kTapeRead || text == logline::kDriverlessFound) {
            m_scsi[m_at->key] = DriveLogFacts{true, false, std::nullopt, ""};
            m_readingList = true;
        } else if (logline::isCommandFailure(text)) {
            m_commandError = logline::commandFailureText(text);
            DriveLogFacts& facts = m_scsi[m_at->key];
            if (m_readingList && facts.failure.empty()) {
                facts.failure = "its list of supported log pages came back empty (" + m_commandError + ")";
                m_failureOfTheList = true;
            }
        } else if (text == logline::kPageListAsked) {
            m_at->page = 0;
        } else if (const std::optional<unsigned> page = logline::readPageAsked(text)) {
            m_at->page = *page;
            // The list held pages after all.
            if (m_readingList && m_failureOfTheList)
                m_scsi[m_at->key].failure.clear();
            m_readingList = m_failureOfTheList = false;
        } else if (text == logline::kPageListFailed) {
            m_scsi[m_at->key].failure = "its list of supported log pages could not be read" +
                                        (m_commandError.empty() ? std::string() : " (" + m_commandError + ")");
            m_readingList = m_failureOfTheList = false;
        } else if (text == logline::kPageFailed) {
            DriveLogFacts& facts = m_scsi[m_at->key];
            if (facts.failure.empty())
                facts.failure = "a log page could not be read" +
                                (m_commandError.empty() ? std::string() : " (" + m_commandError + ")");
        }
    } else if (m_phase == Phase::Smart) {
        if (logline::holdsIdentification(text)) {
            WalkedDisk disk;
            disk.product = trimmedField(logline::readProduct(text).value_or(""));
            m_disks.push_back(disk);
        } else if (m_disks.empty()) {
            return;
        } else if (const std::optional<unsigned> busType = logline::readBusTypePassed(text)) {
            m_disks.back().busType = *busType;
        } else if (logline::isBusTypeFailed(text)) {
            m_disks.back().busType = 0;
        } else if (const std::optional<logline::AtaFailure> failure = logline::readAtaFailure(text);
                   failure && m_disks.back().failure.empty() && m_disks.back().busType == 3u) {
            m_disks.back().failure = ataFailureText(*failure);
        }
    }
}

std::vector<SweepEnd> CollectorLogReader::finish(std::vector<Drive>& drives) {
    sweepEnds();

    // The walked disks by product: what they tell, and whether all of a
    // product tell the same (bus type and failure).
    std::unordered_map<std::string_view, ProductFacts> products;
    std::set<std::size_t> lengths;
    for (const WalkedDisk& disk : m_disks) {
        if (disk.product.empty())
            continue;
        const auto [found, made] = products.try_emplace(disk.product, ProductFacts{disk.busType, disk.failure, true});
        if (!made && (found->second.busType != disk.busType || found->second.failure != disk.failure))
            found->second.agree = false;
        lengths.insert(disk.product.size());
    }

    for (Drive& drive : drives) {
        if (drive.kind == DriveKind::Scsi) {
            const auto found = m_scsi.find(drive.key);
            if (found != m_scsi.end())
                drive.logFacts = found->second;
            continue;
        }
        // Every product that the model holds, looked up by each part of the
        // model as long as some product.
        const std::string model = trimmedField(drive.model);
        const std::string_view text(model);
        const ProductFacts* facts = nullptr;
        bool agree = true;
        for (const std::size_t length : lengths) {
            if (length > text.size() || !agree)
                break;
            for (std::size_t start = 0; start + length <= text.size() && agree; ++start) {
                const auto found = products.find(text.substr(start, length));
                if (found == products.end())
                    continue;
                const ProductFacts& these = found->second;
                agree = these.agree && (!facts || (facts->busType == these.busType && facts->failure == these.failure));
                facts = &these;
            }
        }
        if (facts && agree)
            drive.logFacts = DriveLogFacts{true, false, facts->busType, facts->failure};
    }
    return std::move(m_ends);
}

std::vector<SweepEnd> readCollectorLog(const std::vector<host::LogLine>& lines, std::vector<Drive>& drives) {
    CollectorLogReader reader;
    for (const host::LogLine& line : lines)
        reader.read(line.text);
    return reader.finish(drives);
}

}  // namespace varnok::cli
