#include "cli/standard_streams.h"

#include <cerrno>
#include <cstring>
#include <iostream>

namespace varnok::cli {

StandardStreams::Checked::Checked(StandardStream which)
    : stream(which), open(reserveStandardStream(which)), buffer([this](const char* data, std::size_t size) {
          if (!open) {
              error = EBADF;
              return false;
          }
          return writeStandardStream(stream, data, size, error);
      }) {}

StandardStreams::StandardStreams()
    : m_coutBuffer(std::cout.rdbuf(&m_out.buffer)), m_cerrBuffer(std::cerr.rdbuf(&m_err.buffer)) {
    // Each message reaches standard error when it is written, as with the
    // stream's own buffer; on a terminal, output too, as it is made.
    std::cerr.setf(std::ios::unitbuf);
    if (m_out.open && standardStreamIsTerminal(StandardStream::Output))
        std::cout.setf(std::ios::unitbuf);
}

StandardStreams::~StandardStreams() {
    std::cout.rdbuf(m_coutBuffer);
    std::cerr.rdbuf(m_cerrBuffer);
}

int StandardStreams::finish(int status) {
    bool outWritten = m_out.buffer.pubsync() == 0 && !m_out.buffer.failed();
    // A file system may tell of a failed write only when the file is closed.
    if (outWritten && m_out.open && !closeStandardStream(StandardStream::Output, m_out.error))
        outWritten = false;
    std::cerr.clear();
    if (!outWritten) {
        std::cerr << "varnok: cannot write standard output: " << std::strerror(m_out.error) << "\n";
        status = kOutputFailedStatus;
    }
    if (m_err.buffer.pubsync() != 0 || m_err.buffer.failed())
        status = kOutputFailedStatus;
    std::cout.clear();
    std::cerr.clear();
    return status;
}

}  // namespace varnok::cli
