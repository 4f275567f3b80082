#include "tests/linux/linux_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace varnok::linuxtest {
namespace {

void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace

FixtureTree::FixtureTree() {
    // Must be a writable array, because mkdtemp replaces the X characters in place with the name
    // it created.
    char pattern[] = "/tmp/varnok-linux-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    m_sys = m_root + "/sys";
    m_dev = m_root + "/dev";
    std::filesystem::create_directories(m_sys + "/bus/scsi/devices");
    std::filesystem::create_directories(m_dev);
}

FixtureTree::~FixtureTree() {
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::filesystem::remove_all(m_root, ignored);
}

void FixtureTree::addHost(unsigned host, const std::string& driver, const std::string& transport) {
    const std::string name = "host" + std::to_string(host);
    writeFile(m_sys + "/class/scsi_host/" + name + "/proc_name", driver + "\n");
    if (!transport.empty()) std::filesystem::create_directories(m_sys + "/class/" + transport + "/" + name);
}

void FixtureTree::addUnit(const std::string& address, std::uint8_t type, const std::string& driver,
                          const std::string& sgNode, const Bytes& inquiryBytes, const Bytes& unitSerialPage) {
    const std::string directory = m_sys + "/bus/scsi/devices/" + address;
    writeFile(directory + "/type", std::to_string(type) + "\n");
    writeBytes(directory + "/inquiry", inquiryBytes);
    if (!unitSerialPage.empty()) writeBytes(directory + "/vpd_pg80", unitSerialPage);
    // The link can dangle, since its target directory is not created here; the driver name is
    // readable from the link text. The four parent steps lead from the unit's directory back to
    // the sys root. The earlier writes have already created that directory, and a repeated call
    // for the same address throws because the link exists.
    if (!driver.empty())
        std::filesystem::create_directory_symlink("../../../../bus/scsi/drivers/" + driver, directory + "/driver");
    if (!sgNode.empty()) {
        std::filesystem::create_directories(directory + "/scsi_generic/" + sgNode);
        writeFile(m_dev + "/" + sgNode, "");
    }
}

void FixtureTree::addBlock(const std::string& name, const std::string& device, const std::string& driver,
                          const std::string& bus) {
    const std::string directory = m_sys + "/block/" + name;
    std::filesystem::create_directories(directory);
    if (device.empty()) return;
    std::filesystem::create_directories(m_sys + "/" + device);
    std::filesystem::create_directory_symlink("../../" + device, directory + "/device");
    if (driver.empty() || std::filesystem::exists(m_sys + "/" + device + "/driver")) return;
    const std::string drivers = m_sys + "/bus/" + bus + "/drivers/" + driver;
    std::filesystem::create_directories(drivers);
    std::filesystem::create_directory_symlink(std::filesystem::relative(drivers, m_sys + "/" + device),
                                              m_sys + "/" + device + "/driver");
}

void FixtureTree::addModule(const std::string& name) { std::filesystem::create_directories(m_sys + "/module/" + name); }

Bytes inquiry(std::uint8_t type, const std::string& vendor, const std::string& product, const std::string& revision) {
    // Spaces pad text shorter than its field. Vendor has 8 bytes, product 16 and revision 4, and
    // callers must stay within these because nothing is truncated.
    Bytes bytes(36, ' ');
    bytes[0] = type;
    bytes[1] = type == 0x01 ? 0x80 : 0x00;
    bytes[2] = 0x05;
    bytes[3] = 0x02;
    // Counts the bytes after this one: 36 - 5 = 31.
    bytes[4] = 31;
    bytes[5] = bytes[6] = bytes[7] = 0;
    std::copy(vendor.begin(), vendor.end(), bytes.begin() + 8);
    std::copy(product.begin(), product.end(), bytes.begin() + 16);
    std::copy(revision.begin(), revision.end(), bytes.begin() + 32);
    return bytes;
}

Bytes serialPage(const std::string& serial) {
    // Sized once: g++ 12 at -O2 takes an insert after a four-byte list for
    // a write past it (-Warray-bounds).
    Bytes page(4 + serial.size());
    page[1] = 0x80;
    // One byte holds the length, so serials must stay within 255 characters. "ABC" gives a 7-byte
    // page with 3 here.
    page[3] = static_cast<std::uint8_t>(serial.size());
    std::copy(serial.begin(), serial.end(), page.begin() + 4);
    return page;
}

// The hooks capture this object, so it must outlive the returned options.
os::linuxdev::LinuxOptions RecordingSgIo::options(const FixtureTree& tree) {
    os::linuxdev::LinuxOptions options;
    options.sysRoot = tree.sys();
    options.devRoot = tree.dev();
    options.log = [this](int level, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        logLines.push_back(std::to_string(level) + " " + text);
    };
    options.openNode = [this](const std::string& path) {
        for (const auto& failing : failingOpens)
            if (failing.first == path) {
                errno = failing.second;
                return -1;
            }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (fd >= 0) {
            // Closes are not seen here and the kernel reuses descriptor numbers, so a stale entry
            // for the same number is dropped before the new path is stored.
            m_open.erase(std::remove_if(m_open.begin(), m_open.end(), [fd](const auto& e) { return e.first == fd; }),
                         m_open.end());
            m_open.emplace_back(fd, path);
        }
        return fd;
    };
    options.sgIo = [this](int fd, sg_io_hdr_t& header) {
        std::lock_guard<std::mutex> lock(m_mutex);
        SgRequest request;
        for (const auto& entry : m_open)
            if (entry.first == fd) request.node = entry.second;
        request.cdb.assign(header.cmdp, header.cmdp + header.cmd_len);
        request.direction = header.dxfer_direction;
        request.length = header.dxfer_len;
        request.timeout = header.timeout;
        request.senseRoom = header.mx_sb_len;
        // Recorded before the reply is chosen, so requests that end in an error are kept too.
        requests.push_back(request);
        // Runs with m_mutex held, so a reply must not call the log, open or SG_IO hooks.
        const SgReply answer = reply(request);
        if (answer.error) {
            errno = answer.error;
            return -1;
        }
        const std::size_t moved = std::min<std::size_t>(answer.data.size(), header.dxfer_len);
        if (moved > 0) std::memcpy(header.dxferp, answer.data.data(), moved);
        // If 96 bytes are requested and the reply has 36, 36 are copied and resid is 60.
        header.resid = static_cast<int>(header.dxfer_len - moved);
        header.status = answer.status;
        // The older field holds the status shifted right by one: 0x02 becomes 0x01.
        header.masked_status = static_cast<unsigned char>(answer.status >> 1);
        const std::size_t sense = std::min<std::size_t>(answer.sense.size(), header.mx_sb_len);
        if (sense > 0) std::memcpy(header.sbp, answer.sense.data(), sense);
        header.sb_len_wr = static_cast<unsigned char>(sense);
        header.host_status = answer.hostStatus;
        header.driver_status = answer.driverStatus;
        return 0;
    };
    return options;
}

}  // namespace varnok::linuxtest
