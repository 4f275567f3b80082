// An entry is the slot number, a kind byte and the value's bytes. Numbers are
// LEB128 (seven bits a byte, low first); a signed integer is zigzagged first
// so that a small negative one stays short. The kind byte holds the type tag
// in its low four bits, with flags above it.
#include "host/packed_values.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace varnok::host {

using namespace NQRVHLX20;

namespace {

constexpr std::uint8_t kTypeMask = 0x0F;
constexpr std::uint8_t kArray = 0x10;
constexpr std::uint8_t kFixedWidth = 0x20;  // integer elements of the type's own width
constexpr std::uint8_t kOther = 0x40;       // kept whole apart; the number is its index

bool isSigned(ECIMType type) {
    return type == eCIMSInt8 || type == eCIMSInt16 || type == eCIMSInt32 || type == eCIMSInt64;
}

// Integers and booleans: what packs as a number.
bool isNumeric(ECIMType type) { return type >= eCIMBoolean && type <= eCIMSInt64; }

// Bytes of an element of an array packed at its own width.
unsigned widthOf(ECIMType type) {
    switch (type) {
    case eCIMUInt16:
    case eCIMSInt16: return 2;
    case eCIMUInt32:
    case eCIMSInt32: return 4;
    case eCIMUInt64:
    case eCIMSInt64: return 8;
    default: return 1;
    }
}

// The 64-bit pattern that width bytes of bits stand for.
std::uint64_t widen(ECIMType type, std::uint64_t bits, unsigned width) {
    if (width == 8)
        return bits;
    const unsigned shift = 64 - 8 * width;
    if (isSigned(type))
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(bits << shift) >> shift);
    return (bits << shift) >> shift;
}

std::uint64_t zigzag(ECIMType type, std::uint64_t bits) {
    if (!isSigned(type))
        return bits;
    return (bits << 1) ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(bits) >> 63);
}

std::uint64_t unzigzag(ECIMType type, std::uint64_t number) {
    if (!isSigned(type))
        return number;
    return (number >> 1) ^ (0 - (number & 1));
}

void putNumber(ByteBlock& out, std::uint64_t number) {
    while (number >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(number | 0x80));
        number >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(number));
}

void putText(ByteBlock& out, const std::string& text) {
    putNumber(out, text.size());
    out.append(text.data(), text.size());
}

// Whether the value packs: a scalar of any type, or an array of integers,
// booleans or text whose elements are all scalars of the array's type.
bool packs(const TCIMValue& value) {
    const ECIMType type = value.GetType().GetType();
    if (!value.IsArray())
        return isNumeric(type) || type == eCIMNull || type == eCIMString || type == eCIMReference ||
               type == eCIMDateTime;
    if (!isNumeric(type) && type != eCIMString)
        return false;
    for (const TCIMValue& element : value.GetArray())
        if (element.IsArray() || element.GetType().GetType() != type)
            return false;
    return true;
}

}  // namespace

struct PackedValues::Extra {
    std::vector<TCIMValue> other;
    std::vector<std::pair<std::size_t, std::unique_ptr<TCIMValue> > > handedOut;
};

void ByteBlock::reallocate(std::size_t room) {
    const std::size_t count = size();
    std::uint8_t* block = new std::uint8_t[kHeader + room];
    if (count)
        std::memcpy(block + kHeader, data(), count);
    delete[] m_block;
    m_block = block;
    header()[0] = static_cast<std::uint32_t>(count);
    header()[1] = static_cast<std::uint32_t>(room);
}

void ByteBlock::append(const void* bytes, std::size_t count) {
    if (count == 0)
        return;
    const std::size_t needed = size() + count;
    if (needed > std::numeric_limits<std::uint32_t>::max() - kHeader)
        throw std::length_error("the values of an instance exceed 4 GiB");
    const std::size_t room = m_block ? header()[1] : 0;
    if (needed > room)
        reallocate(std::max<std::size_t>({needed, 2 * room, 32}));
    std::memcpy(data() + header()[0], bytes, count);
    header()[0] = static_cast<std::uint32_t>(needed);
}

void ByteBlock::erase(std::size_t start, std::size_t end) {
    std::uint8_t* bytes = data();
    std::memmove(bytes + start, bytes + end, size() - end);
    header()[0] -= static_cast<std::uint32_t>(end - start);
}

void ByteBlock::shrink() {
    if (!m_block || header()[1] == header()[0])
        return;
    // Only room is given back: without memory for the smaller block the
    // larger one stays.
    try {
        reallocate(header()[0]);
    } catch (const std::bad_alloc&) {
    }
}

PackedValues::PackedValues() = default;
PackedValues::~PackedValues() = default;

PackedValues::Extra& PackedValues::extra() const {
    if (!m_extra)
        m_extra = std::make_unique<Extra>();
    return *m_extra;
}

std::uint64_t PackedValues::readNumber(std::size_t& at) const {
    std::uint64_t number = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t byte = m_bytes[at++];
        number |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return number;
    }
}

void PackedValues::encode(const TCIMValue& value) {
    ByteBlock& out = m_bytes;
    const ECIMType type = value.GetType().GetType();
    if (!packs(value)) {
        Extra& kept = extra();
        out.push_back(kOther);
        putNumber(out, kept.other.size());
        kept.other.push_back(value);
        return;
    }
    if (!value.IsArray()) {
        out.push_back(type);
        if (isNumeric(type))
            putNumber(out, zigzag(type, value.GetUInt64()));
        else if (type == eCIMString)
            putText(out, value.GetString());
        else if (type == eCIMReference)
            putText(out, value.GetReference().GetPath());
        else if (type == eCIMDateTime) {
            const TCIMDateTime& interval = value.GetDateTime();
            for (std::uint32_t part : {interval.GetDays(), interval.GetHours(), interval.GetMinutes(),
                                       interval.GetSeconds(), interval.GetMicroseconds()})
                putNumber(out, part);
        }
        return;
    }
    const std::vector<TCIMValue>& elements = value.GetArray();
    if (type == eCIMString) {
        out.push_back(static_cast<std::uint8_t>(type | kArray));
        putNumber(out, elements.size());
        for (const TCIMValue& element : elements)
            putText(out, element.GetString());
        return;
    }
    const unsigned width = widthOf(type);
    bool fixed = true;
    for (const TCIMValue& element : elements)
        if (widen(type, element.GetUInt64(), width) != element.GetUInt64())
            fixed = false;
    out.push_back(static_cast<std::uint8_t>(type | kArray | (fixed ? kFixedWidth : 0)));
    putNumber(out, elements.size());
    for (const TCIMValue& element : elements) {
        const std::uint64_t bits = element.GetUInt64();
        if (!fixed) {
            putNumber(out, zigzag(type, bits));
            continue;
        }
        for (unsigned i = 0; i < width; ++i)
            out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
}

TCIMValue PackedValues::decodeAt(std::size_t& at) const {
    const std::uint8_t kind = m_bytes[at++];
    const ECIMType type = static_cast<ECIMType>(kind & kTypeMask);
    auto text = [&]() {
        const std::size_t length = readNumber(at);
        std::string out(reinterpret_cast<const char*>(m_bytes.data()) + at, length);
        at += length;
        return out;
    };
    if (kind & kOther)
        return m_extra->other[readNumber(at)];
    if (!(kind & kArray)) {
        if (isNumeric(type))
            return TCIMValue::FromInteger(type, unzigzag(type, readNumber(at)));
        switch (type) {
        case eCIMString: return TCIMValue(text());
        case eCIMReference: return TCIMValue(TCIMReference(text()));
        case eCIMDateTime: {
            std::uint32_t parts[5];
            for (std::uint32_t& part : parts)
                part = static_cast<std::uint32_t>(readNumber(at));
            return TCIMValue(TCIMDateTime(parts[0], parts[1], parts[2], parts[3], parts[4]));
        }
        default: return TCIMValue();
        }
    }
    const std::size_t count = readNumber(at);
    std::vector<TCIMValue> elements;
    elements.reserve(count);
    const unsigned width = widthOf(type);
    for (std::size_t i = 0; i < count; ++i) {
        if (type == eCIMString) {
            elements.emplace_back(text());
        } else if (kind & kFixedWidth) {
            std::uint64_t bits = 0;
            for (unsigned b = 0; b < width; ++b)
                bits |= static_cast<std::uint64_t>(m_bytes[at++]) << (8 * b);
            elements.push_back(TCIMValue::FromInteger(type, widen(type, bits, width)));
        } else {
            elements.push_back(TCIMValue::FromInteger(type, unzigzag(type, readNumber(at))));
        }
    }
    return TCIMValue(TCIMType(type), 0, elements);
}

std::size_t PackedValues::skipValue(std::size_t at) const {
    const std::uint8_t kind = m_bytes[at++];
    const ECIMType type = static_cast<ECIMType>(kind & kTypeMask);
    auto skipText = [&]() {
        const std::size_t length = readNumber(at);
        at += length;
    };
    if (kind & kOther) {
        readNumber(at);
        return at;
    }
    if (!(kind & kArray)) {
        if (isNumeric(type))
            readNumber(at);
        else if (type == eCIMString || type == eCIMReference)
            skipText();
        else if (type == eCIMDateTime)
            for (int part = 0; part < 5; ++part)
                readNumber(at);
        return at;
    }
    const std::size_t count = readNumber(at);
    if (kind & kFixedWidth)
        return at + count * widthOf(type);
    for (std::size_t i = 0; i < count; ++i) {
        if (type == eCIMString)
            skipText();
        else
            readNumber(at);
    }
    return at;
}

std::size_t PackedValues::entryOf(std::size_t slot, std::size_t& valueAt) const {
    std::size_t at = 0;
    while (at < m_bytes.size()) {
        const std::size_t start = at;
        if (readNumber(at) == slot) {
            valueAt = at;
            return start;
        }
        at = skipValue(at);
    }
    return m_bytes.size();
}

void PackedValues::set(std::size_t slot, const TCIMValue& value) {
    // Whatever may fail comes first: a set that finds no memory leaves the
    // values as they were.
    TCIMValue* given = nullptr;
    if (m_extra)
        for (auto& entry : m_extra->handedOut)
            if (entry.first == slot)
                given = entry.second.get();
    TCIMValue replacement = given ? value : TCIMValue();
    std::size_t valueAt = 0;
    const std::size_t start = entryOf(slot, valueAt);
    const std::size_t before = m_bytes.size();
    const std::size_t othersBefore = m_extra ? m_extra->other.size() : 0;
    try {
        putNumber(m_bytes, slot);
        encode(value);
    } catch (...) {
        m_bytes.truncate(before);
        if (m_extra)
            m_extra->other.resize(othersBefore);
        throw;
    }
    if (start != before) {
        // The new entry, written last, takes the old one's place.
        const std::size_t end = skipValue(valueAt);
        std::uint8_t* bytes = m_bytes.data();
        std::rotate(bytes + start, bytes + before, bytes + m_bytes.size());
        const std::size_t length = m_bytes.size() - before;
        m_bytes.erase(start + length, end + length);
    }
    if (given)
        *given = std::move(replacement);
}

bool PackedValues::has(std::size_t slot) const {
    std::size_t valueAt = 0;
    return entryOf(slot, valueAt) != m_bytes.size();
}

TCIMValue PackedValues::value(std::size_t slot) const {
    std::size_t valueAt = 0;
    if (entryOf(slot, valueAt) == m_bytes.size())
        return TCIMValue();
    return decodeAt(valueAt);
}

const TCIMValue* PackedValues::find(std::size_t slot) const {
    std::size_t valueAt = 0;
    if (entryOf(slot, valueAt) == m_bytes.size())
        return nullptr;
    Extra& kept = extra();
    for (const auto& given : kept.handedOut)
        if (given.first == slot)
            return given.second.get();
    kept.handedOut.emplace_back(slot, std::make_unique<TCIMValue>(decodeAt(valueAt)));
    return kept.handedOut.back().second.get();
}

}  // namespace varnok::host
