/*
 * Fills sample mail, calendar entry and contact items in memory, opens the real item windows on
 * them and saves each as a PNG, along with a week view, a recurrence editor and a month calendar.
 * RenderItemWindowSamples is the way in: it sets the global language, picks the row of texts and
 * adds one to its count for each picture that fails, so one failure does not stop the rest. The
 * item windows share one show-and-save helper; the two calendar pictures sit in a plain frame
 * window of their own. Language and skin are process-wide state, so the order of the steps
 * matters.
 */
#include "tessaro/ui/render_windows/item_windows_samples.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/calendar/calendar_colors.h"
#include "tessaro/ui/calendar/calendar_tolvane.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/calendar/calendar_view.h"
#include "tessaro/ui/calendar/rec_pat_edit.h"
#include "tessaro/ui/item_windows/display_calendar.h"
#include "tessaro/ui/item_windows/display_contact.h"
#include "tessaro/ui/item_windows/display_mail.h"

#include <iostream>
#include <string>

namespace {

using tvnCalendar::MakeLocal;

// The texts of one language. The pointers refer to string literals, so nothing is freed. entries
// serves two pictures: entries[2] is also the subject of the calendar entry window, and entries[0]
// appears twice in the week view, on Monday and on Wednesday.
struct Sample {
    const char16_t* subject;
    const char16_t* body;
    const char16_t* from;
    const char16_t* location;
    const char16_t* first;
    const char16_t* last;
    const char16_t* company;
    const char16_t* street;
    const char16_t* city;
    const char16_t* entries[4];
    const char16_t* attachment;
};

// The row order is fixed by ItemWindowsLanguage::sample: 0 English, 1 Arabic, 2 Japanese. A new
// language needs a row here and a matching index in the caller, as the index is not checked. Mail
// bodies use CR LF line ends.
const Sample Samples[3] = {
    {u"Quarterly figures", u"Hello,\r\n\r\nplease find the figures for the third quarter attached.\r\n\r\nBest regards,\r\nZoë",
     u"Zoë Martin", u"Room 4, second floor", u"Ada", u"Lovelace", u"Analytical Engines Ltd", u"12 St James's Square",
     u"London", {u"Standup (Room 4)", u"Dentist", u"Budget review", u"Company holiday"}, u"Figures Q3.xlsx"},
    {u"أرقام الربع السنوي", u"مرحبا،\r\n\r\nتجدون مرفقا أرقام الربع الثالث.\r\n\r\nمع التحية،\r\nزينب", u"زينب مارتن",
     u"القاعة 4، الطابق الثاني", u"آدا", u"لوفليس", u"شركة المحركات التحليلية", u"شارع الملك فهد 12", u"الرياض",
     {u"اجتماع الصباح (القاعة 4)", u"طبيب الأسنان", u"مراجعة الميزانية", u"عطلة الشركة"}, u"أرقام الربع 3.xlsx"},
    {u"四半期の数字", u"こんにちは。\r\n\r\n第3四半期の数字を添付します。\r\n\r\nよろしくお願いします。\r\nゾエ", u"マルタン ゾエ",
     u"第4会議室（2階）", u"エイダ", u"ラブレス", u"解析機関株式会社", u"千代田区丸の内1-1", u"東京",
     {u"朝会（第4会議室）", u"歯医者", u"予算の見直し", u"会社の休日"}, u"第3四半期の数字.xlsx"},
};

// Shows a window that already exists and saves it. A write failure is reported here; a window that
// could not be created never gets this far, so its caller just returns false and only the count
// shows it.
bool Render(platform::QtPresenter& presenter, CWnd& window, bool rightToLeft, const std::filesystem::path& file) {
    // Only windows derived from CDialogFather can be switched after creation; for another kind the
    // cast gives null and the layout stays as it is. The switch comes before ShowWindow so that
    // the picture is taken of the mirrored window.
    if (rightToLeft) {
        if (auto* dialog = dynamic_cast<CDialogFather*>(&window))
            dialog->SetRightToLeftLayout(true);
    }
    window.ShowWindow(SW_SHOW);
    const bool written = presenter.RenderToPng(window.GetSafeHwnd(), file);
    if (!written)
        std::cerr << "cannot write " << file << "\n";
    return written;
}

// Builds a read-only mail with two recipients and one attachment and opens the mail window on it.
// The cast result is used unchecked, which relies on kKindMail making a CMailItem. The date goes
// in as plain fields, without the local-to-UTC step that the calendar entry uses.
bool RenderMail(platform::QtPresenter& presenter, const Sample& s, bool rightToLeft, const std::filesystem::path& file) {
    tvnItem::CSuperItem item(tvnItem::kKindMail);
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
    mail->SetcId(u"sample-mail");
    mail->SetcEditable(ItemReadOnly);
    mail->SetcSubject(s.subject);
    mail->SetcBody(s.body);
    mail->SetcHTMLBody(u"<p>html</p>");
    mail->SetcFrom(s.from);
    mail->SetcFromAdress(u"zoe@example.org");
    mail->SetcImportance(2);
    mail->SetcDateSend(Time64Value(2026, 12, 15, 9, 30, 0));
    std::vector<tvnItem::CDestItem> to(2);
    to[0].SetcAdress(u"ada@example.org");
    to[0].SetcFlag(1);
    to[1].SetcAdress(u"charles@example.org");
    to[1].SetcFlag(2);
    mail->SetcTo(to);
    std::vector<tvnItem::CAttachedItem> attachments(1);
    attachments[0].SetcId(u"a1");
    attachments[0].SetcName(s.attachment);
    // 48 * 1024 + 300 is 49452, so the size is not a round multiple of 1024 and the window has to
    // round it for display.
    attachments[0].SetcSize(48 * 1024 + 300);
    mail->SetcAttachedFiles(attachments);
    // Set by hand because this item is never inserted into a store, which would otherwise mark the
    // mail from its attachments.
    mail->SetcHasAttached(1);
    auto* window = new CDisplayMail(item, nullptr, nullptr);
    if (!window->Create())
        return false;
    const bool written = Render(presenter, *window, rightToLeft, file);
    window->DestroyWindow();
    return written;
}

// Opens the calendar entry window on an editable meeting on Wednesday 16 December 2026, 14:00 to
// 15:30, with a reminder 15 minutes ahead, at 13:45.
bool RenderCalendarEntry(platform::QtPresenter& presenter, const Sample& s, bool rightToLeft,
                         const std::filesystem::path& file) {
    tvnItem::CSuperItem item(tvnItem::kKindCalendar);
    auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem());
    entry->SetcId(u"sample-entry");
    entry->SetcEditable(ItemEditable);
    entry->SetcSubject(s.entries[2]);
    entry->SetcLocation(s.location);
    entry->SetcBody(s.body);
    // The three dates are written as local wall-clock times and converted to UTC before they are
    // stored. In a zone one hour ahead of UTC, 14:00 is stored as 13:00. Keep the conversion on
    // start and end alike, or the length of the meeting changes.
    entry->SetcDate1(Time64Value(tvnCalendar::UtcFromLocal(MakeLocal(2026, 12, 16, 14, 0))));
    entry->SetcDate2(Time64Value(tvnCalendar::UtcFromLocal(MakeLocal(2026, 12, 16, 15, 30))));
    entry->SetcDateReciep(Time64Value(tvnCalendar::UtcFromLocal(MakeLocal(2026, 12, 1, 10, 5))));
    entry->SetcReminderSet(true);
    entry->SetcReminderMinutesBeforeStart(15);
    auto* window = new CDisplayCalendar(item, nullptr);
    if (!window->Create())
        return false;
    const bool written = Render(presenter, *window, rightToLeft, file);
    window->DestroyWindow();
    return written;
}

// Opens the contact window on an editable contact. Name, company, street, city and notes follow
// the language, while title, mail address, phone numbers and postcode are the same in each, so the
// Arabic picture also shows left-to-right values inside a right-to-left form.
bool RenderContact(platform::QtPresenter& presenter, const Sample& s, bool rightToLeft,
                   const std::filesystem::path& file) {
    tvnItem::CSuperItem item(tvnItem::kKindContact);
    auto* contact = dynamic_cast<tvnItem::CContactItem*>(item.GetItem());
    contact->SetcId(u"sample-contact");
    contact->SetcEditable(ItemEditable);
    contact->SetcFirstName(s.first);
    contact->SetcLastName(s.last);
    contact->SetcCompany(s.company);
    contact->SetcTitle(u"CTO");
    contact->SetcEmail1(u"ada@example.org");
    contact->SetcCellularPhone(u"+44 7700 900123");
    contact->SetcOfficeTelephone(u"+44 20 7946 0001");
    contact->SetcOfficeStreet(s.street);
    contact->SetcOfficeCity(s.city);
    contact->SetcOfficeZipcode(u"SW1Y 4LE");
    contact->SetcBody(s.body);
    auto* window = new CDisplayContact(item, nullptr);
    if (!window->Create())
        return false;
    const bool written = Render(presenter, *window, rightToLeft, file);
    window->DestroyWindow();
    return written;
}

// Registers the bare window class that frames the week view and the month calendar. The static
// local runs the lambda once per process, however many pictures ask for it, because registering
// the same class name twice fails. The result is not passed on: if registration fails, CreateEx
// fails on the unknown class and the picture counts as not written.
void RegisterFrameClass() {
    static const bool registered = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = DefWindowProcW;
        description.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        description.lpszClassName = u"TessaroWeekViewSample";
        return RegisterClassExW(&description) != 0;
    }();
    (void)registered;
}

// Draws five appointments of one week in a calendar view that fills an 840 by 560 frame. The frame
// is a plain CWnd and not a CDialogFather, so right to left has to be asked for with extended
// styles at creation.
bool RenderWeekView(platform::QtPresenter& presenter, const Sample& s, bool rightToLeft,
                    const std::filesystem::path& file) {
    RegisterFrameClass();
    CWnd frame;
    const DWORD layout = rightToLeft ? WS_EX_LAYOUTRTL | WS_EX_RTLREADING : 0;
    if (!frame.CreateEx(layout, u"TessaroWeekViewSample", u"Week", WS_POPUP, RECT{0, 0, 840, 560}, nullptr, 0))
        return false;
    GetCalendarColors().Initialize(0);
    CCalendarView view;
    if (!view.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 840, 560}, &frame, 32997))
        return false;
    // Monday 14 December 2026 to Sunday 20 December.
    if (view.SetDateRange(MakeLocal(2026, 12, 14), MakeLocal(2026, 12, 21)) != 1)
        return false;
    // The five cases differ on purpose. Number 2 (Tuesday 8:30 to 10:00) and number 3 (9:00 to
    // 11:00) overlap for an hour and must share the day's width. Number 4 has dates without a time
    // and runs 48 hours, over Thursday and Friday. Number 5 lasts only ten minutes, which tests
    // the smallest box.
    view.AddAppointment(s.entries[0], u"", MakeLocal(2026, 12, 14, 9, 0), MakeLocal(2026, 12, 14, 9, 30), u"1", false, 0, true, false);
    view.AddAppointment(s.entries[1], u"", MakeLocal(2026, 12, 15, 8, 30), MakeLocal(2026, 12, 15, 10, 0), u"2", false, 0, false, false);
    view.AddAppointment(s.entries[2], u"", MakeLocal(2026, 12, 15, 9, 0), MakeLocal(2026, 12, 15, 11, 0), u"3", false, 0, false, false);
    view.AddAppointment(s.entries[3], u"", MakeLocal(2026, 12, 17), MakeLocal(2026, 12, 19), u"4", true, 0, false, false);
    view.AddAppointment(s.entries[0], u"", MakeLocal(2026, 12, 16, 9, 0), MakeLocal(2026, 12, 16, 9, 10), u"5", false, 0, true, true);
    // Laid out once, after the last AddAppointment, so that overlaps are worked out over the whole
    // set. The scroll to y = 7 * 35 = 245 follows, and the frame is shown only when both are done.
    view.LayoutAppointments();
    view.ScrollToPosition(POINT{0, 7 * 35});
    frame.ShowWindow(SW_SHOW);
    const bool written = presenter.RenderToPng(frame.GetSafeHwnd(), file);
    if (!written)
        std::cerr << "cannot write " << file << "\n";
    // The view is a child of the frame, so it goes first, while its parent still exists.
    view.DestroyWindow();
    frame.DestroyWindow();
    return written;
}

// Two months of the main window's month calendar, plain or with the program's skin.
bool RenderMonthCalendar(platform::QtPresenter& presenter, bool rightToLeft, bool skinned,
                         const std::filesystem::path& file) {
    // The skin is shared by the whole process. It is loaded and chosen before the calendar is
    // created and taken back at the end, and the nested ifs in between, instead of early returns,
    // make sure a failed creation also reaches that last step.
    RegisterFrameClass();
    if (skinned) {
        GetTolvaneSkin().LoadSkinLib();
        GetTolvaneSkin().SetSkin(TolvaneSkinId);
    }
    CWnd frame;
    const DWORD layout = rightToLeft ? WS_EX_LAYOUTRTL | WS_EX_RTLREADING : 0;
    bool written = false;
    if (frame.CreateEx(layout, u"TessaroWeekViewSample", u"Month", WS_POPUP, RECT{0, 0, 240, 480}, nullptr, 0)) {
        GetCalendarColors().Initialize(0);
        CCalendarTolvane calendar;
        // The height of 20 is only provisional: the space one month needs can be asked for once
        // the control exists. Twice that height then makes room for two months; a minimum of 150
        // would give 300. The frame is fitted to the size read back from the control, not to the
        // size requested.
        if (calendar.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 20}, &frame, 1500)) {
            calendar.Initialize();
            RECT minimum{};
            calendar.GetMinReqRect(&minimum);
            calendar.MoveWindow(0, 0, 200, 2 * (minimum.bottom - minimum.top));
            RECT place{};
            calendar.GetWindowRect(&place);
            frame.MoveWindow(0, 0, place.right - place.left, place.bottom - place.top);
            // A fixed day, passed as both ends of the range, selects a single date that does not
            // depend on when the tool runs.
            SYSTEMTIME day{};
            day.wYear = 2026;
            day.wMonth = 12;
            day.wDay = 16;
            calendar.SetSelRange(day, day);
            frame.ShowWindow(SW_SHOW);
            written = presenter.RenderToPng(frame.GetSafeHwnd(), file);
            calendar.DestroyWindow();
        }
        frame.DestroyWindow();
    }
    // Without this the pictures made afterwards would still be drawn with the skin.
    if (skinned) {
        GetTolvaneSkin().UnLoadSkinLib();
        GetTolvaneSkin().SetSkin(0);
    }
    if (!written)
        std::cerr << "cannot write " << file << "\n";
    return written;
}

// The recurrence editor of a weekly entry, Tuesdays 09:00 to 10:30, ending after ten times.
bool RenderRecurrenceEditor(platform::QtPresenter& presenter, bool rightToLeft, const std::filesystem::path& file) {
    // Describes the series step by step. In the day mask Sunday is bit 0, so 4 is Tuesday, and 90
    // minutes from 9:00 end at 10:30. The start date, 15 December 2026, is itself a Tuesday and so
    // the first occurrence; the tenth falls 63 days later, on 16 February 2027.
    RecurrencePattern pattern;
    pattern.SetRecurrenceType(RecurrencePattern::Weekly);
    pattern.SetInterval(1);
    pattern.SetDayOfWeekMask(4);
    pattern.SetStartTime(9, 0);
    pattern.SetDuration(90);
    DateValue start;
    start.Set(2026, 12, 15);
    pattern.SetPatternStartDate(start);
    pattern.SetOccurrences(10);
    // The editor takes the pattern in its encoded form, so it passes through Encode and the
    // editor's own reading of it. It is handed over before Create, so the data is there when the
    // dialog starts up.
    std::string data;
    pattern.Encode(&data);
    CRecPatEdit editor;
    editor.SetRecurrenceData(data);
    if (!editor.Create(CRecPatEdit::IDD))
        return false;
    if (rightToLeft)
        editor.SetRightToLeftLayout(true);
    editor.ShowWindow(SW_SHOW);
    // Handles the messages still queued after showing, so that their effects are in the picture.
    // This extra step is why the editor does not use the shared Render helper.
    PumpMessages();
    const bool written = presenter.RenderToPng(editor.GetSafeHwnd(), file);
    if (!written)
        std::cerr << "cannot write " << file << "\n";
    editor.DestroyWindow();
    return written;
}

} // namespace

// Makes seven pictures, so the answer lies between 0 and 7. The language is set first because the
// windows read their captions as they are made, and it stays set on return; the caller puts it
// back.
int RenderItemWindowSamples(platform::QtPresenter& presenter, const ItemWindowsLanguage& language,
                            const std::filesystem::path& folder) {
    GetLocalization().SetLanguage(language.language);
    const Sample& s = Samples[language.sample];
    const std::string name = language.name;
    int failures = 0;
    failures += RenderMail(presenter, s, language.rightToLeft, folder / ("mail_window_" + name + ".png")) ? 0 : 1;
    failures += RenderCalendarEntry(presenter, s, language.rightToLeft, folder / ("calendar_entry_" + name + ".png")) ? 0 : 1;
    failures += RenderContact(presenter, s, language.rightToLeft, folder / ("contact_window_" + name + ".png")) ? 0 : 1;
    failures += RenderWeekView(presenter, s, language.rightToLeft, folder / ("week_view_" + name + ".png")) ? 0 : 1;
    failures +=
        RenderRecurrenceEditor(presenter, language.rightToLeft, folder / ("recurrence_editor_" + name + ".png")) ? 0 : 1;
    for (const bool skinned : {false, true})
        failures += RenderMonthCalendar(presenter, language.rightToLeft, skinned,
                                        folder / ((skinned ? "month_calendar_skinned_" : "month_calendar_") + name + ".png"))
                        ? 0
                        : 1;
    return failures;
}
