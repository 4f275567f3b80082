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

// --- query output ------------------------------------------------------------

struct QueryWriter::State {
    State(std::ostream& out, Format format) : out(out), format(format) {}
    std::ostream& out;
    const Format format;
    std::string text;  // the instance being made, kept for its room
    std::size_t count = 0;
    std::string failure;  // why an instance could not be written; then nothing more is

    void write(const std::string& piece) { out.write(piece.data(), static_cast<std::streamsize>(piece.size())); }

    void json(TextBuilder& text, const host::InstanceView& instance) {
        text.put(count ? ",\n  " : "\n  ");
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
            putValue<Form::Json>(text, value);
            first = false;
        }
        text.put("}}");
    }

    void table(TextBuilder& text, const host::InstanceView& instance) {
        if (count)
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
            putValue<Form::Shown>(text, value);
            text.put('\n');
        }
    }

    void mof(TextBuilder& text, const host::InstanceView& instance) {
        text.put("instance of ");
        text.put(instance.className());
        text.put(" {\n");
        for (const auto& [name, value] : instance.properties()) {
            text.put("    ");
            text.put(name);
            text.put(" = ");
            putValue<Form::Shown>(text, value);
            text.put(";\n");
        }
        text.put("};\n\n");
    }
};

QueryWriter::QueryWriter(std::ostream& out, Format format, const std::string& query)
    : m_state(std::make_unique<State>(out, format)) {
    if (format != Format::Json)
        return;
    std::string head;
    {
        TextBuilder text(head);
        text.put("{\"formatVersion\": " + std::to_string(kQueryFormatVersion) + ", \"query\": ");
        putJsonString(text, query);
        text.put(",\n \"instances\": [");
    }
    m_state->write(head);
}

QueryWriter::~QueryWriter() = default;

void QueryWriter::add(const host::InstanceView& instance) {
    State& state = *m_state;
    if (!state.failure.empty())
        return;
    state.text.clear();
    try {
        TextBuilder text(state.text);
        switch (state.format) {
        case Format::Json:
            state.json(text, instance);
            break;
        case Format::Table:
            state.table(text, instance);
            break;
        case Format::Mof:
            state.mof(text, instance);
            break;
        }
    } catch (const std::exception& error) {
        state.failure = std::string("an instance could not be written: ") + error.what();
        return;
    }
    state.write(state.text);
    ++state.count;
}

std::string QueryWriter::finish(const host::QueryOutcome& outcome) {
    State& state = *m_state;
    const std::string error = !state.failure.empty() ? state.failure : outcome.failed ? outcome.error : std::string();
    std::string tail;
    {
        TextBuilder text(tail);
        if (state.format == Format::Json) {
            text.put(']');
            if (!state.failure.empty() || outcome.failed) {
                text.put(",\n \"error\": ");
                putJsonString(text, error);
            }
            text.put("}\n");
        } else if (state.format == Format::Table && state.count == 0) {
            text.put("(no instances)\n");
        }
    }
    state.write(tail);
    return error;
}

namespace {

void writeWhole(std::ostream& out, Format format, const std::string& query, const host::QueryOutcome& outcome) {
    QueryWriter writer(out, format, query);
    for (const auto& instance : outcome.instances)
        writer.add(*instance);
    writer.finish(outcome);
}

}  // namespace

void writeJson(std::ostream& out, const std::string& query, const host::QueryOutcome& outcome) {
    writeWhole(out, Format::Json, query, outcome);
}

void writeTable(std::ostream& out, const host::QueryOutcome& outcome) { writeWhole(out, Format::Table, "", outcome); }

void writeMof(std::ostream& out, const host::QueryOutcome& outcome) { writeWhole(out, Format::Mof, "", outcome); }

}  // namespace varnok::cli
