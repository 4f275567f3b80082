#include "host/mof_parser.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <set>

#include "host/host.h"
#include "host/printable.h"

using NQRVHLX20::ECIMType;
using NQRVHLX20::TCIMType;
using NQRVHLX20::TCIMValue;

namespace varnok::host {
namespace {

enum class TokenKind { End, Identifier, Integer, String, Symbol };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;       // identifier, string contents, or the symbol
    std::int64_t integer = 0;
    bool negative = false;
    std::uint64_t magnitude = 0;
    int line = 1;
    int column = 1;
};

const struct {
    const char* name;
    ECIMType type;
} kTypes[] = {
    {"boolean", NQRVHLX20::eCIMBoolean}, {"uint8", NQRVHLX20::eCIMUInt8},   {"sint8", NQRVHLX20::eCIMSInt8},
    {"uint16", NQRVHLX20::eCIMUInt16},   {"sint16", NQRVHLX20::eCIMSInt16}, {"uint32", NQRVHLX20::eCIMUInt32},
    {"sint32", NQRVHLX20::eCIMSInt32},   {"uint64", NQRVHLX20::eCIMUInt64}, {"sint64", NQRVHLX20::eCIMSInt64},
    {"string", NQRVHLX20::eCIMString},   {"datetime", NQRVHLX20::eCIMDateTime},
};

class Parser {
public:
    Parser(const std::string& text, const std::string& fileName, ClassStore& store)
        : m_text(text), m_file(fileName), m_store(store) {
        advance();
    }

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
    [[noreturn]] void fail(const std::string& message) const { failAt(m_token.line, m_token.column, message); }

    char peekChar(std::size_t ahead = 0) const {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0';
    }
    void takeChar() {
        if (m_text[m_pos] == '\n') {
            ++m_line;
            m_column = 1;
        } else {
            ++m_column;
        }
        ++m_pos;
    }

    void skipSpaceAndComments() {
        for (;;) {
            while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(peekChar())))
                takeChar();
            if (peekChar() == '/' && peekChar(1) == '/') {
                while (m_pos < m_text.size() && peekChar() != '\n')
                    takeChar();
            } else if (peekChar() == '/' && peekChar(1) == '*') {
                const int line = m_line, column = m_column;
                takeChar();
                takeChar();
                while (!(peekChar() == '*' && peekChar(1) == '/')) {
                    if (m_pos >= m_text.size())
                        failAt(line, column, "unterminated comment");
                    takeChar();
                }
                takeChar();
                takeChar();
            } else if (peekChar() == '#' && m_column == 1) {
                while (m_pos < m_text.size() && peekChar() != '\n')
                    takeChar();
            } else {
                return;
            }
        }
    }

    void advance() {
        skipSpaceAndComments();
        m_token = Token();
        m_token.line = m_line;
        m_token.column = m_column;
        if (m_pos >= m_text.size())
            return;
        const char c = peekChar();
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            m_token.kind = TokenKind::Identifier;
            while (std::isalnum(static_cast<unsigned char>(peekChar())) || peekChar() == '_') {
                m_token.text += peekChar();
                takeChar();
            }
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '+') && std::isdigit(static_cast<unsigned char>(peekChar(1))))) {
            lexInteger();
        } else if (c == '"') {
            lexString();
        } else if (std::string("{}[]();:,=").find(c) != std::string::npos) {
            m_token.kind = TokenKind::Symbol;
            m_token.text = std::string(1, c);
            takeChar();
        } else {
            fail("unexpected character '" + printable(std::string(1, c)) + "'");
        }
    }

    void lexInteger() {
        m_token.kind = TokenKind::Integer;
        if (peekChar() == '-' || peekChar() == '+') {
            m_token.negative = peekChar() == '-';
            takeChar();
        }
        unsigned base = 10;
        if (peekChar() == '0' && (peekChar(1) == 'x' || peekChar(1) == 'X')) {
            base = 16;
            takeChar();
            takeChar();
            if (!std::isxdigit(static_cast<unsigned char>(peekChar())))
                fail("hexadecimal digits expected");
        }
        std::uint64_t value = 0;
        while (std::isalnum(static_cast<unsigned char>(peekChar()))) {
            const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(peekChar())));
            unsigned digit = 0;
            if (d >= '0' && d <= '9')
                digit = static_cast<unsigned>(d - '0');
            else if (base == 16 && d >= 'a' && d <= 'f')
                digit = static_cast<unsigned>(d - 'a' + 10);
            else
                fail("malformed number");
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base)
                fail("number out of range");
            value = value * base + digit;
            takeChar();
        }
        if (m_token.negative && value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
            fail("number out of range");
        m_token.magnitude = value;
        m_token.integer = m_token.negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
    }

    void lexString() {
        m_token.kind = TokenKind::String;
        takeChar();
        for (;;) {
            if (m_pos >= m_text.size() || peekChar() == '\n')
                fail("unterminated string");
            char c = peekChar();
            takeChar();
            if (c == '"')
                return;
            if (c == '\\') {
                const char e = peekChar();
                takeChar();
                switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case '0': c = '\0'; break;
                case '\\': c = '\\'; break;
                case '"': c = '"'; break;
                case '\'': c = '\''; break;
                default: fail("unknown escape \\" + printable(std::string(1, e)));
                }
            }
            m_token.text += c;
        }
    }

    // Parser helpers.
    bool isSymbol(const char* symbol) const { return m_token.kind == TokenKind::Symbol && m_token.text == symbol; }
    bool isWord(const char* word) const {
        return m_token.kind == TokenKind::Identifier && foldCase(m_token.text) == word;
    }
    void expectSymbol(const char* symbol) {
        if (!isSymbol(symbol))
            fail(std::string("expected '") + symbol + "'" + found());
        advance();
    }
    std::string expectIdentifier(const char* what) {
        if (m_token.kind != TokenKind::Identifier)
            fail(std::string("expected ") + what + found());
        std::string name = m_token.text;
        advance();
        return name;
    }
    std::string found() const {
        switch (m_token.kind) {
        case TokenKind::End: return ", found the end of the file";
        case TokenKind::Identifier: return ", found '" + m_token.text + "'";
        case TokenKind::Symbol: return ", found '" + m_token.text + "'";
        case TokenKind::Integer: return ", found a number";
        case TokenKind::String: return ", found a string";
        }
        return std::string();
    }

    bool lookupType(const std::string& name, ECIMType& type) const {
        for (const auto& entry : kTypes)
            if (foldCase(name) == entry.name) {
                type = entry.type;
                return true;
            }
        return false;
    }

    // A literal converted to the given type, or, when no type is declared,
    // typed from the literal itself.
    TCIMValue parseLiteral(const TCIMType* declared) {
        const Token token = m_token;
        if (token.kind == TokenKind::String) {
            std::string text;
            while (m_token.kind == TokenKind::String) {
                text += m_token.text;
                advance();
            }
            if (declared && declared->GetType() != NQRVHLX20::eCIMString)
                failAt(token.line, token.column, "a string does not fit type " + declared->GetName());
            return TCIMValue(text);
        }
        if (token.kind == TokenKind::Integer) {
            advance();
            ECIMType type = NQRVHLX20::eCIMSInt32;
            if (declared)
                type = declared->GetType();
            else if (token.integer < std::numeric_limits<std::int32_t>::min() ||
                     (!token.negative && token.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())))
                type = token.negative || token.magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                           ? NQRVHLX20::eCIMSInt64
                           : NQRVHLX20::eCIMUInt64;
            if (!fitsInteger(token, type))
                failAt(token.line, token.column, "number does not fit type " + TCIMType(type).GetName());
            return TCIMValue::FromInteger(type, static_cast<std::uint64_t>(token.integer));
        }
        if (isWord("true") || isWord("false")) {
            const bool value = isWord("true");
            advance();
            if (declared && declared->GetType() != NQRVHLX20::eCIMBoolean)
                failAt(token.line, token.column, "a boolean does not fit type " + declared->GetName());
            return TCIMValue(value);
        }
        if (isWord("null")) {
            advance();
            return TCIMValue();
        }
        fail("expected a value" + found());
    }

    static bool fitsInteger(const Token& token, ECIMType type) {
        const std::int64_t v = token.integer;
        switch (type) {
        case NQRVHLX20::eCIMUInt8: return !token.negative && token.magnitude <= 0xFF;
        case NQRVHLX20::eCIMUInt16: return !token.negative && token.magnitude <= 0xFFFF;
        case NQRVHLX20::eCIMUInt32: return !token.negative && token.magnitude <= 0xFFFFFFFFull;
        case NQRVHLX20::eCIMUInt64: return !token.negative;
        case NQRVHLX20::eCIMSInt8: return v >= -128 && v <= 127 && (token.negative || token.magnitude <= 127);
        case NQRVHLX20::eCIMSInt16: return v >= -32768 && v <= 32767 && (token.negative || token.magnitude <= 32767);
        case NQRVHLX20::eCIMSInt32:
            return v >= std::numeric_limits<std::int32_t>::min() &&
                   (token.negative || token.magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
        case NQRVHLX20::eCIMSInt64:
            return token.negative || token.magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        default: return false;
        }
    }

    TCIMValue parseValue(const TCIMType* declared) {
        if (isSymbol("{")) {
            advance();
            std::vector<TCIMValue> elements;
            TCIMType elementType = declared ? TCIMType(declared->GetType()) : TCIMType();
            while (!isSymbol("}")) {
                elements.push_back(parseLiteral(declared ? &elementType : nullptr));
                if (!isSymbol("}"))
                    expectSymbol(",");
            }
            advance();
            if (!declared && !elements.empty())
                elementType = TCIMType(elements[0].GetType().GetType());
            return TCIMValue(elementType, 0, elements);
        }
        return parseLiteral(declared);
    }

    std::vector<QualifierData> parseQualifierList() {
        std::vector<QualifierData> qualifiers;
        if (!isSymbol("["))
            return qualifiers;
        advance();
        for (;;) {
            const int line = m_token.line, column = m_token.column;
            QualifierData qualifier;
            qualifier.name = expectIdentifier("a qualifier name");
            // A qualifier may be given more than once: the page decoding
            // qualifiers of one property may name several pages.
            auto declared = m_store.qualifierTypes.find(foldCase(qualifier.name));
            const TCIMType* type = declared == m_store.qualifierTypes.end() ? nullptr : &declared->second;
            if (isSymbol("(")) {
                advance();
                qualifier.value = parseValue(type);
                expectSymbol(")");
            } else if (isSymbol("{")) {
                qualifier.value = parseValue(type);
            } else {
                if (type && type->GetType() != NQRVHLX20::eCIMBoolean)
                    failAt(line, column, "qualifier " + qualifier.name + " needs a value of type " + type->GetName());
                qualifier.value = TCIMValue(true);
            }
            qualifiers.push_back(std::move(qualifier));
            if (isSymbol("]"))
                break;
            expectSymbol(",");
        }
        advance();
        return qualifiers;
    }

    void parseQualifierDeclaration() {
        advance();  // Qualifier
        const std::string name = expectIdentifier("a qualifier name");
        expectSymbol(":");
        const int line = m_token.line, column = m_token.column;
        const std::string typeName = expectIdentifier("a type");
        ECIMType type;
        if (!lookupType(typeName, type))
            failAt(line, column, "unknown type " + typeName);
        bool isArray = false;
        if (isSymbol("[")) {
            advance();
            expectSymbol("]");
            isArray = true;
        }
        const TCIMType declared(type, isArray);
        if (isSymbol("=")) {
            advance();
            parseValue(&declared);
        }
        // Scopes and flavors: Scope(property, reference), Flavor(...)
        while (isSymbol(",")) {
            advance();
            expectIdentifier("a scope or flavor");
            if (isSymbol("(")) {
                advance();
                while (!isSymbol(")")) {
                    if (m_token.kind == TokenKind::End)
                        fail("expected ')'" + found());
                    advance();
                }
                advance();
            }
        }
        expectSymbol(";");
        m_store.qualifierTypes[foldCase(name)] = TCIMType(type, isArray);
    }

    void parseClass() {
        auto data = std::make_unique<ClassData>();
        data->qualifiers = parseQualifierList();
        if (!isWord("class"))
            fail("expected 'class'" + found());
        advance();
        const int nameLine = m_token.line, nameColumn = m_token.column;
        data->name = expectIdentifier("a class name");
        std::string superclass;
        if (isSymbol(":")) {
            advance();
            superclass = expectIdentifier("a superclass name");
        }
        expectSymbol("{");
        std::set<std::string, NameLess> declared;  // the property names so far
        while (!isSymbol("}")) {
            if (m_token.kind == TokenKind::End)
                fail("expected '}'" + found());
            data->ownProperties.push_back(parseProperty(declared));
        }
        advance();
        expectSymbol(";");
        const std::string error = m_store.add(std::move(data), superclass);
        if (!error.empty())
            failAt(nameLine, nameColumn, error);
    }

    std::shared_ptr<PropertyData> parseProperty(std::set<std::string, NameLess>& declared) {
        auto property = std::make_shared<PropertyData>();
        property->qualifiers = parseQualifierList();
        const int typeLine = m_token.line, typeColumn = m_token.column;
        const std::string typeName = expectIdentifier("a property type");
        ECIMType type;
        if (isWord("ref")) {
            advance();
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
        property->name = expectIdentifier("a property name");
        if (!declared.insert(property->name).second)
            failAt(nameLine, nameColumn, "property " + property->name + " is declared twice");
        if (isSymbol("[")) {
            advance();
            if (m_token.kind == TokenKind::Integer)
                advance();
            expectSymbol("]");
            property->type = TCIMType(property->type.GetType(), true);
        }
        if (isSymbol("=")) {
            advance();
            parseValue(&property->type);
        }
        expectSymbol(";");
        // Only a single true makes a key; any other value of Key (a list
        // such as {true}, a number, a text) is taken as no key.
        for (const QualifierData& qualifier : property->qualifiers)
            if (foldCase(qualifier.name) == "key" && !qualifier.value.IsNull() && !qualifier.value.IsArray() &&
                qualifier.value.GetType().GetType() == NQRVHLX20::eCIMBoolean && qualifier.value.GetBool())
                property->isKey = true;
        return property;
    }

    const std::string& m_text;
    const std::string& m_file;
    ClassStore& m_store;
    std::size_t m_pos = 0;
    int m_line = 1;
    int m_column = 1;
    Token m_token;
};

}  // namespace

void parseMof(const std::string& text, const std::string& fileName, ClassStore& store) {
    Parser parser(text, fileName, store);
    parser.parseFile();
}

}  // namespace varnok::host
