// Reads the MOF subset the collector's schema is written in into a class store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/class_store.h"

namespace varnok::host {

// Throws SchemaError "file:line:column: message"; classes read before the
// error stay in the store.
void parseMof(std::string_view text, const std::string& fileName, ClassStore& store);

// Where the text's top-level declarations (classes, qualifier declarations)
// start, and where the last one ends: a declaration ends at a semicolon
// outside braces, strings and comments. False when the text does not split
// so (an unterminated string or comment, or more than space and comments
// after the last declaration); parseMof reports what is wrong with it then.
bool splitMofDeclarations(std::string_view text, std::vector<std::size_t>& bounds);
// The line of an offset of the text, and where that line starts.
MofPosition mofPositionAt(std::string_view text, std::size_t offset);

// Reads the declarations from start up to end of a text, as parseMof would
// read them there (the same positions in its messages).
void parseMofPart(std::string_view text, MofPosition start, std::size_t end, const std::string& fileName,
                  ClassStore& store);

}  // namespace varnok::host
