// The host as the root object: its core log, machine type, plug-in manager
// and plug-in loading, and what is left when no host exists.
#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "tests/host/host_test_support.h"

using namespace NQRVHLX20;
using varnok::host::Host;
using varnok::host::LogLine;
using varnok::test::TestProvider;

namespace {

// Reduces the log to (level, text) pairs, so one vector literal can check order, duplicates and
// levels together.
std::vector<std::pair<int, std::string> > lines(const Host& host) {
    std::vector<std::pair<int, std::string> > out;
    for (const LogLine& line : host.logLines())
        out.emplace_back(line.level, line.text);
    return out;
}

TEST(CoreLog, KeepsEveryLineWithItsLevelInOrder) {
    Host host;
    boost::shared_ptr<ILogger> logger = TRootObject::GetCoreLogger();
    ASSERT_TRUE(logger);
    logger->Log(3, "Calling collectSCSISenseData");
    // The embedded newline does not split the entry: the comparison below expects a single line
    // holding both parts.
    logger->Log(0, "first line\nsecond line");
    // A logger fetched anew writes to the same log as the pointer kept above, so callers may hold
    // the pointer or ask again.
    TRootObject::GetCoreLogger()->Log(100, "notice");
    logger->Log(3, "Calling collectSCSISenseData");
    EXPECT_EQ(lines(host), (std::vector<std::pair<int, std::string> >{{3, "Calling collectSCSISenseData"},
                                                                      {0, "first line\nsecond line"},
                                                                      {100, "notice"},
                                                                      {3, "Calling collectSCSISenseData"}}));
    host.clearLog();
    EXPECT_TRUE(host.logLines().empty());
    // The logger obtained before clearLog still writes to this host, so clearing empties the log
    // without detaching loggers.
    logger->Log(4, "after");
    EXPECT_EQ(lines(host), (std::vector<std::pair<int, std::string> >{{4, "after"}}));
}

TEST(CoreLog, KeepsOnlyTheLevelsItIsToldToKeepAndHandsEveryLineToItsReader) {
    Host host;
    host.setLogRetention([](int level) { return level == 0 || level == 100; });
    std::vector<std::pair<int, std::string> > read;
    host.setLogReader([&read](int level, const std::string& text) { read.emplace_back(level, text); });
    boost::shared_ptr<ILogger> logger = TRootObject::GetCoreLogger();
    logger->Log(3, "progress");
    logger->Log(0, "error");
    logger->Log(4, "identification");
    logger->Log(100, "notice");
    EXPECT_EQ(lines(host), (std::vector<std::pair<int, std::string> >{{0, "error"}, {100, "notice"}}));
    EXPECT_EQ(read, (std::vector<std::pair<int, std::string> >{
                        {3, "progress"}, {0, "error"}, {4, "identification"}, {100, "notice"}}));
    host.setLogReader(nullptr);
    host.setLogRetention(nullptr);
    logger->Log(3, "progress again");
    EXPECT_EQ(lines(host).back(), (std::pair<int, std::string>{3, "progress again"}));
    EXPECT_EQ(read.size(), 4u) << "a reader taken away reads no more";
}

TEST(CoreLog, EachHostStartsWithAnEmptyLog) {
    {
        // The inner scope destroys the first host before the second is built, so the two are never
        // alive together.
        Host first;
        TRootObject::GetCoreLogger()->Log(3, "from the first host");
    }
    Host second;
    EXPECT_TRUE(second.logLines().empty());
}

TEST(RootObject, WithoutAHostLogsAreDroppedAndThereIsNoManager) {
    // No Host exists yet at this point. The logger must still be non-null, so callers can log
    // without asking whether a host is there.
    boost::shared_ptr<ILogger> logger = TRootObject::GetCoreLogger();
    ASSERT_TRUE(logger);
    EXPECT_NO_THROW(logger->Log(0, "nobody listens"));
    EXPECT_FALSE(TRootObject::GetPluginManager());

    Host host;
    // The line logged before this host existed is dropped, not held back and delivered to it.
    EXPECT_TRUE(host.logLines().empty());
    EXPECT_TRUE(TRootObject::GetPluginManager());
}

TEST(RootObject, MachineTypeIsTheHostsOwn) {
    Host host;
    EXPECT_EQ(TOSSpecific::GetMachineType(), "0");
    host.setMachineType("7");
    EXPECT_EQ(TOSSpecific::GetMachineType(), "7");
}

TEST(RootObject, ContextNamesThePluginNamespace) {
    EXPECT_STREQ(TCIMSchemaHelper::kContextName, "__PluginContext");
    // EXPECT_STRNE counts a null pointer as different from "", so without this check a null name
    // would pass the next line.
    ASSERT_NE(TCIMSchemaHelper::kPluginNSPName, nullptr);
    EXPECT_STRNE(TCIMSchemaHelper::kPluginNSPName, "");
}

TEST(PluginManager, RegistersPluginsWithDistinctHandlesAndReleasesThemAtTheEnd) {
    // The flags are declared outside the inner scope because Release writes to them while the host
    // is being destroyed.
    bool firstReleased = false, secondReleased = false;
    {
        Host host;
        // The host must exist first, since the constructor registers with the current plug-in
        // manager. The test does not delete the object: the host ends it through Release, which
        // sets the flag and then deletes the plug-in.
        TestProvider* first = new TestProvider(nullptr, &firstReleased);
        TestProvider* second = new TestProvider(nullptr, &secondReleased);
        EXPECT_TRUE(first->provider.IsValid());
        EXPECT_TRUE(second->provider.IsValid());
        EXPECT_NE(first->provider.GetId(), second->provider.GetId());
        // Compares pointers, so the list must hold these very objects in the order they
        // registered.
        EXPECT_EQ(host.plugins(), (std::vector<IPluginCallbacks*>{first, second}));
        EXPECT_FALSE(firstReleased);
    }
    EXPECT_TRUE(firstReleased);
    EXPECT_TRUE(secondReleased);
}

TEST(PluginLoading, MissingLibraryNamesTheCause) {
    Host host;
    try {
        host.loadPlugin("/nonexistent/libnothing.so");
        // FAIL records the failure and returns from the test, so it does not end up in the handler
        // below.
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("libnothing.so"));
    }
    EXPECT_TRUE(host.plugins().empty());
}

TEST(PluginLoading, LibraryThatRegistersNothingIsRefused) {
    Host host;
    try {
        // The path must name a library that exists. Otherwise the load would fail for the reason
        // tested above, and the message check would not match.
        host.loadPlugin(std::string(VARNOK_BIN_DIR) + "/libvarnokos.so");
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("library registered no plug-in"));
    }
    EXPECT_TRUE(host.plugins().empty());
}

// The loader may keep the plug-in loaded after its host is gone (a library
// with unique symbols, or one opened with RTLD_NODELETE): the next host of
// the process gets its registration all the same, and one host loading it
// twice gets one.
TEST(PluginLoading, ALibraryStillLoadedFromAnEarlierHostRegistersWithTheNext) {
    const std::string path = std::string(VARNOK_BIN_DIR) + "/libvarnokcollector.so";
    // Run 0 loads the library and pins it. Runs 1 and 2 then meet a library that is already in the
    // process, and each new host must still end up with exactly one plug-in.
    for (int run = 0; run < 3; ++run) {
        Host host;
        ASSERT_NO_THROW(host.loadPlugin(path)) << "run " << run;
        EXPECT_EQ(host.plugins().size(), 1u) << "run " << run;
        if (run == 0) {
            // RTLD_NOLOAD gives a handle only if the library is already loaded, so the assertion
            // also proves that the host loaded it from this path. RTLD_NODELETE keeps it in the
            // process after this host is gone, which is the state the next runs need.
            ASSERT_NE(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE), nullptr);
        }
    }
    Host host;
    host.loadPlugin(path);
    // A second load into the same host throws, and the registration from the first load stays in
    // place.
    EXPECT_THROW(host.loadPlugin(path), std::runtime_error);
    EXPECT_EQ(host.plugins().size(), 1u);
}

}  // namespace
