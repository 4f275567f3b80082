// CIM type tags and the small value types the host object model passes around.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "hostapi/hlxcore_api.h"

namespace NQRVHLX20 {

// Numbering of the host's CIM types. The collector writes 1, 2, 4, 6, 8 and 13.
enum ECIMType : std::uint8_t {
    eCIMNull = 0,
    eCIMBoolean = 1,
    eCIMUInt8 = 2,
    eCIMSInt8 = 3,
    eCIMUInt16 = 4,
    eCIMSInt16 = 5,
    eCIMUInt32 = 6,
    eCIMSInt32 = 7,
    eCIMUInt64 = 8,
    eCIMSInt64 = 9,
    eCIMString = 13,
    eCIMDateTime = 14,
    eCIMReference = 15,
};

// A CIM type: a scalar type tag, optionally an array of that type.
class TCIMType {
public:
    TCIMType() = default;
    explicit TCIMType(ECIMType type, bool isArray = false) : m_type(type), m_isArray(isArray) {}

    ECIMType GetType() const { return m_type; }
    bool IsArray() const { return m_isArray; }
    // The declared name as MOF writes it ("uint32", "string[]", ...).
    HLXCORE_API std::string GetName() const;

    bool operator==(const TCIMType& other) const { return m_type == other.m_type && m_isArray == other.m_isArray; }
    bool operator!=(const TCIMType& other) const { return !(*this == other); }

private:
    ECIMType m_type = eCIMNull;
    bool m_isArray = false;
};

HLXCORE_API std::ostream& operator<<(std::ostream& out, const TCIMType& type);

// A CIM object path, as text: Class.Key="value",Other=3
class TCIMReference {
public:
    TCIMReference() = default;
    explicit TCIMReference(std::string path) : m_path(std::move(path)) {}
    const std::string& GetPath() const { return m_path; }
    bool operator==(const TCIMReference& other) const { return m_path == other.m_path; }

private:
    std::string m_path;
};

// A CIM datetime interval: days, hours, minutes, seconds, microseconds.
class TCIMDateTime {
public:
    TCIMDateTime() = default;
    TCIMDateTime(std::uint32_t days, std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds,
                 std::uint32_t microseconds)
        : m_days(days), m_hours(hours), m_minutes(minutes), m_seconds(seconds), m_microseconds(microseconds) {}

    std::uint32_t GetDays() const { return m_days; }
    std::uint32_t GetHours() const { return m_hours; }
    std::uint32_t GetMinutes() const { return m_minutes; }
    std::uint32_t GetSeconds() const { return m_seconds; }
    std::uint32_t GetMicroseconds() const { return m_microseconds; }
    // The CIM interval text ddddddddhhmmss.mmmmmm:000
    HLXCORE_API std::string ToString() const;
    bool operator==(const TCIMDateTime& o) const {
        return m_days == o.m_days && m_hours == o.m_hours && m_minutes == o.m_minutes && m_seconds == o.m_seconds &&
               m_microseconds == o.m_microseconds;
    }

private:
    std::uint32_t m_days = 0, m_hours = 0, m_minutes = 0, m_seconds = 0, m_microseconds = 0;
};

}  // namespace NQRVHLX20
