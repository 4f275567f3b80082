// The varnok command line read into what a run needs: the subcommand and the
// values of its options. Most runs (cron, scripts, the completion) give a
// subcommand and a few of its options in the plain form, and those lines are
// read directly; every other line (help, a mistake, the rarer forms CLI11
// takes) goes through CLI11, which writes the help and the messages.
#pragma once

#include <ostream>
#include <string>

#include "cli/capture.h"
#include "cli/health_report.h"
#include "cli/log_output.h"
#include "cli/output.h"
#include "cli/session.h"

namespace varnok::cli {

enum class Subcommand { None, Query, Classes, Health, Metrics, Capture };

struct CommandLine {
    Subcommand subcommand = Subcommand::None;
    bool version = false;
    SessionOptions options;
    std::string className;  // query
    Format format = Format::Table;
    HealthFormat healthFormat = HealthFormat::Table;
    ColourChoice colour = ColourChoice::Auto;
    LogChoice logChoice = LogChoice::Errors;  // query, health, metrics
    std::string logFile;
    std::string textfileDirectory;  // metrics
    CaptureOptions capture;         // its own --log and --log-file
};

// Reads a line that names a subcommand first and then gives its arguments,
// each option at most once as "--name value" or "--name", with values that
// are taken as given: a line CLI11 reads the same way and accepts. Gives
// false for every other line, with line left partly filled.
bool readPlainCommandLine(int argc, const char* const* argv, CommandLine& line);

// Which subcommands get their options: those whose name is on the line (the
// only ones CLI11 can enter), or all of them.
enum class OptionsBuilt { Named, All };

// Reads the line with CLI11. Gives -1 when the run goes on with line; else
// the exit status, once the help (on out) or the message (on err) is written.
int parseCommandLine(int argc, char** argv, CommandLine& line, std::ostream& out, std::ostream& err,
                     OptionsBuilt built = OptionsBuilt::Named);

}  // namespace varnok::cli
