// The summary SMART error log of one disk: one record instance per logged
// error, most recent first, five command instances per record, and the two
// associations when one of them is the class asked for.
#include <cstddef>
#include <cstdint>
#include <string>

#include "smart/smart_collector.h"
#include "smart/smart_support.h"

using namespace NQRVHLX20;
using namespace varnok::smart;

namespace {

constexpr std::size_t kIndex = 1;
constexpr std::size_t kErrorCount = 452;
constexpr std::size_t kStructureStart = 2;
constexpr std::size_t kStructureSize = 90;
constexpr std::size_t kCommandSize = 12;
constexpr std::size_t kErrorData = 60;
constexpr int kStructures = 5;
constexpr int kCommands = 5;

std::uint32_t word(const BYTE* at) { return static_cast<std::uint32_t>(at[0] | (at[1] << 8)); }

std::uint32_t longWord(const BYTE* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// Power-on hours as an interval of days and hours.
TCIMDateTime lifeInterval(std::uint32_t hours) { return TCIMDateTime(hours / 24, hours % 24, 0, 0, 0); }

// Milliseconds since power-on as an interval.
TCIMDateTime millisecondInterval(std::uint32_t milliseconds) {
    const std::uint64_t micros = static_cast<std::uint64_t>(milliseconds) * 1000;
    std::uint64_t seconds = micros / 1000000;
    std::uint64_t minutes = seconds / 60;
    std::uint64_t hours = minutes / 60;
    return TCIMDateTime(static_cast<std::uint32_t>(hours / 24), static_cast<std::uint32_t>(hours % 24),
                        static_cast<std::uint32_t>(minutes % 60), static_cast<std::uint32_t>(seconds % 60),
                        static_cast<std::uint32_t>(micros % 1000000));
}

TCIMValue referenceTo(const boost::shared_ptr<ICIMInstance>& instance) {
    return TCIMValue(instance->GetReference(TCIMContext()));
}

// One association instance between two instances; skipped when either is missing.
void addAssociation(const boost::shared_ptr<ICIMNamespace>& cimNamespace, const TCIMContext& callContext,
                    const char* className, const char* firstRole, const boost::shared_ptr<ICIMInstance>& first,
                    const char* secondRole, const boost::shared_ptr<ICIMInstance>& second) {
    if (!first || !second) {
        coreLog(1, std::string(className) + " skipped: an instance it refers to is missing");
        return;
    }
    boost::shared_ptr<ICIMInstance> association = newInstance(cimNamespace, className, callContext);
    if (!association)
        return;
    association->SetProperty(firstRole, referenceTo(first), TCIMContext());
    association->SetProperty(secondRole, referenceTo(second), TCIMContext());
    association->Commit(TCIMContext());
}

boost::shared_ptr<ICIMInstance> addRecord(const boost::shared_ptr<ICIMNamespace>& cimNamespace,
                                          const TCIMContext& callContext, const cimClassList& classes,
                                          const BYTE* error, const std::string& recordId,
                                          const std::string& serial) {
    boost::shared_ptr<ICIMInstance> record = newInstance(cimNamespace, kErrorClass, callContext);
    if (!record)
        return record;
    record->SetProperty("RecordID", TCIMValue(recordId), TCIMContext());
    record->SetProperty("CreationClassName", TCIMValue(kErrorClass), TCIMContext());
    record->SetProperty("LogCreationClassName", TCIMValue("QRVSG_SMARTErrorLog"), TCIMContext());
    record->SetProperty("LogName", TCIMValue(serial), TCIMContext());
    record->SetProperty("MessageTimestamp", TCIMValue(lifeInterval(word(error + 28))), TCIMContext());
    record->SetProperty("LBALow", byteValue(error[3]), TCIMContext());
    record->SetProperty("LBAMid", byteValue(error[4]), TCIMContext());
    record->SetProperty("LBAHigh", byteValue(error[5]), TCIMContext());
    record->SetProperty("statusReg", byteValue(error[7]), TCIMContext());
    record->SetProperty("errorReg", byteValue(error[1]), TCIMContext());
    record->SetProperty("sectorCount", byteValue(error[2]), TCIMContext());
    record->SetProperty("deviceState", byteValue(error[27]), TCIMContext());
    if (isRequested(classes, kErrorClass))
        record->Commit(TCIMContext());
    return record;
}

boost::shared_ptr<ICIMInstance> addCommand(const boost::shared_ptr<ICIMNamespace>& cimNamespace,
                                           const TCIMContext& callContext, const cimClassList& classes,
                                           const BYTE* command, int commandNumber, const std::string& recordId,
                                           const std::string& serial) {
    boost::shared_ptr<ICIMInstance> instance = newInstance(cimNamespace, kErrorCommandClass, callContext);
    if (!instance)
        return instance;
    instance->SetProperty("recordID", TCIMValue(recordId), TCIMContext());
    instance->SetProperty("commandID", TCIMValue(std::to_string(commandNumber)), TCIMContext());
    instance->SetProperty("LogName", TCIMValue(serial), TCIMContext());
    instance->SetProperty("deviceControl", byteValue(command[0]), TCIMContext());
    instance->SetProperty("features", byteValue(command[1]), TCIMContext());
    instance->SetProperty("sectorCount", byteValue(command[2]), TCIMContext());
    instance->SetProperty("LBALow", byteValue(command[3]), TCIMContext());
    instance->SetProperty("LBAMid", byteValue(command[4]), TCIMContext());
    instance->SetProperty("LBAHigh", byteValue(command[5]), TCIMContext());
    instance->SetProperty("deviceReg", byteValue(command[6]), TCIMContext());
    instance->SetProperty("commandReg", byteValue(command[7]), TCIMContext());
    instance->SetProperty("timestamp", TCIMValue(millisecondInterval(longWord(command + 8))), TCIMContext());
    if (isRequested(classes, kErrorCommandClass))
        instance->Commit(TCIMContext());
    return instance;
}

}  // namespace

void TSMARTCollector::decodeSMARTErrorLog(const BYTE* logSector, const std::string& serial,
                                               boost::shared_ptr<ICIMInstance> errorLogInstance,
                                               boost::shared_ptr<ICIMNamespace> cimNamespace,
                                               const TCIMContext& callContext, const cimClassList& classes) {
    const int index = logSector[kIndex];
    const int count = static_cast<int>(word(logSector + kErrorCount));
    if (index == 0)
        return;

    for (int k = 0; k < kStructures; ++k) {
        const int slot = ((index - 1 - k) % kStructures + kStructures) % kStructures;
        const BYTE* structure = logSector + kStructureStart + kStructureSize * slot;
        const BYTE* error = structure + kErrorData;
        if (error[1] == 0)
            break;

        const std::string recordId = std::to_string(count - k);
        boost::shared_ptr<ICIMInstance> record =
            addRecord(cimNamespace, callContext, classes, error, recordId, serial);
        if (isRequested(classes, kRecordInLogClass))
            addAssociation(cimNamespace, callContext, kRecordInLogClass, "MessageLog", errorLogInstance, "LogRecord",
                           record);

        for (int c = kCommands - 1; c >= 0; --c) {
            boost::shared_ptr<ICIMInstance> command = addCommand(
                cimNamespace, callContext, classes, structure + kCommandSize * c, kCommands - c, recordId, serial);
            if (isRequested(classes, kLogCommandClass))
                addAssociation(cimNamespace, callContext, kLogCommandClass, "PartComponent", command,
                               "GroupComponent", record);
        }
    }
}
