#include "cli/page_parameters.h"

#include <algorithm>

#include "wire/bytes.h"
#include "wire/log_page.h"

namespace varnok::cli {

LogPage::LogPage(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {
    wire::log::forEachParameter(m_bytes.data(), m_bytes.size(), [&](const wire::log::Parameter& found) {
        LogParameter parameter;
        parameter.code = found.code;
        const auto value = m_bytes.begin() + static_cast<std::ptrdiff_t>(found.valueOffset);
        parameter.value.assign(value, value + found.length);
        m_parameters.push_back(std::move(parameter));
    });
}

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
    return wire::bigEndian(parameter->value.data(), parameter->value.size());
}

}  // namespace varnok::cli
