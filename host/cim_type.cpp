// Names of the CIM types, the interval text, and the host's status texts.
#include <cstdio>

#include "hostapi/cim_type.h"
#include "hostapi/hlx_exception.h"

namespace NQRVHLX20 {

// The preset "null" also answers for a type value outside the listed cases, since the switch has
// no default. An array carries its element type in m_type, so an array of uint8 reads "uint8[]".
std::string TCIMType::GetName() const {
    const char* name = "null";
    switch (m_type) {
    case eCIMNull: name = "null"; break;
    case eCIMBoolean: name = "boolean"; break;
    case eCIMUInt8: name = "uint8"; break;
    case eCIMSInt8: name = "sint8"; break;
    case eCIMUInt16: name = "uint16"; break;
    case eCIMSInt16: name = "sint16"; break;
    case eCIMUInt32: name = "uint32"; break;
    case eCIMSInt32: name = "sint32"; break;
    case eCIMUInt64: name = "uint64"; break;
    case eCIMSInt64: name = "sint64"; break;
    case eCIMString: name = "string"; break;
    case eCIMDateTime: name = "datetime"; break;
    case eCIMReference: name = "reference"; break;
    }
    return m_isArray ? std::string(name) + "[]" : std::string(name);
}

std::ostream& operator<<(std::ostream& out, const TCIMType& type) { return out << type.GetName(); }

// Each field is cut to its column width by the remainder, so the text is 25 characters for any
// field values and fits the buffer with its terminator. Nothing carries over: 25 hours stay "25"
// and do not become a day. Three days, 4:05:06 and 7 microseconds give
// "00000003040506.000007:000", the form convertStatic in host.cpp reads back.
std::string TCIMDateTime::ToString() const {
    char text[32];
    std::snprintf(text, sizeof text, "%08u%02u%02u%02u.%06u:000", m_days % 100000000u, m_hours % 100u,
                  m_minutes % 100u, m_seconds % 100u, m_microseconds % 1000000u);
    return text;
}

std::string TranslateStatusCode(THLXStatusCode status) {
    switch (status) {
    case HLX_S_OK: return "The operation completed successfully";
    case HLX_E_FAILED: return "The operation failed";
    case HLX_E_NOT_FOUND: return "The object was not found";
    case HLX_E_BUFFER_OVERFLOW: return "The data does not fit the buffer provided";
    case HLX_E_TYPE_MISMATCH: return "The value does not fit the declared type";
    case HLX_E_NO_SUCH_PROPERTY: return "The class declares no such property";
    case HLX_E_NO_SUCH_CLASS: return "The namespace holds no such class";
    case HLX_E_NULL_OBJECT: return "A null object was used";
    case HLX_E_NOT_SUPPORTED: return "The operation is not supported";
    case HLX_E_INVALID_ARGUMENT: return "An argument is not valid";
    }
    // A number outside the enumeration still gets a text, so 99 gives "Unknown status 99".
    return "Unknown status " + std::to_string(static_cast<int>(status));
}

// The namespace is spelt out because inside the class the plain name finds the member function,
// which takes no status. The text is made once here and stored.
THLXException::THLXException(THLXStatusCode status, std::string detail)
    : m_status(status), m_detail(std::move(detail)), m_text(NQRVHLX20::TranslateStatusCode(status)) {}

std::string THLXException::TranslateStatusCode() const { return NQRVHLX20::TranslateStatusCode(m_status); }

}  // namespace NQRVHLX20
