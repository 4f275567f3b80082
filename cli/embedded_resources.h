// The built-in schema files and sample machine of the varnok command.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnok::cli {

// A schema file of the build and what the build found in it.
struct EmbeddedSchema {
    std::string name;
    std::string_view text;  // lives as long as the program
    bool declaresQualifiers;
    // Name and superclass ("" for none) of each class, in file order.
    std::vector<std::pair<std::string, std::string> > classes;
};

const std::vector<EmbeddedSchema>& builtInSchema();
const std::string& builtInMachine();

}  // namespace varnok::cli
