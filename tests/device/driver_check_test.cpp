// The pass-through driver check: which driver builds block, how a driver's
// file is found, and that the answer of the first command is kept.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "device/scsi_exception.h"
#include "device/scsi_log_sense.h"
#include "device_test_support.h"
#include "tests/support/world.h"

using devtest::callsOf;

namespace {

// Tests the check that decides whether SCSI pass-through commands may be sent.
// isPassThroughBlocked goes through the driver services, finds a driver's file from its configured
// path or the registry, reads the file's version, and blocks when machine type 6120 has the
// service bchtsw64 in a version above a bound. getDriverFileName, findDriverFile and
// getFileVersionInfo are tested separately near the end. execSCSICommand runs the check on the
// first command and keeps the answer for later ones, also of other objects, so the tests that
// count OpenSCManagerA calls must start with no answer kept.
const BYTE kInquiry[6] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};

// Members without outer braces, to be placed inside a larger machine. The log page bytes are page
// 0x2E with length 0, so without a block getLogPage would have a page to read.
const char kTape[] = R"("adapters": [{"port": 2, "units": [
        {"id": "t0", "target": 4, "inquiry": {"peripheral": 1, "vendor": "QRV", "product": "Tape LTO"},
         "logPages": [{"hex": "2e 00 00 00"}]}]}],
    "setupClasses": {"tapedrive": [{"unit": "t0"}]})";

// A machine with an ordinary disk driver and the filter driver under the
// given service name, file version and machine type.
std::string driverMachine(const std::string& machineType, const std::string& serviceName, const std::string& version) {
    // Only the service entry takes the given name; the registry key and the file keep the
    // lower-case one. The version goes to the filter's file, while atapi.sys has a fixed one.
    return R"({"machineType": ")" + machineType + R"(",
      "services": [
        {"name": "atapi", "binaryPath": "System32\\drivers\\atapi.sys"},
        {"name": ")" + serviceName + R"(", "binaryPath": "\\SystemRoot\\System32\\drivers\\bchtsw64.sys"}],
      "registry": {
        "System\\CurrentControlSet\\Services\\atapi": {"ImagePath": "System32\\drivers\\atapi.sys"},
        "System\\CurrentControlSet\\Services\\bchtsw64": {"ImagePath": "\\SystemRoot\\System32\\drivers\\bchtsw64.sys"}},
      "files": [
        {"path": "C:\\Windows\\system32\\drivers\\atapi.sys", "fileVersion": "6.1.7601.17514", "companyName": "QRV"},
        {"path": "C:\\Windows\\system32\\drivers\\bchtsw64.sys", "fileVersion": ")" + version + R"(", "companyName": "QRV"}],
      )" + kTape + "}";
}

struct blockCase {
    const char* name;
    const char* machineType;
    const char* serviceName;
    const char* version;
    bool blocked;
};

void PrintTo(const blockCase& c, std::ostream* os) { *os << c.name; }

class DriverBlock : public ::testing::TestWithParam<blockCase> {};

TEST_P(DriverBlock, ResultOfTheCheck) {
    const blockCase& c = GetParam();
    varnok::test::World world(driverMachine(c.machineType, c.serviceName, c.version));
    auto command = std::make_unique<scsiPassThrough>();
    EXPECT_EQ(command->isPassThroughBlocked(), c.blocked);
    // Every service was looked at unless the check stopped at the blocking one.
    EXPECT_EQ(callsOf(*world.machine, "OpenServiceA").size(), 2u);
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

// The bound is "1.1.6295.1", and a version blocks when it is greater as text. "1.1.6295.2" differs
// in the last character, where '2' is above '1'; "1.1.6295.10" begins with the whole bound and is
// longer, so it is greater too; "2.0" wins on its first character. Service name and machine type
// must match as well: "9.9" on type 0 does not block.
INSTANTIATE_TEST_SUITE_P(
    Versions, DriverBlock,
    ::testing::Values(blockCase{"AboveBound", "6120", "bchtsw64", "1.1.6295.2", true},
                      blockCase{"ExactlyTheBound", "6120", "bchtsw64", "1.1.6295.1", false},
                      // Byte-wise comparison: "1.1.1..." sorts before "1.1.6...".
                      blockCase{"NumericallyHigherButBytewiseLower", "6120", "bchtsw64", "1.1.10000.0", false},
                      blockCase{"LongerBuild", "6120", "bchtsw64", "1.1.6295.10", true},
                      blockCase{"NextMajor", "6120", "bchtsw64", "2.0", true},
                      blockCase{"NameInOtherCase", "6120", "BCHTSW64", "1.1.6295.2", false},
                      blockCase{"OtherMachineType", "6121", "bchtsw64", "1.1.6295.2", false},
                      blockCase{"DefaultMachineType", "0", "bchtsw64", "9.9", false}),
    [](const ::testing::TestParamInfo<blockCase>& info) { return std::string(info.param.name); });

// The answer found by a scsiPassThrough object also stops a separate scsiLogSense object. How the
// refusal shows depends on the method: execSCSICommand returns -1, while getSupportedPages and
// getLogPage throw scsiException.
TEST(DriverCheck, BlockedOnFirstCommandRefusesEveryLaterCommandSilently) {
    varnok::test::World world(driverMachine("6120", "bchtsw64", "1.1.6295.2"));
    scsiDevice device;
    ASSERT_EQ(device.initialize("tapedrive", 0), 1);
    // Drops the lines written by initialize, so that checkLines holds what the first command
    // logged and nothing older.
    world.host.clearLog();

    auto first = std::make_unique<scsiPassThrough>();
    EXPECT_EQ(first->execSCSICommand(device, kInquiry, 6), -1);
    const std::vector<std::string> checkLines = world.log();

    auto pages = std::make_unique<scsiLogSense>();
    EXPECT_THROW(pages->getSupportedPages(device), scsiException);
    EXPECT_THROW(pages->getLogPage(device, 0x2E), scsiException);
    EXPECT_EQ(first->execSCSICommand(device, kInquiry, 6), -1);

    EXPECT_EQ(world.log(), checkLines);  // nothing more was logged
    EXPECT_FALSE(world.loggedContaining("scsiPassThrough::"));
    EXPECT_EQ(callsOf(*world.machine, "OpenSCManagerA").size(), 1u);
    EXPECT_TRUE(callsOf(*world.machine, "DeviceIoControl", IOCTL_SCSI_PASS_THROUGH).empty());
    EXPECT_TRUE(callsOf(*world.machine, "DeviceIoControl", IOCTL_SCSI_PASS_THROUGH_DIRECT).empty());
}

// The filter is present in a version above the bound, but type 6121 keeps it from blocking. Three
// commands from three objects give three pass-through calls and one look at the services.
TEST(DriverCheck, NotBlockedRunsOnceAndLetsCommandsThrough) {
    varnok::test::World world(driverMachine("6121", "bchtsw64", "1.1.6295.2"));
    scsiDevice device;
    ASSERT_EQ(device.initialize("tapedrive", 0), 1);
    for (int i = 0; i < 3; ++i) {
        auto command = std::make_unique<scsiPassThrough>();
        EXPECT_EQ(command->execSCSICommand(device, kInquiry, 6), 0);
    }
    EXPECT_EQ(callsOf(*world.machine, "OpenSCManagerA").size(), 1u);
    EXPECT_EQ(callsOf(*world.machine, "DeviceIoControl", IOCTL_SCSI_PASS_THROUGH).size(), 3u);
}

// The version equals the bound, so nothing blocks and all eight commands must return 0. They are
// sent at nearly the same moment, and a check started twice would show as a second OpenSCManagerA
// call.
TEST(DriverCheck, ConcurrentFirstCommandsRunTheCheckOnce) {
    varnok::test::World world(driverMachine("6120", "bchtsw64", "1.1.6295.1"));
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<scsiDevice> > devices;
    for (int i = 0; i < kThreads; ++i) {
        devices.push_back(std::make_unique<scsiDevice>());
        ASSERT_EQ(devices.back()->initialize("tapedrive", 0), 1);
    }
    std::atomic<bool> go{false};
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // i is copied because the loop changes it while threads are running; the rest can be
        // captured by reference, since the threads are joined before those variables go away.
        threads.emplace_back([&, i] {
            auto command = std::make_unique<scsiPassThrough>();
            while (!go.load()) std::this_thread::yield();
            if (command->execSCSICommand(*devices[i], kInquiry, 6) == 0) ++good;
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good.load(), kThreads);
    EXPECT_EQ(callsOf(*world.machine, "OpenSCManagerA").size(), 1u);
}

struct failureCase {
    const char* name;
    std::string machine;
    std::string expectedLine;  // a line that starts with this text
    bool blocked;
};

void PrintTo(const failureCase& c, std::ostream* os) { *os << c.name; }

// The machine type is 6120, the one on which the cases above can block, so a false result is due
// to the service or its file. extra is either empty or starts with a comma.
std::string oneService(const std::string& service, const std::string& extra) {
    return R"({"machineType": "6120", "services": [)" + service + "]" + extra + "}";
}

class DriverCheckFailure : public ::testing::TestWithParam<failureCase> {};

// A failing step is logged and the check still comes to a result. The line is compared by its
// start, as several cases leave the error number open.
TEST_P(DriverCheckFailure, LoggedAndCarriedOn) {
    const failureCase& c = GetParam();
    varnok::test::World world(c.machine);
    auto command = std::make_unique<scsiPassThrough>();
    EXPECT_EQ(command->isPassThroughBlocked(), c.blocked);
    bool found = false;
    for (const std::string& line : world.log(3)) found = found || line.rfind(c.expectedLine, 0) == 0;
    EXPECT_TRUE(found) << c.expectedLine;
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

// The cases get one step further each time: the service manager, the service list, one service,
// its configuration, its registry key, ImagePath and the version string. The first is the one
// failure here that counts as blocked, although its machine gives no machine type; the others
// leave pass-through open.
INSTANTIATE_TEST_SUITE_P(
    Failures, DriverCheckFailure,
    ::testing::Values(
        failureCase{"ServiceManagerUnavailable", R"({"faults": {"scmOpenError": 5}})",
                    "OpenSCManager returned NULL...error was 5", true},
        failureCase{"EnumerationFails", R"({"services": [{"name": "foo"}], "faults": {"enumServicesError": 5}})",
                    "EnumServicesStatus returned fail for drivers...error was 5", false},
        failureCase{"ServiceCannotBeOpened", oneService(R"({"name": "foo", "faults": {"openError": 5}})", ""),
                    "OpenService returned NULL...error was 5", false},
        failureCase{"ConfigurationUnreadable", oneService(R"({"name": "foo", "faults": {"configError": 5}})", ""),
                    "QueryServiceConfig returned fail for drivers...error was 5", false},
        failureCase{"NoRegistryKey", oneService(R"({"name": "foo", "binaryPath": "System32\\DRIVERS\\Foo.sys"})", ""),
                    "RegOpenKey returned fail...error was ", false},
        failureCase{"NoImagePath",
                    oneService(R"({"name": "foo", "binaryPath": "System32\\DRIVERS\\Foo.sys"})",
                               R"(, "registry": {"System\\CurrentControlSet\\Services\\foo": {"Start": "3"}})"),
                    "RegQueryValueEx returned fail for ImagePath...error was ", false},
        failureCase{"VersionStringMissing",
                    oneService(R"({"name": "foo", "binaryPath": "System32\\DRIVERS\\Foo.sys"})",
                               R"(, "files": [{"path": "C:\\Windows\\system32\\drivers\\foo.sys", "companyName": "QRV"}])"),
                    "VerQueryValue returned fail...error was ", false}),
    [](const ::testing::TestParamInfo<failureCase>& info) { return std::string(info.param.name); });

// The key exists but has no ImagePath, so the search starts from the configured path:
// "System32\DRIVERS\Foo.sys" is cut to its last part, lower-cased to "foo.sys" and looked for in
// the drivers folder first.
TEST(DriverCheck, RegistryKeyAndFirstCandidateFromConfiguredPath) {
    varnok::test::World world(oneService(R"({"name": "foo", "binaryPath": "System32\\DRIVERS\\Foo.sys"})",
                                         R"(, "registry": {"System\\CurrentControlSet\\Services\\foo": {"Start": "3"}})"));
    auto command = std::make_unique<scsiPassThrough>();
    EXPECT_FALSE(command->isPassThroughBlocked());
    const auto opened = callsOf(*world.machine, "RegOpenKeyExA");
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened[0].target, "System\\CurrentControlSet\\Services\\foo");
    const auto searched = callsOf(*world.machine, "FindFirstFileA");
    ASSERT_FALSE(searched.empty());
    EXPECT_EQ(searched[0].target, "C:\\Windows\\system32\\drivers\\foo.sys");
}

TEST(DriverCheck, RegistryKeyMissingNamesTheKeyPath) {
    varnok::test::World world(oneService(R"({"name": "foo", "binaryPath": "System32\\DRIVERS\\Foo.sys"})", ""));
    auto command = std::make_unique<scsiPassThrough>();
    EXPECT_FALSE(command->isPassThroughBlocked());
    const std::string prefix = "RegOpenKey returned fail...error was ";
    const std::string suffix = " System\\CurrentControlSet\\Services\\foo";
    bool found = false;
    // The line must be the prefix, at least one character of error number, then the suffix. The
    // size test also keeps line.size() - suffix.size() from wrapping around on a short line.
    for (const std::string& line : world.log(3))
        found = found || (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + suffix.size()
                          && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0);
    EXPECT_TRUE(found);
}

// Service name and machine type both match, so the missing version alone keeps the driver from
// blocking. A single search shows that the first candidate was found and not looked up again.
TEST(DriverCheck, FileWithoutVersionResourceIsSilent) {
    varnok::test::World world(oneService(
        R"({"name": "bchtsw64", "binaryPath": "System32\\drivers\\bchtsw64.sys"})",
        R"(, "files": [{"path": "C:\\Windows\\system32\\drivers\\bchtsw64.sys", "versionResource": false}])"));
    auto command = std::make_unique<scsiPassThrough>();
    EXPECT_FALSE(command->isPassThroughBlocked());
    EXPECT_FALSE(world.loggedContaining("VerQueryValue"));
    EXPECT_EQ(callsOf(*world.machine, "FindFirstFileA").size(), 1u);
}

struct blockingPathCase {
    const char* name;
    std::string service;
    std::string extra;
};

void PrintTo(const blockingPathCase& c, std::ostream* os) { *os << c.name; }

class BlockingDriverFound : public ::testing::TestWithParam<blockingPathCase> {};

// Each file has version 1.1.6295.2, above the bound, so a true result proves that the file was
// found and its version read; a search that missed it would give false.
TEST_P(BlockingDriverFound, Blocks) {
    const blockingPathCase& c = GetParam();
    varnok::test::World world(oneService(c.service, c.extra));
    auto command = std::make_unique<scsiPassThrough>();
    EXPECT_TRUE(command->isPassThroughBlocked());
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BlockingDriverFound,
    ::testing::Values(
        // "\??\" + drive-letter path: used as it stands, the first candidate.
        blockingPathCase{"NtPrefixedPath", R"({"name": "bchtsw64", "binaryPath": "\\??\\D:\\Vendor\\bchtsw64.sys"})",
                         R"(, "files": [{"path": "D:\\Vendor\\bchtsw64.sys", "fileVersion": "1.1.6295.2", "companyName": "QRV"}])"},
        // ImagePath with a variable: expanded to a drive-letter path.
        blockingPathCase{"ExpandedImagePath", R"({"name": "bchtsw64", "binaryPath": "bchtsw64.sys"})",
                         R"(, "registry": {"System\\CurrentControlSet\\Services\\bchtsw64":
                                {"ImagePath": "%SystemRoot%\\Vendor\\bchtsw64.sys"}},
                            "files": [{"path": "C:\\Windows\\Vendor\\bchtsw64.sys", "fileVersion": "1.1.6295.2", "companyName": "QRV"}])"},
        // No configured path: the service name + ".sys", found in the drivers folder.
        blockingPathCase{"EmptyConfiguredPath", R"({"name": "bchtsw64", "binaryPath": ""})",
                         R"(, "files": [{"path": "C:\\Windows\\system32\\drivers\\bchtsw64.sys", "fileVersion": "1.1.6295.2", "companyName": "QRV"}])"},
        // Visible only with redirection switched off: found and read that way.
        blockingPathCase{"OnlyWithoutRedirection", R"({"name": "bchtsw64", "binaryPath": "bchtsw64.sys"})",
                         R"(, "files": [{"path": "C:\\Windows\\system32\\drivers\\bchtsw64.sys", "fileVersion": "1.1.6295.2", "companyName": "QRV",
                                        "onlyWithoutRedirection": true}])"}),
    [](const ::testing::TestParamInfo<blockingPathCase>& info) { return std::string(info.param.name); });

// Type, service name and version would all block, but without a company name the version is not
// used. The log line shows that the file itself was found.
TEST(DriverCheck, MissingCompanyNameLeavesTheVersionUnread) {
    varnok::test::World world(oneService(
        R"({"name": "bchtsw64", "binaryPath": "bchtsw64.sys"})",
        R"(, "files": [{"path": "C:\\Windows\\system32\\drivers\\bchtsw64.sys", "fileVersion": "1.1.6295.2"}])"));
    auto command = std::make_unique<scsiPassThrough>();
    EXPECT_FALSE(command->isPassThroughBlocked());
    EXPECT_TRUE(world.loggedContaining(" service was C:\\Windows\\system32\\drivers\\bchtsw64.sys"));
}

struct fileNameCase {
    const char* configured;
    const char* service;
    const char* expected;
};

TEST(DriverFileName, PathRules) {
    const fileNameCase cases[] = {
        {"\\??\\C:\\Vendor\\Drv.SYS", "drv", "C:\\Vendor\\Drv.SYS"},
        {"System32\\DRIVERS\\Foo.sys", "foo", "foo.sys"},
        {"\\SystemRoot\\System32\\drivers\\BchTsw64.sys", "bchtsw64", "bchtsw64.sys"},
        {"Foo.SYS", "foo", "foo.sys"},
        {"", "MyDriver", "MyDriver.sys"},
        {"drivers\\", "x", ""},
    };
    auto command = std::make_unique<scsiPassThrough>();
    for (const fileNameCase& c : cases)
        EXPECT_EQ(command->getDriverFileName(c.configured, c.service), c.expected) << c.configured;
}

// One file for each place a search can end: the drivers folder, system32, the Windows directory
// and a full path on another drive. hidden.sys appears only once file system redirection is off.
const char kFilesMachine[] = R"({"files": [
    {"path": "C:\\Windows\\system32\\drivers\\foo.sys", "fileVersion": "1.0"},
    {"path": "C:\\Windows\\system32\\bar.sys", "fileVersion": "1.0"},
    {"path": "C:\\Windows\\baz.sys", "fileVersion": "1.0"},
    {"path": "D:\\Vendor\\qux.sys", "fileVersion": "1.0"},
    {"path": "C:\\Windows\\system32\\drivers\\hidden.sys", "fileVersion": "1.0", "onlyWithoutRedirection": true}]})";

struct searchCase {
    const char* driverPath;
    const char* found;  // nullptr: not found
};

// findDriverFile takes the path by reference: on success it becomes the full path and the caller
// must close the search handle, on failure it stays as given. Candidates run from the drivers
// folder through system32 to the Windows directory, so "baz.sys" misses twice and is found as
// C:\Windows\baz.sys.
TEST(FindDriverFile, ThreeCandidates) {
    const searchCase cases[] = {
        {"foo.sys", "C:\\Windows\\system32\\drivers\\foo.sys"},
        {"\\SystemRoot\\System32\\drivers\\foo.sys", "C:\\Windows\\system32\\drivers\\foo.sys"},
        {"System32\\drivers\\foo.sys", "C:\\Windows\\system32\\drivers\\foo.sys"},
        {"\\system32\\drivers\\foo.sys", "C:\\Windows\\system32\\drivers\\foo.sys"},
        {"bar.sys", "C:\\Windows\\system32\\bar.sys"},
        {"baz.sys", "C:\\Windows\\baz.sys"},
        {"D:\\Vendor\\qux.sys", "D:\\Vendor\\qux.sys"},
        // The system directory prefixes are compared exactly: this one falls
        // through to the Windows directory, where file names match in any case.
        {"SYSTEM32\\drivers\\foo.sys", "C:\\Windows\\SYSTEM32\\drivers\\foo.sys"},
        {"hidden.sys", "C:\\Windows\\system32\\drivers\\hidden.sys"},
        {"missing.sys", nullptr},
    };
    varnok::test::World world(kFilesMachine);
    auto command = std::make_unique<scsiPassThrough>();
    for (const searchCase& c : cases) {
        std::string path = c.driverPath;
        WIN32_FIND_DATAA findData;
        HANDLE search = command->findDriverFile(path, findData);
        if (c.found) {
            ASSERT_NE(search, INVALID_HANDLE_VALUE) << c.driverPath;
            EXPECT_EQ(path, c.found);
            FindClose(search);
        } else {
            EXPECT_EQ(search, INVALID_HANDLE_VALUE) << c.driverPath;
            EXPECT_EQ(path, c.driverPath);
        }
        EXPECT_EQ(world.machine->openHandleCount(), 0u) << c.driverPath;
    }
}

TEST(FindDriverFile, RetriesEachCandidateWithRedirectionOff) {
    varnok::test::World world(kFilesMachine);
    auto command = std::make_unique<scsiPassThrough>();
    std::string path = "hidden.sys";
    WIN32_FIND_DATAA findData;
    HANDLE search = command->findDriverFile(path, findData);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    const auto searched = callsOf(*world.machine, "FindFirstFileA");
    ASSERT_EQ(searched.size(), 2u);
    EXPECT_EQ(searched[0].target, searched[1].target);
    EXPECT_FALSE(searched[0].succeeded);
    EXPECT_TRUE(searched[1].succeeded);

    // Every candidate of a missing file is tried twice.
    world.machine->clearCalls();
    path = "missing.sys";
    EXPECT_EQ(command->findDriverFile(path, findData), INVALID_HANDLE_VALUE);
    // Three candidates, each tried with redirection on and then off: 3 * 2 = 6 searches.
    EXPECT_EQ(callsOf(*world.machine, "FindFirstFileA").size(), 6u);
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

TEST(FindDriverFile, NoRedirectionFunctionsNoRetry) {
    std::string machine = kFilesMachine;
    // The text ends with the closing brace of the machine, so inserting at size() - 1 puts the
    // fault inside the object as its last member.
    machine.insert(machine.size() - 1, R"(, "faults": {"wow64": false})");
    varnok::test::World world(machine);
    auto command = std::make_unique<scsiPassThrough>();
    std::string path = "hidden.sys";
    WIN32_FIND_DATAA findData;
    EXPECT_EQ(command->findDriverFile(path, findData), INVALID_HANDLE_VALUE);
    // Redirection cannot be switched off here, so the three candidates are searched once each and
    // hidden.sys is not found.
    EXPECT_EQ(callsOf(*world.machine, "FindFirstFileA").size(), 3u);
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

// The outputs start as "stale" to show that the call overwrites them. The second call must empty
// them, or bare.sys would be reported with foo.sys's company and version. A file without a version
// resource is no error and logs nothing.
TEST(FileVersionInfo, CompanyAndVersion) {
    varnok::test::World world(R"({"files": [
        {"path": "C:\\Windows\\system32\\drivers\\foo.sys", "fileVersion": "1.1.6295.2", "companyName": "QRV Storage"},
        {"path": "C:\\Windows\\system32\\drivers\\bare.sys", "versionResource": false}]})");
    auto command = std::make_unique<scsiPassThrough>();
    std::string company = "stale";
    std::string version = "stale";
    command->getFileVersionInfo("C:\\Windows\\system32\\drivers\\foo.sys", company, version);
    EXPECT_EQ(company, "QRV Storage");
    EXPECT_EQ(version, "1.1.6295.2");
    command->getFileVersionInfo("C:\\Windows\\system32\\drivers\\bare.sys", company, version);
    EXPECT_EQ(company, "");
    EXPECT_EQ(version, "");
    EXPECT_TRUE(world.log().empty());
}

}  // namespace
