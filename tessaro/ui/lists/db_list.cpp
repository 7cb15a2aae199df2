/*
 * Fills a list control with mails, contacts, notes, tasks, calendar entries, files and bookmarks
 * read from the store. The item kind and mail mode choose a column layout, and the insert methods
 * write texts by fixed column numbers, so layout and insert code must change together. ShowItems
 * reads a folder, then passes each item to MailRow or AddItem. For a plain mail folder it first
 * tries ShowMailsTextsLater, which adds rows without id, sender and subject. LaterTexts tracks
 * those gaps, and OnGetDispInfo fills them as rows are shown, or ReadAllTexts fills them all at
 * once.
 */
#include "tessaro/ui/lists/db_list.h"

#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/core/message_queue.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/internet/smtp_pop_translator.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/distribution_list.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/items/super_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/ui/lists/list_dates.h"
#include "tessaro/ui/lists/lists_shared.h"
#include "tessaro/ui/lists/lists_windows_manager.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using tvnItem::CSuperItem;

using lists_shared::MessageNone;
constexpr int ImageMail = 0;
constexpr int ImageContact = 1;
constexpr int ImageTask = 2;
constexpr int ImageNote = 3;
constexpr int ImageCalendar = 4;
constexpr int ImagePost = 9;
// Mail rows need neither bodies nor attachments; the "To" column (mode 1) needs the
// recipients, the "From" column nothing more than the mail's own row.
constexpr int DetailMailToRows = 4;
constexpr int DetailMailFromRows = 3;
constexpr std::size_t MailRowsAtOnce = 2048;

// A column with a nonzero message may leave its text null, because Heading reads the literal text
// only when the message is 0. The position of an entry in a layout becomes its column number.
struct Column {
    int message; // 0: the literal text
    const char16_t* text;
    int format;
    int width;
};

std::u16string Heading(const Column& column) {
    return column.message ? GetLocalizedString(column.message) : std::u16string(column.text);
}

// Both 0 and -1 count as missing, which is what makes mail rows fall back from one date to the
// other.
bool NoDate(const Time64Value& time) {
    return time.Get() == 0 || time.Get() == -1;
}

std::u16string Trimmed(const std::u16string& text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Checks the kind before the cast because mails and posts are both CMailItem objects: the cast
// alone would accept a post where a mail is wanted. Gives null for a null item, another kind or
// another object type, so callers need a single test.
template <class T> const T* As(CSuperItem* item, int kind) {
    if (!item || item->GetKind() != kind)
        return nullptr;
    return dynamic_cast<const T*>(item->GetItem());
}

// The C runtime counts years from 1900 and months from 0, so June 2024 is passed as year 124 and
// month 5. The result is -1 for an invalid date and also when mktime cannot represent it, and
// callers test for that value.
std::time_t TimeOf(const LocalDateTime& date) {
    if (!date.valid)
        return -1;
    std::tm local{};
    local.tm_year = date.year - 1900;
    local.tm_mon = date.month - 1;
    local.tm_mday = date.day;
    local.tm_hour = date.hour;
    local.tm_min = date.minute;
    local.tm_sec = date.second;
    // The runtime decides whether daylight saving applies at that date.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// Midnight that begins the local day of a time.
std::time_t DayStart(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Midnight can lie on the other side of a clock change from the time passed in, so the
    // daylight saving flag that localtime_r filled in must not be reused.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

} // namespace

BEGIN_MESSAGE_MAP(CDBList, ClistCtrlTolvane)
    ON_WM_LBUTTONDOWN()
    ON_NOTIFY_REFLECT(LVN_GETDISPINFOW, &CDBList::OnGetDispInfo)
    ON_MESSAGE(WM_DROPFILES, &CDBList::OnDropFilesMessage)
END_MESSAGE_MAP()

// The mails of the rows whose texts are read as they are first shown, a row's
// text source being its place here plus one.
struct CDBList::LaterTexts {
    using Texts = tvnDB::CSQLLiteDB_v40::MailListTexts;
    // The folders the rows came from: a fill that does not clear the list adds its own.
    std::vector<std::u16string> folderIds;
    // The mails' ids in the store's own form, which the store decodes before one is shown. It
    // grows in step with given, so source n is found at n - 1 in both, and source 0 is left to
    // mean a row with no later texts.
    std::vector<std::string> storedIds;
    // The columns whose texts the list is given, a bit each.
    std::uint64_t columns = 0;
    // By row, the columns whose texts the list holds already.
    std::vector<std::uint64_t> given;
    // The number of rows whose texts the list holds completely. Once it equals the number of
    // stored ids, ReadAllTexts has nothing left to do.
    std::size_t rowsGiven = 0;
    // The texts read of rows, until the list holds each of them.
    std::unordered_map<DWORD_PTR, Texts> read;

    // With the id, sender and subject columns pending, the mask is 2 + 16 + 32 = 50. A row with
    // the id and sender given stands at 18 and is not complete; the subject brings it to 50. The
    // source must be at least 1.
    bool AllGiven(DWORD_PTR source) const { return (given[source - 1] & columns) == columns; }
    // Records the column's text as held by the list; the row's texts go once it holds all.
    void Given(DWORD_PTR source, int column) {
        if (AllGiven(source))
            return;
        // A shift of 64 or more is undefined for a 64-bit value, so higher columns record nothing.
        given[source - 1] |= column < 64 ? std::uint64_t{1} << column : 0;
        if (!AllGiven(source))
            return;
        ++rowsGiven;
        // Frees the texts of a finished row. References into its entry end here, so a caller must
        // have copied what it still needs.
        read.erase(source);
    }
};

namespace {

// The columns of a mail row left to be read: the id, the sender and the subject.
constexpr int LaterIdColumn = 1;
// These are places in the layout of BuildColumn_Mail and also bit numbers in the column masks, so
// moving a mail column means changing them too.
constexpr int LaterFromColumn = 4;
constexpr int LaterSubjectColumn = 5;

// Gives the subject for every column but the sender's. The id is not among these texts, so callers
// handle LaterIdColumn before coming here.
const std::u16string& LaterText(const tvnDB::CSQLLiteDB_v40::MailListTexts& texts, int column) {
    return column == LaterFromColumn ? texts.from : texts.subject;
}

} // namespace

// The constructor and destructor are defined here, after LaterTexts, because the owning pointer to
// it needs the complete type to destroy it.
CDBList::CDBList() = default;
CDBList::~CDBList() = default;

// Must agree with where the layouts put the id: BuildColumn_Contact at 7, BuildColumn_WAB at 3,
// and the mail, note, task, calendar and bookmark layouts at 1.
int CDBList::IdColumn() const {
    if (cItemType == tvnItem::kKindContact)
        return 7;
    return cItemType == ListKindPicker ? 3 : 1;
}

// The column after the id, holding the word that KindFromText turns back into a number.
int CDBList::KindColumn() const {
    if (cItemType == tvnItem::kKindContact)
        return 8;
    return cItemType == ListKindPicker ? 4 : 2;
}

void CDBList::Initialize(tvnDB::CDB* source, CEventUserSync* sync, CEventUserNetwork* network,
                         CListsWindowsManager* manager) {
    ClistCtrlTolvane::Initialize(source);
    cUserSync = sync;
    cUserNetwork = network;
    SetWindowsManager(manager);
}

// Switches the list to another kind: drops the rows first, then the old columns, then builds the
// new layout. Mail starts in mode 2, the one with the sender column. A kind without a case is left
// with no columns.
void CDBList::SetItemType(int kind) {
    cItemType = kind;
    ClearItemData();
    DeleteAllColumns();
    switch (kind) {
    case tvnItem::kKindMail:
        BuildColumn_Mail(2);
        break;
    case tvnItem::kKindContact:
        BuildColumn_Contact();
        break;
    case tvnItem::kKindNotes:
    case ListKindNotesAndPosts:
        BuildColumn_Notes();
        break;
    case tvnItem::kKindCalendar:
        BuildColumn_Calendar();
        break;
    case tvnItem::kKindTask:
        BuildColumn_Task();
        break;
    case tvnItem::kKindFile:
        BuildColumn_File();
        break;
    case tvnItem::kKindBookmark:
        BuildColumn_Bookmark();
        break;
    case ListKindDistributionMembers:
        BuildColumn_DistributionList();
        break;
    case ListKindPicker:
        BuildColumn_WAB();
        break;
    default:
        break;
    }
    SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
}

// Must run before mails are added, because MailRow reads the stored mode to choose between
// recipients and sender and between the two dates. It changes the columns only and does not clear
// the rows.
void CDBList::UpdateColumnDisplay_Mail(int mode) {
    DeleteAllColumns();
    BuildColumn_Mail(mode);
    cMailColumnMode = mode;
}

// Deletes column 0 over and over, since the remaining columns move left after each deletion. The
// count is taken from the header once, before the loop starts to change it.
void CDBList::DeleteAllColumns() {
    const int count = static_cast<int>(::SendMessageW(GetHeaderCtrl(), HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        DeleteColumn(0);
}

namespace {

void InsertColumns(CListCtrl& list, std::initializer_list<Column> columns) {
    int index = 0;
    for (const Column& column : columns)
        list.InsertColumn(index++, Heading(column).c_str(), column.format, column.width);
}

// The header item's format is read first and written back with the image flag added. Writing the
// flag alone would drop the alignment and text bits the column was inserted with.
void ShowHeaderImage(HWND header, int column, int image) {
    HDITEMW item{};
    item.mask = HDI_FORMAT | HDI_IMAGE;
    ::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    item.fmt |= HDF_IMAGE;
    item.iImage = image;
    ::SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
}

constexpr int L = LVCFMT_LEFT;
constexpr int R = LVCFMT_RIGHT;
constexpr int C = LVCFMT_CENTER;

} // namespace

// Columns 1 and 2 have zero width and carry the id and the kind word. MailRow and
// ShowMailsTextsLater fill seven texts in exactly this order, and IsSameCategory expects the date
// at 6.
void CDBList::BuildColumn_Mail(int mode) {
    // Mode 1 heads the column for recipients and mode 2 for the sender. With any other mode the
    // heading is the empty literal, and MailRow leaves the cell empty as well.
    const int who = mode == 1 ? 633 : (mode == 2 ? 624 : 0);
    InsertColumns(*this, {{0, u"", L, 25},
                          {0, u"Data", R, 0},
                          {0, u"Data", R, 0},
                          {0, u"", C, 20},
                          {who, u"", L, 150},
                          {565, nullptr, L, 168},
                          {547, nullptr, L, 160}});
    SetHiddenColumnsFixed({1, 2});
    HWND header = GetHeaderCtrl();
    ::SendMessageW(header, HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(cHeaderImages.GetSafeHandle()));
    ShowHeaderImage(header, 0, 1);
    ShowHeaderImage(header, 3, 2);
    cMailColumnMode = mode;
}

void CDBList::BuildColumn_Bookmark() {
    InsertColumns(*this, {{0, u"", R, 25}, {0, u"Data", R, 0}, {0, u"Data", R, 0}, {311, nullptr, L, 500}});
    SetHiddenColumnsFixed({1, 2});
    ::SendMessageW(GetHeaderCtrl(), HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(cHeaderImages.GetSafeHandle()));
}

// Posts can be shown in this layout too: InsertPostRow then writes the subject to 3 and the date
// to 4.
void CDBList::BuildColumn_Notes() {
    InsertColumns(*this, {{0, u"", L, 25},
                          {0, u"Data", L, 0},
                          {0, u"Data", L, 0},
                          {565, nullptr, L, 350},
                          {646, nullptr, L, 150}});
    SetHiddenColumnsFixed({1, 2});
}

// InsertCalendarRow fills 3 to 7 with subject, start, end and the first and last dates of a
// recurrence. IsSameCategory groups by day on 4 and 5.
void CDBList::BuildColumn_Calendar() {
    InsertColumns(*this, {{0, u"", L, 25},
                          {0, u"Data", L, 0},
                          {0, u"Data", L, 0},
                          {565, nullptr, L, 180},
                          {329, nullptr, L, 150},
                          {324, nullptr, L, 150},
                          {327, nullptr, L, 120},
                          {326, nullptr, L, 120}});
    SetHiddenColumnsFixed({1, 2});
}

// Subject at 3 and the two dates at 4 and 5, the same date places as in the calendar layout, which
// lets IsSameCategory treat both kinds alike.
void CDBList::BuildColumn_Task() {
    InsertColumns(*this, {{0, u"", L, 25},
                          {0, u"Data", L, 0},
                          {0, u"Data", L, 0},
                          {565, nullptr, L, 250},
                          {329, nullptr, L, 150},
                          {822, nullptr, L, 150}});
    SetHiddenColumnsFixed({1, 2});
}

// The name comes first here, so the id and kind word sit at the end, at 7 and 8, instead of at 1
// and 2.
void CDBList::BuildColumn_Contact() {
    InsertColumns(*this, {{407, nullptr, L, 250},
                          {393, nullptr, L, 150},
                          {401, nullptr, L, 150},
                          {513, nullptr, L, 150},
                          {391, nullptr, L, 150},
                          {409, nullptr, L, 150},
                          {518, nullptr, L, 150},
                          {0, u"Data", L, 0},
                          {0, u"Data", L, 0}});
    SetHiddenColumnsFixed({7, 8});
}

// Name, address and the hidden id, as InsertDistributionMembers writes them. There is no kind
// column in this layout.
void CDBList::BuildColumn_DistributionList() {
    InsertColumns(*this, {{512, nullptr, L, 240}, {401, nullptr, L, 415}, {0, u"Data", L, 0}});
    SetHiddenColumnsFixed({2});
}

void CDBList::BuildColumn_WAB() {
    InsertColumns(*this, {{407, nullptr, L, 250},
                          {401, nullptr, L, 150},
                          {402, nullptr, L, 150},
                          {0, u"Data", L, 0},
                          {0, u"Data Type", L, 0}});
    SetHiddenColumnsFixed({3, 4});
}

// The reverse of the words written into the kind column. The match is exact, including case, and
// an unknown word gives 0, which Takes refuses.
int CDBList::KindFromText(const std::u16string& word) {
    static const std::pair<const char16_t*, int> words[] = {
        {u"MAIL", 2},  {u"CONTACT", 4}, {u"NOTE", 32},       {u"CALENDAR", 64},
        {u"TASK", 128}, {u"FILE", 512},  {u"FAVORITE", 1024}, {u"POST", 0x4000}};
    for (const auto& [text, kind] : words)
        if (word == text)
            return kind;
    return 0;
}

// Kinds are bits, so a list showing 6 takes kind 2 and kind 4, while a kind with several bits
// needs all of them shown. Three pairings go beyond the bits: distribution lists among contacts,
// files among bookmarks, and posts among mails or notes.
bool CDBList::Takes(int k) const {
    const int shown = cItemType;
    return (k != 0 && (k & shown) == k) || (k == tvnItem::kKindDistributionList && shown == 4) ||
           (k == tvnItem::kKindFile && shown == tvnItem::kKindBookmark) ||
           (k == tvnItem::kKindPost && (shown == tvnItem::kKindMail || (shown & 0x20) != 0));
}

// Adds one item if the list takes its kind, and otherwise does nothing. The filter matters to
// contacts only.
void CDBList::AddItem(tvnItem::CSuperItem* item, std::u16string filter) {
    if (!item)
        return;
    const int k = item->GetKind();
    if (!Takes(k))
        return;
    switch (k) {
    case tvnItem::kKindMail:
        InsertMailRow(item);
        break;
    case tvnItem::kKindContact:
        InsertContactRows(item, std::move(filter));
        break;
    case tvnItem::kKindNotes:
        InsertNoteRow(item);
        break;
    case tvnItem::kKindCalendar:
        InsertCalendarRow(item);
        break;
    case tvnItem::kKindTask:
        InsertTaskRow(item);
        break;
    case tvnItem::kKindFile:
        InsertFileRow(item);
        break;
    case tvnItem::kKindBookmark:
        InsertFavoriteRow(item);
        break;
    case tvnItem::kKindDistributionList:
        InsertDistributionListRow(item);
        break;
    case tvnItem::kKindPost:
        InsertPostRow(item);
        break;
    default:
        break;
    }
}

// Builds a mail's row without touching the list, so that ShowItems can gather many before adding
// them. The row's value is left for the caller to set, because it depends on the position the row
// finally gets.
std::optional<ClistCtrlTolvane::NewRow> CDBList::MailRow(tvnItem::CSuperItem* item) const {
    const auto* mail = As<tvnItem::CMailItem>(item, tvnItem::kKindMail);
    if (!mail)
        return std::nullopt;
    std::u16string who;
    Time64Value date;
    if (cMailColumnMode == 1) {
        for (const tvnItem::CDestItem& recipient : mail->GetcTo()) {
            std::u16string name = recipient.GetcDisplayName();
            // Display names may come wrapped in apostrophes, and each one in the name is removed.
            // Recipients 'sales' and support are shown as sales; support.
            name.erase(std::remove(name.begin(), name.end(), u'\''), name.end());
            if (!who.empty())
                who += u"; ";
            who += name;
        }
        // In the recipients' view the sent date comes first and the received date is the fallback;
        // the other modes do it the other way round. With received 0 and sent 1700000000, both
        // branches give the sent date.
        date = NoDate(mail->GetcDateSend()) ? mail->GetcDateReciep() : mail->GetcDateSend();
    } else {
        if (cMailColumnMode == 2)
            who = mail->GetcFrom();
        date = NoDate(mail->GetcDateReciep()) ? mail->GetcDateSend() : mail->GetcDateReciep();
    }
    std::u16string dateText = ListDateText(date, false);
    // Reached with 0 only when neither date is usable, since the fallback date is taken as it is.
    if (cMailColumnMode == 1 && date.Get() == 0)
        dateText = GetLocalizedString(MessageNone);

    NewRow row;
    row.image = ImageMail;
    row.texts = {u"",
                 mail->GetcId(),
                 u"MAIL",
                 mail->GetcHasAttached() != 0 ? u"*" : u"",
                 std::move(who),
                 mail->GetcSubject(),
                 std::move(dateText)};
    row.unread = mail->GetcRead() == 2;
    row.style = (row.unread ? RowBold : 0) | StyleOfState(mail->GetcState());
    return row;
}

void CDBList::InsertMailRow(tvnItem::CSuperItem* item) {
    std::optional<NewRow> row = MailRow(item);
    if (!row)
        return;
    // The row goes in at the end, so the present count is the position it will have. It must be
    // read before the row is appended.
    row->value = DataRowValue(GetItemCount());
    AppendRows({std::move(*row)});
}

// Posts are CMailItem objects that can appear in a mail list or a notes list, so the columns to
// write depend on what the windows manager displays. Without a manager the notes layout is used.
void CDBList::InsertPostRow(tvnItem::CSuperItem* item) {
    const auto* post = As<tvnItem::CMailItem>(item, tvnItem::kKindPost);
    if (!post)
        return;
    const Time64Value date = NoDate(post->GetcDateReciep()) ? post->GetcDateSend() : post->GetcDateReciep();
    const std::u16string dateText = ListDateText(date, false);
    const int row = CVistaList::InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, GetItemCount(), u"", 0, 0,
                                           ImagePost, 0, nullptr, VistaListTextColour);
    if (row < 0)
        return;
    int flags = 0;
    if (post->GetcRead() == 2) {
        flags = RowBold;
        // The row is inserted directly rather than through AppendRows, so the unread and row
        // counts are kept by hand here.
        ++cUnreadCount;
    }
    SetItemData(row, DataRowValue(row));
    if (post->GetcHasAttached() != 0)
        SetItemText(row, 3, u"*");
    CListsWindowsManager* manager = Manager();
    if (manager && manager->cDisplay == tvnItem::kKindMail) {
        SetItemText(row, 4, post->GetcFrom().c_str());
        SetItemText(row, 5, post->GetcSubject().c_str());
        SetItemText(row, 6, dateText.c_str());
    } else {
        // Column 3 is the subject in the notes layout, so this text replaces the attachment star
        // set above. The order of the two writes matters.
        SetItemText(row, 3, post->GetcSubject().c_str());
        SetItemText(row, 4, dateText.c_str());
    }
    SetItemText(row, 1, post->GetcId().c_str());
    SetItemText(row, 2, u"POST");
    flags |= StyleOfState(post->GetcState());
    SetRowStyle(row, flags, TRUE);
    ++cRowCount;
}

// Adds one row for a contact, or one for each address when cOneRowPerAddress is set. With that
// flag, a contact whose first and third addresses are filled gets two rows that share the id and
// differ in the address column.
void CDBList::InsertContactRows(tvnItem::CSuperItem* item, std::u16string filter) {
    const auto* contact = As<tvnItem::CContactItem>(item, tvnItem::kKindContact);
    if (!contact)
        return;
    filter = Trimmed(filter);
    const std::u16string category = Trimmed(contact->GetcCategory());
    // The filter is looked for anywhere in the category text, so a contact with several categories
    // matches on any one of them. An empty filter is found at position 0 and lets every contact
    // through, as ALL does.
    if (filter != u"ALL" && category.find(filter) == std::u16string::npos)
        return;
    const std::u16string* addresses[3] = {&contact->GetcEmail1(), &contact->GetcEmail2(), &contact->GetcEmail3()};
    for (int i = 0; i < 3; ++i) {
        const std::u16string& address = *addresses[i];
        // The first address is considered even when empty, so that a contact without any address
        // can still be listed. The second and third count only when filled.
        if (i == 0 || !address.empty()) {
            if (cItemType == tvnItem::kKindContact && (!cOnlyWithAddress || !address.empty())) {
                const std::u16string& first = contact->GetcFirstName();
                const std::u16string& last = contact->GetcLastName();
                // The space goes in only when both names are present; with one of them missing the
                // other stands alone.
                const std::u16string name =
                    !first.empty() && !last.empty() ? first + u" " + last : (!first.empty() ? first : last);
                const int row = CVistaList::InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, GetItemCount(),
                                                       name.c_str(), 0, 0, ImageContact, 0, nullptr,
                                                       VistaListTextColour);
                if (row >= 0) {
                    SetItemData(row, DataRowValue(row));
                    SetItemText(row, 1, contact->GetcCompany().c_str());
                    SetItemText(row, 2, address.c_str());
                    SetItemText(row, 3, contact->GetcOfficeTelephone().c_str());
                    SetItemText(row, 4, contact->GetcCellularPhone().c_str());
                    SetItemText(row, 5, contact->GetcHomeTelephone().c_str());
                    SetItemText(row, 6, contact->GetcTitle().c_str());
                    SetItemText(row, 7, contact->GetcId().c_str());
                    SetItemText(row, 8, u"CONTACT");
                    SetRowStyle(row, StyleOfState(contact->GetcState()), TRUE);
                }
            }
            ++cRowCount;
        }
        if (!cOneRowPerAddress)
            break;
    }
}

void CDBList::InsertCalendarRow(tvnItem::CSuperItem* item) {
    const auto* entry = As<tvnItem::CCalendarItem>(item, tvnItem::kKindCalendar);
    if (!entry)
        return;
    std::u16string subject = entry->GetcSubject();
    if (!entry->GetcLocation().empty())
        subject += u" (" + entry->GetcLocation() + u")";
    const bool allDay = entry->GetcIsAllDayEvent() == 1;
    const Time64Value start = entry->GetcDate1();
    std::int64_t end = entry->GetcDate2().Get();
    if (allDay && end != 0) {
        // The end of an all-day entry is the midnight after its last day. Taking off 86400 seconds
        // makes an entry for the 10th, stored as ending on the 11th, show the 10th.
        end -= 86400;
    } else if (!allDay && end != 0) {
        const LocalDateTime s = LocalDateOf(start);
        const LocalDateTime e = LocalDateOf(Time64Value(end));
        const bool otherDay = s.year != e.year || s.month != e.month || s.day != e.day;
        // A timed entry that ends exactly at midnight of another day is shown as ending one second
        // earlier, so 00:00:00 on the 11th reads as 23:59:59 on the 10th. One that starts and ends
        // on the same day keeps its end.
        if (otherDay && e.valid && e.hour == 0 && e.minute == 0 && e.second == 0)
            end -= 1;
    }
    std::u16string recurrenceStart;
    std::u16string recurrenceEnd;
    // The recurrence columns stay empty for an entry that does not repeat.
    if (entry->GetcIsRecurring() != 0) {
        recurrenceStart = ListDateText(entry->GetcDateR1(), false);
        recurrenceEnd = ListDateText(entry->GetcDateR2(), false);
    }
    const int row = CVistaList::InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, GetItemCount(), subject.c_str(),
                                           0, 0, ImageCalendar, 0, nullptr, VistaListTextColour);
    if (row < 0)
        return;
    SetItemData(row, tvnItem::kKindCalendar);
    SetItemText(row, 0, u"");
    SetItemText(row, 1, entry->GetcId().c_str());
    SetItemText(row, 2, u"CALENDAR");
    SetItemText(row, 3, subject.c_str());
    SetItemText(row, 4, ListDateText(start, allDay).c_str());
    SetItemText(row, 5, ListDateText(Time64Value(end), allDay).c_str());
    SetItemText(row, 6, recurrenceStart.c_str());
    SetItemText(row, 7, recurrenceEnd.c_str());
    SetRowStyle(row, StyleOfState(entry->GetcState()), TRUE);
    ++cRowCount;
}

void CDBList::InsertTaskRow(tvnItem::CSuperItem* item) {
    const auto* task = As<tvnItem::CTaskItem>(item, tvnItem::kKindTask);
    std::u16string id;
    // The order of the tests matters: the id is asked for only once the task is known to exist. A
    // task whose id cannot be read, or whose status is 2, gets no row.
    if (!task || task->GetcId(id) != 0 || task->GetcStatus() == 2)
        return;
    const auto dateText = [](const Time64Value& date) {
        return date.Get() == 0 ? GetLocalizedString(MessageNone) : ListDateText(date, true);
    };
    const int row = CVistaList::InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, GetItemCount(), u"", 0, 0,
                                           ImageTask, 0, nullptr, VistaListTextColour);
    if (row < 0)
        return;
    SetItemData(row, tvnItem::kKindTask);
    SetItemText(row, 1, id.c_str());
    SetItemText(row, 2, u"TASK");
    SetItemText(row, 3, task->GetcSubject().c_str());
    SetItemText(row, 4, dateText(task->GetcDate1()).c_str());
    SetItemText(row, 5, dateText(task->GetcDate2()).c_str());
    SetRowStyle(row, StyleOfState(task->GetcState()), TRUE);
    ++cRowCount;
}

void CDBList::InsertNoteRow(tvnItem::CSuperItem* item) {
    const auto* note = As<tvnItem::CNotesItem>(item, tvnItem::kKindNotes);
    if (!note)
        return;
    const std::u16string& text = note->GetcData();
    std::u16string title = text;
    // The first line: cut at the line feed, and a carriage return before it only when there is one.
    const std::size_t feed = text.find(u'\n');
    // A feed at position 0 is left alone, so a note that starts with a line break keeps its whole
    // text as title. This also keeps the look at the character before the feed within the text.
    // For Milk, CR, LF, Eggs the feed is at 5, the CR at 4, and the title is the first 4
    // characters.
    if (feed != std::u16string::npos && feed > 0) {
        std::size_t end = feed;
        if (text[end - 1] == u'\r')
            --end;
        title = text.substr(0, end);
    }
    const int row = CVistaList::InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, GetItemCount(), text.c_str(), 0,
                                           0, ImageNote, 0, nullptr, VistaListTextColour);
    if (row < 0)
        return;
    SetItemData(row, tvnItem::kKindNotes);
    SetItemText(row, 1, note->GetcId().c_str());
    SetItemText(row, 2, u"NOTE");
    SetItemText(row, 3, title.c_str());
    SetItemText(row, 4, ListDateText(note->GetcDateCreation(), false).c_str());
    SetRowStyle(row, StyleOfState(note->GetcState()), TRUE);
    ++cRowCount;
}

// Lists the members of one distribution list, for the layout of BuildColumn_DistributionList. It
// does not clear the list first, sets no row value and leaves cRowCount alone; a member whose row
// cannot be inserted is skipped.
void CDBList::InsertDistributionMembers(tvnItem::CSuperItem* item) {
    const auto* list = item ? dynamic_cast<const tvnItem::CDistributionList*>(item->GetItem()) : nullptr;
    if (!list)
        return;
    std::vector<tvnItem::CDestItem> members;
    list->GetcDestList(members);
    for (const tvnItem::CDestItem& member : members) {
        const int row = CVistaList::InsertItem(LVIF_TEXT | LVIF_IMAGE, GetItemCount(),
                                               member.GetcDisplayName().c_str(), 0, 0, ImageContact, 0, nullptr,
                                               VistaListTextColour);
        if (row < 0)
            continue;
        std::u16string address;
        member.GetcAdress(address);
        SetItemText(row, 1, address.c_str());
        SetItemText(row, 2, member.GetcId().c_str());
    }
}

// Adds one folder's contacts and distribution lists to the picker. It appends only, so ShowItem
// can call it for one folder after another.
void CDBList::InsertPickerRows(const std::u16string& folderId) {
    if (!cDB)
        return;
    tvnDB::SuperItemList items;
    // Both calls add to the same collection, and rows are made only if the two results sum to
    // zero.
    const int contacts = cDB->GetContactList(items, folderId, 1);
    const int lists = cDB->GetDistributionListList(items, folderId, 1);
    if (contacts + lists != 0)
        return;
    auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(cDB);
    for (CSuperItem& item : items) {
        // Distribution lists are handled first because the contact cast below gives null for them
        // and would skip them.
        if (item.GetKind() == tvnItem::kKindDistributionList) {
            InsertDistributionListRow(&item);
            continue;
        }
        const auto* contact = As<tvnItem::CContactItem>(&item, tvnItem::kKindContact);
        if (!contact)
            continue;
        std::u16string name = contact->GetcSubject();
        std::u16string address = contact->GetcEmail1();
        // When the first address is empty or the validator returns nonzero for it, the store is
        // asked for an SMTP address that belongs to the second. If none is found, the first
        // address stays as it was.
        if (address.empty() || CSMTPPOPTranslator::EmailValidator(address) != 0) {
            std::u16string smtp;
            if (store && store->FindSMTPAddress(contact->GetcEmail2(), smtp) == 0)
                address = smtp;
        }
        // A name that is empty or all spaces would leave a blank row, so the address takes its
        // place. This has to follow the lookup above to get the final address.
        if (name.find_first_not_of(u' ') == std::u16string::npos)
            name = address;
        const int row = CVistaList::InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, GetItemCount(), name.c_str(),
                                               0, 0, ImageContact, 0, nullptr, VistaListTextColour);
        if (row < 0)
            continue;
        SetItemData(row, DataRowValue(row));
        SetItemText(row, 1, address.c_str());
        SetItemText(row, 2, contact->GetcEmail1Type().c_str());
        SetItemText(row, 3, contact->GetcId().c_str());
        SetItemText(row, 4, u"CONTACT");
    }
}

// Fills the list from the store's short mail entries and leaves id, sender and subject for
// OnGetDispInfo. It returns false, before changing anything, for another type of store, for the
// recipients' mode, for a list that takes no mails or when the entries cannot be read; ShowItems
// then loads full items instead.
bool CDBList::ShowMailsTextsLater(const std::u16string& folderId) {
    auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(cDB);
    if (!store || cMailColumnMode == 1 || !Takes(tvnItem::kKindMail))
        return false;
    std::vector<tvnDB::CSQLLiteDB_v40::MailListEntry> entries;
    if (store->GetMailListEntries(entries, folderId) != 0)
        return false;
    // Rows of an earlier fill gone, their sources go too.
    if (!cLaterTexts || GetItemCount() == 0)
        cLaterTexts = std::make_unique<LaterTexts>();
    if (std::find(cLaterTexts->folderIds.begin(), cLaterTexts->folderIds.end(), folderId) ==
        cLaterTexts->folderIds.end())
        cLaterTexts->folderIds.push_back(folderId);
    // Mode 2 gives bits 1, 5 and 4, a mask of 50. Other modes show no sender, so that bit is left
    // out and the mask is 34; otherwise a row would wait for a text the list should not get.
    const std::uint64_t later = std::uint64_t{1} << LaterIdColumn |
                                std::uint64_t{1} << LaterSubjectColumn |
                                (cMailColumnMode == 2 ? std::uint64_t{1} << LaterFromColumn : 0);
    cLaterTexts->columns = later;
    SendMessage(WM_SETREDRAW, FALSE, 0);
    std::vector<NewRow> rows;
    // The position of the next part's first row. It advances by what AppendRows reports as added,
    // so the row values stay right from one part to the next.
    int first = GetItemCount();
    const auto append = [&] {
        first += AppendRows(rows);
        rows.clear();
    };
    for (tvnDB::CSQLLiteDB_v40::MailListEntry& entry : entries) {
        const Time64Value date = NoDate(entry.received) ? entry.sent : entry.received;
        NewRow& row = rows.emplace_back();
        row.image = ImageMail;
        // The new row is already counted in the part, hence the minus one: with first at 2048, the
        // third row of the part gets position 2050.
        row.value = DataRowValue(first + static_cast<int>(rows.size()) - 1);
        // The id, sender and subject columns stay empty until shown.
        row.texts.resize(7);
        row.texts[2] = u"MAIL";
        if (entry.attached != 0)
            row.texts[3] = u"*";
        row.texts[6] = ListDateText(date, false);
        row.unread = entry.read == 2;
        row.style = (row.unread ? RowBold : 0) | StyleOfState(entry.state);
        row.textsLater = later;
        cLaterTexts->storedIds.push_back(std::move(entry.storedId));
        cLaterTexts->given.push_back(0);
        // Taken after the push, so the size is the new entry's index plus one and can never be 0.
        row.textSource = cLaterTexts->storedIds.size();
        // In parts, so that a folder's rows are not held twice.
        if (rows.size() == MailRowsAtOnce)
            append();
    }
    append();
    SendMessage(WM_SETREDRAW, TRUE, 0);
    return true;
}

// Answers the list's request for a text it does not hold. The id is decoded from the stored form;
// sender and subject come from texts already read, then from a read of the rows in view, then from
// a read of this mail alone.
void CDBList::OnGetDispInfo(NMHDR* header, LRESULT* result) {
    *result = 0;
    auto& info = reinterpret_cast<NMLVDISPINFOW&>(*header).item;
    auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(cDB);
    const DWORD_PTR source = TextSourceOf(info.lParam);
    // Source 0 marks a row whose texts were given when it was added. The upper limit keeps the
    // index into the stored ids in range.
    if (!store || !cLaterTexts || source == 0 || source > cLaterTexts->storedIds.size() ||
        (info.mask & LVIF_TEXT) == 0)
        return;
    LaterTexts& later = *cLaterTexts;
    const std::string& storedId = later.storedIds[source - 1];
    // The id is in the row's listing already (the place kept across a refill reads every row's).
    if (info.iSubItem == LaterIdColumn) {
        // The answer is a pointer the list uses after this method returns, so the text is kept in
        // a member, not in a local variable.
        cGivenText = store->decode(storedId);
    } else {
        auto found = later.read.find(source);
        if (found == later.read.end()) {
            ReadTextsInViewFrom(info.iItem);
            found = later.read.find(source);
        }
        if (found == later.read.end()) {
            LaterTexts::Texts texts;
            const int read = store->ReadMailListTexts(storedId, texts);
            // A mail gone from the store shows no texts; a store that could not be read is asked
            // again.
            if (read != 0 && read != (tvnDB::StoreNotFound | tvnDB::StoreFailureBit))
                return;
            found = later.read.emplace(source, std::move(texts)).first;
        }
        cGivenText = LaterText(found->second, info.iSubItem);
    }
    info.pszText = cGivenText.data();
    // Tells the control to store the text itself, so it does not ask for this cell again. That is
    // what allows the column to be recorded as given.
    info.mask |= LVIF_DI_SETITEM;
    // Must come last: it may erase the row's entry in read, which the text was copied from just
    // above.
    later.Given(source, info.iSubItem);
}

// Reads the missing texts from the given row to the bottom of the view in one store call, instead
// of one call per row while painting. With top row 100, 30 rows per page and a request for row
// 105, it covers rows 105 to 130. The caller makes sure that the store and cLaterTexts exist.
void CDBList::ReadTextsInViewFrom(int row) {
    auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(cDB);
    LaterTexts& later = *cLaterTexts;
    const int top = GetTopIndex();
    // The rows a paint reaches, the one past the page included.
    const int end = std::min(GetItemCount(), top + GetCountPerPage() + 1);
    // A request for a row out of view brings no neighbours with it; the caller reads that mail
    // alone.
    if (row < top || row >= end)
        return;
    std::vector<DWORD_PTR> sources;
    std::vector<std::string> storedIds;
    for (int index = row; index < end; ++index) {
        const DWORD_PTR source = TextSourceAt(index);
        if (source == 0 || source > later.storedIds.size() || later.AllGiven(source) ||
            later.read.count(source) != 0)
            continue;
        sources.push_back(source);
        storedIds.push_back(later.storedIds[source - 1]);
    }
    // For a single row a joint read gains nothing, and the caller reads it by itself.
    if (storedIds.size() < 2)
        return;
    std::unordered_map<std::string, LaterTexts::Texts> texts;
    if (store->ReadMailListTexts(storedIds, [&texts](const std::string& storedId, LaterTexts::Texts&& read) {
            texts.try_emplace(storedId, std::move(read));
        }) != 0)
        return;
    // A mail the store no longer has shows no texts, as one read alone.
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const auto found = texts.find(storedIds[k]);
        // An entry is made even for a mail that was not returned, so the next request finds empty
        // texts and does not go to the store again.
        later.read.try_emplace(sources[k], found != texts.end() ? found->second : LaterTexts::Texts{});
    }
}

// Tells whether a column is one of those filled later. With a mask of 50, column 4 gives 50 >> 4 =
// 3, whose lowest bit is set, and column 3 gives 6, whose lowest bit is not. The limit of 64 keeps
// the shift defined.
bool CDBList::TextsLaterIn(int column) const {
    return cLaterTexts && column < 64 && (cLaterTexts->columns >> column & 1) != 0;
}

// Completes every row in one go: reads whole folders, picks up the mails that pass missed, then
// hands the list one column at a time. If a folder read fails it stops, and the texts read so far
// stay in read for later requests.
void CDBList::ReadAllTexts() {
    auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(cDB);
    if (!store || !cLaterTexts || cLaterTexts->rowsGiven == cLaterTexts->storedIds.size())
        return;
    LaterTexts& later = *cLaterTexts;
    // The keys are views into the strings of storedIds, so that vector must not change while this
    // map is in use.
    std::unordered_map<std::string_view, DWORD_PTR> sources;
    for (std::size_t k = 0; k < later.storedIds.size(); ++k)
        if (!later.AllGiven(k + 1))
            sources.emplace(later.storedIds[k], k + 1);
    for (const std::u16string& folderId : later.folderIds)
        if (store->ReadMailListTexts(folderId, [&later, &sources](const std::string& storedId,
                                                                  LaterTexts::Texts&& texts) {
                // A folder may hold mails that have no row here or whose row is complete, and
                // those are passed over. Texts already read are kept, since try_emplace does not
                // overwrite.
                if (const auto found = sources.find(storedId); found != sources.end())
                    later.read.try_emplace(found->second, std::move(texts));
            }) != 0)
            return;
    // Given to the list a column at a time, each in one message.
    const std::vector<DWORD_PTR> rows = GetAllTextSources();
    const LaterTexts::Texts gone;
    std::vector<std::u16string> ids(rows.size());
    std::vector<const LaterTexts::Texts*> texts(rows.size());
    // Rows the folders' pass did not reach (a mail moved meanwhile) are read alone; one the
    // store could not read stays to be asked again.
    std::vector<DWORD_PTR> unread;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const DWORD_PTR source = rows[row];
        if (source == 0 || source > later.storedIds.size() || later.AllGiven(source))
            continue;
        auto found = later.read.find(source);
        if (found == later.read.end()) {
            LaterTexts::Texts alone;
            const int read = store->ReadMailListTexts(later.storedIds[source - 1], alone);
            if (read != 0 && read != (tvnDB::StoreNotFound | tvnDB::StoreFailureBit)) {
                unread.push_back(source);
                continue;
            }
            // A mail the store no longer has leaves found at the end, and the row then points to
            // the empty texts of gone.
            if (read == 0)
                found = later.read.emplace(source, std::move(alone)).first;
        }
        ids[row] = store->decode(later.storedIds[source - 1]);
        // Pointers into the map stay valid while later rows add entries, because an unordered_map
        // does not move its elements when it grows. Rows skipped above keep a null pointer.
        texts[row] = found != later.read.end() ? &found->second : &gone;
    }
    for (const int column : {LaterIdColumn, LaterFromColumn, LaterSubjectColumn}) {
        if (!TextsLaterIn(column))
            continue;
        std::vector<LPCWSTR> given(rows.size(), nullptr);
        for (std::size_t row = 0; row < rows.size(); ++row)
            if (texts[row])
                given[row] = (column == LaterIdColumn ? ids[row] : LaterText(*texts[row], column)).c_str();
        SetColumnTexts(column, given);
    }
    // Every row holds its texts now, but those left to be asked again.
    for (std::size_t k = 0; k < later.storedIds.size(); ++k)
        later.given[k] = later.columns;
    // Clearing all the bits makes the row incomplete again, so its texts are asked for the next
    // time it is shown or this method runs.
    for (const DWORD_PTR source : unread)
        later.given[source - 1] = 0;
    // With 5000 rows of which 3 could not be read this gives 4997, so the next call does not
    // return early but tries those 3 again.
    later.rowsGiven = later.storedIds.size() - unread.size();
    // Only now can the texts go, as the pointers handed to SetColumnTexts led into this map.
    later.read.clear();
}

// Loads a folder, or adds it to the present rows when clear is false. The result is that of the
// store's item read, 0 when the mail shortcut did the work, or kSearchNotFound without a database.
// If categories is given and contacts are shown, it also receives their category names.
int CDBList::ShowItems(int kind, const std::u16string& folderId, std::list<std::u16string>* categories,
                       std::u16string filter, bool clear, int mailMode) {
    if (clear)
        ClearItemData();
    if (!cDB)
        return tvnDB::kSearchNotFound;
    tvnDB::SuperItemList items;
    int detail = tvnDB::kDetailFull;
    if (kind & tvnItem::kKindMail) {
        // The columns and the mode must be in place before any mail row is built, on the shortcut
        // as well as on the full path.
        UpdateColumnDisplay_Mail(mailMode);
        if (kind == tvnItem::kKindMail && ShowMailsTextsLater(folderId))
            return 0;
        // Reads no more of each mail than the rows show: the recipients' mode needs the most, a
        // pure mail list can use the list row form, and a mix with other kinds uses the plain mail
        // row.
        detail = mailMode == 1 ? DetailMailToRows
                 : kind == tvnItem::kKindMail ? tvnDB::kDetailMailListRow
                                              : DetailMailFromRows;
    } else if (kind == tvnItem::kKindNotes) {
        // A notes folder is also asked for its posts, which are listed among the notes.
        kind = ListKindNotesAndPosts;
    }
    const int result = cDB->GetItemList(items, folderId, detail, static_cast<DWORD>(kind));
    std::u16string trash;
    cDB->GetDefaultFolder(trash, tvnDB::kDefaultDeleted);
    SendMessage(WM_SETREDRAW, FALSE, 0);
    // A folder's mails go in together, in their order among the other rows.
    std::vector<NewRow> mails;
    const auto appendMails = [&] {
        const int first = GetItemCount();
        // The positions are set here and not when the rows are gathered, because only now is it
        // certain which rows stand before them.
        for (std::size_t k = 0; k < mails.size(); ++k)
            mails[k].value = DataRowValue(first + static_cast<int>(k));
        AppendRows(mails);
        mails.clear();
    };
    for (CSuperItem& item : items) {
        // Items whose parent is the deleted items folder are left out, except when the request is
        // for mails or for 0x4002. If the folder's id is not known, nothing is left out.
        if (kind != tvnItem::kKindMail && kind != 0x4002 && !trash.empty() && item.GetIdParent() == trash)
            continue;
        if (item.GetKind() == tvnItem::kKindMail && Takes(item.GetKind())) {
            if (std::optional<NewRow> row = MailRow(&item))
                mails.push_back(std::move(*row));
            // In parts, so that a folder's rows are not held twice.
            if (mails.size() == MailRowsAtOnce)
                appendMails();
            continue;
        }
        // Mails gathered so far go in before an item of another kind, which keeps the store's
        // order: for mail, mail, post the two mails are appended first and the post follows.
        appendMails();
        AddItem(&item, filter);
    }
    appendMails();
    SendMessage(WM_SETREDRAW, TRUE, 0);
    if (kind == tvnItem::kKindContact && categories) {
        for (CSuperItem& item : items) {
            const auto* contact = As<tvnItem::CContactItem>(&item, tvnItem::kKindContact);
            if (!contact)
                continue;
            const std::u16string text = Trimmed(contact->GetcCategory());
            std::size_t start = 0;
            // Splits the text at semicolons. For Work;Home the first piece ends at 4, the second
            // runs from 5 to the text's end at 9, and start becomes 10, which ends the loop. A
            // trailing semicolon leaves an empty piece, which also ends it. Names shared by
            // several contacts are added once for each.
            while (start <= text.size()) {
                const std::size_t end = std::min(text.find(u';', start), text.size());
                const std::u16string piece = text.substr(start, end - start);
                if (piece.empty())
                    break;
                categories->push_back(piece);
                start = end + 1;
            }
        }
    }
    return result;
}

// Shows the items of a span of time. Only calendar entries are matched against the dates, and for
// them folderId is not used; other kinds are read from the folder whatever the dates.
int CDBList::ShowItems(int kind, const std::u16string& folderId, const LocalDateTime& start,
                       const LocalDateTime& end) {
    ClearItemData();
    if (!cDB)
        return tvnDB::kSearchNotFound;
    std::time_t s = TimeOf(start);
    std::time_t e = TimeOf(end);
    // If either date is invalid or cannot be converted, both ends of the span become the present
    // moment.
    if (s == -1 || e == -1)
        s = e = std::time(nullptr);
    tvnDB::SuperItemList items;
    const int result = kind == tvnItem::kKindCalendar
                           ? cDB->GetClonedItemsList(items, Time64Value(std::int64_t{s}), Time64Value(std::int64_t{e}))
                           : cDB->GetItemList(items, folderId, tvnDB::kDetailFull, static_cast<DWORD>(kind));
    std::u16string trash;
    cDB->GetDefaultFolder(trash, tvnDB::kDefaultDeleted);
    for (CSuperItem& item : items) {
        if (kind != tvnItem::kKindMail && !trash.empty() && item.GetIdParent() == trash)
            continue;
        if (kind == tvnItem::kKindCalendar) {
            const auto* entry = As<tvnItem::CCalendarItem>(&item, tvnItem::kKindCalendar);
            if (!entry)
                continue;
            std::time_t entryEnd = static_cast<std::time_t>(entry->GetcDate2().Get());
            const bool allDay = entry->GetcIsAllDayEvent() != 0;
            const LocalDateTime endDate = LocalDateOf(entry->GetcDate2());
            // An entry ending at midnight does not take up the day that begins then. Moving 00:00
            // on the 11th back a minute makes its last day the 10th.
            if (!allDay && endDate.valid && endDate.hour == 0 && endDate.minute == 0)
                entryEnd -= 60;
            const std::time_t sd = DayStart(static_cast<std::time_t>(entry->GetcDate1().Get()));
            const std::time_t ed = DayStart(entryEnd);
            // The entry's days are compared as midnights. An all-day entry already ends at the
            // midnight after its last day, so its end must lie strictly after the span's start:
            // one for the 10th ends on the 11th at 00:00 and does not appear in a span starting
            // then. A timed entry's last day may equal the start.
            const bool shown = allDay ? (ed > s && sd <= e) : (ed >= s && sd <= e);
            if (!shown)
                continue;
        }
        AddItem(&item, u"");
    }
    return result;
}

// Fills the picker from one folder or, when the id is empty, from each folder the store lists. The
// clearing is done once here, because InsertPickerRows only appends. The result reflects the
// folder listing alone, not the reading of each folder.
int CDBList::ShowItem(const std::u16string& folderId) {
    ClearItemData();
    if (!cDB)
        return 0;
    if (!folderId.empty()) {
        InsertPickerRows(folderId);
        return 0;
    }
    tvnDB::SuperItemList folders;
    const int result = cDB->GetFolderList(folders, u"SEARCHFOLDER", 1);
    if (result == 0)
        for (const CSuperItem& folder : folders)
            InsertPickerRows(folder.GetId());
    return result;
}

// Tells whether two neighbouring rows belong under one group heading and gives the current row's
// title. Date columns compare day titles, other columns the whole text. The last date and its
// title are remembered, so walking down a sorted list seldom has to work out a title twice.
bool CDBList::IsSameCategory(const std::u16string& current, const std::u16string& previous, int column,
                             std::u16string& title) {
    const bool dateColumn = ((cItemType == tvnItem::kKindCalendar || cItemType == tvnItem::kKindTask) &&
                             (column == 4 || column == 5)) ||
                            (cItemType == tvnItem::kKindMail && column == 6);
    if (dateColumn) {
        // A category is its day's: the row after one of the same date part has the same title,
        // and a sorted list has many rows a day.
        constexpr std::size_t datePart = 10;
        // The remembered title belongs to the remembered text, so the previous row must be exactly
        // that text. The length tests keep empty or shorter texts off this path, where equal
        // beginnings would not prove the same day.
        if (previous == cLastDateText && current.size() >= datePart && previous.size() >= datePart &&
            current.compare(0, datePart, previous, 0, datePart) == 0) {
            title = cLastDateTitle;
            cLastDateText = current;
            return true;
        }
        std::u16string previousTitle;
        if (!current.empty() && !previous.empty())
            previousTitle = previous == cLastDateText ? cLastDateTitle : GetDateCategoryText(previous);
        title = GetDateCategoryText(current);
        cLastDateText = current;
        cLastDateTitle = title;
        // A row without a date matches only another row without one. No previous title was worked
        // out in this case, so comparing titles would mean nothing.
        if (current.empty() || previous.empty())
            return current == previous;
        return title == previousTitle;
    }
    title = current;
    return current == previous;
}
