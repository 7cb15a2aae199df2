/*
 * Checks how a contents table moves, sorts, filters and searches, and then how the cost of folder
 * work grows with the number of messages. The table tests share one open table over four known
 * messages, and its position carries over from call to call, so the statements in a test depend on
 * their order. The scaling tests count steps over stored records instead of measuring time, which
 * keeps the result independent of the machine, and compare the cost per message at two sizes.
 */
#include "platform/mapi/mapi_test_session.h"
#include "platform/text/encoding.h"

using namespace platform::mapi;
using platform::mapi::testing::MapiSessionTest;

namespace {

class MapiTableTest : public MapiSessionTest {
protected:
    // The base runs first because the folder goes into its profile and store. The messages are
    // added before the table is opened.
    void SetUp() override {
        MapiSessionTest::SetUp();
        folder_ = profile_.AddFolder(profile_.Folder(unicodeStore_, StandardFolder::IpmSubtree), u"Table");
        const struct {
            // The capital in Beta tells a case-blind sort from a plain one, which would put B
            // before a. Two messages share importance 1 so that a search has a second match to go
            // on to.
            const char16_t* subject;
            LONG importance;
        } messages[] = {{u"alpha", 0}, {u"Beta", 2}, {u"gamma", 1}, {u"delta", 1}};
        for (const auto& m : messages)
            ids_.push_back(profile_.AddMessage(folder_, "IPM.Note",
                                               {TextProperty(PR_SUBJECT_W, m.subject),
                                                LongProperty(PR_IMPORTANCE, m.importance)}));
        opened_ = Open<IMAPIFolder>(folder_);
        ASSERT_EQ(opened_->GetContentsTable(0, &table_), S_OK);
        // With subject as the only column, Next can read lpProps[0] without checking the tag.
        SizedSPropTagArray(1, columns) = {1, {PR_SUBJECT_W}};
        ASSERT_EQ(table_->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0), S_OK);
    }

    // The table and the folder go before the base ends the session they came from.
    void TearDown() override {
        table_->Release();
        opened_->Release();
        MapiSessionTest::TearDown();
    }

    // Reads from the table's current position, backwards for a negative count, and moves it unless
    // the flags say otherwise. The subjects are copied out before FreeProws, as lpszW points into
    // the row set. If the query fails, rows stays null and the result is empty.
    std::vector<std::u16string> Next(LONG count, ULONG flags = 0) {
        LPSRowSet rows = nullptr;
        EXPECT_EQ(table_->QueryRows(count, flags, &rows), S_OK);
        std::vector<std::u16string> subjects;
        for (ULONG i = 0; rows && i < rows->cRows; ++i)
            subjects.emplace_back(rows->aRow[i].lpProps[0].Value.lpszW);
        FreeProws(rows);
        return subjects;
    }

    EntryIdBytes folder_;
    std::vector<EntryIdBytes> ids_;
    LPMAPIFOLDER opened_ = nullptr;
    LPMAPITABLE table_ = nullptr;
};

} // namespace

TEST_F(MapiTableTest, QueryRowsWalksFromThePositionBothWays) {
    EXPECT_EQ(Next(2), (std::vector<std::u16string>{u"alpha", u"Beta"}));
    // TBL_NOADVANCE returns row 2 but leaves the position there, which the query below confirms:
    // row 2 of 4.
    EXPECT_EQ(Next(1, TBL_NOADVANCE), (std::vector<std::u16string>{u"gamma"}));
    ULONG row = 0, denominator = 0;
    ASSERT_EQ(table_->QueryPosition(&row, nullptr, &denominator), S_OK);
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(denominator, 4u);
    // Reading back from row 2 covers rows 1 and 0 but still returns them in table order. The
    // position ends at the start.
    EXPECT_EQ(Next(-2), (std::vector<std::u16string>{u"alpha", u"Beta"}));
    LONG sought = 0;
    // One back from the end is row 3, the last. The call reports the rows moved with their sign.
    ASSERT_EQ(table_->SeekRow(BOOKMARK_END, -1, &sought), S_OK);
    EXPECT_EQ(sought, -1);
    // Asking for more rows than are left returns just the remaining one; asking again at the end
    // succeeds with none.
    EXPECT_EQ(Next(10), (std::vector<std::u16string>{u"delta"}));
    EXPECT_TRUE(Next(10).empty());
    // 7 is neither one of the predefined bookmarks nor one this test created.
    EXPECT_EQ(table_->SeekRow(7, 0, nullptr), MAPI_E_INVALID_BOOKMARK);
}

TEST_F(MapiTableTest, SortAndRestrictionsSelectRowsAsAsked) {
    std::u16string pattern = u"ta";
    // Restrictions hold pointers, not values, so these locals must live until the last Restrict
    // call below.
    SPropValue text{};
    text.ulPropTag = PR_SUBJECT_W;
    text.Value.lpszW = pattern.data();
    SPropValue two{};
    two.ulPropTag = PR_IMPORTANCE;
    two.Value.l = 2;
    SRestriction contains{};
    contains.rt = RES_CONTENT;
    contains.res.resContent = {FL_SUBSTRING | FL_IGNORECASE, PR_SUBJECT_W, &text};
    SRestriction important{};
    important.rt = RES_PROPERTY;
    important.res.resProperty = {RELOP_EQ, PR_IMPORTANCE, &two};
    SRestriction notImportant{};
    notImportant.rt = RES_NOT;
    notImportant.res.resNot = {0, &important};
    // The array copies both structures, but the copies still point at text and important.
    SRestriction both[] = {contains, notImportant};
    SRestriction conjunction{};
    conjunction.rt = RES_AND;
    conjunction.res.resAnd = {2, both};
    // Each message has a subject, so this one must keep all four rows.
    SRestriction hasSubject{};
    hasSubject.rt = RES_EXIST;
    hasSubject.res.resExist = {0, PR_SUBJECT_W, 0};

    const struct {
        const char* name;
        SRestriction* restriction;
        ULONG order;
        std::vector<std::u16string> expected;
    } cases[] = {
        {"descending by subject, case ignored", nullptr, TABLE_SORT_DESCEND,
         {u"gamma", u"delta", u"Beta", u"alpha"}},
        {"substring", &contains, TABLE_SORT_ASCEND, {u"Beta", u"delta"}},
        {"and with not", &conjunction, TABLE_SORT_ASCEND, {u"delta"}},
        {"exists", &hasSubject, TABLE_SORT_ASCEND, {u"alpha", u"Beta", u"delta", u"gamma"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SizedSSortOrderSet(1, order) = {1, 0, 0, {{PR_SUBJECT_W, c.order}}};
        // Each case replaces the restriction of the one before, and null removes it. Next then
        // reads from the first row, although the previous case had read to the end, because
        // restricting and sorting put the position back to the beginning.
        ASSERT_EQ(table_->Restrict(c.restriction, 0), S_OK);
        ASSERT_EQ(table_->SortTable(reinterpret_cast<LPSSortOrderSet>(&order), 0), S_OK);
        // For the conjunction, "ta" matches Beta and delta; Beta has importance 2 and is excluded,
        // which leaves delta.
        EXPECT_EQ(Next(10), c.expected);
    }
}

TEST_F(MapiTableTest, FindRowMovesToTheFirstMatch) {
    SPropValue one{};
    one.ulPropTag = PR_IMPORTANCE;
    one.Value.l = 1;
    SRestriction important{};
    important.rt = RES_PROPERTY;
    important.res.resProperty = {RELOP_EQ, PR_IMPORTANCE, &one};
    // Importances in row order are 0, 2, 1, 1, so the first match is row 2, gamma.
    ASSERT_EQ(table_->FindRow(&important, BOOKMARK_BEGINNING, 0), S_OK);
    EXPECT_EQ(Next(1), (std::vector<std::u16string>{u"gamma"}));
    // Reading gamma moved the position to row 3. A search from the current position includes that
    // row, so it finds delta; once delta is read, nothing is left to find.
    ASSERT_EQ(table_->FindRow(&important, BOOKMARK_CURRENT, 0), S_OK);
    EXPECT_EQ(Next(1), (std::vector<std::u16string>{u"delta"}));
    EXPECT_EQ(table_->FindRow(&important, BOOKMARK_CURRENT, 0), MAPI_E_NOT_FOUND);
}

TEST_F(MapiTableTest, AllRowsAtOnceHonourTheRowLimitAndFollowChanges) {
    LPSRowSet rows = nullptr;
    // Four rows against a limit of 3: the call fails outright instead of cutting the result short.
    EXPECT_EQ(HrQueryAllRows(table_, nullptr, nullptr, nullptr, 3, &rows), MAPI_E_TABLE_TOO_BIG);
    profile_.AddMessage(folder_, "IPM.Note", {TextProperty(PR_SUBJECT_W, u"late")});
    // The table was opened before the fifth message was added and must show it all the same. A
    // limit of 0 means no limit.
    ASSERT_EQ(HrQueryAllRows(table_, nullptr, nullptr, nullptr, 0, &rows), S_OK);
    EXPECT_EQ(rows->cRows, 5u);
    FreeProws(rows);

    // A whole subtree at once, with its depth.
    profile_.AddFolder(profile_.AddFolder(folder_, u"Child"), u"Grandchild");
    LPMAPITABLE hierarchy = nullptr;
    // CONVENIENT_DEPTH lists all levels below the folder in one table. Child is at depth 1 and
    // Grandchild at depth 2, each parent ahead of its children.
    ASSERT_EQ(opened_->GetHierarchyTable(CONVENIENT_DEPTH, &hierarchy), S_OK);
    const auto levels = Rows(hierarchy, {PR_DISPLAY_NAME_W, PR_DEPTH});
    hierarchy->Release();
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(std::get<std::u16string>(levels[1][0].data), u"Grandchild");
    EXPECT_EQ(std::get<LONG>(levels[1][1].data), 2);
}

TEST_F(MapiTableTest, OwnColumnsAreWideWhenAskedAndTheStoreAllows) {
    const struct {
        const char* name;
        EntryIdBytes folder;
        ULONG expectedSubject;
    } cases[] = {{"unicode store", folder_, PR_SUBJECT_W},
                 {"8-bit store", profile_.Folder(eightBitStore_, StandardFolder::Inbox), PR_SUBJECT_A}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LPMAPIFOLDER folder = Open<IMAPIFolder>(c.folder);
        LPMAPITABLE table = nullptr;
        // Asking for wide columns on the 8-bit store is not an error: the table opens and offers
        // the 8-bit subject instead.
        ASSERT_EQ(folder->GetContentsTable(MAPI_UNICODE, &table), S_OK);
        LPSPropTagArray columns = nullptr;
        ASSERT_EQ(table->QueryColumns(0, &columns), S_OK);
        // The tags are copied because the column array is freed before the table is released.
        const std::vector<ULONG> tags(columns->aulPropTag, columns->aulPropTag + columns->cValues);
        EXPECT_NE(std::find(tags.begin(), tags.end(), c.expectedSubject), tags.end());
        MAPIFreeBuffer(columns);
        table->Release();
        folder->Release();
    }
}

namespace {

class MapiScaling : public MapiSessionTest {
protected:
    // What a first pass does per message: saves it into the folder and reads
    // the folder's count as it opens the folder again. The message records the
    // store stepped over, per message.
    double StepsPerMessage(std::size_t count) {
        // The name ends in a single digit taken from folders_, so repeated calls in one test get
        // separate folders: "Bulk 0", then "Bulk 1".
        const auto folder = profile_.AddFolder(profile_.Folder(unicodeStore_, StandardFolder::IpmSubtree),
                                               u"Bulk " + std::u16string(1, char16_t(u'0' + folders_++)));
        // The step counter keeps running, so the cost is a difference. It is read after the folder
        // is made, to leave that work out.
        const std::size_t before = FolderRecordSteps();
        LONG listed = 0;
        for (std::size_t index = 0; index < count; ++index) {
            profile_.AddMessage(folder, "IPM.Note", {LongProperty(PR_MESSAGE_FLAGS, 0)});
            // The folder is opened afresh for each message, so an implementation that recounted
            // its messages on opening would cost more with each one added.
            LPMAPIFOLDER opened = Open<IMAPIFolder>(folder);
            listed = std::get<LONG>(Read(opened, PR_CONTENT_COUNT));
            opened->Release();
        }
        EXPECT_EQ(listed, LONG(count));
        LPMAPIFOLDER opened = Open<IMAPIFolder>(folder);
        // Messages were saved with flags 0, so all of them must count as unread. This last opening
        // is part of the measured steps, but is spread over the whole count.
        EXPECT_EQ(std::get<LONG>(Read(opened, PR_CONTENT_UNREAD)), LONG(count));
        opened->Release();
        return static_cast<double>(FolderRecordSteps() - before) / static_cast<double>(count);
    }

    // What a pass does to a folder, one message at a time as the sources do:
    // creates and saves each, lists the folder, opens each by its id and
    // changes it, then deletes each. The message records the store stepped
    // over, per message.
    double StepsPerMessageOfAPass(std::size_t count) {
        const auto folderId = profile_.AddFolder(profile_.Folder(unicodeStore_, StandardFolder::IpmSubtree),
                                                u"Pass " + platform::Utf8ToUtf16(std::to_string(count)));
        LPMAPIFOLDER folder = Open<IMAPIFolder>(folderId);
        const std::size_t before = FolderRecordSteps();
        for (std::size_t i = 0; i < count; ++i) {
            LPMESSAGE message = nullptr;
            EXPECT_EQ(folder->CreateMessage(nullptr, 0, &message), S_OK);
            EXPECT_EQ(Write(message, PR_SUBJECT_W, u"Message " + platform::Utf8ToUtf16(std::to_string(i))), S_OK);
            EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
            message->Release();
        }
        LPMAPITABLE table = nullptr;
        EXPECT_EQ(folder->GetContentsTable(0, &table), S_OK);
        // The ids are gathered before anything is changed, so the later loops do not walk a table
        // while its folder changes.
        std::vector<EntryIdBytes> ids;
        for (const auto& row : Rows(table, {PR_ENTRYID}))
            ids.push_back(std::get<EntryIdBytes>(row[0].data));
        table->Release();
        EXPECT_EQ(ids.size(), count);
        for (const EntryIdBytes& id : ids) {
            LPMESSAGE message = Open<IMessage>(id);
            EXPECT_EQ(WriteLong(message, PR_IMPORTANCE, 2), S_OK);
            EXPECT_EQ(message->SaveChanges(0), S_OK);
            message->Release();
        }
        // Taken by value, as the SBinary needs a mutable id to point at for the length of the
        // call.
        for (EntryIdBytes id : ids) {
            SBinary binary = AsBinary(id);
            // A list of one, so that each deletion pays its own cost; a single call for all ids
            // would hide a search repeated per message.
            ENTRYLIST list{1, &binary};
            EXPECT_EQ(folder->DeleteMessages(&list, 0, nullptr, 0), S_OK);
        }
        // An empty folder shows that each deletion took effect, without which the step count would
        // mean little.
        EXPECT_EQ(std::get<LONG>(Read(folder, PR_CONTENT_COUNT)), 0);
        folder->Release();
        return static_cast<double>(FolderRecordSteps() - before) / static_cast<double>(count);
    }

    int folders_ = 0;
};

} // namespace

TEST_F(MapiScaling, AFolderCostsTheSameStepsPerMessageAtTenTimesTheMessages) {
    const double fewSteps = StepsPerMessage(1000);
    const double manySteps = StepsPerMessage(10000);
    // Half as much again is allowed, plus one step for very small counts. At 4 steps per message
    // the limit is 1.5 * 4 + 1 = 7, while a scan of the whole folder for each message would come
    // to about 40.
    EXPECT_LE(manySteps, 1.5 * fewSteps + 1) << fewSteps << " steps per message at 1,000, " << manySteps
                                             << " at 10,000";
}

TEST_F(MapiScaling, APassOverAFolderCostsTheSameStepsPerMessageAtTenTimesTheMessages) {
    const double fewSteps = StepsPerMessageOfAPass(1000);
    const double manySteps = StepsPerMessageOfAPass(10000);
    // The same bound covers creating, listing, changing and deleting together, so one of them
    // growing with the folder's size is enough to break it.
    EXPECT_LE(manySteps, 1.5 * fewSteps + 1) << fewSteps << " steps per message at 1,000, " << manySteps
                                             << " at 10,000";
}
