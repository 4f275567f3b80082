#include "os/sim/json_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "os/sim/sim_machine.h"
#include "wire/utf8.h"

namespace varnok::sim {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes a string holds as they stand: printable ASCII but the quote and
// the backslash. Everything else ends a run (and is checked one by one).
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes() {
        // Bytes below 20h and from 80h on stay false. The false entry for NUL is what stops the
        // bytewise loop of plainRunEnd at the end of the text.
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    }
};
constexpr PlainBytes kPlain;

// The first byte from p on that is not plain; the NUL after the text stops
// the search at end at the latest. Sixteen bytes at a time where the
// processor compares them so and sixteen are left before end.
const char* plainRunEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), blank = _mm_set1_epi8(' ');
    // A load takes 16 bytes, so it is done only while that many remain; the bytewise loop below
    // finishes the tail.
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Compared as signed bytes, those from 80h are below the blank too.
        const __m128i special = _mm_or_si128(_mm_cmplt_epi8(bytes, blank),
                                             _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        // Bit i of the mask stands for byte i, so the lowest set bit is the first special byte:
        // for a block starting ab" the mask ends in binary 100 and the result is p + 2.
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 16;
    }
#else
    (void)end;
#endif
    while (kPlain.plain[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects a code up to 10FFFFh that is no surrogate, which scanString has made sure of. 20ACh, for
// example, takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

namespace {

// Moves line and column over the text from p to end.
void countLines(const char* p, const char* end, std::size_t& line, std::size_t& column) {
    for (; p < end; ++p) {
        if (*p == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

}  // namespace

void JsonReader::doneWith(const char* from) {
    if (m_pos <= m_counted)
        return;
    countLines(m_counted, m_pos, m_countedLine, m_countedColumn);
    m_counted = m_pos;
    if (!m_release)
        return;
    // A stretch that reaches back to the last one released goes on from its
    // end; one that begins later leaves what lies between.
    constexpr std::ptrdiff_t kBatch = 1 << 20;
    const char* start = from <= m_releasedTo ? m_releasedTo : from;
    if (m_pos - start < kBatch)
        return;
    m_release(start, m_pos);
    m_releasedTo = m_pos;
}

void JsonReader::syntaxError(const std::string& what) const {
    std::size_t line = m_countedLine, column = m_countedColumn;
    countLines(m_counted, std::min(m_pos, m_end), line, column);
    m_syntaxFailed = true;
    throw MachineError("invalid JSON: parse error at line " + std::to_string(line) + ", column " +
                       std::to_string(column) + ": " + what);
}

// Passes over the four whitespace bytes JSON allows. Another control character stops the loop and
// is left for the next check to reject.
void JsonReader::skipSomeWhitespace() {
    const char* p = m_pos;
    while (p < m_end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    m_pos = p;
}

void JsonReader::notExpected(const char* what) const {
    syntaxError(m_pos >= m_end ? std::string("unexpected end of input; expected ") + what : std::string("expected ") + what);
}

void JsonReader::noValue() const {
    if (m_pos >= m_end) syntaxError("unexpected end of input; expected a value");
    syntaxError("expected a value");
}

void JsonReader::enterObject() {
    expect('{', "'{'");
    // The container counts as begun from here on, so checkRest must go on with its members and not
    // look for another value.
    m_valuePending = false;
    m_open.push_back({true, true});
}

void JsonReader::enterArray() {
    expect('[', "'['");
    m_valuePending = false;
    m_open.push_back({true, false});
}

// Called with m_pos on the closing bracket. The callers have each matched their own kind of
// bracket, so none is checked here.
void JsonReader::close() {
    ++m_pos;
    m_open.pop_back();
}

// A '}' is looked for before the comma, and after a comma nothing but a name will do, so {"a":1,}
// fails at the brace. If the previous member's value was left unread, the comma check meets that
// value and throws.
bool JsonReader::nextMember(std::string_view& key, std::string& scratch) {
    skipWhitespace();
    if (m_pos < m_end && *m_pos == '}') {
        close();
        return false;
    }
    const bool first = m_open.back().first;
    if (!first) {
        expect(',', "',' or '}'");
        skipWhitespace();
    }
    if (m_pos >= m_end || *m_pos != '"') syntaxError(first ? "expected a member name or '}'" : "expected a member name");
    m_open.back().first = false;
    key = readString(scratch);
    expect(':', "':'");
    // Set after the colon, when the cursor stands before the value; checkRest then knows to skip
    // that value first.
    m_valuePending = true;
    return true;
}

bool JsonReader::nextElement() {
    skipWhitespace();
    if (m_pos < m_end && *m_pos == ']') {
        close();
        return false;
    }
    if (!m_open.back().first) expect(',', "',' or ']'");
    m_open.back().first = false;
    // This also rejects a trailing comma: in [1,] it meets the bracket, which begins no value.
    peek();  // a value must follow
    m_valuePending = true;
    return true;
}

bool JsonReader::scanString(std::string* out) {
    ++m_pos;  // the opening quote
    bool escaped = false;
    for (;;) {
        const char* const run = m_pos;
        m_pos = plainRunEnd(run, m_end);
        if (out) out->append(run, static_cast<std::size_t>(m_pos - run));
        if (m_pos >= m_end) syntaxError("unexpected end of input in a string");
        const unsigned char c = static_cast<unsigned char>(*m_pos);
        if (c == '"') {
            ++m_pos;
            return escaped;
        }
        if (c < 0x20) syntaxError("control character in a string");
        if (c >= 0x80) {
            // One UTF-8 sequence, checked.
            const std::size_t length = wire::utf8Sequence(m_pos, static_cast<std::size_t>(m_end - m_pos));
            if (length == 0) syntaxError("ill-formed UTF-8 byte in a string");
            if (out) out->append(m_pos, length);
            m_pos += length;
            continue;
        }
        // An escape.
        escaped = true;
        if (m_end - m_pos < 2) syntaxError("unexpected end of input in a string");
        const char kind = m_pos[1];
        m_pos += 2;
        char plain = 0;
        switch (kind) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            auto unit = [&]() {
                if (m_end - m_pos < 4) syntaxError("\\u must be followed by 4 hex digits");
                std::uint32_t value = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexDigit(m_pos[i]);
                    if (digit < 0) syntaxError("\\u must be followed by 4 hex digits");
                    value = value * 16 + static_cast<std::uint32_t>(digit);
                }
                m_pos += 4;
                return value;
            };
            std::uint32_t code = unit();
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (m_end - m_pos < 2 || m_pos[0] != '\\' || m_pos[1] != 'u')
                    syntaxError("a high surrogate must be followed by a low surrogate");
                m_pos += 2;
                const std::uint32_t low = unit();
                if (low < 0xDC00 || low > 0xDFFF) syntaxError("a high surrogate must be followed by a low surrogate");
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                syntaxError("a low surrogate must follow a high surrogate");
            }
            if (out) appendUtf8(*out, code);
            continue;
        }
        default:
            syntaxError("invalid escape in a string");
        }
        if (out) *out += plain;
    }
}

// The short way leaves m_pos alone until the closing quote is found, so readOtherString can begin
// again at the opening quote.
std::string_view JsonReader::readString(std::string& scratch) {
    const char* start = m_pos + 1;
    // Most strings are plain bytes up to the closing quote.
    const char* p = plainRunEnd(start, m_end);
    if (p < m_end && *p == '"') {
        m_pos = p + 1;
        return std::string_view(start, static_cast<std::size_t>(p - start));
    }
    return readOtherString(scratch);
}

std::string_view JsonReader::readOtherString(std::string& scratch) {
    // From the start again, with every check and its place.
    const char* start = m_pos + 1;
    const char* save = m_pos;
    // The first pass checks the whole string and finds out whether decoding is needed. A string
    // with non-ASCII characters but no escapes still comes back as a view, and scratch is left
    // untouched.
    if (!scanString(nullptr)) return std::string_view(start, static_cast<std::size_t>(m_pos - 1 - start));
    m_pos = save;
    scratch.clear();
    scanString(&scratch);
    return scratch;
}

std::string_view JsonReader::stringView(std::string& scratch) {
    if (peek() != Kind::String) syntaxError("expected a string");
    m_valuePending = false;
    return readString(scratch);
}

std::string JsonReader::string() {
    std::string scratch;
    const std::string_view view = stringView(scratch);
    // Equal pointers mean the content was decoded into scratch, which can be returned as it is;
    // otherwise the view lies in the text and is copied.
    if (view.data() == scratch.data()) return scratch;
    return std::string(view);
}

// The callers have used peek, so m_pos stands on '-' or a digit. The token ends at the first byte
// that cannot continue it; whether that byte may follow is left to the next structural check.
JsonReader::Number JsonReader::scanNumber() {
    // In locals, as in scanString; m_pos is where a complaint points. The
    // value is gathered as the digits are checked.
    const char* p = m_pos;
    const char* const end = m_end;
    const auto digitAt = [end](const char* at) { return at < end && isDigit(*at); };
    const auto invalid = [&]() {
        m_pos = p;
        syntaxError("invalid number");
    };
    const bool negative = *p == '-';
    if (negative) ++p;
    if (!digitAt(p)) invalid();
    constexpr std::uint64_t kTenth = std::numeric_limits<std::uint64_t>::max() / 10;
    constexpr std::uint64_t kLastDigit = std::numeric_limits<std::uint64_t>::max() % 10;
    std::uint64_t value = 0;
    bool fits = true;
    // Nothing but a fraction or an exponent may follow a leading zero. Of 01 just the 0 is taken,
    // and the 1 then fails where a comma, a bracket or the end is expected.
    if (*p == '0') {
        ++p;
    } else {
        for (; digitAt(p); ++p) {
            const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
            // Tested before the multiplication, which could wrap: 18446744073709551615 still fits,
            // while a last digit of 6 does not. Once fits is false the wrapped value is never
            // used.
            if (value > kTenth || (value == kTenth && digit > kLastDigit)) fits = false;
            value = value * 10 + digit;
        }
    }
    bool integer = true;
    if (p < end && *p == '.') {
        integer = false;
        ++p;
        if (!digitAt(p)) invalid();
        while (digitAt(p)) ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        integer = false;
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (!digitAt(p)) invalid();
        while (digitAt(p)) ++p;
    }
    m_pos = p;
    // A fraction, an exponent, or an integer out of range.
    Number result{Number::Type::Other};
    if (!integer || !fits) return result;
    if (!negative) {
        result.type = Number::Type::Unsigned;
        result.unsignedValue = value;
    } else if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        // -0 too is a negative integer token, of value 0.
        result.type = Number::Type::Negative;
        // The subtraction is modulo 2^64, so a magnitude of 2^63 yields the smallest int64, which
        // negating a signed value could not reach. Larger magnitudes stay Other.
        result.negativeValue = static_cast<std::int64_t>(0 - value);
    }
    return result;
}

JsonReader::Number JsonReader::number() {
    if (peek() != Kind::Number) syntaxError("expected a number");
    m_valuePending = false;
    return scanNumber();
}

void JsonReader::literal(const char* word) {
    m_valuePending = false;
    const std::size_t length = std::strlen(word);
    // The length is compared first, which keeps memcmp inside the text. m_pos still points at the
    // start of the word when this fails.
    if (static_cast<std::size_t>(m_end - m_pos) < length || std::memcmp(m_pos, word, length) != 0)
        syntaxError("invalid literal");
    m_pos += length;
}

bool JsonReader::boolean() {
    // peek judges by the first letter alone; literal checks the rest of the word.
    if (peek() != Kind::Boolean) syntaxError("expected true or false");
    if (*m_pos == 't') {
        literal("true");
        return true;
    }
    literal("false");
    return false;
}

void JsonReader::null() {
    if (peek() != Kind::Null) syntaxError("expected null");
    literal("null");
}

// Ends when the stack is back at its depth on entry. For [1,[2]] from depth 0 it rises to 1 and 2,
// falls to 1 when the inner array closes, and the outer bracket brings it to 0.
void JsonReader::skip() {
    // Without recursion: the open-container stack says where a value ends.
    const std::size_t depth = m_open.size();
    std::string_view key;
    std::string scratch;
    for (;;) {
        switch (peek()) {
        case Kind::Object: enterObject(); break;
        case Kind::Array: enterArray(); break;
        case Kind::String:
            // scanString and scanNumber do not touch m_valuePending, so it is cleared here by
            // hand; the other cases clear it in the methods they call.
            scanString(nullptr);
            m_valuePending = false;
            break;
        case Kind::Number:
            scanNumber();
            m_valuePending = false;
            break;
        case Kind::Boolean: boolean(); break;
        case Kind::Null: null(); break;
        }
        // Close what ends here, or stop before the next value of an open container.
        for (;;) {
            if (m_open.size() == depth) return;
            // True means another value is waiting, which the outer loop takes up. False means the
            // container has just been closed, so the one around it is asked next.
            if (m_open.back().object ? nextMember(key, scratch) : nextElement()) break;
        }
    }
}

void JsonReader::checkRest() {
    std::string_view key;
    std::string scratch;
    // The pending value comes first, be it a member's, an element's or the whole document; without
    // this the loop below would meet it where a comma or bracket belongs.
    if (m_valuePending) skip();
    while (!m_open.empty())
        if (m_open.back().object ? nextMember(key, scratch) : nextElement()) skip();
    finish();
}

void JsonReader::finish() {
    skipWhitespace();
    // Compares positions and not bytes, so a NUL inside the text is reported too and not taken for
    // its end.
    if (m_pos != m_end) syntaxError("unexpected text after the value");
}

}  // namespace varnok::sim
