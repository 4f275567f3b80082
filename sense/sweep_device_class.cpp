// The sweep of one setup class: every device whose product identification
// names a tape family, or holds a product the host's raw page class lists,
// has its log pages read into a record; after the tape class the SCSI ports
// are scanned for tapes that no driver has claimed.
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "collector/log_lines.h"
#include "device/adapter_inquiry.h"
#include "device/device_quirks.h"
#include "device/scsi_exception.h"
#include "os/win32.h"
#include "sense/sense_collector.h"
#include "sense/sense_support.h"

using namespace NQRVHLX20;
using varnok::sense::lowerCase;
using varnok::collector::coreLog;
using varnok::device::hasQuirk;
using varnok::device::kCartridgePages;
using varnok::device::quirkEffect;

namespace {

const unsigned kPortCount = 16;
const unsigned kTargetCount = 16;
const int kLunCount = 32;

// The port, target id and lun of every address the port scan visits that a
// device found through its driver has (its bus aside): one flag per address.
class foundAddresses {
public:
    explicit foundAddresses(const std::vector<scsiDeviceAddress>& found)
        : m_flags(kPortCount * kTargetCount * kLunCount, false), m_onPort(kPortCount, false) {
        for (const scsiDeviceAddress& address : found)
            if (address.portNumber < kPortCount && address.targetId < kTargetCount
                && address.lun < static_cast<unsigned>(kLunCount)) {
                m_flags[slot(address.portNumber, address.targetId, address.lun)] = true;
                m_onPort[address.portNumber] = true;
            }
    }
    bool has(unsigned port, unsigned target, unsigned lun) const { return m_flags[slot(port, target, lun)]; }
    bool anyOnPort(unsigned port) const { return m_onPort[port]; }

private:
    static std::size_t slot(unsigned port, unsigned target, unsigned lun) {
        return (static_cast<std::size_t>(port) * kTargetCount + target) * kLunCount + lun;
    }
    std::vector<bool> m_flags;
    std::vector<bool> m_onPort;
};

enum pageFailure { kSkipFailedPage, kStopAtFailedPage };

// Reads the listed pages of one device into fresh working lists. A page the
// device refuses is skipped (logged at level 3), or, with kStopAtFailedPage,
// ends the reading (logged at level 0) and the result is false.
bool readPages(TSenseCollector& plugin, scsiLogSense& pageReader, scsiDevice& device,
               const std::vector<BYTE>& codes, pageFailure onFailure, rawPageList& rawPages) {
    rawPages.clear();
    for (BYTE code : codes) {
        coreLog(3, varnok::collector::logline::pageAsked(code));
        try {
            pageReader.getLogPage(device, code);
        } catch (scsiException&) {
            if (onFailure == kStopAtFailedPage) {
                coreLog(0, varnok::collector::logline::kPageFailed);
                return false;
            }
            coreLog(3, varnok::collector::logline::kPageFailed);
            continue;
        }
        plugin.storeLogPage(pageReader, rawPages);
    }
    return true;
}

// The state of one sweep: one descriptor reused for every device, one page
// reader for every command, the addresses the driver pass found, and the
// working page list of the device being read.
class classSweep {
public:
    classSweep(TSenseCollector& collector, senseDeviceRecordList& records,
               const varnok::sense::productKeywordList& listedProducts)
        : m_collector(collector), m_records(records), m_listedProducts(listedProducts),
          m_pageReader(new scsiLogSense()) {}
    ~classSweep() { m_device.closeHandle(); }
    classSweep(const classSweep&) = delete;
    classSweep& operator=(const classSweep&) = delete;

    // Every device of the class that names a tape family, or one of the
    // listed products, through its driver.
    void readDevicesWithDriver(const std::string& className) {
        for (unsigned index = 0;; ++index) {
            const int result = m_device.initialize(className, index);
            if (result == -1)
                return;
            if (result == 0)
                continue;
            coreLog(3, "Finished Initializing " + className + " " + std::to_string(index));
            m_found.emplace_back(m_device.targetId, m_device.pathId, m_device.lun, m_device.portNumber);
            logProduct();
            if (!hasQuirk(m_device, quirkEffect::readsLogPages)
                && !varnok::sense::namesListedProduct(m_device, m_listedProducts)) {
                coreLog(3, varnok::collector::logline::kDriveSkipped);
                continue;
            }
            coreLog(3, varnok::collector::logline::kTapeRead);
            coreLog(3, "Found Device with Driver...");
            coreLog(3, varnok::collector::logline::kPageListAsked);
            readRecord(extraPages(), kSkipFailedPage);
        }
    }

    // Every tape on ports 0-15, targets 0-15, luns 0-31 that no driver has
    // claimed and the driver pass did not find. A tape whose pages cannot
    // all be read ends the sweep.
    void readUnclaimedTapes() {
        const foundAddresses found(m_found);
        for (unsigned port = 0; port < kPortCount; ++port) {
            coreLog(3, "Checking tapes with no device driver...");
            // The adapter is opened and asked for its inquiry data once in this sweep.
            adapterInquiry adapter(port);
            for (unsigned target = 0; target < kTargetCount; ++target) {
                // Nothing left on the port to read or to skip.
                if (adapter.holdsNoTape() && !found.anyOnPort(port))
                    break;
                for (int lun = 0; lun < kLunCount; ++lun) {
                    if (found.has(port, target, static_cast<unsigned>(lun))) {
                        coreLog(3, "Skipping device...");
                        continue;
                    }
                    if (!adapter.mayHoldTapeAt(target, lun) || m_device.initializeFromPort(adapter, target, lun) != 1)
                        continue;
                    coreLog(3, varnok::collector::logline::kDriverlessFound);
                    // Leaves the handle on the adapter, which routes the
                    // commands below to the tape by its address.
                    if (m_device.getBusType() == BusTypeAta)
                        continue;
                    if (readRecord({}, kStopAtFailedPage) != kRecordAdded)
                        return;
                }
            }
        }
    }

private:
    enum recordOutcome { kRecordAdded, kNoSupportedList, kPageFailed };

    // The device's product identification, logged as stored and lower-cased.
    void logProduct() const {
        coreLog(4, m_device.product);
        coreLog(4, lowerCase(m_device.product));
    }

    // Pages read beyond the device's own list: those of cartridge drives.
    std::vector<BYTE> extraPages() const {
        if (hasQuirk(m_device, quirkEffect::readsCartridgePages))
            return std::vector<BYTE>(std::begin(kCartridgePages), std::end(kCartridgePages));
        return {};
    }

    // The device's supported pages and then each of them (and extraPages)
    // read into a record appended to the list.
    recordOutcome readRecord(const std::vector<BYTE>& extraPages, pageFailure onFailure) {
        std::vector<BYTE> codes;
        try {
            codes = m_pageReader->getSupportedPages(m_device);
        } catch (scsiException&) {
            coreLog(3, varnok::collector::logline::kPageListFailed);
            return kNoSupportedList;
        }
        codes.insert(codes.end(), extraPages.begin(), extraPages.end());
        if (!readPages(m_collector, *m_pageReader, m_device, codes, onFailure, m_rawPages))
            return kPageFailed;
        m_records.emplace_back(m_device, std::move(m_rawPages));
        return kRecordAdded;
    }

    TSenseCollector& m_collector;
    senseDeviceRecordList& m_records;
    const varnok::sense::productKeywordList& m_listedProducts;
    scsiDevice m_device;
    // One page reader for the sweep: its data areas are made at its first command.
    std::unique_ptr<scsiLogSense> m_pageReader;
    std::vector<scsiDeviceAddress> m_found;
    rawPageList m_rawPages;
};

}  // namespace

void TSenseCollector::sweepDeviceClass(std::string className, senseDeviceRecordList& records,
                                       const varnok::sense::productKeywordList& listedProducts) {
    classSweep sweep(*this, records, listedProducts);
    sweep.readDevicesWithDriver(className);
    if (className == "tapedrive")
        sweep.readUnclaimedTapes();
}
