// Log pages as a device might return them, lengths and all, through the page
// store, the raw page instances and the decoder of every vendor page class.
#include <cstddef>
#include <cstdint>

#include "collector/served_classes.h"
#include "fuzz/fuzz_world.h"

using namespace NQRVHLX20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varnok::fuzz::FuzzWorld& world = varnok::fuzz::world();
    if (size < 1)
        return 0;
    const std::vector<std::string>& vendorClasses = varnok::collector::vendorPageClasses();
    const std::string& className = vendorClasses[data[0] % vendorClasses.size()];
    ++data;
    --size;

    // Pages follow one another: a two-byte stored size, then that many bytes.
    rawPageList pages;
    pageValueLists values;
    while (size >= 2) {
        std::size_t length = static_cast<std::size_t>(data[0]) << 8 | data[1];
        data += 2;
        size -= 2;
        length = std::min(length, size);
        auto page = std::make_shared<std::vector<BYTE> >(data, data + length);
        values.push_back(world.plugin->convertPageToValues(page->data(), static_cast<int>(page->size())));
        pages.push_back(page);
        data += length;
        size -= length;
    }

    scsiDevice device;
    device.deviceType = scsiDevice::kTape;
    // Inside an enumeration, so that the committed instances go with it.
    world.inEnumeration([&] {
        world.plugin->addRawPages(world.host.dataNamespace(), device, values);
        world.plugin->addTranslatedPages(world.host.dataNamespace(), device, pages, world.newInstance(className));
    });
    return 0;
}
