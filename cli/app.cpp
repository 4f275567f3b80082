#include "cli/app.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/health_report.h"
#include "cli/metrics.h"
#include "cli/output.h"
#include "cli/session.h"
#include "collector/served_classes.h"

namespace varnok::cli {
namespace {

enum class LogChoice { Errors, All, None };

bool shownAtErrors(int level) { return level == 0 || level == 1 || level == 100; }

void writeLog(const host::Host& host, LogChoice choice, const std::string& logFile, std::ostream& err) {
    for (const host::LogLine& line : host.logLines()) {
        if (choice == LogChoice::All || (choice == LogChoice::Errors && shownAtErrors(line.level)))
            err << "log " << line.level << ": " << line.text << "\n";
    }
    if (!logFile.empty()) {
        std::ofstream file(logFile, std::ios::binary | std::ios::trunc);
        for (const host::LogLine& line : host.logLines())
            file << "{\"level\": " << line.level << ", \"text\": " << jsonString(line.text) << "}\n";
        if (!file)
            err << "varnok: cannot write log file " << logFile << "\n";
    }
}

// The host keeps only the lines that will be shown or written: all of them
// for a log file, none with --log none.
std::function<bool(int)> logRetention(LogChoice choice, const std::string& logFile) {
    if (!logFile.empty() || choice == LogChoice::All)
        return std::function<bool(int)>();
    if (choice == LogChoice::Errors)
        return shownAtErrors;
    return [](int) { return false; };
}

int runQuery(const std::string& className, const SessionOptions& options, Format format, LogChoice logChoice,
             const std::string& logFile, std::ostream& out, std::ostream& err) {
    Session session(options);
    if (!session.host().hasClass(className))
        throw InputError("unknown class " + className);
    session.host().setLogRetention(logRetention(logChoice, logFile));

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
    out << text.str();
    writeLog(session.host(), logChoice, logFile, err);
    if (outcome.failed) {
        if (format != Format::Json)
            err << "varnok: the query ended with an error: " << outcome.error << "\n";
        return 1;
    }
    return 0;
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

int runHealthCommand(const SessionOptions& options, HealthFormat format, LogChoice logChoice,
                     const std::string& logFile, std::ostream& out, std::ostream& err) {
    Session session(options);
    session.host().setLogRetention(logRetention(logChoice, logFile));
    const int status = runHealth(session.host(), format, isColourTerminal(out), out, err);
    writeLog(session.host(), logChoice, logFile, err);
    return status;
}

int runMetricsCommand(const SessionOptions& options, const std::string& textfileDirectory, LogChoice logChoice,
                      const std::string& logFile, std::ostream& out, std::ostream& err) {
    Session session(options);
    // The error lines count in varnok_collection_errors, whatever is shown.
    const std::function<bool(int)> shown = logRetention(logChoice, logFile);
    session.host().setLogRetention([shown](int level) { return level == 0 || level == 1 || !shown || shown(level); });
    const int status = runMetrics(session.host(), textfileDirectory, out, err);
    writeLog(session.host(), logChoice, logFile, err);
    return status;
}

int runVersion(std::ostream& out) {
    host::Host host;
    host.loadPlugin(pluginLibraryPath());
    for (NQRVHLX20::IPluginCallbacks* plugin : host.plugins())
        out << plugin->GetName() << " " << plugin->GetVersion() << "\n";
    return 0;
}

// --live and its roots; --live and --machine exclude each other.
void addLiveOptions(CLI::App& command, SessionOptions& options, CLI::Option* machine) {
    CLI::Option* live = command.add_flag("--live", options.live,
                                         "Read this Linux machine's tapes and disks (sysfs and SCSI generic nodes) "
                                         "instead of a machine description");
    live->excludes(machine);
    command.add_option("--sys-root", options.sysRoot, "With --live: where sysfs is (default /sys)")->needs(live);
    command.add_option("--dev-root", options.devRoot, "With --live: where the device nodes are (default /dev)")
        ->needs(live);
}

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"varnok: runs the Varnok Collector in the reference host on a described machine, or with --live "
                 "on the devices of this Linux machine"};
    app.require_subcommand(0, 1);
    bool version = false;
    app.add_flag("--version", version, "Print the collector's name and version");

    SessionOptions options;
    std::string className;
    Format format = Format::Table;
    LogChoice logChoice = LogChoice::Errors;
    std::string logFile;

    const std::map<std::string, Format> formats = {
        {"table", Format::Table}, {"json", Format::Json}, {"mof", Format::Mof}};
    const std::map<std::string, LogChoice> logChoices = {
        {"errors", LogChoice::Errors}, {"all", LogChoice::All}, {"none", LogChoice::None}};

    CLI::App* query = app.add_subcommand("query", "Enumerate the instances of a class");
    query->add_option("CLASS", className, "The class to enumerate")->required();
    CLI::Option* queryMachine =
        query->add_option("--machine", options.machineFile, "Machine description (default: the built-in sample)");
    addLiveOptions(*query, options, queryMachine);
    query->add_option("--schema", options.schemaFiles, "MOF file, repeatable (default: the built-in schema)");
    query->add_option("--format", format, "Output format: table, json or mof")
        ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case));
    query->add_option("--log", logChoice, "Log lines shown on stderr: errors (levels 0, 1, 100), all or none")
        ->transform(CLI::CheckedTransformer(logChoices, CLI::ignore_case));
    query->add_option("--log-file", logFile, "Write every log line as JSON to this file");

    CLI::App* classes = app.add_subcommand("classes", "List the classes of the schema");
    CLI::Option* classesMachine =
        classes->add_option("--machine", options.machineFile, "Machine description (default: the built-in sample)");
    addLiveOptions(*classes, options, classesMachine);
    classes->add_option("--schema", options.schemaFiles, "MOF file, repeatable (default: the built-in schema)");

    HealthFormat healthFormat = HealthFormat::Table;
    CLI::App* health = app.add_subcommand("health", "Give every drive a verdict and the reasons for it");
    CLI::Option* healthMachine =
        health->add_option("--machine", options.machineFile, "Machine description (default: the built-in sample)");
    addLiveOptions(*health, options, healthMachine);
    health->add_option("--schema", options.schemaFiles, "MOF file, repeatable (default: the built-in schema)");
    health->add_option("--format", healthFormat, "Output format: table or json")
        ->transform(CLI::CheckedTransformer(std::map<std::string, HealthFormat>{{"table", HealthFormat::Table},
                                                                                {"json", HealthFormat::Json}},
                                            CLI::ignore_case));
    health->add_option("--log", logChoice, "Log lines shown on stderr: errors (levels 0, 1, 100), all or none")
        ->transform(CLI::CheckedTransformer(logChoices, CLI::ignore_case));
    health->add_option("--log-file", logFile, "Write every log line as JSON to this file");

    std::string textfileDirectory;
    CLI::App* metrics = app.add_subcommand("metrics", "Write the drives' data in the Prometheus text format");
    CLI::Option* metricsMachine =
        metrics->add_option("--machine", options.machineFile, "Machine description (default: the built-in sample)");
    addLiveOptions(*metrics, options, metricsMachine);
    metrics->add_option("--schema", options.schemaFiles, "MOF file, repeatable (default: the built-in schema)");
    metrics->add_option("--textfile-dir", textfileDirectory, "Write varnok.prom atomically into this directory");
    metrics->add_option("--log", logChoice, "Log lines shown on stderr: errors (levels 0, 1, 100), all or none")
        ->transform(CLI::CheckedTransformer(logChoices, CLI::ignore_case));
    metrics->add_option("--log-file", logFile, "Write every log line as JSON to this file");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return app.exit(error, out, err);
        err << "varnok: " << error.what() << "\n";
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
            return runHealthCommand(options, healthFormat, logChoice, logFile, out, err);
        if (metrics->parsed())
            return runMetricsCommand(options, textfileDirectory, logChoice, logFile, out, err);
        out << app.help();
        return 0;
    } catch (const std::exception& error) {
        // Bad input (InputError) and every other failure end the same way.
        err << "varnok: " << error.what() << "\n";
        return 2;
    }
}

}  // namespace varnok::cli
