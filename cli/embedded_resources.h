// The built-in schema files and sample machine of the varnok command.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnok::cli {

// A class a schema file of the build defines: its name and superclass ("" for none).
struct EmbeddedClass {
    std::string_view name;
    std::string_view superclass;
};

// A schema file of the build and what the build found in it; everything
// lives as long as the program.
struct EmbeddedSchema {
    std::string_view name;
    std::string_view text;
    bool declaresQualifiers;
    // Its classes in file order.
    const EmbeddedClass* classes;
    std::size_t classCount;
};

// The files in load order.
struct EmbeddedSchemaFiles {
    const EmbeddedSchema* files;
    std::size_t count;
    const EmbeddedSchema* begin() const { return files; }
    const EmbeddedSchema* end() const { return files + count; }
};

EmbeddedSchemaFiles builtInSchema();
// The compiled form of the file of that index (host/compiled_schema.h), empty
// where the build made none (a cross-build, whose build machine cannot run
// what it builds): the text is read then.
std::string_view compiledSchema(std::size_t file);
const std::string& builtInMachine();

}  // namespace varnok::cli
