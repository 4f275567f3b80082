// One failed allocation anywhere in a run of the varnok command (health, and
// queries written as their instances come): each allocation of the run, in
// turn, is made to fail (malloc, which every
// module's operator new calls, answers it with nothing once). The run must
// either come out exactly as it does with memory to spare, or end with the
// out-of-memory status and its one line; never another report, another
// status or an abort.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "host/host.h"
#include "tests/alloc/loader_code.h"
#include "tests/host/host_test_support.h"
#include "tests/support/case_name.h"

extern "C" void* __libc_malloc(std::size_t size);

namespace {

// -1: no allocation fails; otherwise the number of allocations that still
// succeed before one fails.
std::atomic<long> g_countdown{-1};
std::atomic<long> g_allocations{0};
std::atomic<bool> g_counting{false};

// The dynamic loader's own allocations are not failed (tests/alloc/
// loader_code.h); found once, before any run.
varnok::test::CodeRange g_loader;

// Where a debugger stops to see the allocation that fails.
__attribute__((noinline)) void allocationFails() { asm volatile(""); }

}  // namespace

extern "C" void* malloc(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed) && !g_loader.holds(__builtin_return_address(0))) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        if (g_countdown.load(std::memory_order_relaxed) >= 0 && g_countdown.fetch_sub(1) == 0) {
            allocationFails();
            errno = ENOMEM;
            return nullptr;
        }
    }
    return __libc_malloc(size);
}

namespace {

struct Outcome {
    int status = -1;  // the run's status, or 128 + the signal that ended the process
    long allocations = 0;
    std::string out, err;
};

bool readAll(int fd, std::string& text) {
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

void writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) _exit(125);
        done += static_cast<std::size_t>(n);
    }
}

// An output stream's buffer of a fixed size, allocated when it is made.
class FixedBuffer : public std::streambuf {
public:
    // Not filled in: pages are touched only as far as the output goes.
    FixedBuffer() : m_bytes(new char[kSize]) { setp(m_bytes.get(), m_bytes.get() + kSize); }
    std::string text() const { return std::string(pbase(), pptr()); }

private:
    static constexpr std::size_t kSize = std::size_t(1) << 20;
    std::unique_ptr<char[]> m_bytes;
};

// varnok ARGUMENTS started in a child process of its own, with allocation
// number failAt (counted from 0) failing, or none when it is -1.
struct Child {
    pid_t pid = -1;
    int reply = -1;  // the pipe its outcome comes through
};

Child startFailing(const std::vector<std::string>& arguments, long failAt) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        std::vector<std::string> words{"varnok"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        // Standard output and error take every byte without an allocation:
        // here, buffers made before the count starts.
        FixedBuffer outBuffer, errBuffer;
        std::ostream out(&outBuffer), err(&errBuffer);
        g_countdown = failAt;
        g_allocations = 0;
        g_counting = true;
        const int status = varnok::cli::run(static_cast<int>(words.size()), argv.data(), out, err);
        g_counting = false;
        const std::string outText = outBuffer.text(), errText = errBuffer.text();
        const std::string header = std::to_string(status) + " " + std::to_string(g_allocations.load()) + " " +
                                   std::to_string(outText.size()) + "\n";
        writeAll(ends[1], header + outText + errText);
        _exit(0);
    }
    ::close(ends[1]);
    return {child, ends[0]};
}

Outcome finish(const Child& child) {
    std::string reply;
    readAll(child.reply, reply);
    ::close(child.reply);
    int raw = 0;
    ::waitpid(child.pid, &raw, 0);
    Outcome run;
    if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
        run.status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 256 + WEXITSTATUS(raw);
        return run;
    }
    std::istringstream header(reply.substr(0, reply.find('\n')));
    std::size_t outSize = 0;
    header >> run.status >> run.allocations >> outSize;
    const std::string body = reply.substr(reply.find('\n') + 1);
    run.out = body.substr(0, outSize);
    run.err = body.substr(outSize);
    return run;
}

struct RunCase {
    const char* name;
    std::vector<std::string> arguments;
};

// On the machine with a drive of every verdict, every log line shown (so
// that the driver check's answer below can be told): health, and queries
// whose documents are written as their instances come.
const std::vector<RunCase>& runCases() {
    const std::string machine = std::string(VARNOK_SOURCE_DIR) + "/tests/cli/machines/every-verdict.json";
    static const std::vector<RunCase> cases = {
        {"Health", {"health", "--color", "never", "--log", "all", "--machine", machine}},
        {"JsonQuery", {"query", "QRVSG_IDESMARTAttrib", "--format", "json", "--log", "all", "--machine", machine}},
        {"TableQuery", {"query", "QRVSG_SCSISenseRawData", "--log", "all", "--machine", machine}},
    };
    return cases;
}

class AllocationFailure : public ::testing::TestWithParam<RunCase> {};

TEST_P(AllocationFailure, EachFailedAllocationEndsTheRunOrChangesNothing) {
    g_loader = varnok::test::loaderCode();
    ASSERT_LT(g_loader.start, g_loader.end) << "the dynamic loader's code is not found";
    std::vector<std::string> arguments = GetParam().arguments;
    if (const char* words = std::getenv("VARNOK_ALLOCATION_ARGS")) {
        arguments.clear();
        std::istringstream split(words);
        for (std::string word; split >> word;) arguments.push_back(word);
    }
    // VARNOK_FAIL_ALLOCATION=N runs the one case in this process, for a debugger.
    if (const char* one = std::getenv("VARNOK_FAIL_ALLOCATION")) {
        std::vector<std::string> words{"varnok"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        std::ostringstream out, err;
        g_countdown = std::atol(one);
        g_counting = true;
        const int status = varnok::cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
        g_counting = false;
        std::fprintf(stderr, "status %d\n%s", status, err.str().c_str());
        std::fputs(out.str().c_str(), stdout);
        return;
    }
    const Outcome normal = finish(startFailing(arguments, -1));
    ASSERT_NE(normal.status, varnok::cli::kOutOfMemoryStatus) << normal.err;
    ASSERT_FALSE(normal.out.empty());
    ASSERT_GT(normal.allocations, 100);
    std::fprintf(stderr, "%ld allocations in the run\n", normal.allocations);
    std::vector<std::string> faults;
    long ended = 0, unchanged = 0, driverCheck = 0;
    // A few runs at a time, each a process of its own.
    constexpr long kAtOnce = 4;
    for (long first = 0; first < normal.allocations; first += kAtOnce) {
      std::vector<Child> children;
      for (long failAt = first; failAt < std::min(first + kAtOnce, normal.allocations); ++failAt)
          children.push_back(startFailing(arguments, failAt));
      for (std::size_t i = 0; i < children.size(); ++i) {
        const long failAt = first + static_cast<long>(i);
        const Outcome run = finish(children[i]);
        if (run.status == normal.status && run.out == normal.out && run.err == normal.err) {
            ++unchanged;
            continue;
        }
        // What was written before the failure stays; the rest is not written.
        if (run.status == varnok::cli::kOutOfMemoryStatus && run.err == "varnok: out of memory\n" &&
            normal.out.compare(0, run.out.size(), run.out) == 0) {
            ++ended;
            continue;
        }
        // The one allocation the collector answers itself, as it is meant
        // to: the buffer for the list of driver services (a size the system
        // asks for). Without it the driver check counts the pass-through as
        // blocked and says so in the log; its tapes then have no pages.
        if (run.err.find("log 3: enumServiceStatus buffer was null (memory?)") != std::string::npos) {
            ++driverCheck;
            continue;
        }
        faults.push_back("allocation " + std::to_string(failAt) + ": status " + std::to_string(run.status) +
                         ", stderr: " + run.err.substr(0, 300));
      }
    }
    std::fprintf(stderr, "%ld ended with out of memory, %ld unchanged, %ld the driver check's own\n", ended,
                 unchanged, driverCheck);
    EXPECT_LE(driverCheck, 1);
    std::string listed;
    for (const std::string& fault : faults) listed += fault + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " runs changed or ended otherwise:\n" << listed;
}

INSTANTIATE_TEST_SUITE_P(Varnok, AllocationFailure, ::testing::ValuesIn(runCases()), varnok::test::caseName());

// A value set without memory for it leaves the instance's values as they
// were, each allocation of the set failed in turn: a value set anew, one set
// again with a longer one, an array beside text.
TEST(HostAllocationFailure, AFailedSetLeavesTheValuesAsTheyWere) {
    using namespace NQRVHLX20;
    varnok::host::Host host;
    host.loadSchemaText("class Test_Many { string a; uint8 b[]; string c; };", "many.mof");
    const std::string longText(300, 'x');
    std::vector<TCIMValue> bytes;
    for (int i = 0; i < 200; ++i)
        bytes.emplace_back(static_cast<std::uint8_t>(i));
    const TCIMValue array(TCIMType(eCIMUInt8), 0, bytes);
    auto valuesOf = [](const boost::shared_ptr<ICIMInstance>& instance) {
        std::vector<TCIMValue> values;
        for (const char* name : {"a", "b", "c"})
            values.push_back(instance->GetProperty(name, TCIMContext())->GetValue(TCIMContext()));
        return values;
    };
    const struct {
        const char* name;
        const char* property;
        TCIMValue value;
    } sets[] = {
        {"new", "c", TCIMValue(longText)},
        {"again", "a", TCIMValue(longText + longText)},
        // Longer than the room the block has left, so that the set needs memory.
        {"array again", "b", TCIMValue(TCIMType(eCIMUInt8), 0, std::vector<TCIMValue>(600, TCIMValue(std::uint8_t(7))))},
    };
    for (const auto& set : sets) {
        SCOPED_TRACE(set.name);
        long failures = 0;
        for (long failAt = 0;; ++failAt) {
            boost::shared_ptr<ICIMInstance> instance =
                host.dataNamespace()->GetClass("Test_Many", varnok::test::pluginContext())->CreateInstance(TCIMContext());
            instance->SetProperty("a", TCIMValue("short"), TCIMContext());
            instance->SetProperty("b", array, TCIMContext());
            const std::vector<TCIMValue> before = valuesOf(instance);
            bool failed = false;
            g_countdown = failAt;
            g_counting = true;
            try {
                instance->SetProperty(set.property, set.value, TCIMContext());
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            g_counting = false;
            g_countdown = -1;
            if (!failed) {
                EXPECT_EQ(instance->GetProperty(set.property, TCIMContext())->GetValue(TCIMContext()), set.value);
                break;
            }
            ++failures;
            EXPECT_EQ(valuesOf(instance), before) << "allocation " << failAt;
            instance->SetProperty(set.property, set.value, TCIMContext());
            EXPECT_EQ(instance->GetProperty(set.property, TCIMContext())->GetValue(TCIMContext()), set.value);
        }
        EXPECT_GT(failures, 0);
    }
}

}  // namespace
