#include "os/capture/replacements.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace varnok::capture {
namespace {

constexpr std::uint64_t kWindowMask = (std::uint64_t(1) << (8 * Replacements::kWindow)) - 1;
constexpr unsigned kFilterBitsLog2 = 20;  // 128 KiB: few false hits for tens of thousands of strings

}  // namespace

std::uint64_t Replacements::windowKey(const std::uint8_t* bytes) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < kWindow; ++i) key = (key << 8) | bytes[i];
    return key;
}

std::size_t Replacements::filterBit(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kFilterBitsLog2));
}

void Replacements::add(const std::string& from, const std::string& to) {
    if (from.size() < kWindow || to.size() != from.size()) return;
    if (m_filter.empty()) m_filter.assign((std::size_t(1) << kFilterBitsLog2) / 64, 0);
    const auto pair = static_cast<std::uint32_t>(m_pairs.size());
    m_pairs.push_back({from, to});
    const std::uint64_t key = windowKey(reinterpret_cast<const std::uint8_t*>(from.data()));
    m_byWindow[key].push_back(pair);
    const std::size_t bit = filterBit(key);
    m_filter[bit / 64] |= std::uint64_t(1) << (bit % 64);
    m_longest = std::max(m_longest, from.size());
}

void Replacements::find(const std::uint8_t* data, std::size_t size, std::size_t begin, std::size_t end,
                        std::uint32_t first, std::vector<Found>& found) const {
    if (size < kWindow) return;
    end = std::min(end, size - kWindow + 1);
    if (begin >= end) return;
    std::uint64_t key = 0;
    for (std::size_t i = begin; i + 1 < begin + kWindow; ++i) key = (key << 8) | data[i];
    for (std::size_t at = begin; at < end; ++at) {
        key = ((key << 8) | data[at + kWindow - 1]) & kWindowMask;
        const std::size_t bit = filterBit(key);
        if (((m_filter[bit / 64] >> (bit % 64)) & 1) == 0) continue;
        const auto candidates = m_byWindow.find(key);
        if (candidates == m_byWindow.end()) continue;
        for (const std::uint32_t pair : candidates->second) {
            const std::string& from = m_pairs[pair].from;
            if (pair >= first && from.size() <= size - at && std::memcmp(data + at, from.data(), from.size()) == 0)
                found.push_back({pair, at});
        }
    }
}

void Replacements::replaceIn(std::uint8_t* data, std::size_t size) const {
    if (m_pairs.empty() || size < kWindow) return;
    std::vector<Found> found;
    find(data, size, 0, size, 0, found);
    if (found.empty()) return;
    // Each string's turn in order: where it stood before the turns, or where
    // an earlier turn's replacement made it stand (looked for around each
    // replacement, for the later strings only). Where it stands is checked
    // again at its turn, as a later turn may have changed the bytes since.
    std::map<std::uint32_t, std::vector<std::size_t> > pending;
    for (const Found& f : found) pending[f.pair].push_back(f.at);
    std::vector<std::size_t> replaced;
    while (!pending.empty()) {
        const std::uint32_t pair = pending.begin()->first;
        std::vector<std::size_t> at = std::move(pending.begin()->second);
        pending.erase(pending.begin());
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
        const Pair& p = m_pairs[pair];
        const std::size_t length = p.from.size();
        replaced.clear();
        std::size_t next = 0;  // the search goes on after what it replaced
        for (const std::size_t a : at) {
            if (a < next || std::memcmp(data + a, p.from.data(), length) != 0) continue;
            std::memcpy(data + a, p.to.data(), length);
            next = a + length;
            replaced.push_back(a);
        }
        found.clear();
        for (const std::size_t a : replaced)
            find(data, size, a + 1 > m_longest ? a + 1 - m_longest : 0, a + length, pair + 1, found);
        for (const Found& f : found) pending[f.pair].push_back(f.at);
    }
}

void Replacements::replaceIn(std::string& text) const {
    replaceIn(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
}

}  // namespace varnok::capture
