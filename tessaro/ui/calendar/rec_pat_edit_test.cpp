/*
 * Runs the recurrence dialog with real windows and checks it at both ends: what its controls show
 * after loading, and what the encoded pattern holds after OK. A test fills a CRecPatEdit from
 * times or from a stored blob, then starts it modally with an action that types, selects or clicks
 * while the dialog is open. What the action changed is read back from the controls at once, or
 * from GetRecurrenceData() after the dialog has closed. Message boxes are modal too, so the answer
 * to one has to be registered before the step that raises it. The last test leaves the dialog out
 * and calls the pages directly.
 */
#include "tessaro/ui/calendar/rec_pat_edit.h"

#include "platform/ui/controls/button.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "platform/text/encoding.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/ui/calendar/recurrence_texts.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using tvnCalendar::MakeLocal;

// The fixture shared by the tests. Run and ExpectMessage both work by leaving a callback with the
// driver before the blocking call, since nothing after DoModal or a message box runs until that
// window has closed.
class RecurrenceEditorTest : public ::testing::Test {
protected:
    // Runs the editor modally with the action inside it, then ends it with `end` (a button id).
    int Run(CRecPatEdit& editor, std::function<void(CRecPatEdit&, HWND)> action, int end = IDCANCEL) {
        // Registered before DoModal, which returns only once the dialog has ended. The action and
        // the button are copied into the callback, while the editor is held by reference and so
        // has to outlive the dialog.
        driver_.WhenDialogAppears(CRecPatEdit::IDD, [&, action, end](HWND dialog) {
            action(editor, dialog);
            // An `end` of 0 presses nothing and leaves the ending to the action. The IsWindow test
            // covers an action that has already closed the dialog.
            if (end != 0 && IsWindow(dialog))
                driver_.ClickItem(dialog, end);
            // A dialog that refused OK is still visible here and would keep DoModal from
            // returning, so it is cancelled. A refused OK therefore comes back as IDCANCEL, while
            // a dialog that has ended is already hidden and keeps its own result.
            if (IsWindow(dialog) && IsWindowVisible(dialog))
                editor.EndDialog(IDCANCEL);
        });
        // The button id that ended the dialog: IDOK only if OK was accepted.
        return static_cast<int>(editor.DoModal());
    }
    // Answers the next message box with OK, keeping its text.
    void ExpectMessage(std::u16string* text) {
        // `text` is written when the box appears, possibly long after this call, so the string
        // must still exist then. The texts of the two items are joined, 117 first, and an expected
        // text is compared with both together.
        driver_.WhenDialogAppears(MessageBoxTemplate, [this, text](HWND box) {
            *text = CWnd::FromHandle(box)->GetDlgItemText(117) + CWnd::FromHandle(box)->GetDlgItemText(116);
            driver_.ClickItem(box, MessageRightButton);
        });
    }
    // Encodes a pattern from common defaults: 09:00 to 10:00, from 1 February 2010, interval 1,
    // without end. A test's `fill` states only what differs from them.
    static std::string Blob(std::function<void(RecurrencePattern&)> fill) {
        RecurrencePattern pattern;
        pattern.SetStartTime(9, 0);
        pattern.SetEndTime(10, 0);
        DateValue start;
        start.Set(2010, 2, 1);
        pattern.SetPatternStartDate(start);
        pattern.SetNoEnd(true);
        pattern.SetInterval(1);
        // Runs after the defaults so that it can replace them: SetInterval(12) overrides the 1,
        // and SetOccurrences or SetPatternEndDate overrides the missing end.
        fill(pattern);
        std::string text;
        pattern.Encode(&text);
        return text;
    }

    // Declared before the driver, so it is constructed first and destroyed last, and is there for
    // the driver's whole life.
    tessaro::testing::EnglishWindows windows_;
    platform::testing::TestDriver driver_;
};

// A new series has no stored pattern, so page, weekday, times and range all have to come from the
// two times handed in.
TEST_F(RecurrenceEditorTest, StartedFromTimesItIsWeeklyOnTheStartsWeekday) {
    CRecPatEdit editor;
    // Tuesday 2 February 2010, 09:00 to 10:30.
    editor.InitFromTimes(MakeLocal(2010, 2, 2, 9, 0), MakeLocal(2010, 2, 2, 10, 30));
    Run(editor, [](CRecPatEdit& e, HWND dialog) {
        EXPECT_EQ(e.GetCurrentPage(), 1);
        EXPECT_TRUE(IsDlgButtonChecked(dialog, 1460));
        EXPECT_EQ(CWnd::FromHandle(dialog)->GetDlgItemText(1439), u"09:00");
        EXPECT_EQ(CWnd::FromHandle(dialog)->GetDlgItemText(1440), u"10:30");
        // 10:30 less 09:00 is 90 minutes, shown as hours with a decimal comma.
        EXPECT_EQ(CWnd::FromHandle(dialog)->GetDlgItemText(1438), u"1,5 hours");
        EXPECT_TRUE(IsDlgButtonChecked(dialog, 1445));
        // Item 3 has the id of RemoveRecurrence. A series just started from times has nothing to
        // remove, so it is disabled; a stored series has it enabled.
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 3)));
        auto* weekly = dynamic_cast<CRecPatEditWeekly*>(e.CurrentPage());
        ASSERT_NE(weekly, nullptr);
        // The mask has one bit per weekday with Sunday as bit 0, so Tuesday is 1 << 2 = 4. In the
        // same way Friday is 32, and Monday to Friday is 2 + 4 + 8 + 16 + 32 = 62.
        EXPECT_EQ(weekly->cMask, 4u);
        EXPECT_TRUE(IsDlgButtonChecked(weekly->m_hWnd, 1451));
        EXPECT_FALSE(IsDlgButtonChecked(weekly->m_hWnd, 1457));
        EXPECT_EQ(weekly->GetDlgItemText(1472), u"1");
    });
}

// Follows one dialog through a chain of edits, each starting from the times the one before left.
// Moving the start keeps the duration and moves the end; changing the end or the duration leaves
// the start alone.
TEST_F(RecurrenceEditorTest, TimesMoveTogetherAndEndsWrapToTheNextDay) {
    CRecPatEdit editor;
    editor.InitFromTimes(MakeLocal(2010, 2, 2, 9, 0), MakeLocal(2010, 2, 2, 10, 30));
    Run(editor, [](CRecPatEdit& e, HWND dialog) {
        CWnd* window = CWnd::FromHandle(dialog);
        // Selecting -1 drops the list selection and clears the edit field with it, so this has to
        // come before the text is set. The field then holds only typed text, with no preset
        // selected. The handlers are called directly after it.
        SendMessageW(GetDlgItem(dialog, 1439), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        // Digits without a colon are read as a time, 930 as 09:30, and shown again in full form.
        // The start becomes 9 * 60 + 30 = 570, and the kept 90 minutes put the end at 660, which
        // is 11:00.
        window->SetDlgItemText(1439, u"930");
        e.OnStartTimeChange();
        EXPECT_EQ(window->GetDlgItemText(1439), u"09:30");
        EXPECT_EQ(window->GetDlgItemText(1440), u"11:00");
        EXPECT_EQ(e.GetStartMinutes(), 570);
        EXPECT_EQ(e.GetEndMinutes(), 660);
        // 22:00 to 23:00, then the end 01:00: the next day, three hours.
        SendMessageW(GetDlgItem(dialog, 1439), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        window->SetDlgItemText(1439, u"22:00");
        e.OnStartTimeChange();
        SendMessageW(GetDlgItem(dialog, 1438), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        window->SetDlgItemText(1438, u"1 hour");
        e.OnDurationChange();
        // 22:00 is minute 1320, and the hour just typed makes the end 1380, in place of the 90
        // minutes carried over from the start's move.
        EXPECT_EQ(e.GetEndMinutes(), 1380);
        SendMessageW(GetDlgItem(dialog, 1440), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        window->SetDlgItemText(1440, u"01:00");
        e.OnEndTimeChange();
        // 01:00 is minute 60, earlier than the start at 1320, so it is taken as the next day: 60 +
        // 1440 = 1500. The duration is then 1500 - 1320 = 180 minutes. End minutes may therefore
        // exceed 1440.
        EXPECT_EQ(e.GetEndMinutes(), 1500);
        EXPECT_EQ(window->GetDlgItemText(1438), u"3 hours");
        // The preset of two days from 08:00.
        SendMessageW(GetDlgItem(dialog, 1439), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        window->SetDlgItemText(1439, u"08:00");
        e.OnStartTimeChange();
        // Here a list entry is selected instead of typing a text, so this goes through the preset.
        // The index depends on the order of the duration list: inserting an entry before it moves
        // the two days away from 18.
        SendMessageW(GetDlgItem(dialog, 1438), CB_SETCURSEL, 18, 0);
        e.OnDurationChange();
        // The start 08:00 is minute 480, and two days add 2880, which gives 3360. The combo shows
        // only the time of day, 3360 modulo 1440, so start and end both read 08:00.
        EXPECT_EQ(e.GetEndMinutes(), 2 * 1440 + 480);
        EXPECT_EQ(window->GetDlgItemText(1440), u"08:00");
        // An unreadable start is put back.
        SendMessageW(GetDlgItem(dialog, 1439), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        window->SetDlgItemText(1439, u"25:99");
        e.OnStartTimeChange();
        EXPECT_EQ(window->GetDlgItemText(1439), u"08:00");
    });
}

// Loads each pattern into the controls, presses OK without touching anything and compares the
// fields, so a value lost between pattern, page and pattern shows up here.
TEST_F(RecurrenceEditorTest, EachPatternTypeLoadsAndSavesThroughTheStoredBlob) {
    // The second entry pairs the weekday mask 62 with an interval of 4. The daily page's weekday
    // choice sets no interval of its own, so the stored 4 has to survive OK.
    const std::function<void(RecurrencePattern&)> fills[] = {
        [](RecurrencePattern& p) { p.SetRecurrenceType(1); p.SetInterval(3); },
        [](RecurrencePattern& p) { p.SetRecurrenceType(1); p.SetDayOfWeekMask(62); p.SetInterval(4); },
        [](RecurrencePattern& p) { p.SetRecurrenceType(2); p.SetDayOfWeekMask(2 | 8); p.SetInterval(2); },
        [](RecurrencePattern& p) { p.SetRecurrenceType(3); p.SetDayOfMonth(15); p.SetInterval(2); },
        // The last Friday of every 2 months.
        [](RecurrencePattern& p) { p.SetRecurrenceType(4); p.SetInstance(5); p.SetDayOfWeekMask(32); p.SetInterval(2); },
        [](RecurrencePattern& p) { p.SetRecurrenceType(5); p.SetMonthOfYear(3); p.SetDayOfMonth(7); p.SetInterval(12); },
        [](RecurrencePattern& p) { p.SetRecurrenceType(6); p.SetInstance(2); p.SetDayOfWeekMask(65); p.SetMonthOfYear(11); p.SetInterval(12); },
    };
    for (const auto& fill : fills) {
        const std::string blob = Blob(fill);
        // Decoded from the same blob, so both sides of each comparison have been through the
        // encoding and a difference comes from the editor.
        RecurrencePattern expected(blob);
        CRecPatEdit editor;
        editor.SetRecurrenceData(blob);
        // The action is empty: Run itself presses OK as soon as the dialog is up.
        EXPECT_EQ(Run(editor, [](CRecPatEdit&, HWND) {}, IDOK), IDOK);
        RecurrencePattern saved(editor.GetRecurrenceData());
        EXPECT_EQ(saved.GetRecurrenceType(), expected.GetRecurrenceType());
        // The type is printed with a failure because the loop runs over several patterns and the
        // values alone would not tell which one broke.
        EXPECT_EQ(saved.GetDayOfWeekMask(), expected.GetDayOfWeekMask()) << expected.GetRecurrenceType();
        EXPECT_EQ(saved.GetInterval(), expected.GetInterval()) << expected.GetRecurrenceType();
        EXPECT_EQ(saved.GetInstance(), expected.GetInstance());
        EXPECT_EQ(saved.GetDayOfMonth(), expected.GetDayOfMonth());
        EXPECT_EQ(saved.GetMonthOfYear(), expected.GetMonthOfYear());
        // The times come from Blob: 09:00 is 9 * 60 = 540, and the end at 10:00 makes a duration
        // of 60.
        EXPECT_EQ(saved.GetStartTime().ToMinutes(), 540);
        EXPECT_EQ(saved.GetDuration(), 60);
        EXPECT_TRUE(saved.HasNoEnd());
    }
}

// Checks how stored values become list positions. The stored instance counts from 1 and the list
// from 0, so 5, the last, is entry 4. The days have an order of their own: Friday's mask 32 is
// entry 8, and the weekday mask 62 is entry 1.
TEST_F(RecurrenceEditorTest, TheLastFridayLoadsAsTheSecondChoice) {
    CRecPatEdit editor;
    editor.SetRecurrenceData(Blob([](RecurrencePattern& p) {
        p.SetRecurrenceType(4);
        p.SetInstance(5);
        p.SetDayOfWeekMask(32);
        p.SetInterval(2);
    }));
    Run(editor, [](CRecPatEdit& e, HWND dialog) {
        auto* monthly = dynamic_cast<CRecPatEditMonthly*>(e.CurrentPage());
        ASSERT_NE(monthly, nullptr);
        EXPECT_EQ(monthly->cChoice, 1);
        EXPECT_EQ(monthly->cInstance, 4);
        EXPECT_EQ(monthly->cDayChoice, 8);
        // The second choice has its own month count, so the stored interval has to arrive in
        // cMonths2 and in that choice's field.
        EXPECT_EQ(monthly->cMonths2, 2);
        EXPECT_EQ(monthly->GetDlgItemText(1016), u"2");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 3)));
    });
    // The same pattern type with a mask of several days, which has to find its single entry in the
    // day list.
    CRecPatEdit weekdays;
    weekdays.SetRecurrenceData(Blob([](RecurrencePattern& p) {
        p.SetRecurrenceType(4);
        p.SetInstance(1);
        p.SetDayOfWeekMask(62);
    }));
    Run(weekdays, [](CRecPatEdit& e, HWND) {
        auto* monthly = dynamic_cast<CRecPatEditMonthly*>(e.CurrentPage());
        ASSERT_NE(monthly, nullptr);
        EXPECT_EQ(monthly->cDayChoice, 1);
    });
}

TEST_F(RecurrenceEditorTest, ASecondChoiceWithoutSelectionIsRefusedWith4453) {
    // Loaded from a pattern of its first kind: the combos of the second choice are empty.
    CRecPatEdit editor;
    editor.SetRecurrenceData(Blob([](RecurrencePattern& p) {
        p.SetRecurrenceType(3);
        p.SetDayOfMonth(15);
    }));
    std::u16string shown;
    int result = Run(editor, [&](CRecPatEdit& e, HWND) {
        auto* monthly = dynamic_cast<CRecPatEditMonthly*>(e.CurrentPage());
        ASSERT_NE(monthly, nullptr);
        // CheckRadioButton only moves the check mark and sends no click to the page, so nothing
        // gets the chance to fill in the empty combos before OK.
        CheckRadioButton(monthly->m_hWnd, 1466, 1469, 1469);
        ExpectMessage(&shown);
        // Called directly, so the dialog's state can be checked as soon as the message has been
        // answered. Its window must still be visible, and Run's closing Cancel then gives the
        // IDCANCEL expected below.
        e.OnOK();
        EXPECT_TRUE(IsWindowVisible(e.m_hWnd));
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(shown, u"The recurrence pattern is not valid.");
    CRecPatEdit yearly;
    yearly.SetRecurrenceData(Blob([](RecurrencePattern& p) {
        p.SetRecurrenceType(5);
        p.SetMonthOfYear(3);
        p.SetDayOfMonth(7);
    }));
    shown.clear();
    Run(yearly, [&](CRecPatEdit& e, HWND) {
        auto* page = dynamic_cast<CRecPatEditYearly*>(e.CurrentPage());
        ASSERT_NE(page, nullptr);
        CheckRadioButton(page->m_hWnd, 1441, 1402, 1402);
        ExpectMessage(&shown);
        // A fresh pattern, so that any write by the page would show. A page that refuses must
        // return false before it sets the type, which stays 0.
        RecurrencePattern pattern;
        EXPECT_FALSE(page->ApplyToPattern(pattern));
        EXPECT_EQ(pattern.GetRecurrenceType(), 0);
    });
    EXPECT_EQ(shown, u"The recurrence pattern is not valid.");
}

// Range checks come at two moments. While typing, a value outside the range is corrected at once
// but an empty field is left alone, so that a number can be deleted and retyped. On leaving the
// field, empty is refused as well.
TEST_F(RecurrenceEditorTest, NumberFieldsAreKeptInTheirRange) {
    CRecPatEdit editor;
    editor.SetRecurrenceData(Blob([](RecurrencePattern& p) {
        p.SetRecurrenceType(3);
        p.SetDayOfMonth(15);
    }));
    Run(editor, [&](CRecPatEdit& e, HWND dialog) {
        auto* monthly = dynamic_cast<CRecPatEditMonthly*>(e.CurrentPage());
        ASSERT_NE(monthly, nullptr);
        std::u16string shown;
        // Registered before the text is set: setting it notifies the page at once, and the box
        // opens inside that call.
        ExpectMessage(&shown);
        // 45 is above the 31 days a month can have, so the field is set to the nearest limit. The
        // day field has a message of its own that names the range.
        monthly->SetDlgItemText(1467, u"45");
        EXPECT_EQ(shown, u"Days must be between 1 and 31");
        EXPECT_EQ(monthly->GetDlgItemText(1467), u"31");
        // The number of dialogs so far. An unchanged number after emptying the field shows that no
        // box came up, which the text alone would not.
        const auto before = driver_.DialogsShown().size();
        monthly->SetDlgItemText(1468, u"");
        EXPECT_EQ(driver_.DialogsShown().size(), before);
        EXPECT_EQ(monthly->GetDlgItemText(1468), u"");
        shown.clear();
        ExpectMessage(&shown);
        // Sends the notification for leaving the field by hand, without moving the real focus.
        // Empty is now refused and replaced by the lowest value, 1.
        SendMessageW(monthly->m_hWnd, WM_COMMAND, MAKEWPARAM(1468, EN_KILLFOCUS),
                     reinterpret_cast<LPARAM>(GetDlgItem(monthly->m_hWnd, 1468)));
        EXPECT_EQ(shown, u"The recurrence pattern is not valid.");
        EXPECT_EQ(monthly->GetDlgItemText(1468), u"1");
        // The count of the range: 0 is refused, and no more than three digits can be typed.
        shown.clear();
        ExpectMessage(&shown);
        // Unlike an empty text, 0 is a number below the range, so it is corrected while typing and
        // does not wait for the focus to leave.
        CWnd::FromHandle(dialog)->SetDlgItemText(1462, u"0");
        EXPECT_EQ(shown, u"The recurrence pattern is not valid.");
        EXPECT_EQ(CWnd::FromHandle(dialog)->GetDlgItemText(1462), u"1");
        const HWND count = GetDlgItem(dialog, 1462);
        SetFocus(count);
        // Selects the whole text, so typing replaces the 1 left by the correction. The field takes
        // 1, 0 and 0 and drops the fourth digit, which leaves 100.
        SendMessageW(count, EM_SETSEL, 0, -1);
        driver_.TypeText(u"1000", count);
        EXPECT_EQ(CWnd::FromHandle(dialog)->GetDlgItemText(1462), u"100");
    });
}

TEST_F(RecurrenceEditorTest, AStoredCountAboveTheFieldsRangeIsNotCutToItsFirstDigits) {
    // Another system may store more occurrences than the field holds: OK without
    // a change must not turn 1500 into 150; the field's largest count is shown, and said.
    const struct {
        // `told` marks the counts that raise a message. 999 is the largest the field holds and
        // passes silently; both values above it are saved as 999, not as their first three digits.
        int stored;
        int saved;
        bool told;
    } cases[] = {{42, 42, false}, {999, 999, false}, {1500, 999, true}, {25000, 999, true}};
    for (const auto& c : cases) {
        CRecPatEdit editor;
        editor.SetRecurrenceData(Blob([&](RecurrencePattern& p) {
            p.SetRecurrenceType(1);
            p.SetOccurrences(c.stored);
        }));
        std::u16string shown;
        // Only for counts above the range: a box for 42 or 999 would have no answer registered and
        // would be caught by the check for unexpected dialogs at the end.
        if (c.told)
            ExpectMessage(&shown);
        EXPECT_EQ(Run(editor, [](CRecPatEdit&, HWND) {}, IDOK), IDOK);
        RecurrencePattern saved(editor.GetRecurrenceData());
        EXPECT_EQ(saved.GetOccurrences(), c.saved) << c.stored;
        if (c.told) {
            EXPECT_EQ(shown, u"The recurrence pattern is not valid.") << c.stored;
        }
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// A range without an end date offers the series' start as its end, for a new
// series and a stored one alike, so "End by" chosen alone ends the series where it starts.
TEST_F(RecurrenceEditorTest, EndByOffersTheSeriesStart) {
    // Reads the date from the control itself, not from the editor's members. Month and day come
    // without leading zeros, as in 2010-2-2.
    const auto pickerDate = [](HWND dialog, int id) {
        SYSTEMTIME time{};
        SendMessageW(GetDlgItem(dialog, id), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
        return std::to_string(time.wYear) + "-" + std::to_string(time.wMonth) + "-" + std::to_string(time.wDay);
    };
    CRecPatEdit made;
    made.InitFromTimes(MakeLocal(2010, 2, 2, 9, 0), MakeLocal(2010, 2, 2, 10, 30));
    EXPECT_EQ(Run(made, [&](CRecPatEdit&, HWND dialog) {
        EXPECT_EQ(pickerDate(dialog, 1448), "2010-2-2");
        // Only the "End by" button is clicked and the date is left as offered, so the saved end
        // date is exactly what the picker proposed.
        driver_.ClickItem(dialog, 1447);
    }, IDOK), IDOK);
    RecurrencePattern saved;
    saved.Decode(made.GetRecurrenceData());
    EXPECT_FALSE(saved.HasNoEnd());
    EXPECT_EQ(saved.GetPatternEndDate().GetYear(), 2010);
    EXPECT_EQ(saved.GetPatternEndDate().GetMonth(), 2);
    EXPECT_EQ(saved.GetPatternEndDate().GetDay(), 2);

    CRecPatEdit stored;
    // This series ends after 5 occurrences and so has no end date to show. The picker falls back
    // to its start, which Blob sets to 1 February.
    stored.SetRecurrenceData(Blob([](RecurrencePattern& p) { p.SetRecurrenceType(1); p.SetOccurrences(5); }));
    Run(stored, [&](CRecPatEdit&, HWND dialog) { EXPECT_EQ(pickerDate(dialog, 1448), "2010-2-1"); });
}

// The pattern pages stand beside the pattern radios, not over their labels.
TEST_F(RecurrenceEditorTest, ThePagesLeaveThePatternRadiosUncovered) {
    CRecPatEdit editor;
    editor.InitFromTimes(MakeLocal(2010, 2, 2, 9, 0), MakeLocal(2010, 2, 2, 10, 30));
    Run(editor, [](CRecPatEdit& e, HWND dialog) {
        // GetWindowRect gives screen coordinates for every window, so the group, the pages and the
        // radios can be compared although the pages are windows of their own.
        RECT group{};
        GetWindowRect(GetDlgItem(dialog, 1478), &group);
        for (int index = 0; index < 4; ++index) {
            e.SwitchPage(index);
            RECT page{};
            // CurrentPage() returns the IRecPatEditor interface, which is not a window type. The
            // dynamic_cast crosses over to the CWnd side of the same page object.
            GetWindowRect(dynamic_cast<CWnd*>(e.CurrentPage())->GetSafeHwnd(), &page);
            EXPECT_LE(page.right, group.right) << "page " << index;
            for (const int radio : {1459, 1460, 1461, 1444}) {
                RECT button{};
                GetWindowRect(GetDlgItem(dialog, radio), &button);
                // Two rectangles are apart if one ends before the other begins, across or down.
                // Touching edges count as apart, because the right and bottom of a RECT lie just
                // outside it: a button ending at 100 and a page starting at 100 share no pixel.
                const bool apart = button.right <= page.left || page.right <= button.left ||
                                   button.bottom <= page.top || page.bottom <= button.top;
                EXPECT_TRUE(apart) << "page " << index << " over radio " << radio;
            }
        }
    });
}

// In Japanese every text of the editor and its weekly page is the catalogue's:
// no English word is left where the catalogue has the language's own.
TEST_F(RecurrenceEditorTest, TheJapaneseEditorShowsNoEnglishWords) {
    // The language belongs to the object GetLocalization() hands out, not to the editor, so it
    // would outlast this test. It is set back to 1 on the last line, which is reached even if an
    // ASSERT inside the action fails, since that leaves only the lambda.
    GetLocalization().SetLanguage(6);
    const auto hasLatinLetter = [](const std::u16string& text) {
        return std::any_of(text.begin(), text.end(),
                           [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
    };
    CRecPatEdit editor;
    editor.InitFromTimes(MakeLocal(2010, 2, 2, 9, 0), MakeLocal(2010, 2, 2, 10, 30));
    Run(editor, [&](CRecPatEdit& e, HWND dialog) {
        CWnd* window = CWnd::FromHandle(dialog);
        for (const int id : {1446, 1484, 1438})
            EXPECT_FALSE(hasLatinLetter(window->GetDlgItemText(id))) << id << " " << platform::Utf16ToUtf8(window->GetDlgItemText(id));
        const int presets = static_cast<int>(SendDlgItemMessageW(dialog, 1438, CB_GETCOUNT, 0, 0));
        // Stops here on a different count: with an empty list the loop below would check nothing
        // and still pass.
        ASSERT_EQ(presets, 23);
        for (int index = 0; index < presets; ++index) {
            CComboBox* combo = static_cast<CComboBox*>(window->GetDlgItem(1438));
            std::u16string entry;
            combo->GetLBText(index, entry);
            EXPECT_FALSE(hasLatinLetter(entry)) << platform::Utf16ToUtf8(entry);
        }
        auto* weekly = dynamic_cast<CRecPatEditWeekly*>(e.CurrentPage());
        ASSERT_NE(weekly, nullptr);
        for (const int id : {1490, 1491})
            EXPECT_FALSE(hasLatinLetter(weekly->GetDlgItemText(id))) << id << " " << platform::Utf16ToUtf8(weekly->GetDlgItemText(id));
        // A duration shown in Japanese reads back.
        SendMessageW(GetDlgItem(dialog, 1438), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        // The text comes from the formatter instead of being written out, so this shows that
        // parsing undoes formatting in the current language. Two hours from 09:00 end at 540 + 120
        // = 660.
        window->SetDlgItemText(1438, FormatDuration(120));
        e.OnDurationChange();
        EXPECT_EQ(e.GetEndMinutes(), 9 * 60 + 120);
    });
    GetLocalization().SetLanguage(1);
}

// A series laid out from another program's rule (the days it gives, the others
// deleted) comes back from OK unchanged as long as the user changed nothing.
TEST_F(RecurrenceEditorTest, ARuleLaidOutAsDaysComesBackUnchangedFromOk) {
    // A daily series from 1 February to 1 March 2010 with five days taken out. The deleted days
    // stand outside the fields a page shows, so an OK that built the pattern anew from the
    // controls would lose them.
    const std::string stored = Blob([](RecurrencePattern& p) {
        p.SetRecurrenceType(1);
        DateValue end;
        end.Set(2010, 3, 1);
        p.SetPatternEndDate(end);
        for (const int day : {2, 3, 5, 9, 16}) {
            DateValue deleted;
            deleted.Set(2010, 2, day);
            p.AddDeletedInstance(deleted.ToMapiMinutes());
        }
    });
    CRecPatEdit editor;
    editor.SetRecurrenceData(stored);
    EXPECT_EQ(Run(editor, [](CRecPatEdit&, HWND) {}, IDOK), IDOK);
    // Compares the whole encoded string, which is stricter than comparing fields: a reordered or
    // recalculated value would fail too.
    EXPECT_EQ(editor.GetRecurrenceData(), stored);
}

// The count typed away and Enter pressed in its field, where no focus leaves it to
// check it: the count is refused as on leaving the field, not saved as a series that
// ends after no occurrence.
TEST_F(RecurrenceEditorTest, AnEmptiedCountIsRefusedByEnterInItsField) {
    CRecPatEdit editor;
    editor.InitFromTimes(MakeLocal(2010, 2, 2, 9, 0), MakeLocal(2010, 2, 2, 10, 30));
    std::u16string shown;
    const int result = Run(editor, [&](CRecPatEdit&, HWND dialog) {
        // Chooses the range that ends after a number of occurrences; the count matters only with
        // this choice.
        driver_.ClickItem(dialog, 1446);
        const HWND count = GetDlgItem(dialog, 1462);
        SetFocus(count);
        SendMessageW(count, EM_SETSEL, 0, -1);
        driver_.PressKey(VK_DELETE, count);
        // Emptying the field raises no message by itself. The answer is registered only after
        // this, so a box coming up too early would be an unexpected one.
        ASSERT_EQ(CWnd::FromHandle(dialog)->GetDlgItemText(1462), u"");
        ExpectMessage(&shown);
        // Enter: the default button's command, the focus staying in the field.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        EXPECT_EQ(shown, u"The recurrence pattern is not valid.");
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_EQ(CWnd::FromHandle(dialog)->GetDlgItemText(1462), u"1");
    }, IDOK);
    // The first OK is refused and puts 1 into the field. Run then presses OK again, and this time
    // the corrected count is accepted and saved.
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(RecurrencePattern(editor.GetRecurrenceData()).GetOccurrences(), 1);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// A yearly day its month lacks in the series' first year: the 29th of February
// begins in the next leap year; a day the month never has (or none) is refused,
// never saved as a series begun in 1601.
TEST_F(RecurrenceEditorTest, AYearlyDayTheMonthLacksInTheStartYear) {
    const struct {
        // The position in the month list, counted from 0: 1 is February and 3 is April. The
        // expected dates below count months from 1. The series starts on 1 February 2010, and the
        // next leap year after that is 2012.
        int monthIndex;
        const char16_t* day;
        bool saved;
        int year, month, dayOfMonth;
        const char16_t* told;
    } cases[] = {{1, u"28", true, 2010, 2, 28, u""},
                 {1, u"29", true, 2012, 2, 29, u""},
                 {3, u"30", true, 2010, 4, 30, u""},
                 {1, u"30", false, 0, 0, 0, u"The recurrence pattern is not valid."},
                 {3, u"31", false, 0, 0, 0, u"The recurrence pattern is not valid."},
                 {1, u"", false, 0, 0, 0, u"Days must be between 1 and 31"}};
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.monthIndex) + "/" + platform::Utf16ToUtf8(c.day);
        CRecPatEdit editor;
        editor.SetRecurrenceData(Blob([](RecurrencePattern& p) {
            p.SetRecurrenceType(5);
            p.SetMonthOfYear(2);
            p.SetDayOfMonth(1);
        }));
        std::u16string shown;
        bool stayed = false;
        const int result = Run(editor, [&](CRecPatEdit& e, HWND dialog) {
            auto* yearly = dynamic_cast<CRecPatEditYearly*>(e.CurrentPage());
            ASSERT_NE(yearly, nullptr);
            SendDlgItemMessageW(yearly->m_hWnd, 1458, CB_SETCURSEL, static_cast<WPARAM>(c.monthIndex), 0);
            const HWND day = GetDlgItem(yearly->m_hWnd, 1467);
            SetFocus(day);
            // 30 and 31 are within the day field's own range of 1 to 31, so they pass here
            // whatever the month. Whether the month ever has such a day is decided only on OK.
            yearly->SetDlgItemText(1467, c.day);
            if (!c.saved)
                ExpectMessage(&shown);
            // Enter, the focus staying in the day.
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
            // Read inside the action, because Run cancels a dialog that is still open right
            // afterwards. With `end` 0, an IDOK can only come from the Enter sent above.
            stayed = IsWindowVisible(dialog) != FALSE;
        }, 0);
        if (!c.saved) {
            EXPECT_TRUE(stayed) << label;
            EXPECT_EQ(shown, c.told) << label;
            // A refused dialog was cancelled, so there is no saved pattern to compare.
            continue;
        }
        EXPECT_EQ(result, IDOK) << label;
        const RecurrencePattern saved(editor.GetRecurrenceData());
        const DateValue start = saved.GetPatternStartDate();
        EXPECT_EQ(start.GetYear(), c.year) << label;
        EXPECT_EQ(start.GetMonth(), c.month) << label;
        EXPECT_EQ(start.GetDayInMonth(), c.dayOfMonth) << label;
        EXPECT_EQ(saved.GetDayOfMonth(), static_cast<std::uint32_t>(c.dayOfMonth)) << label;
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// Each choice a stored series loads shows as its radio button chosen, though edits,
// lists and texts stand between the buttons of its group.
TEST_F(RecurrenceEditorTest, TheChoicesOfALoadedSeriesShowAsTheirRadioButtons) {
    // `rangeButton` is looked up in the dialog and `pageButton` in the page's own window. The
    // cases cover each of the three range buttons, and the second choice of the daily, monthly and
    // yearly pages.
    const struct {
        const char* label;
        std::function<void(RecurrencePattern&)> fill;
        int rangeButton;
        int pageButton;
    } cases[] = {
        {"daily, every weekday, ends by a date",
         [](RecurrencePattern& p) {
             p.SetRecurrenceType(1);
             p.SetDayOfWeekMask(62);
             DateValue end;
             end.Set(2010, 6, 1);
             p.SetPatternEndDate(end);
         },
         1447, 1465},
        {"monthly on the last Friday, ends after 5",
         [](RecurrencePattern& p) {
             p.SetRecurrenceType(4);
             p.SetInstance(5);
             p.SetDayOfWeekMask(32);
             p.SetOccurrences(5);
         },
         1446, 1469},
        {"yearly on the first Monday of March, no end",
         [](RecurrencePattern& p) {
             p.SetRecurrenceType(6);
             p.SetInstance(1);
             p.SetDayOfWeekMask(2);
             p.SetMonthOfYear(3);
         },
         1445, 1402},
    };
    for (const auto& c : cases) {
        CRecPatEdit editor;
        editor.SetRecurrenceData(Blob(c.fill));
        Run(editor, [&](CRecPatEdit& e, HWND dialog) {
            // Asks the buttons themselves, since the editor's members could hold the right choice
            // while the wrong button, or none, is checked.
            EXPECT_TRUE(IsDlgButtonChecked(dialog, c.rangeButton)) << c.label;
            HWND page = e.CurrentPage() != nullptr ? dynamic_cast<CWnd*>(e.CurrentPage())->m_hWnd : nullptr;
            ASSERT_NE(page, nullptr) << c.label;
            EXPECT_TRUE(IsDlgButtonChecked(page, c.pageButton)) << c.label;
        });
    }
}

// The stored range counts 32-bit minutes from 1601 and marks a series without end
// with the last day of 4500: a later start or end date the pickers take is refused,
// not saved wrapped round to another century.
TEST_F(RecurrenceEditorTest, DatesPastTheStoredRangeAreRefused) {
    // Both sides of the limit are tried. 1 January 4501 would still fit in 32 bits and is refused
    // only for lying past the last day of 4500. The year 9999 is about 4.42 billion minutes after
    // 1601, more than the 4.29 billion that 32 bits can count.
    const struct {
        int picker;
        int year, month, day;
        bool saved;
    } cases[] = {{1443, 1601, 1, 1, true},   {1443, 4500, 12, 31, true}, {1443, 4501, 1, 1, false},
                 {1443, 9999, 6, 1, false},  {1448, 4500, 12, 31, true}, {1448, 9999, 12, 31, false}};
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.picker) + " " + std::to_string(c.year);
        CRecPatEdit editor;
        editor.InitFromTimes(MakeLocal(2010, 2, 2, 9, 0), MakeLocal(2010, 2, 2, 10, 30));
        std::u16string shown;
        bool stayed = false;
        const int result = Run(editor, [&](CRecPatEdit&, HWND dialog) {
            // The end picker counts only when the series ends by a date, so that choice is made
            // first.
            if (c.picker == 1448)
                driver_.ClickItem(dialog, 1447);
            SYSTEMTIME typed{};
            typed.wYear = static_cast<WORD>(c.year);
            typed.wMonth = static_cast<WORD>(c.month);
            typed.wDay = static_cast<WORD>(c.day);
            // The picker itself has to take the date. If it did not, the old date would stay and
            // the refusal would not be tested.
            ASSERT_TRUE(SendMessageW(GetDlgItem(dialog, c.picker), DTM_SETSYSTEMTIME, GDT_VALID,
                                     reinterpret_cast<LPARAM>(&typed)));
            if (!c.saved)
                ExpectMessage(&shown);
            driver_.ClickItem(dialog, IDOK);
            stayed = IsWindowVisible(dialog) != FALSE;
        }, 0);
        if (!c.saved) {
            EXPECT_TRUE(stayed) << label;
            EXPECT_EQ(shown, u"The recurrence pattern is not valid.") << label;
            continue;
        }
        EXPECT_EQ(result, IDOK) << label;
        const RecurrencePattern saved(editor.GetRecurrenceData());
        // Only the date that was set is compared; the other one keeps the value it got from
        // InitFromTimes.
        const DateValue date = c.picker == 1443 ? saved.GetPatternStartDate() : saved.GetPatternEndDate();
        EXPECT_EQ(date.GetYear(), c.year) << label;
        EXPECT_EQ(date.GetMonth(), c.month) << label;
        EXPECT_EQ(date.GetDayInMonth(), c.day) << label;
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// A number of a page typed away and Enter pressed in it: one message, the field's
// own, and the field set to its least value, not a second box over the first.
TEST_F(RecurrenceEditorTest, AnEmptiedPageNumberConfirmedWithEnterIsToldOnce) {
    // Each case switches to the page by its radio button and empties one number on it. The monthly
    // page appears twice because its day field has a message of its own.
    const struct {
        int pageButton;
        int field;
        const char16_t* told;
    } cases[] = {{1459, 1471, u"The recurrence pattern is not valid."},
                 {1460, 1472, u"The recurrence pattern is not valid."},
                 {1461, 1468, u"The recurrence pattern is not valid."},
                 {1461, 1467, u"Days must be between 1 and 31"}};
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.field);
        CRecPatEdit editor;
        editor.InitFromTimes(MakeLocal(2010, 2, 2, 9, 0), MakeLocal(2010, 2, 2, 10, 30));
        // A list instead of a single string, so that no message at all and a wrong message both
        // fail the comparison below.
        std::vector<std::u16string> told;
        bool stayed = false;
        std::u16string field;
        Run(editor, [&](CRecPatEdit& e, HWND dialog) {
            driver_.ClickItem(dialog, c.pageButton);
            auto* page = dynamic_cast<CWnd*>(e.CurrentPage());
            ASSERT_NE(page, nullptr) << label;
            SetFocus(GetDlgItem(page->m_hWnd, c.field));
            // Done before the box's answer is registered, because emptying alone must stay silent;
            // the message belongs to the Enter that follows.
            page->SetDlgItemText(c.field, u"");
            // A second box would be one the driver was not told of.
            driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND shown) {
                told.push_back(CWnd::FromHandle(shown)->GetDlgItemText(117) +
                               CWnd::FromHandle(shown)->GetDlgItemText(116));
                // Ends the box directly instead of clicking its button as ExpectMessage does.
                EndDialog(shown, IDOK);
            });
            // Enter, the focus staying in the field.
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
            stayed = IsWindowVisible(dialog) != FALSE;
            field = page->GetDlgItemText(c.field);
        }, 0);
        // This holds if exactly one box with this text was answered. A second box would not appear
        // in the list but among the unexpected dialogs checked below.
        EXPECT_EQ(told, std::vector<std::u16string>{c.told}) << label;
        EXPECT_TRUE(stayed) << label;
        EXPECT_EQ(field, u"1") << label;
        EXPECT_TRUE(driver_.UnexpectedDialogs().empty()) << label;
    }
}

// The pages are used without being created as windows, so ApplyToPattern and SetDefault have to
// work from the members alone.
TEST_F(RecurrenceEditorTest, PagesByThemselves) {
    CRecPatEditDaily daily;
    RecurrencePattern pattern;
    pattern.SetInterval(7);
    // The second daily choice, every weekday, writes the mask 62 and leaves the interval as it
    // was, here 7.
    daily.cChoice = 1;
    EXPECT_TRUE(daily.ApplyToPattern(pattern));
    EXPECT_EQ(pattern.GetDayOfWeekMask(), 62u);
    EXPECT_EQ(pattern.GetInterval(), 7u);
    CRecPatEditWeekly weekly;
    // The pattern still holds the 62 from the daily page. The weekly page replaces it with its own
    // mask even when that is 0, so no days carry over from another page.
    weekly.cMask = 0;
    EXPECT_TRUE(weekly.ApplyToPattern(pattern));
    EXPECT_EQ(pattern.GetDayOfWeekMask(), 0u);
    CRecPatEditMonthly monthly;
    DateValue date;
    date.Set(2010, 1, 29); // the fifth Friday: "Last"
    monthly.SetDefault(date);
    // The 29th falls in the fifth week counted from the 1st: (29 - 1) / 7 = 4 from 0, which is the
    // entry "Last". Both monthly choices get a default, the instance and weekday as well as the
    // plain day 29.
    EXPECT_EQ(monthly.cInstance, 4);
    EXPECT_EQ(monthly.cDayChoice, 8);
    EXPECT_EQ(monthly.cDay, 29);
    CRecPatEditYearly yearly;
    yearly.SetDefault(date);
    // Months are list positions from 0, so January is 0, and each of the two yearly choices has a
    // month of its own to fill.
    EXPECT_EQ(yearly.cMonth, 0);
    EXPECT_EQ(yearly.cMonth2, 0);
}

} // namespace
