// Numbers in the byte orders devices and Windows use: SCSI fields are
// big-endian, ATA records and the Windows structures little-endian. Readers
// take a pointer to at least as many bytes as the field has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnok::wire {

// count bytes as a big-endian number. Beyond eight bytes the shifts wrap
// round, so only the low 64 bits of a wider field are exact.
inline std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value += static_cast<std::uint64_t>(bytes[i]) << ((8 * (count - 1 - i)) % 64);
    return value;
}

inline std::uint16_t bigEndian16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

inline void putBigEndian16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

// count bytes as a little-endian number, exact up to eight bytes.
inline std::uint64_t littleEndian(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

inline std::uint16_t littleEndian16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

inline std::uint32_t littleEndian32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline std::uint64_t littleEndian64(const std::uint8_t* at) {
    return static_cast<std::uint64_t>(littleEndian32(at)) | static_cast<std::uint64_t>(littleEndian32(at + 4)) << 32;
}

inline void putLittleEndian16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void putLittleEndian32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace varnok::wire
