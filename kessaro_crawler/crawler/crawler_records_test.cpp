/*
 * Pins down the archive text of the backup results log and its byte form, and checks that the
 * reader gives back what the writer made and answers damaged input with ArchiveError. SampleCycle
 * supplies the records, the text functions turn them into archives, and the tests compare that
 * text, read it back, or alter it first through Replaced. Expected strings spell out tabs,
 * newlines and attribute order, so a change in the writer's layout shows up here. The tests share
 * no mutable state and can run in any order.
 */
#include "kessaro_crawler/crawler/crawler_records.h"

#include <gtest/gtest.h>

#include <string>

namespace tvn::crawler {
namespace {

// The version="3" here is the archive library's version, not a class version. It is the first such
// text in an archive, which the Replaced calls below rely on.
constexpr std::u16string_view Header =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    u"<!DOCTYPE boost_serialization>\n"
    u"<boost_serialization signature=\"serialization::archive\" version=\"3\">\n";

// The values expose lossy conversions. 131999999999999999 lies above 2^53, so a detour through
// double would round it to 132000000000000000; bytesToBackup is the largest unsigned 64-bit value;
// the finish string holds all five characters that XML escapes; one result code is negative.
BackupCycle SampleCycle(std::int32_t status) {
    BackupCycle cycle;
    cycle.TimeCompleted.timeRaw = 132000000000000000;
    cycle.Status = status;
    cycle.StatisticsAtCompletion.numFilesSuccess = 12;
    cycle.StatisticsAtCompletion.dateBackupSessionStart.timeRaw = 131999999999999999;
    cycle.RunningStatisticsAtCompletion.currentBytesPerSec = 0.1;
    cycle.RunningStatisticsAtCompletion.timeToFinishString = u"<1 min> & \"so\" 'on'";
    cycle.RunningStatisticsAtCompletion.backupFolders = {u"C:\\Users\\me", u"D:\\"};
    cycle.RunningStatisticsAtCompletion.bytesToBackup = 18446744073709551615u;
    cycle.ReportedFailures = {{u"C:\\a.txt", 5, {7}, 2, 31}, {u"C:\\b.txt", 0, {}, 1, -4}};
    return cycle;
}

// Overlapping matches count too, since the search resumes one character after the last hit: "aa"
// occurs twice in "aaa".
std::size_t Occurrences(std::u16string_view text, std::u16string_view what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::u16string_view::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(XmlArchive, LayoutOfNestedItems) {
    XmlArchiveWriter archive;
    archive.BeginTop(u"Top", {"Top", 2, true});
    archive.BeginObject(u"Inner", {"Inner", 1, false});
    archive.Integer(u"count", 1);
    // As a signed 8-bit char, 200 becomes 200 - 256 = -56, and the archive holds that number
    // instead of a character.
    archive.Char(u"item", static_cast<char>(200));
    archive.End(u"Inner");
    // The class was described at its first use, so this element carries no class attributes
    // although its tag is a different one.
    archive.BeginObject(u"Again", {"Inner", 1, false});
    // The expected text has 17 significant digits, which is enough to read a double back exactly.
    archive.Double(u"d", 0.1);
    archive.End(u"Again");
    archive.Bool(u"b", true);
    archive.String(u"s", u"a<b>&\"c\"'d'");
    archive.NullPointer(u"p");
    archive.End(u"Top");
    EXPECT_EQ(archive.Finish(), std::u16string(Header) +
                                    u"<Top class_id=\"0\" tracking_level=\"1\" version=\"2\" object_id=\"_0\">\n"
                                    u"\t<Inner class_id=\"1\" tracking_level=\"0\" version=\"1\">\n"
                                    u"\t\t<count>1</count>\n"
                                    u"\t\t<item>-56</item>\n"
                                    u"\t</Inner>\n"
                                    u"\t<Again>\n"
                                    u"\t\t<d>0.10000000000000001</d>\n"
                                    u"\t</Again>\n"
                                    u"\t<b>1</b>\n"
                                    u"\t<s>a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;</s>\n"
                                    u"\t<p class_id=\"-1\"></p>\n"
                                    u"</Top>\n"
                                    u"</boost_serialization>");
}

TEST(BackupLog, FirstCycleDescribesItsClassAndLaterOnesReferToIt) {
    const BackupCycleList cycles{std::make_shared<BackupCycle>(SampleCycle(3)),
                                 std::make_shared<BackupCycle>(SampleCycle(4))};
    const std::u16string text = BackupLogText(cycles);
    // Class numbers follow first appearance: the log is 0, the cycle 1 and DateTime 2.
    // TimeCompleted is the second DateTime, so its tag stands bare.
    EXPECT_TRUE(text.starts_with(std::u16string(Header) +
                                 u"<BackupLogSerialize class_id=\"0\" tracking_level=\"1\" version=\"0\" "
                                 u"object_id=\"_0\">\n\t<count>2</count>\n"
                                 u"\t<item class_id=\"1\" tracking_level=\"1\" version=\"0\" object_id=\"_1\">\n"
                                 u"\t\t<timeBegun class_id=\"2\" tracking_level=\"0\" version=\"0\">\n"
                                 u"\t\t\t<timeRaw>0</timeRaw>\n\t\t</timeBegun>\n"
                                 u"\t\t<TimeCompleted>\n\t\t\t<timeRaw>132000000000000000</timeRaw>\n"));
    // The second cycle refers to class 1 instead of describing it again, yet gets an object number
    // of its own because cycles are tracked.
    EXPECT_EQ(Occurrences(text, u"<item class_id_reference=\"1\" object_id=\"_2\">"), 1u);
    EXPECT_EQ(Occurrences(text, u"<currentBytesPerSec>0.10000000000000001</currentBytesPerSec>"), 2u);
    EXPECT_TRUE(text.ends_with(u"\t</item>\n</BackupLogSerialize>\n</boost_serialization>"));
}

TEST(BackupLog, RoundTrips) {
    // Covers the empty list, a single cycle, and a null between two cycles, which must come back
    // as null in the same place.
    const BackupCycleList cases[] = {
        {},
        {std::make_shared<BackupCycle>(SampleCycle(1))},
        {std::make_shared<BackupCycle>(SampleCycle(0)), nullptr, std::make_shared<BackupCycle>()},
    };
    for (const BackupCycleList& cycles : cases) {
        const BackupCycleList loaded = ReadBackupLogText(BackupLogText(cycles));
        ASSERT_EQ(loaded.size(), cycles.size());
        for (std::size_t i = 0; i < cycles.size(); ++i) {
            // This must be fatal: if only one side were null, the comparison below would
            // dereference a null pointer.
            ASSERT_EQ(loaded[i] == nullptr, cycles[i] == nullptr) << i;
            if (cycles[i]) {
                EXPECT_EQ(*loaded[i], *cycles[i]) << i;
            }
        }
    }
}

TEST(BackupLog, CycleWithoutFailuresGivesTheirClassNoNumber) {
    const std::u16string text = BackupCycleText(BackupCycle{});
    EXPECT_NE(text.find(u"<ReportedFailures class_id=\"5\" tracking_level=\"0\" version=\"0\">\n"
                        u"\t\t<count>0</count>\n\t</ReportedFailures>"),
              std::u16string::npos);
    // Class 6 would go to the failure record, but a class gets its number only when its first
    // object is written, and this list is empty.
    EXPECT_EQ(text.find(u"class_id=\"6\""), std::u16string::npos);
    EXPECT_EQ(ReadBackupCycleText(text), BackupCycle{});
    const BackupCycle sample = SampleCycle(2);
    EXPECT_EQ(ReadBackupCycleText(BackupCycleText(sample)), sample);
}

TEST(BackupLog, EveryTruncationIsRefused) {
    const std::u16string text =
        BackupLogText({std::make_shared<BackupCycle>(SampleCycle(3)), std::make_shared<BackupCycle>()});
    // Stops one short of the full text, which is valid. The longest prefix lacks just the final
    // '>' of the closing tag and must still be refused.
    for (std::size_t length = 0; length < text.size(); ++length)
        EXPECT_THROW(ReadBackupLogText(text.substr(0, length)), ArchiveError) << length;
}

// Changes the first match only, so each pattern has to be specific enough to hit the intended
// place.
std::u16string Replaced(std::u16string text, std::u16string_view from, std::u16string_view to) {
    const auto at = text.find(from);
    // The failed check does not return; replace then throws std::out_of_range at npos, so no case
    // goes on with an unaltered sample.
    EXPECT_NE(at, std::u16string::npos) << "sample lacks the text to replace";
    return text.replace(at, from.size(), to);
}

// Each case damages one valid archive in a single place, so a refusal can be traced to that
// change.
TEST(BackupLog, HostileArchivesAreRefused) {
    const std::u16string good = BackupLogText({std::make_shared<BackupCycle>(SampleCycle(3))});
    std::u16string deep;
    // None of these 100000 elements is closed. A reader that recursed once per element could
    // exhaust its stack here instead of throwing.
    for (int i = 0; i < 100000; ++i)
        deep += u"<item>";
    const struct {
        const char* what;
        std::u16string text;
    } cases[] = {
        {"later archive library", Replaced(good, u"version=\"3\"", u"version=\"99\"")},
        {"no version", Replaced(good, u"version=\"3\"", u"")},
        {"wrong signature", Replaced(good, u"serialization::archive", u"serialization::other")},
        {"newer class version", Replaced(good, u"tracking_level=\"1\" version=\"0\" object_id=\"_1\"",
                                         u"tracking_level=\"1\" version=\"5\" object_id=\"_1\"")},
        {"huge count", Replaced(good, u"<count>1</count>", u"<count>18446744073709551615</count>")},
        {"count beyond the items", Replaced(good, u"<count>1</count>", u"<count>2</count>")},
        {"negative count", Replaced(good, u"<count>1</count>", u"<count>-1</count>")},
        {"deep nesting", Replaced(good, u"<count>1</count>", deep)},
        {"wrong end tag", Replaced(good, u"</timeBegun>", u"</timeBegan>")},
        {"unknown escape", Replaced(good, u"&amp;", u"&bogus;")},
        {"class number out of order", Replaced(good, u"class_id=\"2\"", u"class_id=\"5\"")},
        {"number with garbage", Replaced(good, u"<Status>3</Status>", u"<Status>3x</Status>")},
        {"status beyond 32 bits", Replaced(good, u"<Status>3</Status>", u"<Status>4294967296</Status>")},
        {"text after the archive", good + u"<more/>"},
        {"not an archive", u"hello"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(ReadBackupLogText(c.text), ArchiveError) << c.what;
}

TEST(BackupLog, LaterLibraryVersionsCarryItemVersions) {
    BackupCycle cycle;
    cycle.ReportedFailures = {{u"C:\\x", 1, {}, 1, 1}};
    std::u16string text = BackupCycleText(cycle);
    // Raises only the library version in the header; the classes keep version 0. The loop then
    // adds the extra element directly after each count, where 8 is the length of "</count>".
    text = Replaced(text, u"version=\"3\"", u"version=\"4\"");
    // Every collection of a single cycle is one that carries them.
    for (auto at = text.find(u"</count>"); at != std::u16string::npos; at = text.find(u"</count>", at + 1))
        text.insert(at + 8, u"<item_version>0</item_version>");
    // Catching the error here puts the reader's own message into the test report.
    try {
        EXPECT_EQ(ReadBackupCycleText(text), cycle);
    } catch (const ArchiveError& error) {
        ADD_FAILURE() << error.what();
    }
}

TEST(ArchiveFile, BytesAreUtf16LittleEndianWithAnOptionalNul) {
    // The length is passed explicitly because the bytes contain NULs, which would otherwise end
    // the literal early. U+00E9 becomes E9 00, low byte first.
    EXPECT_EQ(ArchiveBytes(u"<\u00e9", false), std::string("<\0\xe9\0", 4));
    EXPECT_EQ(ArchiveBytes(u"<", true), std::string("<\0\0\0", 4));
    // The closing NUL unit is dropped on reading, while three bytes cannot form whole 16-bit units
    // and are refused.
    EXPECT_EQ(ArchiveText(std::string("<\0\xe9\0\0\0", 6)), u"<\u00e9");
    EXPECT_THROW(ArchiveText(std::string("<\0\0", 3)), ArchiveError);
}

} // namespace
} // namespace tvn::crawler
