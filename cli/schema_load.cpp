#include "cli/embedded_resources.h"
#include "cli/session.h"
#include "cli/system.h"

namespace varnok::cli {

void loadBuiltInSchema(host::Host& host) {
    const EmbeddedSchemaFiles files = builtInSchema();
    std::size_t readNow = 0;
    for (std::size_t i = 0; i < files.count; ++i)
        if (files.files[i].declaresQualifiers)
            readNow = i + 1;
    for (std::size_t i = 0; i < files.count; ++i) {
        const EmbeddedSchema& file = files.files[i];
        const std::string_view compiled = compiledSchema(i);
        if (i < readNow) {
            if (compiled.empty())
                host.loadSchemaText(file.text, std::string(file.name));
            else
                host.loadCompiledSchema(compiled, std::string(file.name));
        } else {
            std::vector<std::pair<std::string_view, std::string_view> > classes;
            classes.reserve(file.classCount);
            for (std::size_t c = 0; c < file.classCount; ++c)
                classes.emplace_back(file.classes[c].name, file.classes[c].superclass);
            host.deferSchemaText(file.text, std::string(file.name), std::move(classes), compiled);
        }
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
