#include "cli/page_parameters.h"

#include "wire/bytes.h"
#include "wire/log_page.h"

namespace varnok::cli {
namespace {

LogParameter parameterOf(const std::uint8_t* page, const wire::log::Parameter& found) {
    return LogParameter{found.code, ParameterValue(page + found.valueOffset, found.length)};
}

}  // namespace

std::vector<LogParameter> LogPage::parameters() const {
    std::vector<LogParameter> parameters;
    wire::log::forEachParameter(m_bytes.data(), m_bytes.size(), [&](const wire::log::Parameter& found) {
        parameters.push_back(parameterOf(m_bytes.data(), found));
    });
    return parameters;
}

std::optional<LogParameter> LogPage::find(std::uint16_t code) const {
    std::optional<LogParameter> first;
    wire::log::forEachParameter(m_bytes.data(), m_bytes.size(), [&](const wire::log::Parameter& found) {
        if (!first && found.code == code)
            first = parameterOf(m_bytes.data(), found);
    });
    return first;
}

std::optional<std::uint64_t> LogPage::counter(std::uint16_t code) const {
    const std::optional<LogParameter> parameter = find(code);
    if (!parameter || parameter->value.empty() || parameter->value.size() > 8)
        return std::nullopt;
    return wire::bigEndian(parameter->value.data(), parameter->value.size());
}

}  // namespace varnok::cli
