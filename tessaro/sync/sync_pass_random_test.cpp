// Short random histories of what users do on the PC and on the drive, each
// round followed by passes: after every pass both sides agree, a second pass
// changes nothing, and nothing the user did not delete is lost. A failing
// history prints its seed and steps; SYNC_HISTORY_SEED=<seed> replays it.

#include "tessaro/items/contact_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/sync/sync_pass.h"
#include "tessaro/sync/test_support/sync_pair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <mutex>
#include <thread>

namespace tvnSync {
namespace {

using namespace sync_test;
using tvnItem::CSuperItem;

// Cuts each UTF-16 unit to one char, so only ASCII text comes through unchanged. The result goes
// into step notes and failure texts, never back into a store as an id.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The stores of a thousand histories go to memory-backed files where the
// machine has them: the same sqlite files, without a disk flush per commit.
class FastTemporaryFolders {
public:
    // TMPDIR belongs to the whole process, so an object of this class has to be created before the
    // worker threads start and outlive them. Without /dev/shm the variable stays as it was.
    FastTemporaryFolders() {
        // The value is copied into a string because the pointer from getenv may stop being valid
        // once setenv changes the variable.
        if (const char* old = std::getenv("TMPDIR"))
            previous_ = old;
        if (std::filesystem::is_directory("/dev/shm"))
            ::setenv("TMPDIR", "/dev/shm", 1);
    }
    ~FastTemporaryFolders() {
        if (previous_)
            ::setenv("TMPDIR", previous_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    // No value means TMPDIR was not set at all, which the destructor restores with unsetenv; an
    // empty string would be a different state.
    std::optional<std::string> previous_;
};

class History {
public:
    // Builds the PC side only; the first pass in Run carries it to the drive. These items are not
    // noted as steps, since the seed alone recreates them.
    explicit History(unsigned seed) : random_(seed) {
        folderA_ = pair_.pc.AddFolder(u"A", u"", tvnItem::kKindContact);
        folderB_ = pair_.pc.AddFolder(u"B", u"", tvnItem::kKindContact);
        notes_ = pair_.pc.AddFolder(u"N", u"", tvnItem::kKindNotes);
        // An item in each folder that the PC keeps, so no folder's listing
        // comes back empty (an empty listing never empties the drive).
        for (const std::u16string& folder : {folderA_, folderB_, notes_})
            anchors_.insert(AddOnPc(folder));
        // Unlike the anchors, these three may also be moved and deleted, so the first round
        // already has items for every kind of step.
        for (int index = 0; index < 3; ++index)
            AddOnPc(RandomFolder());
        pair_.SelectEverything();
    }

    // Empty when the history held; otherwise what went wrong.
    std::string Run(int rounds) {
        // With an empty snapshot nothing can count as lost, so this first pass is checked only for
        // success, agreement and a quiet second pass.
        if (std::string failure = PassAndCheck({}); !failure.empty())
            return failure;
        for (int round = 0; round < rounds; ++round) {
            // Taken before the round's steps, so items added during the round are not in it.
            // deleted_ is cleared at the same point because it excuses losses of this round only.
            const Snapshot before = Union();
            deleted_.clear();
            // Gives 1 to 4 steps: a draw of 7 leaves 3 and makes 4 steps. A step that finds no
            // fitting item does nothing and is not noted.
            const int steps = 1 + static_cast<int>(random_() % 4);
            for (int step = 0; step < steps; ++step)
                RandomStep();
            if (std::string failure = PassAndCheck(before); !failure.empty())
                return failure;
        }
        return {};
    }

    const std::vector<std::string>& Steps() const { return steps_; }

private:
    std::u16string RandomFolder() {
        const std::u16string folders[] = {folderA_, folderB_, notes_};
        return folders[random_() % 3];
    }

    int KindIn(const std::u16string& folder) const {
        return folder == notes_ ? tvnItem::kKindNotes : tvnItem::kKindContact;
    }

    std::u16string AddOnPc(const std::u16string& folder) {
        std::unique_ptr<tvnDB::ISynchronizableItem> item;
        if (KindIn(folder) == tvnItem::kKindNotes)
            item = std::make_unique<tvnItem::CNotesItem>();
        else
            item = std::make_unique<tvnItem::CContactItem>();
        item->SetcIdParent(folder);
        item->SetcState(ItemInStep);
        // Advancing the pair's clock first gives each added item a later modification time than
        // the one before.
        item->SetcDateModif(Time64Value(++pair_.clock));
        return pair_.pc.AddItem(*item);
    }

    // A random item of one side that is not a folder, or empty.
    std::u16string Pick(const Snapshot& side, bool spareAnchors) {
        // spareAnchors is set for moves and deletions, which could empty a folder; plain changes
        // may hit anchors too. The empty check at the end also keeps the modulo from dividing by
        // zero.
        std::vector<std::u16string> ids;
        for (const auto& [id, values] : side) {
            if (std::get<0>(values) != tvnItem::kKindFolder &&
                !(spareAnchors && anchors_.count(id)))
                ids.push_back(id);
        }
        return ids.empty() ? std::u16string() : ids[random_() % ids.size()];
    }

    // Any parent other than folderA_ leads to folderA_, so callers first make sure that the item
    // is a contact.
    std::u16string OtherContactFolder(const std::u16string& parent) const {
        return parent == folderA_ ? folderB_ : folderA_;
    }

    // Cases 0 to 3 act on the PC, the other four on the drive. Both snapshots are read anew for
    // each step, and no pass runs between the steps of a round, so one item can be changed on both
    // sides and reach the pass as a conflict.
    void RandomStep() {
        const Snapshot pc = pair_.PcSnapshot();
        const Snapshot drive = pair_.DriveSnapshot();
        switch (random_() % 8) {
        case 0: {
            const std::u16string folder = RandomFolder();
            Note("pc-add in " + Narrow(folder) + " -> " + Narrow(AddOnPc(folder)));
            return;
        }
        case 1: {
            const std::u16string id = Pick(pc, false);
            if (id.empty())
                return;
            Note("pc-change " + Narrow(id));
            pair_.ChangeOnPc(id, [](auto&) {});
            return;
        }
        case 2: {
            const std::u16string id = Pick(pc, true);
            // There is only one notes folder, so a note has nowhere to move.
            if (id.empty() || std::get<0>(pc.at(id)) != tvnItem::kKindContact)
                return;
            const std::u16string target = OtherContactFolder(std::get<1>(pc.at(id)));
            Note("pc-move " + Narrow(id) + " to " + Narrow(target));
            std::unique_ptr<tvnDB::ISynchronizableItem> item(pair_.pc.CopyOf(id));
            pair_.pc.MoveTo(item.get(), target);
            return;
        }
        case 3: {
            const std::u16string id = Pick(pc, true);
            if (id.empty())
                return;
            Note("pc-delete " + Narrow(id));
            // Excuses the id from the loss check. If the drive changed the same item, it may
            // vanish or survive, as long as both sides agree.
            deleted_.insert(id);
            pair_.pc.RemoveItem(id, static_cast<DWORD>(std::get<0>(pc.at(id))), 0);
            return;
        }
        case 4: {
            const std::u16string id = Pick(drive, false);
            if (id.empty())
                return;
            Note("drive-change " + Narrow(id));
            pair_.ChangeOnDrive(id, std::get<0>(drive.at(id)), [](auto&) {});
            return;
        }
        case 5: {
            const std::u16string id = Pick(drive, true);
            if (id.empty() || std::get<0>(drive.at(id)) != tvnItem::kKindContact)
                return;
            const std::u16string target = OtherContactFolder(std::get<1>(drive.at(id)));
            Note("drive-move " + Narrow(id) + " to " + Narrow(target));
            pair_.ChangeOnDrive(id, tvnItem::kKindContact, [&](auto& item) {
                item.SetcIdParent(target);
                // The new parent and the moved mark are set together; MovedOnDrive lies above the
                // low byte that holds the state values.
                item.SetcMoved(MovedOnDrive);
            });
            return;
        }
        case 6: {
            const std::u16string id = Pick(drive, true);
            if (id.empty())
                return;
            Note("drive-delete " + Narrow(id));
            deleted_.insert(id);
            // A deletion on the drive is recorded as a state on the item, whereas the PC step
            // calls RemoveItem.
            pair_.SetDriveState(id, std::get<0>(drive.at(id)), ItemDeletedOnDrive);
            return;
        }
        default: {
            const std::u16string folder = RandomFolder();
            CSuperItem item(KindIn(folder));
            // With 3 steps noted and a second draw leaving 2, the id is DRIVE-dc. The first letter
            // follows the number of noted steps, so ids stay distinct within a history of fewer
            // than 26 steps; two rounds make at most 8.
            const std::u16string id = u"DRIVE-" + std::u16string(1, u'a' + steps_.size() % 26) +
                                      std::u16string(1, u'a' + (random_() % 26));
            item.SetcId(id);
            item.SetcIdParent(folder);
            item.SetcState(ItemCreatedOnDrive);
            item.SetcDateModif(Time64Value(++pair_.clock));
            Note("drive-add " + Narrow(id) + " in " + Narrow(folder));
            pair_.Drive()->InsertItem(&item);
            return;
        }
        }
    }

    void Note(const std::string& step) { steps_.push_back(step); }

    Snapshot Union() {
        Snapshot both = pair_.PcSnapshot();
        const Snapshot drive = pair_.DriveSnapshot();
        // insert keeps the existing entry for an id known to both sides, so the PC's values win.
        // The loss check reads only the ids.
        both.insert(drive.begin(), drive.end());
        return both;
    }

    // Collects every broken rule into one text instead of stopping at the first. The snapshots are
    // taken after the second pass, so they show the settled state.
    std::string PassAndCheck(const Snapshot& before) {
        std::ostringstream failure;
        if (const int result = pair_.Pass(); result != 0)
            failure << "pass failed 0x" << std::hex << result << "; ";
        int changes = 0;
        if (const int result = pair_.Pass(&changes); result != 0)
            failure << "second pass failed 0x" << std::hex << result << "; ";
        if (changes != 0)
            failure << "second pass made " << std::dec << changes << " changes; ";
        const Snapshot pc = pair_.PcSnapshot();
        const Snapshot drive = pair_.DriveSnapshot();
        if (pc != drive)
            failure << "sides differ (" << pc.size() << " on the PC, " << drive.size()
                    << " on the drive); ";
        // An item is lost only when it is gone from both sides and no step of this round deleted
        // it.
        for (const auto& [id, values] : before) {
            if (!pc.count(id) && !drive.count(id) && !deleted_.count(id))
                failure << "lost " << Narrow(id) << "; ";
        }
        return failure.str();
    }

    // The standard fixes the output of mt19937 for a given seed, and draws are reduced with %
    // instead of a standard distribution, whose results may differ between libraries. Adding or
    // reordering draws changes what every seed plays.
    std::mt19937 random_;
    SyncPair pair_;
    std::u16string folderA_, folderB_, notes_;
    std::set<std::u16string> anchors_;
    std::set<std::u16string> deleted_;
    // Kept over all rounds for the report. Its size also feeds the ids of drive-added items, so an
    // extra Note call changes those ids.
    std::vector<std::string> steps_;
};

// Drive-created items take the PC's id; their drive ids vanish by design, so
// the check above only asks for items that both sides knew before the round.
// The histories are independent and run on a few threads to keep the test short.
TEST(RandomHistories, BothSidesAgreeAndNothingUndeletedIsLost) {
    FastTemporaryFolders fast;
    unsigned first = 1;
    unsigned count = 1000;
    if (const char* replay = std::getenv("SYNC_HISTORY_SEED")) {
        first = static_cast<unsigned>(std::strtoul(replay, nullptr, 10));
        count = 1;
    }
    // Each worker takes the next seed with one atomic increment, so no seed runs twice. For seeds
    // 1 to 1000 the loop ends at 1001. In a replay of seed 42 one worker runs it and the others
    // draw 43 or more and stop.
    std::atomic<unsigned> next = first;
    std::mutex reportMutex;
    std::vector<std::string> reports;
    const auto work = [&] {
        for (unsigned seed = next++; seed < first + count; seed = next++) {
            // Every history has its own stores, clock and generator; the workers share only the
            // seed counter and the reports.
            History history(seed);
            const std::string failure = history.Run(2);
            if (failure.empty())
                continue;
            std::ostringstream replay;
            replay << "history failed: " << failure << "\nreplay with SYNC_HISTORY_SEED=" << seed
                   << "\nsteps:";
            for (const std::string& step : history.Steps())
                replay << "\n  " << step;
            std::lock_guard lock(reportMutex);
            reports.push_back(replay.str());
        }
    };
    std::vector<std::thread> workers;
    for (int index = 0; index < 4; ++index)
        workers.emplace_back(work);
    // After the joins the reports can be read without the mutex, and failures are raised from the
    // test's own thread.
    for (std::thread& worker : workers)
        worker.join();
    // Prints at most three histories in full; the expectation below gives the total.
    for (std::size_t index = 0; index < reports.size() && index < 3; ++index)
        ADD_FAILURE() << reports[index];
    EXPECT_TRUE(reports.empty()) << reports.size() << " histories failed";
}

} // namespace
} // namespace tvnSync
