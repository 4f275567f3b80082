// The sweep of one setup class: every device whose product identification
// names a tape family has its log pages read into a record; after the tape
// class the SCSI ports are scanned for tapes that no driver has claimed.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "device/scsi_exception.h"
#include "sense/sense_collector.h"
#include "sense/sense_support.h"

using namespace NQRVHLX20;
using varnok::sense::hexText;
using varnok::sense::lowerCase;
using varnok::collector::coreLog;

namespace {

const unsigned kPortCount = 16;
const unsigned kTargetCount = 16;
const int kLunCount = 32;
const BYTE kRdxExtraPages[] = {0x20, 0x21};

bool alreadyFound(const std::vector<scsiDeviceAddress>& found, unsigned port, unsigned target, unsigned lun) {
    return std::any_of(found.begin(), found.end(), [&](const scsiDeviceAddress& address) {
        return address.portNumber == port && address.targetId == target && address.lun == lun;
    });
}

enum pageFailure { kSkipFailedPage, kStopAtFailedPage };

// Reads the listed pages of one device into fresh working lists. A page the
// device refuses is skipped (logged at level 3), or, with kStopAtFailedPage,
// ends the reading (logged at level 0) and the result is false.
bool readPages(TSenseCollector& plugin, scsiLogSense& pageReader, scsiDevice& device,
               const std::vector<BYTE>& codes, pageFailure onFailure, rawPageList& rawPages,
               pageValueLists& pageValues) {
    rawPages.clear();
    pageValues.clear();
    for (BYTE code : codes) {
        coreLog(3, "Requesting Log Sense Page: " + hexText(code));
        try {
            pageReader.getLogPage(device, code);
        } catch (scsiException&) {
            if (onFailure == kStopAtFailedPage) {
                coreLog(0, "Error retrieving log Sense Page");
                return false;
            }
            coreLog(3, "Error retrieving log Sense Page");
            continue;
        }
        plugin.storeLogPage(pageReader, rawPages, pageValues);
    }
    return true;
}

}  // namespace

void TSenseCollector::sweepDeviceClass(std::string className, senseDeviceRecordList& records) {
    scsiDevice device;
    // The page reader carries a 64 KiB data buffer: keep it off the stack.
    std::unique_ptr<scsiLogSense> pageReader(new scsiLogSense());
    std::vector<scsiDeviceAddress> foundAddresses;
    rawPageList rawPages;
    pageValueLists pageValues;

    // Devices the class driver knows.
    for (unsigned index = 0;; ++index) {
        const int result = device.initialize(className, index);
        if (result == -1)
            break;
        if (result == 0)
            continue;

        coreLog(3, "Finished Initializing " + className + " " + std::to_string(index));
        foundAddresses.emplace_back(device.targetId, device.pathId, device.lun, device.portNumber);
        coreLog(4, device.product);
        const std::string product = lowerCase(device.product);
        coreLog(4, product);
        if (!varnok::sense::namesTapeFamily(product)) {
            coreLog(3, "Skipping log sense data here in Varnok for other scsi devices.");
            continue;
        }
        coreLog(3, "Retrieve log sense data for tapes.");
        coreLog(3, "Found Device with Driver...");
        coreLog(3, "Requesting list of supported log Sense Pages...");

        std::vector<BYTE> supported;
        try {
            supported = pageReader->getSupportedPages(device);
        } catch (scsiException&) {
            coreLog(3, "Error retrieving list of supported log Sense Pages");
            continue;
        }
        if (varnok::sense::contains(product, "rdx"))
            supported.insert(supported.end(), std::begin(kRdxExtraPages), std::end(kRdxExtraPages));

        readPages(*this, *pageReader, device, supported, kSkipFailedPage, rawPages, pageValues);
        records.emplace_back(device, std::move(pageValues), std::move(rawPages));
    }

    // Tapes on the SCSI ports that no driver has claimed.
    if (className == "tapedrive") {
        for (unsigned port = 0; port < kPortCount; ++port) {
            coreLog(3, "Checking tapes with no device driver...");
            for (unsigned target = 0; target < kTargetCount; ++target) {
                for (int lun = 0; lun < kLunCount; ++lun) {
                    if (alreadyFound(foundAddresses, port, target, static_cast<unsigned>(lun))) {
                        coreLog(3, "Skipping device...");
                        continue;
                    }
                    if (device.initializeFromPort(port, target, lun) != 1)
                        continue;
                    coreLog(3, "Found Device without Driver...");
                    // Leaves the handle on the adapter, which routes the
                    // commands below to the tape by its address.
                    if (device.getBusType() == BusTypeAta)
                        continue;

                    std::vector<BYTE> supported;
                    try {
                        supported = pageReader->getSupportedPages(device);
                    } catch (scsiException&) {
                        coreLog(3, "Error retrieving list of supported log Sense Pages");
                        device.closeHandle();
                        return;
                    }
                    if (!readPages(*this, *pageReader, device, supported, kStopAtFailedPage, rawPages, pageValues)) {
                        device.closeHandle();
                        return;
                    }
                    records.emplace_back(device, std::move(pageValues), std::move(rawPages));
                }
            }
        }
    }
    device.closeHandle();
}
