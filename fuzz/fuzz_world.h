// One reference host with the built-in schema and the collector's plug-in
// object, made once for a fuzzing run.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "plugin/tape_plugin_callbacks.h"

namespace varnok::fuzz {

struct FuzzWorld {
    FuzzWorld() {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(std::string(VARNOK_SOURCE_DIR) + "/schema"))
            files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        for (const std::string& file : files)
            host.loadSchemaFile(file);
        plugin = new TTapePluginCallbacks();  // registers; the host releases it
        host.dataNamespace();
    }

    boost::shared_ptr<NQRVHLX20::ICIMInstance> newInstance(const std::string& className) {
        return host.dataNamespace()->GetClass(className, NQRVHLX20::TCIMContext())->CreateInstance(
            NQRVHLX20::TCIMContext());
    }

    host::Host host;
    TTapePluginCallbacks* plugin = nullptr;
};

inline FuzzWorld& world() {
    static FuzzWorld instance;
    return instance;
}

}  // namespace varnok::fuzz
