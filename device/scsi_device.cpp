// scsiDevice: handle ownership. Only the descriptor that opened a handle
// closes it; copies carry the value for information.
#include "device/scsi_device.h"

#include "os/win32.h"

scsiDevice::scsiDevice(const scsiDevice& other)
    : vendor(other.vendor),
      product(other.product),
      firmware(other.firmware),
      deviceType(other.deviceType),
      lun(other.lun),
      pathId(other.pathId),
      targetId(other.targetId),
      portNumber(other.portNumber),
      handle(other.handle),
      deviceId(other.deviceId),
      devicePath(other.devicePath),
      m_ownsHandle(false) {}

scsiDevice& scsiDevice::operator=(const scsiDevice& other) {
    if (this == &other) return *this;
    // A handle this descriptor opened is not dropped unclosed, unless the
    // other descriptor carries that very handle.
    const bool sameHandle = other.handle == handle;
    if (!sameHandle) closeHandle();
    vendor = other.vendor;
    product = other.product;
    firmware = other.firmware;
    deviceType = other.deviceType;
    lun = other.lun;
    pathId = other.pathId;
    targetId = other.targetId;
    portNumber = other.portNumber;
    handle = other.handle;
    deviceId = other.deviceId;
    devicePath = other.devicePath;
    if (!sameHandle) m_ownsHandle = false;
    return *this;
}

scsiDevice::~scsiDevice() {
    if (m_ownsHandle) closeHandle();
}

void scsiDevice::closeHandle() {
    if (handle != -1 && m_ownsHandle) CloseHandle(windowsHandle());
    handle = -1;
    m_ownsHandle = false;
}

bool scsiDevice::openPath(const std::string& path) {
    HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    adoptHandle(opened);
    return true;
}

void scsiDevice::adoptHandle(HANDLE opened) {
    closeHandle();
    handle = static_cast<std::int32_t>(reinterpret_cast<LONG_PTR>(opened));
    m_ownsHandle = true;
}
