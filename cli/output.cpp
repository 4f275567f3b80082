#include "cli/output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/printable.h"
#include "os/sim/json_writer.h"

using NQRVHLX20::ECIMType;
using NQRVHLX20::TCIMValue;

namespace varnok::cli {
namespace {

// The query's text is written through the one JSON writer, which the MOF and
// table forms use for their pieces too.
using TextBuilder = sim::JsonWriter;

// Quoted as MOF writes strings: control bytes and bytes outside well-formed
// UTF-8 as \xNN.
void putMofString(TextBuilder& out, const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    out.quoted(text, [](TextBuilder& into, unsigned char byte) {
        const char escaped[] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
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
                out.string(text);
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

// An integer array straight from the elements the host keeps, as putValue
// writes the same array as a TCIMValue.
template <Form form>
void putIntegers(TextBuilder& out, const host::IntegerElements& elements) {
    out.put(form == Form::Json ? '[' : '{');
    if (const std::uint8_t* octets = elements.octets()) {
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i)
                out.put(", ");
            out.number(static_cast<unsigned>(octets[i]));
        }
    } else {
        const bool isSigned = elements.isSigned();
        bool first = true;
        elements.forEach([&](std::uint64_t bits) {
            if (!first)
                out.put(", ");
            first = false;
            if (isSigned)
                out.number(static_cast<std::int64_t>(bits));
            else
                out.number(bits);
        });
    }
    out.put(form == Form::Json ? ']' : '}');
}

}  // namespace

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
    // A table's instance: its names and where each one's value ends in shown.
    std::vector<std::string> names;
    std::vector<std::size_t> ends;
    std::string shown;

    void write(const std::string& piece) { out.write(piece.data(), static_cast<std::streamsize>(piece.size())); }

    void json(TextBuilder& text, const host::InstanceView& instance) {
        text.put(count ? ",\n  " : "\n  ");
        text.put("{\"class\": ");
        text.string(instance.className());
        text.put(",\n   \"path\": ");
        text.string(instance.path());
        text.put(",\n   \"properties\": {");
        bool first = true;
        auto putName = [&](const std::string& name) {
            if (!first)
                text.put(",\n                  ");
            first = false;
            text.string(name);
            text.put(": ");
        };
        instance.forEachProperty(
            [&](const std::string& name, const TCIMValue& value) {
                putName(name);
                putValue<Form::Json>(text, value);
            },
            [&](const std::string& name, const host::IntegerElements& elements) {
                putName(name);
                putIntegers<Form::Json>(text, elements);
            });
        text.put("}}");
    }

    void table(TextBuilder& text, const host::InstanceView& instance) {
        if (count)
            text.put('\n');
        text.put(host::printable(instance.path()));
        text.put('\n');
        // The names are aligned on the longest: each value is written into
        // shown first, and the lines made once every name is known.
        names.clear();
        ends.clear();
        shown.clear();
        {
            TextBuilder values(shown);
            auto end = [&](const std::string& name) {
                names.push_back(name);
                ends.push_back(values.text().size());
            };
            instance.forEachProperty(
                [&](const std::string& name, const TCIMValue& value) {
                    putValue<Form::Shown>(values, value);
                    end(name);
                },
                [&](const std::string& name, const host::IntegerElements& elements) {
                    putIntegers<Form::Shown>(values, elements);
                    end(name);
                });
        }
        std::size_t width = 0;
        for (const std::string& name : names)
            width = std::max(width, name.size());
        std::size_t start = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            text.put("  ");
            text.put(names[i]);
            text.fill(width - names[i].size(), ' ');
            text.put("  ");
            text.put(std::string_view(shown).substr(start, ends[i] - start));
            text.put('\n');
            start = ends[i];
        }
    }

    void mof(TextBuilder& text, const host::InstanceView& instance) {
        text.put("instance of ");
        text.put(instance.className());
        text.put(" {\n");
        auto putName = [&](const std::string& name) {
            text.put("    ");
            text.put(name);
            text.put(" = ");
        };
        instance.forEachProperty(
            [&](const std::string& name, const TCIMValue& value) {
                putName(name);
                putValue<Form::Shown>(text, value);
                text.put(";\n");
            },
            [&](const std::string& name, const host::IntegerElements& elements) {
                putName(name);
                putIntegers<Form::Shown>(text, elements);
                text.put(";\n");
            });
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
        text.put("{\"formatVersion\": ");
        text.number(kQueryFormatVersion);
        text.put(", \"query\": ");
        text.string(query);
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
    bool outOfMemory = false;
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
    } catch (const std::bad_alloc&) {
        // No memory is no fault of the instance's: the run is out of memory.
        // Thrown anew, as the host's copy of the C++ runtime may have thrown
        // the one caught.
        outOfMemory = true;
    } catch (const std::exception& error) {
        state.failure = std::string("an instance could not be written: ") + error.what();
        return;
    }
    if (outOfMemory)
        throw std::bad_alloc();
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
                text.string(error);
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
