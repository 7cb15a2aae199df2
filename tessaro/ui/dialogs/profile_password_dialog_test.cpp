/*
 * Runs the password dialog and the lost-and-found card through DoModal and looks at what the user
 * sees, at the profiles left behind and at the option file. DoModal returns only when the dialog
 * has ended, so each test first registers a callback for the template; typing, clicks and clock
 * steps happen in there, and the results are kept in locals for the checks that follow. An answer
 * to a message box has to be queued before the action that opens the box. ProfileFixture supplies
 * the driver, the profiles, the controller and the presenter whose calls are recorded.
 */
#include "tessaro/ui/dialogs/profile_password_dialog.h"

#include "platform/places/places.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/ui/dialogs/lost_and_found.h"
#include "tessaro/ui/dialogs/test_support/profile_fixture.h"
#include "tessaro/ui/framework/display_message.h"

#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tessaro::testing::ItemText;
using tessaro::testing::Type;
using tessaro::testing::Checked;
using tessaro::testing::ComboEntries;

namespace fs = std::filesystem;
using tessaro::testing::ProfileFixture;

std::u16string Selected(HWND dialog) {
    HWND combo = GetDlgItem(dialog, PasswordProfileList);
    const int index = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives a negative index when nothing is selected; that reads as an empty name
    // here.
    if (index < 0)
        return u"";
    char16_t text[256] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
}

class PasswordDialogTest : public ::testing::Test, protected ProfileFixture {
protected:
    std::u16string CurrentName() {
        tvnSync::IProfile* profile = nullptr;
        // The pointer is used only when the call returns 0; with no current profile the name is
        // empty.
        return Manager().GetCurrentProfile(profile) == 0 ? profile->GetName() : u"";
    }
    // The names in the order the data folder's listing gives them.
    std::vector<std::u16string> ListingOrder() {
        tvnSync::ProfileList profiles;
        Manager().GetValidProfileList(profiles);
        std::vector<std::u16string> names;
        // The names are copied out because the profiles are released right afterwards.
        for (auto* profile : profiles)
            names.push_back(profile->GetName());
        Manager().FreeProfileList(profiles);
        return names;
    }
};

TEST_F(PasswordDialogTest, TheListIsSortedAndTheFirstListedProfileIsCurrent) {
    MakeProfile(u"b", u"secret-b");
    MakeProfile(u"a", u"secret-a");
    // The expected order is taken from the manager rather than written down, as the list box sorts
    // and the listing need not. The later checks compare with its first entry.
    const std::vector<std::u16string> listing = ListingOrder();
    ASSERT_EQ(listing.size(), 2u);
    CPassword dialog;
    std::vector<std::u16string> entries;
    std::u16string selected;
    std::u16string current;
    std::u16string hint;
    driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
        entries = ComboEntries(window, PasswordProfileList);
        selected = Selected(window);
        current = CurrentName();
        hint = ItemText(window, PasswordHintEdit);
        // Everything is read before this click, because the controls are gone once the dialog has
        // ended.
        driver.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(entries, (std::vector<std::u16string>{u"a", u"b"}));
    // "b" made first is the listing's first here; whichever it is, it is the current one.
    EXPECT_EQ(selected, listing.front());
    EXPECT_EQ(current, listing.front());
    EXPECT_EQ(hint, u"hint of " + listing.front());
}

TEST_F(PasswordDialogTest, AWrongPasswordIsRefusedHalfASecondLaterAndTheRightOneOpensTheStore) {
    MakeProfile(u"home", u"right");
    CPassword dialog;
    std::u16string refusal;
    bool messageBeforeDelay = true;
    std::u16string editAfter = u"unchanged";
    bool editFocused = false;
    driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
        HWND edit = GetDlgItem(window, PasswordEdit);
        SetFocus(edit);
        driver.TypeText(u"wrong", edit);
        // The answer waits for a box that appears only after the delay; the text of that box is
        // stored in refusal.
        AnswerNextMessage(IDOK, &refusal);
        driver.ClickItem(window, IDOK);
        // 499 of the 500 ms pass, so a message that came too early would already be the last
        // dialog shown.
        driver.AdvanceClock(PasswordRefusalDelay - 1);
        messageBeforeDelay = !driver.DialogsShown().empty() && driver.DialogsShown().back() == MessageBoxTemplate;
        // The 500th millisecond fires the timer. The box is shown and answered within this step,
        // so the edit can be examined right after it.
        driver.AdvanceClock(1);
        editAfter = ItemText(window, PasswordEdit);
        editFocused = GetFocus() == edit;
        // Typed without clearing the field first: had the refused text stayed, the edit would hold
        // "wrongright" and the second try would fail as well.
        driver.TypeText(u"right", edit);
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(messageBeforeDelay);
    EXPECT_NE(refusal.find(u"Your password is invalid."), std::u16string::npos) << std::string(refusal.begin(), refusal.end());
    EXPECT_EQ(editAfter, u"");
    EXPECT_TRUE(editFocused);
    EXPECT_NE(controller->GetCurrentDB(), nullptr);
    // The please-wait window came and went before the message, for each try.
    EXPECT_EQ(std::count(presenter.calls.begin(), presenter.calls.end(), "ShowPleaseWait 788"), 2);
}

TEST_F(PasswordDialogTest, TheProgramsEntryRunsTheDialogAndAnswersItsEndCode) {
    MakeProfile(u"home", u"right");
    driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
        SetDlgItemTextW(window, PasswordEdit, u"right");
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(RunProfilePasswordDialog(), IDOK);
    EXPECT_NE(controller->GetCurrentDB(), nullptr);
    // A second run, left with Cancel, shows that the end code comes from the dialog and is not
    // always 1.
    driver.WhenDialogAppears(PasswordTemplate, IDCANCEL);
    EXPECT_EQ(RunProfilePasswordDialog(), IDCANCEL);
}

TEST_F(PasswordDialogTest, OkPressedAgainWhileARefusalIsPendingIsIgnored) {
    MakeProfile(u"home", u"right");
    CPassword dialog;
    std::size_t boxes = 0;
    driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
        SetDlgItemTextW(window, PasswordEdit, u"wrong");
        AnswerNextMessage(IDOK);
        driver.ClickItem(window, IDOK);
        // The command goes straight to the dialog, as a second press of OK before the delay is
        // over.
        SendMessageW(window, WM_COMMAND, IDOK, 0);
        // 1500 ms leave room for a second refusal to show itself. Only one answer was queued, so
        // another box would also turn up among the unexpected dialogs.
        driver.AdvanceClock(PasswordRefusalDelay * 3);
        for (int shown : driver.DialogsShown())
            boxes += shown == MessageBoxTemplate ? 1 : 0;
        driver.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(boxes, 1u);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty());
}

TEST_F(PasswordDialogTest, TheEditTakesSixteenCharacters) {
    MakeProfile(u"home", u"right");
    CPassword dialog;
    std::u16string typed;
    driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
        HWND edit = GetDlgItem(window, PasswordEdit);
        // 19 characters are typed; the edit takes the first 16 and drops "XYZ".
        driver.TypeText(u"0123456789abcdefXYZ", edit);
        typed = ItemText(window, PasswordEdit);
        driver.ClickItem(window, IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ(typed, u"0123456789abcdef");
}

TEST_F(PasswordDialogTest, WithoutAProfileOkIsDisabledAndNothingIsOpened) {
    CPassword dialog;
    bool okEnabled = true;
    driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
        okEnabled = IsWindowEnabled(GetDlgItem(window, IDOK)) != FALSE;
        // Enter reaches OnOK even with the button disabled: the dialog says what is wanted.
        std::u16string told;
        AnswerNextMessage(IDOK, &told);
        // A disabled button cannot be clicked, so the command is sent directly. OnOK then shows
        // its message and returns without ending the dialog, which is why Cancel is still needed
        // below.
        SendMessageW(window, WM_COMMAND, IDOK, 0);
        driver.RunUntilIdle();
        EXPECT_NE(told.find(u"Please select the profile to use"), std::u16string::npos);
        driver.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(controller->GetCurrentDB(), nullptr);
}

TEST_F(PasswordDialogTest, DeleteAsksTwiceAndRemovesOnlyAfterTwoYes) {
    MakeProfile(u"a", u"pa");
    MakeProfile(u"b", u"pb");
    // 6 is yes and 7 is no. The two runs that end in a no come first and must remove nothing, so
    // the same two profiles serve for the third, which the size check at the top of the loop
    // confirms.
    for (const auto& answers : std::vector<std::vector<int>>{{7}, {6, 7}, {6, 6}}) {
        const std::vector<std::u16string> before = ListingOrder();
        ASSERT_EQ(before.size(), 2u);
        CPassword dialog;
        std::vector<std::u16string> after;
        driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
            // Queued in the order of the questions. After a first no the second question is not
            // asked, so that run has just one answer.
            for (int answer : answers)
                AnswerNextMessage(answer);
            driver.ClickItem(window, PasswordDeleteButton);
            after = ComboEntries(window, PasswordProfileList);
            driver.ClickItem(window, IDCANCEL);
        });
        dialog.DoModal();
        if (answers.back() == 7) {
            EXPECT_EQ(after.size(), 2u);
            EXPECT_EQ(ListingOrder().size(), 2u);
        } else {
            // The first listed (current) one went; the other is current now.
            ASSERT_EQ(after.size(), 1u);
            EXPECT_EQ(after[0], before[1]);
            EXPECT_EQ(ListingOrder(), std::vector<std::u16string>{before[1]});
            // The profile's folder has to be gone from the disk as well, not just its row. The
            // name is narrowed character by character, which works for these plain ASCII names.
            EXPECT_FALSE(fs::exists(root.path() / std::string(before[0].begin(), before[0].end())));
            EXPECT_EQ(CurrentName(), before[1]);
        }
    }
}

TEST_F(PasswordDialogTest, ForgotPasswordAsksTwiceAndEndsWithCancelAfterTheReset) {
    MakeProfile(u"home", u"pw");
    // The refused run has to come first, because the confirmed one wipes the profiles.
    for (bool confirm : {false, true}) {
        CPassword dialog;
        bool checkedAfter = true;
        driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
            AnswerNextMessage(6);
            AnswerNextMessage(confirm ? 6 : 7);
            // A confirmed reset brings up a third message, which needs its own answer.
            if (confirm)
                AnswerNextMessage(IDOK);
            driver.ClickItem(window, PasswordForgotCheck);
            checkedAfter = SendMessageW(GetDlgItem(window, PasswordForgotCheck), BM_GETCHECK, 0, 0) == BST_CHECKED;
            // After a confirmed reset OnForgotPassword has ended the dialog itself; after a
            // refusal it is still open. The check mark read above is therefore examined for the
            // refusal only.
            if (!confirm)
                driver.ClickItem(window, IDCANCEL);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        if (!confirm) {
            EXPECT_FALSE(checkedAfter);
            EXPECT_EQ(ListingOrder().size(), 1u);
        } else {
            EXPECT_TRUE(ListingOrder().empty());
        }
    }
}

TEST_F(PasswordDialogTest, NewRunsTheWizardAndEndsWithItsOutcome) {
    // The wizard's answer 1 ends the dialog with OK and 2 with Cancel. No profile is made
    // beforehand, so New is also shown to work with an empty list.
    for (int wizard : {1, 2}) {
        presenter.setUpWizard = [wizard](const SetUpRequest&) { return wizard; };
        CPassword dialog;
        // No Cancel click is needed, since OnNewProfile ends the dialog on both outcomes.
        driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) { driver.ClickItem(window, PasswordNewButton); });
        EXPECT_EQ(dialog.DoModal(), wizard == 1 ? IDOK : IDCANCEL);
        EXPECT_EQ(controller->GetSetUpMode(), 1);
    }
}

TEST_F(PasswordDialogTest, ALanguageChangeRelabelsEveryControlAndKeepsTheTypedPassword) {
    MakeProfile(u"home", u"pw");
    struct Label {
        int control;
        int message;
    };
    // Pairs each control with the message number RefreshTexts gives it; a label added there needs
    // a row here to be covered.
    const Label labels[] = {{PasswordProfileLabel, 661}, {PasswordNewButton, 1030}, {PasswordDeleteButton, 1026},
                            {PasswordProfileGroup, 774}, {PasswordGroup, 665},      {PasswordLabel, 769},
                            {PasswordForgotCheck, 770},  {IDOK, 561},               {IDCANCEL, 545},
                            {PasswordLostAndFoundButton, 615}};
    CPassword dialog;
    std::vector<std::u16string> english;
    std::vector<std::u16string> french;
    std::vector<std::u16string> expected;
    std::u16string password;
    driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
        driver.TypeText(u"12ab", GetDlgItem(window, PasswordEdit));
        for (const Label& label : labels)
            english.push_back(ItemText(window, label.control));
        // Switching while the dialog is open sends the notification that leads through Update to
        // RefreshTexts. The expected texts are fetched after the switch, so they are in the new
        // language too.
        GetLocalization().SetLanguage(2);
        for (const Label& label : labels) {
            french.push_back(ItemText(window, label.control));
            expected.push_back(GetLocalizedAllocator()->GetMessageText(label.message));
        }
        password = ItemText(window, PasswordEdit);
        // The localization is shared by the program, so the first language is put back before the
        // dialog ends.
        GetLocalization().SetLanguage(1);
        driver.ClickItem(window, IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ(french, expected);
    // Every label but OK reads differently in French.
    for (std::size_t i = 0; i < english.size(); ++i)
        if (labels[i].control != IDOK) {
            EXPECT_NE(french[i], english[i]) << i;
        }
    EXPECT_EQ(password, u"12ab");
}

TEST_F(PasswordDialogTest, TheKeypadStaysDockedAtTheRightEdge) {
    MakeProfile(u"home", u"pw");
    CPassword dialog;
    driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
        // Two places are tried, so that a keypad docked only when it was created would fail at one
        // of them.
        for (POINT to : {POINT{40, 30}, POINT{300, 200}}) {
            // SWP_NOSIZE makes the call ignore the two zeros given as the size.
            SetWindowPos(window, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            driver.RunUntilIdle();
            RECT outer{};
            GetWindowRect(window, &outer);
            RECT pad{};
            ASSERT_NE(dialog.Keypad(), nullptr);
            GetWindowRect(dialog.Keypad()->GetSafeHwnd(), &pad);
            POINT origin{0, 0};
            ClientToScreen(window, &origin);
            // The client origin, not the window's left edge, is the base of OnMove's sum, so the
            // frame's thickness is part of the expected place.
            EXPECT_EQ(pad.left, origin.x + (outer.right - outer.left) - 5);
            EXPECT_EQ(pad.top, origin.y + (outer.bottom - outer.top) / 2);
        }
        driver.ClickItem(window, IDCANCEL);
    });
    dialog.DoModal();
}

TEST_F(PasswordDialogTest, TheLostAndFoundCardRoundTripsAllTenKeysSemicolonIncluded) {
    MakeProfile(u"home", u"pw");
    std::u16string firstMoreInfo;
    CPassword dialog;
    driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
        // Registered before the button is clicked, because the card runs its own DoModal inside
        // that click and the outer callback goes on only when the card has closed.
        driver.WhenDialogAppears(LostAndFoundTemplate, [&](HWND card) {
            firstMoreInfo = ItemText(card, LostAndFoundMoreInfo);
            for (int field = 0; field < 10; ++field) {
                const auto& f = CLostAndFound::Fields[field];
                // Field 3 gets "v3;x". The digit tells the fields apart, so swapped keys would
                // show, and the semicolon checks that the value is not cut there.
                SetWindowTextW(GetDlgItem(card, f.edit), (u"v" + std::u16string(1, u'0' + field) + u";x").c_str());
            }
            driver.ClickItem(card, IDOK);
        });
        driver.ClickItem(window, PasswordLostAndFoundButton);
        driver.ClickItem(window, IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_NE(firstMoreInfo.find(u"Here you can give the finder"), std::u16string::npos);
    // A separate object opens the file again, so the values compared are those on the disk and not
    // some still held in memory.
    COptionTolvane reread;
    ASSERT_EQ(reread.Open(root.Wide("infos8.dat")), OPTION_OK);
    for (int field = 0; field < 10; ++field) {
        std::u16string value;
        EXPECT_EQ(reread.GetOption(CLostAndFound::Fields[field].key, &value), OPTION_OK);
        EXPECT_EQ(value, u"v" + std::u16string(1, u'0' + field) + u";x");
    }
    reread.Close(OptionCloseWithoutSaving);
    // Reopened, the card shows them again.
    CLostAndFound card(nullptr);
    std::vector<std::u16string> shown;
    driver.WhenDialogAppears(LostAndFoundTemplate, [&](HWND window) {
        for (const auto& f : CLostAndFound::Fields)
            shown.push_back(ItemText(window, f.edit));
        // The card has to stand above the other windows, so the extended style is checked while it
        // is open.
        EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        driver.ClickItem(window, IDCANCEL);
    });
    card.DoModal();
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown[3], u"v3;x");
}

} // namespace

TEST_F(PasswordDialogTest, TheLostAndFoundInstructionIsAHintAndNotTheUsersNote) {
    const std::u16string hint = CDialogFather::MessageText(614);
    const auto stored = [&] {
        COptionTolvane reread;
        // Starts with a marker, so that a file that cannot be opened does not pass for an empty
        // note.
        std::u16string value = u"(missing)";
        if (reread.Open(root.Wide("infos8.dat")) == OPTION_OK)
            reread.GetOption(u"USER_MORE_INFO", &value);
        reread.Close(OptionCloseWithoutSaving);
        return value;
    };
    struct Case {
        const char* what;
        const char16_t* typed; // null: the field is left alone
        std::u16string kept;
    };
    const Case cases[] = {
        {"saved untouched", nullptr, u""},
        {"focused, left empty, saved", u"", u""},
        {"a note typed", u"Reward offered", u"Reward offered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases empty the stored note before the card opens. The third needs no
        // reset, because the second has just saved an empty note, so the order of the cases
        // matters.
        if (c.typed == nullptr || std::u16string(c.typed).empty()) {
            // Fresh card: nothing stored yet.
            COptionTolvane& options = ProgramOptionFile();
            options.SetOption(u"USER_MORE_INFO", std::u16string());
            options.Save();
        }
        std::u16string shownFirst, shownOnFocus;
        COLORREF hintColour = 0;
        CLostAndFound card(nullptr);
        driver.WhenDialogAppears(LostAndFoundTemplate, [&](HWND window) {
            HWND moreInfo = GetDlgItem(window, LostAndFoundMoreInfo);
            shownFirst = ItemText(window, LostAndFoundMoreInfo);
            HDC dc = GetDC(moreInfo);
            // An edit asks its parent for colours with this message. Sending it by hand lets the
            // dialog set the text colour on dc, where it can be read back without painting.
            SendMessageW(window, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(moreInfo));
            hintColour = GetTextColor(dc);
            ReleaseDC(moreInfo, dc);
            // The untouched case never gives the field the focus, so the hint is still standing
            // there when OK saves; it must not be stored as the user's text.
            if (c.typed != nullptr) {
                SetFocus(moreInfo);
                driver.RunUntilIdle();
                shownOnFocus = ItemText(window, LostAndFoundMoreInfo);
                // For the second case this types nothing: the field has had the focus and is left
                // empty, and the hint must not come back as a note.
                driver.TypeText(c.typed, moreInfo);
            }
            driver.ClickItem(window, IDOK);
        });
        card.DoModal();
        EXPECT_EQ(shownFirst, hint) << "the instruction stands in the empty field";
        EXPECT_EQ(hintColour, GetSysColor(COLOR_GRAYTEXT));
        if (c.typed != nullptr) {
            EXPECT_TRUE(shownOnFocus.empty()) << "the hint goes when the user comes to type";
        }
        EXPECT_EQ(stored(), c.kept);
    }
}

TEST_F(PasswordDialogTest, ACancelWhileARefusalIsPendingShowsNoRefusalAfterwards) {
    MakeProfile(u"home", u"right");
    CPassword dialog;
    driver.WhenDialogAppears(PasswordTemplate, [&](HWND window) {
        SetDlgItemTextW(window, PasswordEdit, u"wrong");
        driver.ClickItem(window, IDOK);
        // Cancel comes before the clock has moved, so the refusal's timer is still running when
        // the dialog ends.
        driver.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // 1500 ms is well past the 500 ms delay. No answer was queued, so a box that still appeared
    // would be listed as unexpected, besides being found by the loop.
    driver.AdvanceClock(PasswordRefusalDelay * 3);
    for (int shown : driver.DialogsShown())
        EXPECT_NE(shown, MessageBoxTemplate);
    EXPECT_TRUE(driver.UnexpectedDialogs().empty());
}

TEST_F(PasswordDialogTest, ALostAndFoundTextOfSeveralLinesStaysOneValue) {
    MakeProfile(u"home", u"pw");
    // The lines in the middle look like a key and a section heading of an option file. Written out
    // unescaped they could start entries of their own; the text has to come back whole instead.
    const std::u16string moreInfo = u"first\r\nUSER_EMAIL=evil@example.org\r\n[USER]\r\nlast";
    CLostAndFound card(nullptr);
    driver.WhenDialogAppears(LostAndFoundTemplate, [&](HWND window) {
        for (const auto& f : CLostAndFound::Fields)
            SetWindowTextW(GetDlgItem(window, f.edit), f.edit == LostAndFoundMoreInfo ? moreInfo.c_str() : u"me@example.org");
        driver.ClickItem(window, IDOK);
    });
    card.DoModal();
    COptionTolvane reread;
    ASSERT_EQ(reread.Open(root.Wide("infos8.dat")), OPTION_OK);
    // The other fields are read back too: they share one text, so a line of the long note that had
    // taken over a key would show as a different value there.
    for (const auto& f : CLostAndFound::Fields) {
        std::u16string value;
        EXPECT_EQ(reread.GetOption(f.key, &value), OPTION_OK);
        EXPECT_EQ(value, f.edit == LostAndFoundMoreInfo ? moreInfo : u"me@example.org") << std::string(f.key, f.key + 8);
    }
    reread.Close(OptionCloseWithoutSaving);
}
