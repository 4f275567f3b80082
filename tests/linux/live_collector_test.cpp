// The collector from end to end on the Linux backend: a fixture sysfs tree
// and an SG_IO function that answers like a tape drive and an IDE disk. The
// pages and SMART data the collector reports are those the devices gave, the
// associations pair the host's device instances from sysfs, and only read
// commands went out.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/live_instances.h"
#include "cli/output.h"
#include "host/host.h"
#include "os/backend.h"
#include "os/linux/linux_backend.h"
#include "plugin/tape_plugin_callbacks.h"
#include "tests/linux/linux_fixture.h"
#include "tests/support/world.h"

namespace varnok::linuxtest {
namespace {

// Queries on a host object run through the plug-in and the Linux backend to emulate(), which
// answers by node and command block in place of the devices. A test must call start() first: it
// builds the tree, connects the recorder, creates the backend on that tree, loads schema and
// instances into the host and installs the backend. The tests then compare the query results with
// the bytes built here and check the recorded requests and log lines.
const Bytes kSupportedPages = {0x00, 0x00, 0x00, 0x02, 0x00, 0x2E};
const Bytes kTapeAlertPage = {0x2E, 0x00, 0x00, 0x05, 0x00, 0x01, 0x00, 0x01, 0x01};

// IDENTIFY DEVICE data with the serial number in words 10-19.
Bytes identify(const std::string& serial) {
    Bytes sector(512, 0);
    std::string padded = serial;
    padded.resize(20, ' ');
    // ATA strings keep the first character of each pair in the high byte of a 16-bit word, so i ^
    // 1 swaps neighbours: for QM00001 the Q goes to byte 21 and the M to byte 20.
    for (std::size_t i = 0; i < 20; ++i) sector[20 + (i ^ 1)] = static_cast<std::uint8_t>(padded[i]);
    return sector;
}

// Sets the last byte so that all 512 add up to zero modulo 256. In thresholds() the others add up
// to 16 + 9 + 5 = 30, which gives 226; a sum of zero gives 0x100, which the cast cuts to 0.
Bytes withChecksum(Bytes sector) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 511; ++i) sum += sector[i];
    sector[511] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    return sector;
}

// SMART data with one attribute (power-on hours) and its threshold.
Bytes smartData() {
    Bytes sector(512, 0);
    sector[0] = 0x10;
    const std::uint8_t entry[12] = {9, 0x32, 0x00, 98, 97, 0x10, 0x27, 0, 0, 0, 0, 0};
    std::copy(entry, entry + 12, sector.begin() + 2);
    return withChecksum(sector);
}

Bytes thresholds() {
    Bytes sector(512, 0);
    sector[0] = 0x10;
    // The same attribute id as in smartData(), so that the threshold 5 belongs to the value 98
    // there.
    sector[2] = 9;
    sector[3] = 5;
    return withChecksum(sector);
}

SgReply emulate(const FixtureTree& tree, const SgRequest& request) {
    SgReply reply;
    const std::uint8_t op = request.cdb[0];
    // The mask 0x3F drops the page control bits of LOG SENSE and leaves the page code. A command
    // or page not listed here ends with status 2 and sense data.
    if (request.node == tree.dev() + "/sg1") {  // the tape
        if (op == 0x12) reply.data = inquiry(0x01, "QRVTAPE", "LTO Gen 4 SCSI", "H58S");
        else if (op == 0x4D && (request.cdb[2] & 0x3F) == 0x00) reply.data = kSupportedPages;
        else if (op == 0x4D && (request.cdb[2] & 0x3F) == 0x2E) reply.data = kTapeAlertPage;
        else reply.status = 2, reply.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0};
        return reply;
    }
    if (request.node == tree.dev() + "/sg0" && op == 0x85) {  // the IDE disk, through SAT
        const std::uint8_t command = request.cdb[14], features = request.cdb[4];
        // IDENTIFY is told by the command byte, the SMART reads by the features byte alone. For
        // 0xDA status 2 is no failure: the sense data is how the ATA registers come back, with
        // 0x4F and 0xC2 as a healthy disk leaves them.
        if (command == 0xEC) reply.data = identify("QM00001");
        else if (features == 0xD0) reply.data = smartData();
        else if (features == 0xD1) reply.data = thresholds();
        else if (features == 0xD5) reply.data = withChecksum(Bytes(512, 0));
        else if (features == 0xDA)
            reply.status = 2, reply.sense = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0, 0, 0, 0,
                                             0,    0,    0,    0,    0, 0x4F, 0, 0xC2, 0xA0, 0x50};
        return reply;
    }
    // Reached by a command to sg0 other than 0x85 and by requests to nodes other than sg0 and sg1.
    reply.status = 2;
    reply.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0};
    return reply;
}

class LiveCollector : public ::testing::Test {
protected:
    // The tape is bound to st, or to no driver (found by the adapter scan).
    void start(const std::string& tapeDriver = "st") {
        tree.addHost(0, "ata_piix");
        tree.addHost(2, "scsi_debug");
        tree.addUnit("0:0:0:0", 0x00, "sd", "sg0", inquiry(0x00, "ATA", "QEMU HARDDISK", "2.5+"),
                     serialPage("QM00001             "));
        tree.addUnit("2:0:5:0", 0x01, tapeDriver, "sg1", inquiry(0x01, "QRVTAPE", "LTO Gen 4 SCSI", "H58S"));
        sg.reply = [this](const SgRequest& request) { return emulate(tree, request); };
        backend = std::make_unique<os::linuxdev::LinuxBackend>(sg.options(tree));
        for (const test::SchemaText& file : test::builtInSchema()) host.loadSchemaText(file.text, file.name);
        // The instances are read from the tree through the backend's own machine, so the units
        // must have been added by now.
        for (const cli::LiveInstance& instance : cli::liveHostInstances(*backend->machine().topology(false)))
            host.addHostInstance(instance.className, instance.properties);
        os::installBackend(backend.get());
        new TTapePluginCallbacks();  // registers with the host, which owns it
    }
    // Runs before the members are destroyed, so the installed pointer is cleared while the backend
    // still exists.
    ~LiveCollector() override { os::installBackend(nullptr); }

    // An instance without the property adds no entry, so the result can be shorter than the list
    // of instances.
    std::vector<std::string> values(const host::QueryOutcome& outcome, const std::string& property) {
        std::vector<std::string> seen;
        for (const auto& instance : outcome.instances)
            if (const NQRVHLX20::TCIMValue* value = instance->find(property)) seen.push_back(std::string(*value));
        return seen;
    }

    FixtureTree tree;
    RecordingSgIo sg;
    std::unique_ptr<os::linuxdev::LinuxBackend> backend;
    // Members are destroyed in reverse order: the host goes first, while the backend, the recorder
    // and the tree are still there.
    host::Host host;
};

TEST_F(LiveCollector, RawPagesAreTheBytesTheTapeGave) {
    start();
    const host::QueryOutcome outcome = host.query("QRVSG_SCSISenseRawData");
    ASSERT_FALSE(outcome.failed) << outcome.error;
    EXPECT_EQ(values(outcome, "instanceID"),
              std::vector<std::string>({"Port:2|Target:5|Bus:0|Lun:0|Page:0", "Port:2|Target:5|Bus:0|Lun:0|Page:2e"}));
    // The second instance is page 2e; at() throws if the query returned fewer than two.
    const NQRVHLX20::TCIMValue* raw = outcome.instances.at(1)->find("rawData");
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(cli::valueText(*raw), "{46, 0, 0, 5, 0, 1, 0, 1, 1}");

    const host::QueryOutcome associations = host.query("QRVSG_SCSISensePageDataForDevice");
    ASSERT_FALSE(associations.failed) << associations.error;
    EXPECT_FALSE(associations.instances.empty());
    // rfind with position 0 tests for a prefix, so a line of another level or with another message
    // fails.
    for (const std::string& line : sg.logLines) EXPECT_EQ(line.rfind("3 linux backend: forwarded ", 0), 0u) << line;
}

TEST_F(LiveCollector, TapeWithoutDriverIsReadThroughItsAdapter) {
    start("");
    const host::QueryOutcome outcome = host.query("QRVSG_SCSISenseRawData");
    ASSERT_FALSE(outcome.failed) << outcome.error;
    EXPECT_EQ(values(outcome, "instanceID"),
              std::vector<std::string>({"Port:2|Target:5|Bus:0|Lun:0|Page:0", "Port:2|Target:5|Bus:0|Lun:0|Page:2e"}));
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(sg.requests.empty());
    for (const SgRequest& request : sg.requests) EXPECT_EQ(request.node, tree.dev() + "/sg1");
}

TEST_F(LiveCollector, SmartDataOfTheIdeDiskPairsWithItsSerial) {
    start();
    const host::QueryOutcome attributes = host.query("QRVSG_IDESMARTAttrib");
    ASSERT_FALSE(attributes.failed) << attributes.error;
    ASSERT_EQ(attributes.instances.size(), 1u);
    EXPECT_EQ(values(attributes, "value"), std::vector<std::string>({"98"}));
    EXPECT_EQ(values(attributes, "threshold"), std::vector<std::string>({"5"}));

    const host::QueryOutcome pairs = host.query("QRVSG_IDESMARTElementStatisticalData");
    ASSERT_FALSE(pairs.failed) << pairs.error;
    EXPECT_EQ(pairs.instances.size(), 1u);

    // Only reads went out: IDENTIFY and the SMART reads as ATA PASS-THROUGH (16).
    for (const SgRequest& request : sg.requests) {
        if (request.node != tree.dev() + "/sg0") continue;
        // Must stop the test on a shorter command block, as byte 14 is read below.
        ASSERT_EQ(request.cdb.size(), 16u);
        EXPECT_EQ(request.cdb[0], 0x85);
        EXPECT_TRUE(request.cdb[14] == 0xEC || (request.cdb[14] == 0xB0 && std::string("\xD0\xD1\xD5\xDA").find(
                                                                                 char(request.cdb[4])) != std::string::npos));
    }
    for (const std::string& line : sg.logLines) EXPECT_EQ(line.find("refused"), std::string::npos) << line;
}

}  // namespace
}  // namespace varnok::linuxtest
