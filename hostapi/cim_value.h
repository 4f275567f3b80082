// TCIMValue: one CIM value (scalar or array) as the host object model passes it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hostapi/cim_type.h"
#include "hostapi/hlxcore_api.h"

namespace NQRVHLX20 {

// A value is 16 bytes: a type tag and an inline payload; strings, arrays,
// references and datetimes keep their data on the heap, owned by the value
// (an array's elements shared by its copies: a value never changes).
// A log page of 65535 bytes becomes 65535 of these, so size matters.
class TCIMValue {
public:
    TCIMValue() noexcept : m_type(eCIMNull), m_isArray(false) { m_u.bits = 0; }
    HLXCORE_API explicit TCIMValue(const std::string& text);
    HLXCORE_API explicit TCIMValue(const char* text);
    explicit TCIMValue(std::uint8_t value) noexcept : TCIMValue(eCIMUInt8, value) {}
    explicit TCIMValue(std::uint16_t value) noexcept : TCIMValue(eCIMUInt16, value) {}
    explicit TCIMValue(std::uint32_t value) noexcept : TCIMValue(eCIMUInt32, value) {}
    explicit TCIMValue(std::uint64_t value) noexcept : TCIMValue(eCIMUInt64, value) {}
    explicit TCIMValue(bool value) noexcept : TCIMValue(eCIMBoolean, value ? 1u : 0u) {}
    HLXCORE_API explicit TCIMValue(const TCIMReference& reference);
    HLXCORE_API explicit TCIMValue(const TCIMDateTime& interval);
    // An array of elements of elementType; flags is reserved and passed as 0.
    HLXCORE_API TCIMValue(const TCIMType& elementType, int flags, const std::vector<TCIMValue>& elements);
    // An integer of any integer type, given as its 64-bit pattern (signed types sign-extended).
    static TCIMValue FromInteger(ECIMType type, std::uint64_t bits) noexcept { return TCIMValue(type, bits); }

    // A value without heap data (an integer, a boolean, null) is copied and
    // destroyed in place: a page's bytes are copied by the thousand.
    TCIMValue(const TCIMValue& other) : m_u(other.m_u), m_type(other.m_type), m_isArray(other.m_isArray) {
        if (OwnsHeap()) {
            m_type = eCIMNull;
            m_isArray = false;
            m_u.bits = 0;
            CopyFrom(other);
        }
    }
    HLXCORE_API TCIMValue(TCIMValue&& other) noexcept;
    HLXCORE_API TCIMValue& operator=(const TCIMValue& other);
    HLXCORE_API TCIMValue& operator=(TCIMValue&& other) noexcept;
    ~TCIMValue() {
        if (OwnsHeap()) Release();
    }

    // The value's type: element type and array flag.
    TCIMType GetType() const { return TCIMType(m_type, m_isArray); }
    bool IsNull() const { return m_type == eCIMNull; }
    bool IsArray() const { return m_isArray; }
    HLXCORE_API bool IsInteger() const;

    // Conversions. An integer or boolean converts to any integer width (cut to
    // it); text converts from every scalar. A conversion the value does not
    // allow throws THLXException.
    HLXCORE_API explicit operator std::uint8_t() const;
    HLXCORE_API explicit operator int() const;
    HLXCORE_API explicit operator std::string() const;

    HLXCORE_API std::uint64_t GetUInt64() const;            // integers and booleans, as the 64-bit pattern
    HLXCORE_API std::int64_t GetSInt64() const;             // integers, signed types sign-extended
    HLXCORE_API bool GetBool() const;                       // boolean only
    HLXCORE_API const std::string& GetString() const;       // string only
    HLXCORE_API const std::vector<TCIMValue>& GetArray() const;  // arrays only
    HLXCORE_API const TCIMReference& GetReference() const;  // reference only
    HLXCORE_API const TCIMDateTime& GetDateTime() const;    // datetime only

    HLXCORE_API bool operator==(const TCIMValue& other) const;
    bool operator!=(const TCIMValue& other) const { return !(*this == other); }

private:
    TCIMValue(ECIMType type, std::uint64_t bits) noexcept : m_type(type), m_isArray(false) { m_u.bits = bits; }
    bool OwnsHeap() const noexcept {
        return m_isArray || m_type == eCIMString || m_type == eCIMReference || m_type == eCIMDateTime;
    }
    HLXCORE_API void Release() noexcept;
    HLXCORE_API void CopyFrom(const TCIMValue& other);

    struct SharedElements;
    union Payload {
        std::uint64_t bits;
        std::string* text;
        SharedElements* elements;  // shared by the copies of an array value
        TCIMReference* reference;
        TCIMDateTime* interval;
    } m_u;
    ECIMType m_type;
    bool m_isArray;
};

// The call context passed as the last argument of every host operation.
typedef std::map<std::string, TCIMValue> TCIMContext;

}  // namespace NQRVHLX20
