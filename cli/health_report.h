// `varnok health`: the verdicts of the drives for people (a table, the verdict
// in colour on a terminal) and for scripts (JSON, documented in the README).
#pragma once

#include <ostream>
#include <vector>

#include "cli/health.h"

namespace varnok::cli {

enum class HealthFormat { Table, Json };

void writeHealthTable(std::ostream& out, const std::vector<DriveHealth>& drives, bool colour);
void writeHealthJson(std::ostream& out, const std::vector<DriveHealth>& drives, const Survey& survey);

// Whether out is the standard output on a terminal that takes colour (the
// NO_COLOR convention switches it off).
bool isColourTerminal(const std::ostream& out);

// Surveys the host's drives, writes the report and returns the exit status
// (healthExitStatus). Queries that ended with an exception are named on err.
int runHealth(host::Host& host, HealthFormat format, bool colour, std::ostream& out, std::ostream& err);

}  // namespace varnok::cli
