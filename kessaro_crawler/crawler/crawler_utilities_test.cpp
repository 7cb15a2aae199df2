/*
 * Checks the wide-text helpers, the exceptions, the file probe and the checksum refresh. The
 * searches and lowered comparisons are held against a plain reference, the standard find or a
 * lowered copy, over texts chosen to mislead them. The file tests share a fixture that writes into
 * a temporary folder and returns the path in the crawler's form; they set modification times
 * explicitly, so no result depends on the clock. Failure cases also check that a refresh which
 * raises leaves the stored entry as it was.
 */
#include "kessaro_crawler/crawler/crawler_utilities.h"

#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <type_traits>

namespace tvn::crawler {
namespace {

// A catch works by base class, so these relations decide which handlers stop which failure.
static_assert(!std::is_base_of_v<std::exception, QuillonException>);
static_assert(std::is_base_of_v<QuillonException, Quillon::KessaroFileAccessWhileReadingException>);
static_assert(!std::is_base_of_v<QuillonException, Crawler::AbortCrawlException>);

// The bytes repeat only every 251 positions, so content read from a slightly wrong offset differs:
// the last 2,000,000 bytes of 2,000,005 begin with 5, not 0.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; ++at)
        bytes[at] = static_cast<char>(at % 251);
    return bytes;
}

// Drops each unit's high byte, so text beyond ASCII is garbled; used only to label failures.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Set a file's modification time in whole seconds since 1970.
void SetModified(const std::filesystem::path& file, long seconds) {
    const auto since = std::filesystem::file_time_type::clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    std::filesystem::last_write_time(file, since);
}

// The byte search must answer as a search unit by unit does, also where another unit holds
// the wanted byte in its high or its low half.
TEST(WideTextSearch, AnAsciiUnitIsFoundWhereAUnitByUnitSearchFindsIt) {
    const std::u16string texts[] = {
        u"",
        u".",
        u"C:\\a\\b.txt",
        u"\u2E2E\u2E2E.",       // 0x2E in both halves of the units before the dot
        u"\u2E00x\u002E",       // 0x2E only in a high half first
        u"a\u012E\u2E2Eb.c.d",  // 0x2E in a low half of another unit
        u"\u5454T\u0154TT",     // the same for T
        u"\u5C5C\\\u005C",
    };
    for (const std::u16string& text : texts) {
        for (const char16_t unit : {u'.', u'T', u'\\', u'z'}) {
            // Runs one past the end as well, where both searches must answer npos. The z stands in
            // none of the texts and covers the search that finds nothing.
            for (std::size_t from = 0; from <= text.size() + 1; ++from) {
                SCOPED_TRACE(Narrow(text) + " from " + std::to_string(from));
                EXPECT_EQ(FindAsciiUnit(text, unit, from), std::u16string_view(text).find(unit, from));
            }
        }
    }
}

TEST(WideTextSearch, LoweredComparisonsAnswerAsTheLoweredCopyDoes) {
    // The characters @ [ ` { are the direct neighbours of A, Z, a and z, so a range that is off by
    // one would change them. The accented capital must stay as it is and therefore not match its
    // small form among the words.
    const std::u16string texts[] = {u"", u"A", u"THUMBS.DB", u"ThUmBs", u"\u00C9T\u00C9.TMP", u"x.Tmp", u"@[`{"};
    const std::u16string words[] = {u"", u"a", u"thumbs", u".tmp", u"tmp", u"@[`{", u"\u00e9t\u00e9.tmp"};
    for (const std::u16string& text : texts) {
        const std::u16string lowered = StringToLower(text);
        for (const std::u16string& word : words) {
            SCOPED_TRACE(Narrow(text) + " / " + Narrow(word));
            EXPECT_EQ(StartsWithLowered(text, word), lowered.starts_with(word));
            EXPECT_EQ(EndsWithLowered(text, word), lowered.ends_with(word));
        }
    }
    EXPECT_TRUE(HoldsSeparatorPair(u"C:\\a\\\\b"));
    // From 1 on, the second separator is followed by "s", so the pair that opens a server path is
    // not counted; from 0 it is.
    EXPECT_FALSE(HoldsSeparatorPair(u"\\\\server\\share", 1));
    EXPECT_TRUE(HoldsSeparatorPair(u"\\\\server\\share"));
    EXPECT_FALSE(HoldsSeparatorPair(u"\\a\\b\\"));
}

// A dot in a folder name does not count, a dot that begins or ends the name does, and a name
// without one gives back the whole path rather than an empty text.
TEST(GetExtension, TakesTheLastDotOnlyInTheFileName) {
    const struct {
        const char16_t* path;
        const char16_t* extension;
    } cases[] = {
        {u"C:\\dir\\file.TXT", u".TXT"},
        {u"C:\\dir.old\\file", u"C:\\dir.old\\file"},
        {u"C:\\dir\\archive.tar.gz", u".gz"},
        {u"C:\\dir\\noextension", u"C:\\dir\\noextension"},
        {u"file.", u"."},
        {u".profile", u".profile"},
    };
    for (const auto& item : cases)
        EXPECT_EQ(GetExtension(item.path), item.extension) << Narrow(item.path);
}

TEST(QuillonException, ComposesItsMessageFromAStream) {
    std::wostringstream stream;
    stream << L"Could not read: " << L"C:\\a\\b.txt " << 42;
    EXPECT_EQ(QuillonException(stream).GetMessage(), u"Could not read: C:\\a\\b.txt 42");
    QuillonException composed;
    composed << u"Error " << 7LL;
    EXPECT_EQ(composed.GetMessage(), u"Error 7");
}

TEST(QuillonException, AnAbortedCrawlPassesAQuillonHandler) {
    auto raise = [] {
        try {
            throw Crawler::AbortCrawlException();
        } catch (const QuillonException&) {
            // Reached only if the handler caught the exception; raise would then return normally
            // and the check below would fail.
            return false;
        }
    };
    EXPECT_THROW(raise(), Crawler::AbortCrawlException);
}

class FileChecksum : public ::testing::Test {
protected:
    // Writing again under the same name replaces the content, which the refresh test uses to
    // change a queued file.
    std::u16string Put(const std::string& name, const std::string& content) {
        folder_.Write(name, content);
        return folder_.Wide(name);
    }
    testfiles::TemporaryFolder folder_;
};

TEST_F(FileChecksum, FollowsTheSmallAndTheLargeRuleAtTheirBoundary) {
    // The sizes lie on both sides of the 2,000,000 byte limit, with the empty file as the smallest
    // case. The length -1 makes each range the whole file.
    const struct {
        std::size_t size;
        const char16_t* checksum;
    } cases[] = {
        {0, u"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        // Hashed whole.
        {1'999'999, u"DD63BEC38A5276C8BDDA18443CCF0756548E99BC"},
        // Its 2,000,000 bytes, 23 zeros and "2000000".
        {2'000'000, u"A28CFF9DE17BB78A1A65442B55F2D01F0892680F"},
        // Only the last 2,000,000 bytes, then "2000005".
        {2'000'005, u"DECDC81E140CE0D0A1076540553DFAA78FC89D88"},
    };
    for (const auto& item : cases) {
        const auto path = Put("file" + std::to_string(item.size), Pattern(item.size));
        EXPECT_EQ(ComputeFileChecksum(ChecksumRange{path, -1, 0}), item.checksum) << item.size;
    }
}

TEST_F(FileChecksum, TellsAMissingFileFromOneThatCannotBeRead) {
    EXPECT_THROW(ComputeFileChecksum(ChecksumRange{folder_.Wide("absent"), -1, 0}),
                 Quillon::FileNotFoundException);
    // A directory can be opened for reading, so it passes the open and is refused by the probe;
    // that is why it is not reported as missing.
    std::filesystem::create_directory(folder_.path() / "folder");
    EXPECT_THROW(ComputeFileChecksum(ChecksumRange{folder_.Wide("folder"), -1, 0}),
                 Quillon::IOException);
    const auto path = Put("short", "abc");
    EXPECT_THROW(ComputeFileChecksum(ChecksumRange{path, 10, 0}), Quillon::IOException)
        << "a range beyond the end cannot be read";
}

TEST_F(FileChecksum, AFailingReadOfALargeFileHasItsOwnException) {
    // The file has just 100 bytes: the requested 2,000,000 select the exception, so no large file
    // is needed to make the read fail.
    const auto path = Put("large", Pattern(100));
    EXPECT_THROW(ComputeFileChecksum(ChecksumRange{path, 2'000'000, 0}),
                 Quillon::KessaroFileAccessWhileReadingException);
}

TEST_F(FileChecksum, RefreshKeepsTheCachedChecksumOnlyWhileTimeAndSizeStay) {
    const struct {
        const char* change;
        long modified;     // seconds the file's time is set to after the first refresh
        std::string content;
        bool force;
        bool recomputed;
    } cases[] = {
        {"nothing", 1'000'000, "same", false, false},
        {"forced", 1'000'000, "same", true, true},
        {"the time moved back, size kept", 999'000, "same", false, true},
        {"the time moved on, size kept", 1'001'000, "same", false, true},
        {"the size changed, time older", 999'000, "longer", false, true},
    };
    for (const auto& item : cases) {
        const auto path = Put("queued", "same");
        SetModified(folder_.path() / "queued", 1'000'000);
        FileChecksumState entry;
        entry.flags = 0x07;
        // The entry has no checksum yet, so this computes one even without force and stores the
        // time and size that the second refresh compares with.
        RefreshFileChecksum(path, entry, false);
        const FileChecksumState first = entry;
        EXPECT_EQ(first.flags, 0x05u) << "a fresh checksum clears the upload side's bit";
        EXPECT_EQ(first.fileSize, 4);

        // A checksum that is not the content's tells whether it was recomputed.
        entry.checksum = u"CACHED";
        entry.flags = 0x07;
        Put("queued", item.content);
        // Must follow the write, which sets the time to now. In the first case this restores the
        // very time stored before, so time and size both match and the cached text stays.
        SetModified(folder_.path() / "queued", item.modified);
        RefreshFileChecksum(path, entry, item.force);
        EXPECT_EQ(entry.checksum != u"CACHED", item.recomputed) << item.change;
        // The bit is cleared only together with a new checksum; a refresh that keeps the old one
        // leaves 0x07 alone.
        EXPECT_EQ(entry.flags, item.recomputed ? 0x05u : 0x07u) << item.change;
        if (item.recomputed) {
            EXPECT_EQ(entry.fileSize, static_cast<std::int64_t>(item.content.size())) << item.change;
        }
    }
}

TEST_F(FileChecksum, ARefreshOfADeletedFileRaisesAndLeavesTheEntry) {
    // The values are the checksum, the last-write time, the size and the flags, each unlike its
    // default so that any overwrite shows.
    FileChecksumState entry{u"OLD", 5, 3, 0x02};
    EXPECT_THROW(RefreshFileChecksum(folder_.Wide("gone"), entry, false),
                 Quillon::FileNotFoundException);
    EXPECT_EQ(entry.checksum, u"OLD");
    EXPECT_EQ(entry.lastWriteTime, 5u);
    EXPECT_EQ(entry.fileSize, 3);
    EXPECT_EQ(entry.flags, 0x02u);
}

TEST_F(FileChecksum, TheProbeGivesTheTimeAsAFileTime) {
    const auto path = Put("probe", "12345");
    // Second 0 of 1970 leaves only the offset: 11,644,473,600 seconds times 10,000,000.
    SetModified(folder_.path() / "probe", 0);
    FileInfo info;
    ASSERT_TRUE(GetFileInfo(path, info));
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.lastWriteTime, 116'444'736'000'000'000ULL) << "1970 in 100 ns units since 1601";
    EXPECT_FALSE(GetFileInfo(folder_.Wide("absent"), info));
}

// A file swapped for a FIFO after its listing: opening the FIFO for reading
// would wait for a writer, holding the queue (or the crawl) for good. The
// writer here only makes that wait end, so the old behaviour fails, not hangs.
TEST_F(FileChecksum, AFifoIsNeitherProbedNorWaitedFor) {
    const std::filesystem::path fifo = folder_.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader has it open, so this needs a thread of its
    // own.
    std::thread writer([&] {
        const int descriptor = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor >= 0)
            ::close(descriptor);
    });
    FileInfo info;
    const bool probed = GetFileInfo(folder_.Wide("fifo"), info);
    // The probe may have opened and closed the FIFO before the writer got there. This reader stays
    // open until the writer has been joined, so the join cannot hang.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    ::close(reader);
    // Checked only after the join: a failed ASSERT leaves the function, and destroying a thread
    // that is still joinable ends the program.
    ASSERT_FALSE(probed);
    FileChecksumState entry{u"OLD", 5, 3, 0x02};
    // force skips only the comparison with the stored values; the probe still comes first and
    // refuses the FIFO before the entry is touched.
    EXPECT_THROW(RefreshFileChecksum(folder_.Wide("fifo"), entry, true), QuillonException);
    EXPECT_EQ(entry.checksum, u"OLD");
}

TEST(ToAnsi, ConvertsTheWholeText) {
    // The accented letter takes two bytes in UTF-8 and the last character three, so the result is
    // longer than the count of units.
    EXPECT_EQ(ToAnsi(u""), "");
    EXPECT_EQ(ToAnsi(u"caf\u00e9 \u65e5"), "caf\xc3\xa9 \xe6\x97\xa5");
}

} // namespace
} // namespace tvn::crawler
