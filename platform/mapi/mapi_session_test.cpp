/*
 * Drives a MAPI session through its public interfaces and checks the answers against what profile_
 * holds. Some tests put folders and messages in through profile_ and read them back through MAPI;
 * others change things through MAPI and look at profile_ afterwards. The three store ids of the
 * fixture stand for a store that takes wide strings, one that holds 8-bit strings and a public
 * one, and many expectations turn on that difference. Interfaces are reference counted, so the
 * tests release by hand what the calls give them.
 */
#include "platform/mapi/mapi_test_session.h"

using namespace platform::mapi;
using platform::mapi::testing::MapiSessionTest;

namespace {

// std::get throws when the column came back as another type, such as an error entry, so a missing
// id fails the test instead of comparing as empty bytes.
EntryIdBytes BytesOfValue(const Property& property) {
    return std::get<EntryIdBytes>(property.data);
}

} // namespace

TEST_F(MapiSessionTest, StoresTableListsTheDefaultStoreAnEightBitStoreAndAPublicStore) {
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(session_->GetMsgStoresTable(0, &table), S_OK);
    // The order of these tags fixes the second index below: 0 is the default flag, 1 the id, 2 the
    // wide name and 3 the 8-bit name.
    const auto rows = Rows(table, {PR_DEFAULT_STORE, PR_ENTRYID, PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A});
    table->Release();
    ASSERT_EQ(rows.size(), 3u);
    // Row order counts here as well: the default store first, the 8-bit store second, the public
    // one third.
    EXPECT_TRUE(std::get<bool>(rows[0][0].data));
    EXPECT_FALSE(std::get<bool>(rows[1][0].data));
    EXPECT_EQ(BytesOfValue(rows[1][1]), eightBitStore_);
    EXPECT_EQ(std::get<std::u16string>(rows[0][2].data), u"Personal Folders");
    EXPECT_EQ(std::get<std::string>(rows[2][3].data), "Public Folders");
}

TEST_F(MapiSessionTest, StoresAnswerTheirSupportMaskAndSubtree) {
    // The id is held by a non-const pointer because OpenMsgStore takes a mutable LPENTRYID, even
    // though the loop sees each case as const.
    struct Case {
        EntryIdBytes* store;
        bool unicode;
        bool publicFolders;
    } cases[] = {{&unicodeStore_, true, false}, {&eightBitStore_, false, false}, {&publicStore_, true, true}};
    for (const auto& c : cases) {
        LPMDB store = nullptr;
        ASSERT_EQ(session_->OpenMsgStore(0, static_cast<ULONG>(c.store->size()),
                                         reinterpret_cast<LPENTRYID>(c.store->data()), nullptr,
                                         MDB_WRITE, &store),
                  S_OK);
        const LONG mask = std::get<LONG>(Read(store, PR_STORE_SUPPORT_MASK));
        // Masking leaves the flag's own bit, not 1, so it is compared with 0 before it is matched
        // against a bool.
        EXPECT_EQ((mask & STORE_UNICODE_OK) != 0, c.unicode);
        EXPECT_EQ((mask & STORE_PUBLIC_FOLDERS) != 0, c.publicFolders);
        const auto subtree = std::get<EntryIdBytes>(Read(store, PR_IPM_SUBTREE_ENTRYID));
        // The folder is looked up by the id of the store being opened, so a store that answered
        // with another store's subtree would fail.
        EXPECT_EQ(subtree, profile_.Folder(*c.store, StandardFolder::IpmSubtree));
        // The subtree answers the store's mask too, as the folder listing reads it there.
        LPMAPIFOLDER top = Open<IMAPIFolder>(subtree);
        EXPECT_EQ(std::get<LONG>(Read(top, PR_STORE_SUPPORT_MASK)), mask);
        top->Release();
        store->Release();
    }
}

TEST_F(MapiSessionTest, FolderIdsAreFortySixBytesAndMessageIdsSeventy) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    EXPECT_EQ(inbox.size(), 46u);
    // Two hex digits a byte: 46 * 2 = 92.
    EXPECT_EQ(ToHex(inbox).size(), 92u);
    const auto message = profile_.AddMessage(inbox, "IPM.Note");
    // A message id is 24 bytes longer than the id of the folder it was added to, so length alone
    // tells the two kinds apart.
    EXPECT_EQ(message.size(), 70u);
    // The same standard folder in two stores must have two ids, as an id is opened later without
    // naming its store.
    EXPECT_NE(profile_.Folder(eightBitStore_, StandardFolder::Inbox), inbox);
}

// Default folders are reached in steps: the store names its receive folder and its wastebasket,
// and the receive folder, here the inbox, carries the ids of the others.
TEST_F(MapiSessionTest, DefaultFoldersAreFoundThroughTheReceiveFolderAndTheInbox) {
    LPMDB store = nullptr;
    ASSERT_EQ(session_->OpenMsgStore(0, static_cast<ULONG>(unicodeStore_.size()),
                                     reinterpret_cast<LPENTRYID>(unicodeStore_.data()), nullptr,
                                     MAPI_BEST_ACCESS, &store),
              S_OK);
    ULONG size = 0;
    LPENTRYID id = nullptr;
    // A null message class asks for the default receive folder rather than the one for a given
    // class.
    ASSERT_EQ(store->GetReceiveFolder(nullptr, 0, &size, &id, nullptr), S_OK);
    const EntryIdBytes inbox = ToBytes(size, id);
    // The call allocates the id with MAPI's allocator, so it goes back through MAPIFreeBuffer, and
    // only after ToBytes has taken its bytes.
    MAPIFreeBuffer(id);
    EXPECT_EQ(inbox, profile_.Folder(unicodeStore_, StandardFolder::Inbox));
    EXPECT_EQ(std::get<EntryIdBytes>(Read(store, PR_IPM_WASTEBASKET_ENTRYID)),
              profile_.Folder(unicodeStore_, StandardFolder::DeletedItems));
    store->Release();

    LPMAPIFOLDER folder = Open<IMAPIFolder>(inbox);
    const struct {
        ULONG tag;
        StandardFolder which;
    } cases[] = {{PR_IPM_DRAFTS_ENTRYID, StandardFolder::Drafts},
                 {PR_IPM_NOTE_ENTRYID, StandardFolder::Notes},
                 {PR_IPM_TASK_ENTRYID, StandardFolder::Tasks},
                 {PR_IPM_APPOINTMENT_ENTRYID, StandardFolder::Calendar},
                 {PR_IPM_CONTACT_ENTRYID, StandardFolder::Contacts},
                 {PR_IPM_JOURNAL_ENTRYID, StandardFolder::Journal}};
    for (const auto& c : cases)
        EXPECT_EQ(std::get<EntryIdBytes>(Read(folder, c.tag)), profile_.Folder(unicodeStore_, c.which));
    // Junk E-mail has no tag of its own here: it is the fifth entry, index 4, of a multi-valued
    // property on the inbox. The size check must abort the test, since indexing a shorter list
    // would be undefined.
    const auto additional = std::get<std::vector<EntryIdBytes>>(
        profile_.Get(inbox, PR_ADDITIONAL_REN_ENTRYIDS));
    ASSERT_GT(additional.size(), 4u);
    EXPECT_EQ(additional[4], profile_.Folder(unicodeStore_, StandardFolder::JunkEmail));
    folder->Release();
}

TEST_F(MapiSessionTest, HierarchySortsDescendingAndCarriesLongTermIdsAndErrorEntries) {
    const auto subtree = profile_.Folder(unicodeStore_, StandardFolder::IpmSubtree);
    const auto projects = profile_.AddFolder(subtree, u"Projects");
    // Only Projects is given the rules flag, which lets the rows below show both a set value and
    // an absent one.
    profile_.SetHasRules(projects, true);
    LPMAPIFOLDER top = Open<IMAPIFolder>(subtree);
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(top->GetHierarchyTable(0, &table), S_OK);
    // One sort column, no categories and none expanded. The macro declares a struct with room for
    // one entry, laid out like SSortOrderSet, hence the cast when it is passed on.
    SizedSSortOrderSet(1, order) = {1, 0, 0, {{PR_DISPLAY_NAME_A, TABLE_SORT_DESCEND}}};
    ASSERT_EQ(table->SortTable(reinterpret_cast<LPSSortOrderSet>(&order), 0), S_OK);
    const auto rows = Rows(table, {PR_ENTRYID, PR_DISPLAY_NAME_W, PR_LONGTERM_ENTRYID_FROM_TABLE,
                                   PR_CONTAINER_CLASS_W, PR_HAS_RULES, PR_SUBFOLDERS});
    table->Release();
    top->Release();
    std::vector<std::u16string> names;
    for (const auto& row : rows)
        names.push_back(std::get<std::u16string>(row[1].data));
    // The added folder sorts in among the eleven that were there already, at index 2 in descending
    // order; the row checks below rely on that position.
    const std::vector<std::u16string> expected = {u"Tasks", u"Sent Items", u"Projects", u"Outbox",
                                                  u"Notes", u"Junk E-mail", u"Journal", u"Inbox",
                                                  u"Drafts", u"Deleted Items", u"Contacts", u"Calendar"};
    EXPECT_EQ(names, expected);
    const auto& projectRow = rows[2];
    // The table's own id is short-term; the long-term column is the stored id.
    EXPECT_NE(BytesOfValue(projectRow[0]), projects);
    EXPECT_EQ(BytesOfValue(projectRow[2]), projects);
    // A property the folder lacks keeps its place in the row: the tag's type becomes PT_ERROR and
    // the value holds the error code as a LONG. Column indexes therefore stay valid whatever is
    // missing.
    EXPECT_EQ(PROP_TYPE(projectRow[3].tag), PT_ERROR);
    EXPECT_EQ(std::get<LONG>(projectRow[3].data), LONG(MAPI_E_NOT_FOUND));
    EXPECT_TRUE(std::get<bool>(projectRow[4].data));
    // Row 0 is Tasks, where the flag was not set: an absent flag reads as an error, not as false.
    EXPECT_EQ(PROP_TYPE(rows[0][4].tag), PT_ERROR);
    // Both forms open the same folder.
    LPMAPIFOLDER viaShortTerm = Open<IMAPIFolder>(BytesOfValue(projectRow[0]));
    // An opened folder reports the stored, long-term id even when it was opened by the table's
    // short-term one.
    EXPECT_EQ(std::get<EntryIdBytes>(Read(viaShortTerm, PR_ENTRYID)), projects);
    viaShortTerm->Release();
}

TEST_F(MapiSessionTest, EightBitStoreRefusesWideValuesAndAnswersEightBitOnes) {
    const auto subtree = profile_.Folder(eightBitStore_, StandardFolder::IpmSubtree);
    LPMAPIFOLDER top = Open<IMAPIFolder>(subtree);
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(top->GetHierarchyTable(0, &table), S_OK);
    // The same name is asked for in both widths, so each row shows the refusal beside the answer.
    const auto rows = Rows(table, {PR_DISPLAY_NAME_W, PR_DISPLAY_NAME_A});
    table->Release();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(PROP_TYPE(rows[0][0].tag), PT_ERROR);
    EXPECT_EQ(std::get<std::string>(rows[0][1].data), "Inbox");
    LPMAPIFOLDER created = nullptr;
    // Each \xE9 is a single byte above 0x7F. The escape ends after two digits because the next
    // letter, s, is not a hex digit.
    std::string name = "R\xE9sum\xE9s";
    // Without MAPI_UNICODE the name is read as 8-bit text; the cast only satisfies the parameter's
    // type.
    ASSERT_EQ(top->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(name.data()), nullptr, nullptr,
                                OPEN_IF_EXISTS, &created),
              S_OK);
    EXPECT_EQ(Write(created, PR_COMMENT_W, u"wide"), MAPI_E_BAD_CHARWIDTH);
    EXPECT_EQ(std::get<std::string>(Read(created, PR_DISPLAY_NAME_A)), name);
    created->Release();
    top->Release();
}

TEST_F(MapiSessionTest, ContentsTableAnswersTheListingColumnsAndRestricts) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    // No flags are passed here, and the message still counts as read: the folder below reports two
    // messages but one unread. The second one clears its flags explicitly.
    const auto read = profile_.AddMessage(inbox, "IPM.Note", {TextProperty(PR_SUBJECT_W, u"read")});
    const auto unread = profile_.AddMessage(inbox, "IPM.Contact",
                                            {TextProperty(PR_SUBJECT_W, u"unread"),
                                             LongProperty(PR_MESSAGE_FLAGS, 0)});
    LPMAPIFOLDER folder = Open<IMAPIFolder>(inbox);
    EXPECT_EQ(std::get<LONG>(Read(folder, PR_CONTENT_COUNT)), 2);
    EXPECT_EQ(std::get<LONG>(Read(folder, PR_CONTENT_UNREAD)), 1);
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(folder->GetContentsTable(0, &table), S_OK);
    auto rows = Rows(table, {PR_ENTRYID, PR_MESSAGE_CLASS_W, PR_MESSAGE_CLASS_A, PR_LAST_MODIFICATION_TIME,
                             PR_MESSAGE_FLAGS, PR_MESSAGE_SIZE, PR_LONGTERM_ENTRYID_FROM_TABLE});
    ASSERT_EQ(rows.size(), 2u);
    // Rows come in the order the messages were added, and column 6 is the long-term id, the form
    // AddMessage returned.
    EXPECT_EQ(BytesOfValue(rows[0][6]), read);
    EXPECT_EQ(std::get<std::string>(rows[1][2].data), "IPM.Contact");
    EXPECT_EQ(std::get<std::u16string>(rows[1][1].data), u"IPM.Contact");
    EXPECT_EQ(PROP_TYPE(rows[0][3].tag), PT_SYSTIME);
    EXPECT_GT(std::get<LONG>(rows[0][5].data), 0);

    SRestriction unreadOnly{};
    unreadOnly.rt = RES_BITMASK;
    // BMR_EQZ keeps rows where the masked bits are zero. The unread message has flags 0, so 0 &
    // MSGFLAG_READ is 0 and it stays; the read one has the bit set and drops out.
    unreadOnly.res.resBitMask = {BMR_EQZ, PR_MESSAGE_FLAGS, MSGFLAG_READ};
    ASSERT_EQ(table->Restrict(&unreadOnly, 0), S_OK);
    rows = Rows(table, {PR_LONGTERM_ENTRYID_FROM_TABLE});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(BytesOfValue(rows[0][0]), unread);
    table->Release();
    folder->Release();
}

TEST_F(MapiSessionTest, FoldersAreCreatedRenamedAndDeleted) {
    const auto subtree = profile_.Folder(unicodeStore_, StandardFolder::IpmSubtree);
    LPMAPIFOLDER top = Open<IMAPIFolder>(subtree);
    std::u16string name = u"Clients";
    LPMAPIFOLDER created = nullptr;
    ASSERT_EQ(top->CreateFolder(FOLDER_GENERIC, name.data(), nullptr, nullptr,
                                OPEN_IF_EXISTS | MAPI_UNICODE, &created),
              S_OK);
    const auto id = std::get<EntryIdBytes>(Read(created, PR_ENTRYID));
    LPMAPIFOLDER again = nullptr;
    std::u16string sameName = u"clients";
    // The name differs only in case, yet OPEN_IF_EXISTS must find the folder made above; the equal
    // ids prove that no second one was created.
    ASSERT_EQ(top->CreateFolder(FOLDER_GENERIC, sameName.data(), nullptr, nullptr,
                                OPEN_IF_EXISTS | MAPI_UNICODE, &again),
              S_OK);
    EXPECT_EQ(std::get<EntryIdBytes>(Read(again, PR_ENTRYID)), id);
    again->Release();
    // Without OPEN_IF_EXISTS the same match is a collision. The call fails, so there is no new
    // interface to release.
    EXPECT_EQ(top->CreateFolder(FOLDER_GENERIC, sameName.data(), nullptr, nullptr, MAPI_UNICODE, &again),
              MAPI_E_COLLISION);

    EXPECT_EQ(Write(created, PR_DISPLAY_NAME_W, u"Customers"), S_OK);
    // A rename obeys the same rule as creation: a sibling's name is refused. The next check shows
    // that the refused write left the earlier name in place.
    EXPECT_EQ(Write(created, PR_DISPLAY_NAME_W, u"Inbox"), MAPI_E_COLLISION);
    EXPECT_EQ(std::get<std::u16string>(profile_.Get(id, PR_DISPLAY_NAME_W)), u"Customers");
    created->Release();

    profile_.AddMessage(id, "IPM.Note");
    EntryIdBytes target = id;
    // The folder now holds a message, and deleting without DEL_MESSAGES must refuse and leave it
    // there for the next call.
    EXPECT_EQ(top->DeleteFolder(static_cast<ULONG>(target.size()), reinterpret_cast<LPENTRYID>(target.data()),
                                0, nullptr, 0),
              MAPI_E_HAS_MESSAGES);
    EXPECT_EQ(top->DeleteFolder(static_cast<ULONG>(target.size()), reinterpret_cast<LPENTRYID>(target.data()),
                                0, nullptr, DEL_MESSAGES | DEL_FOLDERS),
              S_OK);
    EXPECT_FALSE(profile_.Exists(id));
    EntryIdBytes inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    // A default folder stays protected even when both delete flags are given.
    EXPECT_EQ(top->DeleteFolder(static_cast<ULONG>(inbox.size()), reinterpret_cast<LPENTRYID>(inbox.data()),
                                0, nullptr, DEL_MESSAGES | DEL_FOLDERS),
              MAPI_E_NO_ACCESS);
    top->Release();
}

TEST_F(MapiSessionTest, MovedFolderKeepsItsIdInItsStoreAndRefusesCycles) {
    const auto subtree = profile_.Folder(unicodeStore_, StandardFolder::IpmSubtree);
    const auto parent = profile_.AddFolder(subtree, u"Parent");
    // Not const, because CopyFolder takes a mutable id pointer; parentId below is a copy for the
    // same reason.
    auto child = profile_.AddFolder(parent, u"Child");
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    LPMAPIFOLDER from = Open<IMAPIFolder>(parent);
    LPMAPIFOLDER to = Open<IMAPIFolder>(inbox);
    LPMAPIFOLDER childFolder = Open<IMAPIFolder>(child);
    auto parentId = parent;
    LPMAPIFOLDER top = Open<IMAPIFolder>(subtree);
    // Parent contains Child, so moving Parent into Child would make it its own ancestor. The call
    // is made on the subtree, the folder that holds Parent.
    EXPECT_EQ(top->CopyFolder(static_cast<ULONG>(parentId.size()), reinterpret_cast<LPENTRYID>(parentId.data()),
                              nullptr, childFolder, nullptr, 0, nullptr, FOLDER_MOVE),
              MAPI_E_FOLDER_CYCLE);
    ASSERT_EQ(from->CopyFolder(static_cast<ULONG>(child.size()), reinterpret_cast<LPENTRYID>(child.data()),
                               nullptr, to, nullptr, 0, nullptr, FOLDER_MOVE),
              S_OK);
    // The old id still names the folder, now under the inbox: a move within one store changes the
    // parent, not the id.
    EXPECT_EQ(profile_.ParentOf(child), inbox);
    EXPECT_TRUE(profile_.Exists(child));
    top->Release();
    childFolder->Release();
    to->Release();
    from->Release();
}

// The steps depend on their order: each logon must fail for one reason only, so whatever the
// previous step took away is put back before the next, first the initialisation and then the
// profile.
TEST_F(MapiSessionTest, LogonNeedsInitialisationAndAProfile) {
    LPMAPISESSION other = nullptr;
    MAPIUninitialize();
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, &other), MAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    InstallProfile(nullptr);
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, &other), MAPI_E_LOGON_FAILED);
    InstallProfile(profile_.State());
    std::string wrongName = "Someone else";
    EXPECT_EQ(MAPILogonEx(0, reinterpret_cast<LPTSTR>(wrongName.data()), nullptr, MAPI_EXTENDED, &other),
              MAPI_E_LOGON_FAILED);
    // None of the three refused logons may leave a session behind, so only the fixture's own is
    // counted.
    EXPECT_EQ(profile_.OpenSessions(), 1);
    ASSERT_EQ(session_->Logoff(0, 0, 0), S_OK);
    EXPECT_EQ(profile_.OpenSessions(), 0);
    LPMAPITABLE table = nullptr;
    // The session object outlives Logoff and can still be called, but it answers that the session
    // has ended.
    EXPECT_EQ(session_->GetMsgStoresTable(0, &table), MAPI_E_END_OF_SESSION);
}
