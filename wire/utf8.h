// Well-formed UTF-8 (Unicode, table 3-7): the one check of the byte
// sequences that names, texts and machine descriptions may carry.
#pragma once

#include <cstddef>
#include <string>

namespace varnok::wire {

// The length of the well-formed UTF-8 sequence at the start of the available
// bytes: 1 for an ASCII byte, 2 to 4 for a whole multi-byte sequence, 0 when
// there is none (a stray continuation byte, an overlong form, a surrogate, a
// code point past U+10FFFF, or a sequence cut short). available is not 0.
inline std::size_t utf8Sequence(const char* at, std::size_t available) {
    const unsigned char lead = static_cast<unsigned char>(at[0]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The range the first continuation byte must lie in: it is what rules
    // out overlong forms (E0, F0), surrogates (ED) and code points past
    // U+10FFFF (F4).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (length > available) return 0;
    const unsigned char first = static_cast<unsigned char>(at[1]);
    if (first < low || first > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((static_cast<unsigned char>(at[k]) & 0xC0) != 0x80) return 0;
    return length;
}

// The same for the sequence that starts at text[i], i < text.size().
inline std::size_t utf8Sequence(const std::string& text, std::size_t i) {
    return utf8Sequence(text.data() + i, text.size() - i);
}

}  // namespace varnok::wire
