// Delivery: raw page instances for every stored page, or one decoded vendor
// page instance for each tape whose identification names the family of the
// class asked for.
#include <utility>

#include "collector/log_lines.h"
#include "device/device_quirks.h"
#include "sense/sense_collector.h"
#include "sense/sense_support.h"

using namespace NQRVHLX20;
using varnok::collector::coreLog;

namespace {

const char* const kVs160Notice =
    "A vs160 drive has been detected on this machine. If the drive is attached to a Brevix \t\t\t\t"
    "Adapter the drive health information can not be collected.";

// A family the device names whose class is the one asked for; the name is
// read for each family the device names.
bool yieldsRequestedClass(const scsiDevice& device, const boost::shared_ptr<ICIMClass>& requested) {
    for (const varnok::sense::tapeFamily& family : varnok::sense::kTapeFamilies)
        if (varnok::device::namesFamily(device, varnok::device::quirkEffect::yieldsVendorPages, family)
            && requested->GetName(TCIMContext()) == family.className)
            return true;
    return false;
}

}  // namespace

void TSenseCollector::deliverInstances(boost::shared_ptr<ICIMNamespace> cimNamespace,
                                       const cimClassList& classes, senseDeviceRecordList& records) {
    coreLog(3, varnok::collector::logline::kSweepDelivers);
    const TCIMContext callContext = varnok::sense::pluginCallContext();
    if (classes.empty())
        return;
    const boost::shared_ptr<ICIMClass>& requested = classes[0];

    for (senseDeviceRecord& record : records) {
        if (requested->GetName(TCIMContext()) == varnok::sense::kRawPageClass) {
            addRawPages(cimNamespace, record.getDevice(), record.getPageValues());
            continue;
        }
        const scsiDevice& device = record.device;
        if (device.deviceType != scsiDevice::kTape)
            continue;

        coreLog(3, device.product + device.vendor);
        if (varnok::device::hasQuirk(device, varnok::device::quirkEffect::announcesAdapterLimit))
            coreLog(100, kVs160Notice);
        if (!yieldsRequestedClass(device, requested))
            continue;

        coreLog(3, "Find " + device.product + "\n");
        const std::string className = requested->GetName(TCIMContext());
        boost::shared_ptr<ICIMInstance> instance = varnok::sense::newInstance(cimNamespace, className, callContext);
        if (!instance)
            continue;
        addTranslatedPages(cimNamespace, record.getDevice(), record.getRawPages(), instance);
        instance->Commit(TCIMContext());
    }
}
