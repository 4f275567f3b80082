// The two ways a command line is read: a plain line read directly must mean
// what CLI11 makes of it, and CLI11 with the options of the named
// subcommands only must answer every line (help, messages, statuses, values)
// as with the options of all of them.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

using varnok::cli::CommandLine;
using varnok::cli::OptionsBuilt;
using Words = std::vector<std::string>;

// Runs word lists through two readers, the plain one and CLI11's, and compares the results as
// text. A word list becomes an argv array, the reader fills a CommandLine, and describe turns that
// into one string, so two readings agree when their strings are equal. CLI11 with the options of
// all subcommands is the reference: the plain reader is held to it where it takes a line, and
// CLI11 with the named subcommands' options is held to it on status, output, messages and values.
// The tests feed these helpers hand-written lines first and then generated ones.
std::string shown(const Words& words) {
    std::string text;
    for (const std::string& word : words)
        text += " '" + word + "'";
    return text;
}

// Every value of a command line, for comparing and for the failure message.
std::string describe(const CommandLine& line) {
    std::ostringstream text;
    // The enumerations go through int so that they print as numbers. A value left out of this text
    // would escape the comparisons, so a new member of CommandLine has to be added here too.
    text << "subcommand " << int(line.subcommand) << " version " << line.version << " machine '"
         << line.options.machineFile << "' schemas";
    for (const std::string& file : line.options.schemaFiles)
        text << " '" << file << "'";
    text << " live " << line.options.live << " sysRoot '" << line.options.sysRoot << "' devRoot '"
         << line.options.devRoot << "' loadPlugin " << line.options.loadPlugin << " class '" << line.className
         << "' format " << int(line.format) << " healthFormat " << int(line.healthFormat) << " colour "
         << int(line.colour) << " log " << int(line.logChoice) << " logFile '" << line.logFile << "' textfileDir '"
         << line.textfileDirectory << "' output '" << line.capture.output << "' anonymize " << line.capture.anonymize
         << " captureLog " << int(line.capture.logChoice) << " captureLogFile '" << line.capture.logFile << "'";
    return text.str();
}

// What one run of CLI11 gives; the last string is the described CommandLine, not the line that was
// typed.
struct Parsed {
    int status;
    std::string out, err, line;
};

Parsed parse(const Words& words, OptionsBuilt built) {
    std::vector<std::string> arguments{"varnok"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    // These pointers lead into the strings of arguments, so that vector must not grow or change
    // once they are taken.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // The closing null pointer mirrors the argv of main and is not counted in the number passed
    // below.
    argv.push_back(nullptr);
    CommandLine line;
    std::ostringstream out, err;
    const int status = varnok::cli::parseCommandLine(int(arguments.size()), argv.data(), line, out, err, built);
    // The values are described whatever the status is, so two failing runs must also leave the
    // same values behind.
    return {status, out.str(), err.str(), describe(line)};
}

bool readPlain(const Words& words, CommandLine& line) {
    std::vector<const char*> argv{"varnok"};
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    // The pointers belong to the caller's words, and the count includes the program name. The
    // answer is false for a line the plain reader leaves alone.
    return varnok::cli::readPlainCommandLine(int(argv.size()), argv.data(), line);
}

void expectSameAsAllOptions(const Words& words) {
    // Both runs start from a fresh CommandLine and fresh streams, so nothing of the first can
    // colour the second.
    const Parsed named = parse(words, OptionsBuilt::Named), all = parse(words, OptionsBuilt::All);
    EXPECT_EQ(named.status, all.status) << shown(words);
    EXPECT_EQ(named.out, all.out) << shown(words);
    EXPECT_EQ(named.err, all.err) << shown(words);
    EXPECT_EQ(named.line, all.line) << shown(words);
}

// Checks a line the plain reader takes against CLI11; true if it took it.
bool expectPlainMeansTheSame(const Words& words) {
    CommandLine plain;
    // A refused line is no failure here; the caller decides whether it had to be taken.
    if (!readPlain(words, plain))
        return false;
    const Parsed cli = parse(words, OptionsBuilt::All);
    // Status -1 is what CLI11's way returns for a line it accepts, and that includes a lone
    // --version, which shows up as a value instead. A line that ends in help or an error message
    // must therefore not be taken by the plain reader.
    EXPECT_EQ(cli.status, -1) << shown(words) << "\n" << cli.err;
    EXPECT_EQ(describe(plain), cli.line) << shown(words);
    // True says that the line was taken, even if one of the comparisons above failed.
    return true;
}

// The generated lines below pick from these with random() % 5, so the number there has to follow
// the length of this list.
const char* const kSubcommands[] = {"query", "classes", "health", "metrics", "capture"};

TEST(CommandLine, HelpAndMessagesAreThoseOfTheWholeCommand) {
    // These stress how the subcommand is found: none at all, a misspelt one, an option before it,
    // a subcommand's name in the place of an argument, and the separators -- and ++ around it.
    std::vector<Words> lines = {{},
                                {"--help"},
                                {"-h"},
                                {"--version"},
                                {"--version", "--help"},
                                {"--help", "query"},
                                {"helth"},
                                {"--machine", "m.json", "query", "A"},
                                {"query", "A", "classes"},
                                {"query", "classes"},
                                {"query", "A", "++", "health"},
                                {"--", "query", "A"},
                                {"query", "A", "--", "metrics"},
                                {"classes", "--", "--machine"}};
    // Each subcommand meets the same fourteen endings, whether or not it has the option, so
    // refusals are compared as well: 5 times 14 lines join the 14 above, 84 in all.
    for (const char* subcommand : kSubcommands)
        for (const Words& rest : std::vector<Words>{{"--help"},
                                                    {"-h", "--machine"},
                                                    {},
                                                    {"--machine"},
                                                    {"--machine", ""},
                                                    {"--live", "--machine", "m"},
                                                    {"--sys-root", "s"},
                                                    {"--format", "xml"},
                                                    {"--log", "2"},
                                                    {"--color", "sometimes"},
                                                    {"--anonymize=maybe"},
                                                    {"--output", ""},
                                                    {"--bogus"},
                                                    {"A", "B"}}) {
            Words line{subcommand};
            line.insert(line.end(), rest.begin(), rest.end());
            lines.push_back(line);
        }
    for (const Words& line : lines)
        expectSameAsAllOptions(line);
}

TEST(CommandLine, PlainLinesAreReadAsCli11ReadsThem) {
    // The lines of the service, the completion and the README's examples.
    const std::vector<Words> plain = {
        {"--version"},
        {"metrics", "--live", "--log", "none", "--textfile-dir", "/var/lib/prometheus/node-exporter"},
        {"classes", "--schema", "a.mof"},
        {"classes"},
        {"query", "QRVSG_SCSISenseRawData", "--machine", "one.json", "--format", "json", "--log", "none"},
        {"query", "--format", "mof", "--schema", "a.mof", "--log-file", "l.jsonl", "A"},
        {"health", "--format", "json", "--color", "always", "--log", "all", "--log-file", "l"},
        {"health", "--live", "--sys-root", "/tmp/sys", "--dev-root", "/tmp/dev"},
        {"metrics", "--machine", "m.json", "--log", "errors"},
        {"capture", "--live", "--anonymize", "--output", "out.json", "--log", "none", "--log-file", "l"},
    };
    for (const Words& line : plain)
        EXPECT_TRUE(expectPlainMeansTheSame(line)) << "not read as plain:" << shown(line);

    // Lines close to plain ones that CLI11 refuses or reads another way: the
    // plain reader leaves them to CLI11 or means the same.
    const std::vector<Words> close = {
        {"query", "A", "--live", "--machine", "m.json"},
        {"query", "A", "--sys-root", "/tmp/sys"},
        {"health", "--dev-root", "/tmp/dev"},
        {"query", "A", "--format", "json", "--format", "mof"},
        {"capture", "--live", "--anonymize", "--anonymize"},
        {"query", "A", "--format", "JSON"},
        {"health", "--format", "mof"},
        {"query", "A", "--color", "always"},
        {"classes", "--log", "none"},
        {"query", "A", "--machine"},
        {"query", "--machine", "m.json"},
        {"query", "A", "B"},
        {"classes", "A"},
        {"classes", "--schema", "[a.mof,b.mof]"},
        {"classes", "--schema", "a.mof", "b.mof"},
        {"query", "A", "--schema", "a.mof", "b.mof"},
        {"query", "--schema", "a.mof", "b.mof", "A"},
        {"query", "--schema", "a.mof", "A"},
        {"query", "A", "--machine", ""},
        {"capture", "--output", ""},
        {"query", "A", "--log-file", "--log"},
        {"query", "A", "--format=json"},
        {"health", "--live=false"},
        {"query", "classes"},
        {"metrics", "--textfile-dir", "query"},
    };
    for (const Words& line : close) {
        // The result is dropped on purpose, since either answer is allowed for these lines.
        expectPlainMeansTheSame(line);
        expectSameAsAllOptions(line);
    }

    // Lines of any shape, made of options with a value they take or of words
    // that matter to CLI11: whatever the plain reader takes means the same
    // through CLI11, and both ways of building CLI11's options agree on it all.
    const std::vector<Words> pieces = {
        {"--machine", "m.json"}, {"--schema", "s.mof"}, {"--live"}, {"--sys-root", "/s"}, {"--dev-root", "/d"},
        {"--format", "json"}, {"--format", "table"}, {"--format", "mof"}, {"--log", "none"}, {"--log", "all"},
        {"--log-file", "l"}, {"--color", "never"}, {"--textfile-dir", "t"}, {"--output", "o"}, {"--anonymize"},
        {"A"}, {"B.c"}, {"query"}, {"classes"}, {"--help"}, {"--version"}, {"--"}, {"++"}, {"--format=json"},
        {"-x"}, {""}, {"-"}, {"[a,b]"}, {"json"}, {"--machine"}, {"--schema"}};
    // The seed is fixed and the standard defines this generator's sequence, so a failing line
    // comes back on the next run.
    std::minstd_rand random(24);
    int taken = 0;
    for (int i = 0; i < 600; ++i) {
        Words line{kSubcommands[random() % 5]};
        // A line gets zero to five pieces. The first fifteen entries of the list are the options
        // with fitting values, which is what the 15 below relies on; a new one belongs before
        // {"A"} and raises that number.
        for (std::size_t n = random() % 6; n > 0; --n) {
            // Half of the pieces are options with a value they take.
            const Words& piece = pieces[random() % 2 == 0 ? random() % 15 : random() % pieces.size()];
            line.insert(line.end(), piece.begin(), piece.end());
        }
        // The bool counts as 0 or 1.
        taken += expectPlainMeansTheSame(line);
        expectSameAsAllOptions(line);
    }
    // Without this floor the loop would pass even if the plain reader refused all 600 lines and
    // nothing had been compared with it.
    EXPECT_GT(taken, 50);
}

}  // namespace
