// Matching a device against the rows of the drive database.
#include "device/device_quirks.h"

#include "collector/byte_readers.h"

namespace varnok::device {

namespace {

const std::string& fieldText(const scsiDevice& device, quirkField field, std::string& joined) {
    switch (field) {
    case quirkField::product:
        return device.product;
    case quirkField::vendor:
        return device.vendor;
    case quirkField::deviceId:
        return device.deviceId;
    case quirkField::productAndVendor:
        break;
    }
    joined = device.product + device.vendor;
    return joined;
}

bool rowMatches(const deviceQuirk& row, const std::string& text) {
    if (row.keyword != kTapeFamilyKeywords)
        return collector::contains(text, row.keyword);
    for (const collector::tapeFamily& family : collector::kTapeFamilies)
        if (collector::contains(text, family.keyword))
            return true;
    return false;
}

const deviceQuirk* familyRow(quirkEffect effect) {
    for (const deviceQuirk& row : kDeviceQuirks)
        if (row.effect == effect && row.keyword == kTapeFamilyKeywords)
            return &row;
    return nullptr;
}

}  // namespace

std::string quirkText(const scsiDevice& device, quirkField field, quirkMatch match) {
    std::string joined;
    const std::string& text = fieldText(device, field, joined);
    return match == quirkMatch::lowerCased ? collector::lowerCase(text) : text;
}

const deviceQuirk* findQuirk(const scsiDevice& device, quirkEffect effect) {
    for (const deviceQuirk& row : kDeviceQuirks)
        if (row.effect == effect && rowMatches(row, quirkText(device, row.field, row.match)))
            return &row;
    return nullptr;
}

bool namesFamily(const scsiDevice& device, quirkEffect effect, const collector::tapeFamily& family) {
    const deviceQuirk* row = familyRow(effect);
    return row != nullptr && collector::contains(quirkText(device, row->field, row->match), family.keyword);
}

}  // namespace varnok::device
