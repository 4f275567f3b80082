// A sysfs tree and a /dev directory built in a temporary directory for one
// test, and an SG_IO function that records every request and answers it as
// the test says. Together they stand in for a Linux machine's SCSI devices.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "os/linux/linux_backend.h"

namespace varnok::linuxtest {

typedef std::vector<std::uint8_t> Bytes;

class FixtureTree {
public:
    FixtureTree();
    ~FixtureTree();
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    // A SCSI host with its driver (proc_name) and, if given, its transport
    // class ("sas_host", "fc_host", "iscsi_host").
    void addHost(unsigned host, const std::string& driver, const std::string& transport = "");
    // A device "h:c:t:l" of a peripheral type, bound to driver (empty: none),
    // with its SCSI generic node (empty: none; the node file is made in dev).
    void addUnit(const std::string& address, std::uint8_t type, const std::string& driver, const std::string& sgNode,
                 const Bytes& inquiry, const Bytes& unitSerialPage = {});

    // A block device root/block/NAME whose device link leads to device (a
    // path under sys: "bus/scsi/devices/1:0:0:0", "devices/virtio1"; empty:
    // no link), that device bound to driver (empty: none), as bus/BUS/drivers/DRIVER.
    void addBlock(const std::string& name, const std::string& device, const std::string& driver = "",
                  const std::string& bus = "virtio");
    // root/module/NAME, as the kernel lists a loaded module.
    void addModule(const std::string& name);

    const std::string& sys() const { return m_sys; }
    const std::string& dev() const { return m_dev; }

private:
    std::string m_root, m_sys, m_dev;
};

// Standard inquiry data of 36 bytes.
Bytes inquiry(std::uint8_t type, const std::string& vendor, const std::string& product, const std::string& revision);
// The unit serial number page (80h) holding serial.
Bytes serialPage(const std::string& serial);

struct SgRequest {
    std::string node;  // the path the descriptor was opened on
    Bytes cdb;
    int direction = 0;
    unsigned length = 0;
    unsigned timeout = 0;
    unsigned senseRoom = 0;
};

// What one SG_IO request returns: data (copied up to dxfer_len, resid set
// from what is left), status, sense, host and driver status, or a failing
// ioctl with this errno.
struct SgReply {
    Bytes data;
    std::uint8_t status = 0;
    Bytes sense;
    unsigned short hostStatus = 0;
    unsigned short driverStatus = 0;
    int error = 0;
};

// Records the requests; answers each with reply(request). Safe for calls
// from several threads.
class RecordingSgIo {
public:
    std::function<SgReply(const SgRequest&)> reply = [](const SgRequest&) { return SgReply(); };
    std::vector<SgRequest> requests;
    std::vector<std::string> logLines;

    // Options for a backend on the tree that sends through this recorder and
    // logs into logLines.
    os::linuxdev::LinuxOptions options(const FixtureTree& tree);
    // Failing opens: node paths whose open fails with this errno.
    std::vector<std::pair<std::string, int> > failingOpens;

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, std::string> > m_open;  // fd -> path
};

}  // namespace varnok::linuxtest
