// Reading what devices and Windows hand back as text: fields that end at the
// first zero byte, and the few text tests the collector makes on
// identification strings and writes into its log. Numbers in either byte
// order are read with wire/bytes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace varnok::collector {

// At most length bytes as text, ending at the first zero byte; every other
// byte, blanks included, is kept.
inline std::string textUpToZero(const void* bytes, std::size_t length) {
    const char* text = static_cast<const char*>(bytes);
    const void* zero = std::memchr(text, 0, length);
    return std::string(text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : length);
}

inline bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

inline bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A to Z become a to z; every other byte stays as it is.
inline std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Lower-case hexadecimal without prefix: no leading zeros ("2e", "0"), or
// zero-filled to digits places.
inline std::string hexText(unsigned long long value, int digits = 0) {
    char text[2 * sizeof value + 1];
    std::snprintf(text, sizeof text, "%0*llx", digits, value);
    return text;
}

}  // namespace varnok::collector
