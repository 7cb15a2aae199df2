#include "tessaro/ui/setup/setup_wizard.h"

#include "platform/drives/test_support/fake_drive_tree.h"
#include "platform/places/places.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/ui/controls/caption_fit.h"
#include "platform/ui/controls/test_support/window_driver.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/sync/profile_sync_option.h"
#include "tessaro/ui/framework/progress_window.h"
#include "tessaro/ui/framework/setup_notification.h"
#include "tessaro/ui/framework/sync_dialog.h"
#include "tessaro/ui/framework/window_text.h"
#include "tessaro/ui/setup/setup_frame.h"
#include "tessaro/ui/setup/step_controllers.h"
#include "tessaro/ui/setup/test_support/setup_test_world.h"
#include "testing/files/source_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using setup_testing::SetUpWorld;

using setup_testing::MessageBoxTemplate;
using setup_testing::YesButton;
using setup_testing::NoButton;
constexpr int Next = CSetUpContainerDialog::NextButton;
constexpr int Back = CSetUpContainerDialog::BackButton;

// Empty when the dialog has no such control, so a comparison with an expected caption fails
// instead of the test crashing.
std::u16string Text(HWND dialog, int id) {
    CWnd* window = CWnd::FromHandle(GetDlgItem(dialog, id));
    return window ? window->GetWindowText() : u"";
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
// IsWindowVisible also asks that the parents be visible, so a control of a hidden frame reads as
// not visible. A missing control gives false as well.
bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

// The page shown now: the visible child dialog of the frame that is a page.
HWND PageWithItem(HWND frame, int id) {
    // Only the frame's direct children are walked, and GetDlgItem looks only at a page's direct
    // children. A hidden page is passed over, so null means that the step marked by this id is not
    // the one shown. Should several children match, the last in z-order is returned.
    HWND found = nullptr;
    for (HWND child = GetWindow(frame, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child) && GetDlgItem(child, id) != nullptr)
            found = child;
    }
    return found;
}

// The profile's name and its password typed twice on the password page.
void TypeProfile(HWND page, const char16_t* name, const char16_t* password) {
    // 1018 takes the name, 1014 the password and 1015 its repetition. The texts are set whole,
    // without key strokes or a change of focus; the test about Enter types them instead.
    SetDlgItemTextW(page, 1018, reinterpret_cast<LPCWSTR>(name));
    SetDlgItemTextW(page, 1014, reinterpret_cast<LPCWSTR>(password));
    SetDlgItemTextW(page, 1015, reinterpret_cast<LPCWSTR>(password));
}

// The user who presses Open (Next) once the first synchronisation is over.
class PressOpenWhenFinished : public Observer {
public:
    void Update(Observable*, INotification* notification) override {
        // The frame stays null until a script sets it, so an end reported before that is neither
        // counted nor answered.
        if (dynamic_cast<CSyncNotification*>(notification) && frame != nullptr) {
            ++finished;
            // Runs before Open is pressed, while the synchronisation page is still there to be
            // looked at.
            if (atTheEnd)
                atTheEnd(frame);
            // Posted, not sent: the press is handled from the message queue, after this
            // notification has returned to the controller that raised it. Sending it would let the
            // frame act on Open in the middle of the notification.
            PostMessageW(frame, WM_COMMAND, MAKEWPARAM(CSetUpContainerDialog::NextButton, BN_CLICKED), 0);
        }
    }
    HWND frame = nullptr;
    int finished = 0;
    // What the user looks at before pressing Open.
    std::function<void(HWND frame)> atTheEnd;
};

// Sets up the surroundings for a whole run: the home folder, the program file to install, the
// profile data and a synchronisation controller that reports to user_. The tests add only their
// script and their request.
class SetUpWizardTest : public ::testing::Test {
protected:
    SetUpWizardTest() {
        const fs::path home = world_.root.path() / "home";
        // Copied into the test's own root, so that what a run writes under the home folder never
        // reaches the sample data in the source tree.
        fs::copy(tvn::testfiles::SourcePath("resources/sample_data/home"), home, fs::copy_options::recursive);
        world_.environment.Set("USERPROFILE", home.string());
        world_.environment.Set("XDG_DATA_HOME", (world_.root.path() / "share").string());
        // The program file the install copies: a small stand-in under the program's name,
        // which answers "--help" as the install checks that the copy does.
        const fs::path program = world_.root.path() / "program";
        fs::create_directories(program);
        const fs::path standIn = program / platform::Utf16ToUtf8(world_.windows.application.GetProgramFileName());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is made executable on the next line and copied by the install.
        std::ofstream(standIn) << "#!/bin/sh\nexit 0\n";
        fs::permissions(standIn, fs::perms::owner_all);
        world_.windows.application.SetProgramFolder(platform::ToWindowsPath(program));
        auto* files = new tvnDB::CFileDB(true);
        files->SetFilePath(platform::ToWindowsPath(home));
        world_.controller->SetFileDB(files);
        world_.controller->SetSetUpMode(1);
        world_.controller->SetSetUpLaunched(1);
        // The program's own registration comes first, so that the synchronisation controller maker
        // registered below it is the later one.
        RegisterSetUpWizardParts();
        // The real controller, with the user watching for its end.
        RegisterSyncStepControllerMaker([this](IProgress& progress) -> std::unique_ptr<ISyncStepController> {
            auto controller = std::make_unique<CSyncController>(progress);
            // The observer is added before the controller is handed out, so it is already watching
            // when the synchronisation starts.
            controller->AddObserver(&user_);
            return controller;
        });
    }
    ~SetUpWizardTest() override {
        // The maker captures this fixture, so it must not stay registered once the fixture is
        // gone. The language is put back to English, code 1, because a test may have left another
        // one set.
        RegisterSyncStepControllerMaker(nullptr);
        GetLocalization().SetLanguage(1);
    }
    // The letter path of the drives stand-in's USB stick.
    std::u16string StickRoot() {
        // Tries C: to Z: and compares what each root maps to with the stick's mount point. The
        // comparison is by file identity, not by path text, so two spellings of the same folder
        // match. With the error_code overload a letter that leads nowhere is simply no match
        // instead of an exception. The result is empty when no letter fits.
        for (char letter = 'C'; letter <= 'Z'; ++letter) {
            const std::u16string root = std::u16string(1, letter) + u":\\";
            std::error_code error;
            if (fs::equivalent(platform::ToLinuxPath(root), drives_.MountPoint("stick"), error))
                return root;
        }
        return {};
    }

    // The close box and OK to its question; a wizard still up then is ended, so no test waits in it.
    void CancelWizard(HWND frame) {
        // The answer is registered before the close is posted, since the question comes up while
        // the queue is being run.
        driver_.WhenDialogAppears(MessageBoxTemplate, IDOK);
        PostMessageW(frame, WM_CLOSE, 0, 0);
        driver_.RunUntilIdle();
        // IDABORT differs from both IDOK and IDCANCEL, so a test that expects IDCANCEL still fails
        // when the close did not work.
        if (IsWindow(frame) && IsWindowVisible(frame))
            EndDialog(frame, IDABORT);
    }

    // From the password step to the Skype step: the profile, then every file kind.
    void ToTheSkypeStep(HWND frame, const char16_t* profile) {
        // A failed ASSERT_ returns from this helper only, not from the script that called it.
        // Callers therefore look at HasFatalFailure before they go on to the synchronisation.
        HWND password = PageWithItem(frame, 1014);
        ASSERT_NE(password, nullptr);
        TypeProfile(password, profile, u"abcd");
        ASSERT_TRUE(driver_.ClickItem(frame, Next));
        // The page is looked up again after each Next, because each step shows a page of its own.
        HWND options = PageWithItem(frame, 1376);
        ASSERT_NE(options, nullptr);
        ASSERT_TRUE(driver_.ClickItem(options, 1211));
        ASSERT_TRUE(driver_.ClickItem(frame, Next));
        ASSERT_NE(PageWithItem(frame, 1493), nullptr);
    }

    // Members are built in this order and destroyed in reverse: the drives and the registry are in
    // place before world_ is made and outlast it.
    platform::FakeDriveTree drives_{"pc"};
    platform::ScopedTestRegistry registry_{tvn::testfiles::ReadWholeFile(
        tvn::testfiles::SourcePath("resources/sample_data/registry.reg"))};
    SetUpWorld world_;
    platform::testing::TestDriver driver_;
    PressOpenWhenFinished user_;
};

// The full path in one run: licence, install, profile, options, Skype, first synchronisation,
// Open. What the pages show is checked inside the script; the copied program, the stored profile
// and the items in the database are checked after Run has returned.
TEST_F(SetUpWizardTest, AScriptedUserRunsTheWholeWizardOntoTheRemovableDrive) {
    const std::u16string stick = StickRoot();
    ASSERT_FALSE(stick.empty());
    const fs::path copied = drives_.MountPoint("stick") / platform::Utf16ToUtf8(world_.windows.application.GetProgramFileName());
    // An earlier copy on the stick: the install asks before overwriting it.
    std::ofstream(copied) << "older";

    std::vector<std::string> seen;
    driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
        // Welcome: Back hidden, Next disabled until the licence is accepted.
        EXPECT_FALSE(Visible(frame, Back));
        EXPECT_FALSE(Enabled(frame, Next));
        // 1141 is the language list, which also serves to recognise the welcome page, and 1366 is
        // the licence box.
        HWND welcome = PageWithItem(frame, 1141);
        ASSERT_NE(welcome, nullptr);
        // German relabels the wizard at once.
        HWND languages = GetDlgItem(welcome, 1141);
        auto* box = static_cast<CComboBox*>(CWnd::FromHandle(languages));
        // The row in the list, not the language code: choosing row 3 gives language 7, and row 0,
        // chosen further down, gives language 1.
        const int german = 3;
        box->SetCurSel(german);
        // SetCurSel does not notify the parent, so the selection change is sent by hand, as the
        // list would report a user's choice. It is sent rather than posted so that the new
        // language is in force when the next line reads it.
        SendMessageW(welcome, WM_COMMAND, MAKEWPARAM(1141, CBN_SELCHANGE), reinterpret_cast<LPARAM>(languages));
        EXPECT_EQ(GetLocalization().GetLanguage(), 7);
        EXPECT_TRUE(Text(frame, Next) == CDialogFather::MessageText(19));
        seen.push_back(platform::Utf16ToUtf8(Text(frame, Next)));
        box->SetCurSel(0);
        SendMessageW(welcome, WM_COMMAND, MAKEWPARAM(1141, CBN_SELCHANGE), reinterpret_cast<LPARAM>(languages));
        EXPECT_EQ(GetLocalization().GetLanguage(), 1);
        seen.push_back(platform::Utf16ToUtf8(Text(frame, Next)));
        ASSERT_TRUE(driver_.ClickItem(welcome, 1366));
        EXPECT_TRUE(Enabled(frame, Next));
        ASSERT_TRUE(driver_.ClickItem(frame, Next));

        // Install onto the stick: asked before overwriting; No keeps the page, Yes copies.
        HWND install = PageWithItem(frame, 1223);
        ASSERT_NE(install, nullptr);
        auto* list = static_cast<CListCtrl*>(CWnd::FromHandle(GetDlgItem(install, 1223)));
        int stickRow = -1;
        for (int row = 0; row < list->GetItemCount(); ++row) {
            // The first two characters of the root are enough: for a stick at "E:\" the row whose
            // text contains "E:" is taken. The row stays -1 when none does, and the check after
            // the loop stops the script.
            if (list->GetItemText(row, 0).find(stick.substr(0, 2)) != std::u16string::npos)
                stickRow = row;
        }
        ASSERT_GE(stickRow, 0);
        EXPECT_TRUE(list->GetItemText(stickRow, 1) == CDialogFather::MessageText(1397));
        // State and mask name the same two bits, so the row becomes both selected and focused.
        list->SetItemState(stickRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        driver_.WhenDialogAppears(MessageBoxTemplate, NoButton);
        ASSERT_TRUE(driver_.ClickItem(frame, Next));
        // The handles are compared, so after No the page must be the very one that was there, not
        // just another install page.
        EXPECT_EQ(PageWithItem(frame, 1223), install);
        driver_.WhenDialogAppears(MessageBoxTemplate, YesButton);
        ASSERT_TRUE(driver_.ClickItem(frame, Next));

        // The profile and its password.
        HWND password = PageWithItem(frame, 1014);
        ASSERT_NE(password, nullptr) << (PageWithItem(frame, 1223) ? "still on install" : "elsewhere");
        // With the program copied, the wizard no longer offers the way back to the install step.
        EXPECT_FALSE(Enabled(frame, Back));
        // The blanks round the name are deliberate: the profile is expected to be called "Home",
        // without them, when the run is over.
        TypeProfile(password, u"  Home  ", u"sixteen-letters!");
        ASSERT_TRUE(driver_.ClickItem(frame, Next));

        // Options: Windows Mail and every file kind.
        HWND options = PageWithItem(frame, 1376);
        ASSERT_NE(options, nullptr);
        ASSERT_TRUE(driver_.ClickItem(options, 1377));
        EXPECT_EQ(world_.Profile()->GetSyncOption()->GetSyncOutlook(), 3);
        ASSERT_TRUE(driver_.ClickItem(options, 1211));
        EXPECT_TRUE(world_.Profile()->GetSyncOption()->GetSyncFile());
        {
            // What GetSelectedFolderList puts into the list is given back through FreeFolderList.
            // The size is checked with EXPECT_ and not ASSERT_, so that a failed check still
            // reaches that call.
            tvnSync::FolderList chosen;
            world_.Profile()->GetSyncOption()->GetSelectedFolderList(chosen);
            // The documents folder and the folder below it.
            EXPECT_GE(chosen.size(), 2u);
            world_.Profile()->GetSyncOption()->FreeFolderList(chosen);
        }
        ASSERT_TRUE(driver_.ClickItem(frame, Next));

        // Skype: Next reads "Skip" while the box is not ticked.
        HWND skype = PageWithItem(frame, 1493);
        ASSERT_NE(skype, nullptr);
        EXPECT_TRUE(Text(frame, Next) == CDialogFather::MessageText(4417));
        EXPECT_TRUE(Enabled(frame, Next));
        // Next runs the first synchronisation; once it is over the user presses Open.
        user_.frame = frame;
        // user_ has to know the frame before this click, because it ignores an end that is
        // reported while its frame is null, and then nobody would press Open.
        ASSERT_TRUE(driver_.ClickItem(frame, Next));
    });
    SetUpRequest request;
    // IDOK is 1, the end code after Open; a cancelled wizard would return 2.
    EXPECT_EQ(SetUpWizard::Run(request), IDOK);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    // Two entries show that the script got past both language changes.
    EXPECT_EQ(seen.size(), 2u);
    // Exactly one end: the synchronisation was neither started twice nor reported twice.
    EXPECT_EQ(user_.finished, 1);

    tvnSync::IProfile* profile = world_.Profile();
    ASSERT_NE(profile, nullptr);
    EXPECT_TRUE(profile->GetName() == u"Home");
    EXPECT_TRUE(fs::exists(platform::ToLinuxPath(profile->GetDataPath() + u"\\Sync.4.0.option")));
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(copied), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(SetUpWorld::StoredOption(*profile, u"FIRSTSYNCDONE"), 1);
    // The first synchronisation brought the sample files into the store.
    tvnDB::SuperItemList stored;
    world_.controller->GetCurrentDB()->GetItemList(stored, u"ALL", tvnDB::kDetailIdentity, tvnItem::kKindFile);
    EXPECT_FALSE(stored.empty());
    tvnDB::SuperItemList mails;
    world_.controller->GetCurrentDB()->GetItemList(mails, u"ALL", tvnDB::kDetailIdentity, tvnItem::kKindMail);
    EXPECT_EQ(mails.size(), 1u) << "the sample mail store's one message";
}

} // namespace

namespace {

// Next on the last step before the synchronisation and the close box are pressed in quick
// succession, in both orders. Either way there must be one question, no synchronisation and an end
// code other than IDOK.
TEST_F(SetUpWizardTest, AClosedWizardStartsNoFurtherStepWhateverComesAfterTheClose) {
    struct Case {
        const char* what;
        const char16_t* profile;
        bool nextFirst; // Next pressed just before the close, or just after it
    };
    // Each case uses a profile name of its own, so that the second does not meet anything the
    // first one left.
    const Case cases[] = {
        {"closed while the last step comes up", u"First", true},
        {"Next pressed after the close", u"Second", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int questions = 0;
        // user_ belongs to the fixture and serves both passes, so its count starts again here.
        user_.finished = 0;
        driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
            ToTheSkypeStep(frame, c.profile);
            if (HasFatalFailure())
                return;
            // Should the synchronisation run anyway, its end is answered so the test cannot hang.
            user_.frame = frame;
            // Counts the close questions and answers each with OK, so the close is confirmed in
            // both orders.
            driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
                ++questions;
                EndDialog(box, IDOK);
            });
            // With nextFirst the command is posted before the close, otherwise after it. Both
            // messages are in the queue before either is handled, so the second is waiting while
            // the wizard works on the first. Only the command carries a parameter; WM_CLOSE gets
            // 0.
            const UINT first = c.nextFirst ? WM_COMMAND : WM_CLOSE;
            const UINT second = c.nextFirst ? WM_CLOSE : WM_COMMAND;
            for (const UINT message : {first, second})
                PostMessageW(frame, message, message == WM_COMMAND ? MAKEWPARAM(Next, BN_CLICKED) : 0, 0);
            driver_.RunUntilIdle();
        });
        SetUpRequest request;
        request.skipEULA = true;
        request.skipInstaller = true;
        EXPECT_NE(SetUpWizard::Run(request), IDOK);
        EXPECT_EQ(questions, 1);
        // Closed, the wizard runs no synchronisation behind its hidden window.
        EXPECT_EQ(user_.finished, 0);
        tvnSync::IProfile* profile = world_.Profile();
        ASSERT_NE(profile, nullptr);
        // The profile exists by now, since leaving the password step made it, but it must not be
        // marked as synchronised.
        EXPECT_NE(SetUpWorld::StoredOption(*profile, u"FIRSTSYNCDONE"), 1);
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// The key is posted to the frame, not sent, because PreTranslateMessage sees only messages taken
// from the queue. No button is clicked, so this shows that Enter obeys the same condition as Next:
// the step is left only when the licence box is ticked.
TEST_F(SetUpWizardTest, EnterOnTheFrameLeavesTheLicenceStepOnlyOnceTheLicenceIsAccepted) {
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "accepted" : "not accepted");
        driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
            HWND welcome = PageWithItem(frame, 1141);
            ASSERT_NE(welcome, nullptr);
            if (accepted) {
                ASSERT_TRUE(driver_.ClickItem(welcome, 1366));
            }
            // Enter while the frame itself has the focus.
            PostMessageW(frame, WM_KEYDOWN, VK_RETURN, 0);
            driver_.RunUntilIdle();
            // The two checks mirror each other. Not accepted, the welcome page (1141) is still
            // shown and the install page (1223) is not; accepted, it is the other way round.
            EXPECT_EQ(PageWithItem(frame, 1141) != nullptr, !accepted);
            EXPECT_EQ(PageWithItem(frame, 1223) != nullptr, accepted);
            driver_.WhenDialogAppears(MessageBoxTemplate, IDOK);
            PostMessageW(frame, WM_CLOSE, 0, 0);
            driver_.RunUntilIdle();
        });
        SetUpRequest request;
        EXPECT_NE(SetUpWizard::Run(request), IDOK);
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// While the language list is open, Esc closes the list and Enter chooses from it, as in
// any dialog: neither asks the close question nor leaves the step.
TEST_F(SetUpWizardTest, EscAndEnterBelongToTheOpenLanguageList) {
    // The flags start with the values that fail the checks at the end, so a script that stops
    // early cannot pass.
    int questions = 0;
    bool droppedAfterEsc = true;
    bool droppedAfterEnter = true;
    bool stayedAfterEnter = false;
    driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
        HWND welcome = PageWithItem(frame, 1141);
        ASSERT_NE(welcome, nullptr);
        // Accepted, so that an Enter the wizard took would leave the step.
        ASSERT_TRUE(driver_.ClickItem(welcome, 1366));
        HWND languages = GetDlgItem(welcome, 1141);
        // No question is expected. One that comes up all the same is counted, and answered with
        // Cancel so that the wizard stays and the script can go on to the second key.
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            ++questions;
            EndDialog(box, IDCANCEL);
        });
        SetFocus(languages);
        SendMessageW(languages, CB_SHOWDROPDOWN, TRUE, 0);
        ASSERT_TRUE(SendMessageW(languages, CB_GETDROPPEDSTATE, 0, 0));
        driver_.PressKey(VK_ESCAPE, languages);
        driver_.RunUntilIdle();
        droppedAfterEsc = SendMessageW(languages, CB_GETDROPPEDSTATE, 0, 0) != 0;
        // Opened again, because Esc has just closed the list and Enter has to find it open.
        SendMessageW(languages, CB_SHOWDROPDOWN, TRUE, 0);
        driver_.PressKey(VK_RETURN, languages);
        driver_.RunUntilIdle();
        droppedAfterEnter = SendMessageW(languages, CB_GETDROPPEDSTATE, 0, 0) != 0;
        stayedAfterEnter = PageWithItem(frame, 1141) != nullptr;
        // Ends the frame directly, without going through the close box, so no question of the
        // test's own making is added to the count.
        EndDialog(frame, IDABORT);
    });
    SetUpRequest request;
    SetUpWizard::Run(request);
    EXPECT_FALSE(droppedAfterEsc);
    EXPECT_FALSE(droppedAfterEnter);
    EXPECT_TRUE(stayedAfterEnter);
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// The close question opens over the wizard, wherever the wizard stands.
TEST_F(SetUpWizardTest, TheCloseQuestionOpensOverTheWizard) {
    // Filled in while the windows exist, because both are gone when Run returns and the positions
    // are compared.
    RECT wizard{};
    RECT question{};
    HWND owner = nullptr;
    driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
        // Moves the wizard away from where it opened, so that a question centred on the screen or
        // on the old place would not pass. SWP_NOSIZE makes the two zeros for width and height
        // irrelevant.
        SetWindowPos(frame, nullptr, 260, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        GetWindowRect(frame, &wizard);
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            GetWindowRect(box, &question);
            owner = GetWindow(box, GW_OWNER);
            // Cancel leaves the wizard up, so its handle is still good for the comparison with the
            // owner below.
            EndDialog(box, IDCANCEL);
        });
        PostMessageW(frame, WM_CLOSE, 0, 0);
        driver_.RunUntilIdle();
        EXPECT_EQ(owner, frame);
        EndDialog(frame, IDABORT);
    });
    SetUpRequest request;
    SetUpWizard::Run(request);
    // Compares the middles, with one pixel allowed for whole-number halving. A question 201 wide
    // over a window from 0 to 500 would start at 149 and end at 350, which gives 249 for its
    // middle instead of 250.
    EXPECT_NEAR((question.left + question.right) / 2, (wizard.left + wizard.right) / 2, 1);
    EXPECT_NEAR((question.top + question.bottom) / 2, (wizard.top + wizard.bottom) / 2, 1);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// Esc is pressed twice. Cancel on the first question must leave the wizard and its page as they
// were; OK on the second must end it with IDCANCEL. Two questions counted means that neither Esc
// was ignored and neither closed the wizard unasked.
TEST_F(SetUpWizardTest, EscOnTheWizardAsksTheCloseQuestionFirst) {
    int questions = 0;
    bool shownAfterEsc = false;
    driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
        ASSERT_NE(PageWithItem(frame, 1141), nullptr);
        // Cancel on the question keeps the wizard.
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            ++questions;
            EndDialog(box, IDCANCEL);
        });
        driver_.PressKey(VK_ESCAPE, frame);
        driver_.RunUntilIdle();
        shownAfterEsc = IsWindowVisible(frame) != FALSE && PageWithItem(frame, 1141) != nullptr;
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            ++questions;
            EndDialog(box, IDOK);
        });
        driver_.PressKey(VK_ESCAPE, frame);
        driver_.RunUntilIdle();
        // Still up: fail, without hanging.
        if (IsWindow(frame) && IsWindowVisible(frame))
            EndDialog(frame, IDABORT);
    });
    SetUpRequest request;
    // Closed as by the close box, not left up.
    EXPECT_EQ(SetUpWizard::Run(request), IDCANCEL);
    EXPECT_TRUE(shownAfterEsc);
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

} // namespace

namespace {

// The second close arrives while the first question is still open and is handled inside that
// question's own message loop. The frame has to let it go by, so the count stays at one, and the
// OK given afterwards still closes the wizard.
TEST_F(SetUpWizardTest, TheCloseBoxAsksOneQuestionAtATime) {
    int questions = 0;
    driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
        ASSERT_NE(PageWithItem(frame, 1141), nullptr);
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            ++questions;
            // The close box pressed again while the question is up.
            PostMessageW(frame, WM_CLOSE, 0, 0);
            // Must come before EndDialog: otherwise the second close would be handled only after
            // the question had gone, which is a different case.
            driver_.RunUntilIdle();
            EndDialog(box, IDOK);
        });
        PostMessageW(frame, WM_CLOSE, 0, 0);
        driver_.RunUntilIdle();
        if (IsWindow(frame) && IsWindowVisible(frame))
            EndDialog(frame, IDABORT);
    });
    SetUpRequest request;
    EXPECT_EQ(SetUpWizard::Run(request), IDCANCEL);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

} // namespace

namespace {

// The wizard makes the profile's folder on the way, so cancelling has to remove it again, and
// nothing beside it. The neighbouring folder with its file shows that the removal does not reach
// the rest of the profiles folder.
TEST_F(SetUpWizardTest, CancellingTheWizardTakesAwayOnlyTheProfileItMade) {
    const fs::path profiles = world_.root.path() / "data" / "profiles";
    // Someone else's profile folder, there before the wizard.
    fs::create_directories(profiles / "Earlier");
    std::ofstream(profiles / "Earlier" / "keep.txt") << "keep";
    struct Case {
        const char* what;
        int cancelAt; // the item that marks the page the wizard is cancelled on
        bool made;    // the profile's folder existed when cancelled
    };
    // The folder appears when Next leaves the password step. Cancelled on 1014 it has not been
    // made yet; cancelled on 1376 or 1493 it has, and must go.
    const Case cases[] = {
        {"on the password step", 1014, false},
        {"on the options step", 1376, true},
        {"on the Skype step", 1493, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool existed = false;
        driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
            // The inner lambda gives ASSERT_ a function of its own to return from. A failed step
            // then still reaches CancelWizard below, and Run can return.
            [&] {
                for (int step : {1014, 1376, 1493}) {
                    HWND page = PageWithItem(frame, step);
                    ASSERT_NE(page, nullptr) << step;
                    // Stops before Next is pressed on the page in question. For 1376 the loop
                    // fills in the password page, presses Next once, finds the options page and
                    // leaves.
                    if (step == c.cancelAt)
                        break;
                    if (step == 1014)
                        TypeProfile(page, u"Cancelled", u"abcd");
                    ASSERT_TRUE(driver_.ClickItem(frame, Next));
                }
            }();
            // Looked up before the cancel, since afterwards the folder should be gone in every
            // case.
            existed = fs::exists(profiles / "Cancelled");
            CancelWizard(frame);
        });
        SetUpRequest request;
        request.skipEULA = true;
        request.skipInstaller = true;
        EXPECT_EQ(SetUpWizard::Run(request), IDCANCEL);
        EXPECT_EQ(existed, c.made);
        EXPECT_FALSE(fs::exists(profiles / "Cancelled"));
        EXPECT_EQ(tvn::testfiles::ReadWholeFile(profiles / "Earlier" / "keep.txt"), "keep");
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

} // namespace

namespace {

TEST_F(SetUpWizardTest, TabGoesThroughTheLicenceAndFromTheWizardsButtonIntoThePage) {
    std::vector<int> stops;
    driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
        HWND welcome = PageWithItem(frame, 1141);
        // A plain test instead of ASSERT_, so that the wizard is cancelled even without a page;
        // the list of stops then stays empty and the check at the end fails.
        if (welcome != nullptr) {
            // Next is disabled until the licence is accepted, and a disabled button could not
            // serve as a starting point for Tab.
            driver_.ClickItem(welcome, 1366);
            SetFocus(GetDlgItem(welcome, 1141));
            for (int press = 0; press < 2; ++press) {
                driver_.PressKey(VK_TAB);
                stops.push_back(GetDlgCtrlID(GetFocus()));
            }
            // From the wizard's own button into the page.
            SetFocus(GetDlgItem(frame, Next));
            driver_.PressKey(VK_TAB);
            stops.push_back(GetDlgCtrlID(GetFocus()));
        }
        CancelWizard(frame);
    });
    SetUpRequest request;
    SetUpWizard::Run(request);
    // From the language list Tab goes to 1132 and then to the licence box, 1366. From Next, on the
    // frame, it goes round into the page and lands on the language list, 1141.
    EXPECT_EQ(stops, (std::vector<int>{1132, 1366, 1141}));
}

} // namespace

namespace {

// Going back does not keep the acceptance: the box is unticked and Next is disabled, so the
// licence has to be accepted again before the install step can be reached.
TEST_F(SetUpWizardTest, BackFromTheInstallStepShowsAFreshWelcomeStep) {
    // All four start with the value that fails its check, so an early return from the script is
    // noticed.
    bool backEnabled = false;
    bool welcomeAgain = false;
    bool ticked = true;
    bool nextEnabled = true;
    driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
        [&] {
            HWND welcome = PageWithItem(frame, 1141);
            ASSERT_NE(welcome, nullptr);
            ASSERT_TRUE(driver_.ClickItem(welcome, 1366));
            ASSERT_TRUE(driver_.ClickItem(frame, Next));
            ASSERT_NE(PageWithItem(frame, 1223), nullptr);
            backEnabled = Visible(frame, Back) && Enabled(frame, Back);
            ASSERT_TRUE(driver_.ClickItem(frame, Back));
            HWND again = PageWithItem(frame, 1141);
            // Both halves are needed: the welcome page must be shown and the install page must no
            // longer be.
            welcomeAgain = again != nullptr && PageWithItem(frame, 1223) == nullptr;
            if (again != nullptr)
                ticked = IsDlgButtonChecked(again, 1366) == BST_CHECKED;
            nextEnabled = Enabled(frame, Next);
        }();
        CancelWizard(frame);
    });
    SetUpRequest request;
    SetUpWizard::Run(request);
    EXPECT_TRUE(backEnabled);
    EXPECT_TRUE(welcomeAgain);
    EXPECT_FALSE(ticked);
    EXPECT_FALSE(nextEnabled);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

} // namespace

namespace {

// The page is read from the observer's hook, at the moment the synchronisation reports its end,
// because the Open that follows closes the frame. The starting values fail the checks, so a hook
// that is never called, or that finds no page, cannot pass.
TEST_F(SetUpWizardTest, TheFirstSynchronisationStepShowsWhatWasDoneWhenItIsOver) {
    int rows = -1;
    int position = -1;
    int top = 0;
    bool animating = true;
    user_.atTheEnd = [&](HWND frame) {
        HWND page = PageWithItem(frame, 1228);
        if (page == nullptr)
            return;
        rows = static_cast<int>(SendMessageW(GetDlgItem(page, 1228), LVM_GETITEMCOUNT, 0, 0));
        HWND bar = GetDlgItem(page, 1033);
        position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
        // With FALSE, PBM_GETRANGE returns the upper limit of the bar; TRUE would give the lower
        // one.
        top = static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
        auto* step = dynamic_cast<CProgress*>(CWnd::FromHandle(page));
        // A page that is not a CProgress counts as still animating, so the test fails instead of
        // skipping the check.
        animating = step == nullptr || step->Picture().IsPlaying();
    };
    driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
        ToTheSkypeStep(frame, u"Shown");
        user_.frame = frame;
        if (!HasFatalFailure())
            driver_.ClickItem(frame, Next);
        // A frame that is still up is ended with IDABORT, which fails the IDOK check below instead
        // of leaving Run waiting.
        if (IsWindow(frame) && IsWindowVisible(frame))
            EndDialog(frame, IDABORT);
    });
    SetUpRequest request;
    request.skipEULA = true;
    request.skipInstaller = true;
    EXPECT_EQ(SetUpWizard::Run(request), IDOK);
    EXPECT_EQ(user_.finished, 1);
    EXPECT_GT(rows, 0) << "the Action/Description list";
    // Without this the comparison on the next line would also hold for a bar that has neither
    // range nor position, 0 against 0.
    EXPECT_GT(top, 0);
    EXPECT_EQ(position, top) << "the bar filled";
    EXPECT_FALSE(animating) << "the busy picture stopped";
    EXPECT_EQ(SetUpWorld::StoredOption(*world_.Profile(), u"FIRSTSYNCDONE"), 1);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

} // namespace

namespace {

// After the run Back reads "Close" with the program's name and Next reads Open: both show
// whole in English, Japanese and German (the name first), but for what the list of captions
// no template can hold names.
TEST_F(SetUpWizardTest, TheFinishedWizardsCloseAndOpenShowWhole) {
    // Taken off on both sides: a button 100 wide leaves 92 for its caption.
    constexpr int kButtonTextMargin = 4;
    // SetFontMetrics returns the metrics in use until now; they are kept here and put back at the
    // end of the test.
    const auto metrics = platform::SetFontMetrics(std::make_shared<platform::FullWidthFontMetrics>());
    // The program's name as the program sets it at start, which Close carries.
    SetBrandingDealer(std::make_unique<TolvaneProBranding>(1, false));
    gActionManager->SetApplicationTitle(1);
    std::set<std::pair<int, int>> allowed;
    std::istringstream list(
        tvn::testfiles::ReadWholeFile(tvn::testfiles::SourcePath("tessaro/ui/caption_table/cut_captions_allowed.txt")));
    for (std::string line; std::getline(list, line);) {
        int dialog = 0, control = 0;
        // Empty lines and those starting with # are skipped. In the others the first two numbers
        // are the dialog and the control, and what follows is ignored: a line beginning "410 1016"
        // would exempt this frame's Back button.
        if (!line.empty() && line[0] != '#' && std::sscanf(line.c_str(), "%d %d", &dialog, &control) == 2)
            allowed.insert({dialog, control});
    }
    for (const auto& [code, language] : {std::pair{1, "English"}, std::pair{6, "Japanese"}, std::pair{7, "German"}}) {
        SCOPED_TRACE(language);
        // Set before Run, so the frame is built in this language; it is still in force when the
        // caption is compared after Run.
        GetLocalization().SetLanguage(code);
        std::vector<platform::ClippedCaption> cut;
        std::u16string close;
        driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
            auto* wizard = dynamic_cast<CSetUpContainerDialog*>(CWnd::FromHandle(frame));
            if (wizard == nullptr) {
                ADD_FAILURE() << "no wizard";
                EndDialog(frame, IDABORT);
                return;
            }
            // The frame is handed the finished notification directly, which brings up the captions
            // of a completed run without any synchronisation taking place.
            CSetUpControllerNotification finished(CSetUpControllerNotification::EVENT_SETUP_FINISHED);
            wizard->Update(nullptr, &finished);
            close = Text(frame, Back);
            // The wizard draws its buttons itself, which the layer's check leaves out: measured here
            // against the button less the room its drawing keeps round the caption.
            for (const int id : {Back, Next}) {
                HWND button = GetDlgItem(frame, id);
                RECT client{};
                GetClientRect(button, &client);
                platform::ClippedCaption caption{id, Text(frame, id)};
                caption.needed = MeasureWindowText(button, caption.text);
                caption.available = SIZE{client.right - client.left - 2 * kButtonTextMargin, client.bottom - client.top};
                // Only the width decides. The heights are recorded for the failure message.
                if (caption.needed.cx > caption.available.cx &&
                    !allowed.contains({static_cast<int>(CSetUpContainerDialog::IDD), id}))
                    cut.push_back(caption);
            }
            EndDialog(frame, IDABORT);
        });
        SetUpRequest request;
        request.skipEULA = true;
        request.skipInstaller = true;
        SetUpWizard::Run(request);
        // Searched for anywhere in the caption, because the word order depends on the language.
        EXPECT_NE(close.find(CDialogFather::MessageText(546)), std::u16string::npos) << platform::Utf16ToUtf8(close);
        for (const platform::ClippedCaption& clipped : cut)
            ADD_FAILURE() << "control " << clipped.controlId << " cuts \"" << platform::Utf16ToUtf8(clipped.text)
                          << "\": " << clipped.needed.cx << " x " << clipped.needed.cy << " in " << clipped.available.cx
                          << " x " << clipped.available.cy;
    }
    // The branding and the font metrics are shared by the whole process, so they are reset for the
    // tests that follow.
    SetBrandingDealer(nullptr);
    platform::SetFontMetrics(metrics);
}

// Two presses must give exactly two moves, from password to options and from options to Skype.
// Were one press acted on twice, the first entry would already read "skype".
TEST_F(SetUpWizardTest, EachEnterMovesTheWizardOneStepAtMost) {
    std::vector<std::string> after;
    // Names the step by the page that is visible, so the expected path can be compared as a list
    // of words.
    const auto where = [&](HWND frame) -> std::string {
        if (PageWithItem(frame, 1493))
            return "skype";
        if (PageWithItem(frame, 1376))
            return "options";
        if (PageWithItem(frame, 1014))
            return "password";
        if (PageWithItem(frame, 1228))
            return "sync";
        return "no step shown";
    };
    driver_.WhenDialogAppears(CSetUpContainerDialog::IDD, [&](HWND frame) {
        [&] {
            HWND password = PageWithItem(frame, 1014);
            ASSERT_NE(password, nullptr);
            HWND name = GetDlgItem(password, 1018);
            SetFocus(name);
            // Emptied first, so that the name consists only of what the input method commits.
            SetDlgItemTextW(password, 1018, u"");
            // A Japanese name through the input method, then its passwords typed.
            driver_.CommitComposition(u"\u81ea\u5b85", name);
            SetFocus(GetDlgItem(password, 1014));
            driver_.TypeText(u"abcd");
            SetFocus(GetDlgItem(password, 1015));
            driver_.TypeText(u"abcd");
            for (int press = 0; press < 2; ++press) {
                // No window is named, so the second Enter depends on the focus having moved to the
                // new step along with the page.
                driver_.PressKey(VK_RETURN);
                after.push_back(where(frame));
                // The keys go on to the step shown, not to a control of the one left.
                EXPECT_TRUE(GetFocus() != nullptr && IsWindowVisible(GetFocus())) << press;
            }
        }();
        CancelWizard(frame);
    });
    SetUpRequest request;
    request.skipEULA = true;
    request.skipInstaller = true;
    SetUpWizard::Run(request);
    EXPECT_EQ(after, (std::vector<std::string>{"options", "skype"}));
    EXPECT_EQ(user_.finished, 0);
}

} // namespace
