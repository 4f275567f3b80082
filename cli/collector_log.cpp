#include "cli/collector_log.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "cli/drive_survey.h"

namespace varnok::cli {
namespace {

bool startsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// "SCSI Host Adapter: p\nSCSI Bus: b Scsi ID: t LUN: l" of a discovery
// summary, with the drive key "Port:p|Target:t|Bus:b|Lun:l".
std::optional<SweepEnd> scsiAddress(const std::string& text) {
    const std::size_t at = text.find("SCSI Host Adapter: ");
    if (at == std::string::npos)
        return std::nullopt;
    SweepEnd where;
    if (std::sscanf(text.c_str() + at, "SCSI Host Adapter: %u\nSCSI Bus: %u Scsi ID: %u LUN: %u", &where.port,
                    &where.bus, &where.target, &where.lun) != 4)
        return std::nullopt;
    where.key = "Port:" + std::to_string(where.port) + "|Target:" + std::to_string(where.target) +
                "|Bus:" + std::to_string(where.bus) + "|Lun:" + std::to_string(where.lun);
    return where;
}

// One disk of a SMART walk, as its lines tell it.
struct WalkedDisk {
    std::string product;  // inquiry product, pad blanks removed
    std::optional<unsigned> busType;
    std::string failure;
};

// What the walked disks of one product tell.
struct ProductFacts {
    std::optional<unsigned> busType;
    std::string failure;
    bool agree;  // every disk of the product told this
};

enum class Phase { None, Sense, Smart };

}  // namespace

std::string busTypeText(unsigned busType) {
    static const char* const names[] = {"unknown", "SCSI", "ATAPI", "ATA", "IEEE 1394", "SSA", "Fibre Channel",
                                        "USB", "RAID", "iSCSI", "SAS", "SATA", "SD", "MMC", "virtual",
                                        "file-backed virtual", "Storage Spaces", "NVMe"};
    if (busType < sizeof names / sizeof names[0])
        return std::string(names[busType]) + " (bus type " + std::to_string(busType) + ")";
    return "bus type " + std::to_string(busType);
}

std::vector<SweepEnd> readCollectorLog(const std::vector<host::LogLine>& lines, std::vector<Drive>& drives) {
    std::map<std::string, DriveLogFacts> scsi;  // by drive key
    std::vector<WalkedDisk> disks;
    std::vector<SweepEnd> ends;
    Phase phase = Phase::None;
    std::optional<SweepEnd> at;  // the SCSI drive the sweep is at, and the page it asked for last
    bool sweeping = false;       // a sweep is under way: it has not delivered its instances
    const auto sweepEnds = [&] {
        if (sweeping && at)
            ends.push_back(*at);
        sweeping = false;
    };
    std::string commandError;             // the last pass-through failure of that drive
    // The drive's supported-pages list is being read; a failure then left it
    // empty (an answer other than GOOD counts as an empty list).
    bool readingList = false, failureOfTheList = false;

    for (const host::LogLine& line : lines) {
        const std::string& text = line.text;
        if (text == "Calling collectSCSISenseData" || text == "Calling collectIDESMARTData") {
            sweepEnds();
            phase = Phase::None;
        } else if (text == "Initializing SCSI Tapes Drives ...") {
            phase = Phase::Sense;
            at.reset();
            sweeping = true;
        } else if (text == "Enter deliverInstances") {
            sweeping = false;
        } else if (text == "Retrieving IDE SMART Data ...") {
            phase = Phase::Smart;
        } else if (phase == Phase::Sense) {
            if (text.find("SCSI Host Adapter: ") != std::string::npos || text.find("\nProduct: ") != std::string::npos) {
                at = scsiAddress(text);  // none when the summary names no address
                commandError.clear();
                readingList = failureOfTheList = false;
            } else if (!at) {
                continue;
            } else if (text == "Skipping log sense data here in Varnok for other scsi devices.") {
                scsi[at->key] = DriveLogFacts{true, true, std::nullopt, ""};
            } else if (text == "Retrieve log sense data for tapes." || text == "Found Device without Driver...") {
                scsi[at->key] = DriveLogFacts{true, false, std::nullopt, ""};
                readingList = true;
            } else if (startsWith(text, "IOCTL_SCSI_PASS_THROUGH") || startsWith(text, "SCSI Sense Data: ") ||
                       text.find("... Exiting scsiPassThrough::") != std::string::npos) {
                commandError = firstLine(text);
                DriveLogFacts& facts = scsi[at->key];
                if (readingList && facts.failure.empty()) {
                    facts.failure = "its list of supported log pages came back empty (" + commandError + ")";
                    failureOfTheList = true;
                }
            } else if (text == "Requesting list of supported log Sense Pages...") {
                at->page = 0;
            } else if (startsWith(text, "Requesting Log Sense Page: ")) {
                at->page = static_cast<unsigned>(std::strtoul(text.c_str() + 27, nullptr, 16));
                // The list held pages after all.
                if (readingList && failureOfTheList)
                    scsi[at->key].failure.clear();
                readingList = failureOfTheList = false;
            } else if (text == "Error retrieving list of supported log Sense Pages") {
                scsi[at->key].failure = "its list of supported log pages could not be read" +
                                         (commandError.empty() ? std::string() : " (" + commandError + ")");
                readingList = failureOfTheList = false;
            } else if (text == "Error retrieving log Sense Page") {
                DriveLogFacts& facts = scsi[at->key];
                if (facts.failure.empty())
                    facts.failure = "a log page could not be read" +
                                    (commandError.empty() ? std::string() : " (" + commandError + ")");
            }
        } else if (phase == Phase::Smart) {
            const std::size_t product = text.find("\nProduct: ");
            if (product != std::string::npos || startsWith(text, "Vendor: ")) {
                WalkedDisk disk;
                const std::size_t start = product != std::string::npos ? product + 1 : text.find("Product: ");
                if (start != std::string::npos)
                    disk.product = trimmedField(firstLine(text.substr(start + 9)));
                disks.push_back(disk);
            } else if (disks.empty()) {
                continue;
            } else if (startsWith(text, "Get Bus Type Passed: ")) {
                const std::size_t at = text.find(" BusType: ");
                if (at != std::string::npos)
                    disks.back().busType = static_cast<unsigned>(std::strtoul(text.c_str() + at + 10, nullptr, 16));
            } else if (startsWith(text, "Varnok: Get Bus Type Failed: ")) {
                disks.back().busType = 0;
            } else if (text.find("command returned fail: ") != std::string::npos && disks.back().failure.empty() &&
                       disks.back().busType == 3u) {
                disks.back().failure = text;
            }
        }
    }

    sweepEnds();

    // The walked disks by product: what they tell, and whether all of a
    // product tell the same (bus type and failure).
    std::unordered_map<std::string_view, ProductFacts> products;
    std::set<std::size_t> lengths;
    for (const WalkedDisk& disk : disks) {
        if (disk.product.empty())
            continue;
        const auto [found, made] = products.try_emplace(disk.product, ProductFacts{disk.busType, disk.failure, true});
        if (!made && (found->second.busType != disk.busType || found->second.failure != disk.failure))
            found->second.agree = false;
        lengths.insert(disk.product.size());
    }

    for (Drive& drive : drives) {
        if (drive.kind == DriveKind::Scsi) {
            const auto found = scsi.find(drive.key);
            if (found != scsi.end())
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
    return ends;
}

}  // namespace varnok::cli
