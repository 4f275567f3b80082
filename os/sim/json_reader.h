// A JSON reader that walks the text once, value by value, for loaders that
// fill their own structures as they go instead of building a tree first.
// Strict RFC 8259: UTF-8 checked, no comments, no trailing commas.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::sim {

class JsonReader {
public:
    enum class Kind { Object, Array, String, Number, Boolean, Null };

    // A number token: an integer that fits 64 bits, or anything else JSON
    // allows (a fraction, an exponent, an integer out of range).
    struct Number {
        enum class Type { Unsigned, Negative, Other } type;
        std::uint64_t unsignedValue = 0;
        std::int64_t negativeValue = 0;
    };

    // Every operation throws MachineError ("invalid JSON: parse error at line
    // L, column C: ...") where the text is not JSON.
    // The text must outlive the reader; its terminating NUL stops the scans
    // of string runs (a NUL inside the text is no plain byte either).
    // release, when given, is told of each stretch of the text that the
    // reader's user is done with (doneWith), and may give its memory back:
    // those bytes are not read again.
    typedef std::function<void(const char* from, const char* to)> Release;
    explicit JsonReader(const std::string& text, Release release = {})
        : m_begin(text.data()), m_pos(text.data()), m_end(text.data() + text.size()), m_counted(text.data()),
          m_release(std::move(release)), m_releasedTo(text.data()) {}

    // Where the next value begins (whitespace not skipped yet).
    const char* position() const { return m_pos; }
    // The text from from up to here will not be looked at again, not even
    // for the line and column of a later complaint, which are counted here.
    // It goes to release a megabyte or more at a time.
    void doneWith(const char* from);

    // The kind of the next value (whitespace skipped).
    Kind peek();

    // Objects: enterObject, then nextMember until it returns false (the
    // closing brace is consumed then); key is the member's name, a view of
    // the text, or of scratch when the name holds an escape. It stays valid
    // until scratch is next written.
    void enterObject();
    bool nextMember(std::string_view& key, std::string& scratch);
    // Arrays alike.
    void enterArray();
    bool nextElement();

    // A string's content: a view of the text when it has no escapes, else
    // decoded into scratch.
    std::string_view stringView(std::string& scratch);
    std::string string();
    Number number();
    bool boolean();
    void null();
    // Any value, checked and passed over.
    void skip();
    // Nothing but whitespace is left.
    void finish();
    // After a complaint about the content: checks the rest of the text, from
    // wherever reading stopped, so that text that is not JSON is reported as
    // such whatever else is wrong with it.
    void checkRest();
    bool failedOnSyntax() const { return m_syntaxFailed; }

private:
    [[noreturn]] void syntaxError(const std::string& what) const;
    // Where peek finds no value.
    [[noreturn]] void noValue() const;
    // Generated descriptions hold no whitespace; pretty ones a little.
    void skipWhitespace() {
        if (m_pos < m_end && static_cast<unsigned char>(*m_pos) > ' ') return;
        skipSomeWhitespace();
    }
    void skipSomeWhitespace();
    void expect(char c, const char* what) {
        skipWhitespace();
        if (m_pos < m_end && *m_pos == c) {
            ++m_pos;
            return;
        }
        notExpected(what);
    }
    [[noreturn]] void notExpected(const char* what) const;
    // Checks a string from the opening quote; decodes into out when given.
    // Returns whether it held an escape.
    bool scanString(std::string* out);
    // Checks a string from the opening quote and returns its content: a view
    // of the text without escapes, else decoded into scratch.
    std::string_view readString(std::string& scratch);
    // The same for a string that is not plain bytes up to its closing quote.
    std::string_view readOtherString(std::string& scratch);
    // Checks a number token and reads its value.
    Number scanNumber();
    void literal(const char* word);
    void close();

    const char* m_begin;
    const char* m_pos;
    const char* m_end;
    struct openContainer {
        bool first;   // no member or element read yet
        bool object;  // an object, else an array
    };
    std::vector<openContainer> m_open;
    // Lines and column up to m_counted, where a complaint's counting starts.
    const char* m_counted;
    std::size_t m_countedLine = 1, m_countedColumn = 1;
    Release m_release;
    const char* m_releasedTo;  // the end of the last stretch released
    bool m_valuePending = true;  // a value is due next (not begun yet)
    mutable bool m_syntaxFailed = false;
};

// The kind of value each byte begins, or -1.
struct JsonValueStarts {
    std::int8_t kind[256] = {};
    constexpr JsonValueStarts() {
        typedef JsonReader::Kind Kind;
        for (int c = 0; c < 256; ++c) kind[c] = -1;
        kind[static_cast<unsigned char>('{')] = static_cast<std::int8_t>(Kind::Object);
        kind[static_cast<unsigned char>('[')] = static_cast<std::int8_t>(Kind::Array);
        kind[static_cast<unsigned char>('"')] = static_cast<std::int8_t>(Kind::String);
        kind[static_cast<unsigned char>('t')] = static_cast<std::int8_t>(Kind::Boolean);
        kind[static_cast<unsigned char>('f')] = static_cast<std::int8_t>(Kind::Boolean);
        kind[static_cast<unsigned char>('n')] = static_cast<std::int8_t>(Kind::Null);
        kind[static_cast<unsigned char>('-')] = static_cast<std::int8_t>(Kind::Number);
        for (int c = '0'; c <= '9'; ++c) kind[c] = static_cast<std::int8_t>(Kind::Number);
    }
};
inline constexpr JsonValueStarts kJsonValueStarts{};

inline JsonReader::Kind JsonReader::peek() {
    skipWhitespace();
    if (m_pos < m_end) {
        const std::int8_t kind = kJsonValueStarts.kind[static_cast<unsigned char>(*m_pos)];
        if (kind >= 0) return static_cast<Kind>(kind);
    }
    noValue();
}

}  // namespace varnok::sim
