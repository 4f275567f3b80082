// varnok capture on a fixture machine: a tape drive bound to st, one without
// a driver, an IDE disk answering ATA PASS-THROUGH and a disk without ATA,
// devices that answer through an SG_IO function. The capture, replayed with
// --machine, answers every served class and health as the live machine does,
// each device was sent each command once (a command after a unit attention or
// a time-out once more), and an anonymized capture holds no serial number.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/capture.h"
#include "cli/health_report.h"
#include "cli/output.h"
#include "cli/session.h"
#include "collector/served_classes.h"
#include "plugin/tape_plugin_callbacks.h"
#include "tests/linux/linux_fixture.h"

namespace varnok::linuxtest {
namespace {

const Bytes kIllegalRequest = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0};
const Bytes kPowerOnReset = {0x70, 0, 0x06, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x29, 0};
const Bytes kNotReady = {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0};

Bytes withChecksum(Bytes sector) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 511; ++i) sum += sector[i];
    sector[511] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    return sector;
}

// IDENTIFY DEVICE: serial in words 10-19, model in 27-46, a world wide name in 108-111.
Bytes identify() {
    Bytes sector(512, 0);
    const std::string serial = "QM00001             ", model = "QEMU HARDDISK";
    for (std::size_t i = 0; i < 20; ++i) sector[20 + (i ^ 1)] = static_cast<std::uint8_t>(serial[i]);
    std::string paddedModel = model;
    paddedModel.resize(40, ' ');
    for (std::size_t i = 0; i < 40; ++i) sector[54 + (i ^ 1)] = static_cast<std::uint8_t>(paddedModel[i]);
    const std::uint8_t wwn[8] = {0x00, 0x50, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};  // words 108-111, little-endian words
    std::copy(wwn, wwn + 8, sector.begin() + 216);
    sector[510] = 0xA5;
    return withChecksum(sector);
}

Bytes smartData() {
    Bytes sector(512, 0);
    sector[0] = 0x10;
    const std::uint8_t entries[2][12] = {{5, 0x33, 0x00, 100, 100, 3, 0, 0, 0, 0, 0, 0},
                                         {194, 0x22, 0x00, 64, 50, 36, 0, 0, 0, 0, 0, 0}};
    for (std::size_t e = 0; e < 2; ++e) std::copy(entries[e], entries[e] + 12, sector.begin() + 2 + 12 * e);
    return withChecksum(sector);
}

Bytes thresholds() {
    Bytes sector(512, 0);
    sector[0] = 0x10;
    sector[2] = 5, sector[3] = 36;
    sector[14] = 194, sector[15] = 0;
    return withChecksum(sector);
}

// A summary error log with one error.
Bytes errorLog() {
    Bytes sector(512, 0);
    sector[0] = 1, sector[1] = 1;
    sector[2 + 60 + 1] = 0x40;  // error register
    sector[2 + 60 + 28] = 0x10;  // life hours
    sector[452] = 1;
    return withChecksum(sector);
}

// The devices of the fixture. Each run of the machine starts afresh: the
// disk's first READ LOG times out, and the tape's first command may meet a
// power-on unit attention (which costs the collector a real wait of three
// seconds on the live backend).
class Devices {
public:
    explicit Devices(const FixtureTree& tree) : m_tree(tree) {}

    void powerOn(bool unitAttention = false) {
        m_unitAttention = unitAttention;
        m_readLogTimedOut = false;
    }

    SgReply answer(const SgRequest& request) {
        SgReply reply;
        const std::uint8_t op = request.cdb[0];
        const std::uint8_t page = request.cdb.size() > 2 ? request.cdb[2] & 0x3F : 0;
        if (request.node == m_tree.dev() + "/sg1" || request.node == m_tree.dev() + "/sg3") {  // the tapes
            if (request.node == m_tree.dev() + "/sg1" && m_unitAttention) {
                m_unitAttention = false;
                reply.status = 2, reply.sense = kPowerOnReset;
            } else if (op == 0x12) {
                reply.data = inquiry(0x01, "QRVTAPE", "LTO Gen 4 SCSI", "H58S");
            } else if (op == 0x4D && page == 0x00) {
                reply.data = {0x00, 0x00, 0x00, 0x04, 0x00, 0x0C, 0x2E, 0x31};
            } else if (op == 0x4D && page == 0x0C) {
                reply.data = {0x0C, 0x00, 0x00, 0x05, 0x01, 0x00, 0x40, 0x01, 0x01};
            } else if (op == 0x4D && page == 0x2E) {
                reply.data = {0x2E, 0x00, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x01, 0x01, 0x00, 0x15, 0x00, 0x01, 0x00};
            } else if (op == 0x4D && page == 0x31) {
                reply.status = 2, reply.sense = kNotReady;  // a medium page without a medium
            } else {
                reply.status = 2, reply.sense = kIllegalRequest;
            }
            return reply;
        }
        if (request.node == m_tree.dev() + "/sg0" && op == 0x85) {  // the IDE disk, through SAT
            const std::uint8_t command = request.cdb[14], features = request.cdb[4];
            if (command == 0xEC) reply.data = identify();
            else if (features == 0xD0) reply.data = smartData();
            else if (features == 0xD1) reply.data = thresholds();
            else if (features == 0xD5 && !m_readLogTimedOut) m_readLogTimedOut = true, reply.hostStatus = 0x03;
            else if (features == 0xD5) reply.data = errorLog();
            else if (features == 0xDA)  // threshold exceeded: F4h 2Ch in LBA mid and high
                reply.status = 2, reply.sense = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 0x0C, 0, 0, 0, 0,
                                                 0,    0,    0,    0xF4, 0, 0x2C, 0, 0,   0xA0, 0x50};
            return reply;
        }
        reply.status = 2, reply.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0};
        return reply;
    }

private:
    const FixtureTree& m_tree;
    bool m_unitAttention = false;
    bool m_readLogTimedOut = false;
};

class Capture : public ::testing::Test {
protected:
    Capture() : devices(tree) {
        tree.addHost(0, "ata_piix");
        tree.addHost(2, "scsi_debug");
        tree.addUnit("0:0:0:0", 0x00, "sd", "sg0", inquiry(0x00, "ATA", "QEMU HARDDISK", "2.5+"),
                     serialPage("QM00001             "));
        tree.addUnit("2:0:5:0", 0x01, "st", "sg1", inquiry(0x01, "QRVTAPE", "LTO Gen 4 SCSI", "H58S"));
        tree.addUnit("2:0:6:0", 0x00, "sd", "sg2", inquiry(0x00, "QRVDISK", "Plain disk", "0100"));
        tree.addUnit("2:0:7:0", 0x01, "", "sg3", inquiry(0x01, "QRVTAPE", "DAT160", "W61T"));
        sg.reply = [this](const SgRequest& request) { return devices.answer(request); };
        sg.failingOpens.emplace_back(tree.dev() + "/sg2", EACCES);  // the plain disk cannot be opened
        output = tree.sys() + "/../captured.json";
    }

    // The collector is linked into this test, so a session does not load
    // its library: the plug-in object registers with the session's host as
    // the library's attach would, while the session starts.
    cli::SessionOptions live() {
        cli::SessionOptions options;
        options.live = true;
        options.loadPlugin = false;
        options.sysRoot = tree.sys();
        options.devRoot = tree.dev();
        options.liveMachine = [this](const os::LiveOptions& live) {
            os::linuxdev::LinuxOptions backend = sg.options(tree);
            static_cast<os::LiveOptions&>(backend) = live;
            new TTapePluginCallbacks();
            return os::linuxdev::makeLiveMachine(std::move(backend));
        };
        return options;
    }

    cli::SessionOptions replay() {
        cli::SessionOptions options;
        options.machineFile = output;
        options.loadPlugin = false;
        return options;
    }

    struct Run {
        explicit Run(const cli::SessionOptions& options) : session(options) {
            if (!options.live) new TTapePluginCallbacks();
        }
        cli::Session session;
    };

    // Every served class as JSON, the host's device classes, and health.
    // Each query meets the devices as they are after power-on, as each
    // replay meets the faults the capture saw.
    std::string answers(const cli::SessionOptions& options) {
        std::ostringstream all;
        for (const std::string& className : collector::servedClasses()) {
            devices.powerOn();
            Run run(options);
            cli::writeJson(all, className, run.session.host().query(className, true));
        }
        for (const char* hostClass : {"QRVSG_ATADevice", "QRVSG_SCSIDevice"}) {
            devices.powerOn();
            Run run(options);
            cli::writeJson(all, hostClass, run.session.host().query(hostClass, true));
        }
        devices.powerOn();
        Run run(options);
        std::ostringstream health, notes;
        const int status = cli::runHealth(run.session.host(), cli::HealthFormat::Json, cli::TableStyle(), {}, health, notes);
        // The report says when it was made: that differs from run to run.
        std::string report = health.str();
        const std::string time = "\"time\": \"";
        if (const std::size_t at = report.find(time); at != std::string::npos)
            report.erase(at + time.size(), report.find('"', at + time.size()) - (at + time.size()));
        all << report << "health status " << status << "\n";
        return all.str();
    }

    std::string capture(bool anonymize = false) {
        devices.powerOn(true);
        cli::CaptureOptions options;
        options.output = output;
        options.anonymize = anonymize;
        options.logChoice = cli::LogChoice::None;
        std::ostringstream out, err;
        EXPECT_EQ(cli::runCapture(live(), options, out, err), 0) << err.str();
        EXPECT_EQ(out.str(), "");
        std::ifstream in(output);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Requests the devices received, by node and command block.
    std::map<std::pair<std::string, Bytes>, int> sent(std::size_t from) {
        std::map<std::pair<std::string, Bytes>, int> counts;
        for (std::size_t i = from; i < sg.requests.size(); ++i) ++counts[{sg.requests[i].node, sg.requests[i].cdb}];
        return counts;
    }

    FixtureTree tree;
    RecordingSgIo sg;
    Devices devices;
    std::string output;
};

TEST_F(Capture, ReplayAnswersEveryClassAndHealthAsTheLiveMachine) {
    const std::string liveAnswers = answers(live());
    const std::string captured = capture();
    EXPECT_NE(liveAnswers.find("QRVSG_IDESMARTError\""), std::string::npos);
    EXPECT_NE(liveAnswers.find("Page:2e"), std::string::npos);
    EXPECT_NE(liveAnswers.find("\"verdict\": \"FAILING\""), std::string::npos);
    EXPECT_EQ(answers(replay()), liveAnswers) << captured;
}

TEST_F(Capture, EachCommandReachesItsDeviceOnceAndOnlyCommandsAQuerySends) {
    answers(live());
    const auto byQueries = sent(0);
    const std::size_t start = sg.requests.size();
    const std::string captured = capture();
    const auto byCapture = sent(start);
    ASSERT_FALSE(byCapture.empty());
    const Bytes firstLogSense = {0x4D, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00};
    for (const auto& [command, count] : byCapture) {
        EXPECT_TRUE(byQueries.count(command)) << command.first << " got a command no query sends";
        // Asked again only after the unit attention and the time-out.
        const bool retried = (command.first == tree.dev() + "/sg1" && command.second == firstLogSense) ||
                             (command.first == tree.dev() + "/sg0" && command.second[4] == 0xD5);
        EXPECT_EQ(count, retried ? 2 : 1) << command.first << " command " << int(command.second[0]);
    }
    // What the devices said on the way is kept as faults, recovered ones with times.
    const nlohmann::json machine = nlohmann::json::parse(captured);
    std::map<std::string, nlohmann::json> units;
    for (const auto& adapter : machine["adapters"])
        for (const auto& unit : adapter["units"]) units[unit["id"]] = unit;
    const struct {
        const char* unit;
        nlohmann::json fault;
    } faults[] = {
        {"2:0:5:0", {{"command", "logSense"}, {"status", 2}, {"sense", {6, 0x29, 0}}, {"times", 1}, {"page", 0}}},
        {"2:0:5:0", {{"command", "logSense"}, {"status", 2}, {"sense", {2, 0x3A, 0}}, {"page", 0x31}}},
        {"0:0:0:0", {{"command", "readLog"}, {"error", 121}, {"times", 1}}},
    };
    for (const auto& expected : faults) {
        const nlohmann::json& list = units[expected.unit]["faults"];
        EXPECT_NE(std::find(list.begin(), list.end(), expected.fault), list.end())
            << expected.fault << " not among the faults of " << expected.unit << ": " << list;
    }
    const nlohmann::json& disks = machine["setupClasses"]["diskdrive"];
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[1]["unit"], "2:0:6:0");
    EXPECT_EQ(disks[1]["faults"]["openError"], 5);  // EACCES, as Windows says it
}

TEST_F(Capture, AnonymizedCaptureHoldsNoSerialAndStillPairsTheDisk) {
    const std::string liveAnswers = answers(live());
    const std::string captured = capture(true);
    EXPECT_NE(captured.find("\"anonymized\": true"), std::string::npos);
    // The serial as text, and as IDENTIFY holds it (characters swapped in pairs), in hex.
    for (const char* secret : {"QM00001", "4d 51 30 30 30 30 20 31", "51 4d 30 30 30 30 31 20",
                               "50 00 22 11 44 33 66 55", "00 50 11 22 33 44 55 66"})
        EXPECT_EQ(captured.find(secret), std::string::npos) << secret;
    const std::string replayed = answers(replay());
    EXPECT_EQ(replayed.find("QM00001"), std::string::npos);
    // The disk's SMART data still pairs with the host's disk, now under its pseudonym.
    EXPECT_NE(replayed.find("QRVSG_ATADevice.serialNum=\\\"ANON001 "), std::string::npos) << replayed;
}

TEST_F(Capture, NeedsLiveAndWritesNothingOnBadOutput) {
    cli::CaptureOptions options;
    std::ostringstream out, err;
    EXPECT_THROW(cli::runCapture(cli::SessionOptions(), options, out, err), cli::InputError);
    options.output = tree.sys() + "/no-such-directory/captured.json";
    options.logChoice = cli::LogChoice::None;
    EXPECT_EQ(cli::runCapture(live(), options, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("cannot create a file in " + tree.sys() + "/no-such-directory"), std::string::npos)
        << err.str();
}

// What a path is, as lstat tells it, and where a link leads.
struct PathState {
    mode_t mode = 0;
    ino_t inode = 0;
    dev_t device = 0;
    std::string link;
    bool operator==(const PathState& other) const {
        return mode == other.mode && inode == other.inode && device == other.device && link == other.link;
    }
};

PathState pathState(const std::string& path) {
    PathState state;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return state;
    state.mode = info.st_mode;
    state.inode = info.st_ino;
    state.device = info.st_rdev;
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length > 0) state.link.assign(target, static_cast<std::size_t>(length));
    return state;
}

std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

// --output only writes a regular file or a path with nothing there: every
// other kind of node, and a link to one or to nothing, is refused in one
// line before any device is read, and stays as it was, its directory
// without a temporary file. A FIFO, a socket and a pipe's descriptor are
// made here; the one device is /dev/null, only ever through a link.
TEST_F(Capture, OutputThatIsNoRegularFileIsRefusedAndLeftAsItWas) {
    const std::string dir = tree.sys() + "/../outputs";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string fifo = dir + "/fifo", socketPath = dir + "/socket", directory = dir + "/directory";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    std::ofstream(directory + "/kept") << "kept";
    const struct {
        const char* name;
        std::string path;
        std::string linkTo;  // made a symbolic link to this when not empty
        const char* said;
    } cases[] = {
        {"a FIFO", fifo, "", "it is a FIFO, not a regular file"},
        {"a socket", socketPath, "", "it is a socket, not a regular file"},
        {"a directory", directory, "", "it is a directory, not a regular file"},
        {"a link to a FIFO", dir + "/to-fifo", fifo, "a FIFO, not a regular file"},
        {"a link to a directory", dir + "/to-directory", directory, "a directory, not a regular file"},
        {"a link to a character device", dir + "/to-null", "/dev/null", "a character device, not a regular file"},
        {"a link to a pipe's descriptor", dir + "/to-pipe", "/proc/self/fd/" + std::to_string(pipeEnds[1]),
         "a FIFO, not a regular file"},
        {"a link to a link to a socket", dir + "/to-to-socket", dir + "/to-socket", "a socket, not a regular file"},
        {"a link to nothing", dir + "/to-nothing", dir + "/missing", "a symbolic link that leads nowhere"},
    };
    ASSERT_EQ(::symlink(socketPath.c_str(), (dir + "/to-socket").c_str()), 0);
    const PathState null = pathState("/dev/null");
    ASSERT_TRUE(S_ISCHR(null.mode));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.linkTo.empty()) {
            ASSERT_EQ(::symlink(c.linkTo.c_str(), c.path.c_str()), 0);
        }
        const PathState before = pathState(c.path);
        const std::set<std::string> listed = entries(dir);
        const std::size_t sent = sg.requests.size();
        cli::CaptureOptions options;
        options.output = c.path;
        options.logChoice = cli::LogChoice::None;
        std::ostringstream out, err;
        try {
            cli::runCapture(live(), options, out, err);
            ADD_FAILURE() << "written";
        } catch (const cli::InputError& refused) {
            const std::string message = refused.what();
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            EXPECT_EQ(message.rfind("cannot write --output " + c.path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.said), std::string::npos) << message;
        }
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(sg.requests.size(), sent) << "a device was read";
        EXPECT_TRUE(pathState(c.path) == before);
        EXPECT_EQ(entries(dir), listed);
    }
    EXPECT_TRUE(pathState("/dev/null") == null);
    EXPECT_EQ(entries(directory), std::set<std::string>{"kept"});
    ::close(socketFd);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// A link to a regular file stays a link: the file it leads to gets the
// capture.
TEST_F(Capture, OutputThroughALinkReplacesTheFileItLeadsTo) {
    const std::string file = tree.sys() + "/../captured-file.json", link = tree.sys() + "/../captured-link.json";
    std::ofstream(file) << "old";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    output = link;
    const std::string captured = capture();
    EXPECT_NE(captured.find("\"adapters\""), std::string::npos);
    EXPECT_TRUE(S_ISLNK(pathState(link).mode));
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), captured);
}

}  // namespace
}  // namespace varnok::linuxtest
