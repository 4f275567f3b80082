// The core log of a run as the varnok command shows it: chosen lines on
// stderr, every line as JSON in --log-file.
#pragma once

#include <functional>
#include <string>

#include "host/host.h"

namespace varnok::cli {

enum class LogChoice { Errors, All, None };

class LogOutput {
public:
    // Opens the log file at once, so that one that cannot be written is bad
    // input before anything runs; throws InputError naming it.
    LogOutput(LogChoice choice, const std::string& logFile);
    ~LogOutput();
    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

    // The lines the host needs to keep: all of them for a log file, none
    // with --log none (an empty function keeps every line).
    std::function<bool(int)> retention() const;

    // Writes the log file and returns the lines for stderr, each shown
    // printable. Throws InputError when the file cannot be written, so that
    // the caller has not written anything yet.
    std::string finish(const host::Host& host);
    // The same for lines gathered from several hosts.
    std::string finish(const std::vector<host::LogLine>& lines);

private:
    LogChoice m_choice;
    std::string m_path;
    int m_fd = -1;  // the open log file, if any
};

}  // namespace varnok::cli
