// SMART attribute names: a fixed table from attribute id to display name.
#include <cstddef>

#include "smart/smart_collector.h"

namespace {

// Turns a numeric SMART attribute id into display text by scanning a constant table and copying
// the matching name into a string. No state is kept between calls, and an id without a row gets a
// fixed fallback text.
struct attributeName {
    int id;
    const char* name;
};

// Ids are unique here but names are not: 194 and 231 both give "Temperature", so a name cannot be
// mapped back to one id.
constexpr attributeName kAttributeNames[] = {
    {1, "Raw read error"},
    {2, "Throughput Performance"},
    {3, "Spinup time"},
    {4, "Spinup count"},
    {5, "Reallocate sector"},
    {6, "Read Channel Margin"},
    {7, "Seek error"},
    {8, "Seek time performance"},
    {9, "Power on hours"},
    {10, "Spin retry"},
    {11, "Recalibration retry"},
    {12, "Power cycle"},
    {13, "Soft Read Error Rate"},
    {191, "G-Sense Error Rate"},
    {192, "Power off retract"},
    {193, "Load/Unload Cycle"},
    {194, "Temperature"},
    {195, "Hardware ECC Recovered"},
    {196, "Offline Reallocation Event"},
    {197, "Pending defects"},
    {198, "Offline surface scan"},
    {199, "UDMA CRC error"},
    {200, "Preamp write error"},
    {201, "Soft Read Error Rate"},
    {202, "Data Address Mark Errors"},
    {203, "Run Out Cancel"},
    {204, "Soft ECC Correction"},
    {205, "Thermal Asperity Rate"},
    {206, "Flying Height"},
    {207, "Spin High Current"},
    {208, "Spin Buzz"},
    {209, "Offline Seek Performance"},
    {220, "Disk Shift"},
    {221, "G-Sense Error Rate"},
    {222, "Loaded Hours"},
    {223, "Load/Unload Retry Count"},
    {224, "Load Friction"},
    {225, "Load/Unload Cycle Count"},
    {226, "Load-in Time"},
    {227, "Torque Amplification Count"},
    {228, "Power-Off Retract Count"},
    {230, "GMR Head Amplitude"},
    {231, "Temperature"},
    {240, "Head Flying Hours"},
    {250, "Read Error Retry Rate"},
    {254, "Free Fall Protection"},
};

// Adding or dropping a row stops the build until this count is changed too; a mistyped id or name
// still passes.
static_assert(sizeof(kAttributeNames) / sizeof(kAttributeNames[0]) == 46, "attribute name table");

}  // namespace

std::string TSMARTCollector::getAttributeName(int id) {
    // The first match wins, so a second row with the same id would never be reached.
    for (const attributeName& entry : kAttributeNames)
        if (entry.id == id)
            return entry.name;
    // Reached for ids in the gaps, such as 14 to 190 or 229, and for 0 or negative ids.
    return "Unknown";
}
