// The property values of one host instance, packed into one block of bytes:
// integers as variable-length numbers, text and byte arrays as their bytes.
// An association query holds every instance of a data class while it pairs
// them, and a TCIMValue array spends 16 bytes on each element of a log page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/cim_value.h"

namespace varnok::host {

// A growing block of bytes behind one pointer: its size and room lead it.
class ByteBlock {
public:
    ByteBlock() = default;
    ~ByteBlock() { delete[] m_block; }
    ByteBlock(const ByteBlock&) = delete;
    ByteBlock& operator=(const ByteBlock&) = delete;

    std::size_t size() const { return m_block ? header()[0] : 0; }
    const std::uint8_t* data() const { return m_block ? m_block + kHeader : nullptr; }
    std::uint8_t* data() { return m_block ? m_block + kHeader : nullptr; }
    std::uint8_t operator[](std::size_t at) const { return data()[at]; }
    void push_back(std::uint8_t byte) { append(&byte, 1); }
    void append(const void* bytes, std::size_t count);
    // Makes room for count more bytes at the end and hands them out to be
    // written; without memory for them the block stays as it was.
    std::uint8_t* grow(std::size_t count);
    // Takes out the bytes from start to end, moving those after them down.
    void erase(std::size_t start, std::size_t end);
    // Drops the bytes from size on (a size no larger than the present one).
    void truncate(std::size_t size) {
        if (m_block)
            header()[0] = static_cast<std::uint32_t>(size);
    }
    // Gives back the room beyond the size.
    void shrink();

private:
    static constexpr std::size_t kHeader = 2 * sizeof(std::uint32_t);
    // The room of a new block: enough for the values of most instances, so
    // that filling one seldom moves it (shrink gives the rest back).
    static constexpr std::size_t kFirstRoom = 256;
    const std::uint32_t* header() const { return reinterpret_cast<const std::uint32_t*>(m_block); }
    std::uint32_t* header() { return reinterpret_cast<std::uint32_t*>(m_block); }
    void reallocate(std::size_t room);

    std::uint8_t* m_block = nullptr;  // size, room, then the bytes
};

class PackedValues {
public:
    PackedValues();
    ~PackedValues();
    PackedValues(const PackedValues&) = delete;
    PackedValues& operator=(const PackedValues&) = delete;

    // Sets the value of the property at slot (its place in the class),
    // replacing one set before in its place; a new one goes last.
    void set(std::size_t slot, const NQRVHLX20::TCIMValue& value);
    // The value of slot; nullptr when it was never set. The value lives as
    // long as this object and follows every later set of the slot.
    const NQRVHLX20::TCIMValue* find(std::size_t slot) const;
    // The value of slot, a null value when unset.
    NQRVHLX20::TCIMValue value(std::size_t slot) const;
    bool has(std::size_t slot) const;
    // Reads of one value straight from its bytes, making no TCIMValue:
    // the text of a scalar string; the bits of a scalar integer (not a
    // boolean); the low byte of each integer element of an array, in out
    // (cleared first), false when the slot holds no array.
    std::optional<std::string> text(std::size_t slot) const;
    std::optional<std::uint64_t> integer(std::size_t slot) const;
    bool bytes(std::size_t slot, std::vector<std::uint8_t>& out) const;
    // Each set slot and its value in the order first set.
    template <typename Each>
    void forEach(Each&& each) const {
        std::size_t at = 0;
        std::vector<NQRVHLX20::TCIMValue> elements;  // the room of one array's for the next
        while (at < m_bytes.size()) {
            const std::size_t slot = readNumber(at);
            each(slot, decodeAt(at, &elements));
        }
    }
    // The elements of an integer array where they lie in the block: count
    // elements of width bytes each, low byte first, or with a width of 0
    // LEB128 numbers (zigzagged when the type is signed).
    struct IntegerArray {
        NQRVHLX20::ECIMType type;
        std::size_t count;
        unsigned width;  // 0: LEB128 numbers
        const std::uint8_t* bytes;
    };
    // The same, with each integer array (not a boolean one) handed to
    // eachIntegers instead as its elements where they lie in the block, and
    // the number of bytes they take there: they live until the next set.
    template <typename Each, typename EachIntegers>
    void forEach(Each&& each, EachIntegers&& eachIntegers) const {
        std::size_t at = 0;
        std::vector<NQRVHLX20::TCIMValue> elements;
        while (at < m_bytes.size()) {
            const std::size_t slot = readNumber(at);
            std::size_t length = 0;
            if (const std::optional<IntegerArray> integers = integersAt(at, length))
                eachIntegers(slot, *integers, length);
            else
                each(slot, decodeAt(at, &elements));
        }
    }
    // Gives back the room the last set left over.
    void compact() { m_bytes.shrink(); }

private:
    struct Extra;
    std::uint64_t readNumber(std::size_t& at) const;
    // The value whose kind byte is at; at ends past it. An array's elements
    // are gathered in elements when given (its room kept for the next).
    NQRVHLX20::TCIMValue decodeAt(std::size_t& at, std::vector<NQRVHLX20::TCIMValue>* elements = nullptr) const;
    NQRVHLX20::TCIMValue decodeFrom(const std::uint8_t*& at, std::vector<NQRVHLX20::TCIMValue>* elements) const;
    // The elements of the integer array whose kind byte is at, at then
    // past it and length the number of their bytes; none (at left as it
    // is) when the value there is no such array.
    std::optional<IntegerArray> integersAt(std::size_t& at, std::size_t& length) const;
    // Where the value whose kind byte is at ends.
    std::size_t skipValue(std::size_t at) const;
    // The start of slot's entry (its slot number), or the size when unset.
    std::size_t entryOf(std::size_t slot, std::size_t& valueAt) const;
    // Slot's value as it is kept: its kind byte and the bytes after it, or
    // the value kept whole apart when it did not pack.
    struct Stored {
        std::uint8_t kind = 0;
        const std::uint8_t* at = nullptr;            // past the kind byte
        const NQRVHLX20::TCIMValue* kept = nullptr;  // set when it did not pack
    };
    std::optional<Stored> stored(std::size_t slot) const;
    // Appends an entry: the slot, the value's kind byte and its bytes.
    void encode(std::size_t slot, const NQRVHLX20::TCIMValue& value);
    Extra& extra() const;

    // Slots below kMarkedSlots that are set have their bit in m_marked, so
    // that a slot not set yet (each slot as an instance is filled) is known
    // so without walking the entries.
    static constexpr std::size_t kMarkedSlots = 64;
    ByteBlock m_bytes;
    std::uint64_t m_marked = 0;
    // Values that do not pack (none the collector writes) and the values
    // find has handed out, made on first need.
    mutable std::unique_ptr<Extra> m_extra;
};

}  // namespace varnok::host
