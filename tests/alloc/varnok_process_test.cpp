// One failed allocation in the varnok process itself, where the plug-in
// library takes the process's unwinder from varnok (os/process_unwinder.h):
// every exception the failure raises, in either module and through the
// other's frames, is unwound by that one unwinder. Each run, with the n-th
// allocation failed (a preloaded malloc), ends with a status of its own:
// never by an abort inside the unwinder (what a frame's handler met on
// another unwinder's context), nor, once main runs, by terminate (an
// exception that reached a frame which may not throw).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "tests/support/exec_varnok.h"

namespace {

struct ProcessRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string err;
};

// varnok query CLASS on the built-in sample machine, its output dropped.
ProcessRun runVarnok(const std::string& className, long failAt, const std::string& countFile) {
    char errName[] = "/tmp/varnok-alloc-err-XXXXXX";
    const int errFd = ::mkstemp(errName);
    if (errFd < 0) return ProcessRun{};
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(errFd, 2);
        ::setenv("LD_PRELOAD", VARNOK_FAILING_MALLOC, 1);
        ::setenv("VARNOK_TEST_FAIL_AT", std::to_string(failAt).c_str(), 1);
        if (!countFile.empty()) ::setenv("VARNOK_TEST_COUNT", countFile.c_str(), 1);
        varnok::test::execVarnok({"query", className, "--format", "json", "--log", "none"});
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ProcessRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(errName);
    std::ostringstream text;
    text << in.rdbuf();
    run.err = text.str();
    ::close(errFd);
    ::unlink(errName);
    return run;
}

class VarnokProcess : public ::testing::TestWithParam<const char*> {};

TEST_P(VarnokProcess, AFailedAllocationNeverAbortsTheUnwinder) {
    const std::string countFile = "/tmp/varnok-alloc-count-" + std::to_string(::getpid());
    const ProcessRun full = runVarnok(GetParam(), 0, countFile);
    ASSERT_EQ(full.status, 0) << full.err;
    long allocations = 0;
    std::ifstream(countFile) >> allocations;
    std::remove(countFile.c_str());
    ASSERT_GT(allocations, 100);

    // Every allocation of the run: an exception through a frame that calls
    // another unwinder may come of a few allocations only.
    const long step = 1;
    int outOfMemory = 0;
    bool reachedMain = false;
    for (long n = 1; n <= allocations; n += step) {
        const ProcessRun run = runVarnok(GetParam(), n, "");
        if (run.status == varnok::cli::kOutOfMemoryStatus) ++outOfMemory;
        // The allocations of static initialisation (the command-line
        // library's validators) come first and end in terminate, before
        // main can answer; after them no run may.
        if (run.status == 128 + SIGABRT && !reachedMain) {
            EXPECT_NE(run.err.find("terminate called"), std::string::npos)
                << "allocation " << n << " of " << allocations << " aborted outside the C++ runtime: " << run.err;
            continue;
        }
        reachedMain = true;
        EXPECT_LT(run.status, 128) << "allocation " << n << " of " << allocations << ": " << run.err;
    }
    EXPECT_GT(outOfMemory, 0);
}

INSTANTIATE_TEST_SUITE_P(Queries, VarnokProcess,
                         ::testing::Values("QRVSG_SCSISenseRawData", "QRVSG_IDESMARTAttrib"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param).substr(6); });

}  // namespace
