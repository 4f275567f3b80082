// Writing query results: JSON (a stable contract), tables for people, MOF.
#pragma once

#include <ostream>
#include <string>

#include "host/host.h"

namespace varnok::cli {

enum class Format { Table, Json, Mof };

// The version of the query JSON document's layout (its formatVersion): it
// rises when a member changes meaning or goes away, not when one is added.
constexpr int kQueryFormatVersion = 1;

void writeJson(std::ostream& out, const std::string& query, const host::QueryOutcome& outcome);
void writeTable(std::ostream& out, const host::QueryOutcome& outcome);
void writeMof(std::ostream& out, const host::QueryOutcome& outcome);

// A JSON string literal holding every byte of text: well-formed UTF-8 is
// kept, any other byte is written as the code point of the same value
// (\u0080..\u00ff), so the document is always valid and no byte is lost.
std::string jsonString(const std::string& text);
// A value as the table and MOF forms show it: texts quoted, control bytes and
// bytes outside well-formed UTF-8 as \xNN.
std::string valueText(const NQRVHLX20::TCIMValue& value);

}  // namespace varnok::cli
