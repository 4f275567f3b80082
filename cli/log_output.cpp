#include "cli/log_output.h"

#include <cerrno>
#include <cstring>

#include "cli/output.h"
#include "cli/session.h"
#include "host/printable.h"

namespace varnok::cli {
namespace {

bool shownAtErrors(int level) { return level == 0 || level == 1 || level == 100; }

InputError unwritable(const std::string& path, int error) {
    return InputError("cannot write log file " + path + (error ? std::string(": ") + std::strerror(error) : ""));
}

}  // namespace

LogOutput::LogOutput(LogChoice choice, const std::string& logFile) : m_choice(choice), m_path(logFile) {
    if (m_path.empty())
        return;
    errno = 0;
    m_file.open(m_path, std::ios::binary | std::ios::trunc);
    if (!m_file)
        throw unwritable(m_path, errno);
}

std::function<bool(int)> LogOutput::retention() const {
    if (!m_path.empty() || m_choice == LogChoice::All)
        return std::function<bool(int)>();
    if (m_choice == LogChoice::Errors)
        return shownAtErrors;
    return [](int) { return false; };
}

std::string LogOutput::finish(const host::Host& host) {
    const std::vector<host::LogLine> lines = host.logLines();
    if (m_file.is_open()) {
        for (const host::LogLine& line : lines)
            m_file << "{\"level\": " << line.level << ", \"text\": " << jsonString(line.text) << "}\n";
        errno = 0;
        m_file.close();
        if (!m_file)
            throw unwritable(m_path, errno);
    }
    std::string shown;
    for (const host::LogLine& line : lines)
        if (m_choice == LogChoice::All || (m_choice == LogChoice::Errors && shownAtErrors(line.level)))
            shown += "log " + std::to_string(line.level) + ": " + host::printable(line.text) + "\n";
    return shown;
}

}  // namespace varnok::cli
