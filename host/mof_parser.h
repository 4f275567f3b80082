// Reads the MOF subset the collector's schema is written in into a class store.
#pragma once

#include <string>
#include <string_view>

#include "host/class_store.h"

namespace varnok::host {

// Throws SchemaError "file:line:column: message"; classes read before the
// error stay in the store.
void parseMof(std::string_view text, const std::string& fileName, ClassStore& store);

}  // namespace varnok::host
