#include "cli/output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/printable.h"
#include "wire/utf8.h"

using NQRVHLX20::ECIMType;
using NQRVHLX20::TCIMValue;

namespace varnok::cli {
namespace {

// A text made piece by piece in one string. The pieces go into a chunk on the
// stack that is appended to the string when full, so that the small pieces
// (a page's bytes as numbers, a separator each) cost no call each.
class TextBuilder {
public:
    explicit TextBuilder(std::string& out) : m_out(out) {}
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;
    ~TextBuilder() { flush(); }

    void put(char c) {
        room(1);
        *m_at++ = c;
    }
    void put(std::string_view text) {
        if (text.size() > kChunk) {
            flush();
            m_out.append(text);
            return;
        }
        room(text.size());
        std::memcpy(m_at, text.data(), text.size());
        m_at += text.size();
    }
    void fill(std::size_t count, char c) {
        for (; count > kChunk; count -= kChunk)
            fill(kChunk, c);
        room(count);
        std::memset(m_at, c, count);
        m_at += count;
    }
    void number(std::uint64_t value) {
        // Most numbers written are a page's bytes: up to three digits take
        // no loop.
        if (value < 10) {
            put(static_cast<char>('0' + value));
        } else if (value < 100) {
            room(2);
            putPair(m_at, value);
            m_at += 2;
        } else if (value < 1000) {
            room(3);
            m_at[0] = static_cast<char>('0' + value / 100);
            putPair(m_at + 1, value % 100);
            m_at += 3;
        } else {
            std::size_t digits = 4;
            for (std::uint64_t rest = value / 10000; rest != 0; rest /= 10)
                ++digits;
            room(digits);
            char* at = m_at + digits;
            m_at = at;
            for (; value >= 100; value /= 100) {
                at -= 2;
                putPair(at, value % 100);
            }
            if (value >= 10)
                putPair(at - 2, value);
            else
                at[-1] = static_cast<char>('0' + value);
        }
    }
    void number(std::int64_t value) {
        if (value < 0) {
            put('-');
            number(std::uint64_t(0) - static_cast<std::uint64_t>(value));
        } else {
            number(static_cast<std::uint64_t>(value));
        }
    }

    // The length of the text so far.
    std::size_t size() const { return m_out.size() + static_cast<std::size_t>(m_at - m_chunk); }
    // The text so far, cut to its first length bytes.
    const std::string& text(std::size_t length) {
        flush();
        m_out.resize(length);
        return m_out;
    }
    const std::string& text() {
        flush();
        return m_out;
    }

private:
    static constexpr std::size_t kChunk = 4096;

    // The two digits of a value below 100.
    static void putPair(char* at, std::uint64_t value) {
        at[0] = static_cast<char>('0' + value / 10);
        at[1] = static_cast<char>('0' + value % 10);
    }

    void room(std::size_t size) {
        if (static_cast<std::size_t>(m_chunk + kChunk - m_at) < size)
            flush();
    }
    void flush() {
        m_out.append(m_chunk, static_cast<std::size_t>(m_at - m_chunk));
        m_at = m_chunk;
    }

    std::string& m_out;
    char m_chunk[kChunk];
    char* m_at = m_chunk;
};

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Text in double quotes: printable ASCII other than '"' and '\\', and
// well-formed UTF-8 sequences, as they are; every other byte as
// escape(out, byte) writes it.
template <typename Escape>
void putQuoted(TextBuilder& out, const std::string& text, Escape escape) {
    out.put('"');
    std::size_t plain = 0;  // where the bytes not yet written start
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            ++i;
            continue;
        }
        if (byte >= 0x80) {
            if (const std::size_t length = wire::utf8Sequence(text, i)) {
                i += length;
                continue;
            }
        }
        out.put(std::string_view(text).substr(plain, i - plain));
        if (byte == '"' || byte == '\\') {
            out.put('\\');
            out.put(static_cast<char>(byte));
        } else {
            escape(out, byte);
        }
        plain = ++i;
    }
    out.put(std::string_view(text).substr(plain));
    out.put('"');
}

void putJsonString(TextBuilder& out, const std::string& text) {
    putQuoted(out, text, [](TextBuilder& into, unsigned char byte) {
        if (byte == '\n') {
            into.put("\\n");
        } else if (byte == '\t') {
            into.put("\\t");
        } else if (byte == '\r') {
            into.put("\\r");
        } else {
            // Other control bytes, DEL and bytes outside well-formed UTF-8:
            // the code point of the byte's value.
            const char escaped[] = {'\\', 'u', '0', '0', kLowerHex[byte >> 4], kLowerHex[byte & 0xF]};
            into.put(std::string_view(escaped, sizeof escaped));
        }
    });
}

// Quoted as MOF writes strings: control bytes and bytes outside well-formed
// UTF-8 as \xNN.
void putMofString(TextBuilder& out, const std::string& text) {
    putQuoted(out, text, [](TextBuilder& into, unsigned char byte) {
        const char escaped[] = {'\\', 'x', kUpperHex[byte >> 4], kUpperHex[byte & 0xF]};
        into.put(std::string_view(escaped, sizeof escaped));
    });
}

// Hands the text of a string, reference or datetime value to use, without a
// copy where the value holds it as text; any other type is refused (throws)
// as its conversion to text refuses it.
template <class Use>
void withText(const TCIMValue& value, ECIMType type, Use&& use) {
    if (type == NQRVHLX20::eCIMString)
        use(value.GetString());
    else if (type == NQRVHLX20::eCIMReference)
        use(value.GetReference().GetPath());
    else
        use(static_cast<std::string>(value));
}

enum class Form { Json, Shown };

// One value as JSON (Form::Json) or as the table and MOF forms show it
// (Form::Shown: NULL, braces, texts quoted with \xNN); numbers and booleans
// are the same in both.
template <Form form>
void putValue(TextBuilder& out, const TCIMValue& value);

// A value that is neither null nor an array.
template <Form form>
inline void putScalar(TextBuilder& out, const TCIMValue& value) {
    const ECIMType type = value.GetType().GetType();
    switch (type) {
    case NQRVHLX20::eCIMBoolean:
        out.put(value.GetBool() ? std::string_view("true") : std::string_view("false"));
        return;
    case NQRVHLX20::eCIMSInt8:
    case NQRVHLX20::eCIMSInt16:
    case NQRVHLX20::eCIMSInt32:
    case NQRVHLX20::eCIMSInt64:
        out.number(value.GetSInt64());
        return;
    case NQRVHLX20::eCIMUInt8:
    case NQRVHLX20::eCIMUInt16:
    case NQRVHLX20::eCIMUInt32:
    case NQRVHLX20::eCIMUInt64:
        out.number(value.GetUInt64());
        return;
    default:
        withText(value, type, [&out](const std::string& text) {
            if constexpr (form == Form::Json)
                putJsonString(out, text);
            else
                putMofString(out, text);
        });
    }
}

template <Form form>
void putValue(TextBuilder& out, const TCIMValue& value) {
    if (value.IsNull()) {
        out.put(form == Form::Json ? "null" : "NULL");
        return;
    }
    if (!value.IsArray()) {
        putScalar<form>(out, value);
        return;
    }
    const std::vector<TCIMValue>& elements = value.GetArray();
    out.put(form == Form::Json ? '[' : '{');
    bool first = true;
    for (const TCIMValue& element : elements) {
        if (!first)
            out.put(", ");
        first = false;
        if (element.IsNull() || element.IsArray())
            putValue<form>(out, element);
        else
            putScalar<form>(out, element);
    }
    out.put(form == Form::Json ? ']' : '}');
}

// A document made whole, then written to a stream in one piece. A value no
// form can write ends it with an exception: the stream then gets the text
// before that value, as a stream written piece by piece would have held it.
class Document {
public:
    Document() : m_text(m_document) {}

    TextBuilder& text() { return m_text; }
    template <Form form>
    void value(const TCIMValue& value) {
        m_valueStart = m_text.size();
        putValue<form>(m_text, value);
        m_valueStart = kNoValue;
    }

    // Makes the document with make(*this) and writes it to out.
    template <class Make>
    void write(std::ostream& out, Make&& make) {
        try {
            make(*this);
        } catch (...) {
            const std::string& before = m_text.text(m_valueStart == kNoValue ? m_text.size() : m_valueStart);
            out.write(before.data(), static_cast<std::streamsize>(before.size()));
            throw;
        }
        const std::string& whole = m_text.text();
        out.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    }

private:
    static constexpr std::size_t kNoValue = ~std::size_t(0);

    std::string m_document;
    TextBuilder m_text;
    std::size_t m_valueStart = kNoValue;  // while a value is made: the length of the text before it
};

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out;
    {
        TextBuilder builder(out);
        putJsonString(builder, text);
    }
    return out;
}

std::string valueText(const TCIMValue& value) {
    std::string out;
    {
        TextBuilder builder(out);
        putValue<Form::Shown>(builder, value);
    }
    return out;
}

void writeJson(std::ostream& out, const std::string& query, const host::QueryOutcome& outcome) {
    Document().write(out, [&](Document& document) {
        TextBuilder& text = document.text();
        text.put("{\"formatVersion\": " + std::to_string(kQueryFormatVersion) + ", \"query\": ");
        putJsonString(text, query);
        text.put(",\n \"instances\": [");
        for (std::size_t i = 0; i < outcome.instances.size(); ++i) {
            const host::InstanceView& instance = *outcome.instances[i];
            text.put(i ? ",\n  " : "\n  ");
            text.put("{\"class\": ");
            putJsonString(text, instance.className());
            text.put(",\n   \"path\": ");
            putJsonString(text, instance.path());
            text.put(",\n   \"properties\": {");
            bool first = true;
            for (const auto& [name, value] : instance.properties()) {
                if (!first)
                    text.put(",\n                  ");
                putJsonString(text, name);
                text.put(": ");
                document.value<Form::Json>(value);
                first = false;
            }
            text.put("}}");
        }
        text.put(']');
        if (outcome.failed) {
            text.put(",\n \"error\": ");
            putJsonString(text, outcome.error);
        }
        text.put("}\n");
    });
}

void writeTable(std::ostream& out, const host::QueryOutcome& outcome) {
    Document().write(out, [&](Document& document) {
        TextBuilder& text = document.text();
        for (std::size_t i = 0; i < outcome.instances.size(); ++i) {
            const host::InstanceView& instance = *outcome.instances[i];
            if (i)
                text.put('\n');
            text.put(host::printable(instance.path()));
            text.put('\n');
            const auto properties = instance.properties();
            std::size_t width = 0;
            for (const auto& property : properties)
                width = std::max(width, property.first.size());
            for (const auto& [name, value] : properties) {
                text.put("  ");
                text.put(name);
                text.fill(width - name.size(), ' ');
                text.put("  ");
                document.value<Form::Shown>(value);
                text.put('\n');
            }
        }
        if (outcome.instances.empty())
            text.put("(no instances)\n");
    });
}

void writeMof(std::ostream& out, const host::QueryOutcome& outcome) {
    Document().write(out, [&](Document& document) {
        TextBuilder& text = document.text();
        for (const auto& instance : outcome.instances) {
            text.put("instance of ");
            text.put(instance->className());
            text.put(" {\n");
            for (const auto& [name, value] : instance->properties()) {
                text.put("    ");
                text.put(name);
                text.put(" = ");
                document.value<Form::Shown>(value);
                text.put(";\n");
            }
            text.put("};\n\n");
        }
    });
}

}  // namespace varnok::cli
