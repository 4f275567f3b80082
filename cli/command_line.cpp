#include "cli/command_line.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/options.h"
#include "host/printable.h"

namespace varnok::cli {
namespace {

const Choice<Format> kFormats[] = {{"table", Format::Table}, {"json", Format::Json}, {"mof", Format::Mof}};
const Choice<HealthFormat> kHealthFormats[] = {{"table", HealthFormat::Table}, {"json", HealthFormat::Json}};
const Choice<ColourChoice> kColours[] = {
    {"auto", ColourChoice::Auto}, {"always", ColourChoice::Always}, {"never", ColourChoice::Never}};
const Choice<LogChoice> kLogChoices[] = {{"errors", LogChoice::Errors}, {"all", LogChoice::All}, {"none", LogChoice::None}};

// Where capture is not built its name is left out here too, and is then an ordinary word to
// plainWord.
const Choice<Subcommand> kSubcommands[] = {{"query", Subcommand::Query},
                                           {"classes", Subcommand::Classes},
                                           {"health", Subcommand::Health},
                                           {"metrics", Subcommand::Metrics},
#ifndef _WIN32
                                           {"capture", Subcommand::Capture}
#endif
};

// ---- The plain lines, read directly ----

// The options of all subcommands, one bit each.
enum Option : unsigned {
    Machine = 1u << 0,
    Schema = 1u << 1,
    Live = 1u << 2,
    SysRoot = 1u << 3,
    DevRoot = 1u << 4,
    FormatOption = 1u << 5,
    Log = 1u << 6,
    LogFile = 1u << 7,
    Colour = 1u << 8,
    TextfileDir = 1u << 9,
    Output = 1u << 10,
    Anonymize = 1u << 11,
};

// A new option needs a bit above, a row here, a place in optionsOf, a case in assign and its CLI11
// counterpart.
const Choice<Option> kOptions[] = {
    {"--machine", Machine},   {"--schema", Schema},     {"--live", Live},
    {"--sys-root", SysRoot},  {"--dev-root", DevRoot},  {"--format", FormatOption},
    {"--log", Log},           {"--log-file", LogFile},  {"--color", Colour},
    {"--textfile-dir", TextfileDir}, {"--output", Output}, {"--anonymize", Anonymize},
};

// The set that addInputOptions stands for; each subcommand has it.
constexpr unsigned kInputOptions = Machine | Schema | Live | SysRoot | DevRoot;
// Options that take no value. The plain reader sets them itself and does not consume the next
// word.
constexpr unsigned kFlags = Live | Anonymize;

// The options each subcommand has (as parseCommandLine adds them).
unsigned optionsOf(Subcommand subcommand) {
    switch (subcommand) {
    case Subcommand::Query:
        return kInputOptions | FormatOption | Log | LogFile;
    case Subcommand::Classes:
        return kInputOptions;
    case Subcommand::Health:
        return kInputOptions | FormatOption | Colour | Log | LogFile;
    case Subcommand::Metrics:
        return kInputOptions | TextfileDir | Log | LogFile;
    case Subcommand::Capture:
        return (kInputOptions & ~Machine) | Output | Anonymize | Log | LogFile;
    case Subcommand::None:
        break;
    }
    return 0;
}

// A word CLI11 reads as nothing but itself wherever it stands: not a
// subcommand's name (CLI11 looks for those inside a subcommand too), not
// "--" or "++", not "[a,b]" (a list for a repeatable option), not empty.
bool plainWord(std::string_view word) {
    // choose needs somewhere to store its result; only whether it found a name matters.
    Subcommand ignored;
    return !word.empty() && word != "--" && word != "++" && word.front() != '[' &&
           !choose(word, kSubcommands, ignored);
}

// Sets what option says to value; false when value is not one it takes.
bool assign(CommandLine& line, Option option, std::string_view value) {
    // capture keeps its log settings in its own CaptureOptions, so --log and --log-file are stored
    // there for it and in line itself for the other subcommands.
    const bool capture = line.subcommand == Subcommand::Capture;
    switch (option) {
    case Machine:
        line.options.machineFile = value;
        return true;
    case Schema:
        // Appended and not assigned, unlike the other paths, because there can be several schema
        // files.
        line.options.schemaFiles.emplace_back(value);
        return true;
    case SysRoot:
        line.options.sysRoot = value;
        return true;
    case DevRoot:
        line.options.devRoot = value;
        return true;
    case FormatOption:
        // The same option has two sets of values: "mof" is valid for query but not for health,
        // where the false result hands the line to CLI11 for its message.
        return line.subcommand == Subcommand::Health ? choose(value, kHealthFormats, line.healthFormat)
                                                     : choose(value, kFormats, line.format);
    case Log:
        return choose(value, kLogChoices, capture ? line.capture.logChoice : line.logChoice);
    case LogFile:
        (capture ? line.capture.logFile : line.logFile) = value;
        return true;
    case Colour:
        return choose(value, kColours, line.colour);
    case TextfileDir:
        line.textfileDirectory = value;
        return true;
    case Output:
        line.capture.output = value;
        return true;
    case Live:
    case Anonymize:
        // The flags carry no value and are handled before assign is called, so they count as not
        // assignable.
        break;
    }
    return false;
}

// ---- Every line, through CLI11 ----

const char* const kLogHelp = "Log lines shown on stderr: errors (levels 0, 1, 100), all or none (default: errors)";
const char* const kLogFileHelp = "Write every log line as JSON to this file";

void addQueryOptions(CLI::App& query, CommandLine& line) {
    // CLI11 keeps references to the fields of line and writes them while parsing, so line has to
    // live until then. A missing class is a parse error because the argument is required.
    query.add_option("CLASS", line.className, "The class to enumerate")->required();
    addInputOptions(query, line.options);
    addChoice(query, "--format", line.format, kFormats, "Output format: table, json or mof (default: table)");
    addChoice(query, "--log", line.logChoice, kLogChoices, kLogHelp);
    query.add_option("--log-file", line.logFile, kLogFileHelp);
}

void addHealthOptions(CLI::App& health, CommandLine& line) {
    addInputOptions(health, line.options);
    // Bound to healthFormat and not to format, matching the split in assign.
    addChoice(health, "--format", line.healthFormat, kHealthFormats, "Output format: table or json (default: table)");
    addChoice(health, "--color", line.colour, kColours,
              "Colour the verdicts and reasons: auto (on a terminal, unless NO_COLOR is set or TERM is dumb), "
              "always or never (default: auto)");
    addChoice(health, "--log", line.logChoice, kLogChoices, kLogHelp);
    health.add_option("--log-file", line.logFile, kLogFileHelp);
}

void addMetricsOptions(CLI::App& metrics, CommandLine& line) {
    addInputOptions(metrics, line.options);
    metrics.add_option("--textfile-dir", line.textfileDirectory,
                       "Write varnok.prom atomically into this directory (default: write to stdout)");
    addChoice(metrics, "--log", line.logChoice, kLogChoices, kLogHelp);
    metrics.add_option("--log-file", line.logFile, kLogFileHelp);
}

#ifndef _WIN32
void addCaptureOptions(CLI::App& capture, CommandLine& line) {
    addInputOptions(capture, line.options, MachineOption::Left);
    capture.add_option("--output", line.capture.output, "Write the description to this file (atomically)")
        ->check(CLI::Validator([](std::string& path) { return path.empty() ? "the path is empty" : std::string(); }, ""));
    capture.add_flag("--anonymize", line.capture.anonymize, "Replace serial numbers and world wide names by pseudonyms");
    addChoice(capture, "--log", line.capture.logChoice, kLogChoices, kLogHelp);
    capture.add_option("--log-file", line.capture.logFile, kLogFileHelp);
}
#endif

}  // namespace

// False means only that the line is not plain, not that it is wrong. By then line may hold part of
// the arguments, so the caller has to reset it before parsing again.
bool readPlainCommandLine(int argc, const char* const* argv, CommandLine& line) {
    // Only --version on its own is taken here; together with other words it is left to CLI11.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        line.version = true;
        return true;
    }
    // The subcommand has to be the first word. A bare command and one that starts with an option
    // therefore go to CLI11.
    if (argc < 2 || !choose(argv[1], kSubcommands, line.subcommand))
        return false;
    const unsigned known = optionsOf(line.subcommand);
    // An option that exists but belongs to another subcommand, such as --color after query, counts
    // as unknown.
    auto optionNamed = [known](std::string_view word, Option& option) {
        return choose(word, kOptions, option) && (known & option) != 0;
    };
    // Serves twice: to spot a repeated option in the loop, and to test combinations after it.
    unsigned given = 0;
    bool classGiven = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (!plainWord(word))
            return false;
        // plainWord has refused empty words, so front is valid here.
        if (word.front() != '-') {
            // The one positional argument: query's class.
            if (line.subcommand != Subcommand::Query || classGiven)
                return false;
            line.className = word;
            classGiven = true;
            continue;
        }
        Option option;
        // A repeated option is not judged here; CLI11 decides what it means.
        if (!optionNamed(word, option) || (given & option) != 0)
            return false;
        given |= option;
        // With two flags, whatever is not Live is Anonymize. A third flag would need its own
        // branch here.
        if ((kFlags & option) != 0) {
            (option == Live ? line.options.live : line.capture.anonymize) = true;
            continue;
        }
        if (i + 1 == argc)
            return false;
        // Advancing i consumes the value, so the loop goes on with the word after it. A value that
        // starts with a dash could be an option and is left to CLI11.
        const std::string_view value = argv[++i];
        if (!plainWord(value) || value.front() == '-')
            return false;
        // --schema takes further words up to the next option; here it must take one.
        Option next;
        // In "query --schema a.mof CLASS" the last word could be a second schema file, so the line
        // is refused. "query CLASS --schema a.mof --live" is taken, because a known option ends
        // the list.
        if (option == Schema && i + 1 < argc && !optionNamed(argv[i + 1], next))
            return false;
        if (!assign(line, option, value))
            return false;
    }
    // A missing class is left to CLI11, which words the error.
    if (line.subcommand == Subcommand::Query && !classGiven)
        return false;
    // --live excludes --machine; --sys-root and --dev-root need --live.
    if ((given & Live) != 0 ? (given & Machine) != 0 : (given & (SysRoot | DevRoot)) != 0)
        return false;
    return true;
}

int parseCommandLine(int argc, char** argv, CommandLine& line, std::ostream& out, std::ostream& err,
                     OptionsBuilt built) {
#ifdef _WIN32
    CLI::App app{"varnok: runs the Varnok Collector in the reference host on the drives of this machine"};
#else
    CLI::App app{"varnok: runs the Varnok Collector in the reference host on a described machine, or with --live "
                 "on the devices of this Linux machine"};
#endif
    app.require_subcommand(0, 1);
    app.add_flag("--version", line.version, "Print the collector's name and version");
#ifdef __MINGW32__
    // This build's C++ ABI is mingw-w64's, not that of the vendor's host.
    app.footer("This varnok.exe and the varnokcollector.dll beside it are built by mingw-w64: the DLL loads into "
               "the reference host (the hlxcore.dll beside it) and varnok.exe only, never into the vendor's host, "
               "which is built with MSVC and needs the collector built by MSVC or clang-cl (README.txt).");
#endif

    // CLI11 enters a subcommand only by its name as written, so one whose name
    // is not on the line needs no options: its help is not shown and it parses
    // nothing. The top-level help lists subcommands by name and description.
    auto named = [&](const char* name) {
        if (built == OptionsBuilt::All)
            return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0)
                return true;
        return false;
    };

    CLI::App* query = app.add_subcommand("query", "Enumerate the instances of a class");
    if (named("query"))
        addQueryOptions(*query, line);
    query->footer("Exit status:\n"
                  "  0  the instances were written\n"
                  "  1  the query ended with an exception: the instances committed before it are written, with the error\n"
                  "  2  bad input (unknown class, unreadable machine or schema); nothing on stdout\n"
                  "  3  the output could not be written (the message says why)\n"
                  "  64 out of memory\n");

    CLI::App* classes = app.add_subcommand("classes", "List the classes of the schema");
    if (named("classes"))
        addInputOptions(*classes, line.options);
    classes->footer("Exit status:\n"
                    "  0  the classes were listed (* marks those the collector serves)\n"
                    "  2  bad input (unreadable machine or schema)\n"
                    "  3  the output could not be written (the message says why)\n"
                    "  64 out of memory\n");

    CLI::App* health = app.add_subcommand("health", "Give every drive a verdict and the reasons for it");
    if (named("health"))
        addHealthOptions(*health, line);
    health->footer("The table wraps at the terminal's width, or at COLUMNS when that is set (80 columns when stdout "
                   "is no terminal).\n\n"
                   "Exit status:\n"
                   "  0   every drive PASSED\n"
                   "  +4  some drive is WARNING\n"
                   "  +8  some drive is FAILING\n"
                   "  +16 some drive is UNKNOWN, or a query ended with an exception\n"
                   "  +32 no drive was read (none found, or none returned data); stderr says why and, with --live,\n"
                   "      what is needed: read and write access to the SCSI generic nodes, the sg module loaded\n"
                   "  2   bad input; nothing on stdout\n"
                   "  3   the output could not be written (the message says why)\n"
                   "  64  out of memory\n");

    CLI::App* metrics = app.add_subcommand("metrics", "Write the drives' data in the Prometheus text format");
    if (named("metrics"))
        addMetricsOptions(*metrics, line);
    metrics->footer("Exit status:\n"
                    "  0  the exposition was written\n"
                    "  1  the textfile could not be written (the message says why)\n"
                    "  +32 no drive was read (none found, or none returned data); the exposition is written, and\n"
                    "      stderr says why and, with --live, what is needed\n"
                    "  2  bad input (no such directory, unreadable machine or schema); nothing on stdout\n"
                    "  3  the output could not be written (the message says why)\n"
                    "  64 out of memory\n");

#ifndef _WIN32
    CLI::App* capture =
        app.add_subcommand("capture", "Write this machine's devices as a machine description that --machine replays");
    if (named("capture"))
        addCaptureOptions(*capture, line);
    capture->footer("capture needs --live: it reads the devices of this machine, with the schema's ProductKeywords "
                    "and SmartBusTypes deciding what is read.\n\n"
                    "Exit status:\n"
                    "  0  the description was written\n"
                    "  1  the description could not be written, or does not load as a machine description (the "
                    "message says why)\n"
                    "  2  bad input (no --live, unreadable schema, an --output that is no regular file); nothing on "
                    "stdout\n"
                    "  3  the output could not be written (the message says why)\n");
#endif

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return app.exit(error, out, err);
        // A first word that is no option and no subcommand: a subcommand
        // mistyped. The names offered are those of this build.
        std::vector<std::string> subcommands;
        for (const auto& subcommand : kSubcommands)
            subcommands.emplace_back(subcommand.name);
        Subcommand named;
        if (argc > 1 && argv[1][0] != '-' && !choose(argv[1], kSubcommands, named)) {
            err << "varnok: unknown subcommand " << host::printable(argv[1]) << suggestion(argv[1], subcommands)
                << " (one of " << choiceNames(subcommands) << ")\n";
            return 2;
        }
        err << "varnok: " << host::printable(error.what()) << "\n";
        return 2;
    }

    if (query->parsed())
        line.subcommand = Subcommand::Query;
    else if (classes->parsed())
        line.subcommand = Subcommand::Classes;
    else if (health->parsed())
        line.subcommand = Subcommand::Health;
    else if (metrics->parsed())
        line.subcommand = Subcommand::Metrics;
#ifndef _WIN32
    else if (capture->parsed())
        line.subcommand = Subcommand::Capture;
#endif
    // No subcommand is a command line without its verb: the help goes to
    // stderr, and the status is that of bad input.
    if (!line.version && line.subcommand == Subcommand::None) {
        err << app.help();
        return 2;
    }
    return -1;
}

}  // namespace varnok::cli
