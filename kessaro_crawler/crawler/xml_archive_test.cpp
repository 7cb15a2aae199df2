// Our archive reader and writer against archives that Boost.Serialization itself
// writes and reads: the crawler's records declared once more as Boost serializes
// them, written with Boost's wide XML archive and read by ours, and the other way
// round. Boost writes a newer archive library version; ours writes version 3,
// which Boost still reads.

#include "kessaro_crawler/crawler/xml_archive.h"

#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/crawler_records.h"

#include <gtest/gtest.h>

#include <boost/archive/xml_wiarchive.hpp>
#include <boost/archive/xml_woarchive.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/version.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

// The records as Boost serializes them, item for item.
namespace boost_shapes {

// The NVP macro takes the element name from the member's name, so renaming a member in these
// structs changes the archive and breaks the match with our side.
struct DateTime {
    std::int64_t timeRaw = 0;
    template <class Archive> void serialize(Archive& archive, unsigned) {
        archive& BOOST_SERIALIZATION_NVP(timeRaw);
    }
};

// A plain record of four times and eight counters. All start at zero, so a counter that a
// conversion forgets shows up as 0 against a sample that sets it.
struct BackupStatistics1 {
    DateTime dateBackupSessionStart, dateCrawlingLastFinished, dateCrawlingLastStarted,
        dateBackupStopped;
    std::uint64_t numSegmentsPhysicallySent = 0, numSegmentsAlreadyHaveit = 0,
                  numFilesAlreadyHaveit = 0, numFilesActuallyTransferred = 0, numFilesFailed = 0,
                  numFilesSuccess = 0, numSegmentsFailed = 0,
                  numFilesTransferredAtBeginningOfSession = 0;
    template <class Archive> void serialize(Archive& archive, unsigned) {
        // The chain runs left to right and sets the order of the items. Our reader goes by
        // position, so two swapped lines would fail on the element name.
        archive& BOOST_SERIALIZATION_NVP(dateBackupSessionStart) &
            BOOST_SERIALIZATION_NVP(dateCrawlingLastFinished) &
            BOOST_SERIALIZATION_NVP(dateCrawlingLastStarted) &
            BOOST_SERIALIZATION_NVP(dateBackupStopped) &
            BOOST_SERIALIZATION_NVP(numSegmentsPhysicallySent) &
            BOOST_SERIALIZATION_NVP(numSegmentsAlreadyHaveit) &
            BOOST_SERIALIZATION_NVP(numFilesAlreadyHaveit) &
            BOOST_SERIALIZATION_NVP(numFilesActuallyTransferred) &
            BOOST_SERIALIZATION_NVP(numFilesFailed) & BOOST_SERIALIZATION_NVP(numFilesSuccess) &
            BOOST_SERIALIZATION_NVP(numSegmentsFailed) &
            BOOST_SERIALIZATION_NVP(numFilesTransferredAtBeginningOfSession);
    }
};

// Holds the value kinds that are easiest to damage in text: doubles, free text and lists of
// strings.
struct BackupStatusStatistics2Static {
    std::uint64_t numFilesBackedUp = 0, numFilesEverBackedUp = 0, numFiles = 0;
    double currentBytesPerSecIntraTransfer = 0, currentBytesPerSec = 0;
    std::wstring timeToFinishString;
    // Boost writes a list as a count, an item version in its newer archives, and then the items.
    std::list<std::wstring> backupFolders, excludeFolders;
    std::uint64_t bytesBackedUp = 0, bytesToBackup = 0;
    template <class Archive> void serialize(Archive& archive, unsigned) {
        archive& BOOST_SERIALIZATION_NVP(numFilesBackedUp) &
            BOOST_SERIALIZATION_NVP(numFilesEverBackedUp) & BOOST_SERIALIZATION_NVP(numFiles) &
            BOOST_SERIALIZATION_NVP(currentBytesPerSecIntraTransfer) &
            BOOST_SERIALIZATION_NVP(currentBytesPerSec) &
            BOOST_SERIALIZATION_NVP(timeToFinishString) & BOOST_SERIALIZATION_NVP(backupFolders) &
            BOOST_SERIALIZATION_NVP(excludeFolders) & BOOST_SERIALIZATION_NVP(bytesBackedUp) &
            BOOST_SERIALIZATION_NVP(bytesToBackup);
    }
};

// Kept an aggregate, as BoostCycle fills it with a braced list in member order; a new member in
// the middle would shift the values behind it.
struct FileBackupStatus {
    std::wstring filename;
    std::uint64_t fileSize = 0;
    DateTime lastFailedAttempt;
    std::int32_t numOfFailures = 0;
    std::int32_t resultCode = 0;
    template <class Archive> void serialize(Archive& archive, unsigned) {
        archive& BOOST_SERIALIZATION_NVP(filename) & BOOST_SERIALIZATION_NVP(fileSize) &
            BOOST_SERIALIZATION_NVP(lastFailedAttempt) & BOOST_SERIALIZATION_NVP(numOfFailures) &
            BOOST_SERIALIZATION_NVP(resultCode);
    }
};

// Nests the records above, so one cycle brings several classes into the archive, DateTime several
// times over. Only the first DateTime carries the class attributes, which tests that both sides
// number classes alike.
struct BackupCycle {
    DateTime timeBegun, TimeCompleted;
    std::int32_t Status = 0;
    BackupStatistics1 StatisticsAtCompletion;
    BackupStatusStatistics2Static RunningStatisticsAtCompletion;
    // When this list is empty, no FileBackupStatus is written and the class stays undescribed
    // until a later cycle has a failure.
    std::list<FileBackupStatus> ReportedFailures;
    template <class Archive> void serialize(Archive& archive, unsigned) {
        archive& BOOST_SERIALIZATION_NVP(timeBegun) & BOOST_SERIALIZATION_NVP(TimeCompleted) &
            BOOST_SERIALIZATION_NVP(Status) & BOOST_SERIALIZATION_NVP(StatisticsAtCompletion) &
            BOOST_SERIALIZATION_NVP(RunningStatisticsAtCompletion) &
            BOOST_SERIALIZATION_NVP(ReportedFailures);
    }
};

// The results log's list: a count and one pointer per cycle, with no item version.
struct BackupCycleList {
    // The list owns its cycles and deletes them at the end; null entries are allowed, since
    // deleting null does nothing. It must not be copied, or two lists would delete the same
    // cycles.
    std::list<BackupCycle*> cycles;
    ~BackupCycleList() {
        for (BackupCycle* cycle : cycles)
            delete cycle;
    }
    // Written by hand because Boost's own list code would add an item version. The local names
    // count and item are the element names, so they cannot be renamed freely.
    template <class Archive> void save(Archive& archive, unsigned) const {
        std::uint64_t count = cycles.size();
        archive << BOOST_SERIALIZATION_NVP(count);
        for (BackupCycle* item : cycles)
            archive << BOOST_SERIALIZATION_NVP(item);
    }
    // Boost allocates each cycle behind the pointer and the list takes it over. A null in the
    // archive leaves item null, and it is still added, so positions and the count are preserved.
    template <class Archive> void load(Archive& archive, unsigned) {
        std::uint64_t count = 0;
        archive >> BOOST_SERIALIZATION_NVP(count);
        for (std::uint64_t at = 0; at < count; ++at) {
            BackupCycle* item = nullptr;
            archive >> BOOST_SERIALIZATION_NVP(item);
            cycles.push_back(item);
        }
    }
    // Supplies the serialize member that Boost calls and sends it to save or load, depending on
    // the direction of the archive.
    BOOST_SERIALIZATION_SPLIT_MEMBER()
};

// The only record here whose items depend on the class version.
struct RuntimeConfiguration {
    std::list<std::wstring> FoldersToBackup;
    std::wstring UserName;
    std::int32_t StatusRunning = 0;
    template <class Archive> void serialize(Archive& archive, unsigned version) {
        archive& BOOST_SERIALIZATION_NVP(FoldersToBackup) & BOOST_SERIALIZATION_NVP(UserName);
        // When writing, version is the one declared by BOOST_CLASS_VERSION below, so StatusRunning
        // is included. When reading it is the archive's number, and an archive at version 1 leaves
        // StatusRunning at 0.
        if (version >= 2)
            archive& BOOST_SERIALIZATION_NVP(StatusRunning);
    }
};

// The user configuration at class version 12; a ciphered password is an array of
// 256 chars.
struct Configuration {
    // One member stands for two items: serialize names it twice, so the archive holds two dummy
    // elements in a row. On reading, the second overwrites the first.
    DateTime dummy;
    std::int32_t HttpTimeoutMs = 0;
    std::uint64_t FileLimitNew = 0;
    std::int32_t CultureID = 0;
    bool BackupRemovableDevices = false;
    // Boost writes a pair as an object with the items first and second.
    std::pair<std::int32_t, std::int32_t> MainFormLocation, MainFormSize;
    std::list<std::wstring> InstalledDevices;
    bool MainWindowMaximized = false;
    std::wstring HotkeyLetter;
    bool HotkeyDoubleModifier = false;
    DateTime dateOfLastAccountStatusPrompt;
    bool ShowingTipsPane = false;
    // A map is written in key order, each entry as a pair.
    std::map<std::wstring, std::int32_t> ExtensionsLowered;
    BackupStatistics1 Statistics;
    std::list<std::wstring> ExcludeFolders, FoldersToBackup;
    // A built-in array is written as a count of 256 and that many items, each char as a decimal
    // number.
    char PassWord[256] = {};
    std::wstring PC, UserName, serverPrefix;
    bool ExcludeRemoteFolders = false, foldersChangedFromCommandline = false;
    std::wstring ProxyUsername;
    char ProxyPassword[256] = {};
    std::int32_t ThrottleManual = 0;
    bool singleBackupFolder = false;
    std::wstring currentSingleFolder;
    std::int32_t ThrottleManualNew = 0, verboseModeStatus = 0;
    std::wstring caCertPath;
    std::list<std::wstring> ExtensionsToBackupOnlyNoDotLowercase;
    bool closeServiceWhenUICloses = false, RunAsService = false;
    std::wstring baseServerDomain;
    std::int32_t backupMode = 0;
    std::wstring localeName;
    bool enableFileSystemWatch = false, enable2FileSystemWatch = false;

    // The version is not looked at, so these items are expected whatever number the archive gives.
    // The order here is the archive's order and need not follow the member declarations.
    template <class Archive> void serialize(Archive& archive, unsigned) {
        archive& boost::serialization::make_nvp("dummy", dummy) &
            boost::serialization::make_nvp("dummy", dummy) &
            BOOST_SERIALIZATION_NVP(HttpTimeoutMs) & BOOST_SERIALIZATION_NVP(FileLimitNew) &
            BOOST_SERIALIZATION_NVP(CultureID) & BOOST_SERIALIZATION_NVP(BackupRemovableDevices) &
            BOOST_SERIALIZATION_NVP(MainFormLocation) & BOOST_SERIALIZATION_NVP(MainFormSize) &
            BOOST_SERIALIZATION_NVP(InstalledDevices) &
            BOOST_SERIALIZATION_NVP(MainWindowMaximized) & BOOST_SERIALIZATION_NVP(HotkeyLetter) &
            BOOST_SERIALIZATION_NVP(HotkeyDoubleModifier) &
            BOOST_SERIALIZATION_NVP(dateOfLastAccountStatusPrompt) &
            BOOST_SERIALIZATION_NVP(ShowingTipsPane) & BOOST_SERIALIZATION_NVP(ExtensionsLowered) &
            boost::serialization::make_nvp("BackupStatistics1", Statistics) &
            BOOST_SERIALIZATION_NVP(ExcludeFolders) & BOOST_SERIALIZATION_NVP(FoldersToBackup) &
            BOOST_SERIALIZATION_NVP(PassWord) & BOOST_SERIALIZATION_NVP(PC) &
            BOOST_SERIALIZATION_NVP(UserName) & BOOST_SERIALIZATION_NVP(serverPrefix) &
            BOOST_SERIALIZATION_NVP(ExcludeRemoteFolders) &
            BOOST_SERIALIZATION_NVP(foldersChangedFromCommandline) &
            BOOST_SERIALIZATION_NVP(ProxyUsername) & BOOST_SERIALIZATION_NVP(ProxyPassword) &
            BOOST_SERIALIZATION_NVP(ThrottleManual) & BOOST_SERIALIZATION_NVP(singleBackupFolder) &
            BOOST_SERIALIZATION_NVP(currentSingleFolder) &
            BOOST_SERIALIZATION_NVP(ThrottleManualNew) &
            BOOST_SERIALIZATION_NVP(verboseModeStatus) & BOOST_SERIALIZATION_NVP(caCertPath) &
            BOOST_SERIALIZATION_NVP(ExtensionsToBackupOnlyNoDotLowercase) &
            BOOST_SERIALIZATION_NVP(closeServiceWhenUICloses) &
            BOOST_SERIALIZATION_NVP(RunAsService) & BOOST_SERIALIZATION_NVP(baseServerDomain) &
            BOOST_SERIALIZATION_NVP(backupMode) & BOOST_SERIALIZATION_NVP(localeName) &
            BOOST_SERIALIZATION_NVP(enableFileSystemWatch) &
            BOOST_SERIALIZATION_NVP(enable2FileSystemWatch);
    }
};

} // namespace boost_shapes

// These stand outside the namespaces because the macro specialises a Boost template. Without the
// first line the version would be 0, and StatusRunning would drop out of the archive.
BOOST_CLASS_VERSION(boost_shapes::RuntimeConfiguration, 2)
BOOST_CLASS_VERSION(boost_shapes::Configuration, 12)

namespace tvn::crawler {
namespace {

// Wide characters as Boost keeps them on Linux (4 bytes) and as our archives do.
std::u16string ToUtf16(const std::wstring& text) {
    // Code points above U+FFFF need two units. U+1F600 less 0x10000 is 0xF600; its upper bits give
    // 0x3D and its lower ten 0x200, so the pair is D83D DE00.
    std::u16string result;
    for (const wchar_t character : text) {
        const auto point = static_cast<char32_t>(character);
        // Below this limit the code point and the UTF-16 unit are the same number.
        if (point < 0x10000) {
            result += static_cast<char16_t>(point);
            continue;
        }
        result += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
        result += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    }
    return result;
}

// The reverse of ToUtf16. D83D DE00 gives 0x3D shifted to 0xF400, plus 0x200, plus 0x10000, which
// is U+1F600 again. The text is expected to be well-formed UTF-16.
std::wstring ToWide(std::u16string_view text) {
    std::wstring result;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char32_t point = text[at];
        // The length test keeps a high surrogate at the very end from reading past the text; it is
        // then copied as it stands.
        if (point >= 0xD800 && point < 0xDC00 && at + 1 < text.size())
            point = 0x10000 + ((point - 0xD800) << 10) + (text[++at] - 0xDC00);
        result += static_cast<wchar_t>(point);
    }
    return result;
}

// Saves through a pointer and not by value, so the top element carries class and object numbers,
// as our BeginTop writes and expects them.
template <typename Shape> std::u16string WrittenByBoost(const char* name, const Shape* top) {
    std::wostringstream out;
    {
        // The archive must be destroyed before the stream is read, because its destructor writes
        // the closing root tag.
        boost::archive::xml_woarchive archive(out);
        archive << boost::serialization::make_nvp(name, top);
    }
    return ToUtf16(out.str());
}

// The name must equal the tag of the top element. Boost creates the object while loading, and the
// caller receives it as its owner.
template <typename Shape>
std::unique_ptr<Shape> ReadByBoost(const char* name, std::u16string_view text) {
    std::wistringstream in(ToWide(text));
    boost::archive::xml_wiarchive archive(in);
    // Loading through a pointer makes Boost allocate the object and store its address here.
    Shape* top = nullptr;
    archive >> boost::serialization::make_nvp(name, top);
    return std::unique_ptr<Shape>(top);
}

// Keeps order and duplicates, so lists can be compared element by element after the trip.
std::list<std::wstring> WideList(const std::vector<std::u16string>& texts) {
    std::list<std::wstring> result;
    for (const std::u16string& text : texts)
        result.push_back(ToWide(text));
    return result;
}

std::vector<std::u16string> OurList(const std::list<std::wstring>& texts) {
    std::vector<std::u16string> result;
    for (const std::wstring& text : texts)
        result.push_back(ToUtf16(text));
    return result;
}

// Texts that need every escape, a letter beyond the first plane and a blank edge.
const std::vector<std::u16string> awkwardFolders = {
    u"C:/Users/a&b <c> \"d\" 'e'", u"E:/\u00e9t\u00e9/\U0001F600", u" D:/trailing "};

// The status also tells the cycles apart: it is added to the completion time, so status 3 ends in
// 003 and status 4 in 004. A mixed-up order in a log is therefore noticed.
BackupCycle SampleCycle(std::int32_t status) {
    BackupCycle cycle;
    cycle.timeBegun.timeRaw = 0;
    cycle.TimeCompleted.timeRaw = 133'500'000'000'000'000 + status;
    cycle.Status = status;
    // A negative time checks that the sign survives.
    cycle.StatisticsAtCompletion.dateBackupSessionStart.timeRaw = -1;
    // This is the largest 64-bit value, 2^64 - 1, which would fail if the counter were read as a
    // signed number.
    cycle.StatisticsAtCompletion.numFilesSuccess = 18'446'744'073'709'551'615u;
    cycle.StatisticsAtCompletion.numFilesTransferredAtBeginningOfSession = 42;
    // 0.1 has no exact binary form, so it comes back equal only if enough digits are written.
    cycle.RunningStatisticsAtCompletion.currentBytesPerSec = 0.1;
    cycle.RunningStatisticsAtCompletion.currentBytesPerSecIntraTransfer = 1e-300;
    cycle.RunningStatisticsAtCompletion.timeToFinishString = u"3 h & 5 min";
    cycle.RunningStatisticsAtCompletion.backupFolders = awkwardFolders;
    // 2^40 does not fit in 32 bits.
    cycle.RunningStatisticsAtCompletion.bytesToBackup = 1ull << 40;
    // Status 0 gives a cycle without failures. Otherwise there are two: one with characters to
    // escape and a negative result code, and one with nothing but empty and zero fields.
    if (status != 0)
        cycle.ReportedFailures = {{u"C:/f<1>.doc", 7, {99}, 3, -2}, {u"", 0, {}, 0, 0}};
    return cycle;
}

// Copies our cycle into Boost's shape field by field. The caller owns the result, through a
// unique_ptr or a BackupCycleList. A new field has to be added here, in OurCycle and in
// SampleCycle, or the comparison cannot notice that it is lost.
boost_shapes::BackupCycle* BoostCycle(const BackupCycle& cycle) {
    auto* shape = new boost_shapes::BackupCycle;
    shape->timeBegun.timeRaw = cycle.timeBegun.timeRaw;
    shape->TimeCompleted.timeRaw = cycle.TimeCompleted.timeRaw;
    shape->Status = cycle.Status;
    const BackupStatistics1& statistics = cycle.StatisticsAtCompletion;
    boost_shapes::BackupStatistics1& s = shape->StatisticsAtCompletion;
    s.dateBackupSessionStart.timeRaw = statistics.dateBackupSessionStart.timeRaw;
    s.dateCrawlingLastFinished.timeRaw = statistics.dateCrawlingLastFinished.timeRaw;
    s.dateCrawlingLastStarted.timeRaw = statistics.dateCrawlingLastStarted.timeRaw;
    s.dateBackupStopped.timeRaw = statistics.dateBackupStopped.timeRaw;
    s.numSegmentsPhysicallySent = statistics.numSegmentsPhysicallySent;
    s.numSegmentsAlreadyHaveit = statistics.numSegmentsAlreadyHaveit;
    s.numFilesAlreadyHaveit = statistics.numFilesAlreadyHaveit;
    s.numFilesActuallyTransferred = statistics.numFilesActuallyTransferred;
    s.numFilesFailed = statistics.numFilesFailed;
    s.numFilesSuccess = statistics.numFilesSuccess;
    s.numSegmentsFailed = statistics.numSegmentsFailed;
    s.numFilesTransferredAtBeginningOfSession = statistics.numFilesTransferredAtBeginningOfSession;
    const BackupStatusStatistics2Static& running = cycle.RunningStatisticsAtCompletion;
    boost_shapes::BackupStatusStatistics2Static& r = shape->RunningStatisticsAtCompletion;
    r.numFilesBackedUp = running.numFilesBackedUp;
    r.numFilesEverBackedUp = running.numFilesEverBackedUp;
    r.numFiles = running.numFiles;
    r.currentBytesPerSecIntraTransfer = running.currentBytesPerSecIntraTransfer;
    r.currentBytesPerSec = running.currentBytesPerSec;
    r.timeToFinishString = ToWide(running.timeToFinishString);
    r.backupFolders = WideList(running.backupFolders);
    r.excludeFolders = WideList(running.excludeFolders);
    r.bytesBackedUp = running.bytesBackedUp;
    r.bytesToBackup = running.bytesToBackup;
    for (const FileBackupStatus& failure : cycle.ReportedFailures) {
        // The values go by position and must follow the member order of the shape: name, size,
        // time, number of failures, result code.
        shape->ReportedFailures.push_back({ToWide(failure.filename),
                                           failure.fileSize,
                                           {failure.lastFailedAttempt.timeRaw},
                                           failure.numOfFailures,
                                           failure.resultCode});
    }
    return shape;
}

// The way back from BoostCycle, needed because the shapes have no comparison of their own: the
// tests convert to our type and compare whole records.
BackupCycle OurCycle(const boost_shapes::BackupCycle& shape) {
    BackupCycle cycle;
    cycle.timeBegun.timeRaw = shape.timeBegun.timeRaw;
    cycle.TimeCompleted.timeRaw = shape.TimeCompleted.timeRaw;
    cycle.Status = shape.Status;
    const boost_shapes::BackupStatistics1& s = shape.StatisticsAtCompletion;
    BackupStatistics1& statistics = cycle.StatisticsAtCompletion;
    statistics.dateBackupSessionStart.timeRaw = s.dateBackupSessionStart.timeRaw;
    statistics.dateCrawlingLastFinished.timeRaw = s.dateCrawlingLastFinished.timeRaw;
    statistics.dateCrawlingLastStarted.timeRaw = s.dateCrawlingLastStarted.timeRaw;
    statistics.dateBackupStopped.timeRaw = s.dateBackupStopped.timeRaw;
    statistics.numSegmentsPhysicallySent = s.numSegmentsPhysicallySent;
    statistics.numSegmentsAlreadyHaveit = s.numSegmentsAlreadyHaveit;
    statistics.numFilesAlreadyHaveit = s.numFilesAlreadyHaveit;
    statistics.numFilesActuallyTransferred = s.numFilesActuallyTransferred;
    statistics.numFilesFailed = s.numFilesFailed;
    statistics.numFilesSuccess = s.numFilesSuccess;
    statistics.numSegmentsFailed = s.numSegmentsFailed;
    statistics.numFilesTransferredAtBeginningOfSession = s.numFilesTransferredAtBeginningOfSession;
    const boost_shapes::BackupStatusStatistics2Static& r = shape.RunningStatisticsAtCompletion;
    BackupStatusStatistics2Static& running = cycle.RunningStatisticsAtCompletion;
    running.numFilesBackedUp = r.numFilesBackedUp;
    running.numFilesEverBackedUp = r.numFilesEverBackedUp;
    running.numFiles = r.numFiles;
    running.currentBytesPerSecIntraTransfer = r.currentBytesPerSecIntraTransfer;
    running.currentBytesPerSec = r.currentBytesPerSec;
    running.timeToFinishString = ToUtf16(r.timeToFinishString);
    running.backupFolders = OurList(r.backupFolders);
    running.excludeFolders = OurList(r.excludeFolders);
    running.bytesBackedUp = r.bytesBackedUp;
    running.bytesToBackup = r.bytesToBackup;
    for (const boost_shapes::FileBackupStatus& failure : shape.ReportedFailures) {
        // Again by position, this time in the member order of our own FileBackupStatus.
        cycle.ReportedFailures.push_back({ToUtf16(failure.filename),
                                          failure.fileSize,
                                          {failure.lastFailedAttempt.timeRaw},
                                          failure.numOfFailures,
                                          failure.resultCode});
    }
    return cycle;
}

// The first direction: Boost produces the text and our functions read it, for a configuration, a
// single cycle and logs that are filled, empty or partly null.
TEST(XmlArchiveWithBoost, WhatBoostWritesOurReaderReads) {
    boost_shapes::RuntimeConfiguration runtime;
    runtime.FoldersToBackup = WideList(awkwardFolders);
    runtime.UserName = L"someone@example.test";
    runtime.StatusRunning = -7;
    const std::u16string runtimeText = WrittenByBoost("RuntimeConfiguration", &runtime);
    // Our reader skips an item version only from library version 4 on. If Boost wrote none, the
    // test would pass without touching that branch, so it stops here instead.
    ASSERT_NE(runtimeText.find(u"<item_version>"), std::u16string::npos)
        << "a newer archive version was expected";
    const RuntimeConfiguration readRuntime = ReadRuntimeConfigurationText(runtimeText);
    EXPECT_EQ(readRuntime.FoldersToBackup, awkwardFolders);
    EXPECT_EQ(readRuntime.UserName, u"someone@example.test");
    EXPECT_EQ(readRuntime.StatusRunning, -7);

    const BackupCycle cycle = SampleCycle(3);
    // BoostCycle returns a bare pointer; the unique_ptr frees it even when an expectation fails.
    const std::unique_ptr<boost_shapes::BackupCycle> shape(BoostCycle(cycle));
    EXPECT_EQ(ReadBackupCycleText(WrittenByBoost("ABackupCycle", shape.get())), cycle);

    // Cycles with and without failures, so the failure class first appears late.
    boost_shapes::BackupCycleList log;
    // Three different cycles in an order that is sorted neither up nor down.
    const BackupCycle cycles[] = {SampleCycle(0), SampleCycle(4), SampleCycle(3)};
    for (const BackupCycle& each : cycles)
        log.cycles.push_back(BoostCycle(each));
    const BackupCycleList read = ReadBackupLogText(WrittenByBoost("BackupLogSerialize", &log));
    // Must hold before the loop, which uses the length of one to index the other.
    ASSERT_EQ(read.size(), std::size(cycles));
    for (std::size_t at = 0; at < read.size(); ++at)
        EXPECT_EQ(*read[at], cycles[at]) << "cycle " << at;

    // An empty log still has a count of 0, and reading it must end without looking for an item.
    boost_shapes::BackupCycleList empty;
    EXPECT_TRUE(ReadBackupLogText(WrittenByBoost("BackupLogSerialize", &empty)).empty());

    // A null item stays null.
    boost_shapes::BackupCycleList withNull;
    // With the null first, the cycle class is described only at the second item, so a null must
    // not use up a class number.
    withNull.cycles = {nullptr, BoostCycle(cycles[1])};
    const BackupCycleList readWithNull = ReadBackupLogText(WrittenByBoost("BackupLogSerialize", &withNull));
    ASSERT_EQ(readWithNull.size(), 2u);
    EXPECT_EQ(readWithNull[0], nullptr);
    // Stops the test before the next line would dereference a null.
    ASSERT_NE(readWithNull[1], nullptr);
    EXPECT_EQ(*readWithNull[1], cycles[1]);
}

// The second direction: our functions produce the text and Boost checks it, covering the same
// kinds of record as the test above except the empty log.
TEST(XmlArchiveWithBoost, WhatWeWriteBoostReads) {
    RuntimeConfiguration runtime;
    runtime.FoldersToBackup = awkwardFolders;
    runtime.UserName = u"someone@example.test";
    runtime.StatusRunning = 1;
    // Our text names library version 3, so Boost looks for no item version in the lists. If one
    // side disagreed, the first list would already fail.
    const auto readRuntime = ReadByBoost<boost_shapes::RuntimeConfiguration>(
        "RuntimeConfiguration", RuntimeConfigurationText(runtime));
    EXPECT_EQ(OurList(readRuntime->FoldersToBackup), awkwardFolders);
    EXPECT_EQ(readRuntime->UserName, L"someone@example.test");
    EXPECT_EQ(readRuntime->StatusRunning, 1);

    const BackupCycle cycle = SampleCycle(3);
    const auto readCycle =
        ReadByBoost<boost_shapes::BackupCycle>("ABackupCycle", BackupCycleText(cycle));
    // Converts back to our type so that one comparison covers the whole record.
    EXPECT_EQ(OurCycle(*readCycle), cycle);

    // Our list holds shared pointers, so an entry can be null and can be shared with another list,
    // as withNull does below.
    const BackupCycleList cycles = {std::make_shared<BackupCycle>(SampleCycle(0)),
                                    std::make_shared<BackupCycle>(SampleCycle(4)),
                                    std::make_shared<BackupCycle>(SampleCycle(3))};
    const auto readLog =
        ReadByBoost<boost_shapes::BackupCycleList>("BackupLogSerialize", BackupLogText(cycles));
    // The loop below indexes cycles once per item read, so the lengths have to agree first.
    ASSERT_EQ(readLog->cycles.size(), cycles.size());
    std::size_t at = 0;
    for (const boost_shapes::BackupCycle* item : readLog->cycles)
        EXPECT_EQ(OurCycle(*item), *cycles[at++]) << "cycle " << at;

    const BackupCycleList withNull = {nullptr, cycles[1]};
    const auto readWithNull =
        ReadByBoost<boost_shapes::BackupCycleList>("BackupLogSerialize", BackupLogText(withNull));
    // Two entries are needed before front and back can be taken for the null and the cycle.
    ASSERT_EQ(readWithNull->cycles.size(), 2u);
    EXPECT_EQ(readWithNull->cycles.front(), nullptr);
    ASSERT_NE(readWithNull->cycles.back(), nullptr);
    EXPECT_EQ(OurCycle(*readWithNull->cycles.back()), *cycles[1]);
}

// Every field set apart from its default, so a field read from the wrong item shows.
Configuration SampleConfiguration() {
    Configuration c;
    c.HttpTimeoutMs = 12345;
    // 2^33 is 8589934592, which would be lost in a 32-bit field.
    c.FileLimitNew = 1ull << 33;
    c.BackupRemovableDevices = false;
    // The two pairs differ in both numbers and one is negative, so swapped items or a lost sign
    // are noticed.
    c.MainFormLocation = {-5, 7};
    c.MainFormSize = {640, 480};
    c.InstalledDevices = {u"USB\\1", u"USB\\2"};
    c.MainWindowMaximized = true;
    c.HotkeyLetter = u"K";
    c.HotkeyDoubleModifier = true;
    // Too large to pass through a double unharmed: near this value doubles are 16 apart, and the
    // final 1 would vanish.
    c.dateOfLastAccountStatusPrompt.timeRaw = 133'000'000'000'000'001;
    c.ShowingTipsPane = false;
    c.serverPrefix = u"eu.";
    c.baseServerDomain = u"example.test";
    // One key has letters outside ASCII and one value is negative, so both halves of a map entry
    // are put to the test.
    c.ExtensionsLowered = {{u".doc", 3}, {u".\u00e9t\u00e9", -1}};
    c.ExtensionsToBackupOnlyNoDotLowercase = {u"jpg", u"png"};
    c.ExcludeRemoteFolders = false;
    c.foldersChangedFromCommandline = true;
    c.localeName = u"fr-FR";
    c.BackupStatistics1.numFilesFailed = 9;
    c.BackupStatistics1.dateBackupStopped.timeRaw = 77;
    c.ExcludeFolders = {u"C:/Windows"};
    c.FoldersToBackup = awkwardFolders;
    // This text does not appear in the archive itself; it is ciphered into 256 chars first and has
    // to come back through the cipher.
    c.PassWord = u"p\u00e4ss <&> word";
    c.PC = u"DESK";
    c.UserName = u"someone@example.test";
    c.ProxyUsername = u"proxy";
    c.ProxyPassword = u"";
    c.ThrottleManualNew = 3;
    c.singleBackupFolder = true;
    c.currentSingleFolder = u"C:/one";
    c.verboseModeStatus = 2;
    c.caCertPath = u"default";
    c.closeServiceWhenUICloses = true;
    c.RunAsService = true;
    c.backupMode = 2;
    c.enable2FileSystemWatch = false;
    return c;
}

// Builds what Boost should write for the given configuration. The settings supply the cipher key
// and must be the ones used for reading later, or the passwords would not match. dummy, CultureID
// and enableFileSystemWatch are not set here and go out with their defaults.
boost_shapes::Configuration BoostConfiguration(const Configuration& c,
                                               const ConfigurationSettings& settings) {
    boost_shapes::Configuration b;
    b.HttpTimeoutMs = c.HttpTimeoutMs;
    b.FileLimitNew = c.FileLimitNew;
    b.BackupRemovableDevices = c.BackupRemovableDevices;
    b.MainFormLocation = c.MainFormLocation;
    b.MainFormSize = c.MainFormSize;
    b.InstalledDevices = WideList(c.InstalledDevices);
    b.MainWindowMaximized = c.MainWindowMaximized;
    b.HotkeyLetter = ToWide(c.HotkeyLetter);
    b.HotkeyDoubleModifier = c.HotkeyDoubleModifier;
    b.dateOfLastAccountStatusPrompt.timeRaw = c.dateOfLastAccountStatusPrompt.timeRaw;
    b.ShowingTipsPane = c.ShowingTipsPane;
    for (const auto& [extension, lowering] : c.ExtensionsLowered)
        b.ExtensionsLowered[ToWide(extension)] = lowering;
    // Only the two statistics that SampleConfiguration sets are copied. Setting another one there
    // needs a line here too, or the comparison fails.
    b.Statistics.numFilesFailed = c.BackupStatistics1.numFilesFailed;
    b.Statistics.dateBackupStopped.timeRaw = c.BackupStatistics1.dateBackupStopped.timeRaw;
    b.ExcludeFolders = WideList(c.ExcludeFolders);
    b.FoldersToBackup = WideList(c.FoldersToBackup);
    // One buffer serves both passwords, so the first result must be copied out before the second
    // call overwrites it. Its 256 chars fill the shape's array exactly.
    std::array<char, 256> ciphered{};
    // EXPECT is used because this function returns a value, and the ASSERT forms work only in
    // functions that return void.
    EXPECT_TRUE(CipherPassword(c.PassWord, settings.configurationCipherKey, ciphered));
    std::copy(ciphered.begin(), ciphered.end(), b.PassWord);
    EXPECT_TRUE(CipherPassword(c.ProxyPassword, settings.configurationCipherKey, ciphered));
    std::copy(ciphered.begin(), ciphered.end(), b.ProxyPassword);
    b.PC = ToWide(c.PC);
    b.UserName = ToWide(c.UserName);
    b.serverPrefix = ToWide(c.serverPrefix);
    b.ExcludeRemoteFolders = c.ExcludeRemoteFolders;
    b.foldersChangedFromCommandline = c.foldersChangedFromCommandline;
    b.ProxyUsername = ToWide(c.ProxyUsername);
    // Both throttle items get the same number, 3 for the sample, although our record is given only
    // the newer one here.
    b.ThrottleManual = c.ThrottleManualNew;
    b.singleBackupFolder = c.singleBackupFolder;
    b.currentSingleFolder = ToWide(c.currentSingleFolder);
    b.ThrottleManualNew = c.ThrottleManualNew;
    b.verboseModeStatus = c.verboseModeStatus;
    b.caCertPath = ToWide(c.caCertPath);
    b.ExtensionsToBackupOnlyNoDotLowercase = WideList(c.ExtensionsToBackupOnlyNoDotLowercase);
    b.closeServiceWhenUICloses = c.closeServiceWhenUICloses;
    b.RunAsService = c.RunAsService;
    b.baseServerDomain = ToWide(c.baseServerDomain);
    b.backupMode = c.backupMode;
    b.localeName = ToWide(c.localeName);
    b.enable2FileSystemWatch = c.enable2FileSystemWatch;
    return b;
}

// Takes one configuration through both directions. The shape serves twice: as the source of
// Boost's text and as the expected result when Boost reads ours.
TEST(XmlArchiveWithBoost, TheUserConfigurationReadsBothWays) {
    // One settings object is used for ciphering, reading and writing, so the key is the same
    // throughout.
    const ConfigurationSettings settings;
    const Configuration configuration = SampleConfiguration();
    const boost_shapes::Configuration shape = BoostConfiguration(configuration, settings);
    // Boost writes the ciphered passwords as plain arrays, without class attributes.
    Configuration read;
    // ArchiveError does not derive from std::exception, so the test framework could not show its
    // text by itself. Catching it here reports the message and lets the second direction still
    // run.
    try {
        read = ReadConfigurationText(WrittenByBoost("Configuration", &shape), settings);
    } catch (const ArchiveError& error) {
        ADD_FAILURE() << error.what();
    }
    // After a failed read this compares a default record and fails as well.
    EXPECT_EQ(read, configuration);

    const auto back = ReadByBoost<boost_shapes::Configuration>(
        "Configuration", ConfigurationText(configuration, settings));
    const boost_shapes::Configuration& b = *back;
    // Both sides are Boost shapes with wide strings, so the fields compare directly without
    // conversion. Only selected fields are checked; the full comparison is the one above.
    EXPECT_EQ(b.HttpTimeoutMs, shape.HttpTimeoutMs);
    EXPECT_EQ(b.MainFormLocation, shape.MainFormLocation);
    EXPECT_EQ(b.MainFormSize, shape.MainFormSize);
    EXPECT_EQ(b.InstalledDevices, shape.InstalledDevices);
    EXPECT_EQ(b.ExtensionsLowered, shape.ExtensionsLowered);
    // 9 is the count set in SampleConfiguration, reached here through the item named
    // BackupStatistics1.
    EXPECT_EQ(b.Statistics.numFilesFailed, 9u);
    EXPECT_EQ(b.FoldersToBackup, shape.FoldersToBackup);
    // Compares all 256 chars. EXPECT_EQ on two char arrays would compare their addresses. It
    // relies on the cipher giving the same result for the same password and key.
    EXPECT_TRUE(
        std::equal(std::begin(b.PassWord), std::end(b.PassWord), std::begin(shape.PassWord)));
    EXPECT_TRUE(std::equal(std::begin(b.ProxyPassword), std::end(b.ProxyPassword),
                           std::begin(shape.ProxyPassword)));
    EXPECT_EQ(b.UserName, shape.UserName);
    EXPECT_EQ(b.ExtensionsToBackupOnlyNoDotLowercase, shape.ExtensionsToBackupOnlyNoDotLowercase);
    EXPECT_EQ(b.baseServerDomain, shape.baseServerDomain);
    EXPECT_EQ(b.localeName, shape.localeName);
    // This is the last item of the archive, so reaching it means that the items before it were
    // consumed in step.
    EXPECT_EQ(b.enable2FileSystemWatch, false);
    EXPECT_EQ(b.RunAsService, true);
}

} // namespace
} // namespace tvn::crawler
