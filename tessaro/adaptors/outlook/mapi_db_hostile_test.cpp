// The Outlook source against a store that fails or throws anywhere: every
// way out of an operation leaves nothing registered, held or switched.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "platform/mapi/mapi_tags.h"
#include "platform/registry/registry_fixture.h"
#include "tessaro/adaptors/outlook/test_support/outlook_test_profile.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace tvnDB;
using tvnDB::outlook_test::EngineProfileAccess;
using tvnDB::outlook_test::kSwitchedProfileFlags;
using tvnDB::outlook_test::kUserProfileFlags;
using tvnDB::outlook_test::OutlookTestProfile;
using HostileFolder = platform::mapi::StandardFolder;
using HostileBytes = platform::mapi::EntryIdBytes;

// The objects each operation works on, made afresh for every run.
struct HostileScene {
    // Gives the operations something to work through: a mail with one recipient and one
    // attachment, so that listing in full detail has both to read, and a folder holding a message,
    // so that moving it carries content.
    explicit HostileScene(OutlookTestProfile& profile) {
        auto& builder = profile.Builder();
        const HostileBytes inbox = profile.Folder(profile.Personal(), HostileFolder::Inbox);
        mail = builder.AddMessage(inbox, "IPM.Note",
                                  {platform::mapi::TextProperty(PR_SUBJECT_W, u"Figures")});
        builder.AddRecipient(mail, {platform::mapi::TextProperty(PR_DISPLAY_NAME_W, u"Bob"),
                                    platform::mapi::TextProperty(PR_EMAIL_ADDRESS_W, u"bob@example.com"),
                                    platform::mapi::TextProperty(PR_ADDRTYPE_W, u"SMTP"),
                                    platform::mapi::LongProperty(PR_RECIPIENT_TYPE, MAPI_TO)});
        builder.AddAttachment(mail, {platform::mapi::TextProperty(PR_ATTACH_FILENAME_W, u"a.txt")},
                              "contents");
        projects = builder.AddFolder(profile.Folder(profile.Personal(), HostileFolder::IpmSubtree),
                                     u"Projects");
        builder.AddMessage(projects, "IPM.Note", {platform::mapi::TextProperty(PR_SUBJECT_W, u"Plan")});
    }
    // Both ids belong to the profile that was passed in and mean nothing in another one, so a
    // scene has to be built anew with each profile.
    HostileBytes mail;
    HostileBytes projects;
};

struct HostileOperation {
    const char* name;
    // True when the operation is the opening itself. RunWithThrow then hands it a source that is
    // still closed; the others get an open one.
    bool opensItself;
    std::function<void(CMAPIDBv2&, OutlookTestProfile&, const HostileScene&)> run;
};

// The lambdas drop the result codes on purpose: with the store throwing, an operation may well
// fail. What counts is that no exception gets out and that nothing stays behind, which
// RunWithThrow checks.
std::vector<HostileOperation> HostileOperations() {
    return {
        {"open", true, [](CMAPIDBv2& source, OutlookTestProfile&, const HostileScene&) { source.Open(0, u""); }},
        {"list mails and folders with their contents", false,
         [](CMAPIDBv2& source, OutlookTestProfile&, const HostileScene&) {
             ItemList list;
             source.GetItemList(list, u"", kDetailFull,
                                tvnItem::kKindMail | tvnItem::kKindFolder | tvnItem::kKindAttachment |
                                    tvnItem::kKindDest);
             source.FreeList(list);
         }},
        {"insert a mail with a recipient and an attachment", false,
         [](CMAPIDBv2& source, OutlookTestProfile&, const HostileScene&) {
             tvnItem::CMailItem mail;
             mail.SetcSubject(u"New");
             mail.SetcBody(u"Text");
             tvnItem::CDestItem to;
             to.SetcFlag(1);
             to.SetcDisplayName(u"Carol");
             to.SetcAdressType(u"SMTP");
             to.SetcAdress(u"carol@example.com");
             std::vector<tvnItem::CDestItem> recipients = {to};
             mail.SetcTo(recipients);
             tvnItem::CAttachedItem attached;
             attached.SetcName(u"b.txt");
             attached.SetcDisplayName(u"b.txt");
             const std::string data = "attached";
             // The pointer refers to the local string, which lives until the lambda ends and so
             // outlasts InsertItem.
             attached.SetcRawData(reinterpret_cast<const unsigned char*>(data.data()), data.size());
             std::vector<tvnItem::CAttachedItem> attachments = {attached};
             mail.SetcAttachedFiles(attachments);
             source.InsertItem(&mail);
         }},
        {"move a mail", false,
         [](CMAPIDBv2& source, OutlookTestProfile&, const HostileScene& scene) {
             tvnItem::CMailItem mail;
             mail.SetcId(OutlookTestProfile::Text(scene.mail));
             source.MoveTo(&mail, OutlookTestProfile::Text(scene.projects));
         }},
        {"move a folder", false,
         [](CMAPIDBv2& source, OutlookTestProfile& profile, const HostileScene& scene) {
             tvnItem::CFolder folder;
             folder.SetcId(OutlookTestProfile::Text(scene.projects));
             folder.SetcNom(u"Projects");
             source.MoveTo(&folder, profile.Id(HostileFolder::Inbox));
         }},
        {"remove a mail", false,
         [](CMAPIDBv2& source, OutlookTestProfile&, const HostileScene& scene) {
             source.RemoveItem(OutlookTestProfile::Text(scene.mail), tvnItem::kKindMail, 0);
         }},
        {"estimate the size", false,
         [](CMAPIDBv2& source, OutlookTestProfile&, const HostileScene&) {
             ItemList folders;
             std::uint32_t size = 0;
             source.GetEstimatedStoreSize(size, folders, tvnItem::kKindMail | tvnItem::kKindAttachment);
         }},
        {"close", false, [](CMAPIDBv2& source, OutlookTestProfile&, const HostileScene&) { source.Close(); }},
    };
}

// Counts exact matches of the whole call name, so the name must be spelled as the log spells it.
std::size_t Occurrences(const std::vector<std::string>& log, const std::string& call) {
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), call));
}

// Runs the operation once with the store throwing at call `at` of a clean
// run (none: no throw); answers the calls of the run.
std::vector<std::string> RunWithThrow(const HostileOperation& operation, std::optional<std::size_t> at,
                                      const std::vector<std::string>& cleanLog) {
    // Each run gets its own profile, since an interrupted operation may have moved or removed
    // things the next run needs.
    OutlookTestProfile profile;
    HostileScene scene(profile);
    auto& builder = profile.Builder();
    std::vector<std::string> log;
    {
        // The inner scope destroys the source before the checks, so they also cover what its
        // destructor does.
        CMAPIDBv2 source(EngineProfileAccess());
        if (!operation.opensItself) {
            EXPECT_EQ(source.Open(0, u""), 0);
        }
        // Started after the preparing Open, so that positions in the log refer to calls of the
        // operation and the throw can't hit the preparation.
        builder.StartCallLog();
        if (at) {
            // Turns a position in the clean log into the n-th call of one name. With a clean log
            // of A, B, A and at = 2, one A comes before, so one A is let through and the next one
            // throws. This relies on a run repeating the clean run's calls up to that point.
            const std::string& call = cleanLog[*at];
            const std::vector<std::string> before(cleanLog.begin(), cleanLog.begin() + static_cast<long>(*at));
            builder.ThrowOnCall(call, static_cast<int>(Occurrences(before, call)), 1);
        }
        EXPECT_NO_THROW(operation.run(source, profile, scene));
        // The planned throw is withdrawn before closing. If the operation never reached it, it
        // must not go off in the clean-up instead.
        builder.ClearFailures();
        // Copied before Close, so the list handed back ends with the operation and the caller does
        // not plan throws inside the clean-up.
        log = builder.CallLog();
        source.Close();
    }
    // An advise that threw made no connection to end.
    const auto whole = builder.CallLog();
    // Counted over the whole log, closing included. An advise that threw is logged too but has no
    // connection to end: with three logged and one of them thrown, two unadvises are expected.
    const std::size_t advised = Occurrences(whole, "IMsgStore::Advise") -
                                (at && cleanLog[*at] == "IMsgStore::Advise" ? 1 : 0);
    EXPECT_EQ(advised, Occurrences(whole, "IMsgStore::Unadvise")) << "an advise connection left behind";
    EXPECT_EQ(builder.OpenSessions(), 0);
    // The user's own flags must be back and the marker gone. A marker left here would make the
    // next start believe that a run had died.
    EXPECT_EQ(profile.Registry().ProfileFlags(), kUserProfileFlags);
    EXPECT_EQ(profile.Registry().Marker(), std::nullopt);
    return log;
}

TEST(MapiDbHostileStoreTest, AThrowAtAnyCallOfAnOperationLeavesNothingBehind) {
    for (const HostileOperation& operation : HostileOperations()) {
        SCOPED_TRACE(operation.name);
        // The clean run supplies the list of calls, and the loop then repeats the operation once
        // for each entry with the throw at that place. An operation with 40 calls thus runs 41
        // times.
        const std::vector<std::string> clean = RunWithThrow(operation, std::nullopt, {});
        // With an empty log the loop below would have nothing to do and the test would pass
        // without trying a single throw.
        ASSERT_FALSE(clean.empty());
        for (std::size_t at = 0; at < clean.size(); ++at) {
            SCOPED_TRACE(clean[at] + " #" + std::to_string(at));
            RunWithThrow(operation, at, clean);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(MapiDbHostileStoreTest, ASourceKilledWhileOpenIsUndoneByTheNextProcess) {
    OutlookTestProfile profile;
    // The child works on its own copy of memory, so nothing it changes there reaches the parent.
    // What it leaves behind is found through the registry file on disk.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Opened and never closed: the process ends without any clean-up.
        auto* source = new CMAPIDBv2(EngineProfileAccess());
        // _exit skips destructors and exit handlers, and the source was made with new, so nothing
        // closes it. The exit status tells the parent whether Open had succeeded.
        _exit(source->Open(0, u"") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by exiting, so this is checked before
    // WEXITSTATUS is used.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The next start reads the registry as the killed run left it on disk.
    platform::UseRegistryFile(profile.Registry().Folder().path() / "registry.reg");
    // The state a killed run leaves: the flags still switched, with the user's own value kept in
    // the marker. That marker is what makes the repair possible.
    EXPECT_EQ(profile.Registry().ProfileFlags(), kSwitchedProfileFlags);
    EXPECT_EQ(profile.Registry().Marker(), kUserProfileFlags);
    CMAPIDBv2 source(EngineProfileAccess());
    ASSERT_EQ(source.Open(0, u""), 0);
    // The flags saved by this opening must be the user's. Taking over the switched value found in
    // the registry would make Close restore the wrong one.
    EXPECT_EQ(source.GetSavedProfileFlags(), kUserProfileFlags);
    source.Close();
    EXPECT_EQ(profile.Registry().ProfileFlags(), kUserProfileFlags);
    EXPECT_EQ(profile.Registry().Marker(), std::nullopt);
}

TEST(MapiDbHostileStoreTest, ProfileCallsThatThrowReachNoCallerAndKeepTheMarker) {
    OutlookTestProfile profile;
    OutlookProfileAccess restoreThrows;
    restoreThrows.SetHTTPFirstFlags = [] { return kUserProfileFlags; };
    restoreThrows.RestoreHTTPFlags = [](std::uint32_t) { throw std::runtime_error("profile locked"); };
    {
        CMAPIDBv2 source(restoreThrows);
        ASSERT_EQ(source.Open(0, u""), 0);
        // The destructor closes: a throw there would end the program.
    }
    EXPECT_EQ(profile.Registry().Marker(), kUserProfileFlags) << "the next start tries again";
    // A restore that throws is reported as false and the marker stays, so a later attempt still
    // knows which flags to put back.
    EXPECT_FALSE(OutlookProfileFlags::RestoreAfterCrash(restoreThrows));
    EXPECT_EQ(profile.Registry().Marker(), kUserProfileFlags);
    // The working access now succeeds, which also clears the ground for the second half: it
    // expects no marker at its end.
    ASSERT_TRUE(OutlookProfileFlags::RestoreAfterCrash(EngineProfileAccess()));

    OutlookProfileAccess switchThrows;
    // The return type is spelled out because the body only throws. It would otherwise be deduced
    // as void, which does not fit a function that returns the flags.
    switchThrows.SetHTTPFirstFlags = []() -> std::uint32_t { throw std::runtime_error("profile locked"); };
    switchThrows.RestoreHTTPFlags = [](std::uint32_t) {};
    CMAPIDBv2 source(switchThrows);
    // Failing to switch the flags does not stop the source from opening. As nothing was switched,
    // no marker may remain and the flags keep the user's value.
    EXPECT_EQ(source.Open(0, u""), 0);
    EXPECT_EQ(source.Close(), 0);
    EXPECT_EQ(profile.Registry().Marker(), std::nullopt);
    EXPECT_EQ(profile.Registry().ProfileFlags(), kUserProfileFlags);
}

// Every folder of every store with its messages, depth first.
std::vector<std::u16string> HostileSnapshot(const platform::mapi::ProfileBuilder& builder) {
    std::vector<std::u16string> seen;
    // A std::function rather than plain auto, because the lambda has to call itself for the
    // subfolders.
    std::function<void(const HostileBytes&)> walk = [&](const HostileBytes& folder) {
        // The prefix keeps folders and messages apart. The snapshot records ids and their order,
        // not properties, so it shows items that were added, removed or moved but not a changed
        // subject.
        seen.push_back(u"folder " + OutlookTestProfile::Text(folder));
        for (const HostileBytes& message : builder.Messages(folder))
            seen.push_back(OutlookTestProfile::Text(message));
        for (const HostileBytes& child : builder.Subfolders(folder))
            walk(child);
    };
    // Starts at each store's root instead of its mail subtree, so folders beside that subtree are
    // compared as well.
    for (const HostileBytes& store : builder.Stores())
        walk(builder.Folder(store, HostileFolder::Root));
    return seen;
}

TEST(MapiDbHostileStoreTest, IdsOfTheWrongKindOrFormChangeNothing) {
    OutlookTestProfile profile;
    HostileScene scene(profile);
    auto& builder = profile.Builder();
    // Lies below Projects and serves at the end as the target for moving Projects beneath itself.
    const HostileBytes sub = builder.AddFolder(scene.projects, u"Sub");
    const HostileBytes user =
        builder.AddMailUser(builder.PersonalAddressBook(), {platform::mapi::TextProperty(PR_DISPLAY_NAME_W, u"Ann")});
    const std::u16string mailId = OutlookTestProfile::Text(scene.mail);
    const std::u16string projectsId = OutlookTestProfile::Text(scene.projects);
    // Each entry fails in another way. Some are real ids of other kinds of object, the others are
    // malformed or name nothing: dropping one character leaves half a byte, and 92 zeros make 46
    // bytes that have an id's form.
    const std::vector<std::pair<const char*, std::u16string>> ids = {
        {"the store", OutlookTestProfile::Text(profile.Personal())},
        {"an address-book entry", OutlookTestProfile::Text(user)},
        {"a one-off id", OutlookTestProfile::Text(platform::mapi::MakeOneOffEntryId(u"Ann", u"SMTP", u"a@example.com", true))},
        {"an odd number of digits", mailId.substr(1)},
        {"no hex", u"XYZ1"},
        {"a folder's length of zeros", std::u16string(92, u'0')},
        {"a huge text", std::u16string(100000, u'A')},
    };
    CMAPIDBv2 source;
    ASSERT_EQ(source.Open(0, u""), 0);
    // Taken after Open, so that anything the opening itself adds to the stores does not count as a
    // change.
    const auto before = HostileSnapshot(builder);
    for (const auto& [what, id] : ids) {
        SCOPED_TRACE(what);
        // The result is not checked for the two removals. The snapshot at the end of the pass
        // decides whether they touched anything.
        source.RemoveItem(id, tvnItem::kKindMail, 0);
        source.RemoveItem(id, tvnItem::kKindFolder, 0);
        tvnItem::CMailItem mail;
        mail.SetcId(id);
        EXPECT_NE(source.MoveTo(&mail, projectsId), 0);
        tvnItem::CFolder folder;
        folder.SetcId(id);
        folder.SetcNom(u"Wrong");
        EXPECT_NE(source.MoveTo(&folder, profile.Id(HostileFolder::Inbox)), 0);
        // The reverse case: a real mail with a wrong destination. The move must fail and leave the
        // item's id alone, so that the caller's item still names the mail.
        tvnItem::CMailItem real;
        real.SetcId(mailId);
        EXPECT_NE(source.MoveTo(&real, id), 0);
        EXPECT_EQ(real.GetcId(), mailId);
        ItemList listed;
        source.GetItemList(listed, id, kDetailFull, tvnItem::kKindMail | tvnItem::kKindAttachment | tvnItem::kKindDest);
        EXPECT_TRUE(listed.empty());
        source.FreeList(listed);
        tvnItem::CMailItem update;
        update.SetcSubject(u"Overwritten");
        EXPECT_NE(source.UpdateItem(&update, id, 0), 0);
        // Compared inside the loop so that a failure is reported with the id that caused it.
        // EXPECT_TRUE on the comparison also keeps gtest from printing both long lists.
        EXPECT_TRUE(HostileSnapshot(builder) == before);
    }
    // A mail given as a folder and a folder given as a mail.
    source.RemoveItem(mailId, tvnItem::kKindFolder, 0);
    source.RemoveItem(projectsId, tvnItem::kKindMail, 0);
    tvnItem::CMailItem folderAsMail;
    folderAsMail.SetcId(projectsId);
    EXPECT_NE(source.MoveTo(&folderAsMail, profile.Id(HostileFolder::Inbox)), 0);
    // A folder into itself or below itself.
    for (const HostileBytes& target : {scene.projects, sub}) {
        tvnItem::CFolder projects;
        projects.SetcId(projectsId);
        projects.SetcNom(u"Projects");
        EXPECT_NE(source.MoveTo(&projects, OutlookTestProfile::Text(target)), 0);
        EXPECT_EQ(projects.GetcId(), projectsId);
    }
    EXPECT_TRUE(HostileSnapshot(builder) == before);
    EXPECT_EQ(source.Close(), 0);
}

TEST(MapiDbHostileStoreTest, ADefaultFolderGivenInLowerCaseIsStillOne) {
    OutlookTestProfile profile;
    CMAPIDBv2 source;
    ASSERT_EQ(source.Open(0, u""), 0);
    const std::u16string inbox = profile.Id(HostileFolder::Inbox);
    std::u16string lower = inbox;
    // The ids are written with upper-case hex letters. Adding 32 turns A (0x41) into a (0x61), and
    // digits stay as they are, so both texts stand for the same bytes.
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'F')
            c = static_cast<char16_t>(c + 32);
    for (const std::u16string& id : {inbox, lower}) {
        // The protection must not depend on the letter case. A plain text comparison would miss
        // the lower-case form and let the inbox be removed.
        EXPECT_TRUE(source.IsDefaultFolder(id));
        EXPECT_EQ(source.RemoveItem(id, tvnItem::kKindFolder, 0), kMapiNotRemovable);
        tvnItem::CFolder renamed;
        renamed.SetcNom(u"Not the inbox");
        // The update answers 0 even though the name is not taken over, so the name is read from
        // the store afterwards.
        EXPECT_EQ(source.UpdateItem(&renamed, id, 0), 0);
    }
    const auto name = profile.Builder().Get(profile.Folder(profile.Personal(), HostileFolder::Inbox), PR_DISPLAY_NAME_W);
    ASSERT_TRUE(std::holds_alternative<std::u16string>(name));
    EXPECT_NE(std::get<std::u16string>(name), u"Not the inbox");
    EXPECT_TRUE(profile.Builder().Exists(profile.Folder(profile.Personal(), HostileFolder::Inbox)));
}

TEST(MapiDbHostileStoreTest, AReopenedSourceFollowsTheProfileAsItIsNow) {
    CMAPIDBv2 source;
    std::u16string firstInbox;
    {
        // The first profile lives only in this block, and the source is closed before it goes. The
        // source object itself lives on and is opened again on the second profile.
        OutlookTestProfile first;
        ASSERT_EQ(source.Open(0, u""), 0);
        firstInbox = first.Id(HostileFolder::Inbox);
        source.Close();
    }
    OutlookTestProfile second;
    // If both profiles gave their inbox the same id, the checks below could not tell a stale
    // answer from a fresh one.
    ASSERT_NE(second.Id(HostileFolder::Inbox), firstInbox);
    ASSERT_EQ(source.Open(0, u""), 0);
    for (const auto& [code, folder] : std::vector<std::pair<int, HostileFolder>>{
             {kDefaultInbox, HostileFolder::Inbox},
             {kDefaultRoot, HostileFolder::IpmSubtree},
             {kDefaultSent, HostileFolder::SentItems},
             {kDefaultContacts, HostileFolder::Contacts}}) {
        std::u16string id;
        EXPECT_EQ(source.GetDefaultFolder(id, code), 0);
        EXPECT_EQ(id, second.Id(folder));
    }
    // The old inbox must no longer count as a default folder, so nothing remembered from the first
    // opening may survive into the second.
    EXPECT_FALSE(source.IsDefaultFolder(firstInbox));
    source.Close();
}

} // namespace
