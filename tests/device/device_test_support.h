// Small helpers of the device tests: the calls the simulated machine
// received, little-endian fields of request bytes, inquiry data replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "os/sim/sim_machine.h"

namespace devtest {

inline std::vector<varnok::sim::SimCall> callsOf(const varnok::sim::SimMachine& machine, const std::string& api,
                                                 std::uint32_t code = 0) {
    std::vector<varnok::sim::SimCall> found;
    for (const varnok::sim::SimCall& call : machine.calls())
        if (call.api == api && (code == 0 || call.code == code)) found.push_back(call);
    return found;
}

inline std::uint64_t field(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t(bytes.at(at + i)) << (8 * i);
    return value;
}

// Backslashes doubled, for paths written into a machine description.
inline std::string jsonEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

inline std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02x ", byte);
        text += two;
    }
    return text;
}

// A raw IOCTL_SCSI_GET_INQUIRY_DATA reply, laid out byte by byte.
class inquiryReply {
public:
    explicit inquiryReply(std::size_t size) : m_bytes(size, 0) {}

    inquiryReply& buses(std::uint8_t count) {
        m_bytes.at(0) = count;
        return *this;
    }
    inquiryReply& busOffset(unsigned bus, std::uint32_t offset) {
        put32(4 + 8 * bus + 4, offset);
        return *this;
    }
    // An entry header at offset and, as far as the reply holds them, its 36
    // inquiry bytes (peripheral byte, vendor, product).
    inquiryReply& entry(std::size_t offset, std::uint8_t path, std::uint8_t target, std::uint8_t lun, bool claimed,
                        std::uint32_t next, std::uint8_t peripheral, const std::string& vendor,
                        const std::string& product) {
        std::vector<std::uint8_t> entryBytes(48, 0);
        entryBytes[0] = path;
        entryBytes[1] = target;
        entryBytes[2] = lun;
        entryBytes[3] = claimed ? 1 : 0;
        entryBytes[4] = 36;
        for (int i = 0; i < 4; ++i) entryBytes[8 + i] = std::uint8_t(next >> (8 * i));
        entryBytes[12] = peripheral;
        entryBytes[12 + 2] = 5;
        for (std::size_t i = 0; i < 8; ++i) entryBytes[12 + 8 + i] = i < vendor.size() ? vendor[i] : ' ';
        for (std::size_t i = 0; i < 16; ++i) entryBytes[12 + 16 + i] = i < product.size() ? product[i] : ' ';
        for (std::size_t i = 0; i < 4; ++i) entryBytes[12 + 32 + i] = '1';
        for (std::size_t i = 0; i < entryBytes.size() && offset + i < m_bytes.size(); ++i)
            m_bytes[offset + i] = entryBytes[i];
        return *this;
    }
    std::string hex() const { return hexOf(m_bytes); }

private:
    void put32(std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) m_bytes.at(at + i) = std::uint8_t(value >> (8 * i));
    }
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace devtest
