// scsiDevice: initial values and who closes the handle.
#include <gtest/gtest.h>

#include <memory>

#include "device/scsi_device.h"
#include "device_test_support.h"
#include "tests/support/world.h"

using devtest::callsOf;

namespace {

// Pins down who closes a device handle: the descriptor that initialize filled owns it, copies
// share the value without owning it, and -1 means nothing is open. The tests count the simulated
// machine's open handles and CloseHandle calls, so each world is declared before its descriptors
// and outlives their destructors. Inner scopes make those destructors run before the counts are
// read.
const char kOneDisk[] = R"({"adapters": [{"port": 0, "units": [{"id": "d0"}, {"id": "d1", "target": 1}]}],
    "setupClasses": {"diskdrive": [{"unit": "d0"}, {"unit": "d1"}]}})";

TEST(Descriptor, FreshValues) {
    varnok::test::World world(kOneDisk);
    {
        scsiDevice device;
        EXPECT_EQ(device.vendor, "null");
        EXPECT_EQ(device.product, "null");
        EXPECT_EQ(device.firmware, "null");
        EXPECT_EQ(device.deviceId, "null");
        EXPECT_EQ(device.devicePath, "null");
        EXPECT_EQ(device.deviceType, 0);
        EXPECT_EQ(device.lun, 0);
        EXPECT_EQ(device.pathId, 0);
        EXPECT_EQ(device.targetId, 0);
        EXPECT_EQ(device.portNumber, 0);
        EXPECT_EQ(device.handle, -1);
        // With the handle at -1, closeHandle must not reach the system; the check after the scope
        // covers the destructor as well.
        device.closeHandle();
        EXPECT_EQ(device.handle, -1);
    }
    EXPECT_TRUE(callsOf(*world.machine, "CloseHandle").empty());
}

TEST(Descriptor, CopyNeverClosesTheHandle) {
    varnok::test::World world(kOneDisk);
    {
        scsiDevice device;
        ASSERT_EQ(device.initialize("diskdrive", 0), 1);
        {
            scsiDevice copy(device);
            EXPECT_EQ(copy.handle, device.handle);
            EXPECT_EQ(copy.devicePath, device.devicePath);
            scsiDevice assigned;
            assigned = device;
            EXPECT_EQ(assigned.handle, device.handle);
            copy.closeHandle();  // forgets the value, leaves the handle to its owner
            EXPECT_EQ(copy.handle, -1);
        }
        // Both copies are destroyed by now, so a destructor that closed a copied handle would give
        // 0 here.
        EXPECT_EQ(world.machine->openHandleCount(), 1u);
        EXPECT_TRUE(callsOf(*world.machine, "CloseHandle").empty());
    }
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
    EXPECT_EQ(callsOf(*world.machine, "CloseHandle").size(), 1u);
}

TEST(Descriptor, CloseHandleTwiceClosesOnce) {
    varnok::test::World world(kOneDisk);
    scsiDevice device;
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    device.closeHandle();
    EXPECT_EQ(device.handle, -1);
    device.closeHandle();
    EXPECT_EQ(callsOf(*world.machine, "CloseHandle").size(), 1u);
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

TEST(Descriptor, AssigningOverAnOpenDescriptorClosesItsHandle) {
    varnok::test::World world(kOneDisk);
    {
        scsiDevice first;
        scsiDevice second;
        ASSERT_EQ(first.initialize("diskdrive", 0), 1);
        ASSERT_EQ(second.initialize("diskdrive", 1), 1);
        EXPECT_EQ(world.machine->openHandleCount(), 2u);
        second = first;  // second's own handle would otherwise be lost
        EXPECT_EQ(world.machine->openHandleCount(), 1u);
        first = second;  // the same handle: first still owns it
        // Both descriptors hold the same value, so closing first's old handle during this
        // assignment would drop the count from 1 to 0.
        EXPECT_EQ(world.machine->openHandleCount(), 1u);
    }
    // Two handles were opened, one closed by the assignment and one by first's destructor: 2 - 1 -
    // 1 = 0.
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

}  // namespace
