// TTapePluginCallbacks: the collector's one plug-in object. It registers with
// the host, answers the identity calls and serves every query; the collection
// operations of the sense, SMART and association parts are its members.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "device/scsi_log_sense.h"
#include "hostapi/hostapi.h"
#include "sense/sense_device_record.h"

typedef std::vector<boost::shared_ptr<NQRVHLX20::ICIMClass> > cimClassList;

class TTapePluginCallbacks : public NQRVHLX20::IPluginCallbacks, public NQRVHLX20::IPluginBasicQueryCallbacks {
public:
    TTapePluginCallbacks();
    ~TTapePluginCallbacks() override;

    int GetStatus() override;
    std::string GetName() override;
    std::string GetVersion() override;
    std::string GetSecondVersion() override;
    void Release() override;
    void Notify1() override;
    void Notify2() override;

    void ProvideInstances(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace,
                          const cimClassList& classes) override;

    // SCSI log sense collection.
    void collectSCSISenseData(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, const cimClassList& classes);
    void sweepDeviceClass(std::string className, senseDeviceRecordList& records);
    void storeLogPage(scsiLogSense& pageReader, rawPageList& rawPages, pageValueLists& pageValues);
    pageValueList convertPageToValues(const BYTE* page, int length);
    void deliverInstances(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, const cimClassList& classes,
                          senseDeviceRecordList& records);
    void addRawPages(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, scsiDevice device,
                     pageValueLists pageValues);
    void addTranslatedPages(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, scsiDevice device,
                            rawPageList rawPages, boost::shared_ptr<NQRVHLX20::ICIMInstance> instance);

    // ATA SMART collection.
    void collectIDESMARTData(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, const cimClassList& classes);
    void retrieveIDESMARTData(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, const cimClassList& classes);
    std::string getAttributeName(int id);
    void decodeSMARTErrorLog(const BYTE* logSector, const std::string& serial,
                             boost::shared_ptr<NQRVHLX20::ICIMInstance> errorLogInstance,
                             boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace,
                             const NQRVHLX20::TCIMContext& callContext, const cimClassList& classes);

    // Associations between the host's device instances and the collector's.
    void deliverAssociations(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, const cimClassList& classes);

private:
    NQRVHLX20::TPluginManagerProvider m_provider;
};
