#include "cli/health_collection.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "collector/served_classes.h"
#include "wire/drive_id.h"
#ifndef _WIN32
#include "os/hiding_layer.h"
#endif

namespace varnok::cli {
namespace {

// A drive left out, and what its query left of it.
struct LeftOut {
    SweepEnd at;
    QueryEnd end;
    Drive seen;  // as the run that ended at it had it (its identity)
};

Survey surveyOnce(Session& session, const std::function<bool(int)>& retention, std::vector<host::LogLine>& log) {
    // The lines of level 3 that retention does not keep are read as they are
    // logged and never kept: a survey of thousands of drives logs megabytes
    // of them.
    SurveyLog surveyLog;
    surveyLog.keep = retention;
    surveyLog.lines = std::move(log);
    Survey survey = surveyDrives(session.host(), session.machineDrives(), &surveyLog);
    for (host::LogLine& line : session.host().takeLogLines())
        if (!retention || retention(line.level))
            surveyLog.lines.push_back(std::move(line));
    log = std::move(surveyLog.lines);
    return survey;
}

const Drive* findDrive(const Survey& survey, DriveKind kind, const std::string& key) {
    for (const Drive& drive : survey.drives)
        if (drive.kind == kind && drive.key == key)
            return &drive;
    return nullptr;
}

// The first unfinished sweep of this survey that ended at a drive not yet left out.
const SweepEnd* newEnd(const Survey& survey, const std::vector<LeftOut>& leftOut) {
    for (const SweepEnd& end : survey.sweepEnds)
        if (std::none_of(leftOut.begin(), leftOut.end(), [&](const LeftOut& out) { return out.at.key == end.key; }))
            return &end;
    return nullptr;
}

bool sweepsScsiDrives(const std::string& className) {
    const std::vector<std::string>& vendor = collector::vendorPageClasses();
    return className == collector::kRawPageClass || std::find(vendor.begin(), vendor.end(), className) != vendor.end();
}

// The failures of a survey, each naming the drive its query ended at: the
// queries that sweep the SCSI drives end where their sweeps did, in turn.
void nameFailures(Survey& survey) {
    std::size_t next = 0;
    for (QueryFailure& failure : survey.failures)
        if (sweepsScsiDrives(failure.className) && next < survey.sweepEnds.size())
            failure.device = wire::driveId(DriveKind::Scsi, survey.sweepEnds[next++].key);
}

}  // namespace

Collection collectDrives(const SessionOptions& options, const std::function<bool(int)>& retention) {
    Collection collection;
    std::vector<LeftOut> leftOut;
    std::vector<QueryFailure> failures;
    for (;;) {
        SessionOptions run = options;
#ifndef _WIN32
        std::vector<os::UnitAddress> hidden;
        for (const LeftOut& out : leftOut)
            hidden.push_back(os::UnitAddress{static_cast<std::uint8_t>(out.at.port), static_cast<std::uint8_t>(out.at.bus),
                                             static_cast<std::uint8_t>(out.at.target),
                                             static_cast<std::uint8_t>(out.at.lun)});
        os::HidingLayer* layer = nullptr;
        run.machineLayer = [&layer, hidden](os::Machine& inner) -> std::unique_ptr<os::Machine> {
            auto made = std::make_unique<os::HidingLayer>(inner, hidden);
            layer = made.get();
            return made;
        };
#endif
        Session session(run);
        Survey survey = surveyOnce(session, retention, collection.log);
        ++collection.runs;
        nameFailures(survey);
        failures.insert(failures.end(), survey.failures.begin(), survey.failures.end());

        const SweepEnd* end = survey.failures.empty() ? nullptr : newEnd(survey, leftOut);
        const QueryFailure* failure = nullptr;
        if (end)
            for (const QueryFailure& candidate : survey.failures)
                if (candidate.device == wire::driveId(DriveKind::Scsi, end->key))
                    failure = &candidate;
#ifdef _WIN32
        // The real machine cannot be asked to hide a drive: the failure is
        // named, and the drives keep what this one run gave them.
        const bool again = false;
#else
        const bool again = end && failure && layer;
#endif
        if (again) {
            LeftOut out;
            out.at = *end;
            out.end = QueryEnd{failure->className, failure->error, end->page, std::nullopt};
#ifndef _WIN32
            const os::UnitAddress address{static_cast<std::uint8_t>(end->port), static_cast<std::uint8_t>(end->bus),
                                          static_cast<std::uint8_t>(end->target), static_cast<std::uint8_t>(end->lun)};
            if (const std::optional<os::AnsweredPage> page = layer->lastPage(address);
                page && end->page && page->code == *end->page)
                out.end.pageLength = page->statedLength;
#endif
            if (const Drive* drive = findDrive(survey, DriveKind::Scsi, end->key))
                out.seen = *drive;
            out.seen.kind = DriveKind::Scsi;
            out.seen.key = end->key;
            leftOut.push_back(std::move(out));
            continue;
        }

        // The last run's drives, with those left out as the run that ended at them saw them.
        survey.failures = failures;
        for (const LeftOut& out : leftOut) {
            Drive* drive = nullptr;
            for (Drive& candidate : survey.drives)
                if (candidate.kind == DriveKind::Scsi && candidate.key == out.at.key)
                    drive = &candidate;
            if (!drive) {
                // SCSI drives come first, in the order found.
                const auto firstDisk = std::find_if(survey.drives.begin(), survey.drives.end(),
                                                    [](const Drive& d) { return d.kind != DriveKind::Scsi; });
                drive = &*survey.drives.insert(firstDisk, out.seen);
                drive->pages.clear();
            }
            if (drive->model.empty())
                drive->model = out.seen.model;
            if (drive->node.empty())
                drive->node = out.seen.node;
            drive->knownToHost = drive->knownToHost || out.seen.knownToHost;
            drive->queryErrors.clear();
            drive->endedQuery = out.end;
            // Its block device is the drive's, though the last run hid it.
            survey.unread.erase(std::remove_if(survey.unread.begin(), survey.unread.end(),
                                               [&](const UnreadDevice& device) {
                                                   return !drive->node.empty() && device.node == drive->node;
                                               }),
                                survey.unread.end());
        }
        collection.survey = std::move(survey);
        return collection;
    }
}

}  // namespace varnok::cli
