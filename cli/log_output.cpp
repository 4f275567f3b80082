#include "cli/log_output.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "cli/output.h"
#include "cli/session.h"
#include "cli/system.h"
#include "host/printable.h"
#include "os/sim/json_writer.h"

namespace varnok::cli {
namespace {

// A log text as stderr shows it: the collector's summaries keep their line
// breaks, each further line indented under the first; every other byte that
// is not printable is shown as \xNN.
std::string shownText(const std::string& text) {
    std::string shown;
    std::size_t start = 0;
    // One final line break is dropped: "a\nb\n" has end 3 and gives "a", a break, four blanks and
    // "b", with no empty indented line after it.
    const std::size_t end = (!text.empty() && text.back() == '\n') ? text.size() - 1 : text.size();
    while (true) {
        const std::size_t lineEnd = text.find('\n', start);
        if (lineEnd == std::string::npos || lineEnd >= end) {
            shown += host::printable(text.substr(start, end - start));
            return shown;
        }
        shown += host::printable(text.substr(start, lineEnd - start)) + "\n    ";
        start = lineEnd + 1;
    }
}

// Shared by retention() and finish(), so that the levels kept are the levels shown.
bool shownAtErrors(int level) { return level == 0 || level == 1 || level == 100; }

InputError unwritable(const std::string& path, int error) {
    return InputError("cannot write log file " + path + ": " + std::strerror(error));
}

}  // namespace

LogOutput::LogOutput(LogChoice choice, const std::string& logFile) : m_choice(choice), m_path(logFile) {
    if (m_path.empty())
        return;
    m_fd = openLogFile(m_path);
    if (m_fd < 0)
        throw unwritable(m_path, errno);
}

LogOutput::~LogOutput() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::function<bool(int)> LogOutput::retention() const {
    // The file needs lines that stderr does not show, so a path overrides the choice, even None.
    if (!m_path.empty() || m_choice == LogChoice::All)
        return std::function<bool(int)>();
    if (m_choice == LogChoice::Errors)
        return shownAtErrors;
    return [](int) { return false; };
}

std::string LogOutput::finish(const host::Host& host) { return finish(host.logLines()); }

std::string LogOutput::finish(const std::vector<host::LogLine>& lines) {
    if (m_fd >= 0) {
        std::string text;
        {
            sim::JsonWriter json(text);
            for (const host::LogLine& line : lines) {
                json.put("{\"level\": ");
                json.number(line.level);
                json.put(", \"text\": ");
                json.string(line.text);
                json.put("}\n");
            }
        }
        for (std::size_t written = 0; written < text.size();) {
            const ssize_t done = ::write(m_fd, text.data() + written, text.size() - written);
            if (done < 0 && errno == EINTR)
                continue;
            if (done < 0)
                throw unwritable(m_path, errno);
            written += static_cast<std::size_t>(done);
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            throw unwritable(m_path, errno);
    }
    std::string shown;
    for (const host::LogLine& line : lines)
        if (m_choice == LogChoice::All || (m_choice == LogChoice::Errors && shownAtErrors(line.level)))
            shown += "log " + std::to_string(line.level) + ": " + shownText(line.text) + "\n";
    return shown;
}

}  // namespace varnok::cli
