// senseDeviceRecord: the log pages read from one SCSI device during a query,
// each as the device returned it, with the device.
#pragma once

#include <cstddef>
#include <cstdint>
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

// One CIM value per byte of a page, in byte order.
inline pageValueList pageBytesToValues(const BYTE* page, std::size_t length) {
    pageValueList values;
    values.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        values.emplace_back(static_cast<std::uint8_t>(page[i]));
    return values;
}

// The pages in the order they were read. Copies share the raw buffers; the
// device copy never closes the handle whose value it carries.
class senseDeviceRecord {
public:
    senseDeviceRecord(const scsiDevice& device, rawPageList rawPages)
        : rawPages(std::move(rawPages)), device(device) {}

    scsiDevice getDevice() const { return device; }
    rawPageList getRawPages() const { return rawPages; }
    // Entry i holds the bytes of rawPages[i] as values. They are made when
    // they are asked for: a query holds the pages of every device it swept,
    // and as values they would take 16 times the memory of the bytes.
    pageValueLists getPageValues() const {
        pageValueLists lists;
        lists.reserve(rawPages.size());
        for (const rawPageBuffer& page : rawPages)
            lists.push_back(pageBytesToValues(page->data(), page->size()));
        return lists;
    }

    rawPageList rawPages;
    scsiDevice device;
};

// A deque: a record added never moves, so a long sweep does not copy the
// records it already holds each time the list grows (a record's device can
// be copied but not moved).
typedef std::deque<senseDeviceRecord> senseDeviceRecordList;
