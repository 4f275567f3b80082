// JSON text written piece by piece into one string: the writer of the
// machine descriptions a capture makes, of query output and of health
// reports, beside the reader of the descriptions (os/sim/json_reader.h). The
// layout (which blank or line break goes where) is the caller's; strings are
// escaped and numbers written here, the same for every document.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "wire/utf8.h"

namespace varnok::sim {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : m_out(out) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;
    // What is left goes into the string, which may need memory: the
    // bad_alloc then goes on from here, but never while another exception
    // is already unwinding the stack (that would end the process).
    ~JsonWriter() noexcept(false) {
        if (std::uncaught_exceptions() == m_unwinding)
            flush();
    }

    // Punctuation, layout, and text already in its final form.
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
        for (; count > kChunk; count -= kChunk) fill(kChunk, c);
        room(count);
        std::memset(m_at, c, count);
        m_at += count;
    }

    // An integer in decimal.
    template <typename Integer>
    void number(Integer value) {
        static_assert(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, "an integer");
        room(kMaxDigits);
        m_at = std::to_chars(m_at, m_at + kMaxDigits, value).ptr;
    }
    void boolean(bool value) { put(value ? std::string_view("true") : std::string_view("false")); }
    void null() { put("null"); }

    // A JSON string holding every byte of text: well-formed UTF-8 is kept,
    // '"' and '\' are escaped, line feed, tab and carriage return written as
    // \n, \t and \r, and any other byte (a control byte, DEL, a byte outside
    // well-formed UTF-8) as the code point of its value, \u0000 to \u00ff, so
    // the document is always valid and no byte is lost.
    void string(std::string_view text) {
        quoted(text, [](JsonWriter& out, unsigned char byte) {
            if (byte == '\n') {
                out.put("\\n");
            } else if (byte == '\t') {
                out.put("\\t");
            } else if (byte == '\r') {
                out.put("\\r");
            } else {
                static const char digits[] = "0123456789abcdef";
                const char escaped[] = {'\\', 'u', '0', '0', digits[byte >> 4], digits[byte & 0xF]};
                out.put(std::string_view(escaped, sizeof escaped));
            }
        });
    }
    // Text in double quotes: printable ASCII other than '"' and '\', and
    // well-formed UTF-8 sequences, as they are; '"' and '\' after a '\';
    // every other byte as escape(*this, byte) writes it.
    template <typename Escape>
    void quoted(std::string_view text, Escape escape) {
        put('"');
        std::size_t plain = 0;  // where the bytes not yet written start
        for (std::size_t i = 0; i < text.size();) {
            const unsigned char byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
                ++i;
                continue;
            }
            if (byte >= 0x80) {
                if (const std::size_t length = wire::utf8Sequence(text.data() + i, text.size() - i)) {
                    i += length;
                    continue;
                }
            }
            put(text.substr(plain, i - plain));
            if (byte == '"' || byte == '\\') {
                put('\\');
                put(static_cast<char>(byte));
            } else {
                escape(*this, byte);
            }
            plain = ++i;
        }
        put(text.substr(plain));
        put('"');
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
    const int m_unwinding = std::uncaught_exceptions();
    // Pieces go into a chunk on the stack that is appended to the string when
    // full, so that the small pieces (a page's bytes as numbers, a separator
    // each) cost no call each.
    static constexpr std::size_t kChunk = 4096;
    static constexpr std::size_t kMaxDigits = 20;  // of a 64-bit integer, its sign included

    void room(std::size_t size) {
        if (static_cast<std::size_t>(m_chunk + kChunk - m_at) < size) flush();
    }
    void flush() {
        m_out.append(m_chunk, static_cast<std::size_t>(m_at - m_chunk));
        m_at = m_chunk;
    }

    std::string& m_out;
    char m_chunk[kChunk];
    char* m_at = m_chunk;
};

// text as a JSON string (JsonWriter::string).
inline std::string jsonString(std::string_view text) {
    std::string out;
    {
        JsonWriter writer(out);
        writer.string(text);
    }
    return out;
}

}  // namespace varnok::sim
