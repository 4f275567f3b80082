// The summary SMART error log of one disk: one record instance per logged
// error, most recent first, five command instances per record, and the two
// associations when one of them is the class asked for.
#include <cstddef>
#include <cstdint>
#include <string>

#include "collector/byte_readers.h"
#include "smart/smart_collector.h"
#include "smart/smart_support.h"
#include "wire/ata.h"
#include "wire/bytes.h"

using namespace NQRVHLX20;
using namespace varnok::smart;

namespace {

namespace ata = varnok::wire::ata;
namespace errorData = ata::errorData;
namespace commandData = ata::commandData;
using varnok::wire::littleEndian16;
using varnok::wire::littleEndian32;

// Power-on hours as an interval of days and hours.
TCIMDateTime lifeInterval(std::uint32_t hours) { return TCIMDateTime(hours / 24, hours % 24, 0, 0, 0); }

// Milliseconds since power-on as an interval.
TCIMDateTime millisecondInterval(std::uint32_t milliseconds) {
    // The product is widened first, because in 32 bits it would overflow after 4,294,967 ms, a
    // little over 71 minutes.
    const std::uint64_t micros = static_cast<std::uint64_t>(milliseconds) * 1000;
    std::uint64_t seconds = micros / 1000000;
    std::uint64_t minutes = seconds / 60;
    std::uint64_t hours = minutes / 60;
    // Each unit is the remainder of the next larger one, and only days run on. 90,061,001 ms gives
    // 90,061 seconds, 1,501 minutes and 25 hours, so 1 day, 1 hour, 1 minute, 1 second and 1,000
    // microseconds. The narrowing casts lose nothing: a 32-bit millisecond count stays below 50
    // days.
    return TCIMDateTime(static_cast<std::uint32_t>(hours / 24), static_cast<std::uint32_t>(hours % 24),
                        static_cast<std::uint32_t>(minutes % 60), static_cast<std::uint32_t>(seconds % 60),
                        static_cast<std::uint32_t>(micros % 1000000));
}

// The instance must not be null, as it is dereferenced unchecked; addAssociation tests both ends
// before it calls this.
TCIMValue referenceTo(const boost::shared_ptr<ICIMInstance>& instance) {
    return TCIMValue(instance->GetReference(TCIMContext()));
}

// One association instance between two instances; skipped when either is missing.
void addAssociation(const boost::shared_ptr<ICIMNamespace>& cimNamespace, const TCIMContext& callContext,
                    const char* className, const char* firstRole, const boost::shared_ptr<ICIMInstance>& first,
                    const char* secondRole, const boost::shared_ptr<ICIMInstance>& second) {
    // Tested before the association is created, so no half-filled instance arises. When a record
    // is missing and its command associations are requested, this line is logged once for each of
    // its commands.
    if (!first || !second) {
        coreLog(1, std::string(className) + " skipped: an instance it refers to is missing");
        return;
    }
    boost::shared_ptr<ICIMInstance> association = newInstance(cimNamespace, className, callContext);
    if (!association)
        return;
    association->SetProperty(firstRole, referenceTo(first), TCIMContext());
    association->SetProperty(secondRole, referenceTo(second), TCIMContext());
    // The commit is unconditional because the callers have already tested that className is the
    // requested class.
    association->Commit(TCIMContext());
}

// Fills one record from the error data at error and returns it even when it is not committed,
// since the associations need its reference. Null when the host makes no instance.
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
    // The timestamp is a 16-bit hour count: 50 hours become 2 days and 2 hours, and the largest
    // value, 65,535, becomes 2,730 days and 15 hours.
    record->SetProperty("MessageTimestamp", TCIMValue(lifeInterval(littleEndian16(error + errorData::kLifeTimestamp))), TCIMContext());
    record->SetProperty("LBALow", byteValue(error[errorData::kLbaLow]), TCIMContext());
    record->SetProperty("LBAMid", byteValue(error[errorData::kLbaMid]), TCIMContext());
    record->SetProperty("LBAHigh", byteValue(error[errorData::kLbaHigh]), TCIMContext());
    record->SetProperty("statusReg", byteValue(error[errorData::kStatus]), TCIMContext());
    record->SetProperty("errorReg", byteValue(error[errorData::kErrorRegister]), TCIMContext());
    record->SetProperty("sectorCount", byteValue(error[errorData::kSectorCount]), TCIMContext());
    record->SetProperty("deviceState", byteValue(error[errorData::kDeviceState]), TCIMContext());
    // Comes after the last SetProperty, so that a committed record is complete.
    commitIfRequested(classes, record, kErrorClass);
    return record;
}

// Works like addRecord for one command data structure. recordId ties the command to its record,
// and commandNumber tells it from the record's other commands.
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
    instance->SetProperty("deviceControl", byteValue(command[commandData::kDeviceControl]), TCIMContext());
    instance->SetProperty("features", byteValue(command[commandData::kFeatures]), TCIMContext());
    instance->SetProperty("sectorCount", byteValue(command[commandData::kSectorCount]), TCIMContext());
    instance->SetProperty("LBALow", byteValue(command[commandData::kLbaLow]), TCIMContext());
    instance->SetProperty("LBAMid", byteValue(command[commandData::kLbaMid]), TCIMContext());
    instance->SetProperty("LBAHigh", byteValue(command[commandData::kLbaHigh]), TCIMContext());
    instance->SetProperty("deviceReg", byteValue(command[commandData::kDevice]), TCIMContext());
    instance->SetProperty("commandReg", byteValue(command[commandData::kCommand]), TCIMContext());
    instance->SetProperty("timestamp", TCIMValue(millisecondInterval(littleEndian32(command + commandData::kTimestamp))), TCIMContext());
    commitIfRequested(classes, instance, kErrorCommandClass);
    return instance;
}

}  // namespace

// errorLogInstance may be null: records and commands are still made, and only the associations
// with the log are skipped. serial goes into LogName of both kinds of instance.
void TSMARTCollector::decodeSMARTErrorLog(const BYTE* logSector, const std::string& serial,
                                          boost::shared_ptr<ICIMInstance> errorLogInstance,
                                          boost::shared_ptr<ICIMNamespace> cimNamespace,
                                          const TCIMContext& callContext, const cimClassList& classes) {
    // The index is one-based and names the most recent structure; 0 means that no error is logged,
    // and nothing is made.
    const int index = logSector[ata::errorLog::kIndex];
    const int count = static_cast<int>(littleEndian16(logSector + ata::errorLog::kErrorCount));
    if (index == 0)
        return;

    constexpr int kStructures = ata::errorLog::kStructureCount;
    constexpr int kCommands = ata::errorLog::kCommandDataCount;
    for (int k = 0; k < kStructures; ++k) {
        // Walks backwards round the ring. With five structures and index 2, k = 0 to 4 visits
        // slots 1, 0, 4, 3, 2. The remainder can be negative in C++ (-1 for k = 2), so kStructures
        // is added before the second modulo. This keeps slot within the ring for any index byte.
        const int slot = ((index - 1 - k) % kStructures + kStructures) % kStructures;
        const BYTE* structure = logSector + ata::errorLog::kStructures + ata::errorLog::kStructureSize * slot;
        const BYTE* error = structure + ata::errorLog::kErrorData;
        // A zero error register ends the whole walk, so older slots are not looked at either.
        if (error[errorData::kErrorRegister] == 0)
            break;

        // Numbered down from the device's total error count: with a count of 12 the newest record
        // is "12" and the next "11".
        const std::string recordId = std::to_string(count - k);
        // Made whichever SMART class was requested, because a command association refers to the
        // record even though the record itself is then not committed.
        boost::shared_ptr<ICIMInstance> record =
            addRecord(cimNamespace, callContext, classes, error, recordId, serial);
        if (isRequested(classes, kRecordInLogClass))
            addAssociation(cimNamespace, callContext, kRecordInLogClass, "MessageLog", errorLogInstance, "LogRecord",
                           record);

        // Runs from the last command structure to the first, while the number passed on runs
        // upwards: with five structures, c = 4 becomes command 1 and c = 0 becomes command 5.
        for (int c = kCommands - 1; c >= 0; --c) {
            boost::shared_ptr<ICIMInstance> command = addCommand(
                cimNamespace, callContext, classes, structure + ata::errorLog::kCommandDataSize * c, kCommands - c, recordId, serial);
            if (isRequested(classes, kLogCommandClass))
                addAssociation(cimNamespace, callContext, kLogCommandClass, "PartComponent", command,
                               "GroupComponent", record);
        }
    }
}
