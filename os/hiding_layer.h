// A layer that hides units of a machine: a hidden unit is absent from the
// topology the front sees (no node of a setup class stands for it, its
// adapter lists it no more unless the machine gives the adapter's inquiry
// data as raw bytes), and no command reaches it. varnok's health and metrics
// collect again this way when one drive ended a query, so that the others are
// read. The layer also keeps, for each unit, the header of the last page it
// answered a LOG SENSE with: what the drive said when a query ended at it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "os/machine_layer.h"

namespace varnok::os {

// A unit by where it sits: its adapter's port and its address there.
struct UnitAddress {
    std::uint8_t port = 0, bus = 0, target = 0, lun = 0;
    bool operator==(const UnitAddress& other) const {
        return port == other.port && bus == other.bus && target == other.target && lun == other.lun;
    }
};

// The header of a log page as a unit answered it.
struct AnsweredPage {
    std::uint8_t code = 0;     // bits 5-0 of its byte 0
    std::uint8_t subpage = 0;
    std::size_t statedLength = 0;  // its header and the page length it states
    std::size_t moved = 0;         // the data bytes the answer moved
};

class HidingLayer : public MachineLayer {
public:
    // The inner machine must outlive the layer.
    HidingLayer(Machine& inner, std::vector<UnitAddress> hidden);
    ~HidingLayer() override;

    // The last log page the unit at this address answered with (a LOG
    // SENSE that ended GOOD with at least a page header), if any.
    std::optional<AnsweredPage> lastPage(const UnitAddress& unit) const;

    std::shared_ptr<const Topology> topology(bool fresh) override;
    DWORD openUnit(const Topology& topology, std::size_t node, std::shared_ptr<UnitChannel>& channel) override;
    ScsiOutcome scsi(const UnitTarget& unit, const ScsiRequest& request) override;
    AtaOutcome ata(const UnitTarget& unit, const AtaRegisters& registers, std::uint32_t dataLength) override;
    DWORD refusal(FrontStep step, std::size_t index) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace varnok::os
