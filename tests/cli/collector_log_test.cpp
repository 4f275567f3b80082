// What the collector's log tells about an ATA disk it returned no data for:
// the walked disks whose inquiry product its model holds, wherever in the
// model, and only while all of them tell the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/collector_log.h"
#include "cli/drive_survey.h"

namespace {

struct Walked {
    std::string product;
    unsigned busType;
};

// The lines of a SMART walk over the disks, as the collector logs them.
std::vector<varnok::host::LogLine> smartWalk(const std::vector<Walked>& disks) {
    std::vector<varnok::host::LogLine> lines = {{3, "Calling collectIDESMARTData"}, {3, "Retrieving IDE SMART Data ..."}};
    for (const Walked& disk : disks) {
        lines.push_back({3, "IDE\\DISK\nVendor: ATA     \nProduct: " + disk.product + "\nFirmware Level: 1.0 \n"});
        char busType[8];
        std::snprintf(busType, sizeof busType, "%x", disk.busType);  // written in hex
        lines.push_back({3, std::string("Get Bus Type Passed:  7ffd0000 BusType: ") + busType});
    }
    return lines;
}

TEST(CollectorLog, DiskIsPairedByEveryProductItsModelHolds) {
    const struct {
        const char* name;
        std::vector<Walked> disks;
        std::optional<unsigned> busType;  // unset: the log leaves the disk unseen
    } cases[] = {
        {"a product at the start of the model", {{"QRV Disk", 3}}, 3},
        {"a product in the middle", {{"Disk", 11}}, 11},
        {"a product at the end", {{"2TB", 3}}, 3},
        {"the whole model", {{"QRV Disk 2TB", 3}}, 3},
        {"pad blanks of the product left out", {{"  QRV   Disk  ", 3}}, 3},
        {"a product longer than the model", {{"QRV Disk 2TB DD XL", 3}}, std::nullopt},
        {"a product the model does not hold", {{"Tape", 3}, {"QRV Disc", 3}}, std::nullopt},
        {"other disks beside the one it holds", {{"Tape", 1}, {"Disk 2", 3}, {"Other", 11}}, 3},
        {"two products that agree", {{"QRV", 3}, {"Disk 2TB", 3}}, 3},
        {"two products that disagree", {{"QRV", 3}, {"2TB", 11}}, std::nullopt},
        {"two disks of one product that disagree", {{"Disk", 3}, {"Disk", 11}}, std::nullopt},
        {"two disks of one product that agree", {{"Disk", 3}, {"Disk", 3}}, 3},
        {"a product held twice by the model, disagreeing with another", {{"D", 3}, {"QRV", 11}}, std::nullopt},
        {"no walked disk", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<varnok::cli::Drive> drives(2);
        drives[0].kind = varnok::cli::DriveKind::Ata;
        drives[0].key = "QRV-1";
        drives[0].model = "QRV  Disk 2TB   DD";  // its blanks as the drive pads them
        drives[1].kind = varnok::cli::DriveKind::Ata;
        drives[1].key = "OTHER";
        drives[1].model = "Nothing alike";
        varnok::cli::readCollectorLog(smartWalk(c.disks), drives);
        EXPECT_EQ(drives[0].logFacts.seen, c.busType.has_value()) << c.name;
        EXPECT_EQ(drives[0].logFacts.busType, c.busType) << c.name;
        EXPECT_FALSE(drives[1].logFacts.seen) << c.name;
    }
}

}  // namespace
