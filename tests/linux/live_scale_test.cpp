// The collector on a Linux machine of thousands of units: a sweep reads
// sysfs once, not once per unit it looks for, so what each unit costs stays
// the same however many units there are. The same queries run on a small and
// a large fixture tree; each unit's inquiry attribute (watched with inotify)
// and its SCSI generic node (through the backend's node opener) are opened
// as often in both.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/live_instances.h"
#include "host/host.h"
#include "os/backend.h"
#include "os/linux/linux_backend.h"
#include "plugin/tape_plugin_callbacks.h"
#include "tests/linux/linux_fixture.h"
#include "tests/support/world.h"

namespace varnok::linuxtest {
namespace {

const Bytes kSupportedPages = {0x00, 0x00, 0x00, 0x02, 0x00, 0x2E};
const Bytes kTapeAlertPage = {0x2E, 0x00, 0x00, 0x05, 0x00, 0x01, 0x00, 0x01, 0x01};

// Unit i of a tree: four hosts, the units spread over them by target and
// lun; every eighth one a tape drive bound to st, the others disks bound to sd.
struct UnitPlan {
    std::string address;
    std::string sgNode;
    bool tape;
    Bytes inquiry;
};

UnitPlan unitPlan(unsigned i) {
    const unsigned host = i % 4, slot = i / 4;
    const bool tape = i % 8 == 0;
    return UnitPlan{std::to_string(host) + ":0:" + std::to_string(slot / 200) + ":" + std::to_string(slot % 200),
                    "sg" + std::to_string(i), tape,
                    tape ? inquiry(0x01, "QRVTAPE", "LTO Gen 4 SCSI", "H58S") : inquiry(0x00, "Linux", "scsi_debug", "0191")};
}

// Counts the opens of the inquiry attribute in a few unit directories.
class InquiryOpens {
public:
    InquiryOpens() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~InquiryOpens() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ready() const { return m_fd >= 0; }
    bool watch(const std::string& directory) {
        const int wd = ::inotify_add_watch(m_fd, directory.c_str(), IN_OPEN);
        if (wd < 0) return false;
        m_directories[wd] = directory;
        return true;
    }
    // The opens of inquiry since the last call, by directory.
    std::map<std::string, unsigned> take() {
        std::map<std::string, unsigned> opens;
        for (const auto& entry : m_directories) opens[entry.second] = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_Q_OVERFLOW) != 0) ADD_FAILURE() << "inotify queue overflowed";
                if (event->len > 0 && std::string(event->name) == "inquiry") ++opens[m_directories[event->wd]];
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int m_fd;
    std::map<int, std::string> m_directories;
};

// What the queries cost each unit of a tree of n units.
struct UnitCost {
    unsigned inquiryOpens = 0;  // the most of any watched unit
    unsigned nodeOpens = 0;     // the most of any unit's SCSI generic node
    std::size_t rawPages = 0;
    std::size_t tapes = 0;
    std::size_t disksFound = 0;  // disks whose device path the SMART sweep opened
    double seconds = 0;
};

UnitCost runOn(unsigned units) {
    UnitCost cost;
    FixtureTree tree;
    for (unsigned host = 0; host < 4; ++host) tree.addHost(host, "scsi_debug");
    std::map<std::string, UnitPlan> byNode;
    for (unsigned i = 0; i < units; ++i) {
        const UnitPlan plan = unitPlan(i);
        tree.addUnit(plan.address, plan.tape ? 0x01 : 0x00, plan.tape ? "st" : "sd", plan.sgNode, plan.inquiry);
        byNode[tree.dev() + "/" + plan.sgNode] = plan;
        cost.tapes += plan.tape;
    }

    InquiryOpens inquiryOpens;
    EXPECT_TRUE(inquiryOpens.ready()) << "inotify_init1: errno " << errno;
    // The first, a middle and the last unit of the tree, tapes and disks.
    for (unsigned i : {0u, 1u, units / 2, units / 2 + 1, units - 1})
        EXPECT_TRUE(inquiryOpens.watch(tree.sys() + "/bus/scsi/devices/" + unitPlan(i).address)) << i;

    RecordingSgIo sg;
    sg.reply = [&byNode](const SgRequest& request) {
        SgReply reply;
        const auto unit = byNode.find(request.node);
        const std::uint8_t op = request.cdb[0];
        // A host of hundreds of units lists more than the adapter inquiry
        // buffer holds: discovery asks each unit itself.
        if (unit != byNode.end() && op == 0x12) {
            reply.data = unit->second.inquiry;
            return reply;
        }
        if (unit != byNode.end() && unit->second.tape && op == 0x4D) {
            const std::uint8_t page = request.cdb[2] & 0x3F;
            if (page == 0x00 || page == 0x2E) {
                reply.data = page == 0x00 ? kSupportedPages : kTapeAlertPage;
                return reply;
            }
        }
        reply.status = 2;  // CHECK CONDITION, ILLEGAL REQUEST: invalid command operation code
        reply.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0};
        return reply;
    };
    os::linuxdev::LinuxOptions options = sg.options(tree);
    std::mutex mutex;
    std::map<std::string, unsigned> nodeOpens;
    const auto open = options.openNode;
    options.openNode = [&](const std::string& path) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++nodeOpens[path];
        }
        return open(path);
    };
    options.log = nullptr;  // thousands of forwarded commands: nothing reads them here

    const auto start = std::chrono::steady_clock::now();
    {
        os::linuxdev::LinuxBackend backend(options);
        host::Host host;
        for (const test::SchemaText& file : test::builtInSchema()) host.loadSchemaText(file.text, file.name);
        for (const cli::LiveInstance& instance : cli::liveHostInstances(*backend.machine().topology(false)))
            host.addHostInstance(instance.className, instance.properties);
        os::installBackend(&backend);
        new TTapePluginCallbacks();  // registers with the host, which owns it
        const host::QueryOutcome raw = host.query("QRVSG_SCSISenseRawData");
        EXPECT_FALSE(raw.failed) << raw.error;
        cost.rawPages = raw.instances.size();
        const host::QueryOutcome smart = host.query("QRVSG_IDESMARTAttrib");
        EXPECT_FALSE(smart.failed) << smart.error;
        for (const host::LogLine& line : host.logLines())
            if (line.text.rfind("\\\\.\\PHYSICALDRIVE", 0) == 0) ++cost.disksFound;
        os::installBackend(nullptr);
    }
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    for (const auto& [directory, opens] : inquiryOpens.take()) {
        EXPECT_GT(opens, 0u) << directory;
        cost.inquiryOpens = std::max(cost.inquiryOpens, opens);
    }
    EXPECT_EQ(nodeOpens.size(), units);
    for (const auto& [path, opens] : nodeOpens) cost.nodeOpens = std::max(cost.nodeOpens, opens);
    return cost;
}

TEST(LiveScale, EachUnitCostsTheSameOnATreeOfThousands) {
    const unsigned kLarge = 2500;
    const UnitCost small = runOn(16);
    const UnitCost large = runOn(kLarge);
    // Each tape's two pages, once: only the tape sweep finds a tape (st binds
    // it, so it is no member of the disk class and no tape without a driver).
    EXPECT_EQ(small.rawPages, 2 * small.tapes);
    EXPECT_EQ(large.rawPages, 2 * large.tapes);
    // The raw query's disk sweep and the SMART sweep open every disk.
    EXPECT_EQ(large.disksFound, 2 * (kLarge - large.tapes));
    EXPECT_EQ(large.inquiryOpens, small.inquiryOpens);
    EXPECT_EQ(large.nodeOpens, small.nodeOpens);
    // A few readings of sysfs for the two queries, whatever the size.
    EXPECT_LE(large.inquiryOpens, 6u);
    EXPECT_LT(large.seconds, 60.0);
    std::printf("%u units: %u opens of a unit's inquiry, %u of its node, %.2f s\n", kLarge, large.inquiryOpens,
                large.nodeOpens, large.seconds);
}

}  // namespace
}  // namespace varnok::linuxtest
