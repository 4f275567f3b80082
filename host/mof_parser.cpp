#include "host/mof_parser.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

#include "host/host.h"
#include "host/printable.h"

using NQRVHLX20::ECIMType;
using NQRVHLX20::TCIMType;
using NQRVHLX20::TCIMValue;

namespace varnok::host {
namespace {

// Keywords have no kind of their own: they arrive as Identifier and are told apart by isWord()
// where the grammar expects them. A Symbol is one character long.
enum class TokenKind { End, Identifier, Integer, String, Symbol };

// One object is reused for the whole file. advance() resets kind, text, line and column, but
// string and the number fields keep old contents, so read them only when kind says String or
// Integer.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text;  // identifier or symbol, in the file's text
    std::string string;     // string contents, escapes resolved
    // The literal as a 64-bit pattern. A positive literal above the signed range wraps:
    // 18446744073709551615 gives integer -1, negative false and magnitude 18446744073709551615.
    // Range checks therefore need all three fields.
    std::int64_t integer = 0;
    bool negative = false;
    std::uint64_t magnitude = 0;
    int line = 1;
    int column = 1;
};

// Names must be in lower case here, because isNamed() lowers only the text from the file.
// References are missing on purpose of lookup: parseProperty() recognises them by the word "ref".
const struct {
    const char* name;
    ECIMType type;
} kTypes[] = {
    {"boolean", NQRVHLX20::eCIMBoolean}, {"uint8", NQRVHLX20::eCIMUInt8},   {"sint8", NQRVHLX20::eCIMSInt8},
    {"uint16", NQRVHLX20::eCIMUInt16},   {"sint16", NQRVHLX20::eCIMSInt16}, {"uint32", NQRVHLX20::eCIMUInt32},
    {"sint32", NQRVHLX20::eCIMSInt32},   {"uint64", NQRVHLX20::eCIMUInt64}, {"sint64", NQRVHLX20::eCIMSInt64},
    {"string", NQRVHLX20::eCIMString},   {"datetime", NQRVHLX20::eCIMDateTime},
};

// The character classes of the "C" locale, without a call per character.
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A name against a word written in lower case, without regard to case.
bool isNamed(std::string_view name, std::string_view lowerWord) {
    // Equal lengths are also what lets the loop below index both views with one counter.
    if (name.size() != lowerWord.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (lowered(name[i]) != lowerWord[i])
            return false;
    return true;
}

// What the lexer makes of each byte, without a test per character class:
// a name goes on while its bytes are kNameStart or kDigit.
enum : unsigned char { kOtherByte, kSpace, kLineEnd, kSymbol, kNameStart, kDigit };
constexpr std::array<unsigned char, 256> kCharKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (unsigned c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        kinds[c] = byte == '\n'                                         ? kLineEnd
                   : isSpace(byte)                                       ? kSpace
                   : isAlpha(byte) || byte == '_'                        ? kNameStart
                   : isDigit(byte)                                       ? kDigit
                   : std::string_view("{}[]();:,=").find(byte) != std::string_view::npos ? kSymbol
                                                                         : kOtherByte;
    }
    return kinds;
}();

class Parser {
public:
    Parser(std::string_view text, const std::string& fileName, ClassStore& store, MofPosition start = MofPosition())
        : m_text(text), m_file(fileName), m_store(store), m_pos(start.offset), m_lineStart(start.lineStart),
          m_line(start.line) {
        advance();
    }

    // Each round either consumes tokens or throws, so the loop ends. A class may open with a
    // qualifier list, but that starts with '[', so the word "qualifier" here can only open a
    // declaration.
    void parseFile() {
        while (m_token.kind != TokenKind::End) {
            if (isWord("qualifier"))
                parseQualifierDeclaration();
            else
                parseClass();
        }
    }

private:
    // Lexer.
    [[noreturn]] void failAt(int line, int column, const std::string& message) const {
        throw SchemaError(m_file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message);
    }
    // Reports the start of the current token. Call it before advance(); once the token has been
    // passed, use failAt() with a saved position.
    [[noreturn]] void fail(const std::string& message) const { failAt(m_token.line, m_token.column, message); }

    // Yields '\0' past the end so that lookahead needs no bounds check. A NUL in the text looks
    // the same, so code that must detect the end compares m_pos with the size.
    char peekChar(std::size_t ahead = 0) const {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0';
    }
    // Counts bytes from 1, so a tab or one byte of a multi-byte character adds one column.
    int column() const { return static_cast<int>(m_pos - m_lineStart) + 1; }
    // Past a character that is not a line end.
    void takeChar() { ++m_pos; }
    // Past a character that may be a line end.
    void takeAnyChar() {
        // Needs m_pos inside the text. Skipping a line end without this bookkeeping would shift
        // the line and column of each later error.
        if (m_text[m_pos] == '\n') {
            ++m_line;
            m_lineStart = m_pos + 1;
        }
        ++m_pos;
    }
    // Stops on the line end, not after it, so that the whitespace loop of the caller counts the
    // new line.
    void skipToLineEnd() {
        const std::size_t end = m_text.find('\n', m_pos);
        m_pos = end == std::string_view::npos ? m_text.size() : end;
    }

    void skipSpaceAndComments() {
        const char* const data = m_text.data();
        const std::size_t size = m_text.size();
        for (;;) {
            std::size_t pos = m_pos;
            for (; pos < size; ++pos) {
                const unsigned char kind = kCharKinds[static_cast<unsigned char>(data[pos])];
                if (kind == kLineEnd) {
                    ++m_line;
                    m_lineStart = pos + 1;
                } else if (kind != kSpace) {
                    break;
                }
            }
            m_pos = pos;
            if (peekChar() == '/' && peekChar(1) == '/') {
                skipToLineEnd();
            } else if (peekChar() == '/' && peekChar(1) == '*') {
                const int line = m_line, startColumn = column();
                m_pos += 2;
                while (!(peekChar() == '*' && peekChar(1) == '/')) {
                    if (m_pos >= m_text.size())
                        failAt(line, startColumn, "unterminated comment");
                    takeAnyChar();
                }
                m_pos += 2;
            } else if (peekChar() == '#' && m_pos == m_lineStart) {
                skipToLineEnd();
            } else {
                return;
            }
        }
    }

    void advance() {
        skipSpaceAndComments();
        m_token.kind = TokenKind::End;
        m_token.text = std::string_view();
        m_token.line = m_line;
        m_token.column = column();
        if (m_pos >= m_text.size())
            return;
        const char c = m_text[m_pos];
        const unsigned char kind = kCharKinds[static_cast<unsigned char>(c)];
        if (kind == kNameStart) {
            const std::size_t start = m_pos;
            std::size_t end = start + 1;
            while (end < m_text.size() && kCharKinds[static_cast<unsigned char>(m_text[end])] >= kNameStart)
                ++end;
            m_pos = end;
            m_token.kind = TokenKind::Identifier;
            m_token.text = m_text.substr(start, end - start);
        } else if (isDigit(c) || ((c == '-' || c == '+') && isDigit(peekChar(1)))) {
            lexInteger();
        } else if (c == '"') {
            lexString();
        } else if (kind == kSymbol) {
            m_token.kind = TokenKind::Symbol;
            m_token.text = m_text.substr(m_pos, 1);
            takeChar();
        } else {
            fail("unexpected character '" + printable(std::string(1, c)) + "'");
        }
    }

    // Reads decimal or 0x digits with an optional sign. A leading zero does not mean octal: "010"
    // is 10. "-0x10" gives negative true, magnitude 16 and integer -16.
    void lexInteger() {
        m_token.kind = TokenKind::Integer;
        m_token.negative = false;
        if (peekChar() == '-' || peekChar() == '+') {
            m_token.negative = peekChar() == '-';
            takeChar();
        }
        unsigned base = 10;
        if (peekChar() == '0' && (peekChar(1) == 'x' || peekChar(1) == 'X')) {
            base = 16;
            takeChar();
            takeChar();
            if (!isHexDigit(peekChar()))
                fail("hexadecimal digits expected");
        }
        std::uint64_t value = 0;
        // Takes letters as well as digits so that "12ab" is a malformed number instead of the
        // number 12 followed by a name.
        while (isAlnum(peekChar())) {
            const char d = lowered(peekChar());
            unsigned digit = 0;
            if (d >= '0' && d <= '9')
                digit = static_cast<unsigned>(d - '0');
            else if (base == 16 && d >= 'a' && d <= 'f')
                digit = static_cast<unsigned>(d - 'a' + 10);
            else
                fail("malformed number");
            // Tests before multiplying, because the product itself could wrap. With
            // 1844674407370955161 read so far, a next digit 5 gives exactly the 64-bit maximum and
            // passes; a 6 lowers the limit to 1844674407370955160 and fails.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base)
                fail("number out of range");
            value = value * base + digit;
            takeChar();
        }
        // The negative side reaches one further than the positive: -9223372036854775808 is
        // accepted, -9223372036854775809 is not.
        if (m_token.negative && value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
            fail("number out of range");
        m_token.magnitude = value;
        // Negation is done on the unsigned value, where it wraps by definition; negating the
        // smallest signed value would overflow.
        m_token.integer = m_token.negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
    }

    // Collects the contents with escapes resolved into m_token.string. A string may not span
    // lines; longer texts are written as adjacent strings, which parseLiteral() joins.
    void lexString() {
        m_token.kind = TokenKind::String;
        m_token.string.clear();
        takeChar();
        for (;;) {
            // The plain run up to the next quote, escape or line end, at once.
            const std::size_t start = m_pos;
            std::size_t end = m_text.find('"', start);
            if (end == std::string_view::npos)
                end = m_text.size();
            const std::string_view run = m_text.substr(start, end - start);
            // The quote found may be an escaped one or lie on a later line, so the run is scanned
            // again for whichever comes first. In "a\"b" the first search stops at the escaped
            // quote; the rescan stops at the backslash and only a is appended.
            if (std::memchr(run.data(), '\\', run.size()) || std::memchr(run.data(), '\n', run.size())) {
                end = start;
                while (end < m_text.size() && m_text[end] != '"' && m_text[end] != '\\' && m_text[end] != '\n')
                    ++end;
            }
            m_pos = end;
            m_token.string.append(m_text.data() + start, end - start);
            if (m_pos >= m_text.size() || m_text[m_pos] == '\n')
                fail("unterminated string");
            const char c = m_text[m_pos];
            takeChar();
            if (c == '"')
                return;
            const char e = peekChar();
            char resolved = 0;
            // Only these escapes exist; others, hexadecimal ones included, are errors. A backslash
            // at the end of the text lands in the default case too, because peekChar() returns
            // '\0' and not the digit '0'.
            switch (e) {
            case 'n': resolved = '\n'; break;
            case 't': resolved = '\t'; break;
            case 'r': resolved = '\r'; break;
            case '0': resolved = '\0'; break;
            case '\\': resolved = '\\'; break;
            case '"': resolved = '"'; break;
            case '\'': resolved = '\''; break;
            default: fail("unknown escape \\" + printable(std::string(1, e)));
            }
            takeChar();
            m_token.string += resolved;
        }
    }

    // Parser helpers.
    bool isSymbol(char symbol) const { return m_token.kind == TokenKind::Symbol && m_token.text[0] == symbol; }
    bool isWord(std::string_view lowerWord) const {
        return m_token.kind == TokenKind::Identifier && isNamed(m_token.text, lowerWord);
    }
    void expectSymbol(char symbol) {
        if (!isSymbol(symbol))
            fail(std::string("expected '") + symbol + "'" + found());
        advance();
    }
    // Returns a view into the file's text, so the name outlasts the advance() made here. The
    // argument completes the message "expected ...".
    std::string_view expectIdentifier(const char* what) {
        if (m_token.kind != TokenKind::Identifier)
            fail(std::string("expected ") + what + found());
        const std::string_view name = m_token.text;
        advance();
        return name;
    }
    // The tail of an "expected ..." message, describing the current token; build it before
    // advancing.
    std::string found() const {
        switch (m_token.kind) {
        case TokenKind::End: return ", found the end of the file";
        case TokenKind::Identifier:
        case TokenKind::Symbol: return ", found '" + std::string(m_token.text) + "'";
        case TokenKind::Integer: return ", found a number";
        case TokenKind::String: return ", found a string";
        }
        return std::string();
    }

    // Leaves type unset when the name is unknown, so callers must not go on with it after false.
    static bool lookupType(std::string_view name, ECIMType& type) {
        for (const auto& entry : kTypes)
            if (isNamed(name, entry.name)) {
                type = entry.type;
                return true;
            }
        return false;
    }

    // A literal converted to the given type, or, when no type is declared,
    // typed from the literal itself.
    TCIMValue parseLiteral(const TCIMType* declared) {
        // Where the literal starts and, for a number, its value.
        struct {
            // Copied because advance() overwrites m_token, while the type checks below run after
            // it and still need the start and the number.
            TokenKind kind;
            int line, column;
            std::int64_t integer;
            bool negative;
            std::uint64_t magnitude;
        } const token = {m_token.kind, m_token.line, m_token.column, m_token.integer, m_token.negative,
                         m_token.magnitude};
        if (token.kind == TokenKind::String) {
            std::string text = std::move(m_token.string);
            advance();
            // Adjacent strings form one value: "ab" "cd" is read as abcd.
            while (m_token.kind == TokenKind::String) {
                text += m_token.string;
                advance();
            }
            if (declared && declared->GetType() != NQRVHLX20::eCIMString)
                failAt(token.line, token.column, "a string does not fit type " + declared->GetName());
            return TCIMValue(text);
        }
        if (token.kind == TokenKind::Integer) {
            advance();
            ECIMType type = NQRVHLX20::eCIMSInt32;
            // A declared type is binding. Otherwise the smallest fitting type of sint32, sint64
            // and uint64 is chosen: 5 becomes sint32, 3000000000 and -3000000000 become sint64,
            // and 18446744073709551615 becomes uint64. The last has integer -1, so only its
            // magnitude shows that it is large.
            if (declared)
                type = declared->GetType();
            else if (token.integer < std::numeric_limits<std::int32_t>::min() ||
                     (!token.negative && token.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())))
                type = token.negative || token.magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                           ? NQRVHLX20::eCIMSInt64
                           : NQRVHLX20::eCIMUInt64;
            if (!fitsInteger(token.integer, token.negative, token.magnitude, type))
                failAt(token.line, token.column, "number does not fit type " + TCIMType(type).GetName());
            // Passes the bit pattern, so negative values arrive sign-extended to 64 bits.
            return TCIMValue::FromInteger(type, static_cast<std::uint64_t>(token.integer));
        }
        if (isWord("true") || isWord("false")) {
            // Read before advance(), which replaces the word.
            const bool value = isWord("true");
            advance();
            if (declared && declared->GetType() != NQRVHLX20::eCIMBoolean)
                failAt(token.line, token.column, "a boolean does not fit type " + declared->GetName());
            return TCIMValue(value);
        }
        // Accepted whatever type is declared, as no type check is made here.
        if (isWord("null")) {
            advance();
            return TCIMValue();
        }
        fail("expected a value" + found());
    }

    // For signed types the range of v alone is not enough: 18446744073709551615 has v equal to -1
    // and would pass as sint8, but its magnitude is over 127. Unsigned types refuse any minus
    // sign, even "-0". The 64-bit cases need no lower limit because lexInteger() has already
    // applied it. Types that are not integers accept no number.
    static bool fitsInteger(std::int64_t v, bool negative, std::uint64_t magnitude, ECIMType type) {
        switch (type) {
        case NQRVHLX20::eCIMUInt8: return !negative && magnitude <= 0xFF;
        case NQRVHLX20::eCIMUInt16: return !negative && magnitude <= 0xFFFF;
        case NQRVHLX20::eCIMUInt32: return !negative && magnitude <= 0xFFFFFFFFull;
        case NQRVHLX20::eCIMUInt64: return !negative;
        case NQRVHLX20::eCIMSInt8: return v >= -128 && v <= 127 && (negative || magnitude <= 127);
        case NQRVHLX20::eCIMSInt16: return v >= -32768 && v <= 32767 && (negative || magnitude <= 32767);
        case NQRVHLX20::eCIMSInt32:
            return v >= std::numeric_limits<std::int32_t>::min() &&
                   (negative || magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
        case NQRVHLX20::eCIMSInt64:
            return negative || magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        default: return false;
        }
    }

    // Braces alone decide whether the result is an array, which is why Key({true}) is told apart
    // from Key(true) in parseProperty(). Elements are checked against the declared type without
    // its array flag.
    TCIMValue parseValue(const TCIMType* declared) {
        if (isSymbol('{')) {
            advance();
            std::vector<TCIMValue> elements;
            TCIMType elementType = declared ? TCIMType(declared->GetType()) : TCIMType();
            // Testing for '}' before each element permits both an empty list and a trailing comma,
            // as in {1, 2,}.
            while (!isSymbol('}')) {
                elements.push_back(parseLiteral(declared ? &elementType : nullptr));
                if (!isSymbol('}'))
                    expectSymbol(',');
            }
            advance();
            // Without a declaration the first element names the element type, so {1, 2} is an
            // array of sint32. An empty list keeps the default type.
            if (!declared && !elements.empty())
                elementType = TCIMType(elements[0].GetType().GetType());
            return TCIMValue(elementType, 0, elements);
        }
        return parseLiteral(declared);
    }

    // Returns an empty list without consuming anything when no '[' follows, so callers may call it
    // where qualifiers are optional. Once opened, the list needs at least one qualifier and allows
    // no trailing comma.
    std::vector<QualifierData> parseQualifierList() {
        std::vector<QualifierData> qualifiers;
        if (!isSymbol('['))
            return qualifiers;
        qualifiers.reserve(4);  // what a decoded page property carries
        advance();
        for (;;) {
            const int line = m_token.line, column = m_token.column;
            QualifierData qualifier;
            qualifier.name = expectIdentifier("a qualifier name");
            // A qualifier may be given more than once: the page decoding
            // qualifiers of one property may name several pages.
            auto declared = m_store.qualifierTypes.find(qualifier.name);
            // Null for a qualifier not declared so far; its value is then typed from the literal.
            // A declaration further down the file does not affect values already read.
            const TCIMType* type = declared == m_store.qualifierTypes.end() ? nullptr : &declared->second;
            if (isSymbol('(')) {
                advance();
                qualifier.value = parseValue(type);
                expectSymbol(')');
            } else if (isSymbol('{')) {
                // The form Name{...} has no parentheses; parseValue() consumes the braces itself.
                qualifier.value = parseValue(type);
            } else {
                // A bare name stands for true, which only suits a boolean or undeclared qualifier.
                if (type && type->GetType() != NQRVHLX20::eCIMBoolean)
                    failAt(line, column, "qualifier " + qualifier.name + " needs a value of type " + type->GetName());
                qualifier.value = TCIMValue(true);
            }
            qualifiers.push_back(std::move(qualifier));
            if (isSymbol(']'))
                break;
            expectSymbol(',');
        }
        advance();
        return qualifiers;
    }

    // Only the name and type reach the store. The default value is checked and dropped, and scopes
    // and flavors are read past.
    void parseQualifierDeclaration() {
        advance();  // Qualifier
        const std::string name(expectIdentifier("a qualifier name"));
        expectSymbol(':');
        const int line = m_token.line, column = m_token.column;
        const std::string_view typeName = expectIdentifier("a type");
        ECIMType type;
        if (!lookupType(typeName, type))
            failAt(line, column, "unknown type " + std::string(typeName));
        bool isArray = false;
        if (isSymbol('[')) {
            advance();
            expectSymbol(']');
            isArray = true;
        }
        const TCIMType declared(type, isArray);
        if (isSymbol('=')) {
            advance();
            // Called for its errors: a default that does not fit the declared type stops the file.
            parseValue(&declared);
        }
        // Scopes and flavors: Scope(property, reference), Flavor(...)
        while (isSymbol(',')) {
            advance();
            expectIdentifier("a scope or flavor");
            if (isSymbol('(')) {
                advance();
                while (!isSymbol(')')) {
                    // advance() stays on End once there, so without this test an unclosed list
                    // would loop forever.
                    if (m_token.kind == TokenKind::End)
                        fail("expected ')'" + found());
                    advance();
                }
                advance();
            }
        }
        expectSymbol(';');
        // Stored only after the closing ';', so a declaration that fails to parse changes nothing.
        // A later declaration under the same key replaces the earlier type.
        m_store.qualifierTypes[name] = TCIMType(type, isArray);
    }

    // The class is built apart and handed to the store once it is complete, so a syntax error in
    // its body leaves no partial class behind.
    void parseClass() {
        auto data = std::make_unique<ClassData>();
        data->qualifiers = parseQualifierList();
        if (!isWord("class"))
            fail("expected 'class'" + found());
        advance();
        const int nameLine = m_token.line, nameColumn = m_token.column;
        data->name = expectIdentifier("a class name");
        std::string_view superclass;
        if (isSymbol(':')) {
            advance();
            superclass = expectIdentifier("a superclass name");
        }
        expectSymbol('{');
        // Covers the properties written in this class body; inherited ones are not looked at here.
        // The views point into the file's text and so outlast the tokens they came from.
        std::unordered_set<std::string_view, NameHash, NameEqual> declared;  // the property names so far
        while (!isSymbol('}')) {
            if (m_token.kind == TokenKind::End)
                fail("expected '}'" + found());
            data->ownProperties.push_back(parseProperty(declared));
        }
        advance();
        expectSymbol(';');
        // add() takes over the class and answers with a message, empty on success. The message
        // carries no position, so the saved one of the class name is used. No superclass is passed
        // as an empty string.
        const std::string error = m_store.add(std::move(data), std::string(superclass));
        if (!error.empty())
            failAt(nameLine, nameColumn, error);
    }

    std::shared_ptr<PropertyData> parseProperty(std::unordered_set<std::string_view, NameHash, NameEqual>& declared) {
        auto property = std::make_shared<PropertyData>();
        property->qualifiers = parseQualifierList();
        const int typeLine = m_token.line, typeColumn = m_token.column;
        // May be a simple type or a class name; only the next word decides. It is kept as a string
        // for the store lookup and the messages.
        const std::string typeName(expectIdentifier("a property type"));
        ECIMType type;
        // Tested before the type table, so "ref" after the first name always marks a reference and
        // cannot serve as a property name.
        if (isWord("ref")) {
            advance();
            // The target must already be found in the store at this point, so it has to be defined
            // before the class that refers to it.
            if (!m_store.find(typeName))
                failAt(typeLine, typeColumn, "referenced class " + typeName + " is not defined");
            property->referenceClass = typeName;
            property->type = TCIMType(NQRVHLX20::eCIMReference);
        } else if (lookupType(typeName, type)) {
            property->type = TCIMType(type);
        } else {
            failAt(typeLine, typeColumn, "unknown type " + typeName);
        }
        const int nameLine = m_token.line, nameColumn = m_token.column;
        const std::string_view name = expectIdentifier("a property name");
        property->name = name;
        if (!declared.insert(name).second)
            failAt(nameLine, nameColumn, "property " + property->name + " is declared twice");
        if (isSymbol('[')) {
            advance();
            // A size is accepted but not kept: "uint8 Data[16]" gives the same type as "uint8
            // Data[]".
            if (m_token.kind == TokenKind::Integer)
                advance();
            expectSymbol(']');
            property->type = TCIMType(property->type.GetType(), true);
        }
        if (isSymbol('=')) {
            advance();
            // Checked against the type and then discarded; the property records no default value.
            parseValue(&property->type);
        }
        expectSymbol(';');
        // Only a single true makes a key; any other value of Key (a list
        // such as {true}, a number, a text) is taken as no key.
        for (const QualifierData& qualifier : property->qualifiers)
            if (isNamed(qualifier.name, "key") && !qualifier.value.IsNull() && !qualifier.value.IsArray() &&
                qualifier.value.GetType().GetType() == NQRVHLX20::eCIMBoolean && qualifier.value.GetBool())
                property->isKey = true;
        return property;
    }

    const std::string_view m_text;
    const std::string& m_file;
    ClassStore& m_store;
    std::size_t m_pos = 0;
    std::size_t m_lineStart = 0;  // where the line of m_pos starts
    int m_line = 1;
    Token m_token;
};

}  // namespace

// Runs a parser that lives only for this call. Throws SchemaError at the first error, without
// undoing the declarations already stored.
void parseMof(std::string_view text, const std::string& fileName, ClassStore& store) {
    Parser parser(text, fileName, store);
    parser.parseFile();
}

void parseMofPart(std::string_view text, MofPosition start, std::size_t end, const std::string& fileName,
                  ClassStore& store) {
    Parser parser(text.substr(0, end), fileName, store, start);
    parser.parseFile();
}

namespace {

// The place of the next of the bytes Stops in data from at, or size.
template <char... Stops>
std::size_t nextOf(const char* data, std::size_t at, std::size_t size) {
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor has SSE2.
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        __m128i found = _mm_setzero_si128();
        ((found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Stops)))), ...);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(found));
        if (mask != 0)
            return at + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (at < size && !((data[at] == Stops) || ...))
        ++at;
    return at;
}

}  // namespace

MofPosition mofPositionAt(std::string_view text, std::size_t offset) {
    MofPosition position;
    position.offset = offset;
    for (std::size_t from = 0, end; (end = nextOf<'\n'>(text.data(), from, offset)) < offset; from = end + 1) {
        ++position.line;
        position.lineStart = end + 1;
    }
    return position;
}

bool splitMofDeclarations(std::string_view text, std::vector<std::size_t>& bounds) {
    bounds.assign(1, 0);
    const char* const data = text.data();
    const std::size_t size = text.size();
    auto lineEnd = [&](std::size_t from) {
        const void* found = from < size ? std::memchr(data + from, '\n', size - from) : nullptr;
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
    };
    int depth = 0;
    // What ends a plain run outside strings and comments.
    auto nextStop = [&](std::size_t from) { return nextOf<'"', '/', '{', '}', ';', '#'>(data, from, size); };
    for (std::size_t at = nextStop(0); at < size; at = nextStop(at)) {
        const char c = data[at];
        if (c == '"') {
            // A string ends at the next quote not escaped, on its line.
            for (++at;; at += 2) {
                at = nextOf<'"', '\\', '\n'>(data, at, size);
                if (at >= size || data[at] == '\n' || (data[at] == '\\' && (at + 1 >= size || data[at + 1] == '\n')))
                    return false;
                if (data[at] == '"')
                    break;
            }
            ++at;
        } else if (c == '/' && at + 1 < size && data[at + 1] == '/') {
            at = lineEnd(at);
        } else if (c == '/' && at + 1 < size && data[at + 1] == '*') {
            const std::size_t close = text.find("*/", at + 2);
            if (close == std::string_view::npos)
                return false;
            at = close + 2;
        } else if (c == '#' && (at == 0 || data[at - 1] == '\n')) {
            at = lineEnd(at);
        } else {
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
            ++at;
            if (c == ';' && depth == 0)
                bounds.push_back(at);
        }
    }
    if (depth != 0)
        return false;
    // Only space and comments after the last declaration.
    std::size_t at = bounds.back();
    while (at < size) {
        if (isSpace(text[at])) {
            ++at;
        } else if (text.compare(at, 2, "//") == 0) {
            at = lineEnd(at);
        } else if (text.compare(at, 2, "/*") == 0) {
            const std::size_t close = text.find("*/", at + 2);
            at = close == std::string_view::npos ? size + 1 : close + 2;
        } else {
            return false;
        }
    }
    return at == size;
}

}  // namespace varnok::host
