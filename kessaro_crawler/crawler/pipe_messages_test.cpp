/*
 * Pins the byte layout of the outgoing messages, with offsets and lengths written out as numbers,
 * so that a changed layout fails here. One table checks every header; the other tests read single
 * fields back through small helpers and then demand that bytes outside the named ranges are zero,
 * which catches stray writes and leftovers in gaps. The last test checks that a batch is its
 * header followed by the unchanged messages.
 */
#include "kessaro_crawler/crawler/pipe_messages.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace tvn::crawler {
namespace {

// Goes from the highest byte down, shifting what it has by eight each time, so the byte at `at`
// ends up lowest.
std::int64_t Int64At(const PipeMessageBytes& message, std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | message[at + static_cast<std::size_t>(i)];
    return static_cast<std::int64_t>(value);
}

// Stops at the first unit whose two bytes are both zero; it has no bound of its own, so the text
// read must be terminated inside the message.
std::u16string TextAt(const PipeMessageBytes& message, std::size_t at) {
    std::u16string text;
    for (; message[at] != 0 || message[at + 1] != 0; at += 2)
        text.push_back(static_cast<char16_t>(message[at] | message[at + 1] << 8));
    return text;
}

// Every byte outside the named ranges is zero.
void ExpectZeroOutside(const PipeMessageBytes& message, std::vector<std::pair<std::size_t, std::size_t>> named) {
    // The header is exempt in every call, as its length and type are not zero. The vector is a
    // copy, so the caller's list is unaffected.
    named.push_back({0, 12});
    for (std::size_t i = 0; i < message.size(); ++i) {
        bool inside = false;
        // Ranges are half-open: {12, 28} covers bytes 12 to 27.
        for (const auto& [from, to] : named)
            inside = inside || (i >= from && i < to);
        if (inside)
            continue;
        ASSERT_EQ(message[i], 0) << "at " << i;
    }
}

TEST(PipeMessageLayout, HeaderLengthTypeAndTagOfEveryMessage) {
    struct Case {
        const char* what;
        PipeMessageBytes message;
        std::uint32_t length;
        std::int32_t type;
        std::int32_t tag;
    } cases[] = {
        {"string", PipeMessageString(u"x"), 2012, 100, -1},
        {"status report", PipeStatusReport({}), 120, 106, -1},
        {"launch address", PipeMessageLaunchURL(u"a", u"b", false), 22096, 108, -1},
        {"backup activated", PipeMessageBackupActivated(), 12, 109, -1},
        {"backup suspended", PipeMessageBackupSuspended(), 12, 110, -1},
        {"file notification", PipeMessageFileNotification(u"p", u"r", 1, true), 2420, 112, -1},
        {"progress", PipeMessageProgressNotification(u"p", 0.5f), 2016, 113, -1},
        {"active state changed", PipeMessageActiveStateChanged(), 12, 118, -1},
        {"file info", PipeMessageFileInfoResponse(77, std::nullopt), 2160, 121, 77},
        {"cycle not found", PipeMessageBackupCycleResponse(5, std::nullopt), 24, 125, 5},
        {"cycle found", PipeMessageBackupCycleResponse(6, u"<a/>"), 24, 125, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to stop the test on a mismatch, because the reads below need a complete header.
        ASSERT_EQ(c.message.size(), c.length);
        EXPECT_EQ(ReadPipeUint32(c.message.data()), c.length);
        EXPECT_EQ(ReadPipeInt32(c.message.data() + 4), c.type);
        EXPECT_EQ(ReadPipeInt32(c.message.data() + 8), c.tag);
    }
}

TEST(PipeMessageLayout, TextsAreCutToTheirFieldWithTheTerminatorKept) {
    // One unit more than fits: the field has 1000 units and the last is kept for the terminator,
    // so 999 survive.
    const std::u16string thousand(1000, u'a');
    const PipeMessageBytes message = PipeMessageString(thousand);
    EXPECT_EQ(TextAt(message, 12), thousand.substr(0, 999));
    ExpectZeroOutside(message, {{12, 12 + 2 * 999}});
    // One unit with a zero high byte and one that uses both bytes, so dropped or swapped halves
    // would show.
    EXPECT_EQ(TextAt(PipeMessageString(u"\u00e9\u4e2d"), 12), u"\u00e9\u4e2d");
}

TEST(PipeMessageLayout, FileNotificationAndProgressFields) {
    const PipeMessageBytes note = PipeMessageFileNotification(u"C:\\a.txt", u"Backed up", -3, true);
    EXPECT_EQ(TextAt(note, 12), u"C:\\a.txt");
    EXPECT_EQ(TextAt(note, 2012), u"Backed up");
    EXPECT_EQ(ReadPipeInt32(note.data() + 2412), -3);
    EXPECT_EQ(note[2416], 1);
    // The path's 8 units end at 12 + 16 = 28 and the result text's 9 at 2012 + 18 = 2030; the last
    // range takes in the code and the flag byte.
    ExpectZeroOutside(note, {{12, 28}, {2012, 2030}, {2412, 2417}});

    const PipeMessageBytes progress = PipeMessageProgressNotification(u"step", 0.25f);
    EXPECT_EQ(TextAt(progress, 12), u"step");
    // 0.25 is exact in binary, so plain equality holds.
    EXPECT_EQ(std::bit_cast<float>(ReadPipeUint32(progress.data() + 2012)), 0.25f);

    const PipeMessageBytes launch = PipeMessageLaunchURL(u"https://x", u"q=1", true);
    EXPECT_EQ(TextAt(launch, 12), u"https://x");
    EXPECT_EQ(TextAt(launch, 2092), u"q=1");
    EXPECT_EQ(launch[22092], 1);
    ExpectZeroOutside(launch, {{12, 30}, {2092, 2098}, {22092, 22093}});
}

TEST(PipeMessageLayout, StatusRecordSitsAtItsOffsets) {
    PipeStatusRecord status;
    // The counters all differ, so two swapped fields would fail.
    status.stampedCount = 1;
    status.stampedPlusFirstQueueEntries = 2;
    status.failureCount = 3;
    status.crawling = true;
    status.stampedByGroup = {4, 5, 6};
    status.entriesByGroup = {7, 8, 9};
    status.state = 3;
    status.timeToFinishSeconds = -1;
    status.backupCycleCount = 10;
    const PipeMessageBytes message = PipeStatusReport(status);
    const std::size_t record = 16;
    EXPECT_EQ(Int64At(message, record + 0), 1);
    EXPECT_EQ(Int64At(message, record + 8), 2);
    EXPECT_EQ(Int64At(message, record + 16), 3);
    EXPECT_EQ(message[record + 24], 1);
    for (std::size_t group = 0; group < 3; ++group) {
        EXPECT_EQ(Int64At(message, record + 32 + 8 * group), static_cast<std::int64_t>(4 + group));
        EXPECT_EQ(Int64At(message, record + 56 + 8 * group), static_cast<std::int64_t>(7 + group));
    }
    EXPECT_EQ(ReadPipeInt32(message.data() + record + 80), 3);
    EXPECT_EQ(Int64At(message, record + 88), -1);
    EXPECT_EQ(ReadPipeInt32(message.data() + record + 96), 10);
    // Offsets here count from the message's start. The ranges leave out 41 to 47 after the flag,
    // 100 to 103 after the state and 116 to 119 at the end, so these must be zero.
    ExpectZeroOutside(message, {{16, 41}, {48, 100}, {104, 112}, {112, 116}});
}

TEST(PipeMessageLayout, FileInfoRecordOfAFoundAndAMissingEntry) {
    PipeFileInfo entry;
    entry.path = u"C:\\docs\\a.doc";
    // Negative, to show that the one-byte code keeps its sign when widened to four bytes.
    entry.resultCode = -2;
    // Eight different bytes, so a wrong byte order cannot go unnoticed.
    entry.queuedTime = 0x0102030405060708;
    entry.lastWriteTime = 0x1112131415161718;
    // Too large for 32 bits, so a shortened write would fail.
    entry.size = 123456789012;
    entry.priority = 0.75f;
    entry.repeatCount = 4;
    const PipeMessageBytes found = PipeMessageFileInfoResponse(9, entry);
    EXPECT_EQ(TextAt(found, 16), entry.path);
    EXPECT_EQ(ReadPipeInt32(found.data() + 2096), -2);
    EXPECT_EQ(Int64At(found, 2100), 0x0102030405060708);
    EXPECT_EQ(Int64At(found, 2108), 0x1112131415161718);
    EXPECT_EQ(Int64At(found, 2120), 123456789012);
    EXPECT_EQ(std::bit_cast<double>(Int64At(found, 2128)), 0.75);
    EXPECT_EQ(ReadPipeInt32(found.data() + 2144), 4); // result code at most 3
    EXPECT_EQ(ReadPipeInt32(found.data() + 2148), 0);
    EXPECT_EQ(found[2152], 1);
    // The path has 13 units. Left out, and so required to be zero, are 2116 to 2119, 2136 to 2143
    // and the unused second count slot at 2148.
    ExpectZeroOutside(found, {{16, 16 + 2 * 13}, {2096, 2116}, {2120, 2136}, {2144, 2148}, {2152, 2153}});

    // The first code above the limit of 3 moves the count to the second slot and leaves the first
    // zero.
    entry.resultCode = 4;
    const PipeMessageBytes failed = PipeMessageFileInfoResponse(9, entry);
    EXPECT_EQ(ReadPipeInt32(failed.data() + 2144), 0);
    EXPECT_EQ(ReadPipeInt32(failed.data() + 2148), 4);

    const PipeMessageBytes missing = PipeMessageFileInfoResponse(9, std::nullopt);
    // No ranges are named, so everything after the header must be zero, the found byte at 2152
    // included.
    ExpectZeroOutside(missing, {});
}

TEST(PipeMessageLayout, BackupCycleTextStartsAtTheOddOffsetAndEndsTheMessage) {
    const std::u16string xml = u"<ABackupCycle>\u00e9</ABackupCycle>";
    const PipeMessageBytes found = PipeMessageBackupCycleResponse(3, xml);
    ASSERT_EQ(found.size(), 16 + 2 * xml.size());
    EXPECT_EQ(found[12], 1);
    EXPECT_EQ(found[13], '<');
    EXPECT_EQ(found[14], 0);
    // The opening tag has 14 units, so the accented letter is unit 14, its low byte at 13 + 28 =
    // 41.
    EXPECT_EQ(found[13 + 2 * 14], 0xE9);
    EXPECT_EQ(found[13 + 2 * xml.size() - 2], '>');
    // The range ends with the text, so the three bytes after it must be zero.
    ExpectZeroOutside(found, {{12, 13 + 2 * xml.size()}});

    const PipeMessageBytes missing = PipeMessageBackupCycleResponse(3, std::nullopt);
    ExpectZeroOutside(missing, {});
}

TEST(PipeMessageLayout, BatchOfThreeMessages) {
    const PipeMessageBytes parts[] = {PipeMessageBackupActivated(), PipeMessageString(u"hello"),
                                      PipeStatusReport({})};
    // The batch takes views of the parts, not copies, so they are kept in an array that outlives
    // the call.
    const PipeMessageBytes batch = PipeBatch({parts[0], parts[1], parts[2]});
    // 16 for the batch header, then 12 + 2012 + 120.
    ASSERT_EQ(batch.size(), 2160u);
    EXPECT_EQ(ReadPipeUint32(batch.data()), 2160u);
    EXPECT_EQ(ReadPipeInt32(batch.data() + 4), 99);
    EXPECT_EQ(ReadPipeInt32(batch.data() + 8), -1);
    EXPECT_EQ(ReadPipeUint32(batch.data() + 12), 3u);
    PipeMessageBytes joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    EXPECT_EQ(PipeMessageBytes(batch.begin() + 16, batch.end()), joined);
}

} // namespace
} // namespace tvn::crawler
