// The collector's drive database: every rule for a named device, as the
// keyword, the identification text it is looked for in, how, and what a
// match does. The code asks these rows; no keyword is written elsewhere.
//
// The keywords of the tape families, each with the vendor page class it
// yields, stand in the served-class table (collector/served_classes.h);
// the family match rows below say where and how those keywords are matched.
#pragma once

#include <string>

#include "collector/served_classes.h"
#include "device/scsi_device.h"

namespace varnok::device {

// The identification text a keyword is looked for in.
enum class quirkField {
    product,           // INQUIRY product identification
    vendor,            // INQUIRY vendor identification
    deviceId,          // device instance id of the configuration manager
    productAndVendor,  // product followed directly by vendor
};

// How: always as a substring anywhere in the text; either with letter case
// as stored, or in the text with A to Z lower-cased (the keyword is lower case).
enum class quirkMatch { asStored, lowerCased };

// What a match does.
enum class quirkEffect {
    takenAsTape,               // discovery: the device counts as a tape, in the disk class too
    endsClassWalk,             // discovery: the walk of the class ends at this device (a RAID)
    endsClassWalkByInquiry,    // the same, only when the INQUIRY command identified it
    neverCommanded,            // pass-through: no command is ever sent to it
    readsCartridgePages,       // sense sweep: kCartridgePages are read after its own list
    announcesAdapterLimit,     // delivery: the level-100 notice about its adapter
    readsLogPages,             // sense sweep: its pages are read (a tape family keyword)
    yieldsVendorPages,         // delivery: the family's vendor page class (a tape family keyword)
};

struct deviceQuirk {
    const char* keyword;
    quirkField field;
    quirkMatch match;
    quirkEffect effect;
};

inline constexpr deviceQuirk kDeviceQuirks[] = {
    // Removable-disk cartridge drives appear in the disk class.
    {"GoVault", quirkField::product, quirkMatch::asStored, quirkEffect::takenAsTape},
    {"RDX-USB", quirkField::product, quirkMatch::asStored, quirkEffect::takenAsTape},
    {"RAID", quirkField::product, quirkMatch::asStored, quirkEffect::endsClassWalk},
    {"DGC", quirkField::vendor, quirkMatch::asStored, quirkEffect::endsClassWalkByInquiry},
    // A disk family that must not receive pass-through commands.
    {"HDS72808", quirkField::deviceId, quirkMatch::asStored, quirkEffect::neverCommanded},
    {"rdx", quirkField::product, quirkMatch::lowerCased, quirkEffect::readsCartridgePages},
    {"vs160", quirkField::productAndVendor, quirkMatch::lowerCased, quirkEffect::announcesAdapterLimit},
};

// Where and how every keyword of the tape family table is looked for, one row
// per effect a family keyword has.
struct familyMatch {
    quirkField field;
    quirkMatch match;
    quirkEffect effect;
};

inline constexpr familyMatch kFamilyMatches[] = {
    {quirkField::product, quirkMatch::lowerCased, quirkEffect::readsLogPages},
    {quirkField::productAndVendor, quirkMatch::lowerCased, quirkEffect::yieldsVendorPages},
};

// A keyword looked for in lower-cased text can only match when it has no
// capital letter itself.
constexpr bool canMatchLowerCased(const char* keyword) {
    for (; *keyword; ++keyword)
        if (*keyword >= 'A' && *keyword <= 'Z')
            return false;
    return true;
}

constexpr bool everyKeywordCanMatch() {
    for (const deviceQuirk& row : kDeviceQuirks)
        if (row.match == quirkMatch::lowerCased && !canMatchLowerCased(row.keyword))
            return false;
    for (const collector::tapeFamily& family : collector::kTapeFamilies)
        if (!canMatchLowerCased(family.keyword))
            return false;
    return true;
}
static_assert(everyKeywordCanMatch(), "a keyword matched in lower-cased text has a capital letter");

// The pages read beyond a cartridge drive's own list, in this order.
inline constexpr BYTE kCartridgePages[] = {0x20, 0x21};

// The text a row is matched in, letter case as the row says.
std::string quirkText(const scsiDevice& device, quirkField field, quirkMatch match);

// The first keyword row with this effect whose keyword the device's text
// holds; null when none does.
const deviceQuirk* findQuirk(const scsiDevice& device, quirkEffect effect);

// Whether a keyword row, or a family match row with any family keyword, of
// this effect matches the device.
bool hasQuirk(const scsiDevice& device, quirkEffect effect);

// Whether the device names this tape family, matched as the family match row
// of this effect (readsLogPages or yieldsVendorPages) says.
bool namesFamily(const scsiDevice& device, quirkEffect effect, const collector::tapeFamily& family);

}  // namespace varnok::device
