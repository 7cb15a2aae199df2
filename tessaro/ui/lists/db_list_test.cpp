#include "tessaro/ui/lists/db_list.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/cdc.h"
#include "platform/ui/shell/drop_files.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/lists/list_dates.h"
#include "tessaro/ui/lists/test_support/lists_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace {

using lists_test::ListsFixture;
using tvnItem::CSuperItem;

// Times in the lists are local; the tests read them in UTC.
struct UtcZone {
    UtcZone() {
        setenv("TZ", "UTC", 1);
        tzset();
        GetLocalization().SetLanguage(1);
    }
};

void Attach(tvnItem::CMailItem& mail, const std::u16string& name) {
    tvnItem::CAttachedItem attachment;
    attachment.SetcId(u"attachment");
    attachment.SetcName(name);
    std::vector<tvnItem::CAttachedItem> attachments{attachment};
    mail.SetcAttachedFiles(attachments);
}

class DbListTest : public ::testing::Test {
protected:
    DbListTest() {
        fixture.manager.cDisplay = tvnItem::kKindMail;
        EXPECT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, RECT{0, 0, 700, 400},
                                &fixture.frame, 1002));
        list.Initialize(fixture.store.get(), fixture.sync.get(), nullptr, &fixture.manager);
    }

    std::vector<std::u16string> Row(int row) {
        std::vector<std::u16string> texts;
        const int columns = static_cast<int>(::SendMessageW(list.GetHeaderCtrl(), HDM_GETITEMCOUNT, 0, 0));
        for (int column = 0; column < columns; ++column)
            texts.push_back(list.GetItemText(row, column));
        return texts;
    }

    std::vector<std::u16string> Headings() {
        std::vector<std::u16string> texts;
        const int columns = static_cast<int>(::SendMessageW(list.GetHeaderCtrl(), HDM_GETITEMCOUNT, 0, 0));
        for (int column = 0; column < columns; ++column) {
            char16_t text[80] = {};
            HDITEMW item{};
            item.mask = HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = 80;
            ::SendMessageW(list.GetHeaderCtrl(), HDM_GETITEMW, static_cast<WPARAM>(column),
                           reinterpret_cast<LPARAM>(&item));
            texts.push_back(text);
        }
        return texts;
    }

    void SelectAll() {
        for (int row = 0; row < list.GetItemCount(); ++row)
            list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    }

    UtcZone zone;
    ListsFixture fixture;
    CDBList list;
};

TEST_F(DbListTest, AMailFolderShowsItsColumnsAndOneRowPerMailWithIdAndKindHidden) {
    fixture.AddMail(u"m1", u"inbox", u"Quarterly report", 2, 1700000000);
    fixture.AddMail(u"m2", u"inbox", u"Lunch", 1, 1700003600);
    fixture.AddMail(u"elsewhere", u"work", u"Not here");
    list.SetItemType(tvnItem::kKindMail);
    ASSERT_EQ(list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2), 0);

    EXPECT_EQ(Headings(), (std::vector<std::u16string>{u"", u"Data", u"Data", u"", GetLocalizedString(624),
                                                       GetLocalizedString(565), GetLocalizedString(547)}));
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetRowCount(), 2);
    EXPECT_EQ(list.GetUnreadCount(), 1);
    const std::vector<std::u16string> first = Row(0);
    EXPECT_EQ(first[1], u"m1");
    EXPECT_EQ(first[2], u"MAIL");
    EXPECT_EQ(first[4], u"Zoë Martin");
    EXPECT_EQ(first[5], u"Quarterly report");
    EXPECT_EQ(first[6], u"11/14/2023 10:13 PM");
    EXPECT_EQ(list.GetRowStyle(0) & RowBold, RowBold) << "unread is bold";
    EXPECT_EQ(list.GetRowStyle(1) & RowBold, 0);
    EXPECT_EQ(list.GetColumnWidth(1), 0);
    EXPECT_EQ(list.GetColumnWidth(2), 0);
}

TEST_F(DbListTest, EachOrganiserKindWritesTheTextsOfItsColumns) {
    CSuperItem note(tvnItem::kKindNotes);
    auto* noteData = dynamic_cast<tvnItem::CNotesItem*>(note.GetItem());
    noteData->SetcId(u"n-crlf");
    noteData->SetcIdParent(u"notes");
    noteData->SetcData(u"ab\r\ncd");
    fixture.AddItem(note);
    noteData->SetcId(u"n-lf");
    noteData->SetcData(u"Shopping\nmilk");
    fixture.AddItem(note);
    noteData->SetcId(u"n-one");
    noteData->SetcData(u"One line");
    fixture.AddItem(note);

    list.SetItemType(tvnItem::kKindNotes);
    ASSERT_EQ(list.ShowItems(tvnItem::kKindNotes, u"notes", nullptr, u"", true, 0), 0);
    std::map<std::u16string, std::u16string> titles;
    for (int row = 0; row < list.GetItemCount(); ++row)
        titles[list.GetItemText(row, 1)] = list.GetItemText(row, 3);
    // A line feed alone ends the title as well as a carriage return and line feed.
    EXPECT_EQ(titles[u"n-crlf"], u"ab");
    EXPECT_EQ(titles[u"n-lf"], u"Shopping");
    EXPECT_EQ(titles[u"n-one"], u"One line");

    CSuperItem task(tvnItem::kKindTask);
    auto* taskData = dynamic_cast<tvnItem::CTaskItem*>(task.GetItem());
    taskData->SetcId(u"t-open");
    taskData->SetcIdParent(u"tasks");
    taskData->SetcSubject(u"File taxes");
    fixture.AddItem(task);
    taskData->SetcId(u"t-done");
    taskData->SetcStatus(2);
    fixture.AddItem(task);
    list.SetItemType(tvnItem::kKindTask);
    list.ShowItems(tvnItem::kKindTask, u"tasks", nullptr, u"", true, 0);
    ASSERT_EQ(list.GetItemCount(), 1) << "a finished task is never listed";
    EXPECT_EQ(Row(0)[3], u"File taxes");
    EXPECT_EQ(Row(0)[4], GetLocalizedString(832));
    EXPECT_EQ(Row(0)[5], GetLocalizedString(832));

    CSuperItem entry(tvnItem::kKindCalendar);
    auto* entryData = dynamic_cast<tvnItem::CCalendarItem*>(entry.GetItem());
    entryData->SetcId(u"c-day");
    entryData->SetcIdParent(u"calendar");
    entryData->SetcSubject(u"Holiday");
    entryData->SetcLocation(u"Lyon");
    entryData->SetcIsAllDayEvent(1);
    entryData->SetcDate1(Time64Value(2024, 3, 12));
    entryData->SetcDate2(Time64Value(2024, 3, 13));
    fixture.AddItem(entry);
    list.SetItemType(tvnItem::kKindCalendar);
    list.ShowItems(tvnItem::kKindCalendar, u"calendar", nullptr, u"", true, 0);
    ASSERT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(Row(0)[0], u"");
    EXPECT_EQ(Row(0)[2], u"CALENDAR");
    EXPECT_EQ(Row(0)[3], u"Holiday (Lyon)");
    EXPECT_EQ(Row(0)[4], u"03/12/2024");
    EXPECT_EQ(Row(0)[5], u"03/12/2024") << "an all-day end is the day before";
}

TEST_F(DbListTest, ContactsFollowTheCategoryFilterAndCollectTheCategories) {
    const std::pair<const char16_t*, const char16_t*> people[] = {
        {u"Home;Work", u"Ann"}, {u"work", u"Bob"}, {u"Homework", u"Cy"}};
    int n = 0;
    for (const auto& [category, name] : people) {
        CSuperItem contact(tvnItem::kKindContact);
        auto* data = dynamic_cast<tvnItem::CContactItem*>(contact.GetItem());
        data->SetcId(u"p" + std::u16string(1, u'0' + n++));
        data->SetcIdParent(u"contacts");
        data->SetcFirstName(name);
        data->SetcCategory(category);
        fixture.AddItem(contact);
    }
    list.SetItemType(tvnItem::kKindContact);
    std::list<std::u16string> categories;
    list.ShowItems(tvnItem::kKindContact, u"contacts", &categories, u"Work", true, 0);
    std::vector<std::u16string> names;
    for (int row = 0; row < list.GetItemCount(); ++row)
        names.push_back(list.GetItemText(row, 0));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Ann"}));
    EXPECT_EQ(list.GetItemText(0, 8), u"CONTACT");
    EXPECT_EQ(categories, (std::list<std::u16string>{u"Home", u"Work", u"work", u"Homework"}));
    list.ShowItems(tvnItem::kKindContact, u"contacts", nullptr, u"ALL", true, 0);
    EXPECT_EQ(list.GetItemCount(), 3);
}

TEST_F(DbListTest, DeletingThreeMailsMovesThemToTheTrashAndTakesTheRowsOutAfterOneCommit) {
    for (const char16_t* id : {u"a", u"b", u"c", u"d"})
        fixture.AddMail(id, u"inbox", std::u16string(u"Mail ") + id);
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    ASSERT_EQ(list.GetItemCount(), 4);
    for (int row : {0, 1, 3})
        list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    int rowsAtCommit = -1;
    fixture.Store().onCommit = [&] { rowsAtCommit = list.GetItemCount(); };
    const int begunBefore = fixture.Store().begun;
    const int committedBefore = fixture.Store().committed;
    const std::u16string kept = list.GetItemText(2, 1);

    EXPECT_EQ(list.DeleteAllSelectedItems(), 0);
    EXPECT_EQ(fixture.Store().begun - begunBefore, 1);
    EXPECT_EQ(fixture.Store().committed - committedBefore, 1);
    EXPECT_EQ(rowsAtCommit, 4) << "rows leave only after the commit";
    ASSERT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(list.GetItemText(0, 1), kept);
    int inTrash = 0;
    for (const char16_t* id : {u"a", u"b", u"c", u"d"})
        inTrash += fixture.ParentOf(id, tvnItem::kKindMail) == u"trash" ? 1 : 0;
    EXPECT_EQ(inTrash, 3);

    // Mails already in the trash stay there, rows and all.
    list.ShowItems(tvnItem::kKindMail, u"trash", nullptr, u"", true, 2);
    SelectAll();
    EXPECT_EQ(list.DeleteAllSelectedItems(), 0);
    EXPECT_EQ(list.GetItemCount(), 3);
}

// A refill after rows above the chosen one and the chosen one itself left the folder (as a
// synchronisation's deletes take them) chooses the row that followed it, not the row now
// standing where it stood.
TEST_F(DbListTest, ARefillThatLostTheChosenRowAndRowsAboveItChoosesTheRowThatFollowedIt) {
    for (const char16_t* id : {u"a", u"b", u"c", u"d", u"e", u"f"})
        fixture.AddMail(id, u"inbox", std::u16string(u"Mail ") + id);
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    ASSERT_EQ(list.GetItemCount(), 6);
    const auto rowOf = [&](const char16_t* id) {
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (list.GetItemText(row, 1) == id)
                return row;
        return -1;
    };
    list.SetItemState(rowOf(u"d"), LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    const ClistCtrlTolvane::Place place = list.GetPlace();
    for (const char16_t* id : {u"b", u"d"})
        list.SetItemState(rowOf(id), LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_EQ(list.DeleteAllSelectedItems(), 0);

    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    ASSERT_EQ(list.GetItemCount(), 4);
    list.RestorePlace(place);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), rowOf(u"e"));
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), rowOf(u"e"));
}

TEST_F(DbListTest, AnActionWithNothingSelectedAnswersNothingSelectedAndStartsNoTransaction) {
    fixture.AddMail(u"a", u"inbox", u"A");
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    const int begun = fixture.Store().begun;
    EXPECT_EQ(list.DeleteAllSelectedItems(), CodeNothingSelected);
    EXPECT_EQ(fixture.Store().begun, begun);
}

// The caller learns of the first row that failed, not only of the commit.
TEST_F(DbListTest, AnActionAnswersTheFirstRowFailure) {
    fixture.AddMail(u"a", u"inbox", u"A");
    fixture.AddMail(u"b", u"inbox", u"B");
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    SelectAll();
    fixture.AnswerMessages(2);
    // A contacts folder takes no mail: a refusal, said once per row.
    EXPECT_EQ(list.MoveAllSelectedItems(u"contacts"), CodeMoveRefused);
    EXPECT_EQ(fixture.messages, (std::vector<std::u16string>{GetLocalizedString(1159), GetLocalizedString(1159)}));
    EXPECT_EQ(fixture.ParentOf(u"a", tvnItem::kKindMail), u"inbox");
    // An unknown target folder.
    EXPECT_EQ(list.MoveAllSelectedItems(u"no such folder"), tvnDB::kSearchNotFound);
    // And the good case still answers 0.
    EXPECT_EQ(list.MoveAllSelectedItems(u"work"), 0);
    EXPECT_EQ(fixture.ParentOf(u"b", tvnItem::kKindMail), u"work");
}

TEST_F(DbListTest, AMoveIntoAFolderNotChosenForSynchronisationIsRefusedWithItsMessage) {
    fixture.AddFolder(u"off", u"root", u"Archive", tvnItem::kKindMail, false);
    fixture.AddMail(u"a", u"inbox", u"A");
    fixture.AnswerMessages(1);
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    int state = 0;
    fixture.store->SearchItem(u"off", &folder, &state, 1);
    EXPECT_EQ(fixture.manager.MoveItem(u"a", folder, tvnItem::kKindMail), CodeMoveRefused);
    EXPECT_EQ(fixture.messages, (std::vector<std::u16string>{GetLocalizedString(1158)}));
    EXPECT_EQ(fixture.ParentOf(u"a", tvnItem::kKindMail), u"inbox");
}

TEST_F(DbListTest, MarkingReadAndUnreadRestylesTheRowAndCountsUnreadMails) {
    fixture.AddMail(u"a", u"inbox", u"A", 2);
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    ASSERT_EQ(list.GetUnreadCount(), 1);
    SelectAll();
    EXPECT_EQ(list.SetStatusToAllSelectedItems(1), 0);
    EXPECT_EQ(list.GetUnreadCount(), 0);
    EXPECT_EQ(list.GetRowStyle(0) & RowBold, 0);
    EXPECT_EQ(list.SetStatusToAllSelectedItems(2), 0);
    EXPECT_EQ(list.GetUnreadCount(), 1);
    EXPECT_EQ(list.GetRowStyle(0) & RowBold, RowBold);
}

// A mail already in the state asked for is no failure: opening a read mail raises no box.
TEST_F(DbListTest, OpeningOrMarkingAMailAlreadyInTheWantedStateAnswersNoFailure) {
    struct Case {
        int read;
        std::function<int(CDBList&)> act;
        int unreadAfter;
    };
    const Case cases[] = {
        {1, [](CDBList& l) { return l.DisplayAllSelectedItems(); }, 0},
        {2, [](CDBList& l) { return l.DisplayAllSelectedItems(); }, 0},
        {1, [](CDBList& l) { return l.SetStatusToAllSelectedItems(1); }, 0},
        {2, [](CDBList& l) { return l.SetStatusToAllSelectedItems(2); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        ListsFixture own;
        own.manager.cDisplay = tvnItem::kKindMail;
        CDBList mails;
        ASSERT_TRUE(mails.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 700, 400}, &own.frame, 1002));
        mails.Initialize(own.store.get(), own.sync.get(), nullptr, &own.manager);
        own.AddMail(u"a", u"inbox", u"A", c.read);
        mails.SetItemType(tvnItem::kKindMail);
        mails.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
        mails.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        EXPECT_EQ(c.act(mails), 0);
        EXPECT_EQ(mails.GetUnreadCount(), c.unreadAfter);
    }
}

TEST_F(DbListTest, SortingOnTheDateGroupsRowsUnderDateCategoriesThatCollapseAndExpand) {
    SetListToday(LocalDateTime{2024, 3, 13, 0, 0, 0, true}); // a Wednesday
    const std::int64_t wednesday = 1710331200;               // 2024-03-13 12:00 UTC
    fixture.AddMail(u"today", u"inbox", u"Today", 2, wednesday);
    fixture.AddMail(u"yesterday", u"inbox", u"Yesterday", 1, wednesday - 86400);
    fixture.AddMail(u"monday", u"inbox", u"Monday", 1, wednesday - 2 * 86400);
    fixture.AddMail(u"sunday", u"inbox", u"Sunday", 1, wednesday - 3 * 86400);
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    list.SortItems(6, 0);

    std::vector<std::u16string> lines;
    for (int row = 0; row < list.GetItemCount(); ++row)
        if (list.IsCategoryLine(row))
            lines.push_back(list.GetItemText(row, 1));
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"  " + GetLocalizedString(336), u"  " + GetLocalizedString(281),
                                                  u"  " + GetLocalizedString(1543), u"  " + GetLocalizedString(264)}));
    // The first line stands right under the header; a spacer parts every later category from the one above.
    std::vector<std::u16string> rowKinds;
    for (int row = 0; row < list.GetItemCount(); ++row)
        rowKinds.push_back(list.IsCategoryLine(row) ? u"line" : (list.IsSpacerRow(row) ? u"spacer" : list.GetItemText(row, 1)));
    EXPECT_EQ(rowKinds, (std::vector<std::u16string>{u"line", u"today", u"spacer", u"line", u"yesterday", u"spacer",
                                                     u"line", u"monday", u"spacer", u"line", u"sunday"}));

    // Collapsing the first category hides its bold row; expanding brings it back bold.
    const int rows = list.GetItemCount();
    list.CategorieItemClick(0);
    EXPECT_EQ(list.GetItemCount(), rows - 1);
    EXPECT_FALSE(list.IsExpandedCategoryLine(0));
    list.CategorieItemClick(0);
    EXPECT_EQ(list.GetItemCount(), rows);
    EXPECT_EQ(list.GetItemText(1, 1), u"today");
    EXPECT_EQ(list.GetRowStyle(1) & RowBold, RowBold);

    // Sorting again removes the lines first, the first one collapsed too: each mail once.
    list.CategorieItemClick(0);
    ASSERT_FALSE(list.IsExpandedCategoryLine(0));
    list.SortItems(5, 1);
    int mails = 0;
    for (int row = 0; row < list.GetItemCount(); ++row)
        mails += list.GetItemText(row, 2) == u"MAIL" ? 1 : 0;
    EXPECT_EQ(mails, 4);
    SetListToday(std::nullopt);
}

// The lines of a date sort work out each day's category once and read today's
// date once, whatever the number of rows: a list of thousands must not pay
// categories and clock readings per row.
TEST_F(DbListTest, ADateSortWorksOutEachDaysCategoryOnceAndTodayOnce) {
    const std::int64_t wednesday = 1710331200; // 2024-03-13 12:00 UTC
    constexpr int mails = 60;
    for (int n = 0; n < mails; ++n) {
        const std::string id = "m" + std::to_string(n);
        fixture.AddMail(std::u16string(id.begin(), id.end()), u"inbox", u"Mail", 1,
                        wednesday - std::int64_t{n} * 86400 / 3);
    }
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    for (const int ascending : {0, 1}) {
        const ListDateWork before = ListDateWorkDone();
        list.SortItems(6, ascending);
        const ListDateWork after = ListDateWorkDone();
        // Three mails a day: a category for each day the mails fall on.
        EXPECT_LE(after.categories - before.categories, mails / 3 + 1) << "ascending " << ascending;
        EXPECT_EQ(after.todayReadings - before.todayReadings, 1) << "ascending " << ascending;
    }
}

// A date sort reads each day's title from the catalogue and works out each day's category
// once: a folder with ten times the mails over the same days does no more of either, and
// its lines are the same.
TEST_F(DbListTest, ADateSortReadsEachDaysTitleOnceWhateverTheMailsOfTheDay) {
    const std::int64_t wednesday = 1710331200; // 2024-03-13 12:00 UTC
    constexpr int days = 20;
    struct Folder {
        const char16_t* id;
        int mails;
    };
    const Folder folders[] = {{u"few", 3 * days}, {u"many", 30 * days}};
    fixture.store->beginTransaction();
    for (const Folder& folder : folders)
        for (int n = 0; n < folder.mails; ++n) {
            const std::string id = "m" + std::to_string(n);
            fixture.AddMail(folder.id + std::u16string(id.begin(), id.end()), folder.id, u"Mail", 1,
                            wednesday - std::int64_t{n} * 86400 * days / folder.mails);
        }
    fixture.store->CommitTransaction();
    SetListToday(LocalDateTime{2024, 3, 13, 0, 0, 0, true});
    list.SetItemType(tvnItem::kKindMail);
    std::vector<long> readings;
    std::vector<long> categories;
    std::vector<std::vector<std::u16string>> lines;
    for (const Folder& folder : folders) {
        list.ShowItems(tvnItem::kKindMail, folder.id, nullptr, u"", true, 2);
        const ListDateWork before = ListDateWorkDone();
        list.SortItems(6, 0);
        readings.push_back(ListDateWorkDone().titleReadings - before.titleReadings);
        categories.push_back(ListDateWorkDone().categories - before.categories);
        std::vector<std::u16string>& titles = lines.emplace_back();
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (list.IsCategoryLine(row))
                titles.push_back(list.GetItemText(row, 1));
    }
    SetListToday(std::nullopt);
    EXPECT_LE(readings[0], days + 1);
    EXPECT_EQ(readings[1], readings[0]);
    EXPECT_LE(categories[0], days + 1);
    EXPECT_EQ(categories[1], categories[0]);
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_GT(lines[0].size(), 3u);
}

// The rows move while they are sorted: each comparison still reads the texts of
// the two rows it was given.
// The attachment column holds "*" for the sort, and shows a paper clip.
TEST_F(DbListTest, AMailWithAttachmentsShowsAPaperClipInItsColumn) {
    for (const char16_t* id : {u"plain", u"attached"}) {
        CSuperItem mail(tvnItem::kKindMail);
        mail.SetcId(id);
        mail.SetcIdParent(u"inbox");
        auto* data = dynamic_cast<tvnItem::CMailItem*>(mail.GetItem());
        data->SetcSubject(id);
        if (std::u16string(id) == u"attached")
            Attach(*data, u"figures.txt");
        fixture.AddItem(mail);
    }
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 700, 400);
    HGDIOBJ old = SelectObject(dc, bitmap);
    ::SendMessageW(list.m_hWnd, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    const auto clipPixels = [&](int row) {
        RECT cell{};
        list.GetSubItemRect(row, 3, LVIR_BOUNDS, cell);
        int count = 0;
        for (int y = cell.top; y < cell.bottom; ++y)
            for (int x = cell.left; x < cell.right; ++x)
                count += GetPixel(dc, x, y) == ClistCtrlTolvane::PaperClipColour ? 1 : 0;
        return count;
    };
    for (int row = 0; row < list.GetItemCount(); ++row) {
        const bool attached = list.GetItemText(row, 5) == u"attached";
        EXPECT_EQ(list.GetItemText(row, 3), attached ? u"*" : u"");
        if (attached)
            EXPECT_GT(clipPixels(row), 20);
        else
            EXPECT_EQ(clipPixels(row), 0);
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST_F(DbListTest, SortingOnASubjectPutsEveryRowInOrder) {
    const std::vector<std::u16string> subjects = {u"kilo", u"delta", u"oscar", u"alpha", u"juliet", u"echo",
                                                  u"bravo", u"november", u"golf", u"hotel", u"charlie", u"india",
                                                  u"mike", u"foxtrot", u"lima"};
    for (std::size_t i = 0; i < subjects.size(); ++i)
        fixture.AddMail(u"m" + std::u16string(1, static_cast<char16_t>(u'a' + i)), u"inbox", subjects[i]);
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    for (int ascending : {1, 0}) {
        list.SortItems(5, ascending);
        std::vector<std::u16string> shown;
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (!list.IsCategoryLine(row) && !list.IsSpacerRow(row))
                shown.push_back(list.GetItemText(row, 5));
        std::vector<std::u16string> expected = subjects;
        std::sort(expected.begin(), expected.end());
        if (!ascending)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected) << "ascending " << ascending;
    }
}

// Rows carry their row number as user value for the sort, and category rows
// carry 32001 to 32003: a row numbered so must never pass for a category row.
TEST_F(DbListTest, AListOfMoreRowsThanTheCategoryValuesKeepsEveryRowThroughItsSorts) {
    constexpr int mails = 32010;
    fixture.store->beginTransaction();
    for (int n = 0; n < mails; ++n) {
        const std::string number = std::to_string(n);
        fixture.AddMail(u"m" + std::u16string(number.begin(), number.end()), u"inbox",
                        u"subject " + std::u16string(number.begin(), number.end()), 1,
                        std::int64_t{1700000000} + n * 60);
    }
    fixture.store->CommitTransaction();
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    // On the date: all of them fall under one date category.
    for (const int ascending : {0, 1, 0}) {
        list.SortItems(6, ascending);
        int rows = 0;
        for (int row = 0; row < list.GetItemCount(); ++row)
            rows += list.IsCategoryLine(row) || list.IsSpacerRow(row) ? 0 : 1;
        EXPECT_EQ(rows, mails) << "ascending " << ascending;
    }
}

// Counts the messages a window is sent while the counter lives.
class SentMessages {
public:
    explicit SentMessages(HWND window) : window_(window) {
        active_ = this;
        previous_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SentMessages::Procedure)));
    }
    ~SentMessages() {
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        active_ = nullptr;
    }
    int Count(const std::function<bool(UINT)>& counted) const {
        int count = 0;
        for (const auto& [message, times] : counts_)
            count += counted(message) ? times : 0;
        return count;
    }
    int ListMessages() const {
        return Count([](UINT message) { return message >= LVM_FIRST && message < LVM_FIRST + 0x400; });
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        ++active_->counts_[message];
        return CallWindowProcW(active_->previous_, window, message, wParam, lParam);
    }

    static inline SentMessages* active_ = nullptr;
    HWND window_;
    WNDPROC previous_ = nullptr;
    std::map<UINT, int> counts_;
};

// A row put in or taken out in the middle of the list moves every row below it: a
// sort that gives each of its rows a title of its own must lay the titles out in
// one pass, not add and remove them a line at a time.
TEST_F(DbListTest, SortingUnderATitlePerRowMovesNoRowOneLineAtATime) {
    constexpr int mails = 300;
    fixture.store->beginTransaction();
    for (int n = 0; n < mails; ++n) {
        const std::string number = std::to_string(1000 + n);
        fixture.AddMail(u"m" + std::u16string(number.begin(), number.end()), u"inbox",
                        u"subject " + std::u16string(number.begin(), number.end()));
    }
    fixture.store->CommitTransaction();
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    {
        SentMessages sent(list.m_hWnd);
        list.SortItems(5, 1);
        list.SortItems(5, 0);
        EXPECT_EQ(sent.Count([](UINT message) { return message == LVM_INSERTITEMW || message == LVM_DELETEITEM; }), 0);
        // The sort reads each row's text once; the rest goes a list at a time.
        EXPECT_LE(sent.ListMessages(), 2 * (mails + 20)) << "two sorts of " << mails << " rows";
    }

    // Descending, each subject under its line, a spacer between one and the next.
    ASSERT_EQ(list.GetItemCount(), 3 * mails - 1);
    for (int n = 0; n < mails; ++n) {
        SCOPED_TRACE(n);
        const std::string number = std::to_string(1000 + mails - 1 - n);
        const std::u16string subject = u"subject " + std::u16string(number.begin(), number.end());
        const int line = 3 * n;
        if (n > 0) {
            EXPECT_TRUE(list.IsSpacerRow(line - 1));
        }
        EXPECT_TRUE(list.IsExpandedCategoryLine(line));
        EXPECT_EQ(list.GetItemText(line, 1), u"  " + subject);
        EXPECT_EQ(list.GetItemText(line + 1, 5), subject);
    }
}

// The first paint of a mail folder reads the texts of the rows it shows, not those of
// the folder: the store deciphers as many texts for a folder of 600 mails as for one of
// 60. A scroll reads the rows it brings into view, a sort on a text column the rest at
// once, and every row reads as the store has its mail.
TEST_F(DbListTest, AFirstPaintDecodesTheTextsOfTheRowsItShowsWhateverTheFolderSize) {
    struct Folder {
        const char16_t* id;
        int mails;
    };
    const Folder folders[] = {{u"work", 60}, {u"sent", 600}};
    fixture.store->beginTransaction();
    for (const Folder& folder : folders)
        for (int n = 0; n < folder.mails; ++n) {
            const std::string number = std::to_string(10000 + n);
            const std::u16string text(number.begin(), number.end());
            fixture.AddMail(folder.id + text, folder.id, u"subject " + text, n % 4 == 0 ? 2 : 1,
                            std::int64_t{1700000000} + n * 600);
        }
    fixture.store->CommitTransaction();
    list.SetItemType(tvnItem::kKindMail);
    std::vector<std::uint64_t> firstPaint;
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.mails);
        const std::uint64_t before = fixture.store->DecodedTexts();
        ASSERT_EQ(list.ShowItems(tvnItem::kKindMail, folder.id, nullptr, u"", true, 2), 0);
        list.SortItems(6, 0);
        list.UpdateWindow();
        fixture.driver.RunUntilIdle();
        firstPaint.push_back(fixture.store->DecodedTexts() - before);
        const int page = list.GetCountPerPage();
        ASSERT_GT(page, 5);
        // Three texts a row shown (id, sender, subject), and the rows the paint reaches past the
        // page.
        EXPECT_LE(firstPaint.back(), static_cast<std::uint64_t>(3 * (page + 3)));
        EXPECT_EQ(list.GetRowCount(), folder.mails);
        EXPECT_EQ(list.GetUnreadCount(), folder.mails / 4);
        // Newest first: the top row is the folder's last mail, under its date's line.
        const std::string last = std::to_string(10000 + folder.mails - 1);
        ASSERT_TRUE(list.IsCategoryLine(0));
        EXPECT_EQ(Row(1),
                  (std::vector<std::u16string>{
                      u"", folder.id + std::u16string(last.begin(), last.end()), u"MAIL", u"",
                      u"Zoë Martin", u"subject " + std::u16string(last.begin(), last.end()),
                      list.GetItemText(1, 6)}));
        const bool unread = (folder.mails - 1) % 4 == 0;
        EXPECT_EQ(list.GetRowStyle(1) & RowBold, unread ? RowBold : 0);

        // Scrolled to its end, the list reads about a page more.
        const std::uint64_t scrolled = fixture.store->DecodedTexts();
        list.EnsureVisible(list.GetItemCount() - 1, FALSE);
        list.UpdateWindow();
        fixture.driver.RunUntilIdle();
        EXPECT_LE(fixture.store->DecodedTexts() - scrolled,
                  static_cast<std::uint64_t>(3 * (page + 3)));
        const int bottom = list.GetItemCount() - 1;
        EXPECT_EQ(list.GetItemText(bottom, 5), u"subject 10000");
    }
    EXPECT_EQ(firstPaint[0], firstPaint[1]) << "the texts read do not grow with the folder";

    // A sort by subject reads the texts not read yet in one pass, and sorts them as texts.
    list.SortItems(5, 1);
    std::vector<std::u16string> subjects;
    for (int row = 0; row < list.GetItemCount(); ++row)
        if (!list.IsCategoryLine(row) && !list.IsSpacerRow(row))
            subjects.push_back(list.GetItemText(row, 5));
    ASSERT_EQ(subjects.size(), 600u);
    EXPECT_TRUE(std::is_sorted(subjects.begin(), subjects.end()));
    EXPECT_EQ(subjects.front(), u"subject 10000");
}

int CountStatement(unsigned, void* count, void*, void*) {
    ++*static_cast<int*>(count);
    return 0;
}

// A paint reads the texts of the rows it shows from the store in one go, not a row at a
// time: a list showing ten times the rows runs no more statements. A mail gone from the
// store before the paint keeps its id and shows no texts, the others read as stored.
TEST_F(DbListTest, APaintReadsTheTextsOfTheRowsItShowsAtOnceWhateverTheirNumber) {
    fixture.store->beginTransaction();
    for (int n = 0; n < 200; ++n) {
        const std::string number = std::to_string(1000 + n);
        const std::u16string text(number.begin(), number.end());
        fixture.AddMail(u"m" + text, u"inbox", u"subject " + text, 1, std::int64_t{1700000000} + n * 600);
    }
    fixture.store->CommitTransaction();
    list.SetItemType(tvnItem::kKindMail);
    sqlite3* connection = fixture.store->GetConnection();
    const auto paint = [&](int height, const char16_t* gone) {
        ::SetWindowPos(list.GetSafeHwnd(), nullptr, 0, 0, 700, height, SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2), 0);
        list.SortItems(6, 0);
        if (gone) {
            EXPECT_EQ(fixture.store->RemoveItem(gone, tvnItem::kKindMail, 0), 0);
        }
        int statements = 0;
        sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, CountStatement, &statements);
        list.UpdateWindow();
        fixture.driver.RunUntilIdle();
        sqlite3_trace_v2(connection, 0, nullptr, nullptr);
        return statements;
    };
    const int few = paint(90, nullptr);
    const int fewRows = list.GetCountPerPage();
    const int many = paint(900, u"m1197");
    ASSERT_GE(list.GetCountPerPage(), fewRows * 10);
    EXPECT_LE(many, std::max(few * 3 / 2, 3)) << "statements at " << fewRows << " rows " << few << ", at "
                                               << list.GetCountPerPage() << " rows " << many;
    // Newest first under the date's line: m1199, m1198, then the one gone, then m1196.
    const std::u16string date = list.GetItemText(3, 6);
    EXPECT_EQ(Row(1), (std::vector<std::u16string>{u"", u"m1199", u"MAIL", u"", u"Zoë Martin", u"subject 1199",
                                                   list.GetItemText(1, 6)}));
    EXPECT_EQ(Row(3), (std::vector<std::u16string>{u"", u"m1197", u"MAIL", u"", u"", u"", date}));
    EXPECT_EQ(Row(4)[5], u"subject 1196");
    // Every other row in view holds its own mail's texts.
    int shown = 0;
    for (int row = 0; row < list.GetCountPerPage(); ++row) {
        const std::u16string id = list.GetItemText(row, 1);
        if (list.IsCategoryLine(row) || list.IsSpacerRow(row) || id == u"m1197")
            continue;
        EXPECT_EQ(list.GetItemText(row, 5), u"subject " + id.substr(1)) << row;
        ++shown;
    }
    EXPECT_GT(shown, 40);
}

// A mail that leaves the store after the fill, before its row was first shown, keeps its
// id in the list (the actions find it gone) and shows no texts; the others read as stored.
TEST_F(DbListTest, AMailGoneFromTheStoreBeforeItsRowShowsKeepsItsIdAndShowsNoTexts) {
    fixture.AddMail(u"stays", u"inbox", u"Still here", 1, 1700000000);
    fixture.AddMail(u"goes", u"inbox", u"Gone soon", 1, 1700003600);
    list.SetItemType(tvnItem::kKindMail);
    ASSERT_EQ(list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2), 0);
    ASSERT_EQ(fixture.store->RemoveItem(u"goes", tvnItem::kKindMail, 0), 0);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(Row(1), (std::vector<std::u16string>{u"", u"goes", u"MAIL", u"", u"", u"", list.GetItemText(1, 6)}));
    EXPECT_EQ(Row(0)[1], u"stays");
    EXPECT_EQ(Row(0)[4], u"Zoë Martin");
    EXPECT_EQ(Row(0)[5], u"Still here");
}

// A mail a synchronisation moved to another folder after the fill, before its row was
// shown, is still in the store: a sort on its subject, which reads the folder's texts in
// one pass, shows its texts as a row read alone does, not an empty row.
TEST_F(DbListTest, AMailMovedElsewhereBeforeItsRowShowsKeepsItsTextsThroughASortOnThem) {
    fixture.AddMail(u"stays", u"inbox", u"Still here", 1, 1700000000);
    fixture.AddMail(u"moves", u"inbox", u"Moving away", 1, 1700003600);
    list.SetItemType(tvnItem::kKindMail);
    ASSERT_EQ(list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2), 0);
    // Moved by another writer of the store, the list not told.
    const std::vector<std::string> moved{fixture.store->Encode(std::u16string(u"work")),
                                         fixture.store->Encode(std::u16string(u"moves"))};
    ASSERT_EQ(fixture.store->ExecuteRequest("UPDATE tblMail SET idParent = ? WHERE id = ?", &moved), 0);
    int inWork = 0;
    fixture.store->ReadMailListTexts(std::u16string(u"work"), [&](const std::string&, auto&&) { ++inWork; });
    ASSERT_EQ(inWork, 1);
    list.SortItems(5, 1);
    std::vector<std::vector<std::u16string>> rows;
    for (int row = 0; row < list.GetItemCount(); ++row)
        if (!list.IsCategoryLine(row) && !list.IsSpacerRow(row))
            rows.push_back(Row(row));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], u"moves");
    EXPECT_EQ(rows[0][4], u"Zoë Martin");
    EXPECT_EQ(rows[0][5], u"Moving away");
    EXPECT_EQ(rows[1][1], u"stays");
    EXPECT_EQ(rows[1][5], u"Still here");
}

// A folder's mails go into the list together: the messages the fill sends the list
// do not grow with its rows, and each row reads and looks as a mail added alone does.
TEST_F(DbListTest, AFolderOfMailsGoesInWithoutAMessageARowAndLooksAsMailsAddedAlone) {
    constexpr int mails = 300;
    fixture.store->beginTransaction();
    for (int n = 0; n < mails; ++n) {
        const std::string number = std::to_string(n);
        CSuperItem mail(tvnItem::kKindMail);
        auto* data = dynamic_cast<tvnItem::CMailItem*>(mail.GetItem());
        data->SetcId(u"m" + std::u16string(number.begin(), number.end()));
        data->SetcIdParent(u"inbox");
        data->SetcSubject(u"subject " + std::u16string(number.begin(), number.end()));
        data->SetcFrom(u"Sender " + std::u16string(1, static_cast<char16_t>(u'A' + n % 7)));
        data->SetcRead(n % 3 == 0 ? 2 : 1);
        data->SetcState(n % 50 == 0 ? 4 : (n % 40 == 0 ? 32 : 1));
        data->SetcDateReciep(Time64Value(std::int64_t{1700000000} + n * 3600));
        if (n % 9 == 0)
            Attach(*data, u"a.txt");
        fixture.AddItem(mail);
    }
    fixture.store->CommitTransaction();
    list.SetItemType(tvnItem::kKindMail);
    {
        SentMessages sent(list.m_hWnd);
        ASSERT_EQ(list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2), 0);
        EXPECT_LT(sent.ListMessages(), 40) << "for " << mails << " rows";
    }

    CDBList alone;
    ASSERT_TRUE(alone.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 700, 400}, &fixture.frame, 1003));
    alone.Initialize(fixture.store.get(), fixture.sync.get(), nullptr, &fixture.manager);
    alone.SetItemType(tvnItem::kKindMail);
    tvnDB::SuperItemList items;
    ASSERT_EQ(fixture.store->GetItemList(items, u"inbox", 3, tvnItem::kKindMail), 0);
    for (CSuperItem& item : items)
        alone.AddItem(&item, u"");
    ASSERT_EQ(list.GetItemCount(), mails);
    ASSERT_EQ(alone.GetItemCount(), mails);
    EXPECT_EQ(list.GetRowCount(), alone.GetRowCount());
    EXPECT_EQ(list.GetUnreadCount(), alone.GetUnreadCount());
    EXPECT_EQ(list.GetUnreadCount(), mails / 3);
    std::set<int> styles;
    for (int row = 0; row < mails; ++row) {
        SCOPED_TRACE(row);
        for (int column = 0; column < 7; ++column)
            EXPECT_EQ(list.GetItemText(row, column), alone.GetItemText(row, column)) << "column " << column;
        EXPECT_EQ(list.GetRowStyle(row), alone.GetRowStyle(row));
        EXPECT_EQ(list.GetItemData(row), alone.GetItemData(row));
        LOGFONTW batched{};
        LOGFONTW single{};
        list.GetItemFont(row)->GetLogFont(&batched);
        alone.GetItemFont(row)->GetLogFont(&single);
        EXPECT_EQ(std::memcmp(&batched, &single, sizeof(LOGFONTW)), 0);
        // Styled again as it reads, the row keeps its font: it got what SetRowStyle gives.
        list.SetRowStyle(row, list.GetRowStyle(row), FALSE);
        LOGFONTW restyled{};
        list.GetItemFont(row)->GetLogFont(&restyled);
        EXPECT_EQ(std::memcmp(&batched, &restyled, sizeof(LOGFONTW)), 0);
        styles.insert(list.GetRowStyle(row));
    }
    EXPECT_EQ(styles, (std::set<int>{0, RowBold, RowItalic, RowStruck})) << "every look is in the case";
}

// Sorting ignores case but a category is one exact text: two lines can carry the
// same title. Each line, collapsed and expanded, gets its own rows back.
TEST_F(DbListTest, TwoCollapsedLinesOfTheSameTitleEachGetTheirOwnRowsBack) {
    fixture.AddMail(u"a", u"inbox", u"Report");
    fixture.AddMail(u"b", u"inbox", u"report");
    fixture.AddMail(u"c", u"inbox", u"Report");
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    list.SortItems(5, 1);
    std::vector<int> lines;
    for (int row = 0; row < list.GetItemCount(); ++row)
        if (list.IsCategoryLine(row))
            lines.push_back(row);
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_EQ(list.GetItemText(lines[0], 1), list.GetItemText(lines[2], 1)) << "the case is for the test";
    const std::u16string firstRow = list.GetItemText(lines[0] + 1, 1);
    const std::u16string lastRow = list.GetItemText(lines[2] + 1, 1);
    list.CategorieItemClick(lines[0]);
    const int last = lines[2] - 1; // one row fewer above it
    ASSERT_TRUE(list.IsExpandedCategoryLine(last));
    list.CategorieItemClick(last);
    list.CategorieItemClick(lines[0]);
    EXPECT_EQ(list.GetItemText(lines[0] + 1, 1), firstRow);
    list.CategorieItemClick(lines[2]);
    EXPECT_EQ(list.GetItemText(lines[2] + 1, 1), lastRow);
}

TEST_F(DbListTest, ACategoryEmptiedByADeleteLeavesNoLineBehindAtTheNextSort) {
    SetListToday(LocalDateTime{2024, 3, 13, 0, 0, 0, true});
    const std::int64_t wednesday = 1710331200;
    fixture.AddMail(u"today", u"inbox", u"Today", 1, wednesday);
    fixture.AddMail(u"yesterday", u"inbox", u"Yesterday", 1, wednesday - 86400);
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    list.SortItems(6, 0);
    ASSERT_EQ(list.GetItemText(1, 1), u"today");
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_EQ(list.DeleteAllSelectedItems(), 0);
    list.SortItems(6, 0);
    std::vector<std::u16string> rows;
    for (int row = 0; row < list.GetItemCount(); ++row)
        rows.push_back(list.IsCategoryLine(row) ? u"line" : (list.IsSpacerRow(row) ? u"spacer" : list.GetItemText(row, 1)));
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"line", u"yesterday"}));
    SetListToday(std::nullopt);
}

TEST_F(DbListTest, TheFirstCategoryLineIsDrawnRightUnderTheHeaderWithNoBlankRowAbove) {
    SetListToday(LocalDateTime{2024, 3, 13, 0, 0, 0, true});
    fixture.AddMail(u"today", u"inbox", u"Today", 1, 1710331200);
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    list.SortItems(6, 0);
    ASSERT_TRUE(list.IsCategoryLine(0));
    RECT row{};
    list.GetItemRect(0, &row, LVIR_BOUNDS);
    RECT header{};
    ::GetWindowRect(list.GetHeaderCtrl(), &header);
    EXPECT_EQ(row.top, header.bottom - header.top);

    // The line's pen runs along the row's bottom edge, one pixel up.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 700, 400);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all{0, 0, 700, 400};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    list.DrawCategoryLine(CDC::FromHandle(dc), 0);
    EXPECT_NE(GetPixel(dc, 350, row.bottom - 1), RGB(0, 0, 0));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    SetListToday(std::nullopt);
}

TEST_F(DbListTest, SortingCalendarRecurrenceColumnsChangesNothing) {
    list.SetItemType(tvnItem::kKindCalendar);
    list.SortItems(6, 1);
    EXPECT_EQ(list.Header().GetSortColumn(), -1);
    list.SetItemType(tvnItem::kKindMail);
    list.SortItems(0, 1);
    EXPECT_EQ(list.Header().GetSortColumn(), -1);
}

TEST_F(DbListTest, FileSizesRoundUpToKilobytesAndDueDatesSortEmptyFirst) {
    list.SetItemType(tvnItem::kKindFile);
    const std::pair<std::uint64_t, const char16_t*> sizes[] = {{0, u"0 KB"}, {1, u"1 KB"}, {1024, u"2 KB"}};
    for (const auto& [size, text] : sizes) {
        CSuperItem file(tvnItem::kKindFile);
        auto* data = dynamic_cast<tvnItem::CAttachedItem*>(file.GetItem());
        data->SetcId(u"E:\\docs\\f" + std::u16string(text));
        data->SetcName(u"f.txt");
        data->SetcSize(size);
        list.AddItem(&file, u"");
        EXPECT_EQ(list.GetItemText(0, 4), text);
        EXPECT_EQ(list.GetItemText(0, 2), u"FILE");
    }

    // Tasks without a due date come first in ascending order and last in descending
    // order, in the order they stood in; dated ones by their dates.
    list.SetItemType(tvnItem::kKindTask);
    const std::pair<const char16_t*, std::int64_t> tasks[] = {
        {u"none-1", 0}, {u"late", 1710331200}, {u"none-2", 0}, {u"early", 1700000000}, {u"none-3", 0}, {u"none-4", 0}};
    for (const auto& [id, due] : tasks) {
        CSuperItem task(tvnItem::kKindTask);
        auto* data = dynamic_cast<tvnItem::CTaskItem*>(task.GetItem());
        data->SetcId(id);
        data->SetcDate2(Time64Value(due));
        list.AddItem(&task, u"");
    }
    const auto order = [&] {
        std::vector<std::u16string> ids;
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (list.GetItemText(row, 2) == u"TASK")
                ids.push_back(list.GetItemText(row, 1));
        return ids;
    };
    list.SortItems(5, 1);
    EXPECT_EQ(order(), (std::vector<std::u16string>{u"none-1", u"none-2", u"none-3", u"none-4", u"early", u"late"}));
    list.SortItems(5, 0);
    EXPECT_EQ(order(), (std::vector<std::u16string>{u"late", u"early", u"none-1", u"none-2", u"none-3", u"none-4"}));
}

TEST(DroppedFiles, PathsOfOneFolderBecomeTheFolderAndTheNamesAndOthersStayWhole) {
    struct Case {
        std::list<std::u16string> paths;
        std::list<std::u16string> expected;
    };
    const Case cases[] = {
        {{u"E:\\docs\\a.txt", u"E:\\docs\\b.txt"}, {u"E:\\docs", u"a.txt", u"b.txt"}},
        {{u"/home/u/a.txt", u"/home/u/b.txt"}, {u"/home/u", u"a.txt", u"b.txt"}},
        // Files of several folders keep their folders.
        {{u"E:\\docs\\a.txt", u"E:\\other\\b.txt"}, {u"E:\\docs\\a.txt", u"E:\\other\\b.txt"}},
    };
    for (const Case& c : cases) {
        std::list<std::u16string> paths = c.paths;
        CDBList::ToFolderAndFileNames(paths);
        EXPECT_EQ(paths, c.expected);
    }
}

TEST_F(DbListTest, ADropKeepsLongPathsWholeAndSkipsFolders) {
    const std::filesystem::path deep = fixture.folder.path() / std::string(120, 'd');
    std::filesystem::create_directories(deep);
    const std::filesystem::path file = deep / (std::string(180, 'x') + ".txt");
    std::ofstream(file) << "data";
    const std::u16string wide = fixture.folder.Wide(file.lexically_relative(fixture.folder.path()));
    ASSERT_GT(wide.size(), 261u);
    ::DragAcceptFiles(list.GetSafeHwnd(), TRUE);
    platform::DeliverDroppedFiles(list.GetSafeHwnd(), POINT{10, 10}, {wide, fixture.folder.Wide()});
    fixture.driver.RunUntilIdle();
    EXPECT_EQ(list.GetDroppedFiles(), (std::list<std::u16string>{wide}));
}

} // namespace

namespace {

// The mail list by From, then Subject, then Date and back: case does not part two
// names, equal texts keep the order of the sort before, a mail without a date
// stands before every dated one, and dates are compared as dates (December
// before January, 12:15 AM before 9 AM).
TEST_F(DbListTest, MailsSortByFromSubjectAndDateInTheirTextsOrderAndTheirDatesOrder) {
    struct Mail {
        const char16_t* id;
        const char16_t* from;
        const char16_t* subject;
        std::int64_t received;
    };
    const Mail mails[] = {
        {u"m1", u"bob", u"Lunch", 1704099600},             // 01/01/2024 09:00 AM
        {u"m2", u"Bob", u"lunch", 1704056400},             // 12/31/2023 09:00 PM
        {u"m3", u"", u"", 0},                              // no date
        {u"m4", u"alice", u"Agenda", 1704112200},          // 01/01/2024 12:30 PM
        {u"m5", u"Alice", u"agenda", 1704068100},          // 01/01/2024 12:15 AM
        {u"m6", u"zed", u"Zebra", 2050000000},             // "None"
        {u"m7", u"\u00e9mile", u"\u00c9coles", 1704099600}, // 01/01/2024 09:00 AM
        {u"m8", u"\u00c9mile", u"apple", 1704099630},       // the same minute
        {u"m9", u"carol", u"", 1704013200},                // 12/31/2023 09:00 AM
    };
    for (const Mail& m : mails) {
        CSuperItem item(tvnItem::kKindMail);
        auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
        mail->SetcId(m.id);
        mail->SetcIdParent(u"inbox");
        mail->SetcState(1);
        mail->SetcRead(1);
        mail->SetcSubject(m.subject);
        mail->SetcFrom(m.from);
        mail->SetcDateReciep(Time64Value(m.received));
        mail->SetcDateSend(Time64Value(m.received));
        fixture.AddItem(item);
    }
    list.SetItemType(tvnItem::kKindMail);
    list.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
    const auto shown = [&] {
        std::vector<std::u16string> ids;
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (!list.IsCategoryLine(row) && !list.IsSpacerRow(row))
                ids.push_back(list.GetItemText(row, 1));
        return ids;
    };
    ASSERT_EQ(shown(), (std::vector<std::u16string>{u"m1", u"m2", u"m3", u"m4", u"m5", u"m6", u"m7", u"m8", u"m9"}));
    const struct {
        const char* name;
        int column;
        int ascending;
        std::vector<std::u16string> expected;
    } steps[] = {
        {"From", 4, 1, {u"m3", u"m4", u"m5", u"m1", u"m2", u"m9", u"m6", u"m7", u"m8"}},
        {"Subject", 5, 1, {u"m3", u"m9", u"m4", u"m5", u"m8", u"m1", u"m2", u"m6", u"m7"}},
        {"Date after Subject", 6, 1, {u"m3", u"m6", u"m9", u"m2", u"m5", u"m8", u"m1", u"m7", u"m4"}},
        {"Date descending", 6, 0, {u"m4", u"m8", u"m1", u"m7", u"m5", u"m2", u"m9", u"m6", u"m3"}},
        {"From descending", 4, 0, {u"m8", u"m7", u"m6", u"m9", u"m1", u"m2", u"m4", u"m5", u"m3"}},
    };
    for (const auto& step : steps) {
        list.SortItems(step.column, step.ascending);
        EXPECT_EQ(shown(), step.expected) << step.name;
    }
}

} // namespace
