#include "cli/app.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/capture.h"
#include "cli/health_report.h"
#include "cli/log_output.h"
#include "cli/metrics.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/session.h"
#include "collector/served_classes.h"
#include "host/printable.h"

namespace varnok::cli {
namespace {

// Everything is decided before the first byte goes out: the document, the
// log lines and the log file are made first, and whatever fails meanwhile
// ends the run as bad input with nothing on stdout.
int emit(const std::string& text, const std::string& shown, int status, std::ostream& out, std::ostream& err) {
    out << text;
    err << shown;
    return status;
}

int runQuery(const std::string& className, const SessionOptions& options, Format format, LogChoice logChoice,
             const std::string& logFile, std::ostream& out, std::ostream& err) {
    Session session(options);
    if (!session.host().hasClass(className))
        throw InputError("unknown class " + className + suggestion(className, session.host().classNames()) +
                         " (varnok classes lists them)");
    LogOutput log(logChoice, logFile);
    session.host().setLogRetention(log.retention());

    const host::QueryOutcome outcome = session.host().query(className, true);
    std::ostringstream text;
    switch (format) {
    case Format::Json:
        writeJson(text, className, outcome);
        break;
    case Format::Table:
        writeTable(text, outcome);
        break;
    case Format::Mof:
        writeMof(text, outcome);
        break;
    }
    const std::string document = text.str();
    std::string shown = log.finish(session.host());
    if (outcome.failed && format != Format::Json)
        shown += "varnok: the query ended with an error: " + host::printable(outcome.error) + "\n";
    return emit(document, shown, outcome.failed ? 1 : 0, out, err);
}

int runClasses(const SessionOptions& options, std::ostream& out) {
    SessionOptions withoutPlugin = options;
    withoutPlugin.loadPlugin = false;
    Session session(withoutPlugin);
    const auto& served = collector::servedClasses();
    for (const std::string& name : session.host().classNames()) {
        const bool isServed = std::find(served.begin(), served.end(), name) != served.end();
        out << (isServed ? "* " : "  ") << name << "\n";
    }
    out << "\n* served by the collector\n";
    return 0;
}

int runHealthCommand(const SessionOptions& options, HealthFormat format, ColourChoice colour, LogChoice logChoice,
                     const std::string& logFile, std::ostream& out, std::ostream& err) {
    Session session(options);
    LogOutput log(logChoice, logFile);
    // The progress lines say why a drive has no data (cli/collector_log.h),
    // whatever is shown.
    const std::function<bool(int)> shown = log.retention();
    session.host().setLogRetention([shown](int level) { return level == 3 || !shown || shown(level); });
    std::ostringstream text, notes;
    TableStyle style;
    style.colour = useColour(colour, out);
    style.width = terminalWidth(out);
    const int status = runHealth(session.host(), format, style, session.deviceNodes(), text, notes);
    const std::string document = text.str();
    return emit(document, log.finish(session.host()) + notes.str(), status, out, err);
}

int runMetricsCommand(const SessionOptions& options, const std::string& textfileDirectory, LogChoice logChoice,
                      const std::string& logFile, std::ostream& out, std::ostream& err) {
    Session session(options);
    LogOutput log(logChoice, logFile);
    // The error lines count in varnok_collection_errors, whatever is shown.
    const std::function<bool(int)> shown = log.retention();
    session.host().setLogRetention([shown](int level) { return level == 0 || level == 1 || !shown || shown(level); });
    return runMetrics(session.host(), textfileDirectory, session.deviceNodes(),
                      [&] { return log.finish(session.host()); }, out, err);
}

int runVersion(std::ostream& out) {
    host::Host host;
    host.loadPlugin(pluginLibraryPath());
    for (NQRVHLX20::IPluginCallbacks* plugin : host.plugins())
        out << plugin->GetName() << " " << plugin->GetVersion() << "\n";
    return 0;
}

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
#ifdef _WIN32
    CLI::App app{"varnok: runs the Varnok Collector in the reference host on the drives of this machine"};
#else
    CLI::App app{"varnok: runs the Varnok Collector in the reference host on a described machine, or with --live "
                 "on the devices of this Linux machine"};
#endif
    app.require_subcommand(0, 1);
    bool version = false;
    app.add_flag("--version", version, "Print the collector's name and version");

    SessionOptions options;
    std::string className;
    Format format = Format::Table;
    LogChoice logChoice = LogChoice::Errors;
    std::string logFile;

    const std::vector<std::pair<std::string, Format> > formats = {
        {"table", Format::Table}, {"json", Format::Json}, {"mof", Format::Mof}};
    const std::vector<std::pair<std::string, LogChoice> > logChoices = {
        {"errors", LogChoice::Errors}, {"all", LogChoice::All}, {"none", LogChoice::None}};
    const char* const logHelp = "Log lines shown on stderr: errors (levels 0, 1, 100), all or none (default: errors)";
    const char* const logFileHelp = "Write every log line as JSON to this file";

    CLI::App* query = app.add_subcommand("query", "Enumerate the instances of a class");
    query->add_option("CLASS", className, "The class to enumerate")->required();
    addInputOptions(*query, options);
    addChoice(*query, "--format", format, formats, "Output format: table, json or mof (default: table)");
    addChoice(*query, "--log", logChoice, logChoices, logHelp);
    query->add_option("--log-file", logFile, logFileHelp);
    query->footer("Exit status:\n"
                  "  0  the instances were written\n"
                  "  1  the query ended with an exception: the instances committed before it are written, with the error\n"
                  "  2  bad input (unknown class, unreadable machine or schema); nothing on stdout\n");

    CLI::App* classes = app.add_subcommand("classes", "List the classes of the schema");
    addInputOptions(*classes, options);
    classes->footer("Exit status:\n"
                    "  0  the classes were listed (* marks those the collector serves)\n"
                    "  2  bad input (unreadable machine or schema)\n");

    HealthFormat healthFormat = HealthFormat::Table;
    CLI::App* health = app.add_subcommand("health", "Give every drive a verdict and the reasons for it");
    addInputOptions(*health, options);
    addChoice(*health, "--format", healthFormat,
              std::vector<std::pair<std::string, HealthFormat> >{{"table", HealthFormat::Table},
                                                                 {"json", HealthFormat::Json}},
              "Output format: table or json (default: table)");
    ColourChoice colour = ColourChoice::Auto;
    addChoice(*health, "--color", colour,
              std::vector<std::pair<std::string, ColourChoice> >{
                  {"auto", ColourChoice::Auto}, {"always", ColourChoice::Always}, {"never", ColourChoice::Never}},
              "Colour the verdicts and reasons: auto (on a terminal, unless NO_COLOR is set or TERM is dumb), "
              "always or never (default: auto)");
    addChoice(*health, "--log", logChoice, logChoices, logHelp);
    health->add_option("--log-file", logFile, logFileHelp);
    health->footer("The table wraps the reasons at the terminal's width (80 columns when stdout is no terminal).\n\n"
                   "Exit status:\n"
                   "  0   every drive PASSED, or no drive was found\n"
                   "  +4  some drive is WARNING\n"
                   "  +8  some drive is FAILING\n"
                   "  +16 some drive is UNKNOWN, or a query ended with an exception\n"
                   "  2   bad input; nothing on stdout\n");

    std::string textfileDirectory;
    CLI::App* metrics = app.add_subcommand("metrics", "Write the drives' data in the Prometheus text format");
    addInputOptions(*metrics, options);
    metrics->add_option("--textfile-dir", textfileDirectory,
                        "Write varnok.prom atomically into this directory (default: write to stdout)");
    addChoice(*metrics, "--log", logChoice, logChoices, logHelp);
    metrics->add_option("--log-file", logFile, logFileHelp);
    metrics->footer("Exit status:\n"
                    "  0  the exposition was written\n"
                    "  1  the textfile could not be written (the message says why)\n"
                    "  2  bad input (no such directory, unreadable machine or schema); nothing on stdout\n");

#ifndef _WIN32
    CaptureOptions captureOptions;
    CLI::App* captureCommand =
        app.add_subcommand("capture", "Write this machine's devices as a machine description that --machine replays");
    addInputOptions(*captureCommand, options);
    captureCommand->add_option("--output", captureOptions.output, "Write the description to this file (atomically)")
        ->check(CLI::Validator([](std::string& path) { return path.empty() ? "the path is empty" : std::string(); }, ""));
    captureCommand->add_flag("--anonymize", captureOptions.anonymize,
                             "Replace serial numbers and world wide names by pseudonyms");
    addChoice(*captureCommand, "--log", captureOptions.logChoice, logChoices, logHelp);
    captureCommand->add_option("--log-file", captureOptions.logFile, logFileHelp);
#endif

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return app.exit(error, out, err);
        // A first word that is no option and no subcommand: a subcommand mistyped.
        const std::vector<std::string> subcommands = {"query", "classes", "health", "metrics"};
        if (argc > 1 && argv[1][0] != '-' &&
            std::find(subcommands.begin(), subcommands.end(), argv[1]) == subcommands.end()) {
            err << "varnok: unknown subcommand " << host::printable(argv[1]) << suggestion(argv[1], subcommands)
                << " (one of " << choiceNames(subcommands) << ")\n";
            return 2;
        }
        err << "varnok: " << host::printable(error.what()) << "\n";
        return 2;
    }

    try {
        if (version)
            return runVersion(out);
        if (query->parsed())
            return runQuery(className, options, format, logChoice, logFile, out, err);
        if (classes->parsed())
            return runClasses(options, out);
        if (health->parsed())
            return runHealthCommand(options, healthFormat, colour, logChoice, logFile, out, err);
        if (metrics->parsed())
            return runMetricsCommand(options, textfileDirectory, logChoice, logFile, out, err);
#ifndef _WIN32
        if (captureCommand->parsed())
            return runCapture(options, captureOptions, out, err);
#endif
        out << app.help();
        return 0;
    } catch (const std::exception& error) {
        // Bad input (InputError) and every other failure end the same way:
        // one line, its bytes shown printable, and nothing on stdout.
        err << "varnok: " << host::printable(error.what()) << "\n";
        return 2;
    }
}

}  // namespace varnok::cli
