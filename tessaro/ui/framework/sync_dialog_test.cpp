#include "tessaro/ui/framework/sync_dialog.h"

#include "tessaro/app_services/localization.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CountingPage : public ISetUpChildDialog {
public:
    int CloseOnNext() override { return 0; }
    int CloseOnBack() override { return 0; }
    void OnLanguageChanged() override { ++relabelled; }
    int relabelled = 0;
};

// A page relabels on every language change while it lives, and a page gone is never called.
TEST(SetUpChildDialogTest, APageHearsTheLanguageOnlyWhileItLives) {
    Localization& localization = GetLocalization();
    const int language = localization.GetLanguage();
    const int listenersBefore = localization.CountObservers();
    auto page = std::make_unique<CountingPage>();
    EXPECT_EQ(localization.CountObservers(), listenersBefore + 1);
    localization.SetLanguage(2);
    localization.SetLanguage(2);
    EXPECT_EQ(page->relabelled, 2);
    // Anything but a language change is not the page's business.
    CSyncNotification other(EVENT_LANGUAGE_CHANGED);
    page->Update(&localization, &other);
    EXPECT_EQ(page->relabelled, 2);
    page.reset();
    EXPECT_EQ(localization.CountObservers(), listenersBefore);
    localization.SetLanguage(language);
}

} // namespace
