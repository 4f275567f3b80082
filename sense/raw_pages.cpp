// Raw page instances: one QRVSG_SCSISenseRawData per stored page, carrying the
// page bytes, the device address with the page code byte, and that byte.
#include <string>

#include "sense/sense_collector.h"
#include "sense/sense_support.h"
#include "wire/device_key.h"

using namespace NQRVHLX20;
using varnok::collector::coreLog;

void TSenseCollector::addRawPages(boost::shared_ptr<ICIMNamespace> cimNamespace, scsiDevice device,
                                  pageValueLists pageValues) {
    const TCIMContext callContext = varnok::sense::pluginCallContext();
    for (const pageValueList& values : pageValues) {
        // Every stored page holds its header; a list without bytes has no page code to name it by.
        if (values.empty())
            continue;

        boost::shared_ptr<ICIMInstance> instance =
            varnok::sense::newInstance(cimNamespace, varnok::sense::kRawPageClass, callContext);
        if (!instance)
            continue;

        instance->SetProperty("rawData", TCIMValue(TCIMType(eCIMUInt8), 0, values), TCIMContext());
        const std::string id =
            varnok::wire::deviceKey(device.portNumber, device.targetId, device.pathId, device.lun) + "|Page:" +
            varnok::sense::hexText(static_cast<std::uint8_t>(values[0]));
        instance->SetProperty("instanceID", TCIMValue(id), TCIMContext());
        instance->SetProperty("pageNumber", values[0], TCIMContext());
        instance->Commit(TCIMContext());
    }
}
