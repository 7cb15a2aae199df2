/*
 * Builds small folders on disk and compares what FolderListing and ListFolderSorted report with
 * what was put there. Cases that care about entry types drain a listing through Entries and
 * compare the resulting map, since the kernel promises no order; cases about order go through
 * ListFolderSorted instead. Failures are read in two ways: from the listing's own Error, and from
 * errno after a sorted listing came back empty-handed. The last two cases reach what an ordinary
 * folder does not show, namely the end of a thread that still holds a listing, and entries whose
 * type has to be read one by one.
 */
#include "platform/files/folder_listing.h"

#include "platform/files/test_support/status_failures.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using platform::EntryType;
using platform::FolderListing;
using platform::ListedEntry;
using tvn::testfiles::TemporaryFolder;

// Reads the listing to its end, so a second call on the same listing finds nothing more. Each name
// is copied because the view in the entry lasts only until the next call to Next. The end and a
// failed read look alike here: a caller that cares must check Error afterwards.
std::map<std::string, EntryType> Entries(FolderListing& listing) {
    std::map<std::string, EntryType> entries;
    ListedEntry entry;
    while (listing.Next(entry))
        entries.emplace(std::string(entry.name), entry.type);
    return entries;
}

TEST(FolderListingTest, GivesEveryEntryWithItsTypeAndItsNameAsOnDisk) {
    TemporaryFolder temp;
    temp.Write("file.txt", "x");
    // A lone E9 byte is not valid UTF-8, and the backslash below is an ordinary character in a
    // Linux name. Both must come back byte for byte, neither converted nor taken for a separator.
    temp.Write("caf\xE9.txt", "latin-1");
    temp.Write("a\\b", "backslash");
    fs::create_directory(temp.path() / "folder");
    fs::create_symlink("file.txt", temp.path() / "link");
    ASSERT_EQ(::mkfifo((temp.path() / "pipe").c_str(), 0600), 0);

    FolderListing listing(temp.path());
    ASSERT_TRUE(listing.IsOpen());
    const std::map<std::string, EntryType> expected = {
        {"file.txt", EntryType::File},   {"caf\xE9.txt", EntryType::File},
        {"a\\b", EntryType::File},       {"folder", EntryType::Folder},
        {"link", EntryType::Link},       {"pipe", EntryType::Other}};
    EXPECT_EQ(Entries(listing), expected);
    EXPECT_EQ(listing.Error(), 0);
}

TEST(FolderListingTest, ListsFoldersLargerThanOneBatch) {
    TemporaryFolder temp;
    // Each record takes more than 200 bytes for its name alone, so 3000 of them exceed 600,000
    // bytes against a batch of 65,536: Next has to refill its buffer several times. The names also
    // share their first eight bytes, which leaves the sort to compare whole names.
    for (int i = 0; i < 3000; ++i) {
        const std::string name = std::string(200, 'n') + std::to_string(i);
        ::close(::open((temp.path() / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    FolderListing listing(temp.path());
    EXPECT_EQ(Entries(listing).size(), 3000u);
    const auto sorted = platform::ListFolderSorted(temp.path());
    ASSERT_TRUE(sorted);
    ASSERT_EQ(sorted->size(), 3000u);
    EXPECT_TRUE(std::is_sorted(sorted->begin(), sorted->end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
}

TEST(FolderListingTest, ASortedListingIsInByteOrderWhereverNamesDiffer) {
    TemporaryFolder temp;
    // Chosen around the eight-byte sort key. "abcdefgh", "abcdefgh0" and "abcdefghi" have equal
    // keys and need the whole names compared; "abcdefgg9" already differs in the eighth byte;
    // "abcdefg" is padded with a zero and so comes before them. The name starting with C3 must
    // sort after "~" and 7F, which holds only if bytes compare as unsigned.
    std::vector<std::string> names = {"b", "ab", "abc", "a", "abcdefgh", "abcdefgh1", "abcdefgg9",
                                      "abcdefghij", "abcdefghi", "Z", "\xc3\xa9t\xc3\xa9", "z", "~",
                                      "0", ".hidden", "abcdefgh0", "abcdefg", "\x7f"};
    for (const std::string& name : names)
        ::close(::open((temp.path() / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    // std::string compares its characters as unsigned bytes, so this gives the expected order
    // without using the key.
    std::sort(names.begin(), names.end());
    const auto sorted = platform::ListFolderSorted(temp.path());
    ASSERT_TRUE(sorted);
    std::vector<std::string> listed;
    for (const auto& entry : *sorted)
        listed.push_back(entry.name);
    EXPECT_EQ(listed, names);
}

TEST(FolderListingTest, SubfoldersAreOpenedBelowTheParentAndNeverThroughALink) {
    TemporaryFolder temp;
    temp.Write("root/inner/kept.txt", "x");
    temp.Write("outside/secret.txt", "x");
    fs::create_directory_symlink(temp.path() / "outside", temp.path() / "root/escape");

    FolderListing root(temp.path() / "root");
    FolderListing inner(root, "inner");
    ASSERT_TRUE(inner.IsOpen());
    EXPECT_EQ(Entries(inner).count("kept.txt"), 1u);

    FolderListing escape(root, "escape");
    EXPECT_FALSE(escape.IsOpen());
    EXPECT_NE(escape.Error(), 0);
    ListedEntry entry;
    // A listing that did not open has no descriptor, and Next returns false before it touches the
    // buffer.
    EXPECT_FALSE(escape.Next(entry));

    // By full path a link is followed only when asked.
    EXPECT_TRUE(FolderListing(temp.path() / "root/escape", true).IsOpen());
    FolderListing refused(temp.path() / "root/escape", false);
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_NE(refused.Error(), 0);
    EXPECT_TRUE(FolderListing(temp.path() / "root/inner", false).IsOpen());
}

TEST(FolderListingTest, StatusReadsTheEntryRelativeToTheFolder) {
    TemporaryFolder temp;
    temp.Write("data.bin", std::string(1234, 'x'));
    fs::create_symlink("data.bin", temp.path() / "link");
    FolderListing listing(temp.path());
    struct statx status {};
    ASSERT_TRUE(listing.Status("data.bin", status, STATX_SIZE));
    EXPECT_EQ(status.stx_size, 1234u);
    // Unfollowed, the status is the link's own; the followed read below reaches data.bin and its
    // 1234 bytes.
    ASSERT_TRUE(listing.Status("link", status, STATX_TYPE | STATX_SIZE));
    EXPECT_TRUE(S_ISLNK(status.stx_mode));
    ASSERT_TRUE(listing.Status("link", status, STATX_TYPE | STATX_SIZE, true));
    EXPECT_EQ(status.stx_size, 1234u);
    EXPECT_FALSE(listing.Status("missing", status, STATX_SIZE));
}

TEST(FolderListingTest, AMissingFolderSaysWhy) {
    TemporaryFolder temp;
    FolderListing listing(temp.path() / "missing");
    EXPECT_FALSE(listing.IsOpen());
    EXPECT_EQ(listing.Error(), ENOENT);
    EXPECT_FALSE(platform::ListFolderSorted(temp.path() / "missing"));
    // errno is set from the error the listing saved, so it must be checked before another call can
    // change it.
    EXPECT_EQ(errno, ENOENT);
}

TEST(FolderListingTest, ASortedListingFollowsALinkOnlyWhenAsked) {
    TemporaryFolder temp;
    std::filesystem::create_directories(temp.path() / "real" / "inside");
    std::filesystem::create_directory_symlink(temp.path() / "real", temp.path() / "link");
    const auto followed = platform::ListFolderSorted(temp.path() / "link");
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->size(), 1u);
    EXPECT_FALSE(platform::ListFolderSorted(temp.path() / "link", false));
    EXPECT_EQ(errno, ENOTDIR); // not a folder of its own
    EXPECT_TRUE(platform::ListFolderSorted(temp.path() / "real", false));
}

// Listings reuse one spare buffer per thread. One still open when the thread's spare is
// freed (held by a thread_local made before it) frees its own buffer when it closes, and
// the lists it and later listings give stay whole.
TEST(FolderListingTest, AListingClosedAfterItsThreadHasEndedItsSpareStaysSound) {
    TemporaryFolder temp;
    for (int i = 0; i < 3; ++i)
        temp.Write("f" + std::to_string(i), "");
    int counted = 0;
    std::thread([&] {
        // Thread-local objects are destroyed in reverse order of construction. This one exists
        // before the first listing closes and brings the spare's keeper into being, so it is
        // destroyed after the keeper.
        thread_local std::optional<FolderListing> late;
        late.emplace(temp.path());
        ListedEntry entry;
        while (late->Next(entry))
            ++counted;
        // The first round allocates a buffer, as `late` still holds its own, and leaves it as the
        // spare on closing; the second round takes that spare.
        for (int round = 0; round < 2; ++round) {
            FolderListing again(temp.path());
            while (again.Next(entry))
                ++counted;
        }
    }).join();
    // Three entries from `late` and three from each of the two rounds. The join makes the count
    // safe to read here.
    EXPECT_EQ(counted, 9);
}

// Some file systems keep no entry type in the folder: each entry's kind is then read from
// the entry. One that vanished since is rightly left out; one whose read fails is still
// there, so the listing goes on but must not pass as whole (a sync would take it for
// deleted).
TEST(FolderListingTest, WithoutEntryTypesAnEntryWhoseStatusFailsLeavesTheListingUnwhole) {
    TemporaryFolder temp;
    temp.Write("file.txt", "x");
    temp.Write("unreadable.txt", "x");
    temp.Write("vanished.txt", "x");
    fs::create_directory(temp.path() / "folder");
    fs::create_symlink("file.txt", temp.path() / "link");
    ASSERT_EQ(::mkfifo((temp.path() / "pipe").c_str(), 0600), 0);
    const std::map<std::string, EntryType> readable = {{"file.txt", EntryType::File},
                                                       {"folder", EntryType::Folder},
                                                       {"link", EntryType::Link},
                                                       {"pipe", EntryType::Other}};
    struct Case {
        int unreadableError;
        int listingError;
    };
    // With ENOENT both names count as gone and the listing is whole, hence the expected error 0.
    // The other errors must survive to the end, even when a vanished entry is met after them.
    for (const Case c : {Case{EIO, EIO}, Case{EACCES, EACCES}, Case{ENOMEM, ENOMEM}, Case{ENOENT, 0}}) {
        SCOPED_TRACE(c.unreadableError);
        platform::testing::StatusFailures failures(
            {{"unreadable.txt", c.unreadableError}, {"vanished.txt", ENOENT}}, true);
        FolderListing listing(temp.path());
        EXPECT_EQ(Entries(listing), readable);
        EXPECT_EQ(listing.Error(), c.listingError);
        // Cleared so that the check below cannot pass on a value left by the listing above.
        errno = 0;
        EXPECT_EQ(platform::ListFolderSorted(temp.path()).has_value(), c.listingError == 0);
        if (c.listingError != 0) {
            EXPECT_EQ(errno, c.listingError);
        }
    }
}

} // namespace
