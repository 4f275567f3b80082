// A third machine behind the Windows front, written without any Windows
// knowledge: one tape drive whose answers were captured before, replayed by
// command bytes. The collector runs on it unchanged, and the host's device
// instance comes from the same topology.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/live_instances.h"
#include "host/host.h"
#include "os/machine.h"
#include "os/windows_front.h"
#include "plugin/tape_plugin_callbacks.h"
#include "tests/support/world.h"
#include "wire/log_page.h"
#include "wire/scsi.h"

namespace varnok::os {
namespace {

// Drives the collector through the Windows front on a machine that is little more than a map from
// command bytes to answers. The test builds log pages, files them under the exact LOG SENSE bytes
// that ask for them, then queries the host for the raw pages and for the class that pairs them
// with devices. One topology serves both sides: the machine hands it out, and the host's own
// instances are derived from it, so both must agree on port and target.
typedef std::vector<std::uint8_t> Bytes;

// Captured answers by the command bytes that asked for them; any other
// command ends with CHECK CONDITION, ILLEGAL REQUEST, and is counted.
class ReplayMachine : public Machine {
public:
    ReplayMachine(Bytes inquiry, std::map<Bytes, Bytes> answers) : m_answers(std::move(answers)) {
        auto topology = std::make_shared<Topology>();
        // The 4 here and the target 6 below come back in the instance ids, as Port:4|Target:6.
        topology->adapters.push_back(MachineAdapter{4, BusTypeScsi, 1, std::nullopt});
        MachineUnit tape;
        tape.adapter = 0;
        tape.target = 6;
        tape.claimed = true;
        tape.inquiry = std::move(inquiry);
        tape.deviceType = wire::scsi::kSequentialAccess;
        tape.vendor = "QRVTAPE";
        tape.model = "LTO Gen 4 SCSI";
        topology->units.push_back(std::move(tape));
        topology->nodes.push_back(MachineNode{SetupClass::TapeDrive, 0, 0, "REPLAY\\TAPE\\0", "tape"});
        // Filled while still mutable; from here on it is reachable only as const, so every
        // topology() call hands out the same unchanging object.
        m_topology = std::move(topology);
    }

    std::shared_ptr<const Topology> topology(bool) override { return m_topology; }

    // The whole command block is the key, so its length and every byte must match: an INQUIRY with
    // another allocation length than 36 misses. The target is ignored because there is only one
    // unit.
    ScsiOutcome scsi(const UnitTarget&, const ScsiRequest& request) override {
        ScsiOutcome outcome;
        const auto answer = m_answers.find(Bytes(request.cdb, request.cdb + request.cdbLength));
        if (answer != m_answers.end()) {
            // Copied out in full, whatever length the request asked for, and left in the map so
            // that the same command can be repeated.
            outcome.answer.data = answer->second;
            ++served;
        } else {
            outcome.answer.status = wire::scsi::kCheckCondition;
            outcome.answer.sense =
                wire::scsi::fixedSense(wire::scsi::kIllegalRequest, wire::scsi::kInvalidFieldInCdb, 0);
            ++unknown;
        }
        return outcome;
    }

    int served = 0;
    int unknown = 0;

private:
    std::shared_ptr<const Topology> m_topology;
    std::map<Bytes, Bytes> m_answers;
};

Bytes standardInquiry() {
    // Spaces first, so that the text fields are padded the way INQUIRY data pads them; the header
    // bytes are then set one by one.
    Bytes inquiry(wire::scsi::kStandardInquiryLength, ' ');
    inquiry[0] = wire::scsi::kSequentialAccess;
    inquiry[1] = 0x80;  // removable
    inquiry[2] = 5;
    inquiry[3] = 2;
    // Counts the bytes after this one: 5 + 31 = 36, the length the INQUIRY command in the test
    // asks for.
    inquiry[4] = 31;
    // Three adjacent fields in one string, 8 bytes of vendor, 16 of product and 4 of revision, so
    // the number of spaces matters.
    const std::string fields = "QRVTAPE LTO Gen 4 SCSI  H58S";
    std::copy(fields.begin(), fields.end(), inquiry.begin() + wire::scsi::kVendor);
    return inquiry;
}

Bytes logSense(std::uint8_t page) {
    // 0x40 asks for cumulative values and shares its byte with the page code: page 2Eh gives 0x6E.
    // The allocation length is the largest possible, 0xFFFF.
    return {wire::scsi::kLogSense, 0, static_cast<std::uint8_t>(0x40 | page), 0, 0, 0, 0, 0xFF, 0xFF, 0};
}

TEST(ReplayMachine, TheCollectorReadsItThroughTheFront) {
    Bytes writeErrors;
    wire::log::appendParameter(writeErrors, 0x0003, 0x40, {0x00, 0x2A});
    const Bytes writeErrorPage = wire::log::page(wire::log::kWriteErrorCounter, writeErrors);
    Bytes flags;
    // Four one-byte flags, of which only number 3 is raised.
    for (std::uint16_t flag = 1; flag <= 4; ++flag)
        wire::log::appendParameter(flags, flag, 0x40, {static_cast<std::uint8_t>(flag == 3)});
    const Bytes tapeAlertPage = wire::log::page(wire::log::kTapeAlert, flags);
    const Bytes supported = wire::log::page(
        wire::log::kSupportedPages, {wire::log::kSupportedPages, wire::log::kWriteErrorCounter, wire::log::kTapeAlert});

    ReplayMachine machine(standardInquiry(), {{{wire::scsi::kInquiry, 0, 0, 0, 36, 0}, standardInquiry()},
                                              {logSense(0x00), supported},
                                              {logSense(0x02), writeErrorPage},
                                              {logSense(0x2E), tapeAlertPage}});
    WindowsFront front(machine);

    // Declared after the machine and the front, so the host and the plug-in it owns are destroyed
    // before them.
    host::Host host;
    for (const test::SchemaText& file : test::builtInSchema()) host.loadSchemaText(file.text, file.name);
    for (const cli::LiveInstance& instance : cli::liveHostInstances(*machine.topology(false)))
        host.addHostInstance(instance.className, instance.properties);
    installBackend(&front);
    new TTapePluginCallbacks();  // registers with the host, which owns it

    const host::QueryOutcome raw = host.query("QRVSG_SCSISenseRawData", true);
    ASSERT_FALSE(raw.failed) << raw.error;
    std::vector<std::string> ids;
    std::vector<Bytes> pages;
    for (const auto& instance : raw.instances) {
        ids.push_back(std::string(*instance->find("instanceID")));
        Bytes bytes;
        for (const NQRVHLX20::TCIMValue& element : instance->find("rawData")->GetArray())
            bytes.push_back(static_cast<std::uint8_t>(element));
        pages.push_back(bytes);
    }
    EXPECT_EQ(ids, std::vector<std::string>({"Port:4|Target:6|Bus:0|Lun:0|Page:0", "Port:4|Target:6|Bus:0|Lun:0|Page:2",
                                             "Port:4|Target:6|Bus:0|Lun:0|Page:2e"}));
    // The pages must arrive byte for byte, headers included, in the order the supported page list
    // names them.
    EXPECT_EQ(pages, std::vector<Bytes>({supported, writeErrorPage, tapeAlertPage}));
    EXPECT_GT(machine.served, 0);

    // The device instance the topology gave the host pairs with those pages.
    const host::QueryOutcome pairs = host.query("QRVSG_SCSISensePageDataForDevice", true);
    ASSERT_FALSE(pairs.failed) << pairs.error;
    EXPECT_FALSE(pairs.instances.empty());
    for (const auto& pair : pairs.instances)
        EXPECT_NE(pair->path().find("Port:4|Target:6|Bus:0|Lun:0"), std::string::npos) << pair->path();
    // The front is a local of this test, so the seam must not keep a pointer to it.
    installBackend(nullptr);
}

}  // namespace
}  // namespace varnok::os
