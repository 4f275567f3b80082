// One bad drive hides no other on the Linux machine too: the hiding layer
// stands on the kernel's machine, so with --live a tape drive whose page
// ends the raw page query is left out, and the other tape drive, whose pages
// that query never delivered, is read again and judged.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/health.h"
#include "cli/health_collection.h"
#include "plugin/tape_plugin_callbacks.h"
#include "tests/linux/linux_fixture.h"

namespace varnok::linuxtest {
namespace {

// The pages a tape drive answers LOG SENSE with: 00h listing 03h and 2Eh, a
// read error counter page that states the given length, and TapeAlert with
// flag 1Eh (hardware A, critical) as given.
SgReply tapeAnswer(const SgRequest& request, const Bytes& inquiryData, std::uint16_t readPageLength, bool hardwareA) {
    SgReply reply;
    const std::uint8_t op = request.cdb[0], page = request.cdb[2] & 0x3F;
    if (op == 0x12) {
        reply.data = inquiryData;
    } else if (op == 0x4D && page == 0x00) {
        reply.data = {0x00, 0x00, 0x00, 0x03, 0x00, 0x03, 0x2E};
    } else if (op == 0x4D && page == 0x03) {
        reply.data = {0x03, 0x00, static_cast<std::uint8_t>(readPageLength >> 8),
                      static_cast<std::uint8_t>(readPageLength), 0x00, 0x06, 0x40, 0x04, 0, 0, 0, 0};
    } else if (op == 0x4D && page == 0x2E) {
        reply.data = {0x2E, 0x00, 0x00, 0x05, 0x00, 0x1E, 0x40, 0x01, static_cast<std::uint8_t>(hardwareA)};
    } else {
        reply.status = 2, reply.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0};
    }
    return reply;
}

TEST(LiveCollection, ADriveThatEndsTheQueryIsLeftOutAndTheOtherRead) {
    FixtureTree tree;
    RecordingSgIo sg;
    tree.addHost(2, "scsi_debug");
    const Bytes lto = inquiry(0x01, "QRVTAPE", "LTO Gen 4 SCSI", "H58S"), dat = inquiry(0x01, "QRVTAPE", "DAT160", "WU8A");
    tree.addUnit("2:0:5:0", 0x01, "st", "sg1", lto);
    tree.addUnit("2:0:3:0", 0x01, "st", "sg2", dat);
    sg.reply = [&](const SgRequest& request) {
        if (request.node == tree.dev() + "/sg1") return tapeAnswer(request, lto, 65532, false);
        if (request.node == tree.dev() + "/sg2") return tapeAnswer(request, dat, 8, true);
        SgReply none;
        none.error = ENODEV;
        return none;
    };

    cli::SessionOptions options;
    options.live = true;
    options.loadPlugin = false;  // the collector is linked in: each session's host gets its plug-in object here
    options.sysRoot = tree.sys();
    options.devRoot = tree.dev();
    options.liveMachine = [&](const os::LiveOptions& live) {
        os::linuxdev::LinuxOptions backend = sg.options(tree);
        static_cast<os::LiveOptions&>(backend) = live;
        new TTapePluginCallbacks();
        return os::linuxdev::makeLiveMachine(std::move(backend));
    };
    const cli::Collection collection = cli::collectDrives(options, {});
    EXPECT_EQ(collection.runs, 2u);

    const std::vector<cli::DriveHealth> drives = cli::assessDrives(collection.survey);
    const auto find = [&](const std::string& id) {
        return std::find_if(drives.begin(), drives.end(), [&](const cli::DriveHealth& d) { return d.id == id; });
    };
    const auto left = find("scsi:Port:2|Target:5|Bus:0|Lun:0"), read = find("scsi:Port:2|Target:3|Bus:0|Lun:0");
    ASSERT_NE(left, drives.end());
    ASSERT_NE(read, drives.end());
    EXPECT_EQ(read->verdict, cli::Verdict::Failing);
    ASSERT_FALSE(read->reasons.empty());
    EXPECT_EQ(read->reasons[0].code, "tapealert-critical");
    EXPECT_EQ(left->verdict, cli::Verdict::Unknown);
    ASSERT_FALSE(left->reasons.empty());
    EXPECT_EQ(left->reasons[0].code, "query-ended-here");
    EXPECT_NE(left->reasons[0].text.find("page 03h"), std::string::npos) << left->reasons[0].text;
    EXPECT_NE(left->reasons[0].text.find("65536 bytes"), std::string::npos) << left->reasons[0].text;
    ASSERT_EQ(collection.survey.failures.size(), 1u);
    EXPECT_EQ(collection.survey.failures[0].device, "scsi:Port:2|Target:5|Bus:0|Lun:0");
}

}  // namespace
}  // namespace varnok::linuxtest
