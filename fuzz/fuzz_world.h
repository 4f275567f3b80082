// One reference host with the built-in schema and the collector's plug-in
// object, made once for a fuzzing run, and the pieces the targets share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "hostapi/hostapi.h"
#include "plugin/tape_plugin_callbacks.h"

namespace varnok::fuzz {

// The built-in schema files as (name, text), in load order.
inline const std::vector<std::pair<std::string, std::string> >& schemaTexts() {
    static const std::vector<std::pair<std::string, std::string> > texts = [] {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(std::string(VARNOK_SOURCE_DIR) + "/schema"))
            if (entry.path().extension() == ".mof")
                files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        std::vector<std::pair<std::string, std::string> > out;
        for (const std::string& file : files) {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            out.emplace_back(file, text.str());
        }
        return out;
    }();
    return texts;
}

// Ends the run as a finding: libFuzzer keeps the input that got here.
[[noreturn]] inline void finding(const std::string& what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::abort();
}

// A provider whose query runs what one fuzzing input does, so that the
// instances committed meanwhile belong to an enumeration and go with it
// instead of staying with the host for good.
class RunProvider : public NQRVHLX20::IPluginCallbacks, public NQRVHLX20::IPluginBasicQueryCallbacks {
public:
    RunProvider() {
        auto manager = boost::dynamic_pointer_cast<NQRVHLX20::TPluginManagerNamespace>(
            NQRVHLX20::TRootObject::GetPluginManager());
        manager->RegisterPlugin(this);
    }
    int GetStatus() override { return 0; }
    std::string GetName() override { return "Fuzz Run"; }
    std::string GetVersion() override { return "1"; }
    std::string GetSecondVersion() override { return "1"; }
    void Release() override { delete this; }
    void Notify1() override {}
    void Notify2() override {}
    void ProvideInstances(boost::shared_ptr<NQRVHLX20::ICIMNamespace>,
                          const std::vector<boost::shared_ptr<NQRVHLX20::ICIMClass> >&) override {
        if (body)
            body();
    }

    std::function<void()> body;
};

// The class whose query runs an input; the collector serves nothing of it.
constexpr const char* kRunClass = "Fuzz_Run";

struct FuzzWorld {
    FuzzWorld() {
        for (const auto& [name, text] : schemaTexts())
            host.loadSchemaText(text, name);
        host.loadSchemaText(std::string("class ") + kRunClass + " { };\n", "fuzz.mof");
        plugin = new TTapePluginCallbacks();  // registers; the host releases it
        runner = new RunProvider();           // likewise
    }

    boost::shared_ptr<NQRVHLX20::ICIMInstance> newInstance(const std::string& className) {
        return host.dataNamespace()->GetClass(className, NQRVHLX20::TCIMContext())->CreateInstance(
            NQRVHLX20::TCIMContext());
    }

    // Runs body inside an enumeration of the run class: what it commits is
    // released when the query's outcome goes. An exception is a finding, as
    // it would be without the enumeration around it.
    void inEnumeration(const std::function<void()>& body) {
        runner->body = body;
        const host::QueryOutcome outcome = host.query(kRunClass, false);
        runner->body = nullptr;
        host.clearLog();
        if (outcome.failed)
            finding("exception: " + outcome.error);
    }

    host::Host host;
    TTapePluginCallbacks* plugin = nullptr;
    RunProvider* runner = nullptr;
};

inline FuzzWorld& world() {
    static FuzzWorld instance;
    return instance;
}

// Reads a fuzzer's input piece by piece; past the end every read gives zeros.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }
    // Up to length bytes, fewer at the end of the input.
    std::vector<std::uint8_t> bytes(std::size_t length) {
        length = std::min(length, m_size - m_pos);
        std::vector<std::uint8_t> out(m_data + m_pos, m_data + m_pos + length);
        m_pos += length;
        return out;
    }
    bool empty() const { return m_pos >= m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

}  // namespace varnok::fuzz
