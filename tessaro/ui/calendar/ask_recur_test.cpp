/*
 * Runs the recurring-item question as a real modal dialog and checks its texts, its result and the
 * choice it leaves behind. Ask does the driving and keeps the texts in the fixture, where each
 * call overwrites those of the one before. The cutting of long subjects and the choice of an
 * exception's subject are also checked directly, without a dialog.
 */
#include "tessaro/ui/calendar/ask_recur.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/date_time_value.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/ui/calendar/test_support/daily_series.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

namespace {

class AskRecurTest : public ::testing::Test {
protected:
    // Runs the question, keeping its texts, and answers with the button.
    int Ask(CAskRecur& question, int button) {
        // The handler must be in place before DoModal, which does not return until the dialog
        // ends. It reads the texts before clicking, since the click may close the window they come
        // from.
        driver_.WhenDialogAppears(CAskRecur::IDD, [this, button](HWND dialog) {
            CWnd* window = CWnd::FromHandle(dialog);
            caption_ = window->GetWindowText();
            text_ = window->GetDlgItemText(1149);
            occurrence_ = window->GetDlgItemText(1441);
            series_ = window->GetDlgItemText(1402);
            // A single click on the series button only selects it, so OK has to follow to end the
            // dialog.
            if (button == 1402) {
                driver_.ClickItem(dialog, 1402);
                driver_.ClickItem(dialog, IDOK);
            } else {
                driver_.ClickItem(dialog, button);
            }
        });
        return static_cast<int>(question.DoModal());
    }
    tessaro::testing::EnglishWindows windows_;
    platform::testing::TestDriver driver_;
    std::u16string caption_, text_, occurrence_, series_;
};

TEST_F(AskRecurTest, OpenAndDeleteAskWithTheirTexts) {
    CAskRecur open;
    open.SetSubject(u"Standup");
    EXPECT_EQ(Ask(open, IDOK), IDOK);
    // Nothing was clicked but OK, so this is the default choice making the round trip through the
    // radio buttons.
    EXPECT_EQ(open.GetChoice(), CAskRecur::ThisOccurrence);
    EXPECT_EQ(caption_, u"Open Recurring Item");
    EXPECT_EQ(text_, u"Standup is a recurring appointment. Do you want to open only this occurrence or the series?");
    EXPECT_EQ(occurrence_, u"Open this occurrence.");
    CAskRecur remove;
    remove.SetAction(CAskRecur::Delete);
    remove.SetSubject(u"Standup");
    EXPECT_EQ(Ask(remove, 1402), IDOK);
    EXPECT_EQ(remove.GetChoice(), CAskRecur::TheSeries);
    EXPECT_EQ(caption_, u"Confirm Delete");
    EXPECT_EQ(series_, u"Delete the series.");
    CAskRecur cancelled;
    EXPECT_EQ(Ask(cancelled, IDCANCEL), IDCANCEL);
}

TEST_F(AskRecurTest, ALongSubjectIsCut) {
    const std::u16string format = u"%s is a recurring appointment.";
    // The four cases take each branch: 5 characters are below 20 and stay whole; 22 characters in
    // a room of 10 keep the first 10, trailing space included; a room of 4 is not above 4 and
    // gives an empty string; an empty subject is formatted whatever the room.
    EXPECT_EQ(CAskRecur::FitQuestion(format, u"Short", 20), u"Short is a recurring appointment.");
    EXPECT_EQ(CAskRecur::FitQuestion(format, u"A subject far too long", 10), u"A subject ... is a recurring appointment.");
    EXPECT_EQ(CAskRecur::FitQuestion(format, u"A subject far too long", 4), u"");
    EXPECT_EQ(CAskRecur::FitQuestion(format, u"", 0), u" is a recurring appointment.");
    CAskRecur open;
    open.SetSubject(std::u16string(400, u'x'));
    Ask(open, IDOK);
    // The uncut subject alone has 400 characters, so a shorter text proves the cut, and the dots
    // prove that the question was not simply left empty.
    EXPECT_LT(text_.size(), 400u);
    EXPECT_NE(text_.find(u"...") , std::u16string::npos);
}

TEST_F(AskRecurTest, AnOccurrenceWithItsOwnSubjectIsAskedAboutWithIt) {
    RecurrencePattern pattern;
    item_windows_test::SetDaily(pattern, 2010, 3, 1);
    // Both times lie 540 minutes past midnight, so the lookup succeeds only if SetSubjectFromItem
    // takes the time of day off first.
    const std::uint32_t third = DateTimeValue(2010, 3, 3, 9, 0, 0).ToMapiMinutes();
    const std::uint32_t fourth = DateTimeValue(2010, 3, 4, 9, 0, 0).ToMapiMinutes();
    pattern.AddException(third)->SetSubject(u"Standup with guests");
    // This exception changes the location alone, so it is found but has no subject to offer.
    pattern.AddException(fourth)->SetLocation(u"Room 5");
    std::string blob;
    pattern.Encode(&blob);
    tvnItem::CCalendarItem entry;
    entry.SetcSubject(u"Standup");
    // Without this flag SetSubjectFromItem would stop at the item's own subject and never look at
    // the pattern.
    entry.SetcIsRecurring(1);
    entry.SetcRecurrenceStateData(blob);
    CAskRecur question;
    question.SetSubjectFromItem(&entry, third);
    EXPECT_EQ(question.GetSubject(), u"Standup with guests");
    // Reusing the same dialog object shows that each call starts again from the item's subject and
    // the earlier override does not linger.
    question.SetSubjectFromItem(&entry, fourth);
    EXPECT_EQ(question.GetSubject(), u"Standup");
}

} // namespace
