// Trees a broken or hostile machine can present to --live: FIFOs, device
// nodes, sockets, directories and huge files where attributes belong, links
// out of the tree, names that are no address, device nodes that are not SCSI
// generic nodes. Each is passed over with one level-1 line, and reading the
// tree ends at once in bounded memory.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/backend.h"
#include "os/linux/device_ids.h"
#include "os/linux/linux_backend.h"
#include "os/linux/sysfs.h"
#include "os/win32.h"
#include "tests/linux/linux_fixture.h"

namespace varnok::linuxtest {
namespace {

namespace fs = std::filesystem;
using os::linuxdev::ScsiUnit;

// Each test builds a tree, puts odd entries or names into it and reads it in one of three ways: by
// readTree(), which calls the sysfs readers directly, by a backend installed in the test, or by
// the varnok program as a child process. makeEntry() replaces what the fixture made, so it has to
// run after the host or unit was added. FifoWatch runs beside readTree() and the program, so that
// a reader stuck on a FIFO ends in a failed check. The tests then compare what was read and what
// was reported.
enum class Shape { Fifo, DevZeroLink, SparseGiB, Directory, Socket, LinkOutside };

// The switch has no default, so a compiler can warn when a shape is added without a name; the last
// return serves values outside the enumeration.
const char* shapeName(Shape shape) {
    switch (shape) {
    case Shape::Fifo: return "FIFO";
    case Shape::DevZeroLink: return "link to /dev/zero";
    case Shape::SparseGiB: return "sparse 1 GiB file";
    case Shape::Directory: return "directory";
    case Shape::Socket: return "socket";
    case Shape::LinkOutside: return "link out of the tree";
    }
    return "?";
}

// Puts an entry of this shape at path, in place of what is there. The link
// out of the tree leads to a file beside the tree holding good bytes.
void makeEntry(const FixtureTree& tree, const std::string& path, Shape shape, const Bytes& goodBytes = {}) {
    std::error_code ignored;
    // The old entry must go first, since mkfifo, symlink and bind fail on a path that exists.
    // remove_all deletes a link itself and not its target, and a missing path is no error.
    fs::remove_all(path, ignored);
    switch (shape) {
    case Shape::Fifo:
        // A failed ASSERT returns from this function only; the calling test goes on and is marked
        // as failed.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        break;
    case Shape::DevZeroLink:
        // Reading /dev/zero brings no end of file, so a reader that followed the link and read to
        // the end would not finish.
        fs::create_symlink("/dev/zero", path);
        break;
    case Shape::SparseGiB: {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0) << path;
        // Sets the size to 1073741824 bytes without writing them, so the file looks huge but takes
        // hardly any disk space where sparse files are supported.
        ASSERT_EQ(::ftruncate(fd, off_t(1) << 30), 0);
        ::close(fd);
        break;
    }
    case Shape::Directory:
        fs::create_directories(path);
        break;
    case Shape::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // A socket path has to fit into the fixed array of the address. The strict comparison
        // leaves room for the closing zero, which the copy of size() + 1 bytes includes.
        ASSERT_LT(path.size(), sizeof address.sun_path) << path;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // bind creates the entry in the file system, and it stays there after the descriptor is
        // closed.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
        ::close(fd);
        break;
    }
    case Shape::LinkOutside: {
        // Beside the sys and dev directories, in the test's own temporary directory.
        const std::string outside = fs::path(tree.sys()).parent_path().string() + "/outside-" + fs::path(path).filename().string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the link is made. With good bytes in it, a reader that followed the link would
        // return believable data, and the comparison in the test would show it.
        std::ofstream(outside, std::ios::binary).write(reinterpret_cast<const char*>(goodBytes.data()),
                                                       static_cast<std::streamsize>(goodBytes.size()));
        fs::create_symlink(outside, path);
        break;
    }
    }
}

// Releases every reader blocked on a FIFO of the tree if the reading has not
// ended after some seconds, so that a reading that would hang fails instead.
class FifoWatch {
public:
    // The thread starts while the members are being initialised and uses m_root and both flags at
    // once. They are ready because members are initialised in the order of their declaration and
    // m_thread is declared last; keep it there.
    explicit FifoWatch(std::string root) : m_root(std::move(root)), m_thread([this] { watch(); }) {}
    // The flag ends either loop of watch(). The join can wait for a sleep of 10 ms to run out, and
    // no thread is left using the members afterwards.
    ~FifoWatch() {
        m_done = true;
        m_thread.join();
    }
    bool fired() const { return m_fired; }

private:
    // Works in two phases: it waits up to five seconds for the reading to end, then keeps
    // releasing FIFOs until it does. The second phase repeats because a freed reader can block
    // again on the next FIFO.
    void watch() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Tells the two ways out of the loop apart: a reading that ended in time leaves m_fired
        // false.
        if (m_done) return;
        // Set before the first FIFO is opened, so the flag is already true when a released reader
        // returns and fired() is asked.
        m_fired = true;
        while (!m_done) {
            std::error_code ignored;
            for (auto it = fs::recursive_directory_iterator(m_root, ignored); it != fs::recursive_directory_iterator();
                 it.increment(ignored))
                if (it->is_fifo(ignored)) {
                    // With O_NONBLOCK the open fails at once when nobody is reading, where a plain
                    // open would block this thread as well. If a reader is waiting, the open
                    // releases it, and the close gives it end of file.
                    const int fd = ::open(it->path().c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) ::close(fd);
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string m_root;
    // Atomic because the test's thread and the watching thread both use them without a lock.
    std::atomic<bool> m_done{false}, m_fired{false};
    std::thread m_thread;
};

// The result of one pass over a tree. hung is true if the watch had to step in, and the lists may
// then hold what a released reader made of an empty FIFO.
struct Reading {
    std::vector<ScsiUnit> units;
    std::vector<os::linuxdev::ScsiHost> hosts;
    std::vector<std::string> notices;
    bool hung = false;
    double seconds = 0;
};

Reading readTree(const FixtureTree& tree) {
    Reading reading;
    // Holds a reference to the local reading, so it must not be called after this function has
    // returned.
    const os::linuxdev::Notice notice = [&reading](const std::string& text) { reading.notices.push_back(text); };
    const auto start = std::chrono::steady_clock::now();
    {
        // The watch lives just for this block. fired() has to be asked before the block ends, and
        // the time taken below includes joining its thread, which can add about 10 ms.
        FifoWatch watch(tree.sys());
        // Units are read before hosts, and the tests that compare all notices as one text rely on
        // that order.
        reading.units = os::linuxdev::readScsiUnits(tree.sys(), notice);
        reading.hosts = os::linuxdev::readScsiHosts(tree.sys(), notice);
        reading.hung = watch.fired();
    }
    reading.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return reading;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// One attribute at a time is replaced in an otherwise good tree, and the checks show that its own
// value is lost while the other values, the unit and the host remain. Each case has a new tree, so
// no entry is left over from the one before.
TEST(UntrustedTree, AttributesThatAreNoSmallRegularFileAreAbsentWithOneLine) {
    const Bytes goodInquiry = inquiry(0x01, "QRVTAPE", "Tape 4-SCSI", "H58S");
    const Bytes goodSerial = serialPage("S123");
    // For links to a file beside the tree just the word outside is compared, because the target
    // lies in a temporary directory whose name differs from run to run.
    const struct {
        const char* attribute;  // under the unit, or "proc_name" of its host
        Shape shape;
        const char* told;       // what the line says of it
    } cases[] = {
        {"inquiry", Shape::Fifo, "is a FIFO, not an attribute file"},
        {"inquiry", Shape::DevZeroLink, "leads to /dev/zero, outside "},
        {"inquiry", Shape::SparseGiB, "holds more than 260 bytes"},
        {"inquiry", Shape::Directory, "is a directory, not an attribute file"},
        {"inquiry", Shape::Socket, "is a socket, not an attribute file"},
        {"inquiry", Shape::LinkOutside, ", outside "},
        {"type", Shape::Fifo, "is a FIFO, not an attribute file"},
        {"type", Shape::DevZeroLink, "leads to /dev/zero, outside "},
        {"vpd_pg80", Shape::Fifo, "is a FIFO, not an attribute file"},
        {"vpd_pg80", Shape::SparseGiB, "holds more than 65539 bytes"},
        {"vpd_pg80", Shape::LinkOutside, ", outside "},
        {"proc_name", Shape::Fifo, "is a FIFO, not an attribute file"},
        {"proc_name", Shape::DevZeroLink, "leads to /dev/zero, outside "},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.attribute) + " as a " + shapeName(c.shape);
        FixtureTree tree;
        tree.addHost(1, "scsi_debug");
        tree.addUnit("1:0:0:0", 0x01, "st", "sg1", goodInquiry, goodSerial);
        const bool hostAttribute = std::string(c.attribute) == "proc_name";
        const std::string path = tree.sys() + (hostAttribute ? "/class/scsi_host/host1/" : "/bus/scsi/devices/1:0:0:0/") +
                                 c.attribute;
        // The bytes matter for the link out of the tree alone; the other shapes ignore them. They
        // suit the attribute, so a serial page goes behind vpd_pg80 and inquiry data behind
        // inquiry.
        makeEntry(tree, path, c.shape, std::string(c.attribute) == "vpd_pg80" ? goodSerial : goodInquiry);

        const Reading reading = readTree(tree);
        EXPECT_FALSE(reading.hung) << name;
        // Well below the five seconds of the watch, so a slow reading fails even if it did not
        // hang.
        EXPECT_LT(reading.seconds, 2.0) << name;
        ASSERT_EQ(reading.units.size(), 1u) << name;
        ASSERT_EQ(reading.hosts.size(), 1u) << name;
        const ScsiUnit& unit = reading.units[0];
        const std::string attribute = c.attribute;
        // A missing type attribute gives 0x1F, although the inquiry data still says 0x01. A
        // missing inquiry attribute leaves the type at 0x01.
        EXPECT_EQ(unit.type, attribute == "type" ? 0x1F : 0x01) << name;
        // Without the inquiry attribute the data is made of the (here absent) fields.
        EXPECT_EQ(os::linuxdev::inquiryVendor(unit), attribute == "inquiry" ? "" : "QRVTAPE") << name;
        EXPECT_EQ(unit.unitSerial, attribute == "vpd_pg80" ? Bytes() : goodSerial) << name;
        EXPECT_EQ(unit.hostDriver, hostAttribute ? "" : "scsi_debug") << name;
        EXPECT_EQ(reading.hosts[0].driver, hostAttribute ? "" : "scsi_debug") << name;
        // Told once by each of the readings that meet it (units, hosts).
        ASSERT_FALSE(reading.notices.empty()) << name;
        for (const std::string& notice : reading.notices) {
            // The notice must start with the full path; the space after it keeps a longer path
            // with the same beginning from matching.
            EXPECT_EQ(notice.rfind(path + " ", 0), 0u) << name << ": " << notice;
            EXPECT_NE(notice.find(c.told), std::string::npos) << name << ": " << notice;
            EXPECT_NE(notice.find("taken as absent"), std::string::npos) << name << ": " << notice;
        }
        EXPECT_EQ(reading.notices.size(), hostAttribute ? 2u : 1u) << name << ":\n" << joined(reading.notices);
    }
}

// The four units cover a layout with links that stay inside, a unit directory outside the tree,
// and two driver links that leave it. A unit that leads outside is dropped; a driver link that
// leads outside costs the driver name and the unit stays.
TEST(UntrustedTree, LinksAreFollowedOnlyWhileTheyStayInsideTheRoot) {
    FixtureTree tree;
    tree.addHost(1, "scsi_debug");
    // As the kernel lays it out: the device's directory under devices/, a
    // relative link to it from bus/scsi/devices and from the driver link.
    const std::string devices = tree.sys() + "/bus/scsi/devices";
    tree.addUnit("1:0:0:0", 0x01, "st", "sg1", inquiry(0x01, "QRVTAPE", "Tape 4-SCSI", "H58S"));
    fs::create_directories(tree.sys() + "/devices/host1/target1:0:0");
    // The directory moves to its place under devices, and a link takes its old place below. Its
    // driver link is made anew, since a relative link counts from the directory it lies in.
    fs::rename(devices + "/1:0:0:0", tree.sys() + "/devices/host1/target1:0:0/1:0:0:0");
    fs::remove(tree.sys() + "/devices/host1/target1:0:0/1:0:0:0/driver");
    // Four steps up lead from 1:0:0:0 over target1:0:0, host1 and devices to the root of the tree,
    // so this link stays inside.
    fs::create_directory_symlink("../../../../bus/scsi/drivers/st", tree.sys() + "/devices/host1/target1:0:0/1:0:0:0/driver");
    // Three steps up lead from bus/scsi/devices to the root of the tree, and from there down to
    // the moved directory.
    fs::create_directory_symlink("../../../devices/host1/target1:0:0/1:0:0:0", devices + "/1:0:0:0");

    // A unit whose directory lies outside the tree.
    tree.addUnit("1:0:1:0", 0x00, "sd", "sg2", inquiry(0x00, "QRVDISK", "Outside", "0100"));
    // A directory beside sys in the same temporary directory: outside the root, but with complete
    // and readable attributes.
    const std::string outsideUnit = fs::path(tree.sys()).parent_path().string() + "/elsewhere/1:0:1:0";
    fs::create_directories(fs::path(outsideUnit).parent_path());
    fs::rename(devices + "/1:0:1:0", outsideUnit);
    fs::create_directory_symlink(outsideUnit, devices + "/1:0:1:0");

    // Driver links that leave the tree: absolute, and relative past its root.
    tree.addUnit("1:0:2:0", 0x00, "sd", "sg3", inquiry(0x00, "QRVDISK", "Absolute", "0100"));
    fs::remove(devices + "/1:0:2:0/driver");
    fs::create_directory_symlink("/sys/bus/scsi/drivers/sd", devices + "/1:0:2:0/driver");
    tree.addUnit("1:0:3:0", 0x00, "sd", "sg4", inquiry(0x00, "QRVDISK", "Climbing", "0100"));
    fs::remove(devices + "/1:0:3:0/driver");
    // There are more steps up than directories above the link. Those left over stay at the file
    // system's root, so the notice names /bus/scsi/drivers/sd as the target.
    fs::create_directory_symlink("../../../../../../../../../../../../bus/scsi/drivers/sd", devices + "/1:0:3:0/driver");

    const Reading reading = readTree(tree);
    // An ASSERT, as the lines below index three units.
    ASSERT_EQ(reading.units.size(), 3u) << joined(reading.notices);
    EXPECT_EQ(reading.units[0].address(), "1:0:0:0");
    EXPECT_EQ(os::linuxdev::inquiryProduct(reading.units[0]), "Tape 4-SCSI");
    EXPECT_EQ(reading.units[0].driver, "st");
    EXPECT_EQ(reading.units[0].sgNode, "sg1");
    EXPECT_EQ(reading.units[1].address(), "1:0:2:0");
    EXPECT_EQ(reading.units[1].driver, "");
    EXPECT_EQ(reading.units[2].address(), "1:0:3:0");
    EXPECT_EQ(reading.units[2].driver, "");
    // The whole text is compared, so one notice too many, a repeated one or another order fails.
    // The links that stay inside give none.
    EXPECT_EQ(joined(reading.notices),
              devices + "/1:0:1:0 leads to " + outsideUnit + ", outside " + tree.sys() + "; taken as absent\n" +
                  devices + "/1:0:2:0/driver leads to /sys/bus/scsi/drivers/sd, outside " + tree.sys() +
                  "; taken as absent\n" + devices + "/1:0:3:0/driver leads to /bus/scsi/drivers/sd, outside " +
                  tree.sys() + "; taken as absent\n");
}

TEST(UntrustedTree, OnlyKernelAddressesOfBytesAreDevices) {
    // Device means accepted without a notice, Told means refused with one, and Quiet means passed
    // over in silence, as for the host and target entries that belong on the bus.
    enum Seen { Device, Told, Quiet };
    // The refused names hold a number over 255, a sign, a space, a leading zero, a hexadecimal
    // digit string, an empty part, or too few or too many parts. 255:255:255:255 is the highest
    // address accepted. A leading zero is refused because 01:0:0:0 would otherwise name the same
    // device as 1:0:0:0.
    const struct {
        const char* name;
        Seen seen;
    } cases[] = {
        {"0:0:0:0", Device},        {"255:255:255:255", Device}, {"4294967297:0:0:0", Told},
        {"-1:0:0:0", Told},         {"+0:0:0:0", Told},          {" 1:0:0:0", Told},
        {"1:0:0:0 ", Told},         {"01:0:0:0", Told},          {"256:0:0:0", Told},
        {"1:0:0:256", Told},        {"1:0:0", Told},             {"1:0:0:0:0", Told},
        {"1::0:0", Told},           {"1:0:0:0x1", Told},         {"1:0:0:1073758208", Told},
        // The kernel's hosts and targets on the bus, beside its devices.
        {"host1", Quiet},           {"target1:0:0", Quiet},
    };
    for (const auto& c : cases) {
        FixtureTree tree;
        tree.addUnit(c.name, 0x01, "st", "sg1", inquiry(0x01, "QRVTAPE", "Tape 4-SCSI", "H58S"));
        const Reading reading = readTree(tree);
        EXPECT_EQ(reading.units.size(), c.seen == Device ? 1u : 0u) << c.name;
        if (c.seen == Device) {
            // The EXPECT above does not stop the test, so this guards the index in the next line.
            ASSERT_EQ(reading.units.size(), 1u);
            // The address put together from the parsed numbers must give back the directory name
            // exactly.
            EXPECT_EQ(reading.units[0].address(), c.name);
        }
        EXPECT_EQ(joined(reading.notices),
                  c.seen != Told ? std::string()
                                 : tree.sys() + "/bus/scsi/devices/" + c.name +
                                       " is not a SCSI address of four numbers from 0 to 255; taken as no device\n")
            << c.name;
    }
}

TEST(UntrustedTree, AnOverflowingAddressDoesNotAliasAnotherDevice) {
    FixtureTree tree;
    tree.addHost(1, "scsi_debug");
    tree.addUnit("1:0:0:0", 0x01, "st", "sg1", inquiry(0x01, "QRVTAPE", "Tape 4-SCSI", "H58S"));
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, and this unit would pass for the real
    // 1:0:0:0; the vendor IMPOSTOR would show that in the result.
    tree.addUnit("4294967297:0:0:0", 0x01, "st", "sg2", inquiry(0x01, "IMPOSTOR", "Tape", "0000"));
    // Over the limit of 255 for a host number, so it must be missing from the hosts and not appear
    // under a shortened number.
    tree.addHost(300, "scsi_debug");
    const Reading reading = readTree(tree);
    ASSERT_EQ(reading.units.size(), 1u);
    EXPECT_EQ(os::linuxdev::inquiryVendor(reading.units[0]), "QRVTAPE");
    EXPECT_EQ(reading.units[0].sgNode, "sg1");
    ASSERT_EQ(reading.hosts.size(), 1u);
    EXPECT_EQ(reading.hosts[0].number, 1u);
    // The unit's notice comes first because readTree() reads the units before the hosts.
    EXPECT_EQ(joined(reading.notices),
              tree.sys() + "/bus/scsi/devices/4294967297:0:0:0 is not a SCSI address of four numbers from 0 to 255; "
                           "taken as no device\n" +
                  tree.sys() + "/class/scsi_host/host300 is not a SCSI host numbered from 0 to 255; taken as no host\n");
}

// The node opener of the backend itself (not the test's recording one).
TEST(UntrustedTree, DeviceNodesMustBeScsiGenericNodesInsideTheDevRoot) {
    const Shape shapes[] = {Shape::Fifo, Shape::DevZeroLink, Shape::Directory, Shape::Socket, Shape::LinkOutside};
    for (Shape shape : shapes) {
        FixtureTree tree;
        tree.addHost(1, "scsi_debug");
        tree.addUnit("1:0:0:0", 0x01, "st", "sg1", inquiry(0x01, "QRVTAPE", "Tape 4-SCSI", "H58S"));
        // Replaces the node file that addUnit() made, while the unit in sysfs stays intact and
        // still names sg1.
        makeEntry(tree, tree.dev() + "/sg1", shape);
        RecordingSgIo sg;
        os::linuxdev::LinuxOptions options = sg.options(tree);
        // Clearing the function makes the backend use its own opener; the remaining options still
        // lead log lines and requests to the recorder.
        options.openNode = nullptr;
        os::linuxdev::LinuxBackend backend(options);
        os::installBackend(&backend);
        // The call reaches the backend installed above, which has to refuse the node as if the
        // tape drive were not there.
        EXPECT_EQ(CreateFileA("\\\\.\\Tape0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE)
            << shapeName(shape);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << shapeName(shape);
        // The node of the one unit is still listed, with an error, so a caller can name what it
        // could not open.
        ASSERT_EQ(backend.probeNodes().size(), 1u);
        EXPECT_NE(backend.probeNodes()[0].error, 0) << shapeName(shape);
        // The backend is a local of this loop, so it must be uninstalled before the pass ends and
        // destroys it.
        os::installBackend(nullptr);
        // Told once, however often it was tried.
        ASSERT_EQ(sg.logLines.size(), 1u) << shapeName(shape) << ":\n" << joined(sg.logLines);
        EXPECT_EQ(sg.logLines[0].rfind("1 linux backend: " + tree.dev() + "/sg1 ", 0), 0u) << sg.logLines[0];
        EXPECT_NE(sg.logLines[0].find("taken as absent"), std::string::npos) << sg.logLines[0];
        // No SG_IO request may go out, since no node was opened to send it on.
        EXPECT_TRUE(sg.requests.empty());
    }
}

// What one run of the program gave. status is its exit code, or -1 if the shell that ran it did
// not exit normally; seconds is the elapsed time, including the end of the watch.
struct CommandRun {
    int status;
    std::string out, err;
    double seconds;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The varnok program, ended after 20 seconds at most.
CommandRun varnok(const std::string& arguments, const FixtureTree& tree) {
    // The two files lie beside the sys directory, so the program does not meet its own output
    // while it reads the tree.
    const std::string out = tree.sys() + "/../stdout", err = tree.sys() + "/../stderr";
    // The line goes through the shell without quoting, so spaces in arguments separate words, and
    // paths must hold no characters special to the shell.
    const std::string command =
        "timeout 20 " + std::string(VARNOK_BIN_DIR) + "/varnok " + arguments + " >" + out + " 2>" + err;
    const auto start = std::chrono::steady_clock::now();
    int raw;
    {
        // Opening a FIFO works across processes, so the watch can release the child too. It steps
        // in after 5 seconds, before the limit of 20, so a hang is reported as one on a FIFO.
        FifoWatch watch(tree.sys());
        raw = std::system(command.c_str());
        EXPECT_FALSE(watch.fired()) << arguments << ": hung on a FIFO";
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // WEXITSTATUS has a meaning only after a normal exit, hence the test before it.
    return CommandRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err), seconds};
}

TEST(UntrustedTree, LiveCommandsOnAHostileTreeEndAtOnceAndTellEachEntryOnce) {
    FixtureTree tree;
    tree.addHost(1, "scsi_debug");
    makeEntry(tree, tree.sys() + "/class/scsi_host/host1/proc_name", Shape::Fifo);
    tree.addUnit("1:0:0:0", 0x01, "st", "sg1", inquiry(0x01, "QRVTAPE", "Tape 4-SCSI", "H58S"));
    makeEntry(tree, tree.sys() + "/bus/scsi/devices/1:0:0:0/type", Shape::Fifo);
    tree.addUnit("1:0:1:0", 0x05, "sr", "sg2", inquiry(0x05, "QEMU", "QEMU DVD-ROM", "2.5+"));
    makeEntry(tree, tree.sys() + "/bus/scsi/devices/1:0:1:0/inquiry", Shape::DevZeroLink);
    makeEntry(tree, tree.sys() + "/bus/scsi/devices/1:0:1:0/vpd_pg80", Shape::SparseGiB);
    tree.addUnit("4294967297:0:0:0", 0x01, "st", "sg3", inquiry(0x01, "IMPOSTOR", "Tape", "0000"));
    const std::vector<std::string> told = {
        tree.sys() + "/class/scsi_host/host1/proc_name is a FIFO",
        tree.sys() + "/bus/scsi/devices/1:0:0:0/type is a FIFO",
        tree.sys() + "/bus/scsi/devices/1:0:1:0/inquiry leads to /dev/zero",
        tree.sys() + "/bus/scsi/devices/1:0:1:0/vpd_pg80 holds more than",
        tree.sys() + "/bus/scsi/devices/4294967297:0:0:0 is not a SCSI address",
    };
    for (const std::string command : {"health", "metrics", "query QRVSG_SCSISenseRawData",
                                      "query QRVSG_SCSISensePageDataForDevice --format json"}) {
        const CommandRun run =
            varnok(command + " --live --sys-root " + tree.sys() + " --dev-root " + tree.dev(), tree);
        // Nothing on the tree can be read: health and metrics say so in their status.
        EXPECT_EQ(run.status, command.rfind("query", 0) == 0 ? 0 : 32) << command << ": " << run.err;
        EXPECT_LT(run.seconds, 2.0) << command;
        for (const std::string& line : told) {
            const std::string shown = "linux backend: " + line;
            const std::size_t at = run.err.find(shown);
            EXPECT_NE(at, std::string::npos) << command << ": " << line << "\n" << run.err;
            EXPECT_EQ(run.err.find(shown, at + 1), std::string::npos) << command << ": twice: " << line;
        }
    }
}

}  // namespace
}  // namespace varnok::linuxtest
