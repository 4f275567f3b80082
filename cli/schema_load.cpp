#include "cli/embedded_resources.h"
#include "cli/session.h"
#include "cli/system.h"

namespace varnok::cli {

void loadSchema(host::Host& host, const std::vector<std::string>& files) {
    try {
        if (files.empty()) {
            for (const EmbeddedFile& file : builtInSchema())
                host.loadSchemaText(file.text, file.name);
        } else {
            for (const std::string& path : files)
                host.loadSchemaText(readInputFile(path, "schema"), path);
        }
    } catch (const host::SchemaError& error) {
        throw InputError(std::string("schema error: ") + error.what());
    }
}

}  // namespace varnok::cli
