// The read-only rule as a layer: in front of any machine, the reads go on
// and every other command stops at the layer, told to its log once, with the
// unit named as the machine names it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/read_only_layer.h"
#include "wire/ata.h"
#include "wire/scsi.h"

namespace varnok::os {
namespace {

// One unit, port 2 bus 0 target 5 lun 0; every command that reaches it is counted.
class CountingMachine : public Machine {
public:
    CountingMachine() {
        auto topology = std::make_shared<Topology>();
        topology->adapters.push_back(MachineAdapter{2, BusTypeScsi, 1, std::nullopt});
        MachineUnit unit;
        unit.target = 5;
        topology->units.push_back(unit);
        m_topology = std::move(topology);
    }
    std::shared_ptr<const Topology> topology(bool) override { return m_topology; }
    ScsiOutcome scsi(const UnitTarget&, const ScsiRequest&) override {
        ++reached;
        return ScsiOutcome();
    }
    AtaOutcome ata(const UnitTarget&, const AtaRegisters&, std::uint32_t) override {
        ++reached;
        return AtaOutcome();
    }
    int reached = 0;

private:
    std::shared_ptr<const Topology> m_topology;
};

ScsiRequest command(std::vector<std::uint8_t> cdb, std::uint8_t dataIn = SCSI_IOCTL_DATA_IN,
                    std::uint32_t dataLength = 255) {
    ScsiRequest request;
    std::copy(cdb.begin(), cdb.end(), request.cdb);
    request.cdbLength = static_cast<unsigned>(cdb.size());
    request.dataIn = dataIn;
    request.dataLength = dataLength;
    return request;
}

AtaRegisters smart(std::uint8_t features, std::uint8_t count = 1) {
    AtaRegisters r;
    r.command = wire::ata::kSmart;
    r.features = features;
    r.sectorCount = count;
    r.cylinderLow = wire::ata::kSmartCylinderLow;
    r.cylinderHigh = wire::ata::kSmartCylinderHigh;
    return r;
}

TEST(ReadOnlyLayer, LetsTheReadsThroughAndStopsEveryOtherCommand) {
    CountingMachine machine;
    std::vector<std::string> log;
    ReadOnlyLayer layer(machine, [&](int level, const std::string& text) {
        log.push_back(std::to_string(level) + " " + text);
    });
    const std::shared_ptr<const Topology> topology = layer.topology(true);
    const UnitTarget unit{*topology, 0, nullptr};

    const struct {
        ScsiRequest request;
        const char* refusal;  // nullptr: it goes on
    } scsiCases[] = {
        {command({0x12, 0, 0, 0, 36, 0}), nullptr},
        {command({0x4D, 0, 0x40, 0, 0, 0, 0, 0xFF, 0xFF, 0}), nullptr},
        {command({0x4D, 0x02, 0x40, 0, 0, 0, 0, 0xFF, 0xFF, 0}), "LOG SENSE with PPC or SP set"},
        {command({0x4D, 0, 0x40, 0, 0, 0}), "LOG SENSE of a length other than 10"},
        {command({0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0}), "INQUIRY of a length other than 6"},
        {command({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}), "not INQUIRY or LOG SENSE"},
        {command({0x12, 0, 0, 0, 36, 0}, SCSI_IOCTL_DATA_OUT, 36), "data out to the device"},
    };
    for (const auto& c : scsiCases) {
        log.clear();
        const int before = machine.reached;
        const ScsiOutcome outcome = layer.scsi(unit, c.request);
        if (!c.refusal) {
            EXPECT_EQ(machine.reached, before + 1) << describe(c.request);
            EXPECT_EQ(outcome.error, 0u);
            EXPECT_TRUE(log.empty());
            continue;
        }
        EXPECT_EQ(machine.reached, before) << describe(c.request);
        EXPECT_EQ(outcome.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(log, std::vector<std::string>{"1 refused " + describe(c.request) + " to 2:0:5:0: " + c.refusal});
    }

    AtaRegisters identify;
    identify.command = wire::ata::kIdentifyDevice;
    AtaRegisters noSignature = smart(wire::ata::kSmartReadData);
    noSignature.cylinderHigh = 0;
    const struct {
        AtaRegisters registers;
        const char* refusal;
    } ataCases[] = {
        {identify, nullptr},
        {smart(wire::ata::kSmartReadData), nullptr},
        {smart(wire::ata::kSmartReadThresholds), nullptr},
        {smart(wire::ata::kSmartReturnStatus), nullptr},
        {smart(wire::ata::kSmartReadLog), nullptr},
        {smart(wire::ata::kSmartReadLog, 0), "SMART READ LOG of no sector"},
        {smart(0xD4), "SMART function other than a read"},  // EXECUTE OFF-LINE IMMEDIATE
        {noSignature, "SMART without its signature"},
        {[] { AtaRegisters r; r.command = 0xCA; return r; }(), "not IDENTIFY DEVICE or SMART"},  // WRITE DMA
    };
    for (const auto& c : ataCases) {
        log.clear();
        const int before = machine.reached;
        const AtaOutcome outcome = layer.ata(unit, c.registers, 512);
        if (!c.refusal) {
            EXPECT_EQ(machine.reached, before + 1) << describe(c.registers);
            EXPECT_TRUE(log.empty());
            continue;
        }
        EXPECT_EQ(machine.reached, before) << describe(c.registers);
        EXPECT_EQ(outcome.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(log, std::vector<std::string>{"1 refused " + describe(c.registers) + " to 2:0:5:0: " + c.refusal});
    }
}

}  // namespace
}  // namespace varnok::os
