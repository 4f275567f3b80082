// Reading the parameters of a SCSI log page as a drive returned it: page code,
// parameters by code, and their values as counters. Nothing here trusts the
// lengths the page states; what does not fit is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/log_page.h"

namespace varnok::cli {

struct LogParameter {
    std::uint16_t code = 0;
    std::vector<std::uint8_t> value;
};

class LogPage {
public:
    explicit LogPage(std::vector<std::uint8_t> bytes);

    // Bits 5-0 of byte 0; the DS and SPF flags are not part of it.
    std::uint8_t pageCode() const { return m_bytes.empty() ? 0 : m_bytes[0] & wire::log::kPageCodeMask; }
    // A page with a non-zero subpage is not the page its code names.
    bool isSubpage() const {
        return m_bytes.size() > 1 && (m_bytes[0] & wire::log::kSubpageFormat) && m_bytes[1] != 0;
    }
    const std::vector<LogParameter>& parameters() const { return m_parameters; }
    const LogParameter* find(std::uint16_t code) const;
    // A parameter's value as a big-endian number of at most 8 bytes.
    std::optional<std::uint64_t> counter(std::uint16_t code) const;

private:
    std::vector<std::uint8_t> m_bytes;
    std::vector<LogParameter> m_parameters;
};


}  // namespace varnok::cli
