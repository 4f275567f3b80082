// Writing query results: JSON (a stable contract), tables for people, MOF.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "host/host.h"

namespace varnok::cli {

enum class Format { Table, Json, Mof };

// The version of the query JSON document's layout (its formatVersion): it
// rises when a member changes meaning or goes away, not when one is added.
constexpr int kQueryFormatVersion = 1;

// A query's output written as its instances come: each instance's text is
// made whole and then written, so the stream holds whole instances only.
// The JSON head goes out when the writer is made; finish() ends the
// document. An instance with a value no form can write is not written, and
// neither is any after it: finish() then ends the document with that
// failure as the query's error, so a JSON document stays valid.
class QueryWriter {
public:
    QueryWriter(std::ostream& out, Format format, const std::string& query);
    ~QueryWriter();
    QueryWriter(const QueryWriter&) = delete;
    QueryWriter& operator=(const QueryWriter&) = delete;

    void add(const host::InstanceView& instance);
    // Ends the document: the JSON array closed and, when there is an error
    // (the writer's own failure first, else the query's exception text), its
    // "error" member; the table's "(no instances)" when there were none.
    // Returns that error, empty when there is none.
    std::string finish(const host::QueryOutcome& outcome);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A query's whole outcome through a QueryWriter.
void writeJson(std::ostream& out, const std::string& query, const host::QueryOutcome& outcome);
void writeTable(std::ostream& out, const host::QueryOutcome& outcome);
void writeMof(std::ostream& out, const host::QueryOutcome& outcome);

// A value as the table and MOF forms show it: texts quoted, control bytes and
// bytes outside well-formed UTF-8 as \xNN.
std::string valueText(const NQRVHLX20::TCIMValue& value);

}  // namespace varnok::cli
