#include "host/printable.h"

#include "wire/utf8.h"

namespace varnok::host {

std::string hexEscape(unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
}

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = wire::utf8Sequence(text, i);
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            out += hexEscape(byte);
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace varnok::host
