// Untrusted bytes (device fields, file contents, names from a file) made safe
// to show: well-formed UTF-8 stays, any other byte becomes visible.
#pragma once

#include <cstddef>
#include <string>

namespace varnok::host {

// The text with each control byte, DEL and each byte that is not part of a
// well-formed UTF-8 sequence written as \xNN.
std::string printable(const std::string& text);

// One byte as \xNN (upper-case hex digits).
std::string hexEscape(unsigned char byte);

}  // namespace varnok::host
