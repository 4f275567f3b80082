// `varnok metrics`: the drives' data and verdicts in the Prometheus text
// exposition format, on stdout or written atomically as varnok.prom into the
// directory a textfile collector reads.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/health.h"

namespace varnok::cli {

void writeMetrics(std::ostream& out, const Survey& survey, const std::vector<DriveHealth>& drives);

// A label value as the exposition format writes it: the text made printable
// as the health table shows it (control bytes and bytes outside well-formed
// UTF-8 as \xNN, host/printable.h), then backslash and double quote escaped.
std::string labelValue(const std::string& text);

// Writes DIR/varnok.prom with what write() puts into the stream, through a
// temporary file in DIR and a rename, so a reader sees the old file or the
// new one, never a part. Throws std::runtime_error naming the step that failed.
// Leftover temporaries of killed runs are removed first (replaceFile,
// cli/system.h).
void writeTextfile(const std::string& directory, const std::function<void(std::ostream&)>& write);

// Surveys the drives and writes the exposition to out, or into the textfile
// directory when one is given. finishLog() runs after the survey and before
// the first byte of the exposition; its text goes to err first. Exit status:
// 0 written, 1 the textfile could not be written, plus 32 when no drive was
// read (the exposition is written all the same, and err says why); a
// directory that does not exist is bad input (InputError), as is whatever
// finishLog() throws.
int runMetrics(host::Host& host, const std::string& textfileDirectory, const MachineDrives& machine,
               const std::function<std::string()>& finishLog, std::ostream& out, std::ostream& err);

// The parts of runMetrics: the directory checked before anything runs
// (InputError), and the exposition of drives surveyed already.
void checkTextfileDirectory(const std::string& textfileDirectory);
int reportMetrics(const Survey& survey, const std::string& textfileDirectory,
                  const std::function<std::string()>& finishLog, std::ostream& out, std::ostream& err);

}  // namespace varnok::cli
