// Reading the parameters of a SCSI log page as a drive returned it: page code,
// parameters by code, and their values as counters. Nothing here trusts the
// lengths the page states; what does not fit is left out. The page keeps its
// bytes only: its parameters are read from them when asked for, their values
// pointing into the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "wire/log_page.h"

namespace varnok::cli {

// The value bytes of a parameter, inside the page that holds them.
class ParameterValue {
public:
    ParameterValue() = default;
    ParameterValue(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint8_t operator[](std::size_t index) const { return m_data[index]; }
    std::uint8_t back() const { return m_data[m_size - 1]; }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

// Valid while the page it was read from lives, unmoved.
struct LogParameter {
    std::uint16_t code = 0;
    ParameterValue value;
};

class LogPage {
public:
    explicit LogPage(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    // Bits 5-0 of byte 0; the DS and SPF flags are not part of it.
    std::uint8_t pageCode() const { return m_bytes.empty() ? 0 : m_bytes[0] & wire::log::kPageCodeMask; }
    // A page with a non-zero subpage is not the page its code names.
    bool isSubpage() const {
        return m_bytes.size() > 1 && (m_bytes[0] & wire::log::kSubpageFormat) && m_bytes[1] != 0;
    }
    // In page order.
    std::vector<LogParameter> parameters() const;
    // The first parameter of a code.
    std::optional<LogParameter> find(std::uint16_t code) const;
    // A parameter's value as a big-endian number of at most 8 bytes.
    std::optional<std::uint64_t> counter(std::uint16_t code) const;

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace varnok::cli
