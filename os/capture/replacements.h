// Byte strings, each with its replacement of the same length, replaced in a
// buffer as if each in turn, in the order given, were replaced over the whole
// buffer: its occurrences from the left, the search going on after each one
// it replaced, every later string looked for in what the earlier ones made.
// All are found in one pass over the buffer: a table of their leading
// windows, looked up at every position, and a full compare on a hit; only
// around what a replacement changed is the buffer looked at again. The cost
// grows with the buffer and with what is replaced, not with the number of
// strings, so that the serials of thousands of drives are looked for in every
// page of a capture in the time of reading it a few times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace varnok::capture {

class Replacements {
public:
    // Strings shorter than kWindow, or whose replacement is not of their
    // length, are not taken.
    static constexpr std::size_t kWindow = 6;

    void add(const std::string& from, const std::string& to);
    bool empty() const { return m_pairs.empty(); }

    void replaceIn(std::uint8_t* data, std::size_t size) const;
    void replaceIn(std::string& text) const;

private:
    struct Pair {
        std::string from, to;
    };
    struct Found {
        std::uint32_t pair;
        std::size_t at;
    };

    static std::uint64_t windowKey(const std::uint8_t* bytes);
    static std::size_t filterBit(std::uint64_t key);
    // The pairs from first on whose string stands in data at a position of
    // [begin, end), appended to found.
    void find(const std::uint8_t* data, std::size_t size, std::size_t begin, std::size_t end, std::uint32_t first,
              std::vector<Found>& found) const;

    std::vector<Pair> m_pairs;  // in the order they are replaced
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t> > m_byWindow;  // ascending
    std::vector<std::uint64_t> m_filter;  // a bit for each hashed leading window
    std::size_t m_longest = 0;
};

}  // namespace varnok::capture
