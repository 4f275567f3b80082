// senseDeviceRecord: the log pages read from one SCSI device during a query,
// each as raw bytes and as a list of 8-bit CIM values, with the device.
#pragma once

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "device/scsi_device.h"
#include "hostapi/cim_value.h"

// One page exactly as the device returned it; shared by record copies.
typedef std::shared_ptr<const std::vector<BYTE> > rawPageBuffer;
typedef std::vector<rawPageBuffer> rawPageList;
// One CIM value (uint8) per page byte.
typedef std::vector<NQRVHLX20::TCIMValue> pageValueList;
typedef std::vector<pageValueList> pageValueLists;

// The two page lists are parallel: entry i of rawPages and of pageValues is the
// same page, in the order the pages were read. Copies share the raw buffers;
// the device copy never closes the handle whose value it carries.
class senseDeviceRecord {
public:
    senseDeviceRecord(const scsiDevice& device, pageValueLists pageValues, rawPageList rawPages)
        : rawPages(std::move(rawPages)), pageValues(std::move(pageValues)), device(device) {}

    scsiDevice getDevice() const { return device; }
    rawPageList getRawPages() const { return rawPages; }
    pageValueLists getPageValues() const { return pageValues; }

    rawPageList rawPages;
    pageValueLists pageValues;
    scsiDevice device;
};

// A deque: a record added never moves, so a long sweep does not copy every
// page value it already holds each time the list grows (a record's device
// can be copied but not moved).
typedef std::deque<senseDeviceRecord> senseDeviceRecordList;
