#include "tessaro/ui/setup/setup_controller.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using N = CSetUpControllerNotification;

// A page that records what the wizard asks of it and refuses to be left when told to.
class RecordingPage : public ISetUpChildDialog, public Observable {
public:
    explicit RecordingPage(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    int CloseOnNext() override {
        log_.push_back(name_ + ".CloseOnNext");
        return refuseNext;
    }
    int CloseOnBack() override {
        log_.push_back(name_ + ".CloseOnBack");
        return 0;
    }
    void AttachContainer(Observer* observer) override {
        log_.push_back(name_ + ".AttachContainer");
        attached = observer;
    }
    void OnActivate() override {
        log_.push_back(name_ + ".OnActivate");
        if (onActivate)
            onActivate();
    }
    // The refusal test sets this to 0x10010, which must keep the step and come back as the result
    // of OnNext.
    int refuseNext = 0;
    Observer* attached = nullptr;
    // Lets a test act from inside OnActivate, when the controller has not yet returned from the
    // OnNext that entered the step.
    std::function<void()> onActivate;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// Keeps one page per name, so a step entered again after Back gets the same page with its
// settings, and a test can prepare a page before the wizard reaches it.
class RecordingFactory : public ISetUpDialogFactory {
public:
    ISetUpChildDialog* CreateWelcomePage() override { return Make("welcome"); }
    ISetUpChildDialog* CreateInstallPage() override { return Make("install"); }
    ISetUpChildDialog* CreatePasswordPage() override { return Make("password"); }
    ISetUpChildDialog* CreateOptionsPage(Observer* wizard) override {
        RecordingPage* page = Make("options");
        page->AttachContainer(wizard);
        return page;
    }
    ISetUpChildDialog* CreateSkypePage() override { return Make("skype"); }
    ISetUpChildDialog* CreateSyncPage() override { return Make("sync"); }
    void ReleaseAll() override {
        // A count rather than a flag, so that a second release would show as 2.
        ++released;
        pages.clear();
    }
    RecordingPage* Make(const std::string& name) {
        auto& page = pages[name];
        if (!page)
            page = std::make_unique<RecordingPage>(name, log);
        return page.get();
    }
    std::map<std::string, std::unique_ptr<RecordingPage>> pages;
    std::vector<std::string> log;
    int released = 0;
};

class TestController : public CSetUpController {
public:
    using CSetUpController::CSetUpController;
    // Both flags must be set before Initialize, which is when the controller asks for them.
    // ShowsWelcomeStep is not replaced, so the base class still answers that one.
    bool removable = false;
    bool skype = false;

protected:
    bool RunsFromRemovableDrive() override { return removable; }
    bool IsSkypeInstalled() override { return skype; }
};

// The frame as the controller's observer: every notification it heard.
struct HeardEvent {
    int event;
    unsigned index;
    int back;
    int next;
    ISetUpChildDialog* page;
};
class FrameStandIn : public Observer {
public:
    void Update(Observable*, INotification* notification) override {
        if (auto* n = dynamic_cast<N*>(notification))
            heard.push_back({n->GetEvent(), n->GetStepIndex(), n->GetBackState(), n->GetNextState(), n->GetPage()});
    }
    // Searches from the newest entry, so the states of earlier steps do not count. The reference
    // points into the vector and may end with the next notification; when no button state was
    // heard, the exception fails the test.
    const HeardEvent& LastButtons() const {
        for (auto at = heard.rbegin(); at != heard.rend(); ++at)
            if (at->event == N::EVENT_BUTTON_STATE_CHANGE)
                return *at;
        throw std::runtime_error("no buttons");
    }
    std::vector<HeardEvent> heard;
};

struct WizardRun {
    WizardRun(bool skipLicence, bool skipInstaller, bool automatic, bool removable, bool skype)
        : controller(factory, skipLicence, skipInstaller, automatic) {
        controller.removable = removable;
        controller.skype = skype;
        controller.AddObserver(&frame);
        controller.Initialize(titles, numbers, pictures);
    }
    // Declared ahead of the controller, which holds a reference to it: it is built first and
    // destroyed last, so it is still there when the controller's end calls ReleaseAll.
    RecordingFactory factory;
    TestController controller;
    FrameStandIn frame;
    std::list<int> titles;
    std::vector<int> numbers;
    std::vector<int> pictures;
};

TEST(SetUpControllerTest, TheStepsOfARunFollowItsSwitches) {
    struct Case {
        const char* name;
        bool skipLicence, skipInstaller, automatic, removable, skype;
        std::vector<int> titles;
        std::vector<int> numbers;
        std::vector<int> pictures;
    };
    // Titles and pictures belong to a step, numbers to a position. Without the licence, title 1619
    // and picture 598 go from the front, while the numbers still start at 582 and lose 592 at the
    // end. Title 1622 serves both the options and the Skype step, so Skype on the device removes
    // one of the two, together with picture 615.
    const Case cases[] = {
        {"every step", false, false, false, false, false, {1619, 872, 880, 1622, 1622, 1623},
         {582, 584, 586, 588, 590, 592}, {598, 599, 600, 601, 615, 602}},
        {"licence skipped", true, false, false, false, false, {872, 880, 1622, 1622, 1623},
         {582, 584, 586, 588, 590}, {599, 600, 601, 615, 602}},
        {"from the removable drive", false, false, false, true, false, {1619, 880, 1622, 1622, 1623},
         {582, 584, 586, 588, 590}, {598, 600, 601, 615, 602}},
        {"installer skipped", false, true, false, false, false, {1619, 880, 1622, 1622, 1623},
         {582, 584, 586, 588, 590}, {598, 600, 601, 615, 602}},
        {"Skype on the device", false, false, false, false, true, {1619, 872, 880, 1622, 1623},
         {582, 584, 586, 588, 590}, {598, 599, 600, 601, 602}},
        {"automatic", false, false, true, false, false, {1619, 872, 1622, 1622, 1623},
         {582, 584, 586, 588, 590}, {598, 599, 601, 615, 602}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardRun run(c.skipLicence, c.skipInstaller, c.automatic, c.removable, c.skype);
        EXPECT_EQ(std::vector<int>(run.titles.begin(), run.titles.end()), c.titles);
        EXPECT_EQ(run.numbers, c.numbers);
        EXPECT_EQ(run.pictures, c.pictures);
        // Display indices 0, 1, 2, ... in wizard order.
        unsigned expected = 0;
        // The map is sorted by the enum's values, so this loop runs in wizard order. A step left
        // out must leave no gap: without the licence, StepInstall has index 0.
        for (const auto& [step, index] : run.controller.GetSteps())
            EXPECT_EQ(index, expected++);
    }
}

TEST(SetUpControllerTest, EachStepSetsTheButtonsByItsRow) {
    struct Case {
        const char* name;
        bool skipLicence, skipInstaller;
        int moves; // Next presses after Start
        unsigned index;
        int back, next;
    };
    // Back is hidden on the welcome or install step when it comes first, but the password step
    // disables it even at index 0, which it reaches when both the licence and the installer are
    // skipped.
    const Case cases[] = {
        {"welcome first: Back hidden, Next disabled", false, false, 0, 0, N::BUTTON_HIDE, N::BUTTON_DISABLE},
        {"install first after a skipped licence", true, false, 0, 0, N::BUTTON_HIDE, N::BUTTON_DISABLE},
        {"install second: both shown", false, false, 1, 1, N::BUTTON_SHOW, N::BUTTON_SHOW},
        {"password first: its own row wins", true, true, 0, 0, N::BUTTON_DISABLE, N::BUTTON_NEXT},
        {"password", false, false, 2, 2, N::BUTTON_DISABLE, N::BUTTON_NEXT},
        {"options", false, false, 3, 3, N::BUTTON_DISABLE, N::BUTTON_KEEP},
        {"Skype", false, false, 4, 4, N::BUTTON_DISABLE, N::BUTTON_DISABLE},
        {"synchronisation", false, false, 5, 5, N::BUTTON_HIDE, N::BUTTON_HIDE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardRun run(c.skipLicence, c.skipInstaller, false, false, false);
        ASSERT_EQ(run.controller.Start(), 0);
        for (int move = 0; move < c.moves; ++move)
            ASSERT_EQ(run.controller.OnNext(), 0);
        const HeardEvent& buttons = run.frame.LastButtons();
        EXPECT_EQ(buttons.back, c.back);
        EXPECT_EQ(buttons.next, c.next);
        auto change = std::find_if(run.frame.heard.rbegin(), run.frame.heard.rend(),
                                   [](const HeardEvent& e) { return e.event == N::EVENT_STEP_CHANGE; });
        ASSERT_NE(change, run.frame.heard.rend());
        EXPECT_EQ(change->index, c.index);
        EXPECT_EQ(change->page, run.controller.GetPage());
    }
}

TEST(SetUpControllerTest, BackMovesOnlyWhereItMay) {
    WizardRun run(false, false, false, false, false);
    run.controller.Start();
    EXPECT_EQ(run.controller.OnBack(), CSetUpController::BackAtFirstStep);
    EXPECT_EQ(run.controller.GetCurrentStep(), CSetUpController::StepWelcome);
    run.controller.OnNext();
    run.controller.OnNext();
    EXPECT_EQ(run.controller.GetCurrentStep(), CSetUpController::StepPassword);
    EXPECT_EQ(run.controller.OnBack(), 0);
    EXPECT_EQ(run.controller.GetCurrentStep(), CSetUpController::StepInstall);
    // Leaving backwards asks CloseOnBack of the page left.
    EXPECT_EQ(run.factory.log.back(), "install.OnActivate");
    // Looked for in the whole log because the activation of the install page is written after it.
    EXPECT_NE(std::find(run.factory.log.begin(), run.factory.log.end(), "password.CloseOnBack"),
              run.factory.log.end());
    run.controller.OnNext();
    run.controller.OnNext();
    ASSERT_EQ(run.controller.GetCurrentStep(), CSetUpController::StepOptions);
    // The options step answers 0 as well but stays where it is, so a result of 0 does not prove
    // that the step changed.
    EXPECT_EQ(run.controller.OnBack(), 0);
    EXPECT_EQ(run.controller.GetCurrentStep(), CSetUpController::StepOptions);
}

TEST(SetUpControllerTest, APageThatRefusesKeepsTheWizardAndItsAnswerGoesBack) {
    WizardRun run(false, false, false, false, false);
    run.controller.Start();
    // The page exists only because Start has entered the welcome step; before that, this lookup
    // would insert a null pointer.
    run.factory.pages["welcome"]->refuseNext = 0x10010;
    const size_t heard = run.frame.heard.size();
    EXPECT_EQ(run.controller.OnNext(), 0x10010);
    EXPECT_EQ(run.controller.GetCurrentStep(), CSetUpController::StepWelcome);
    EXPECT_EQ(run.frame.heard.size(), heard);
}

TEST(SetUpControllerTest, PageNotificationsReachTheFrame) {
    WizardRun run(false, false, false, false, false);
    run.controller.Start();
    struct Case {
        const char* name;
        std::function<void(Observer&)> send;
        int back, next;
    };
    // The source is null, so the controller has to go by the notification's type and event alone.
    // All rows are sent while the wizard stands on the welcome step, and none may move it: after
    // the loop, one "go on" must still lead to the install step, even though the Enter row came
    // before.
    const Case cases[] = {
        {"licence accepted", [](Observer& o) { CLicenceAgreementNotification n(1); o.Update(nullptr, &n); }, 3, 0},
        {"licence refused", [](Observer& o) { CLicenceAgreementNotification n(2); o.Update(nullptr, &n); }, 3, 2},
        {"Skype chosen", [](Observer& o) { CSkypeLANotification n(3); o.Update(nullptr, &n); }, 3, 5},
        {"Skype not chosen", [](Observer& o) { CSkypeLANotification n(4); o.Update(nullptr, &n); }, 3, 4},
        {"Enter on the Skype page", [](Observer& o) { CSkypeLANotification n(1); o.Update(nullptr, &n); }, 3, 3},
        {"options page's Next state", [](Observer& o) {
             N n(N::EVENT_BUTTON_STATE_CHANGE);
             n.SetBackState(3);
             n.SetNextState(2);
             o.Update(nullptr, &n);
         }, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.send(run.controller);
        EXPECT_EQ(run.frame.LastButtons().back, c.back);
        EXPECT_EQ(run.frame.LastButtons().next, c.next);
    }
    // A page's "go on" moves the wizard.
    CSetUpChildNotification next(1);
    run.controller.Update(nullptr, &next);
    EXPECT_EQ(run.controller.GetCurrentStep(), CSetUpController::StepInstall);
    CInstallNotification installed(1);
    run.controller.Update(nullptr, &installed);
    EXPECT_EQ(run.controller.GetCurrentStep(), CSetUpController::StepPassword);
}

TEST(SetUpControllerTest, TheSynchronisationEndsTheWizardByOpenOrClose) {
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "Open" : "Close");
        WizardRun run(false, false, false, false, false);
        run.controller.Start();
        // Four presses lead from the welcome step to the Skype step, index 4. The synchronisation
        // page is then made ahead of its step so that its hook is in place, and CreateSyncPage
        // later finds the same page by name.
        for (int move = 0; move < 4; ++move)
            run.controller.OnNext();
        // The synchronisation runs inside the Next that entered its step: Next and Back
        // pressed meanwhile do nothing, and its end turns the buttons into Close and Open.
        run.factory.Make("sync")->onActivate = [&] {
            EXPECT_EQ(run.controller.OnNext(), 0);
            EXPECT_EQ(run.controller.OnBack(), 0);
            EXPECT_EQ(run.controller.GetCurrentStep(), CSetUpController::StepSync);
            CSyncNotification over(EVENT_SYNC_FINISHED);
            run.controller.Update(nullptr, &over);
        };
        EXPECT_EQ(run.controller.OnNext(), 0);
        EXPECT_EQ(run.controller.GetCurrentStep(), CSetUpController::StepSync);
        EXPECT_TRUE(run.controller.IsFinished());
        EXPECT_EQ(run.frame.heard.back().event, N::EVENT_SETUP_FINISHED);
        // Once finished, the two buttons no longer change the step: Next is Open and Back is
        // Close, and each has its own closing event. The page is still asked first, by the same
        // calls as for an ordinary move.
        EXPECT_EQ(open ? run.controller.OnNext() : run.controller.OnBack(), 0);
        EXPECT_EQ(run.frame.heard.back().event, open ? N::EVENT_END_SETUP : N::EVENT_CLOSE_SETUP);
        EXPECT_EQ(run.factory.log.back(), open ? "sync.CloseOnNext" : "sync.CloseOnBack");
    }
}

TEST(SetUpControllerTest, TheWizardIsAttachedToEveryPageAndToThePasswordPagesOwnPart) {
    WizardRun run(false, false, false, false, false);
    run.controller.Start();
    for (int move = 0; move < 5; ++move)
        run.controller.OnNext();
    for (const char* name : {"welcome", "install", "password", "options", "skype", "sync"})
        EXPECT_EQ(run.factory.pages[name]->attached, &run.controller) << name;
    // The recording page is observable in its own right, apart from AttachContainer, and exactly
    // one observer is expected there.
    EXPECT_EQ(run.factory.pages["password"]->CountObservers(), 1);
}

TEST(SetUpControllerTest, ItsEndReleasesThePages) {
    // The inner block ends the controller before the check. Neither Initialize nor Start has run,
    // so the release must not depend on them.
    RecordingFactory factory;
    { TestController controller(factory, false, false, false); }
    EXPECT_EQ(factory.released, 1);
}

} // namespace
