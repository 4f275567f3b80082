#include "cli/output.h"

#include <cstdio>
#include <sstream>

using NQRVHLX20::ECIMType;
using NQRVHLX20::TCIMValue;

namespace varnok::cli {
namespace {

// Length of the UTF-8 sequence starting at text[i], 0 if it is not one.
std::size_t utf8Sequence(const std::string& text, std::size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    return length;
}

void appendEscaped(std::string& out, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", value);
    out += buffer;
}

std::string jsonValue(const TCIMValue& value) {
    if (value.IsNull())
        return "null";
    if (value.IsArray()) {
        std::string out = "[";
        const auto& elements = value.GetArray();
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i)
                out += ", ";
            out += jsonValue(elements[i]);
        }
        return out + "]";
    }
    switch (value.GetType().GetType()) {
    case NQRVHLX20::eCIMBoolean:
        return value.GetBool() ? "true" : "false";
    case NQRVHLX20::eCIMSInt8:
    case NQRVHLX20::eCIMSInt16:
    case NQRVHLX20::eCIMSInt32:
    case NQRVHLX20::eCIMSInt64:
        return std::to_string(value.GetSInt64());
    case NQRVHLX20::eCIMUInt8:
    case NQRVHLX20::eCIMUInt16:
    case NQRVHLX20::eCIMUInt32:
    case NQRVHLX20::eCIMUInt64:
        return std::to_string(value.GetUInt64());
    default:
        return jsonString(static_cast<std::string>(value));
    }
}

std::string mofString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            appendEscaped(out, byte);
        } else if (byte >= 0x80) {
            const std::size_t length = utf8Sequence(text, i);
            if (length == 0) {
                appendEscaped(out, byte);
            } else {
                out.append(text, i, length);
                i += length;
                continue;
            }
        } else {
            out += static_cast<char>(byte);
        }
        ++i;
    }
    return out + "\"";
}

std::string valueText(const TCIMValue& value, bool quoteStrings) {
    if (value.IsNull())
        return "NULL";
    if (value.IsArray()) {
        std::string out = "{";
        const auto& elements = value.GetArray();
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i)
                out += ", ";
            out += valueText(elements[i], quoteStrings);
        }
        return out + "}";
    }
    const ECIMType type = value.GetType().GetType();
    if (quoteStrings &&
        (type == NQRVHLX20::eCIMString || type == NQRVHLX20::eCIMDateTime || type == NQRVHLX20::eCIMReference))
        return mofString(static_cast<std::string>(value));
    if (!quoteStrings && type == NQRVHLX20::eCIMString)
        return mofString(static_cast<std::string>(value));
    return jsonValue(value);
}

void writeJson(std::ostream& out, const std::string& query, const host::QueryOutcome& outcome) {
    out << "{\"query\": " << jsonString(query) << ",\n \"instances\": [";
    for (std::size_t i = 0; i < outcome.instances.size(); ++i) {
        const host::InstanceView& instance = *outcome.instances[i];
        out << (i ? ",\n  " : "\n  ");
        out << "{\"class\": " << jsonString(instance.className()) << ",\n   \"path\": " << jsonString(instance.path())
            << ",\n   \"properties\": {";
        bool first = true;
        for (const auto& [name, value] : instance.properties()) {
            out << (first ? "" : ",\n                  ") << jsonString(name) << ": " << jsonValue(value);
            first = false;
        }
        out << "}}";
    }
    out << "]";
    if (outcome.failed)
        out << ",\n \"error\": " << jsonString(outcome.error);
    out << "}\n";
}

void writeTable(std::ostream& out, const host::QueryOutcome& outcome) {
    for (std::size_t i = 0; i < outcome.instances.size(); ++i) {
        const host::InstanceView& instance = *outcome.instances[i];
        if (i)
            out << "\n";
        out << instance.path() << "\n";
        const auto properties = instance.properties();
        std::size_t width = 0;
        for (const auto& property : properties)
            width = std::max(width, property.first.size());
        for (const auto& [name, value] : properties)
            out << "  " << name << std::string(width - name.size(), ' ') << "  " << valueText(value, false) << "\n";
    }
    if (outcome.instances.empty())
        out << "(no instances)\n";
}

void writeMof(std::ostream& out, const host::QueryOutcome& outcome) {
    for (const auto& instance : outcome.instances) {
        out << "instance of " << instance->className() << " {\n";
        for (const auto& [name, value] : instance->properties())
            out << "    " << name << " = " << valueText(value, true) << ";\n";
        out << "};\n\n";
    }
}

}  // namespace varnok::cli
