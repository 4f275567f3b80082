#include "cli/output.h"

#include <cstdio>
#include <sstream>

#include "host/printable.h"

using NQRVHLX20::ECIMType;
using NQRVHLX20::TCIMValue;

namespace varnok::cli {
namespace {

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

// Quoted as MOF writes strings: control bytes and bytes outside well-formed
// UTF-8 as \xNN.
std::string mofString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = host::utf8SequenceAt(text, i);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
            out += host::hexEscape(byte);
        } else {
            out.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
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
            const std::size_t length = host::utf8SequenceAt(text, i);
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

std::string valueText(const TCIMValue& value) {
    if (value.IsNull())
        return "NULL";
    if (value.IsArray()) {
        std::string out = "{";
        const auto& elements = value.GetArray();
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i)
                out += ", ";
            out += valueText(elements[i]);
        }
        return out + "}";
    }
    const ECIMType type = value.GetType().GetType();
    if (type == NQRVHLX20::eCIMString || type == NQRVHLX20::eCIMDateTime || type == NQRVHLX20::eCIMReference)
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
        out << host::printable(instance.path()) << "\n";
        const auto properties = instance.properties();
        std::size_t width = 0;
        for (const auto& property : properties)
            width = std::max(width, property.first.size());
        for (const auto& [name, value] : properties)
            out << "  " << name << std::string(width - name.size(), ' ') << "  " << valueText(value) << "\n";
    }
    if (outcome.instances.empty())
        out << "(no instances)\n";
}

void writeMof(std::ostream& out, const host::QueryOutcome& outcome) {
    for (const auto& instance : outcome.instances) {
        out << "instance of " << instance->className() << " {\n";
        for (const auto& [name, value] : instance->properties())
            out << "    " << name << " = " << valueText(value) << ";\n";
        out << "};\n\n";
    }
}

}  // namespace varnok::cli
