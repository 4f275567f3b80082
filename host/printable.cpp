/*
 * Turns text of unknown quality into text that can be displayed, in one left-to-right pass. The
 * loop asks the UTF-8 check for the length of the sequence at the current byte, then either copies
 * that many bytes or writes one byte as hex. A length of 0 signals malformed input, so bad bytes
 * need no exception.
 */
#include "host/printable.h"

namespace varnok::host {

std::size_t utf8SequenceAt(const std::string& text, std::size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // The range the first continuation byte must lie in: it is what rules
    // out overlong forms (E0, F0), surrogates (ED) and code points past
    // U+10FFFF (F4).
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Needs i below text.size(), or the subtraction could wrap. A sequence cut off by the end
    // counts as malformed.
    if (length > text.size() - i)
        return 0;
    const unsigned char first = static_cast<unsigned char>(text[i + 1]);
    if (first < low || first > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return length;
}

std::string hexEscape(unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
}

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8SequenceAt(text, i);
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            out += hexEscape(byte);
            // Steps a single byte so that valid text after a broken sequence survives: E2 82 41
            // gives \xE2\x82A.
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace varnok::host
