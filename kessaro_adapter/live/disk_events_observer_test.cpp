/*
 * Raw changes are encoded into a buffer, decoded against a real temporary folder and passed to an
 * observer, and the tests check which events come due and after how many ticks. The fixture calls
 * the observer's tick directly, so the delays are exact counts and no fixture test sleeps. The
 * disk is brought to its final state before the changes are fed, as the decoder looks at what
 * stands there when it decodes. Events are compared by their text. The last test leaves the
 * decoder out and runs the observer on its real timer.
 */
#include "kessaro_adapter/live/disk_events_observer.h"

#include "kessaro_adapter/live/disk_event_decoder.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sys/resource.h>
#include <thread>

namespace tvn::live {
namespace {

using testfiles::TemporaryFolder;
using testfiles::WriteWholeFile;
using EventPtr = std::shared_ptr<IDiskEvent>;

// Unscoped, so the names convert to plain integers and can stand in the same lists as an unknown
// action such as 7.
enum Action : std::uint32_t { Added = 1, Removed = 2, Modified = 3, OldName = 4, NewName = 5 };

// A decoder on a temporary root feeding an observer whose ticks the test gives.
class DecodedEventsTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // Has to stay below `folder`: members are initialised in the order of declaration, and this
    // one reads the folder's path.
    std::u16string root = tools::toEnginePath(folder.path().string());
    std::shared_ptr<DiskEventsObserver> observer;
    std::unique_ptr<DiskEventDecoder> decoder;

    void SetUp() override { make(DiskEventsObserver::Settings{}); }
    // Replaces both the decoder and the observer, so pending events, ignore records, the tick
    // count and a half-read rename all start afresh. A test that needs other settings must call it
    // before it feeds changes or adds ignore records.
    void make(DiskEventsObserver::Settings settings) {
        decoder = std::make_unique<DiskEventDecoder>(root, std::make_shared<DiskEventQueue>());
        observer = std::make_shared<DiskEventsObserver>(settings);
        decoder->addObserver(observer);
    }
    std::u16string at(const std::u16string& name) { return root + u"/" + name; }
    // Each call is one buffer. Changes in one list arrive together, while two calls stand for two
    // separate reads, which matters for a rename whose halves are split.
    void feed(const std::vector<RawChange>& changes) {
        const auto buffer = encodeRawChanges(changes);
        decoder->decode(buffer.data(), buffer.size());
    }
    // The timer is never started here, so the `tick` period in the settings has no effect on these
    // tests.
    void tick(int count) {
        for (int i = 0; i < count; ++i)
            observer->onTimer();
    }
    // What is due now, in order.
    std::vector<std::string> due() {
        std::vector<std::string> texts;
        // A zero timeout returns empty at once when nothing is due, which ends the loop. Events
        // still held back stay pending for a later call.
        while (const auto event = observer->nextEventFor(std::chrono::milliseconds(0)))
            texts.push_back(event->toString());
        return texts;
    }
    // Comparing the shared pointers themselves would only tell whether they are the same object,
    // so the tests compare texts.
    std::string text(const EventPtr& event) { return event->toString(); }
};

TEST_F(DecodedEventsTest, ADeletedAndRecreatedFileIsOneChange) {
    WriteWholeFile(folder.path() / "a.txt", "new");
    feed({{Removed, u"a.txt"}, {Added, u"a.txt"}});
    // The pair merges into a Modify, which waits 20 ticks: nothing after 19, one event at the
    // 20th. A removal left unmerged would already have come out by now.
    tick(19);
    EXPECT_TRUE(due().empty());
    tick(1);
    EXPECT_EQ(due(), std::vector<std::string>{text(std::make_shared<DiskEventModify>(at(u"a.txt")))});
}

// A folder renamed before its creation was decoded: the files made in it before it was
// watched are found under its new name, since its old one lists nothing any more.
TEST_F(DecodedEventsTest, TheFilesOfANewFolderRenamedBeforeItWasListedComeUnderItsNewName) {
    std::filesystem::create_directories(folder.path() / "d9-renamed");
    WriteWholeFile(folder.path() / "d9-renamed" / "n0.txt", "file 0");
    // Only d9-renamed exists on disk, so there is nothing to list under d9 when its creation is
    // decoded.
    feed({{Added, u"d9"}, {OldName, u"d9"}, {NewName, u"d9-renamed"}});
    tick(300);
    std::vector<std::string> texts = due();
    const std::string file = text(std::make_shared<DiskEventNew>(at(u"d9-renamed/n0.txt")));
    // Looks for the file's event alone, since the folder gives events of its own that are not the
    // point here.
    EXPECT_NE(std::find(texts.begin(), texts.end(), file), texts.end()) << ::testing::PrintToString(texts);
}

// Folders renamed around a new folder before its creation was decoded: the files made in
// it before it was watched are found wherever it stands now.
TEST_F(DecodedEventsTest, TheFilesOfANewFolderComeUnderItsNameAfterTheRenamesAroundIt) {
    const struct {
        const char* name;
        std::vector<RawChange> changes;
        std::u16string file; // where the new folder's file stands now
    } cases[] = {
        {"its old parent renamed", {{Added, u"w/n"}, {OldName, u"w"}, {NewName, u"w2"}},
         u"w2/n/f.txt"},
        {"its parent renamed twice",
         {{Added, u"v/n"}, {OldName, u"v"}, {NewName, u"v2"}, {OldName, u"v2"}, {NewName, u"v3"}},
         u"v3/n/f.txt"},
        {"renamed, then its new parent renamed",
         {{Added, u"a"}, {Added, u"a/b"}, {OldName, u"a/b"}, {NewName, u"a/c"},
          {OldName, u"a"}, {NewName, u"A"}},
         u"A/c/f.txt"},
        {"its new parent renamed, then it",
         {{Added, u"p"}, {Added, u"p/b"}, {OldName, u"p"}, {NewName, u"P"},
          {OldName, u"P/b"}, {NewName, u"P/c"}},
         u"P/c/f.txt"},
    };
    // The temporary folder is shared by the cases, so each uses top folders of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = folder.path() / std::filesystem::path(c.file);
        std::filesystem::create_directories(file.parent_path());
        WriteWholeFile(file, "made before the watch");
        // A new decoder and observer for each case, so that renames remembered from the one before
        // cannot move this one's paths.
        make(DiskEventsObserver::Settings{});
        // In the third case a/b becomes a/c, and renaming a to A then makes it A/c, so the file
        // must be reported as A/c/f.txt although no raw change ever names that path.
        feed(c.changes);
        tick(300);
        const std::vector<std::string> texts = due();
        const std::string wanted = text(std::make_shared<DiskEventNew>(at(c.file)));
        EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end())
            << ::testing::PrintToString(texts);
    }
}

// Short-lived files made and removed between a new folder's creation and its rename, as
// in a storm of saves, do not push the folder out of what the decoder keeps in mind.
TEST_F(DecodedEventsTest, ShortLivedFilesDoNotHideANewFolderRenamedBeforeItWasListed) {
    std::filesystem::create_directories(folder.path() / "d9-renamed");
    WriteWholeFile(folder.path() / "d9-renamed" / "n0.txt", "file 0");
    std::vector<RawChange> changes{{Added, u"d9"}};
    for (int i = 0; i < 500; ++i) {
        const std::u16string name = u"t" + tools::fromUtf8(std::to_string(i)) + u".tmp";
        changes.push_back({Added, name});
        changes.push_back({Removed, name});
    }
    changes.push_back({OldName, u"d9"});
    changes.push_back({NewName, u"d9-renamed"});
    // One buffer of 1003 records: the folder's creation, 500 pairs of creation and removal, and
    // the two halves of the rename.
    feed(changes);
    tick(300);
    const std::vector<std::string> texts = due();
    const std::string file = text(std::make_shared<DiskEventNew>(at(u"d9-renamed/n0.txt")));
    EXPECT_NE(std::find(texts.begin(), texts.end(), file), texts.end());
}

TEST_F(DecodedEventsTest, AFileCreatedAndDeletedGivesNothing) {
    feed({{Added, u"gone.txt"}, {Removed, u"gone.txt"}});
    tick(300);
    EXPECT_TRUE(due().empty());
    // Created and removed merge into a Nop. This checks that it does not linger in the pending
    // map, beyond not being handed out.
    EXPECT_EQ(observer->pendingCount(), 0u);
}

TEST_F(DecodedEventsTest, TenChangesAreOneChangeTwentyTicksAfterTheLast) {
    WriteWholeFile(folder.path() / "a.txt", "x");
    // Each change restarts the 20 ticks of the one event. Counted from the first change it would
    // be due at tick 20, inside this loop, and the check there would fail.
    for (int i = 0; i < 10; ++i) {
        feed({{Modified, u"a.txt"}});
        tick(4);
        EXPECT_TRUE(due().empty());
    }
    // The loop already gave 4 ticks after the last change, so these 15 make 19 and the next one
    // makes 20.
    tick(15);
    EXPECT_TRUE(due().empty());
    tick(1);
    EXPECT_EQ(due().size(), 1u);
}

TEST_F(DecodedEventsTest, ARemovalQueuedAfterACreationComesFirst) {
    WriteWholeFile(folder.path() / "new.txt", "x");
    feed({{Added, u"new.txt"}, {Removed, u"old.txt"}});
    // Both are due by now. Arrival order would put the creation first, so the order expected here
    // comes from the removal's earlier deadline.
    tick(40);
    EXPECT_EQ(due(), (std::vector<std::string>{text(std::make_shared<DiskEventRemove>(at(u"old.txt"))),
                                               text(std::make_shared<DiskEventNew>(at(u"new.txt")))}));
}

TEST_F(DecodedEventsTest, AnIgnoreRecordSwallowsExactlyOneEvent) {
    WriteWholeFile(folder.path() / "a.txt", "x");
    observer->ignoreNextEvent(at(u"a.txt"), 2);
    feed({{Modified, u"a.txt"}});
    tick(20);
    EXPECT_TRUE(due().empty());
    // The same change again comes through, because the first one used up the record.
    feed({{Modified, u"a.txt"}});
    tick(20);
    EXPECT_EQ(due().size(), 1u);
}

TEST_F(DecodedEventsTest, IgnoreRecordsMatchTheirKindAndPathExactlyAndExpire) {
    WriteWholeFile(folder.path() / "a.txt", "x");
    WriteWholeFile(folder.path() / "A.txt", "y");
    // Must come before the records are added, as they are kept in the observer that this call
    // replaces.
    make(DiskEventsObserver::Settings{.ignoreLifetime = 10});
    observer->ignoreNextEvent(at(u"A.txt"), 2);  // another file: letter case matters
    observer->ignoreNextEvent(at(u"a.txt"), 1);  // another kind
    observer->ignoreNextEvent(at(u"b.txt"), 3);  // a rename is matched on its new path
    // No record fits: for a.txt one differs in letter case and one in kind, and the rename's new
    // path is c.txt, not b.txt. Both events therefore come out.
    feed({{Modified, u"a.txt"}, {OldName, u"b.txt"}, {NewName, u"c.txt"}});
    tick(30);
    EXPECT_EQ(due().size(), 2u);
    observer->ignoreNextEvent(at(u"gone.txt"), 1); // matches though the file is gone
    feed({{Removed, u"gone.txt"}});
    tick(1);
    EXPECT_TRUE(due().empty());
    // A record whose own change never came does not swallow a later one.
    observer->ignoreNextEvent(at(u"a.txt"), 2);
    // One tick more than the lifetime of 10, so the record has expired before the change arrives.
    tick(11);
    feed({{Modified, u"a.txt"}});
    tick(20);
    EXPECT_EQ(due().size(), 1u);
}

TEST_F(DecodedEventsTest, ASafeSaveBacksUpTheNewFileAndMovesTheOld) {
    WriteWholeFile(folder.path() / "doc", "new");
    WriteWholeFile(folder.path() / "doc.bak", "old");
    // Write a temporary file, rename the original away, rename the temporary over it.
    feed({{Added, u"doc.tmp"}, {OldName, u"doc"}, {NewName, u"doc.bak"}});
    // The creation of doc.tmp takes in this rename and becomes the creation of doc. The rename of
    // the original to doc.bak must stay a separate event, or the move of the old content would be
    // lost.
    feed({{OldName, u"doc.tmp"}, {NewName, u"doc"}});
    tick(40);
    EXPECT_EQ(due(), (std::vector<std::string>{
                         text(std::make_shared<DiskEventRename>(at(u"doc"), at(u"doc.bak"))),
                         text(std::make_shared<DiskEventNew>(at(u"doc")))}));
    // Rename the original away, then write it again.
    feed({{OldName, u"doc"}, {NewName, u"doc.bak"}, {Added, u"doc"}});
    tick(40);
    // The rename and the new doc again stay apart, although the creation is on the rename's old
    // path.
    EXPECT_EQ(due().size(), 2u);
}

TEST_F(DecodedEventsTest, ARenameSplitOverTwoBuffersIsKeptAndOrphansAreNotLost) {
    WriteWholeFile(folder.path() / "b.txt", "x");
    WriteWholeFile(folder.path() / "orphan.txt", "x");
    // The decoder keeps an old name that ends a buffer and pairs it with the new name that opens
    // the next.
    feed({{OldName, u"a.txt"}});
    feed({{NewName, u"b.txt"}});
    // A new name without an old one before it counts as a creation.
    feed({{NewName, u"orphan.txt"}});
    // An old name followed by some other change has no new name coming, so it counts as a removal.
    feed({{OldName, u"left.txt"}, {Modified, u"b.txt"}});
    feed({{OldName, u"last.txt"}});
    // Ends the wait for a new name. Without this call last.txt would still be held back, since its
    // other half could come in a later buffer.
    decoder->finishRename();
    tick(40);
    const auto texts = due();
    const auto has = [&texts](const EventPtr& event) {
        return std::find(texts.begin(), texts.end(), event->toString()) != texts.end();
    };
    EXPECT_TRUE(has(std::make_shared<DiskEventRename>(at(u"a.txt"), at(u"b.txt"))));
    EXPECT_TRUE(has(std::make_shared<DiskEventNew>(at(u"orphan.txt"))));
    EXPECT_TRUE(has(std::make_shared<DiskEventRemove>(at(u"left.txt"))));
    EXPECT_TRUE(has(std::make_shared<DiskEventRemove>(at(u"last.txt"))));
}

TEST_F(DecodedEventsTest, ANewFolderIsListedFolderFirst) {
    WriteWholeFile(folder.path() / "f" / "1", "x");
    WriteWholeFile(folder.path() / "f" / "2", "x");
    WriteWholeFile(folder.path() / "f" / "3", "x");
    // Only the folder is named in the raw changes. The events of its three files come from the
    // decoder listing it.
    feed({{Added, u"f"}});
    tick(40);
    const auto texts = due();
    ASSERT_EQ(texts.size(), 4u);
    // Only the folder's place is checked, because a directory iterator gives entries in no
    // specified order.
    EXPECT_EQ(texts[0], text(std::make_shared<DiskEventNew>(at(u"f"))));
}

TEST_F(DecodedEventsTest, ALinkToAFolderIsOneNewItemAndIsNotFollowed) {
    WriteWholeFile(folder.path() / "real" / "1", "x");
    std::filesystem::create_directory_symlink(folder.path() / "real", folder.path() / "link");
    feed({{Added, u"link"}});
    tick(40);
    // Following the link would add a second event, for link/1.
    EXPECT_EQ(due(), std::vector<std::string>{text(std::make_shared<DiskEventNew>(at(u"link")))});
}

TEST_F(DecodedEventsTest, HostileOffsetsAndLengthsEndTheBufferSafely) {
    WriteWholeFile(folder.path() / "a.txt", "x");
    auto buffer = encodeRawChanges({{Modified, u"a.txt"}, {Modified, u"a.txt"}});
    // A next-entry offset far past the end, then a name length larger than the buffer.
    auto far = buffer;
    // The first four bytes, read as little-endian, become 0x7FFFFFFF.
    far[0] = std::byte{0xFF};
    far[1] = std::byte{0xFF};
    far[2] = std::byte{0xFF};
    far[3] = std::byte{0x7F};
    decoder->decode(far.data(), far.size());
    auto longName = buffer;
    // Sets the lowest and highest bytes of the four-byte name length, which makes it at least
    // 0xFF0000FF.
    longName[8] = std::byte{0xFF};
    longName[11] = std::byte{0xFF};
    decoder->decode(longName.data(), longName.size());
    // Five bytes are too few even for the fixed fields ahead of the name, so there is no record to
    // read.
    decoder->decode(buffer.data(), 5);
    tick(20);
    // Changes of a.txt read before a buffer ends merge into one event, so the count is one however
    // many were read.
    EXPECT_EQ(due().size(), 1u);
}

TEST_F(DecodedEventsTest, ChangesOfFoldersAndOfMissingPathsGiveNothing) {
    WriteWholeFile(folder.path() / "f" / "1", "x");
    // The folder holds a file, so an empty result also shows that a change of a folder does not
    // make the decoder list it.
    feed({{Modified, u"f"}, {Modified, u"missing"}, {7, u"strange"}});
    tick(40);
    EXPECT_TRUE(due().empty());
}

TEST_F(DecodedEventsTest, ARecordCutShortEndsTheBuffer) {
    WriteWholeFile(folder.path() / "a.txt", "x");
    auto buffer = encodeRawChanges({{Modified, u"a.txt"}, {Modified, u"a.txt"}});
    // The name takes ten bytes, so the cut falls inside the second record's name and leaves the
    // first record whole.
    buffer.resize(buffer.size() - 4);
    decoder->decode(buffer.data(), buffer.size());
    tick(20);
    EXPECT_EQ(due().size(), 1u);
}

TEST_F(DecodedEventsTest, TooManyPendingEventsCountAsLostChanges) {
    make(DiskEventsObserver::Settings{.maximumPending = 3});
    // Four different paths, so nothing merges and the fourth goes beyond the limit of 3.
    feed({{Removed, u"1"}, {Removed, u"2"}, {Removed, u"3"}, {Removed, u"4"}});
    // No tick has been given: the notice of lost changes is due at once, without a delay.
    const auto event = observer->nextEventFor(std::chrono::milliseconds(0));
    ASSERT_TRUE(event);
    EXPECT_TRUE(std::dynamic_pointer_cast<DiskEventsLost>(event));
}

TEST_F(DecodedEventsTest, StopHandsOutAFinishEventAfterTheDueOnes) {
    feed({{Removed, u"x"}});
    tick(1);
    observer->stop();
    // No tick follows, so y is not yet due and the FinishEvent comes ahead of it.
    feed({{Removed, u"y"}});
    const auto first = observer->nextEvent();
    const auto second = observer->nextEvent();
    EXPECT_TRUE(std::dynamic_pointer_cast<DiskEventRemove>(first));
    EXPECT_TRUE(std::dynamic_pointer_cast<FinishEvent>(second));
}

// A folder that arrives whole is listed level by level without a descriptor held per
// level: a tree deeper than the descriptor limit still gives every entry.
TEST_F(DecodedEventsTest, ANewTreeDeeperThanTheDescriptorLimitGivesEveryEntry) {
    constexpr int Depth = 200;
    std::filesystem::path deep = folder.path() / "deep";
    for (int level = 0; level < Depth; ++level)
        deep /= "d";
    std::filesystem::create_directories(deep);
    WriteWholeFile(deep / "leaf.txt", "x");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit is lowered. The hard one stays, so the saved value can be put back
    // without privileges.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    feed({{Added, u"deep"}});
    // Put back right after the feed, so the low limit covers the decoding and neither the rest of
    // this test nor later ones.
    setrlimit(RLIMIT_NOFILE, &saved);
    tick(DiskEventNew::kDelay + 1);
    const auto texts = due();
    // The folder, its Depth levels and the file.
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(Depth) + 2);
}

TEST(DiskEventsObserverTest, TheTimerTicksOnlyOnceStartedAndWakesAWaitingReader) {
    DiskEventsObserver observer(DiskEventsObserver::Settings{.tick = std::chrono::milliseconds(1)});
    observer.onEvent(std::make_shared<DiskEventRemove>(u"C:/x"));
    // Twenty tick periods of real time pass, yet the removal is not due, because time alone does
    // not count down a delay.
    EXPECT_FALSE(observer.nextEventFor(std::chrono::milliseconds(20)));
    observer.startTimer();
    // Five seconds is only an upper bound for a slow machine; the wait ends as soon as the ticks
    // make the removal due.
    EXPECT_TRUE(observer.nextEventFor(std::chrono::seconds(5)));
}

} // namespace
} // namespace tvn::live
