/*
 * Checks how the log turns item actions into list rows and items into lines of text. The fixture
 * connects a recording list control to a log and initializes it, so a test calls the log and then
 * reads columns and rows back from the list. New rows arrive at index 0, which is where the tests
 * look after each call. The last test needs no list, since it reads only the returned lines.
 */
#include "tessaro/items/dialog_log.h"

#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/test_support/english_log_texts.h"

#include <gtest/gtest.h>

namespace tvnSync {
namespace {

using namespace tvnItem;

class DialogLogTest : public ::testing::Test {
protected:
    DialogLogTest() : log_(texts_) {
        // The list is attached before Initialize because that call puts the columns into it.
        log_.SetcCListCtrl(&list_);
        log_.Initialize();
    }

    // Declared before log_, so the texts and the list are built first and destroyed last; log_ is
    // constructed from texts_ and is given the address of list_.
    EnglishLogTexts texts_;
    RecordingListControl list_;
    DialogLog log_;
};

TEST_F(DialogLogTest, ColumnsAreInsertedOnceWithTheirTitles) {
    // The fixture has already initialized the log once; a second call must leave two columns, not
    // four.
    log_.Initialize();
    ASSERT_EQ(list_.columns.size(), 2u);
    EXPECT_EQ(list_.columns[0].title, u"Action");
    EXPECT_EQ(list_.columns[0].alignment, kColumnAlignCentre);
    EXPECT_EQ(list_.columns[0].width, 100);
    EXPECT_EQ(list_.columns[1].title, u"Description");
    EXPECT_EQ(list_.columns[1].width, 600);
}

TEST_F(DialogLogTest, ActionTextsImagesAndSkippedActions) {
    CFolder folder;
    folder.SetcNom(u"Inbox");
    // An action without a text of its own is shown as eight hex digits, so 8 becomes 0x00000008.
    // Action 16 gives no row when the error is 0, but error 5 makes it appear with the failed
    // image.
    const struct {
        int error;
        int action;
        bool shown;
        const char16_t* text;
        int image;
    } cases[] = {
        {0, 1, true, u"Copy", kImagePlainAction},
        {0, 0x20002, true, u"Update", kImagePlainAction},
        {0, 4, true, u"Remove", kImagePlainAction},
        {0, 32, true, u"Moved", kImagePlainAction},
        {0, 64, true, u"Action", kImageMarkedAction},
        {0, 128, true, u"Action", kImageMarkedAction},
        {0, 8, true, u"0x00000008", kImagePlainAction},
        {0, 16, false, u"", 0},
        {5, 16, true, u"0x00000010", kImageFailedAction},
    };
    for (const auto& c : cases) {
        // Rows pile up over the cases, so each case is judged by the growth since this count.
        const std::size_t before = list_.rows.size();
        EXPECT_EQ(log_.AddAction(c.error, c.action, folder), 0);
        ASSERT_EQ(list_.rows.size(), before + (c.shown ? 1 : 0)) << c.action;
        // Without a new row, index 0 still holds the row of an earlier case.
        if (!c.shown)
            continue;
        EXPECT_EQ(list_.rows[0].action, c.text);
        EXPECT_EQ(list_.rows[0].image, c.image);
        EXPECT_EQ(list_.rows[0].data, c.error);
        EXPECT_EQ(list_.rows[0].description, u"Folder - Inbox");
    }
    // Only the last case passes a nonzero error, and that is enough to set the error state.
    EXPECT_TRUE(log_.HasError());
}

TEST_F(DialogLogTest, RowsAppearNewestFirst) {
    CFolder first;
    first.SetcNom(u"A");
    CFolder second;
    second.SetcNom(u"B");
    log_.AddAction(0, 1, first);
    log_.AddAction(0, 1, second);
    EXPECT_EQ(list_.rows[0].description, u"Folder - B");
    EXPECT_EQ(list_.rows[1].description, u"Folder - A");
    EXPECT_FALSE(log_.HasError());
}

TEST_F(DialogLogTest, ColumnFitsTheWidestDescriptionOnce) {
    // With no rows there is nothing to fit: the call answers 0 and the width stays at 600.
    EXPECT_EQ(log_.SetMaxColumnWidth(1), 0);
    EXPECT_EQ(list_.columns[1].width, 600);
    CFolder folder;
    folder.SetcNom(u"Inbox");
    log_.AddAction(0, 1, folder);
    EXPECT_NE(log_.SetMaxColumnWidth(1), 0);
    // "Folder - Inbox" has 14 characters, so the expected width is 14 * 10 + 20 = 160. The
    // repeated call below answers 0.
    EXPECT_EQ(list_.columns[1].width, 14 * 10 + 20);
    EXPECT_EQ(log_.SetMaxColumnWidth(1), 0);
}

TEST_F(DialogLogTest, AddItemActionSkipsTheBaseKind) {
    const CSuperItem base(kKindBase);
    EXPECT_EQ(log_.AddItemAction(0, 1, base), kKindNotLogged);
    // A kind the log does not know is refused with the same code as the base kind; the single row
    // counted below belongs to the note.
    const CSuperItem unknown(0x2000);
    EXPECT_EQ(log_.AddItemAction(0, 1, unknown), kKindNotLogged);
    const CSuperItem note(kKindNotes);
    EXPECT_EQ(log_.AddItemAction(0, 1, note), 0);
    EXPECT_EQ(list_.rows.size(), 1u);
    EXPECT_EQ(list_.rows[0].description, u"Note");
}

TEST(SyncLogTest, ItemLinesByKind) {
    EnglishLogTexts texts;
    DialogLog log(texts);

    CMailItem mail;
    // A mail without sender and subject gives the bare kind, while the empty bookmark further down
    // keeps its dash.
    EXPECT_EQ(log.GetItemLine(mail), u"Email");
    mail.SetcFrom(u"Ann");
    mail.SetcSubject(u"Hi");
    EXPECT_EQ(log.GetItemLine(mail), u"Email - Ann - Hi");

    CContactItem contact;
    contact.SetcCompany(u"Acme");
    EXPECT_EQ(log.GetItemLine(contact), u"Contact - Acme");
    contact.SetcFirstName(u"A");
    contact.SetcEmail1(u"a@example.com");
    // The two blanks after the first name are part of the expected line.
    EXPECT_EQ(log.GetItemLine(contact), u"Contact - A  - Acme - a@example.com");

    CBookMarkItem favourite;
    EXPECT_EQ(log.GetItemLine(favourite), u"Bookmark - ");

    CDestItem recipient;
    recipient.SetcId(u"r1");
    EXPECT_EQ(log.GetItemLine(recipient), u"Item - r1");

    CFileItem file;
    // 6 + 88 + 8 characters make an id of 102, and the prefix "Files - " brings the full line to
    // 110, long enough to be shortened.
    const std::u16string id = u"/data/" + std::u16string(88, u'x') + u"/end.txt";
    ASSERT_EQ(id.size(), 102u);
    file.SetcId(id);
    const std::u16string fileLine = log.GetItemLine(file);
    // The shortened line is 32 + 5 + 33 = 70 characters: the start of the full line, the dots with
    // their blanks, and the end of the id, so the file name stays visible.
    EXPECT_EQ(fileLine.size(), 70u);
    EXPECT_EQ(fileLine.substr(0, 32), (u"Files - " + id).substr(0, 32));
    EXPECT_EQ(fileLine.substr(32, 5), u" ... ");
    EXPECT_EQ(fileLine.substr(37), id.substr(id.size() - 33));

    CFolder folder;
    folder.SetcNom(std::u16string(80, u'f'));
    const std::u16string folderLine = log.GetItemLine(folder);
    // A folder line is cut at its end instead: 66 of its 9 + 80 characters stay and three dots
    // follow, which makes 69.
    EXPECT_EQ(folderLine.size(), 69u);
    EXPECT_EQ(folderLine.substr(66), u"...");

    // The same mail that gave a full line above gives an empty one when the texts are built with
    // false.
    EnglishLogTexts withoutAllocator(false);
    DialogLog silent(withoutAllocator);
    EXPECT_EQ(silent.GetItemLine(mail), u"");
    EXPECT_EQ(log.GetItemLineA(mail), "Email - Ann - Hi");
}

} // namespace
} // namespace tvnSync
