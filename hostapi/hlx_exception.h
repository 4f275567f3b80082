// THLXException: the host's exception, holding a status code.
#pragma once

#include <exception>
#include <string>

#include "hostapi/hlxcore_api.h"

namespace NQRVHLX20 {

enum THLXStatusCode {
    HLX_S_OK = 0,
    HLX_E_FAILED = 1,
    HLX_E_NOT_FOUND = 2,
    HLX_E_BUFFER_OVERFLOW = 3,
    HLX_E_TYPE_MISMATCH = 4,
    HLX_E_NO_SUCH_PROPERTY = 5,
    HLX_E_NO_SUCH_CLASS = 6,
    HLX_E_NULL_OBJECT = 7,
    HLX_E_NOT_SUPPORTED = 8,
    HLX_E_INVALID_ARGUMENT = 9,
};

// The host's description of a status code.
HLXCORE_API std::string TranslateStatusCode(THLXStatusCode status);

class THLXException : public std::exception {
public:
    HLXCORE_API explicit THLXException(THLXStatusCode status, std::string detail = std::string());
    THLXStatusCode GetStatus() const { return m_status; }
    // TranslateStatusCode of the status.
    HLXCORE_API std::string TranslateStatusCode() const;
    // Further detail the host adds (which property, which type); may be empty.
    const std::string& GetDetail() const { return m_detail; }
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    THLXStatusCode m_status;
    std::string m_detail;
    std::string m_text;
};

}  // namespace NQRVHLX20
