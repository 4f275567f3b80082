// scsiDevice: one open storage device (identification, SCSI address, handle);
// scsiDeviceAddress: the address the sense sweep remembers for each device.
#pragma once

#include <cstdint>
#include <string>

#include "os/win_types.h"

class adapterInquiry;

class scsiDevice {
public:
    // What the collection takes a device for; cartridge drives count as tapes.
    enum deviceKind : std::int32_t { kDisk = 0, kTape = 1 };

    scsiDevice() = default;
    // A copy carries the handle value for information only: it never closes it.
    scsiDevice(const scsiDevice& other);
    scsiDevice& operator=(const scsiDevice& other);
    ~scsiDevice();

    // Closes the handle this descriptor opened, if any, and sets it to -1.
    void closeHandle();
    std::string getDevicePath() const { return devicePath; }

    // Discovery: the index-th present device of a setup class ("diskdrive",
    // "tapedrive"). -1 stop (end of the list, no device list, a RAID), 0
    // nothing usable at this index, 1 found.
    int initialize(std::string className, unsigned index);
    // Port scan: the unclaimed tape at targetId/lun on SCSI port portNumber.
    // 1 found, -1 not found or error.
    int initializeFromPort(unsigned portNumber, unsigned targetId, int lun);
    // The same within one sweep: the adapter is opened and its inquiry data
    // read until one call has read them; later calls take the reply from
    // adapter and keep the adapter handle the descriptor holds (reopening it
    // if the descriptor has none). Results, log lines and the handle state
    // after each call are those of the call above.
    int initializeFromPort(adapterInquiry& adapter, unsigned targetId, int lun);
    // The STORAGE_BUS_TYPE of the adapter behind devicePath, 0 on failure.
    BYTE getBusType();

    // The handle widened with its sign, as Windows takes it.
    HANDLE windowsHandle() const { return (HANDLE)(LONG_PTR)handle; }

    std::string vendor = "null";
    std::string product = "null";
    std::string firmware = "null";
    deviceKind deviceType = kDisk;
    std::int32_t lun = 0;
    std::int32_t pathId = 0;
    std::int32_t targetId = 0;
    std::int32_t portNumber = 0;
    std::int32_t handle = -1;
    std::string deviceId = "null";
    std::string devicePath = "null";

private:
    // Opens path for commands (read and write, shared) and keeps the handle,
    // closing the old one; false, and nothing changed, when it cannot be opened.
    bool openPath(const std::string& path);
    // Replaces the handle with one this descriptor opened (closing the old one).
    void adoptHandle(HANDLE opened);

    // Steps of initialize for the device list of one class GUID; each gives
    // initialize's result, or kNextClassGuid to go on with the next GUID.
    static constexpr int kNextClassGuid = 2;
    int initializeClassMember(const GUID& classGuid, const std::string& className, unsigned index,
                              std::string& summary);
    int identifyFromAdapter(std::string& summary);
    int identifyByInquiry(std::string& summary);
    // The unclaimed tape at targetId/lun in the adapter's inquiry data reply.
    int takeUnclaimedTape(const adapterInquiry& adapter, unsigned targetId, int lun);

    bool m_ownsHandle = false;
};

struct scsiDeviceAddress {
    scsiDeviceAddress(std::uint32_t target, std::uint32_t path, std::uint32_t logicalUnit, std::uint32_t port)
        : targetId(target), pathId(path), lun(logicalUnit), portNumber(port) {}

    std::uint32_t targetId;
    std::uint32_t pathId;
    std::uint32_t lun;
    std::uint32_t portNumber;
};
