// The vftables of the host interfaces and of the plug-in object as clang
// lays them out for MSVC's ABI, the host's, and for mingw-w64's Itanium ABI,
// our test build's (cmake/windows-abi.cmake dumps them), against the host's
// slot table: every operation the collector calls or fills in must sit in
// the slot the host has for it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/abi/abi_files.h"

namespace {

// The host's slot table: interface, slot, operation ("~" the destructor).
struct hostSlot {
    const char* interface;
    int slot;
    const char* operation;
};
const hostSlot kHostSlots[] = {
    // The object model the collector calls.
    {"ICIMNamespace", 5, "GetClass"},
    {"ICIMClass", 5, "GetName"},
    {"ICIMClass", 18, "EnumeratePropertyDecls"},
    {"ICIMClass", 22, "CreateInstance"},
    {"ICIMClass", 23, "EnumerateInstances"},
    {"ICIMInstance", 2, "Commit"},
    {"ICIMInstance", 6, "GetReference"},
    {"ICIMInstance", 7, "GetClass"},
    {"ICIMInstance", 10, "GetProperty"},
    {"ICIMInstance", 11, "SetProperty"},
    {"ICIMProperty", 1, "GetType"},
    {"ICIMProperty", 4, "GetValue"},
    {"ICIMProperty", 5, "SetValue"},
    {"ICIMPropertyDecl", 6, "EnumerateQualifiers"},
    {"ICIMPropertyDecl", 10, "GetName"},
    {"ICIMQualifier", 4, "GetName"},
    {"ICIMQualifier", 9, "GetValue"},
    {"ILogger", 1, "Log"},
    // The plug-in object's two bases, which the host calls.
    {"IPluginCallbacks", 0, "~"},
    {"IPluginCallbacks", 1, "GetStatus"},
    {"IPluginCallbacks", 2, "GetName"},
    {"IPluginCallbacks", 3, "GetVersion"},
    {"IPluginCallbacks", 4, "GetSecondVersion"},
    {"IPluginCallbacks", 5, "Release"},
    {"IPluginCallbacks", 6, "Notify1"},
    {"IPluginCallbacks", 7, "Notify2"},
    {"IPluginBasicQueryCallbacks", 0, "~"},
    {"IPluginBasicQueryCallbacks", 1, "ProvideInstances"},
};

bool isPluginBase(const std::string& interface) { return interface.rfind("IPlugin", 0) == 0; }

// One table's entries in order, each with the notes the dump adds under it.
using tableEntries = std::vector<std::string>;

// MSVC's dumps: "VFTable for 'BASE' [in 'CLASS'] (N entries)." and its
// entries, RTTI first; the tables are keyed "BASE" or "BASE in CLASS", and
// hold the slots only.
std::map<std::string, tableEntries> msvcTables(const std::string& dump) {
    std::map<std::string, tableEntries> tables;
    tableEntries* current = nullptr;
    bool rtti = false;
    for (const std::string& line : abicheck::lines(dump)) {
        const std::string head = "VFTable for ";
        std::string base, derived, text;
        std::size_t end = 0;
        if (line.rfind(head, 0) == 0 && abicheck::quoted(line, head.size(), base, end)) {
            std::string key = base;
            if (line.compare(end, 4, " in ") == 0 && abicheck::quoted(line, end + 4, derived, end))
                key += " in " + derived;
            current = &tables[key];
            current->clear();
            rtti = true;
        } else if (!current || line.empty()) {
            current = nullptr;
        } else if (abicheck::dumpEntry(line, text)) {
            if (rtti)
                rtti = false;  // entry 0: the type information
            else
                current->push_back(text);
        } else if (!current->empty()) {
            current->back() += " " + line.substr(line.find_first_not_of(' '));
        }
    }
    return tables;
}

// The Itanium dumps: "Vtable for 'CLASS' (N entries)." holds a table per
// base with a table pointer of its own, each opened by its offset to the
// top and the type information, and named by "-- (BASE, OFFSET) vtable
// address --" lines. Keyed "CLASS/BASE@OFFSET", slots only.
std::map<std::string, tableEntries> itaniumTables(const std::string& dump) {
    std::map<std::string, tableEntries> tables;
    std::string klass;
    std::vector<std::string> names;  // the keys of the table being read
    tableEntries slots;
    auto finish = [&]() {
        for (const std::string& name : names)
            tables[name] = slots;
        names.clear();
        slots.clear();
    };
    bool inside = false;
    for (const std::string& line : abicheck::lines(dump)) {
        const std::string head = "Vtable for ";
        const std::string addressOpen = "-- (", addressClose = ") vtable address --";
        const std::size_t indent = line.find_first_not_of(' ');
        std::string name, text;
        std::size_t end = 0;
        if (line.rfind(head, 0) == 0 && abicheck::quoted(line, head.size(), name, end)) {
            finish();
            klass = name;
            inside = true;
        } else if (!inside) {
            continue;
        } else if (line.empty()) {
            finish();
            inside = false;
        } else if (line.compare(indent, addressOpen.size(), addressOpen) == 0 && line.size() > addressClose.size() &&
                   line.compare(line.size() - addressClose.size(), addressClose.size(), addressClose) == 0) {
            // "-- (BASE, OFFSET) vtable address --"
            const std::string inner = line.substr(indent + addressOpen.size(),
                                                  line.size() - addressClose.size() - indent - addressOpen.size());
            const std::size_t comma = inner.rfind(", ");
            names.push_back(klass + "/" + inner.substr(0, comma) + "@" + inner.substr(comma + 2));
        } else if (abicheck::dumpEntry(line, text)) {
            if (text.rfind("offset_to_top", 0) == 0)
                finish();
            else if (text.find(" RTTI") == std::string::npos || !slots.empty() || !names.empty())
                slots.push_back(text);
        } else if (!slots.empty()) {
            slots.back() += " " + line.substr(indent);
        }
    }
    finish();
    return tables;
}

// Whether a dumped entry is the operation of the row, declared or
// overridden by owner.
bool isOperation(const std::string& entry, const std::string& owner, const char* operation) {
    const std::string unqualified = owner.substr(owner.rfind(':') + 1);
    if (std::string(operation) == "~")
        return entry.find(owner + "::~" + unqualified + "()") != std::string::npos;
    return entry.find(" " + owner + "::" + operation + "(") != std::string::npos;
}

std::string slotText(const tableEntries& table, std::size_t slot) {
    return slot < table.size() ? table[slot] : "(no such slot: the table has " + std::to_string(table.size()) + ")";
}

class VftableLayout : public ::testing::Test {
protected:
    void SetUp() override {
        hostMsvc = msvcTables(abicheck::readText(abicheck::abiPath("msvc/host_interfaces.vtables")));
        pluginMsvc = msvcTables(abicheck::readText(abicheck::abiPath("msvc/plugin_tape_plugin_callbacks.vtables")));
        hostMingw = itaniumTables(abicheck::readText(abicheck::abiPath("mingw/host_interfaces.vtables")));
        pluginMingw = itaniumTables(abicheck::readText(abicheck::abiPath("mingw/plugin_object.vtables")));
    }
    std::map<std::string, tableEntries> hostMsvc, pluginMsvc, hostMingw, pluginMingw;
};

// MSVC's layout: the destructor takes one slot, so the host's slot numbers
// are the table's.
TEST_F(VftableLayout, EveryHostSlotHoldsItsOperationInMsvcsLayout) {
    for (const hostSlot& row : kHostSlots) {
        const std::string owner = std::string("NQRVHLX20::") + row.interface;
        ASSERT_TRUE(hostMsvc.count(owner)) << "no vftable of " << owner << " in the dump";
        const std::string entry = slotText(hostMsvc[owner], row.slot);
        EXPECT_TRUE(isOperation(entry, owner, row.operation))
            << owner << " slot " << row.slot << " should be " << row.operation << ", is " << entry;
    }
    // In every table (TPluginManagerNamespace's too) the destructor has one slot, the first.
    for (const auto& table : hostMsvc) {
        const std::size_t in = table.first.find(" in ");
        const std::string owner = in == std::string::npos ? table.first : table.first.substr(in + 4);
        EXPECT_TRUE(isOperation(slotText(table.second, 0), owner, "~")) << table.first;
        EXPECT_NE(slotText(table.second, 0).find("[scalar deleting]"), std::string::npos) << table.first;
        EXPECT_FALSE(isOperation(slotText(table.second, 1), owner, "~"))
            << table.first << ": a second destructor entry moves every later slot";
    }
    EXPECT_EQ(hostMsvc.size(), 10u) << "the nine interfaces and the plug-in manager's table";
}

// The plug-in object fills both bases' tables with its own operations, in
// the host's order; the second base's table adjusts this back by the 8
// bytes the base lies into the object.
TEST_F(VftableLayout, ThePluginObjectFillsBothHostTablesInMsvcsLayout) {
    for (const hostSlot& row : kHostSlots) {
        if (!isPluginBase(row.interface))
            continue;
        const std::string key = std::string("NQRVHLX20::") + row.interface + " in TTapePluginCallbacks";
        ASSERT_TRUE(pluginMsvc.count(key)) << "no vftable " << key << " in the dump";
        const std::string entry = slotText(pluginMsvc[key], row.slot);
        EXPECT_TRUE(isOperation(entry, "TTapePluginCallbacks", row.operation))
            << key << " slot " << row.slot << " should be " << row.operation << ", is " << entry;
    }
    EXPECT_NE(slotText(pluginMsvc["NQRVHLX20::IPluginBasicQueryCallbacks in TTapePluginCallbacks"], 0)
                  .find("[this adjustment: -8 non-virtual]"),
              std::string::npos);
    EXPECT_EQ(pluginMsvc["NQRVHLX20::IPluginCallbacks in TTapePluginCallbacks"].size(), 8u)
        << "the plug-in object adds no virtual operation to the table the host holds it by";
}

// The Itanium layout of the mingw-w64 build, which our reference host
// shares: the destructor takes two entries (complete, deleting), every
// later slot is one higher than the host's number.
TEST_F(VftableLayout, EveryHostSlotIsOneHigherInMingwsLayout) {
    for (const hostSlot& row : kHostSlots) {
        const std::string owner = std::string("NQRVHLX20::") + row.interface;
        const std::string key = owner + "/" + owner + "@0";
        ASSERT_TRUE(hostMingw.count(key)) << "no vtable of " << owner << " in the dump";
        const tableEntries& table = hostMingw[key];
        if (std::string(row.operation) == "~") {
            EXPECT_NE(slotText(table, 0).find(owner + "::~"), std::string::npos) << owner;
            EXPECT_NE(slotText(table, 0).find("[complete]"), std::string::npos) << owner;
            EXPECT_NE(slotText(table, 1).find("[deleting]"), std::string::npos) << owner;
            continue;
        }
        const std::string entry = slotText(table, row.slot + 1);
        EXPECT_TRUE(isOperation(entry, owner, row.operation))
            << owner << " entry " << row.slot + 1 << " should be " << row.operation << ", is " << entry;
    }
}

TEST_F(VftableLayout, ThePluginObjectFillsBothHostTablesInMingwsLayout) {
    const std::map<std::string, std::string> keys = {
        {"IPluginCallbacks", "TTapePluginCallbacks/NQRVHLX20::IPluginCallbacks@0"},
        {"IPluginBasicQueryCallbacks", "TTapePluginCallbacks/NQRVHLX20::IPluginBasicQueryCallbacks@8"},
    };
    for (const hostSlot& row : kHostSlots) {
        if (!isPluginBase(row.interface))
            continue;
        const std::string& key = keys.at(row.interface);
        ASSERT_TRUE(pluginMingw.count(key)) << "no vtable " << key << " in the dump";
        const tableEntries& table = pluginMingw[key];
        const int entry = std::string(row.operation) == "~" ? 1 : row.slot + 1;
        EXPECT_TRUE(isOperation(slotText(table, entry), "TTapePluginCallbacks", row.operation))
            << key << " entry " << entry << " should be " << row.operation << ", is " << slotText(table, entry);
    }
    EXPECT_NE(slotText(pluginMingw[keys.at("IPluginBasicQueryCallbacks")], 2).find("[this adjustment: -8 non-virtual]"),
              std::string::npos);
}

}  // namespace
