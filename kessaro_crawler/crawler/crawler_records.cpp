/*
 * Converts backup cycles, their statistics and their failure lists to archive text and back. Each
 * record type has a SaveItem and LoadItem pair that opens a named object, handles its fields in
 * one fixed order and closes it under the same name; larger records call the pairs of the records
 * they contain. The four functions at the end own the archive and wrap the content in a top
 * object, either for a list of cycles or for a single one. Field names and order are the contract
 * between the two sides, so a change to one function of a pair needs the same change in the other.
 */
#include "kessaro_crawler/crawler/crawler_records.h"

#include <limits>

namespace tvn::crawler {

namespace {

// Saving and loading a type use the same constant, so the two directions cannot drift apart in how
// they describe it.
constexpr ArchiveClass DateTimeClass{"DateTime", 0, false};
constexpr ArchiveClass Statistics1Class{"BackupStatistics1", 0, false};
constexpr ArchiveClass Statistics2Class{"BackupStatusStatistics2Static", 0, false};
constexpr ArchiveClass FileStatusClass{"FileBackupStatus", 0, false};
constexpr ArchiveClass FileStatusListClass{"list<FileBackupStatus>", 0, false};
constexpr ArchiveClass CycleClass{"BackupCycle", 0, true};
constexpr ArchiveClass CycleListClass{"list<BackupCycle*>", 0, true};
constexpr ArchiveClass StringListClass{"list<wstring>", 0, false};

// The range given to the reader for fields kept as std::int32_t. It matches what the casts after
// those reads can hold without changing the value.
constexpr std::int32_t RecordInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t RecordInt32Max = std::numeric_limits<std::int32_t>::max();

// The two folder lists go through the overload for string vectors, which nests each as an object
// with its own count between the plain fields.
void SaveItem(XmlArchiveWriter& archive, std::u16string_view name, const BackupStatusStatistics2Static& value) {
    archive.BeginObject(name, Statistics2Class);
    archive.Unsigned(u"numFilesBackedUp", value.numFilesBackedUp);
    archive.Unsigned(u"numFilesEverBackedUp", value.numFilesEverBackedUp);
    archive.Unsigned(u"numFiles", value.numFiles);
    archive.Double(u"currentBytesPerSecIntraTransfer", value.currentBytesPerSecIntraTransfer);
    archive.Double(u"currentBytesPerSec", value.currentBytesPerSec);
    archive.String(u"timeToFinishString", value.timeToFinishString);
    SaveItem(archive, u"backupFolders", value.backupFolders);
    SaveItem(archive, u"excludeFolders", value.excludeFolders);
    archive.Unsigned(u"bytesBackedUp", value.bytesBackedUp);
    archive.Unsigned(u"bytesToBackup", value.bytesToBackup);
    archive.End(name);
}

// Fills an existing record field by field in the order SaveItem writes them. Values already read
// stay in place if a later read throws.
void LoadItem(XmlArchiveReader& archive, std::u16string_view name, BackupStatusStatistics2Static& value) {
    archive.BeginObject(name, Statistics2Class);
    value.numFilesBackedUp = archive.Unsigned(u"numFilesBackedUp");
    value.numFilesEverBackedUp = archive.Unsigned(u"numFilesEverBackedUp");
    value.numFiles = archive.Unsigned(u"numFiles");
    value.currentBytesPerSecIntraTransfer = archive.Double(u"currentBytesPerSecIntraTransfer");
    value.currentBytesPerSec = archive.Double(u"currentBytesPerSec");
    value.timeToFinishString = archive.String(u"timeToFinishString");
    LoadItem(archive, u"backupFolders", value.backupFolders);
    LoadItem(archive, u"excludeFolders", value.excludeFolders);
    value.bytesBackedUp = archive.Unsigned(u"bytesBackedUp");
    value.bytesToBackup = archive.Unsigned(u"bytesToBackup");
    archive.End(name);
}

// The failure count and result code are written as signed integers, unlike the size, so a negative
// code keeps its sign.
void SaveItem(XmlArchiveWriter& archive, std::u16string_view name, const FileBackupStatus& value) {
    archive.BeginObject(name, FileStatusClass);
    archive.String(u"filename", value.filename);
    archive.Unsigned(u"fileSize", value.fileSize);
    SaveItem(archive, u"lastFailedAttempt", value.lastFailedAttempt);
    archive.Integer(u"numOfFailures", value.numOfFailures);
    archive.Integer(u"resultCode", value.resultCode);
    archive.End(name);
}

void LoadItem(XmlArchiveReader& archive, std::u16string_view name, FileBackupStatus& value) {
    archive.BeginObject(name, FileStatusClass);
    value.filename = archive.String(u"filename");
    value.fileSize = archive.Unsigned(u"fileSize");
    LoadItem(archive, u"lastFailedAttempt", value.lastFailedAttempt);
    // The reader is given the 32-bit limits because its result is narrowed here.
    value.numOfFailures = static_cast<std::int32_t>(archive.Integer(u"numOfFailures", RecordInt32Min, RecordInt32Max));
    value.resultCode = static_cast<std::int32_t>(archive.Integer(u"resultCode", RecordInt32Min, RecordInt32Max));
    archive.End(name);
}

// Writes the fields without opening or closing an object for the cycle itself. The caller does
// that, which lets the same body serve as a list item and as the top object of a single cycle.
void SaveCycleBody(XmlArchiveWriter& archive, const BackupCycle& cycle) {
    SaveItem(archive, u"timeBegun", cycle.timeBegun);
    SaveItem(archive, u"TimeCompleted", cycle.TimeCompleted);
    archive.Integer(u"Status", cycle.Status);
    SaveItem(archive, u"StatisticsAtCompletion", cycle.StatisticsAtCompletion);
    SaveItem(archive, u"RunningStatisticsAtCompletion", cycle.RunningStatisticsAtCompletion);
    archive.BeginObject(u"ReportedFailures", FileStatusListClass);
    // The count comes before the items because the loading side needs it to know how many to read.
    // An empty list is a count of 0 with no items.
    archive.Unsigned(u"count", cycle.ReportedFailures.size());
    for (const FileBackupStatus& failure : cycle.ReportedFailures)
        SaveItem(archive, u"item", failure);
    archive.End(u"ReportedFailures");
}

// Counterpart of SaveCycleBody; the caller must already have opened the object that holds the
// cycle.
void LoadCycleBody(XmlArchiveReader& archive, BackupCycle& cycle) {
    LoadItem(archive, u"timeBegun", cycle.timeBegun);
    LoadItem(archive, u"TimeCompleted", cycle.TimeCompleted);
    cycle.Status = static_cast<std::int32_t>(archive.Integer(u"Status", RecordInt32Min, RecordInt32Max));
    LoadItem(archive, u"StatisticsAtCompletion", cycle.StatisticsAtCompletion);
    LoadItem(archive, u"RunningStatisticsAtCompletion", cycle.RunningStatisticsAtCompletion);
    archive.BeginObject(u"ReportedFailures", FileStatusListClass);
    const std::uint64_t count = archive.Count(true);
    // Without this, loading into a cycle that already has failures would add to them instead of
    // replacing them.
    cycle.ReportedFailures.clear();
    for (std::uint64_t i = 0; i < count; ++i)
        LoadItem(archive, u"item", cycle.ReportedFailures.emplace_back());
    archive.End(u"ReportedFailures");
}

} // namespace

// Starts a new session at the given time and sets the eight counters to zero. The two crawling
// dates and the date the backup stopped are kept, as they do not belong to the session being
// started.
void BackupStatistics1::Reset(DateTime now) {
    dateBackupSessionStart = now;
    numSegmentsPhysicallySent = numSegmentsAlreadyHaveit = numFilesAlreadyHaveit = 0;
    numFilesActuallyTransferred = numFilesFailed = numFilesSuccess = numSegmentsFailed = 0;
    numFilesTransferredAtBeginningOfSession = 0;
}

// A date is an object with a single integer inside, so a record that contains one nests an object
// rather than a plain field.
void SaveItem(XmlArchiveWriter& archive, std::u16string_view name, const DateTime& value) {
    archive.BeginObject(name, DateTimeClass);
    archive.Integer(u"timeRaw", value.timeRaw);
    archive.End(name);
}

void LoadItem(XmlArchiveReader& archive, std::u16string_view name, DateTime& value) {
    archive.BeginObject(name, DateTimeClass);
    // The full 64-bit range is allowed, so negative values are accepted like any other.
    value.timeRaw = archive.Integer(u"timeRaw", std::numeric_limits<std::int64_t>::min(),
                                    std::numeric_limits<std::int64_t>::max());
    archive.End(name);
}

// Writes the four dates as nested objects first, then the eight counters that Reset clears.
void SaveItem(XmlArchiveWriter& archive, std::u16string_view name, const BackupStatistics1& value) {
    archive.BeginObject(name, Statistics1Class);
    SaveItem(archive, u"dateBackupSessionStart", value.dateBackupSessionStart);
    SaveItem(archive, u"dateCrawlingLastFinished", value.dateCrawlingLastFinished);
    SaveItem(archive, u"dateCrawlingLastStarted", value.dateCrawlingLastStarted);
    SaveItem(archive, u"dateBackupStopped", value.dateBackupStopped);
    archive.Unsigned(u"numSegmentsPhysicallySent", value.numSegmentsPhysicallySent);
    archive.Unsigned(u"numSegmentsAlreadyHaveit", value.numSegmentsAlreadyHaveit);
    archive.Unsigned(u"numFilesAlreadyHaveit", value.numFilesAlreadyHaveit);
    archive.Unsigned(u"numFilesActuallyTransferred", value.numFilesActuallyTransferred);
    archive.Unsigned(u"numFilesFailed", value.numFilesFailed);
    archive.Unsigned(u"numFilesSuccess", value.numFilesSuccess);
    archive.Unsigned(u"numSegmentsFailed", value.numSegmentsFailed);
    archive.Unsigned(u"numFilesTransferredAtBeginningOfSession", value.numFilesTransferredAtBeginningOfSession);
    archive.End(name);
}

// Replaces every field that SaveItem writes, including the dates that Reset leaves alone.
void LoadItem(XmlArchiveReader& archive, std::u16string_view name, BackupStatistics1& value) {
    archive.BeginObject(name, Statistics1Class);
    LoadItem(archive, u"dateBackupSessionStart", value.dateBackupSessionStart);
    LoadItem(archive, u"dateCrawlingLastFinished", value.dateCrawlingLastFinished);
    LoadItem(archive, u"dateCrawlingLastStarted", value.dateCrawlingLastStarted);
    LoadItem(archive, u"dateBackupStopped", value.dateBackupStopped);
    value.numSegmentsPhysicallySent = archive.Unsigned(u"numSegmentsPhysicallySent");
    value.numSegmentsAlreadyHaveit = archive.Unsigned(u"numSegmentsAlreadyHaveit");
    value.numFilesAlreadyHaveit = archive.Unsigned(u"numFilesAlreadyHaveit");
    value.numFilesActuallyTransferred = archive.Unsigned(u"numFilesActuallyTransferred");
    value.numFilesFailed = archive.Unsigned(u"numFilesFailed");
    value.numFilesSuccess = archive.Unsigned(u"numFilesSuccess");
    value.numSegmentsFailed = archive.Unsigned(u"numSegmentsFailed");
    value.numFilesTransferredAtBeginningOfSession = archive.Unsigned(u"numFilesTransferredAtBeginningOfSession");
    archive.End(name);
}

// Two folders give a count of 2 and then two fields that are both named item; their order in the
// vector is their order in the text.
void SaveItem(XmlArchiveWriter& archive, std::u16string_view name, const std::vector<std::u16string>& value) {
    archive.BeginObject(name, StringListClass);
    archive.Unsigned(u"count", value.size());
    for (const std::u16string& text : value)
        archive.String(u"item", text);
    archive.End(name);
}

void LoadItem(XmlArchiveReader& archive, std::u16string_view name, std::vector<std::u16string>& value) {
    archive.BeginObject(name, StringListClass);
    const std::uint64_t count = archive.Count(true);
    // The strings are gathered in a separate vector, so the target keeps its old contents until
    // the last one has been read.
    std::vector<std::u16string> items;
    for (std::uint64_t i = 0; i < count; ++i)
        items.push_back(archive.String(u"item"));
    value = std::move(items);
    archive.End(name);
}

std::u16string BackupLogText(const BackupCycleList& cycles) {
    XmlArchiveWriter archive;
    archive.BeginTop(u"BackupLogSerialize", CycleListClass);
    // Null entries are counted as well. A list of one cycle and one null gives a count of 2, then
    // one full item and one null item, so positions survive the round trip.
    archive.Unsigned(u"count", cycles.size());
    for (const auto& cycle : cycles) {
        if (!cycle) {
            archive.NullPointer(u"item");
            // A null item is complete after this call and has no End, so the rest of the loop body
            // must be skipped.
            continue;
        }
        // Just the name and class are passed, not the address, so a cycle that is in the list
        // twice is written in full twice and comes back as two separate objects.
        archive.BeginPointer(u"item", CycleClass);
        SaveCycleBody(archive, *cycle);
        archive.End(u"item");
    }
    archive.End(u"BackupLogSerialize");
    return archive.Finish();
}

BackupCycleList ReadBackupLogText(std::u16string_view text) {
    XmlArchiveReader archive(text);
    archive.BeginTop(u"BackupLogSerialize", CycleListClass);
    // The top list passes false here, whereas the lists nested in records pass true.
    const std::uint64_t count = archive.Count(false);
    BackupCycleList cycles;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!archive.BeginPointer(u"item", CycleClass)) {
            // An item that is not opened stands for a null pointer. It is kept as an empty entry,
            // and End must not be called for it.
            cycles.emplace_back();
            continue;
        }
        // Every item gets an object of its own, and it joins the list after it has been read
        // completely.
        auto cycle = std::make_shared<BackupCycle>();
        LoadCycleBody(archive, *cycle);
        archive.End(u"item");
        cycles.push_back(std::move(cycle));
    }
    archive.End(u"BackupLogSerialize");
    // Finish follows the End of the top object, in reading as in writing.
    archive.Finish();
    return cycles;
}

std::u16string BackupCycleText(const BackupCycle& cycle) {
    XmlArchiveWriter archive;
    // The top name and class differ from those of the list, so this text is meant for
    // ReadBackupCycleText and not for ReadBackupLogText.
    archive.BeginTop(u"ABackupCycle", CycleClass);
    SaveCycleBody(archive, cycle);
    archive.End(u"ABackupCycle");
    return archive.Finish();
}

BackupCycle ReadBackupCycleText(std::u16string_view text) {
    XmlArchiveReader archive(text);
    archive.BeginTop(u"ABackupCycle", CycleClass);
    // Loading starts from a fresh cycle and returns it by value, so nothing is shared with earlier
    // results.
    BackupCycle cycle;
    LoadCycleBody(archive, cycle);
    archive.End(u"ABackupCycle");
    archive.Finish();
    return cycle;
}

} // namespace tvn::crawler
