// Matching a device against the rows of the drive database.
#include "device/device_quirks.h"

#include "collector/byte_readers.h"

namespace varnok::device {

namespace {

// Returns a reference either into the device or to joined, which is filled only for the combined
// text. The caller must therefore keep both alive while it uses the result.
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

// Null for an effect that no family row carries, such as takenAsTape; callers take that as no
// match.
const familyMatch* familyRow(quirkEffect effect) {
    for (const familyMatch& row : kFamilyMatches)
        if (row.effect == effect)
            return &row;
    return nullptr;
}

}  // namespace

// Returns by value because text may refer to the local joined.
std::string quirkText(const scsiDevice& device, quirkField field, quirkMatch match) {
    std::string joined;
    const std::string& text = fieldText(device, field, joined);
    return match == quirkMatch::lowerCased ? collector::lowerCase(text) : text;
}

const deviceQuirk* findQuirk(const scsiDevice& device, quirkEffect effect) {
    for (const deviceQuirk& row : kDeviceQuirks)
        if (row.effect == effect && collector::contains(quirkText(device, row.field, row.match), row.keyword))
            return &row;
    return nullptr;
}

// The keyword rows are tried first, then the family keywords, whose text is built once for the
// whole loop.
bool hasQuirk(const scsiDevice& device, quirkEffect effect) {
    if (findQuirk(device, effect))
        return true;
    const familyMatch* row = familyRow(effect);
    if (!row)
        return false;
    const std::string text = quirkText(device, row->field, row->match);
    for (const collector::tapeFamily& family : collector::kTapeFamilies)
        if (collector::contains(text, family.keyword))
            return true;
    return false;
}

// Matching by substring lets one device name several families: a product holding "DAT160" matches
// both "dat" and "dat160".
bool namesFamily(const scsiDevice& device, quirkEffect effect, const collector::tapeFamily& family) {
    const familyMatch* row = familyRow(effect);
    return row != nullptr && collector::contains(quirkText(device, row->field, row->match), family.keyword);
}

}  // namespace varnok::device
