#include "cli/app.h"

#include <algorithm>
#include <functional>
#include <new>
#include <sstream>

#include "cli/capture.h"
#include "cli/command_line.h"
#include "cli/health_collection.h"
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

// health decides everything before the first byte goes out: the document,
// the log lines and the log file are made first, and whatever fails
// meanwhile ends the run as bad input with nothing on stdout.
int emit(const std::string& text, const std::string& shown, int status, std::ostream& out, std::ostream& err) {
    out << text;
    err << shown;
    return status;
}

int runQuery(const std::string& className, const SessionOptions& options, Format format, LogChoice logChoice,
             const std::string& logFile, std::ostream& out, std::ostream& err) {
    Session session(options);
    if (!session.host().hasClass(className))
        throw InputError("unknown class " + className + suggestion(className, session.host().listedClassNames()) +
                         " (varnok classes lists them)");
    LogOutput log(logChoice, logFile);
    session.host().setLogRetention(log.retention());

    // Bad input is refused above; from here the document is written as the
    // instances are committed, never held whole, and always ended.
    QueryWriter writer(out, format, className);
    const host::QueryOutcome outcome =
        session.host().query(className, true, [&writer](const host::InstanceView& instance) { writer.add(instance); });
    const std::string error = writer.finish(outcome);
    std::string shown = log.finish(session.host());
    if (!error.empty() && format != Format::Json)
        shown += "varnok: the query ended with an error: " + host::printable(error) + "\n";
    err << shown;
    return error.empty() ? 0 : 1;
}

int runClasses(const SessionOptions& options, std::ostream& out) {
    SessionOptions withoutPlugin = options;
    withoutPlugin.loadPlugin = false;
    Session session(withoutPlugin);
    const auto& served = collector::servedClasses();
    for (const std::string& name : session.host().listedClassNames()) {
        const bool isServed = std::find(served.begin(), served.end(), name) != served.end();
        out << (isServed ? "* " : "  ") << name << "\n";
    }
    out << "\n* served by the collector\n";
    return 0;
}

// health and metrics name the devices a live run cannot read.
SessionOptions namingUnread(const SessionOptions& options) {
    SessionOptions naming = options;
    naming.nameUnreadDevices = true;
    return naming;
}

int runHealthCommand(const SessionOptions& options, HealthFormat format, ColourChoice colour, LogChoice logChoice,
                     const std::string& logFile, std::ostream& out, std::ostream& err) {
    LogOutput log(logChoice, logFile);
    // The progress lines say why a drive has no data (cli/collector_log.h),
    // whatever is shown.
    const Collection collection = collectDrives(namingUnread(options), log.retention());
    std::ostringstream text, notes;
    text.exceptions(std::ios::badbit);  // as in runQuery
    notes.exceptions(std::ios::badbit);
    TableStyle style;
    style.colour = useColour(colour, out);
    style.width = terminalWidth(out);
    const int status = reportHealth(collection.survey, format, style, text, notes);
    const std::string document = text.str();
    return emit(document, log.finish(collection.log) + notes.str(), status, out, err);
}

int runMetricsCommand(const SessionOptions& options, const std::string& textfileDirectory, LogChoice logChoice,
                      const std::string& logFile, std::ostream& out, std::ostream& err) {
    checkTextfileDirectory(textfileDirectory);
    LogOutput log(logChoice, logFile);
    // The error lines count in varnok_collection_errors, whatever is shown.
    const std::function<bool(int)> shown = log.retention();
    const Collection collection =
        collectDrives(namingUnread(options), [shown](int level) { return level == 0 || level == 1 || !shown || shown(level); });
    return reportMetrics(collection.survey, textfileDirectory, [&] { return log.finish(collection.log); }, out, err);
}

int runVersion(std::ostream& out) {
    host::Host host;
    host.loadPlugin(pluginLibraryPath());
    for (NQRVHLX20::IPluginCallbacks* plugin : host.plugins())
        out << plugin->GetName() << " " << plugin->GetVersion() << "\n";
    return 0;
}

}  // namespace

namespace {

// Whatever the run held is given back by now; the message needs no memory
// of its own.
int outOfMemory(std::ostream& err) {
    err << "varnok: out of memory\n";
    return kOutOfMemoryStatus;
}

int runCommand(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CommandLine line;
    if (!readPlainCommandLine(argc, argv, line)) {
        line = CommandLine();
        if (const int status = parseCommandLine(argc, argv, line, out, err); status >= 0)
            return status;
    }

    try {
        if (line.version)
            return runVersion(out);
        switch (line.subcommand) {
        case Subcommand::Query:
            return runQuery(line.className, line.options, line.format, line.logChoice, line.logFile, out, err);
        case Subcommand::Classes:
            return runClasses(line.options, out);
        case Subcommand::Health:
            return runHealthCommand(line.options, line.healthFormat, line.colour, line.logChoice, line.logFile, out,
                                    err);
        case Subcommand::Metrics:
            return runMetricsCommand(line.options, line.textfileDirectory, line.logChoice, line.logFile, out, err);
        case Subcommand::Capture:
#ifndef _WIN32
            return runCapture(line.options, line.capture, out, err);
#endif
        case Subcommand::None:
            break;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return outOfMemory(err);
    } catch (const std::exception& error) {
        // Bad input (InputError) and every other failure end the same way:
        // one line, its bytes shown printable, and nothing on stdout.
        err << "varnok: " << host::printable(error.what()) << "\n";
        return 2;
    }
}

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
    try {
        return runCommand(argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        // The command line's parser, or a message made for another failure.
        return outOfMemory(err);
    }
}

}  // namespace varnok::cli
