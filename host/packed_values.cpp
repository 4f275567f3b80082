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

// Writes number at out, which has room for ten bytes; returns its end.
std::uint8_t* writeNumber(std::uint8_t* out, std::uint64_t number) {
    while (number >= 0x80) {
        *out++ = static_cast<std::uint8_t>(number | 0x80);
        number >>= 7;
    }
    *out++ = static_cast<std::uint8_t>(number);
    return out;
}

// How many bytes writeNumber writes for number.
std::size_t numberLength(std::uint64_t number) {
    std::size_t length = 1;
    while (number >= 0x80) {
        number >>= 7;
        ++length;
    }
    return length;
}

// The number at at, which ends past it; a one-byte number (the slots, the
// lengths of short text) is read without the loop.
inline std::uint64_t takeNumber(const std::uint8_t*& at) {
    std::uint64_t byte = *at++;
    if (!(byte & 0x80))
        return byte;
    std::uint64_t number = byte & 0x7F;
    for (unsigned shift = 7;; shift += 7) {
        byte = *at++;
        number |= (byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return number;
    }
}

inline void passNumber(const std::uint8_t*& at) {
    while (*at++ & 0x80) {
    }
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

std::uint8_t* ByteBlock::grow(std::size_t count) {
    const std::size_t before = size();
    if (count > std::numeric_limits<std::uint32_t>::max() - kHeader - before)
        throw std::length_error("the values of an instance exceed 4 GiB");
    const std::size_t needed = before + count;
    const std::size_t room = m_block ? header()[1] : 0;
    if (needed > room)
        reallocate(std::max<std::size_t>({needed, 2 * room, kFirstRoom}));
    header()[0] = static_cast<std::uint32_t>(needed);
    return data() + before;
}

void ByteBlock::append(const void* bytes, std::size_t count) {
    if (count == 0)
        return;
    std::memcpy(grow(count), bytes, count);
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
    const std::uint8_t* bytes = m_bytes.data();
    const std::uint8_t* next = bytes + at;
    const std::uint64_t number = takeNumber(next);
    at = static_cast<std::size_t>(next - bytes);
    return number;
}

void PackedValues::encode(std::size_t slot, const TCIMValue& value) {
    // One reservation of the block per entry: room for the leading numbers
    // at their longest and the tail, written in place and cut to its end.
    constexpr std::size_t kLongestHead = 10 + 1 + 5 * 10;
    auto reserve = [&](std::size_t tail) { return writeNumber(m_bytes.grow(kLongestHead + tail), slot); };
    auto finish = [&](const std::uint8_t* end) { m_bytes.truncate(static_cast<std::size_t>(end - m_bytes.data())); };
    const ECIMType type = value.GetType().GetType();
    if (!packs(value)) {
        Extra& kept = extra();
        std::uint8_t* at = reserve(0);
        *at++ = kOther;
        at = writeNumber(at, kept.other.size());
        kept.other.push_back(value);
        finish(at);
        return;
    }
    auto putText = [&](const std::string& text) {
        std::uint8_t* at = reserve(text.size());
        *at++ = type;
        at = writeNumber(at, text.size());
        std::memcpy(at, text.data(), text.size());
        finish(at + text.size());
    };
    if (!value.IsArray()) {
        if (type == eCIMString) {
            putText(value.GetString());
            return;
        }
        if (type == eCIMReference) {
            putText(value.GetReference().GetPath());
            return;
        }
        std::uint8_t* at = reserve(0);
        *at++ = type;
        if (isNumeric(type)) {
            at = writeNumber(at, zigzag(type, value.GetUInt64()));
        } else if (type == eCIMDateTime) {
            const TCIMDateTime& interval = value.GetDateTime();
            for (std::uint32_t part : {interval.GetDays(), interval.GetHours(), interval.GetMinutes(),
                                       interval.GetSeconds(), interval.GetMicroseconds()})
                at = writeNumber(at, part);
        }
        finish(at);
        return;
    }
    const std::vector<TCIMValue>& elements = value.GetArray();
    if (type == eCIMString) {
        std::size_t tail = 0;
        for (const TCIMValue& element : elements)
            tail += numberLength(element.GetString().size()) + element.GetString().size();
        std::uint8_t* at = reserve(tail);
        *at++ = static_cast<std::uint8_t>(type | kArray);
        at = writeNumber(at, elements.size());
        for (const TCIMValue& element : elements) {
            const std::string& text = element.GetString();
            at = writeNumber(at, text.size());
            std::memcpy(at, text.data(), text.size());
            at += text.size();
        }
        finish(at);
        return;
    }
    // At the type's width when every element fits it, written so in one
    // pass; an element that does not fit starts the entry again with each
    // element as a variable-length number.
    const unsigned width = widthOf(type);
    if (elements.size() > std::numeric_limits<std::uint32_t>::max() / width)
        throw std::length_error("the values of an instance exceed 4 GiB");
    const std::size_t entryStart = m_bytes.size();
    std::uint8_t* at = reserve(elements.size() * width);
    *at++ = static_cast<std::uint8_t>(type | kArray | kFixedWidth);
    at = writeNumber(at, elements.size());
    bool fixed = true;
    for (const TCIMValue& element : elements) {
        const std::uint64_t bits = element.GetUInt64();
        if (widen(type, bits, width) != bits) {
            fixed = false;
            break;
        }
        for (unsigned i = 0; i < width; ++i)
            *at++ = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    if (fixed) {
        finish(at);
        return;
    }
    m_bytes.truncate(entryStart);
    std::size_t tail = 0;
    for (const TCIMValue& element : elements)
        tail += numberLength(zigzag(type, element.GetUInt64()));
    at = reserve(tail);
    *at++ = static_cast<std::uint8_t>(type | kArray);
    at = writeNumber(at, elements.size());
    for (const TCIMValue& element : elements)
        at = writeNumber(at, zigzag(type, element.GetUInt64()));
    finish(at);
}

TCIMValue PackedValues::decodeAt(std::size_t& offset, std::vector<TCIMValue>* elements) const {
    const std::uint8_t* const bytes = m_bytes.data();
    const std::uint8_t* at = bytes + offset;
    TCIMValue value = decodeFrom(at, elements);
    offset = static_cast<std::size_t>(at - bytes);
    return value;
}

TCIMValue PackedValues::decodeFrom(const std::uint8_t*& at, std::vector<TCIMValue>* given) const {
    const std::uint8_t kind = *at++;
    const ECIMType type = static_cast<ECIMType>(kind & kTypeMask);
    auto text = [&]() {
        const std::size_t length = takeNumber(at);
        std::string out(reinterpret_cast<const char*>(at), length);
        at += length;
        return out;
    };
    if (kind & kOther)
        return m_extra->other[takeNumber(at)];
    if (!(kind & kArray)) {
        if (isNumeric(type))
            return TCIMValue::FromInteger(type, unzigzag(type, takeNumber(at)));
        switch (type) {
        case eCIMString: return TCIMValue(text());
        case eCIMReference: return TCIMValue(TCIMReference(text()));
        case eCIMDateTime: {
            std::uint32_t parts[5];
            for (std::uint32_t& part : parts)
                part = static_cast<std::uint32_t>(takeNumber(at));
            return TCIMValue(TCIMDateTime(parts[0], parts[1], parts[2], parts[3], parts[4]));
        }
        default: return TCIMValue();
        }
    }
    const std::size_t count = takeNumber(at);
    std::vector<TCIMValue> own;
    std::vector<TCIMValue>& elements = given ? *given : own;
    elements.clear();
    elements.reserve(count);
    const unsigned width = widthOf(type);
    if (type == eCIMString) {
        for (std::size_t i = 0; i < count; ++i)
            elements.emplace_back(text());
    } else if (kind & kFixedWidth) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t bits = 0;
            for (unsigned b = 0; b < width; ++b)
                bits |= static_cast<std::uint64_t>(at[b]) << (8 * b);
            at += width;
            elements.push_back(TCIMValue::FromInteger(type, widen(type, bits, width)));
        }
    } else {
        for (std::size_t i = 0; i < count; ++i)
            elements.push_back(TCIMValue::FromInteger(type, unzigzag(type, takeNumber(at))));
    }
    return TCIMValue(TCIMType(type), 0, elements);
}

namespace {

// Where the value whose kind byte is at ends.
const std::uint8_t* pastValue(const std::uint8_t* at) {
    const std::uint8_t kind = *at++;
    const ECIMType type = static_cast<ECIMType>(kind & kTypeMask);
    if (kind & kOther) {
        passNumber(at);
        return at;
    }
    if (!(kind & kArray)) {
        if (isNumeric(type)) {
            passNumber(at);
        } else if (type == eCIMString || type == eCIMReference) {
            const std::size_t length = takeNumber(at);
            at += length;
        } else if (type == eCIMDateTime) {
            for (int part = 0; part < 5; ++part)
                passNumber(at);
        }
        return at;
    }
    const std::size_t count = takeNumber(at);
    if (kind & kFixedWidth)
        return at + count * widthOf(type);
    for (std::size_t i = 0; i < count; ++i) {
        if (type == eCIMString) {
            const std::size_t length = takeNumber(at);
            at += length;
        } else {
            passNumber(at);
        }
    }
    return at;
}

}  // namespace

std::size_t PackedValues::skipValue(std::size_t at) const {
    const std::uint8_t* bytes = m_bytes.data();
    return static_cast<std::size_t>(pastValue(bytes + at) - bytes);
}

std::size_t PackedValues::entryOf(std::size_t slot, std::size_t& valueAt) const {
    const std::size_t size = m_bytes.size();
    if (slot < kMarkedSlots && !(m_marked >> slot & 1))
        return size;
    const std::uint8_t* const bytes = m_bytes.data();
    const std::uint8_t* const end = bytes + size;
    const std::uint8_t* at = bytes;
    while (at < end) {
        const std::uint8_t* start = at;
        if (takeNumber(at) == slot) {
            valueAt = static_cast<std::size_t>(at - bytes);
            return static_cast<std::size_t>(start - bytes);
        }
        at = pastValue(at);
    }
    return size;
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
        encode(slot, value);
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
    if (slot < kMarkedSlots)
        m_marked |= std::uint64_t(1) << slot;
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

std::optional<PackedValues::Stored> PackedValues::stored(std::size_t slot) const {
    std::size_t valueAt = 0;
    if (entryOf(slot, valueAt) == m_bytes.size())
        return std::nullopt;
    Stored value;
    value.at = m_bytes.data() + valueAt;
    value.kind = *value.at++;
    if (value.kind & kOther)
        value.kept = &m_extra->other[takeNumber(value.at)];
    return value;
}

std::optional<std::string> PackedValues::text(std::size_t slot) const {
    std::optional<Stored> value = stored(slot);
    if (!value)
        return std::nullopt;
    if (const TCIMValue* kept = value->kept) {
        if (kept->IsArray() || kept->GetType().GetType() != eCIMString)
            return std::nullopt;
        return kept->GetString();
    }
    if (value->kind != eCIMString)
        return std::nullopt;
    const std::size_t length = takeNumber(value->at);
    return std::string(reinterpret_cast<const char*>(value->at), length);
}

std::optional<std::uint64_t> PackedValues::integer(std::size_t slot) const {
    std::optional<Stored> value = stored(slot);
    if (!value)
        return std::nullopt;
    if (const TCIMValue* kept = value->kept) {
        if (!kept->IsInteger())
            return std::nullopt;
        return kept->GetUInt64();
    }
    const ECIMType type = static_cast<ECIMType>(value->kind);
    if (type < eCIMUInt8 || type > eCIMSInt64)
        return std::nullopt;
    return unzigzag(type, takeNumber(value->at));
}

bool PackedValues::bytes(std::size_t slot, std::vector<std::uint8_t>& out) const {
    out.clear();
    std::optional<Stored> value = stored(slot);
    if (!value)
        return false;
    if (const TCIMValue* kept = value->kept) {
        if (!kept->IsArray())
            return false;
        out.reserve(kept->GetArray().size());
        for (const TCIMValue& element : kept->GetArray())
            if (element.IsInteger())
                out.push_back(static_cast<std::uint8_t>(element.GetUInt64()));
        return true;
    }
    const std::uint8_t kind = value->kind;
    const std::uint8_t* at = value->at;
    if (!(kind & kArray))
        return false;
    const ECIMType type = static_cast<ECIMType>(kind & kTypeMask);
    // Every element of a packed array has the array's type.
    if (type < eCIMUInt8 || type > eCIMSInt64)
        return true;
    const std::size_t count = takeNumber(at);
    if (kind & kFixedWidth) {
        const unsigned width = widthOf(type);
        if (width == 1) {
            out.assign(at, at + count);
            return true;
        }
        out.resize(count);
        for (std::size_t i = 0; i < count; ++i, at += width)
            out[i] = *at;  // the low byte leads
        return true;
    }
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(unzigzag(type, takeNumber(at)));
    return true;
}

std::optional<PackedValues::IntegerArray> PackedValues::integersAt(std::size_t& offset, std::size_t& length) const {
    const std::uint8_t* const bytes = m_bytes.data();
    const std::uint8_t* at = bytes + offset;
    const std::uint8_t kind = *at++;
    const ECIMType type = static_cast<ECIMType>(kind & kTypeMask);
    if ((kind & kOther) || !(kind & kArray) || type < eCIMUInt8 || type > eCIMSInt64)
        return std::nullopt;
    IntegerArray integers;
    integers.type = type;
    integers.count = takeNumber(at);
    integers.width = (kind & kFixedWidth) ? widthOf(type) : 0;
    integers.bytes = at;
    const std::uint8_t* const end = pastValue(bytes + offset);
    length = static_cast<std::size_t>(end - at);
    offset = static_cast<std::size_t>(end - bytes);
    return integers;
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
