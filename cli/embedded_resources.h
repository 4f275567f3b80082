// The built-in schema files and sample machine of the varnok command.
#pragma once

#include <string>
#include <vector>

namespace varnok::cli {

struct EmbeddedFile {
    std::string name;
    std::string text;
};

const std::vector<EmbeddedFile>& builtInSchema();
const std::string& builtInMachine();

}  // namespace varnok::cli
