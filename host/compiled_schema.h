// Schema files in compiled form: what the MOF parser made of a file (its
// qualifier declarations and classes, with every property, qualifier and
// value), written by the build so that varnok reads its built-in schema
// without parsing it. A compiled file holds no pointer: it lies in the
// program's read-only data as it is, and a start relocates nothing of it.
//
// The form of a file (numbers as unsigned LEB128, texts as their length and
// bytes):
//   qualifier declarations: count, then name, type, array flag each
//   classes: count, then where each class's record starts (from the file's start)
//   a class: name, superclass, qualifiers, properties: count, then each
//     property's name, type, array flag, referenced class, key flag, qualifiers
//   qualifiers: count, then name and value each
//   a value: kind (null, boolean, text, integer, array) and what that kind holds
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/class_store.h"

namespace varnok::host {

// A schema file to compile: its name and text.
struct SchemaSource {
    std::string name;
    std::string text;
};

// Parses the files in order, as a host loads them, and writes each one's
// compiled form. Throws SchemaError as loading them would.
std::vector<std::string> compileSchema(const std::vector<SchemaSource>& files);

// The classes a compiled file holds, in file order.
std::size_t compiledClassCount(std::string_view compiled);

// Adds the compiled file's qualifier declarations to the store.
void readCompiledQualifiers(std::string_view compiled, ClassStore& store);
// Adds the compiled file's class at that index to the store, as parsing its
// declaration would add it (a class it refers to or derives from is looked
// up first). Throws SchemaError naming the file when the compiled form is
// cut short or the store refuses the class.
void readCompiledClass(std::string_view compiled, std::size_t index, const std::string& fileName, ClassStore& store);

}  // namespace varnok::host
