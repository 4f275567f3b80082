// The varnok command when its output does not reach the reader: a full
// device, a file-size limit, a closed descriptor. Every subcommand ends with
// status 3 and one line naming the cause, never with the status of a run
// whose output was written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/exec_varnok.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;  // what reached the file standard output went to
    std::string err;
};

// Where the run's standard output goes.
enum class Target { File, DevFull, Closed };

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class OutputFailure : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/varnok-output-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Runs varnok with ARGUMENTS, standard output to TARGET (the file
    // m_dir/stdout for File), standard error through a pipe (no file-size
    // limit holds there), and, when fileLimit is not 0, that file-size limit
    // with SIGXFSZ ignored, so that a write past it fails with EFBIG.
    // A descriptor left open to the stdout file shows whether the run wrote
    // its document anywhere else.
    Outcome run(const std::vector<std::string>& arguments, Target target, rlim_t fileLimit = 0,
                int errTarget = -1) {
        const std::string outPath = m_dir + "/stdout";
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return {};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeEnds[0]);
            ::dup2(errTarget >= 0 ? errTarget : pipeEnds[1], 2);
            if (target == Target::Closed) {
                ::close(1);
            } else {
                const int fd = target == Target::DevFull ? ::open("/dev/full", O_WRONLY)
                                                         : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(fd, 1);
                ::close(fd);
            }
            if (fileLimit != 0) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{fileLimit, fileLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::alarm(60);  // a run that hangs fails the test
            varnok::test::execVarnok(arguments);
        }
        ::close(pipeEnds[1]);
        Outcome outcome;
        char chunk[4096];
        for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
            outcome.err.append(chunk, static_cast<std::size_t>(got));
        ::close(pipeEnds[0]);
        int raw = 0;
        ::waitpid(child, &raw, 0);
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        if (target == Target::File)
            outcome.out = slurp(outPath);
        return outcome;
    }

    std::string m_dir;
};

struct OutputCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;  // the run's own status when its output is written
};

const std::vector<OutputCase>& outputCases() {
    static const std::vector<OutputCase> cases = {
        {"QueryTable", {"query", "QRVSG_IDESMARTAttrib"}, 0},
        {"QueryJson", {"query", "QRVSG_IDESMARTAttrib", "--format", "json"}, 0},
        {"QueryMof", {"query", "QRVSG_SCSISenseRawData", "--format", "mof"}, 0},
        {"Classes", {"classes"}, 0},
        {"HealthTable", {"health", "--color", "never"}, 12},
        {"HealthJson", {"health", "--format", "json"}, 12},
        {"Metrics", {"metrics"}, 0},
        {"Help", {"--help"}, 0},
        {"SubcommandHelp", {"query", "--help"}, 0},
        {"Version", {"--version"}, 0},
        // A machine with no devices: the description of an empty machine.
        {"Capture", {"capture", "--live", "--sys-root", "/nonexistent/sys", "--dev-root", "/nonexistent/dev"}, 0},
    };
    return cases;
}

class EverySubcommand : public OutputFailure, public ::testing::WithParamInterface<OutputCase> {};

// The line a failed write ends with, and nothing after it.
void expectEndsWithTheFailure(const Outcome& outcome, const std::string& cause) {
    EXPECT_EQ(outcome.status, 3) << outcome.err;
    const std::string line = "varnok: cannot write standard output: " + cause + "\n";
    ASSERT_GE(outcome.err.size(), line.size()) << outcome.err;
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - line.size()), line) << outcome.err;
    EXPECT_EQ(outcome.err.find("varnok: cannot write"), outcome.err.size() - line.size()) << "one line: " << outcome.err;
}

TEST_P(EverySubcommand, WrittenInFullKeepsItsStatus) {
    const Outcome outcome = run(GetParam().arguments, Target::File);
    EXPECT_EQ(outcome.status, GetParam().status) << outcome.err;
    EXPECT_FALSE(outcome.out.empty());
    EXPECT_EQ(outcome.err.find("cannot write"), std::string::npos) << outcome.err;
}

TEST_P(EverySubcommand, FullDeviceEndsWithStatusThreeAndOneLine) {
    expectEndsWithTheFailure(run(GetParam().arguments, Target::DevFull), "No space left on device");
}

// The health report's "time" names the second the run was made in, near the
// start of the document; two runs a second apart differ there and nowhere
// else. Its digits are blanked, as far as the text reaches.
std::string withoutRunTime(std::string text) {
    const std::string key = "\"time\": \"";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        at += key.size();
        for (std::size_t i = at; i < text.size() && i < at + 20; ++i)
            if (text[i] >= '0' && text[i] <= '9') text[i] = '0';
    }
    return text;
}

// Under a limit of half the output, the file holds exactly the bytes up to
// the limit, the start of what a full run writes, and the run says so.
TEST_P(EverySubcommand, FileSizeLimitEndsWithStatusThreeAndOneLine) {
    const Outcome full = run(GetParam().arguments, Target::File);
    ASSERT_GE(full.out.size(), 2u);
    const rlim_t limit = full.out.size() / 2;
    const Outcome cut = run(GetParam().arguments, Target::File, limit);
    expectEndsWithTheFailure(cut, "File too large");
    EXPECT_EQ(cut.out.size(), limit);
    // The exposition's time samples differ from run to run; they come last.
    EXPECT_EQ(withoutRunTime(cut.out), withoutRunTime(full.out.substr(0, cut.out.size())));
}

TEST_P(EverySubcommand, ClosedStandardOutputEndsWithStatusThree) {
    expectEndsWithTheFailure(run(GetParam().arguments, Target::Closed), "Bad file descriptor");
}

INSTANTIATE_TEST_SUITE_P(Varnok, EverySubcommand, ::testing::ValuesIn(outputCases()), varnok::test::caseName());

// With standard output closed, a file the run opens must not take its
// descriptor: the log file holds log lines only, never the document.
TEST_F(OutputFailure, FileOpenedWithStandardOutputClosedDoesNotReceiveTheDocument) {
    const std::string logFile = m_dir + "/log.jsonl";
    const Outcome outcome = run({"query", "QRVSG_SCSISenseRawData", "--log-file", logFile}, Target::Closed);
    expectEndsWithTheFailure(outcome, "Bad file descriptor");
    std::istringstream lines(slurp(logFile));
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("{\"level\": ", 0), 0u) << line;
    EXPECT_EQ(slurp(logFile).find("QRVSG_SCSISenseRawData.instanceID"), std::string::npos);
}

// A standard error that takes nothing fails the run too; standard output
// still holds the whole document.
TEST_F(OutputFailure, FullStandardErrorEndsWithStatusThree) {
    const std::vector<std::string> arguments{"query", "QRVSG_SCSISenseRawData", "--log", "all"};
    const Outcome written = run(arguments, Target::File);
    ASSERT_EQ(written.status, 0);
    ASSERT_FALSE(written.err.empty());
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const Outcome outcome = run(arguments, Target::File, 0, full);
    ::close(full);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.out, written.out);
}

}  // namespace
