#include "cli/log_page.h"

#include <algorithm>
#include <cstdio>

namespace varnok::cli {

LogPage::LogPage(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {
    if (m_bytes.size() < 4)
        return;
    const std::size_t stated = 4 + ((std::size_t(m_bytes[2]) << 8) | m_bytes[3]);
    const std::size_t end = std::min(stated, m_bytes.size());
    // Each parameter: code (2 bytes), control byte, value length, value.
    for (std::size_t at = 4; at + 4 <= end;) {
        const std::size_t length = m_bytes[at + 3];
        if (at + 4 + length > end)
            break;
        LogParameter parameter;
        parameter.code = static_cast<std::uint16_t>((m_bytes[at] << 8) | m_bytes[at + 1]);
        parameter.value.assign(m_bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               m_bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
        m_parameters.push_back(std::move(parameter));
        at += 4 + length;
    }
}

// The first parameter wins when a code is repeated. The pointer is into this page and must not
// outlive it.
const LogParameter* LogPage::find(std::uint16_t code) const {
    for (const LogParameter& parameter : m_parameters)
        if (parameter.code == code)
            return &parameter;
    return nullptr;
}

std::optional<std::uint64_t> LogPage::counter(std::uint16_t code) const {
    const LogParameter* parameter = find(code);
    if (!parameter || parameter->value.empty() || parameter->value.size() > 8)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint8_t byte : parameter->value)
        value = (value << 8) | byte;
    return value;
}

// Only the low byte is shown: 0x12E also comes out as "2Eh".
std::string hexCode(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02Xh", value & 0xFFu);
    return buffer;
}

}  // namespace varnok::cli
