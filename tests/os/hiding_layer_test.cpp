// The hiding layer: a hidden unit is gone from the topology the front sees
// and the others keep their places; the collector, run through a front over
// the layer, reads the other drives; each unit's last log page header is
// kept as it answered it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/live_instances.h"
#include "host/host.h"
#include "os/hiding_layer.h"
#include "os/windows_front.h"
#include "plugin/tape_plugin_callbacks.h"
#include "tests/support/world.h"
#include "wire/log_page.h"
#include "wire/scsi.h"

namespace varnok::os {
namespace {

typedef std::vector<std::uint8_t> Bytes;

// Two tape drives and a disk on one adapter; a tape answers INQUIRY and, for
// page 00h, 02h and 2Eh, LOG SENSE with pages that carry its target id; each
// command is counted by the unit it reached.
class ThreeUnits : public Machine {
public:
    ThreeUnits() {
        auto topology = std::make_shared<Topology>();
        topology->adapters.push_back(MachineAdapter{2, BusTypeScsi, 1, std::nullopt});
        for (const std::uint8_t target : {5, 3, 1}) {
            MachineUnit unit;
            unit.target = target;
            unit.claimed = true;
            const bool tape = target != 1;
            unit.deviceType = tape ? wire::scsi::kSequentialAccess : wire::scsi::kDirectAccess;
            unit.inquiry = inquiry(tape, target);
            unit.vendor = "QRVTAPE";
            unit.model = target == 5 ? "LTO Gen 4 SCSI" : target == 3 ? "DAT160" : "Disk";
            topology->units.push_back(std::move(unit));
        }
        topology->nodes.push_back(MachineNode{SetupClass::TapeDrive, 0, 0, "TEST\\TAPE\\5", "t5"});
        topology->nodes.push_back(MachineNode{SetupClass::TapeDrive, 1, 1, "TEST\\TAPE\\3", "t3"});
        topology->nodes.push_back(MachineNode{SetupClass::DiskDrive, 0, 2, "TEST\\DISK\\1", "d1"});
        m_topology = std::move(topology);
    }

    static Bytes inquiry(bool tape, std::uint8_t target) {
        Bytes bytes(wire::scsi::kStandardInquiryLength, ' ');
        bytes[0] = tape ? wire::scsi::kSequentialAccess : wire::scsi::kDirectAccess;
        bytes[2] = 5;
        bytes[3] = 2;
        bytes[4] = 31;
        const std::string fields = target == 5 ? "QRVTAPE LTO Gen 4 SCSI  H58S"
                                   : target == 3 ? "QRVTAPE DAT160          WU8A"
                                                 : "QRV     Disk            0001";
        std::copy(fields.begin(), fields.end(), bytes.begin() + wire::scsi::kVendor);
        return bytes;
    }

    std::shared_ptr<const Topology> topology(bool) override { return m_topology; }

    ScsiOutcome scsi(const UnitTarget& unit, const ScsiRequest& request) override {
        const MachineUnit& reached = unit.topology.units[unit.unit];
        commandsTo.push_back(reached.target);
        ScsiOutcome outcome;
        const int page = wire::scsi::logSensePage(request.cdb, request.cdbLength);
        if (request.cdb[0] == wire::scsi::kInquiry) {
            outcome.answer.data = reached.inquiry;
        } else if (page == wire::log::kSupportedPages) {
            outcome.answer.data = wire::log::page(
                wire::log::kSupportedPages, {wire::log::kSupportedPages, wire::log::kWriteErrorCounter});
        } else if (page == wire::log::kWriteErrorCounter) {
            Bytes body;
            wire::log::appendParameter(body, 0x0003, 0x40, {0x00, reached.target});
            outcome.answer.data = wire::log::page(wire::log::kWriteErrorCounter, body);
        } else {
            outcome.answer.status = wire::scsi::kCheckCondition;
            outcome.answer.sense = wire::scsi::fixedSense(wire::scsi::kIllegalRequest, wire::scsi::kInvalidFieldInCdb, 0);
        }
        return outcome;
    }

    DWORD refusal(FrontStep step, std::size_t index) override {
        refusals.emplace_back(step, index);
        return 0;
    }

    std::vector<std::uint8_t> commandsTo;
    std::vector<std::pair<FrontStep, std::size_t> > refusals;

private:
    std::shared_ptr<const Topology> m_topology;
};

TEST(HidingLayer, AHiddenUnitLeavesTheTopologyAndTheOthersKeepTheirPlaces) {
    ThreeUnits machine;
    HidingLayer layer(machine, {UnitAddress{2, 0, 5, 0}});
    const std::shared_ptr<const Topology> shown = layer.topology(true);
    ASSERT_EQ(shown->units.size(), 2u);
    EXPECT_EQ(shown->units[0].target, 3);
    EXPECT_EQ(shown->units[1].target, 1);
    ASSERT_EQ(shown->nodes.size(), 2u);
    // The other tape is the first of its class now, as if the hidden one had never been there.
    EXPECT_EQ(shown->nodes[0].setupClass, SetupClass::TapeDrive);
    EXPECT_EQ(shown->nodes[0].number, 0u);
    EXPECT_EQ(shown->nodes[0].instanceId, "TEST\\TAPE\\3");
    EXPECT_EQ(shown->nodes[0].unit, 0u);
    EXPECT_EQ(shown->nodes[1].setupClass, SetupClass::DiskDrive);
    EXPECT_EQ(shown->nodes[1].number, 0u);
    EXPECT_EQ(shown->nodes[1].unit, 1u);
    EXPECT_EQ(shown->unitAt(0, 0, 5, 0), std::nullopt);
    // The same reading is shown again while the machine's stays.
    EXPECT_EQ(layer.topology(false), shown);

    // A command for a shown unit and a step of a shown node reach their own
    // in the machine's numbering.
    const ScsiRequest inquiry{0, 3, 0, {wire::scsi::kInquiry, 0, 0, 0, 36, 0}, 6};
    layer.scsi(UnitTarget{*shown, 1, nullptr}, inquiry);
    EXPECT_EQ(machine.commandsTo, std::vector<std::uint8_t>({1}));
    layer.refusal(FrontStep::OpenNode, 1);
    layer.refusal(FrontStep::AdapterInquiry, 0);
    EXPECT_EQ(machine.refusals, (std::vector<std::pair<FrontStep, std::size_t> >{{FrontStep::OpenNode, 2},
                                                                                  {FrontStep::AdapterInquiry, 0}}));

    // Without hidden units the layer shows what the machine has.
    HidingLayer none(machine, {});
    EXPECT_EQ(none.topology(true)->units.size(), 3u);
    EXPECT_EQ(none.topology(true)->nodes[1].number, 1u);
}

TEST(HidingLayer, TheCollectorReadsTheOtherDrivesAndTheLastPageOfEachIsKept) {
    ThreeUnits machine;
    HidingLayer layer(machine, {UnitAddress{2, 0, 5, 0}});
    WindowsFront front(layer);

    host::Host host;
    for (const test::SchemaText& file : test::builtInSchema()) host.loadSchemaText(file.text, file.name);
    installBackend(&front);
    new TTapePluginCallbacks();  // registers with the host, which owns it
    const host::QueryOutcome raw = host.query("QRVSG_SCSISenseRawData", true);
    installBackend(nullptr);
    ASSERT_FALSE(raw.failed) << raw.error;

    std::vector<std::string> ids;
    for (const auto& instance : raw.instances) ids.push_back(std::string(*instance->find("instanceID")));
    EXPECT_EQ(ids, std::vector<std::string>({"Port:2|Target:3|Bus:0|Lun:0|Page:0", "Port:2|Target:3|Bus:0|Lun:0|Page:2"}));
    for (const std::uint8_t target : machine.commandsTo) EXPECT_NE(target, 5) << "a command reached the hidden unit";
    EXPECT_FALSE(machine.commandsTo.empty());

    const std::optional<AnsweredPage> last = layer.lastPage(UnitAddress{2, 0, 3, 0});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->code, wire::log::kWriteErrorCounter);
    EXPECT_EQ(last->subpage, 0);
    EXPECT_EQ(last->statedLength, 4u + 6u);
    EXPECT_EQ(last->moved, 4u + 6u);
    EXPECT_FALSE(layer.lastPage(UnitAddress{2, 0, 5, 0}));
}

}  // namespace
}  // namespace varnok::os
