/*
 * Drives real progress windows with a test driver that clicks items, answers message boxes and
 * runs the message loop, and reads bar, buttons and texts from the controls themselves. Open makes
 * the window; a test then plays the engine with SetPhase, SetMax and IncrementBar, or lets
 * SyncControllerDouble do it through OnActivate. WaitUntilUserAction blocks, so each test that
 * calls it arranges the ending beforehand, for instance with a posted WM_CLOSE or a listener that
 * closes the window. The tray and the controller maker are registered process-wide, so the fixture
 * takes both back after each test.
 */
#include "tessaro/ui/framework/progress_window.h"

#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/progress_bar.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/mfc/cwin_app.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/items/folder.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/progress_tray.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "tessaro/ui/framework/window_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::testing::TestDriver;
using tessaro::testing::EnglishWindows;

// The stop question's buttons (Yes and No mode).
constexpr int YesButton = MessageMiddleButton;
constexpr int NoButton = MessageRightButton;

// Counts the calls. Opening a window already starts the icon cycling, so tests compare with an
// earlier count or ask for at least one.
class RecordingTray : public IProgressTray {
public:
    void StartIconCycling() override { ++starts; }
    void StopIconCycling() override { ++stops; }
    void HideWindowsToTray() override { ++hides; }
    int starts = 0;
    int stops = 0;
    int hides = 0;
};

// The wizard's synchronisation controller as the window sees it. Like the real one it
// runs one synchronisation at a time (a second start while one runs is refused), ends
// a run early once the progress says stop, and tells its observers the run is over.
class SyncControllerDouble : public ISyncStepController {
public:
    // Belongs to the test and outlives the controller, so that alive can still be read after the
    // window has destroyed its controller.
    struct Record {
        IProgress* madeWith = nullptr;
        bool alive = false;
        int runs = 0;
        int refusedStarts = 0;
        int steps = 0;
        std::vector<std::string> calls;
    };
    SyncControllerDouble(IProgress& progress, Record& record) : progress_(progress), record_(record) {
        record_.madeWith = &progress;
        record_.alive = true;
    }
    ~SyncControllerDouble() override { record_.alive = false; }

    void StartFirstSync() override {
        // Reached when duringStep activates the window again from inside the loop below; the
        // refusal is counted and the outer run goes on.
        if (running_) {
            ++record_.refusedStarts;
            return;
        }
        running_ = true;
        ++record_.runs;
        record_.calls.push_back("StartFirstSync");
        progress_.SetMax(LONG{stepsToRun});
        // The progress is asked before every step: a stop made in duringStep lets the current step
        // count and prevents the next one.
        for (int step = 0; step < stepsToRun && progress_.ShouldContinue(); ++step) {
            progress_.IncrementBar();
            ++record_.steps;
            // Runs after the step was counted, so a callback for step 1 sees two steps reported.
            if (duringStep)
                duringStep(step);
        }
        running_ = false;
    }
    // The call is recorded before the observers hear the event, because an observer may close the
    // window from its callback.
    void NotifyFinished() override {
        record_.calls.push_back("NotifyFinished");
        CSyncNotification finished(EVENT_SYNC_FINISHED);
        SetChanged();
        NotifyObservers(&finished);
    }

    int stepsToRun = 5;
    std::function<void(int)> duringStep;

private:
    IProgress& progress_;
    Record& record_;
    bool running_ = false;
};

// The wizard, listening to the controller: each event heard, and what it then does.
class WizardStandIn : public Observer {
public:
    // Other notifications are passed over, so events holds synchronisation events alone.
    void Update(Observable*, INotification* notification) override {
        if (dynamic_cast<CSyncNotification*>(notification) == nullptr)
            return;
        events.push_back(notification->GetEvent());
        if (onFinished)
            onFinished();
    }
    std::vector<int> events;
    // Called from inside NotifyFinished, and so before the window's final wait begins.
    std::function<void()> onFinished;
};

class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override { SetProgressTray(&tray_); }
    // tray_ and the maker's captured this die with the fixture; left registered, they would dangle
    // for the next test's windows.
    void TearDown() override {
        SetProgressTray(nullptr);
        RegisterSyncStepControllerMaker(nullptr);
    }

    // Windows made from now on get a controller double writing into `record`.
    SyncControllerDouble* latest_ = nullptr;
    // Must come before Open, as the window has its controller once it is made. The window owns the
    // controller, so latest_ is good only while that window lives, and record has to outlive the
    // window.
    void UseControllerDouble(SyncControllerDouble::Record& record) {
        RegisterSyncStepControllerMaker([this, &record](IProgress& progress) {
            auto controller = std::make_unique<SyncControllerDouble>(progress, record);
            latest_ = controller.get();
            return controller;
        });
    }

    // A window as the user's synchronisation makes it: refresh on every step.
    std::unique_ptr<CProgress> Open(int refreshOnStep = 1, int keepOpenAfterStop = 1) {
        // With keepOpenAfterStop at 1 a confirmed stop leaves the window waiting for a close;
        // tests that play the wizard pass 0.
        auto progress = std::make_unique<CProgress>(1, refreshOnStep, 0, keepOpenAfterStop, nullptr);
        EXPECT_TRUE(progress->Create(ProgressTemplate));
        progress->ShowWindow(SW_SHOW);
        // Lets the messages from creating and showing the window run out, so that each test starts
        // from a settled window.
        driver_.RunUntilIdle();
        return progress;
    }
    static int BarPosition(CProgress& progress) {
        return static_cast<int>(SendMessageW(GetDlgItem(progress, ProgressBar), PBM_GETPOS, 0, 0));
    }
    static int BarRange(CProgress& progress) {
        // FALSE asks for the upper limit. The window sets the lower one to 0, so this is the whole
        // range.
        return static_cast<int>(SendMessageW(GetDlgItem(progress, ProgressBar), PBM_GETRANGE, FALSE, 0));
    }
    static bool Visible(CProgress& progress, int id) {
        return IsWindowVisible(GetDlgItem(progress, id)) != FALSE;
    }
    static bool Enabled(CProgress& progress, int id) {
        return IsWindowEnabled(GetDlgItem(progress, id)) != FALSE;
    }

    // The list's double-click notification, as the list sends it.
    static void SendDoubleClick(CProgress& progress) {
        // The handler reads the selection from the list and nothing from the header, so no row
        // needs to be named here.
        NMHDR header{GetDlgItem(progress, ProgressLogList), static_cast<UINT_PTR>(ProgressLogList), NM_DBLCLK};
        progress.SendMessage(WM_NOTIFY, ProgressLogList, reinterpret_cast<LPARAM>(&header));
    }

    EnglishWindows english_;
    TestDriver driver_;
    RecordingTray tray_;
};

// The player runs on a thread of its own: looked at for at most two seconds.
template <typename Condition>
bool WaitUntil(Condition condition) {
    // Up to 2000 looks with a millisecond between them; the last look after the loop gives the
    // answer, so a condition met during the final sleep still counts.
    for (int tries = 0; tries < 2000 && !condition(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

// One phase as the engine would report it: its weight, the maximum given to SetMax and the number
// of IncrementBar calls.
struct Phase {
    DWORD weight;
    DWORD maximum;
    DWORD steps;
};

// The rows work out as 100 * 10 / 10 + 100 * 2 / 4 = 150; 100 * 1 / 3 = 33 plus 100 from the third
// phase = 133; 100 * 50,000,000 / 100,000,000 = 50, where the product of five thousand million
// exceeds 32 bits; and 5 steps of 2 held at 2, so 100 and not 250.
TEST_F(ProgressWindowTest, TheBarSumsEachPhasesShareOfItsWeight) {
    struct Case {
        const char* name;
        Phase phases[3];
        int position;
        int range;
    };
    const Case cases[] = {
        {"first done, second half done", {{100, 10, 10}, {100, 4, 2}, {0, 0, 0}}, 150, 200},
        {"a phase without maximum adds nothing", {{100, 3, 1}, {100, 0, 5}, {100, 7, 7}}, 133, 300},
        {"a long phase does not wrap", {{100, 100'000'000, 50'000'000}, {0, 0, 0}, {0, 0, 0}}, 50, 100},
        {"a phase counted past its end", {{100, 2, 5}, {100, 10, 0}, {0, 0, 0}}, 100, 200},
    };
    for (const Case& c : cases) {
        // Without a redraw on every step: the long case makes fifty million increments, and each
        // redraw would also pump messages.
        auto progress = Open(0);
        progress->SetPhaseWeights(c.phases[0].weight, c.phases[1].weight, c.phases[2].weight);
        IProgress& engine = *progress;
        for (int phase = 1; phase <= 3; ++phase) {
            const Phase& p = c.phases[phase - 1];
            // Leaves out phases that are not part of the run. One with a weight but a maximum of 0
            // still goes through SetMax, since that is a case to be tested.
            if (p.weight == 0 && p.maximum == 0)
                continue;
            progress->SetPhase(phase);
            engine.SetMax(p.maximum);
            for (DWORD step = 0; step < p.steps; ++step)
                engine.IncrementBar();
        }
        // Nothing was drawn until here, so this one call has to work out the whole position from
        // the stored counts.
        engine.RefreshDisplay();
        EXPECT_EQ(BarPosition(*progress), c.position) << c.name;
        EXPECT_EQ(BarRange(*progress), c.range) << c.name;
    }
}

// The buttons follow cMaxSet, and RefreshDisplay is what carries it to them. SetMax redraws by
// itself here because the window was opened with refresh on every step.
TEST_F(ProgressWindowTest, TheButtonsWorkOnlyWhileAMaximumIsSet) {
    auto progress = Open();
    progress->RefreshDisplay();
    EXPECT_FALSE(Enabled(*progress, ProgressStopButton));
    EXPECT_FALSE(Enabled(*progress, ProgressTrayButton));
    // Before any phase starts the count stays, but the bar shows and the buttons wake.
    progress->SetMax(LONG{10});
    EXPECT_TRUE(Enabled(*progress, ProgressStopButton));
    EXPECT_TRUE(Enabled(*progress, ProgressTrayButton));
    EXPECT_TRUE(Visible(*progress, ProgressBar));
    EXPECT_EQ(BarPosition(*progress), 0);
    // PleaseWait clears the flag without touching the buttons, hence the RefreshDisplay after it.
    progress->PleaseWait();
    progress->RefreshDisplay();
    EXPECT_FALSE(Enabled(*progress, ProgressStopButton));
    EXPECT_FALSE(Enabled(*progress, ProgressTrayButton));
}

TEST_F(ProgressWindowTest, WithTheProgramsSkinTheWindowTakesTheDialogSkin) {
    // The skin has to be loaded before Open, because the window asks for its dialog skin while it
    // initialises.
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", nullptr, nullptr));
    ASSERT_TRUE(SkinLoadFromResource(nullptr, u"TOLVANEV9SKIN", u"SKINMAGIC"));
    auto progress = Open();
    EXPECT_TRUE(SkinWindowSkin(progress->m_hWnd) == u"DialogTolvane");
    // The window goes before the skin is stopped, so that no skinned window is left behind.
    progress->DestroyWindow();
    SkinStop();
}

// A language whose "Minimize to system tray" (820) is wider than the button was drawn for.
class LongTrayCaption : public LocalizedAllocator {
public:
    std::u16string GetMessageText(int id) override {
        return id == 820 ? caption : LocalizedAllocator::GetMessageText(id);
    }
    std::u16string caption;
};

TEST_F(ProgressWindowTest, TheTrayButtonFitsItsCaptionAndGrowsAwayFromStop) {
    // Length 0 stands for the normal English caption, 40 for a caption of forty wide letters.
    for (const int length : {0, 40}) {
        const bool longCaption = length != 0;
        if (longCaption) {
            // The caption is read while the window initialises, so the texts are exchanged before
            // Open.
            ReleaseLocalizedAllocator();
            auto texts = std::make_unique<LongTrayCaption>();
            texts->caption = std::u16string(length, u'W');
            RegisterLocalizedAllocator(std::move(texts));
        }
        auto progress = Open();
        HWND tray = GetDlgItem(progress->m_hWnd, ProgressTrayButton);
        RECT button{}, stop{};
        // Both rectangles are in screen coordinates and can be compared directly.
        GetWindowRect(tray, &button);
        GetWindowRect(GetDlgItem(progress->m_hWnd, ProgressStopButton), &stop);
        const SIZE caption = MeasureWindowText(tray, CWnd::FromHandle(tray)->GetWindowText());
        EXPECT_GT(button.right - button.left, caption.cx) << longCaption;
        // The button's end stays in place as it grows, so even the long caption must not reach
        // Stop.
        EXPECT_LE(button.right, stop.left) << longCaption;
        progress->DestroyWindow();
    }
    // A caption wider than the whole window stops the button at the window's start edge.
    ReleaseLocalizedAllocator();
    auto texts = std::make_unique<LongTrayCaption>();
    texts->caption = std::u16string(400, u'W');
    RegisterLocalizedAllocator(std::move(texts));
    auto progress = Open();
    RECT button{}, window{};
    GetWindowRect(GetDlgItem(progress->m_hWnd, ProgressTrayButton), &button);
    GetWindowRect(progress->m_hWnd, &window);
    // 400 letters would need a start far left of the window; the limit in WidenToCaption holds it
    // inside.
    EXPECT_GE(button.left, window.left);
    progress->DestroyWindow();
    ReleaseLocalizedAllocator();
    // Puts the ordinary texts back for the tests that run after this one.
    RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
}

// Only a value of 1 redraws on each step. Until RefreshDisplay the hidden bar, its range and the
// disabled Stop button show that SetMax and IncrementBar merely stored their numbers.
TEST_F(ProgressWindowTest, WithRefreshOnStepTwoTheBarChangesOnlyAtRefreshDisplay) {
    auto progress = Open(2);
    progress->SetPhaseWeights(100, 100, 0);
    progress->SetPhase(1);
    const int rangeBefore = BarRange(*progress);
    progress->SetMax(LONG{2});
    progress->IncrementBar();
    progress->IncrementBar();
    EXPECT_FALSE(Visible(*progress, ProgressBar));
    EXPECT_EQ(BarPosition(*progress), 0);
    EXPECT_EQ(BarRange(*progress), rangeBefore);
    EXPECT_FALSE(Enabled(*progress, ProgressStopButton));
    progress->RefreshDisplay();
    EXPECT_TRUE(Visible(*progress, ProgressBar));
    // Both steps of the first phase are done, so it gives its full 100; the second has a weight
    // but no maximum and adds only to the range of 200.
    EXPECT_EQ(BarPosition(*progress), 100);
    EXPECT_EQ(BarRange(*progress), 200);
    EXPECT_TRUE(Enabled(*progress, ProgressStopButton));
}

TEST_F(ProgressWindowTest, StopAnsweredNoChangesNothingAndYesEndsTheRun) {
    auto progress = Open();
    progress->SetPhaseWeights(100, 0, 0);
    progress->SetPhase(1);
    progress->SetMax(LONG{4});
    // The answer is arranged before the click, because the click does not return until the
    // question is closed.
    driver_.WhenDialogAppears(MessageBoxTemplate, NoButton);
    ASSERT_TRUE(driver_.ClickItem(*progress, ProgressStopButton));
    EXPECT_TRUE(progress->ShouldContinue());
    EXPECT_TRUE(Visible(*progress, ProgressStopButton));
    EXPECT_TRUE(Enabled(*progress, ProgressStopButton));
    EXPECT_TRUE(Visible(*progress, ProgressTrayButton));

    driver_.WhenDialogAppears(MessageBoxTemplate, YesButton);
    ASSERT_TRUE(driver_.ClickItem(*progress, ProgressStopButton));
    EXPECT_FALSE(progress->ShouldContinue());
    EXPECT_TRUE(progress->IsCancelled());
    EXPECT_FALSE(Visible(*progress, ProgressStopButton));
    EXPECT_FALSE(Visible(*progress, ProgressTrayButton));
    // The run is over but the window stays, as it was opened with keepOpenAfterStop at 1.
    EXPECT_TRUE(progress->IsWindowVisible());
    EXPECT_EQ(driver_.DialogsShown().size(), 2u);
    // At least one, not exactly one: the window may tell the tray to stop more than once.
    EXPECT_GE(tray_.stops, 1);

    // Kept open after the stop until the user closes it, without a second question.
    PostMessageW(*progress, WM_CLOSE, 0, 0);
    progress->WaitUntilUserAction();
    EXPECT_FALSE(progress->IsWindowVisible());
    EXPECT_EQ(driver_.DialogsShown().size(), 2u);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// While the question is open, three more attempts to stop are made: a click, a command sent
// straight to the window, which a disabled window still receives, and a posted close. None may
// bring up a second question, and the final No must leave the run going.
TEST_F(ProgressWindowTest, TheStopQuestionIsAskedOnceWhileItIsOpen) {
    auto progress = Open();
    progress->SetMax(LONG{4});
    bool windowEnabledMeanwhile = true;
    driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
        windowEnabledMeanwhile = progress->IsWindowEnabled() != FALSE;
        driver_.ClickItem(*progress, ProgressStopButton);
        SendMessageW(*progress, WM_COMMAND, MAKEWPARAM(ProgressStopButton, BN_CLICKED), 0);
        PostMessageW(*progress, WM_CLOSE, 0, 0);
        // Delivers the posted close while the question is still open; otherwise it would arrive
        // after the answer and ask anew.
        driver_.RunUntilIdle();
        driver_.ClickItem(box, NoButton);
    });
    ASSERT_TRUE(driver_.ClickItem(*progress, ProgressStopButton));
    // The value was stored from inside the question, when the window had to be disabled; the next
    // line checks that it was enabled again.
    EXPECT_FALSE(windowEnabledMeanwhile);
    EXPECT_TRUE(progress->IsWindowEnabled());
    EXPECT_EQ(driver_.DialogsShown().size(), 1u);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    EXPECT_TRUE(progress->ShouldContinue());
}

// The program's moving picture 656 (eight frames of 32 pixels) plays in the animated
// picture, centred, while the run goes on, and stops with it.
TEST_F(ProgressWindowTest, ThePictureMovesWhileTheRunGoesOnAndStopsWithIt) {
    auto progress = Open();
    HWND picture = GetDlgItem(*progress, ProgressPicture);
    EXPECT_TRUE(IsWindowVisible(picture));
    const CPictureEx& movie = progress->Picture();
    EXPECT_TRUE(movie.IsReady());
    EXPECT_EQ(movie.FrameCount(), 8u);
    RECT client{};
    progress->GetClientRect(&client);
    RECT place{};
    GetWindowRect(picture, &place);
    POINT topLeft{place.left, place.top};
    ScreenToClient(*progress, &topLeft);
    // Compared in client coordinates, since GetWindowRect gives a place on the screen.
    EXPECT_EQ(topLeft.x, (client.right - 32 - 10) / 2);
    EXPECT_EQ(place.right - place.left, 32);
    // Playing begins on the player's thread some time after Open, so it is waited for.
    EXPECT_TRUE(WaitUntil([&] { return movie.IsPlaying(); }));
    progress->CloseWithoutAsking();
    // No waiting here: the close was handled before CloseWithoutAsking returned, and the player
    // has to be stopped by then.
    EXPECT_FALSE(movie.IsPlaying());
    EXPECT_FALSE(progress->ShouldContinue());
    EXPECT_GE(tray_.starts, 1);
    EXPECT_GE(tray_.stops, 1);
}

// The prefix has 56 characters with its space, so a title of 19 fills the 75 exactly and gets no
// dots, while the title of 80 is cut. In the last case 18 letters bring the pair's first half to
// the 75th unit; the cut moves back to 74 so that the pair is not split.
TEST_F(ProgressWindowTest, ATitleShowsBehindTheFolderPrefixCutTo75Characters) {
    const std::u16string prefix = u"The current folder being synchronized and encrypted is: ";
    const std::u16string longTitle(80, u'x');
    // A character of two UTF-16 units right at the cut.
    const std::u16string pairAtCut = std::u16string(74 - prefix.size(), u'y') + u"\U0001F600tail";
    struct Case {
        std::u16string title;
        std::u16string shown;
    };
    const Case cases[] = {
        {u"Inbox", prefix + u"Inbox"},
        {std::u16string(75 - prefix.size(), u'z'), prefix + std::u16string(75 - prefix.size(), u'z')},
        {longTitle, (prefix + longTitle).substr(0, 75) + u"..."},
        {pairAtCut, (prefix + pairAtCut).substr(0, 74) + u"..."},
    };
    auto progress = Open();
    for (const Case& c : cases) {
        progress->SetTitle(c.title);
        EXPECT_EQ(progress->GetDlgItemText(ProgressText), c.shown);
        EXPECT_TRUE(Visible(*progress, ProgressText));
    }
}

TEST_F(ProgressWindowTest, DoubleClickingTheOneSelectedLogLineShowsItsError) {
    auto progress = Open();
    tvnItem::CFolder folder;
    folder.SetcNom(u"Inbox");
    // The same action is logged twice, first with code 0 and then with 0x10011. Both rows read
    // alike in the description column, so only the code kept with the row can tell them apart.
    progress->GetLog().AddAction(0, 1, folder);
    progress->GetLog().AddAction(0x10011, 1, folder);
    HWND list = GetDlgItem(*progress, ProgressLogList);
    CListCtrl* rows = static_cast<CListCtrl*>(CWnd::FromHandle(list));
    ASSERT_EQ(rows->GetItemCount(), 2);
    EXPECT_EQ(rows->GetItemText(0, 1), rows->GetItemText(1, 1));

    std::u16string title;
    driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
        title = CWnd::FromHandle(box)->GetWindowText();
        // The box must be closed from here, or the double click below would not return.
        driver_.ClickItem(box, MessageRightButton);
    });
    // The newest line is on top.
    rows->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    SendDoubleClick(*progress);
    EXPECT_EQ(driver_.DialogsShown().size(), 1u);
    // The first ten characters of the title are the code as eight hexadecimal digits with the 0x
    // before them.
    EXPECT_EQ(title.substr(0, 10), u"0x00010011");

    // Two lines selected: nothing to show.
    rows->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    SendDoubleClick(*progress);
    // Still the one box from before: with two rows selected the handler returns without a message.
    EXPECT_EQ(driver_.DialogsShown().size(), 1u);
}

TEST_F(ProgressWindowTest, MinimizeToTrayHidesTheProgramsWindowsIntoTheTray) {
    auto progress = Open();
    EXPECT_EQ(progress->GetDlgItemText(ProgressTrayButton), u"Minimize to system tray");
    EXPECT_EQ(progress->GetDlgItemText(ProgressStopButton), u"Stop");
    // Opening the window has already started the cycling once, so only the difference counts.
    const int startsBefore = tray_.starts;
    // Needed for the click: the tray button is disabled until a maximum is set.
    progress->SetMax(LONG{3});
    ASSERT_TRUE(driver_.ClickItem(*progress, ProgressTrayButton));
    EXPECT_EQ(tray_.hides, 1);
    EXPECT_EQ(tray_.starts, startsBefore + 1);
    EXPECT_TRUE(progress->ShouldContinue());
}

TEST_F(ProgressWindowTest, MinimisingTheWindowMinimisesItsParent) {
    CWnd parent;
    parent.CreateEx(0, u"Static", u"main", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0);
    // Made by hand because Open gives the window no parent.
    CProgress progress(1, 1, 0, 1, &parent);
    ASSERT_TRUE(progress.Create(ProgressTemplate, &parent));
    progress.ShowWindow(SW_SHOW);
    progress.ShowWindow(SW_MINIMIZE);
    // The parent is minimised from the window's size message, so the messages have to run before
    // its style is read.
    driver_.RunUntilIdle();
    EXPECT_NE(parent.GetStyle() & WS_MINIMIZE, 0u);
    progress.DestroyWindow();
    parent.DestroyWindow();
}

// In none of the four endings was Stop confirmed first, so the wait starts with cRunning still
// true. It must end through the close, the missing window or the exiting application, and without
// a question.
TEST_F(ProgressWindowTest, WaitingForTheUserEndsWhenNobodyCanCloseTheWindowAnyMore) {
    enum class Ending { UserCloses, WindowDestroyed, ApplicationExiting, ApplicationExitNotice };
    const Ending endings[] = {Ending::UserCloses, Ending::WindowDestroyed, Ending::ApplicationExiting,
                              Ending::ApplicationExitNotice};
    for (Ending ending : endings) {
        auto progress = Open();
        switch (ending) {
        case Ending::UserCloses:
            PostMessageW(*progress, WM_CLOSE, 0, 0);
            break;
        case Ending::WindowDestroyed:
            // The handle is gone before the wait begins, so the loop is not entered at all.
            progress->DestroyWindow();
            break;
        case Ending::ApplicationExiting:
            english_.application.SetState(1);
            break;
        case Ending::ApplicationExitNotice:
            english_.application.RequestExit();
            break;
        }
        progress->WaitUntilUserAction();
        // A destroyed window has no text left to compare.
        if (progress->GetSafeHwnd() != nullptr) {
            EXPECT_EQ(progress->GetDlgItemText(ProgressText), u"Synchronization completed.");
        }
        // The exit notice closes the window as well.
        if (ending == Ending::ApplicationExitNotice) {
            EXPECT_FALSE(progress->IsWindowVisible());
        }
        EXPECT_TRUE(driver_.DialogsShown().empty()) << static_cast<int>(ending);
        // The application state is shared by all rounds; left at exiting, it would end the next
        // wait too early.
        english_.application.SetState(0);
    }
}

TEST_F(ProgressWindowTest, TheMainWindowIsDisabledWhileTheWindowLives) {
    CWinApp app;
    CWnd main;
    main.CreateEx(0, u"Static", u"main", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0);
    app.m_pMainWnd = &main;
    {
        // The inner scope ends the window's life before the second check, as it is the destructor
        // that enables the main window again.
        auto progress = Open();
        EXPECT_FALSE(main.IsWindowEnabled());
    }
    EXPECT_TRUE(main.IsWindowEnabled());
    // Taken back so that the application object does not keep a pointer to a window about to go.
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

// The window goes while its picture plays (its parent destroyed it): the player stops
// with the window, and the object goes later without touching it again.
TEST_F(ProgressWindowTest, AWindowDestroyedWhileItsPicturePlaysStopsThePlayer) {
    auto progress = Open();
    const CPictureEx& movie = progress->Picture();
    ASSERT_TRUE(WaitUntil([&] { return movie.IsPlaying(); }));
    progress->DestroyWindow();
    // Checked without waiting: the player has to have stopped by the time DestroyWindow returns.
    EXPECT_FALSE(movie.IsPlaying());
    driver_.AdvanceClock(1000);
    // The destructor now meets an object without a window: it must not stop the picture through a
    // dead handle nor destroy the window again.
    progress.reset();
}

// The set-up wizard's step: the controller is made with the window's own progress, hears
// the end of the run once, when "Synchronization completed." shows, and dies with it.
// The run writes its lines through the window's list as well as through the log: at the
// end the description column fits the widest line the list holds, and the bars follow
// the rows and columns as they are then, not as they were before the run.
TEST_F(ProgressWindowTest, AtTheEndTheDescriptionsFitTheirColumnAndTheBarsFollowTheRows) {
    auto progress = Open(1, 0);
    HWND list = GetDlgItem(*progress, ProgressLogList);
    const std::u16string lines[] = {u"Files - a.txt", u"Bookmark - Kernel archives", u"Folder - Inbox"};
    int widest = 0;
    for (int row = 0; row < 30; ++row) {
        const std::u16string& line = lines[row % 3];
        // InsertItem returns the row it made, and the text goes into that row's description
        // column. Nothing passes through GetLog, so the log's own count of the widest line does
        // not know these rows.
        progress->LogList().SetItemText(progress->LogList().InsertItem(0, u"Copy", 0, 0), 1, line);
        widest = std::max(widest, progress->LogList().GetStringWidth(line));
    }
    PostMessageW(*progress, WM_CLOSE, 0, 0);
    progress->WaitUntilUserAction();
    // The 20 is the room FitDescriptions leaves after the widest line, measured here with the same
    // GetStringWidth.
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), widest + 20);
    const auto style = GetWindowLongPtrW(list, GWL_STYLE);
    EXPECT_EQ(style & WS_HSCROLL, 0) << "the columns fit: no sideways bar";
    EXPECT_NE(style & WS_VSCROLL, 0) << "thirty rows do not fit: a bar to reach them";
}

TEST_F(ProgressWindowTest, TheWizardsControllerHearsOnceThatTheRunIsOverAndDiesWithTheWindow) {
    SyncControllerDouble::Record record;
    UseControllerDouble(record);
    auto progress = Open(1, 0);
    EXPECT_EQ(record.madeWith, static_cast<IProgress*>(progress.get()));
    ASSERT_EQ(progress->GetSyncController(), latest_);
    WizardStandIn wizard;
    std::u16string textWhenHeard;
    // Reads the text at the moment the event arrives, which proves that the final text is set
    // before the controller is told.
    wizard.onFinished = [&] { textWhenHeard = progress->GetDlgItemText(ProgressText); };
    progress->AttachContainer(&wizard);
    // Attached twice on purpose: the single event expected below shows that the wizard is not told
    // twice.
    progress->AttachContainer(&wizard);

    PostMessageW(*progress, WM_CLOSE, 0, 0);
    progress->WaitUntilUserAction();
    EXPECT_EQ(wizard.events, std::vector<int>{EVENT_SYNC_FINISHED});
    EXPECT_EQ(textWhenHeard, u"Synchronization completed.");
    EXPECT_TRUE(driver_.DialogsShown().empty());
    // Closing the window does not end the controller; it lives until the window object itself is
    // deleted.
    EXPECT_TRUE(record.alive);
    progress.reset();
    EXPECT_FALSE(record.alive);
}

TEST_F(ProgressWindowTest, ActivatingTheStepHidesThePleaseWaitWindowThenRunsTheSynchronisation) {
    SyncControllerDouble::Record record;
    UseControllerDouble(record);
    ScriptedPresenter presenter;
    auto progress = Open(1, 0);
    progress->SetPhaseWeights(100, 0, 0);
    progress->SetPhase(1);
    std::vector<std::string> callsWhenStarted;
    // The presenter's calls are copied at the first step, so the comparison below shows the order
    // and not just that the hiding happened at some time.
    latest_->duringStep = [&](int step) {
        if (step == 0)
            callsWhenStarted = presenter.calls;
    };
    progress->OnActivate();
    EXPECT_EQ(callsWhenStarted, std::vector<std::string>{"HidePleaseWait"});
    EXPECT_EQ(record.runs, 1);
    EXPECT_EQ(record.steps, 5);
    // All five steps of the only weighted phase were counted: 100 * 5 / 5.
    EXPECT_EQ(BarPosition(*progress), 100);
}

// The user stops the run from the window: the controller's run ends at its next step,
// and a second activation while the first run goes on is refused, as the real one does.
TEST_F(ProgressWindowTest, AStopOrASecondActivationDuringTheRunIsSeenByTheController) {
    SyncControllerDouble::Record record;
    UseControllerDouble(record);
    auto progress = Open(1, 0);
    latest_->duringStep = [&](int step) {
        // Activation from inside the running synchronisation; the double refuses it, so runs stays
        // at 1.
        if (step == 0)
            progress->OnActivate();
        if (step == 1) {
            // The answer is arranged just before the click. The stop lands inside the second step,
            // which is already counted, and the loop then ends: two of five steps.
            driver_.WhenDialogAppears(MessageBoxTemplate, YesButton);
            driver_.ClickItem(*progress, ProgressStopButton);
        }
    };
    progress->OnActivate();
    EXPECT_EQ(record.runs, 1);
    EXPECT_EQ(record.refusedStarts, 1);
    EXPECT_EQ(record.steps, 2);
    EXPECT_FALSE(progress->ShouldContinue());
}

// The wizard closes the window (its Next or Back) while it hears the end of the run:
// no question, and the wait ends at once instead of waiting for a user.
TEST_F(ProgressWindowTest, TheWizardClosingTheWindowAsItHearsTheEndEndsTheWait) {
    // Next and Back take the same path, so one body checks both.
    for (const bool forwards : {true, false}) {
        SyncControllerDouble::Record record;
        UseControllerDouble(record);
        auto progress = Open(1, 0);
        progress->SetMax(LONG{3});
        WizardStandIn wizard;
        // Starts at -1 so that an answer of 0 proves the callback ran.
        int closeAnswer = -1;
        wizard.onFinished = [&] { closeAnswer = forwards ? progress->CloseOnNext() : progress->CloseOnBack(); };
        progress->AttachContainer(&wizard);
        // No close was posted, so only the wizard's callback can end this wait; if it did not, the
        // test would hang here.
        progress->WaitUntilUserAction();
        EXPECT_EQ(closeAnswer, 0) << forwards;
        EXPECT_FALSE(progress->IsWindowVisible()) << forwards;
        EXPECT_FALSE(progress->ShouldContinue()) << forwards;
        EXPECT_TRUE(driver_.DialogsShown().empty()) << forwards;
    }
}

// Without the wizard's controller (the user's own synchronisation before the program
// registers one) the wizard's calls change nothing.
TEST_F(ProgressWindowTest, WithoutAControllerTheWizardsCallsDoNothing) {
    ScriptedPresenter presenter;
    auto progress = Open();
    EXPECT_EQ(progress->GetSyncController(), nullptr);
    WizardStandIn wizard;
    progress->AttachContainer(&wizard);
    progress->OnActivate();
    // Activation still hides the please-wait window, though there is no controller to start.
    EXPECT_EQ(presenter.calls, std::vector<std::string>{"HidePleaseWait"});
    PostMessageW(*progress, WM_CLOSE, 0, 0);
    // Without a controller NotifyFinished is passed over, so the wizard hears nothing and the
    // posted close ends the wait.
    progress->WaitUntilUserAction();
    EXPECT_TRUE(wizard.events.empty());
}

} // namespace
