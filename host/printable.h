// Untrusted bytes (device fields, file contents, names from a file) made safe
// to show: well-formed UTF-8 stays, any other byte becomes visible.
#pragma once

#include <cstddef>
#include <string>

namespace varnok::host {

// Length of the well-formed UTF-8 sequence that starts at text[i]: 1 for
// ASCII, 2 to 4 for a sequence without overlong forms, surrogates or code
// points above U+10FFFF, 0 when the byte there starts none.
std::size_t utf8SequenceAt(const std::string& text, std::size_t i);

// The text with each control byte, DEL and each byte that is not part of a
// well-formed UTF-8 sequence written as \xNN.
std::string printable(const std::string& text);

// One byte as \xNN (upper-case hex digits).
std::string hexEscape(unsigned char byte);

}  // namespace varnok::host
