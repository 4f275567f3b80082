// Writing query results: JSON (a stable contract), tables for people, MOF.
#pragma once

#include <ostream>
#include <string>

#include "host/host.h"

namespace varnok::cli {

enum class Format { Table, Json, Mof };

void writeJson(std::ostream& out, const std::string& query, const host::QueryOutcome& outcome);
void writeTable(std::ostream& out, const host::QueryOutcome& outcome);
void writeMof(std::ostream& out, const host::QueryOutcome& outcome);

// A JSON string literal holding every byte of text: valid UTF-8 is kept,
// any other byte is written as \u00XX.
std::string jsonString(const std::string& text);
// A value as the table and MOF forms show it.
std::string valueText(const NQRVHLX20::TCIMValue& value, bool quoteStrings);

}  // namespace varnok::cli
