#include "cli/embedded_resources.h"
#include "cli/session.h"
#include "cli/system.h"

namespace varnok::cli {

void loadBuiltInSchema(host::Host& host) {
    const std::vector<EmbeddedSchema>& files = builtInSchema();
    std::size_t readNow = 0;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (files[i].declaresQualifiers)
            readNow = i + 1;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i < readNow)
            host.loadSchemaText(files[i].text, files[i].name);
        else
            host.deferSchemaText(files[i].text, files[i].name, files[i].classes);
    }
}

void loadSchema(host::Host& host, const std::vector<std::string>& files) {
    try {
        if (files.empty()) {
            loadBuiltInSchema(host);
        } else {
            for (const std::string& path : files)
                host.loadSchemaText(readInputFile(path, "schema"), path);
        }
    } catch (const host::SchemaError& error) {
        throw InputError(std::string("schema error: ") + error.what());
    }
}

}  // namespace varnok::cli
