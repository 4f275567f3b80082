// Machine descriptions and read-back helpers for the log sense tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host.h"

namespace sensetest {

using json = nlohmann::json;

// A log page assembled from parameters: {code, value bytes as hex}.
inline json page(int code, const std::vector<std::pair<int, std::string> >& parameters = {}) {
    json list = json::array();
    for (const auto& [parameterCode, hex] : parameters)
        list.push_back({{"code", parameterCode}, {"hex", hex}});
    return {{"page", code}, {"parameters", list}};
}

// A log page given byte for byte, lengths as they stand.
inline json hexPage(const std::string& hex) { return {{"hex", hex}}; }

// One logical unit; a claimed tape unless told otherwise.
struct unitEntry {
    // The pages are a vector, not a json value: a json built from a braced
    // list of one json is a copy under some compilers and an array under others.
    unitEntry(std::string unitId, std::string vendorText, std::string productText, int targetId,
              std::vector<json> logPages)
        : id(std::move(unitId)), vendor(std::move(vendorText)), product(std::move(productText)), target(targetId),
          pages(json::array()) {
        for (json& page : logPages)
            pages.push_back(std::move(page));
    }
    unitEntry& disk() { peripheral = 0; return *this; }
    unitEntry& unclaimed() { claimed = false; return *this; }
    unitEntry& onBus(int busNumber) { bus = busNumber; return *this; }
    unitEntry& atLun(int logicalUnit) { lun = logicalUnit; return *this; }
    // LOG SENSE of one page answers CHECK CONDITION with the given sense key.
    unitEntry& failingPage(int pageCode, int senseKey = 3) {
        faults.push_back({{"command", "logSense"}, {"status", 2}, {"sense", {senseKey, 0x11, 0}}, {"page", pageCode}});
        return *this;
    }

    std::string id;
    std::string vendor;
    std::string product;
    int target;
    json pages;
    int peripheral = 1;
    int bus = 0;
    int lun = 0;
    bool claimed = true;
    json faults = json::array();
};

inline json unit(const unitEntry& entry) {
    json u = {{"id", entry.id},
              {"bus", entry.bus},
              {"target", entry.target},
              {"lun", entry.lun},
              {"claimed", entry.claimed},
              {"inquiry",
               {{"peripheral", entry.peripheral}, {"vendor", entry.vendor}, {"product", entry.product}, {"revision", "0001"}}},
              {"logPages", entry.pages}};
    if (!entry.faults.empty())
        u["faults"] = entry.faults;
    return u;
}

// A machine without services, so pass-through is never blocked.
class machine {
public:
    // faults: the adapter's faults object, if not null.
    machine& adapter(int port, int busType, const std::vector<unitEntry>& units, const json& faults = nullptr) {
        json list = json::array();
        for (const unitEntry& each : units)
            list.push_back(unit(each));
        m_json["adapters"].push_back({{"port", port}, {"busType", busType}, {"units", list}});
        if (!faults.is_null())
            m_json["adapters"].back()["faults"] = faults;
        return *this;
    }
    machine& tapeNode(const std::string& unitId) {
        m_json["setupClasses"]["tapedrive"].push_back({{"unit", unitId}});
        return *this;
    }
    machine& diskNode(const std::string& unitId) {
        m_json["setupClasses"]["diskdrive"].push_back({{"unit", unitId}});
        return *this;
    }
    std::string text() const { return m_json.dump(); }

private:
    json m_json = {{"adapters", json::array()}, {"setupClasses", {{"tapedrive", json::array()}, {"diskdrive", json::array()}}}};
};

inline std::string stringProperty(const varnok::host::InstanceView& instance, const std::string& name) {
    const NQRVHLX20::TCIMValue* value = instance.find(name);
    return value ? value->GetString() : std::string("<unset>");
}

inline std::vector<std::uint8_t> rawBytes(const varnok::host::InstanceView& instance) {
    std::vector<std::uint8_t> bytes;
    if (const NQRVHLX20::TCIMValue* value = instance.find("rawData"))
        for (const NQRVHLX20::TCIMValue& element : value->GetArray())
            bytes.push_back(static_cast<std::uint8_t>(element));
    return bytes;
}

inline std::vector<std::string> instanceIds(const varnok::host::QueryOutcome& outcome) {
    std::vector<std::string> ids;
    for (const auto& instance : outcome.instances)
        ids.push_back(stringProperty(*instance, "instanceID"));
    return ids;
}

inline std::vector<std::string> captions(const varnok::host::QueryOutcome& outcome) {
    std::vector<std::string> texts;
    for (const auto& instance : outcome.instances)
        texts.push_back(stringProperty(*instance, "Caption"));
    return texts;
}

}  // namespace sensetest
