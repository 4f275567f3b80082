// Reading what devices and Windows hand back: numbers in either byte order,
// text fields that end at the first zero byte, and the few text tests the
// collector makes on identification strings and writes into its log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace varnok::collector {

// count bytes as a big-endian number (SCSI fields). Beyond eight bytes the
// shifts wrap round, so only the low 64 bits of a wider field are exact.
inline std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value += static_cast<std::uint64_t>(bytes[i]) << ((8 * (count - 1 - i)) % 64);
    return value;
}

inline std::uint16_t bigEndian16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

// Little-endian fields (ATA records, Windows structures).
inline std::uint16_t littleEndian16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

inline std::uint32_t littleEndian32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8
           | static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline void putLittleEndian32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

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
