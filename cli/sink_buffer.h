// An output stream buffer that hands its bytes in chunks to a sink function
// (a file descriptor's write, WriteFile), so that a large text is written as
// it is made and never held whole. The first failure stops it: later output
// fails the stream.
#pragma once

#include <cstddef>
#include <functional>
#include <streambuf>

namespace varnok::cli {

class SinkBuffer : public std::streambuf {
public:
    // sink(data, size) writes all of it and returns true, or returns false.
    explicit SinkBuffer(std::function<bool(const char* data, std::size_t size)> sink) : m_sink(std::move(sink)) {
        setp(m_buffer, m_buffer + sizeof m_buffer);
    }
    SinkBuffer(const SinkBuffer&) = delete;
    SinkBuffer& operator=(const SinkBuffer&) = delete;

    bool failed() const { return m_failed; }

protected:
    int overflow(int c) override {
        if (sync() != 0)
            return traits_type::eof();
        if (c != traits_type::eof()) {
            *pptr() = static_cast<char>(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        if (m_failed)
            return -1;
        if (pptr() > pbase() && !m_sink(pbase(), static_cast<std::size_t>(pptr() - pbase()))) {
            m_failed = true;
            return -1;
        }
        setp(m_buffer, m_buffer + sizeof m_buffer);
        return 0;
    }

private:
    std::function<bool(const char*, std::size_t)> m_sink;
    bool m_failed = false;
    // A page: a chunk is handed on as soon as it is full, so that a short
    // output touches one page of memory and a long one reuses it.
    char m_buffer[4096];
};

}  // namespace varnok::cli
