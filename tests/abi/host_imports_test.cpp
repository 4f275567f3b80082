// The names the collector's objects, compiled for MSVC's ABI, take from the
// host (cmake/windows-abi.cmake), against the reviewed list of
// tests/abi/host_imports.txt: a name the host's hlxcore.dll must export
// for the collector to load, each through its import address.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "tests/abi/abi_files.h"

namespace {

// Called through the import library's thunk: boost declares it, without
// dllimport (hostapi/hlxcore_api.h).
const std::string kAssertionHook = "?assertion_failed@boost@@YAXPEBD00J@Z";
const std::string kImport = "__imp_";

// Whether an MSVC-decorated name names an entity of the host's namespace
// (or the host's assertion hook), rather than one that merely takes or
// returns the host's types: the scopes before the first "@@", innermost
// first, end with NQRVHLX20 and none is a template.
bool isHostName(std::string name) {
    if (name.rfind(kImport, 0) == 0)
        name.erase(0, kImport.size());
    if (name == kAssertionHook)
        return true;
    if (name.empty() || name[0] != '?')
        return false;
    std::size_t at = 1;
    if (name.compare(at, 1, "?") == 0)  // an operator, constructor or destructor: ?? and its code
        at += name.compare(at + 1, 1, "_") == 0 ? 3 : 2;
    if (name.compare(at, 1, "$") == 0)  // a function template
        return false;
    const std::size_t end = name.find("@@", at);
    if (end == std::string::npos)
        return false;
    const std::string scopes = name.substr(at, end - at);
    if (scopes.find("?$") != std::string::npos)  // a member of a class template
        return false;
    const std::string host = "@NQRVHLX20";
    return scopes.size() > host.size() && scopes.compare(scopes.size() - host.size(), host.size(), host) == 0;
}

// The names the collector's objects use and none of them defines.
std::set<std::string> undefinedNames() {
    std::set<std::string> defined, used;
    for (const std::string& object : abicheck::lines(abicheck::readText(abicheck::abiPath("plugin_objects.txt")))) {
        if (object.empty())
            continue;
        for (const std::string& line : abicheck::lines(abicheck::runCommand(std::string(VARNOK_LLVM_NM) + " '" + object + "'"))) {
            // "ADDRESS TYPE NAME", the address blank for an undefined name.
            std::istringstream fields(line);
            std::string first, second, third;
            fields >> first >> second >> third;
            if (third.empty() && first == "U")
                used.insert(second);
            else if (!third.empty() && second != "U")
                defined.insert(third);
        }
    }
    std::set<std::string> undefined;
    std::set_difference(used.begin(), used.end(), defined.begin(), defined.end(),
                        std::inserter(undefined, undefined.end()));
    return undefined;
}

std::set<std::string> reviewedList() {
    std::set<std::string> names;
    for (const std::string& line : abicheck::lines(abicheck::readText(std::string(VARNOK_SOURCE_DIR) + "/tests/abi/host_imports.txt")))
        if (!line.empty() && line[0] != '#')
            names.insert(line);
    return names;
}

std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += "\n  " + name;
    return text;
}

TEST(HostImports, NamesOfTheHostAreToldFromNamesThatOnlyUseItsTypes) {
    struct nameCase {
        const char* name;
        bool host;
    };
    const nameCase cases[] = {
        {"__imp_?GetCoreLogger@TRootObject@NQRVHLX20@@SA?AV?$shared_ptr@VILogger@NQRVHLX20@@@boost@@XZ", true},
        {"__imp_?kContextName@TCIMSchemaHelper@NQRVHLX20@@2QEBDEB", true},
        {"__imp_??0TCIMValue@NQRVHLX20@@QEAA@PEBD@Z", true},
        {"__imp_??BTCIMValue@NQRVHLX20@@QEBAHXZ", true},
        {"?TranslateStatusCode@NQRVHLX20@@YA?AV?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@W4THLXStatusCode@1@@Z", true},
        {"?assertion_failed@boost@@YAXPEBD00J@Z", true},
        // The collector's own, and the standard library's on the host's types.
        {"?collectSCSISenseData@TSenseCollector@@QEAAXV?$shared_ptr@VICIMNamespace@NQRVHLX20@@@boost@@AEBV?$vector@V?$shared_ptr@VICIMClass@NQRVHLX20@@@boost@@V?$allocator@V?$shared_ptr@VICIMClass@NQRVHLX20@@@boost@@@std@@@std@@@Z", false},
        {"?push_back@?$vector@VTCIMValue@NQRVHLX20@@V?$allocator@VTCIMValue@NQRVHLX20@@@std@@@std@@QEAAXAEBVTCIMValue@NQRVHLX20@@@Z", false},
        {"??$?8DU?$char_traits@D@std@@V?$allocator@D@1@@std@@YA_NAEBV?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@0@PEBD@Z", false},
        {"??_7type_info@@6B@", false},
        {"CreateFileA", false},
    };
    for (const nameCase& c : cases)
        EXPECT_EQ(isHostName(c.name), c.host) << c.name;
}

// The collector takes from the host exactly the reviewed names: a new
// name is a new demand on the vendor's hlxcore.dll and is reviewed
// (tests/abi/host_imports.txt) before it lands.
TEST(HostImports, TheCollectorTakesExactlyTheReviewedNamesFromTheHost) {
    std::set<std::string> taken;
    for (const std::string& name : undefinedNames())
        if (isHostName(name))
            taken.insert(name);
    const std::set<std::string> reviewed = reviewedList();
    std::set<std::string> unreviewed, unused;
    std::set_difference(taken.begin(), taken.end(), reviewed.begin(), reviewed.end(),
                        std::inserter(unreviewed, unreviewed.end()));
    std::set_difference(reviewed.begin(), reviewed.end(), taken.begin(), taken.end(),
                        std::inserter(unused, unused.end()));
    EXPECT_TRUE(unreviewed.empty()) << "taken from the host, not in the reviewed list:" << joined(unreviewed);
    EXPECT_TRUE(unused.empty()) << "in the reviewed list, no longer taken:" << joined(unused);
    EXPECT_GE(taken.size(), 20u) << "the objects were read: " << joined(taken);
}

// Every function and datum of the host is reached through its import
// address, as MSVC's linker needs for data (hostapi/hlxcore_api.h); only
// the assertion hook goes through the thunk.
TEST(HostImports, EveryHostNameButTheAssertionHookIsImported) {
    std::set<std::string> plain;
    bool hook = false;
    for (const std::string& name : undefinedNames()) {
        if (name == kAssertionHook)
            hook = true;
        else if (isHostName(name) && name.rfind(kImport, 0) != 0)
            plain.insert(name);
    }
    EXPECT_TRUE(plain.empty()) << "host names used without __declspec(dllimport) (HLXCORE_API):" << joined(plain);
    EXPECT_TRUE(hook) << "a null host pointer is no longer reported through boost::assertion_failed";
}

// The names the reference host's objects export (their /EXPORT: directives)
// and define.
void hostObjectNames(std::set<std::string>& exported, std::set<std::string>& defined) {
    for (const std::string& object : abicheck::lines(abicheck::readText(abicheck::abiPath("host_objects.txt")))) {
        if (object.empty())
            continue;
        const std::string directives =
            abicheck::runCommand(std::string(VARNOK_LLVM_READOBJ) + " --coff-directives '" + object + "'");
        for (std::size_t at = directives.find("/EXPORT:\""); at != std::string::npos;
             at = directives.find("/EXPORT:\"", at + 1)) {
            const std::size_t begin = at + 9, end = directives.find('"', begin);
            exported.insert(directives.substr(begin, end - begin));
        }
        for (const std::string& line : abicheck::lines(abicheck::runCommand(std::string(VARNOK_LLVM_NM) + " '" + object + "'"))) {
            std::istringstream fields(line);
            std::string address, type, name;
            if (fields >> address >> type >> name && type != "U")
                defined.insert(name);
        }
    }
}

// The reference host, built as a host (HLXCORE_BUILD), exports every name of
// the reviewed list its value and exception types define; the rest of the
// list is defined in host/host.cpp, which these checks do not compile.
TEST(HostImports, TheReferenceHostExportsWhatTheCollectorImportsOfItsValueTypes) {
    std::set<std::string> exported, defined;
    hostObjectNames(exported, defined);
    const std::set<std::string> inHostCpp = {
        kAssertionHook,
        "?GetCoreLogger@TRootObject@NQRVHLX20@@SA?AV?$shared_ptr@VILogger@NQRVHLX20@@@boost@@XZ",
        "?GetPluginManager@TRootObject@NQRVHLX20@@SA?AV?$shared_ptr@VICIMNamespace@NQRVHLX20@@@boost@@XZ",
        "?GetMachineType@TOSSpecific@NQRVHLX20@@SA?AV?$basic_string@DU?$char_traits@D@std@@V?$allocator@D@2@@std@@XZ",
        "?kContextName@TCIMSchemaHelper@NQRVHLX20@@2QEBDEB",
        "?kPluginNSPName@TCIMSchemaHelper@NQRVHLX20@@2QEBDEB",
    };
    for (std::string name : reviewedList()) {
        if (name.rfind(kImport, 0) == 0)
            name.erase(0, kImport.size());
        if (inHostCpp.count(name))
            continue;
        EXPECT_TRUE(defined.count(name)) << name << " is defined by neither host/cim_type.cpp nor host/cim_value.cpp";
        EXPECT_TRUE(exported.count(name)) << name << " is not exported by the host built with HLXCORE_BUILD";
    }
}

}  // namespace
