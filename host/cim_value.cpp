// TCIMValue: a type tag and an 8-byte payload; strings, arrays, references and
// datetimes live on the heap and are owned (deep-copied) by the value.
#include "hostapi/cim_value.h"

#include <atomic>

#include "hostapi/hlx_exception.h"

namespace NQRVHLX20 {

// The payload and the two tag fields have to fit in 16 bytes, so a kind of value larger than a
// pointer belongs on the heap behind m_u.
static_assert(sizeof(TCIMValue) <= 16, "a CIM value must stay compact");

namespace {

// Boolean is not counted as an integer here. GetUInt64 admits it by a test of its own, while
// IsInteger says false for it.
bool isIntegerType(ECIMType type) {
    switch (type) {
    case eCIMUInt8:
    case eCIMSInt8:
    case eCIMUInt16:
    case eCIMSInt16:
    case eCIMUInt32:
    case eCIMSInt32:
    case eCIMUInt64:
    case eCIMSInt64:
        return true;
    default:
        return false;
    }
}

bool isSignedType(ECIMType type) {
    return type == eCIMSInt8 || type == eCIMSInt16 || type == eCIMSInt32 || type == eCIMSInt64;
}

// It does not return, so callers need no return statement after it. The message names the type
// held and the one asked for, as in "cannot convert uint8[] to boolean".
[[noreturn]] void refuse(const char* conversion, const TCIMValue& value) {
    throw THLXException(HLX_E_TYPE_MISMATCH, std::string("cannot convert ") + value.GetType().GetName() + " to " +
                                                 conversion);
}

}  // namespace

TCIMValue::TCIMValue(const std::string& text) : m_type(eCIMString), m_isArray(false) {
    m_u.text = new std::string(text);
}

// A null pointer becomes an empty string value, not a null value, because a std::string may not be
// built from a null pointer.
TCIMValue::TCIMValue(const char* text) : TCIMValue(std::string(text ? text : "")) {}

TCIMValue::TCIMValue(const TCIMReference& reference) : m_type(eCIMReference), m_isArray(false) {
    m_u.reference = new TCIMReference(reference);
}

TCIMValue::TCIMValue(const TCIMDateTime& interval) : m_type(eCIMDateTime), m_isArray(false) {
    m_u.interval = new TCIMDateTime(interval);
}

// The elements of an array value. A value never changes once made, so its
// copies share the elements instead of copying them.
struct TCIMValue::SharedElements {
    explicit SharedElements(const std::vector<TCIMValue>& given) : values(given) {}
    std::vector<TCIMValue> values;
    // One for the value that makes the block. CopyFrom adds one, Release takes one off, and
    // whoever takes off the last deletes the block. It is atomic because copies may live on
    // different threads.
    std::atomic<long> references{1};
};

// m_type holds the type of the elements and m_isArray tells the two apart, so every reader of m_u
// has to test m_isArray before m_type. The elements are copied once here.
TCIMValue::TCIMValue(const TCIMType& elementType, int /*flags*/, const std::vector<TCIMValue>& elements)
    : m_type(elementType.GetType()), m_isArray(true) {
    m_u.elements = new SharedElements(elements);
}

TCIMValue::TCIMValue(TCIMValue&& other) noexcept : m_u(other.m_u), m_type(other.m_type), m_isArray(other.m_isArray) {
    // The source is left as a null value that owns nothing. Otherwise both values would free the
    // same heap object.
    other.m_type = eCIMNull;
    other.m_isArray = false;
    other.m_u.bits = 0;
}

TCIMValue& TCIMValue::operator=(const TCIMValue& other) {
    if (this != &other) {
        // The copy is complete before the old payload is released. If an allocation throws, this
        // value keeps what it had, and assigning an element of its own array works because the
        // element is copied before the array goes.
        TCIMValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TCIMValue& TCIMValue::operator=(TCIMValue&& other) noexcept {
    if (this != &other) {
        // The old payload has to go before m_u is overwritten, or its heap object would leak.
        Release();
        m_u = other.m_u;
        m_type = other.m_type;
        m_isArray = other.m_isArray;
        other.m_type = eCIMNull;
        other.m_isArray = false;
        other.m_u.bits = 0;
    }
    return *this;
}

void TCIMValue::Release() noexcept {
    // The array test comes first: an array of strings has m_type eCIMString, but its m_u holds
    // elements and not text.
    if (m_isArray) {
        // fetch_sub returns the count before the subtraction, so 1 means this was the last holder.
        // The acquire and release ordering makes the other holders' uses of the block happen
        // before its deletion.
        if (m_u.elements->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_u.elements;
    } else if (m_type == eCIMString)
        delete m_u.text;
    else if (m_type == eCIMReference)
        delete m_u.reference;
    else if (m_type == eCIMDateTime)
        delete m_u.interval;
    // Back to the null state, so a second call finds nothing to free.
    m_type = eCIMNull;
    m_isArray = false;
    m_u.bits = 0;
}

// Overwrites m_u without freeing it, so the target must own nothing when this is called. Strings,
// references and intervals get a heap object of their own; arrays share one block.
void TCIMValue::CopyFrom(const TCIMValue& other) {
    if (other.m_isArray) {
        m_u.elements = other.m_u.elements;
        // Relaxed order is enough, because the other value holds a reference for the whole call
        // and the count cannot reach zero meanwhile.
        m_u.elements->references.fetch_add(1, std::memory_order_relaxed);
    }
    else if (other.m_type == eCIMString)
        m_u.text = new std::string(*other.m_u.text);
    else if (other.m_type == eCIMReference)
        m_u.reference = new TCIMReference(*other.m_u.reference);
    else if (other.m_type == eCIMDateTime)
        m_u.interval = new TCIMDateTime(*other.m_u.interval);
    else
        m_u.bits = other.m_u.bits;
    // The tags are written after the allocations, so a throwing new leaves them as they were and
    // not naming a payload that was not made.
    m_type = other.m_type;
    m_isArray = other.m_isArray;
}

bool TCIMValue::IsInteger() const { return !m_isArray && isIntegerType(m_type); }

// Keeps the low 8 bits without a range check: 300 comes out as 44.
TCIMValue::operator std::uint8_t() const { return static_cast<std::uint8_t>(GetUInt64()); }

TCIMValue::operator int() const { return static_cast<int>(GetUInt64()); }

TCIMValue::operator std::string() const {
    if (m_isArray)
        refuse("string", *this);
    switch (m_type) {
    case eCIMString:
        return *m_u.text;
    case eCIMBoolean:
        return m_u.bits ? "true" : "false";
    case eCIMReference:
        return m_u.reference->GetPath();
    case eCIMDateTime:
        return m_u.interval->ToString();
    default:
        // The signed test has to come first, because isIntegerType is true for signed types too.
        // With all 64 bits set, a sint64 prints as -1, where the unsigned branch would print
        // 18446744073709551615.
        if (isSignedType(m_type))
            return std::to_string(GetSInt64());
        if (isIntegerType(m_type))
            return std::to_string(m_u.bits);
        // A null value ends here: it has no text form and is refused, not turned into an empty
        // string.
        refuse("string", *this);
    }
}

std::uint64_t TCIMValue::GetUInt64() const {
    if (m_isArray || !(isIntegerType(m_type) || m_type == eCIMBoolean))
        refuse("an integer", *this);
    return m_u.bits;
}

// Reads the same 64 bits as signed, so a uint64 of 2^63 or more comes out negative.
std::int64_t TCIMValue::GetSInt64() const { return static_cast<std::int64_t>(GetUInt64()); }

// Stricter than GetUInt64: a boolean can be read as a number, but a number cannot be read as a
// boolean.
bool TCIMValue::GetBool() const {
    if (m_isArray || m_type != eCIMBoolean)
        refuse("boolean", *this);
    return m_u.bits != 0;
}

// The reference points into this value's own heap string and dies when the value is assigned to or
// destroyed.
const std::string& TCIMValue::GetString() const {
    if (m_isArray || m_type != eCIMString)
        refuse("string", *this);
    return *m_u.text;
}

const std::vector<TCIMValue>& TCIMValue::GetArray() const {
    if (!m_isArray)
        refuse("an array", *this);
    // The vector belongs to the shared block, so it lasts as long as some value still holds that
    // block.
    return m_u.elements->values;
}

const TCIMReference& TCIMValue::GetReference() const {
    if (m_isArray || m_type != eCIMReference)
        refuse("reference", *this);
    return *m_u.reference;
}

const TCIMDateTime& TCIMValue::GetDateTime() const {
    if (m_isArray || m_type != eCIMDateTime)
        refuse("datetime", *this);
    return *m_u.interval;
}

bool TCIMValue::operator==(const TCIMValue& other) const {
    // Type is part of equality: a uint8 of 5 and a uint32 of 5 are different values.
    if (m_type != other.m_type || m_isArray != other.m_isArray)
        return false;
    // Copies of one array share a block and compare equal by its address alone. Otherwise the
    // vectors are compared, which comes back to this operator for each element.
    if (m_isArray)
        return m_u.elements == other.m_u.elements || m_u.elements->values == other.m_u.elements->values;
    switch (m_type) {
    case eCIMString:
        return *m_u.text == *other.m_u.text;
    case eCIMReference:
        return *m_u.reference == *other.m_u.reference;
    case eCIMDateTime:
        return *m_u.interval == *other.m_u.interval;
    default:
        return m_u.bits == other.m_u.bits;
    }
}

}  // namespace NQRVHLX20
