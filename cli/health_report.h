// `varnok health`: the verdicts of the drives for people (a table, wrapped at
// the terminal's width, coloured by severity on a terminal) and for scripts
// (JSON, documented in the README).
#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

#include "cli/health.h"

namespace varnok::cli {

enum class HealthFormat { Table, Json };

// --color: auto colours only a terminal that takes it.
enum class ColourChoice { Auto, Always, Never };

struct TableStyle {
    bool colour = false;
    std::size_t width = 80;  // lines of at most this many columns, words kept whole (a longer word keeps a line)
};

// The version of the JSON document's layout: it rises when a member changes
// meaning or goes away, not when one is added.
constexpr int kHealthFormatVersion = 1;

// unread: the block devices of a live run that the collector does not read,
// each a line of its own after the drives with its reason under it.
void writeHealthTable(std::ostream& out, const std::vector<DriveHealth>& drives, const TableStyle& style,
                      const std::vector<UnreadDevice>& unread = {});
void writeHealthJson(std::ostream& out, const std::vector<DriveHealth>& drives, const Survey& survey);

// Whether to colour out: always, never, or (auto) when out is the standard
// output on a terminal, NO_COLOR is unset or empty and TERM is not "dumb".
bool useColour(ColourChoice choice, const std::ostream& out);
// The width the table is made for: COLUMNS when it holds a width (1 to
// 100000), else that of the terminal out is on; 80 when it is none.
std::size_t terminalWidth(const std::ostream& out);

// Lines of at most width columns (UTF-8 sequences count one), broken at
// blanks; a word longer than a line keeps a line of its own, whole.
std::vector<std::string> wrapped(const std::string& text, std::size_t width);

// Surveys the host's drives, writes the report and returns the exit status
// (healthExitStatus). Queries that ended with an exception are named on err,
// and so is a run that read no drive (nothingReadNote).
int runHealth(host::Host& host, HealthFormat format, const TableStyle& style, const MachineDrives& machine,
              std::ostream& out, std::ostream& err);
// The same for drives surveyed already.
int reportHealth(const Survey& survey, HealthFormat format, const TableStyle& style, std::ostream& out,
                 std::ostream& err);

}  // namespace varnok::cli
