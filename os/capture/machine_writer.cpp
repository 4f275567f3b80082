#include "os/capture/machine_writer.h"

#include <array>
#include <cstdio>
#include <vector>

#include "os/sim/json_writer.h"
#include "wire/ata.h"

namespace varnok::capture {
namespace {

using sim::Bytes;

// Two lowercase digits for each byte with one space between: the bytes 0x12 and 0x0A give "12 0a".
// An empty block gives an empty string.
std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// One JSON object or list being written: members separated by commas, each
// nested level indented by one more space.
class Writer {
public:
    explicit Writer(std::string& out) : m_json(out) {}

    void open(char bracket) {
        m_json.put(bracket);
        m_first.push_back(true);
    }
    void close(char bracket) {
        m_first.pop_back();
        m_json.put(bracket);
    }
    // The name of the next member of an object, or the start of a list element.
    void key(std::string_view name) {
        separate();
        m_json.string(name);
        m_json.put(": ");
    }
    void element() { separate(); }

    void text(std::string_view name, std::string_view value) { key(name), m_json.string(value); }
    void number(std::string_view name, unsigned long long value) { key(name), m_json.number(value); }
    void flag(std::string_view name, bool value) { key(name), m_json.boolean(value); }
    void bytes(std::string_view name, const Bytes& value) { text(name, hex(value)); }
    // A list of numbers on one line: [1, 2, 3].
    template <typename Numbers>
    void numbers(std::string_view name, const Numbers& values) {
        key(name);
        numberList(values);
    }
    template <typename Numbers>
    void numberList(const Numbers& values) {
        m_json.put('[');
        bool first = true;
        for (const auto value : values) {
            if (!first) m_json.put(", ");
            first = false;
            m_json.number(value);
        }
        m_json.put(']');
    }
    // The value after key() or element().
    sim::JsonWriter& value() { return m_json; }

private:
    void separate() {
        if (!m_first.back()) m_json.put(',');
        m_first.back() = false;
        m_json.put('\n');
        m_json.fill(m_first.size(), ' ');
    }

    sim::JsonWriter m_json;
    // One entry for each bracket still open, true until that level gets its first member; its size
    // is the indentation.
    std::vector<bool> m_first;
};

// names and codes run in parallel, so both lists need the same length and order. When no code is
// set, the whole object is left out.
void errorCodes(Writer& w, const char* name, std::initializer_list<const char*> names,
                std::initializer_list<const std::optional<std::uint32_t>*> codes) {
    bool any = false;
    for (const auto* code : codes) any = any || code->has_value();
    if (!any) return;
    w.key(name);
    w.open('{');
    auto label = names.begin();
    for (const auto* code : codes) {
        if (*code) w.number(*label, **code);
        // Moves on for an absent code too, otherwise a code after a gap would be written under its
        // neighbour's name.
        ++label;
    }
    w.close('}');
}

// Adapter faults: a bare error code, or the code with its times.
void adapterFaults(Writer& w, const sim::AdapterDescription& adapter) {
    const std::pair<const char*, const std::optional<sim::AdapterFault>*> faults[] = {
        {"openError", &adapter.openError},
        {"inquiryDataError", &adapter.inquiryDataError},
        {"queryPropertyError", &adapter.queryPropertyError}};
    bool any = false;
    for (const auto& fault : faults) any = any || fault.second->has_value();
    if (!any) return;
    w.key("faults");
    w.open('{');
    for (const auto& [name, fault] : faults) {
        if (!*fault) continue;
        // Without times the fault shrinks to its number, as in "openError": 5; with times it
        // becomes an object holding both values.
        if (!(*fault)->times) {
            w.number(name, (*fault)->error);
            continue;
        }
        w.key(name);
        w.open('{');
        w.number("error", (*fault)->error);
        w.number("times", *(*fault)->times);
        w.close('}');
    }
    w.close('}');
}

void writeFault(Writer& w, const sim::UnitFault& fault) {
    w.element();
    w.open('{');
    w.text("command", fault.command);
    if (fault.error) w.number("error", *fault.error);
    if (fault.transferred) w.number("transferred", *fault.transferred);
    if (fault.status) {
        w.number("status", *fault.status);
        w.numbers("sense", fault.sense);
    }
    if (fault.times) w.number("times", *fault.times);
    if (fault.page) w.number("page", *fault.page);
    w.close('}');
}

// The log is left out only when the index, the count and the list are all empty or zero; a count
// without structures is still written.
void writeErrorLog(Writer& w, const sim::AtaErrorLog& log) {
    if (log.index == 0 && log.count == 0 && log.structures.empty()) return;
    w.key("errorLog");
    w.open('{');
    w.number("index", log.index);
    w.number("count", log.count);
    w.key("structures");
    w.open('[');
    for (const sim::AtaErrorStructure& s : log.structures) {
        w.element();
        w.open('{');
        w.number("slot", s.slot);
        const sim::AtaErrorRegisters& e = s.error;
        w.key("error");
        w.open('{');
        w.number("errorReg", e.errorReg);
        w.number("sectorCount", e.sectorCount);
        w.number("lbaLow", e.lbaLow);
        w.number("lbaMid", e.lbaMid);
        w.number("lbaHigh", e.lbaHigh);
        w.number("device", e.device);
        w.number("status", e.status);
        w.number("state", e.state);
        w.number("lifeHours", e.lifeHours);
        w.close('}');
        w.key("commands");
        w.open('[');
        for (const sim::AtaCommandRegisters& c : s.commands) {
            w.element();
            w.open('{');
            w.number("deviceControl", c.deviceControl);
            w.number("features", c.features);
            w.number("sectorCount", c.sectorCount);
            w.number("lbaLow", c.lbaLow);
            w.number("lbaMid", c.lbaMid);
            w.number("lbaHigh", c.lbaHigh);
            w.number("device", c.device);
            w.number("command", c.command);
            w.number("timestampMs", c.timestampMs);
            w.close('}');
        }
        w.close(']');
        w.close('}');
    }
    w.close(']');
    w.close('}');
}

void writeAta(Writer& w, const sim::AtaDescription& ata) {
    w.key("ata");
    w.open('{');
    if (!ata.serial.empty()) w.text("serial", ata.serial);
    if (!ata.model.empty()) w.text("model", ata.model);
    if (!ata.firmware.empty()) w.text("firmware", ata.firmware);
    if (ata.identifyHex) w.bytes("identifyHex", *ata.identifyHex);
    if (ata.statusLow != wire::ata::kSmartCylinderLow || ata.statusHigh != wire::ata::kSmartCylinderHigh) {
        w.key("smartStatus");
        if (ata.statusLow == wire::ata::kExceededCylinderLow && ata.statusHigh == wire::ata::kExceededCylinderHigh)
            w.value().string("exceeded");
        else w.numberList(std::array<std::uint8_t, 2>{ata.statusLow, ata.statusHigh});
    }
    if (!ata.attributes.empty()) {
        w.key("attributes");
        w.open('[');
        for (const sim::AtaAttribute& a : ata.attributes) {
            w.element();
            w.open('{');
            w.number("id", a.id);
            w.number("flags", a.flags);
            w.number("value", a.value);
            w.number("worst", a.worst);
            w.numbers("raw", a.raw);
            w.number("threshold", a.threshold);
            w.close('}');
        }
        w.close(']');
    }
    if (ata.offlineCollectionStatus) w.number("offlineCollectionStatus", ata.offlineCollectionStatus);
    if (ata.selftestExecutionStatus) w.number("selftestExecutionStatus", ata.selftestExecutionStatus);
    if (ata.smartDataHex) w.bytes("smartDataHex", *ata.smartDataHex);
    if (ata.thresholdsHex) w.bytes("thresholdsHex", *ata.thresholdsHex);
    writeErrorLog(w, ata.errorLog);
    if (ata.errorLogHex) w.bytes("errorLogHex", *ata.errorLogHex);
    w.close('}');
}

void writeUnit(Writer& w, const sim::UnitDescription& unit) {
    w.element();
    w.open('{');
    w.text("id", unit.id);
    w.number("bus", unit.bus);
    w.number("target", unit.target);
    w.number("lun", unit.lun);
    if (!unit.claimed) w.flag("claimed", false);
    w.key("inquiry");
    w.open('{');
    w.bytes("hex", unit.inquiry);
    w.close('}');
    if (!unit.logPages.empty()) {
        w.key("logPages");
        w.open('[');
        for (const sim::LogPage& page : unit.logPages) {
            w.element();
            w.open('{');
            w.bytes("hex", page.bytes);
            w.close('}');
        }
        w.close(']');
    }
    if (unit.ata) writeAta(w, *unit.ata);
    if (!unit.serial.empty()) w.text("serial", unit.serial);
    if (!unit.faults.empty()) {
        w.key("faults");
        w.open('[');
        for (const sim::UnitFault& fault : unit.faults) writeFault(w, fault);
        w.close(']');
    }
    w.close('}');
}

// The units list is written even when empty, as "units": [].
void writeAdapter(Writer& w, const sim::AdapterDescription& adapter) {
    w.element();
    w.open('{');
    w.number("port", adapter.port);
    w.number("busType", adapter.busType);
    w.number("buses", adapter.buses);
    w.key("units");
    w.open('[');
    for (const sim::UnitDescription& unit : adapter.units) writeUnit(w, unit);
    w.close(']');
    if (adapter.inquiryDataHex) w.bytes("inquiryDataHex", *adapter.inquiryDataHex);
    adapterFaults(w, adapter);
    w.close('}');
}

// Writes the list even when the class has no members. Each node names its unit by id, so that id
// has to match the one writeUnit gives out.
void writeNodes(Writer& w, const char* name, const std::vector<sim::NodeDescription>& nodes) {
    w.key(name);
    w.open('[');
    for (const sim::NodeDescription& node : nodes) {
        w.element();
        w.open('{');
        w.text("unit", node.unitId);
        if (node.instanceId) w.text("instanceId", *node.instanceId);
        w.number("deviceNumber", node.deviceNumber);
        errorCodes(w, "faults", {"openError", "getAddressError", "deviceIdError"},
                   {&node.openError, &node.getAddressError, &node.deviceIdError});
        w.close('}');
    }
    w.close(']');
}

void writeStringMap(Writer& w, const std::vector<std::pair<std::string, std::string> >& values) {
    w.open('{');
    for (const auto& [name, value] : values) w.text(name, value);
    w.close('}');
}

void writeHostValue(Writer& w, const std::string& name, const sim::HostValue& value) {
    w.key(name);
    if (const auto* text = std::get_if<std::string>(&value)) w.value().string(*text);
    else if (const auto* number = std::get_if<std::int64_t>(&value)) w.value().number(*number);
    else w.value().boolean(std::get<bool>(value));
}

}  // namespace

std::string writeMachineDescription(const sim::MachineDescription& machine) {
    std::string out;
    {
        // The writer hands out what it holds when it goes.
        Writer w(out);
        w.open('{');
        if (machine.capture) {
            w.key("capture");
            w.open('{');
            w.flag("anonymized", machine.capture->anonymized);
            w.key("notes");
            w.open('[');
            for (const std::string& note : machine.capture->notes) {
                w.element();
                w.value().string(note);
            }
            w.close(']');
            w.close('}');
        }
        const sim::MachineDescription defaults;
        if (machine.machineType != defaults.machineType) w.text("machineType", machine.machineType);
        if (machine.systemDirectory != defaults.systemDirectory) w.text("systemDirectory", machine.systemDirectory);
        if (machine.windowsDirectory != defaults.windowsDirectory) w.text("windowsDirectory", machine.windowsDirectory);
        const std::vector<std::pair<std::string, std::string> > defaultEnvironment = {
            {"SystemRoot", machine.windowsDirectory}};
        if (machine.environment != defaultEnvironment) {
            w.key("environment");
            writeStringMap(w, machine.environment);
        }

        w.key("adapters");
        w.open('[');
        for (const sim::AdapterDescription& adapter : machine.adapters) writeAdapter(w, adapter);
        w.close(']');

        w.key("setupClasses");
        w.open('{');
        writeNodes(w, "tapedrive", machine.tapeDrives);
        writeNodes(w, "diskdrive", machine.diskDrives);
        w.close('}');

        if (!machine.services.empty()) {
            w.key("services");
            w.open('[');
            for (const sim::ServiceDescription& service : machine.services) {
                w.element();
                w.open('{');
                w.text("name", service.name);
                w.text("binaryPath", service.binaryPath);
                errorCodes(w, "faults", {"openError", "configError"}, {&service.openError, &service.configError});
                w.close('}');
            }
            w.close(']');
        }
        if (!machine.registry.empty()) {
            w.key("registry");
            w.open('{');
            for (const auto& [key, values] : machine.registry) {
                w.key(key);
                writeStringMap(w, values);
            }
            w.close('}');
        }
        if (!machine.files.empty()) {
            w.key("files");
            w.open('[');
            for (const sim::FileDescription& file : machine.files) {
                w.element();
                w.open('{');
                w.text("path", file.path);
                if (file.fileVersion) w.text("fileVersion", *file.fileVersion);
                if (file.companyName) w.text("companyName", *file.companyName);
                if (!file.versionResource) w.flag("versionResource", false);
                if (file.onlyWithoutRedirection) w.flag("onlyWithoutRedirection", true);
                w.close('}');
            }
            w.close(']');
        }

        const sim::MachineFaults& f = machine.faults;
        if (f.scmOpenError || f.enumServicesError || f.getClassDevsError || !f.wow64 || f.virtualAllocFails) {
            w.key("faults");
            w.open('{');
            if (f.scmOpenError) w.number("scmOpenError", *f.scmOpenError);
            if (f.enumServicesError) w.number("enumServicesError", *f.enumServicesError);
            if (f.getClassDevsError) w.number("getClassDevsError", *f.getClassDevsError);
            if (!f.wow64) w.flag("wow64", false);
            if (f.virtualAllocFails) w.flag("virtualAllocFails", true);
            w.close('}');
        }

        w.key("hostInstances");
        w.open('{');
        for (const auto& [className, instances] : machine.hostInstances) {
            w.key(className);
            w.open('[');
            for (const sim::HostInstance& instance : instances) {
                w.element();
                w.open('{');
                for (const auto& [name, value] : instance) writeHostValue(w, name, value);
                w.close('}');
            }
            w.close(']');
        }
        w.close('}');
        w.close('}');
    }
    out += '\n';
    return out;
}

}  // namespace varnok::capture
