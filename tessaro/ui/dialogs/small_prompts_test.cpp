/*
 * Drives both prompts through complete modal runs against a test profile. Each test registers a
 * callback before DoModal, the callback works the window while DoModal is blocking, and the
 * captured values are checked once it has returned.
 */
#include "tessaro/ui/dialogs/small_prompts.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/items/folder.h"
#include "tessaro/sync/profile.h"
#include "tessaro/ui/dialogs/test_support/profile_fixture.h"
#include "tessaro/ui/dialogs/test_support/store_items.h"

#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include <gtest/gtest.h>

namespace {

using namespace tessaro::testing;

class SmallPromptsTest : public ::testing::Test, protected ProfileFixture {};

// One dialog gets three presses of OK: with an empty box, with a sibling's name and with a free
// name. Only the last may close it.
TEST_F(SmallPromptsTest, TheFolderNameMustBeGivenAndFreeAmongItsSiblings) {
    MakeProfile(u"home", u"pw");
    tvnDB::CSQLLiteDB_v40& store = *OpenProfile(u"home", u"pw").GetDB();
    auto inbox = StoreFolder(u"inbox", u"ROOT", u"Inbox", 2, true);
    auto work = StoreFolder(u"work", u"ROOT", u"Work", 2, true);
    ASSERT_EQ(store.InsertItem(&inbox), 0);
    ASSERT_EQ(store.InsertItem(&work), 0);
    // This item has the key "work" of the stored folder, which is also the key looked up at the
    // end.
    tvnItem::CSuperItem renamed = StoreFolder(u"work", u"ROOT", u"Work", 2, true);
    CNewFolder dialog(1, &renamed, nullptr);
    std::u16string prompt;
    std::u16string told;
    bool openAfterEmpty = false;
    std::u16string keptName;
    driver.WhenDialogAppears(NewFolderTemplate, [&](HWND window) {
        prompt = CWnd::FromHandle(window)->GetDlgItemText(NewFolderPrompt);
        // The box is still empty here even for a rename, since the dialog does not load the
        // folder's current name into it.
        driver.ClickItem(window, IDOK);
        openAfterEmpty = IsWindowVisible(window) != FALSE;
        SetDlgItemTextW(window, NewFolderName, u"Inbox");
        // The answer has to be prepared before the click, because the click itself brings up the
        // message.
        AnswerNextMessage(IDOK, &told);
        driver.ClickItem(window, IDOK);
        keptName = CWnd::FromHandle(window)->GetDlgItemText(NewFolderName);
        SetDlgItemTextW(window, NewFolderName, u"Projects");
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(prompt, GetLocalizedAllocator()->GetMessageText(57));
    EXPECT_TRUE(openAfterEmpty);
    EXPECT_NE(told.find(u"An item with this name already exists."), std::u16string::npos);
    EXPECT_EQ(keptName, u"Inbox");
    // The result is read back from the store, because OnOK sets the name on the renamed item
    // before saving and that object would prove nothing.
    tvnItem::CSuperItem stored(tvnItem::kKindFolder);
    int state = 0;
    store.SearchItem(u"work", &stored, &state, 1);
    EXPECT_EQ(dynamic_cast<tvnItem::CFolder*>(stored.GetItem())->GetcNom(), u"Projects");
}

TEST_F(SmallPromptsTest, TheServiceOfferShowsItsKindsTextAndAnswersNowOrLater) {
    for (int kind : {1, 2}) {
        // Two kinds times two buttons make four runs, each with a new dialog, so text and answer
        // are checked independently.
        for (int button : {ServiceInstallNow, ServiceInstallLater}) {
            CServiceInstallDialog offer(kind, nullptr);
            std::u16string text;
            driver.WhenDialogAppears(ServiceInstallTemplate, [&](HWND window) {
                text = CWnd::FromHandle(window)->GetDlgItemText(ServiceInstallText);
                driver.ClickItem(window, button);
            });
            EXPECT_EQ(offer.DoModal(), button == ServiceInstallNow ? 6 : 7);
            EXPECT_EQ(text, GetLocalizedAllocator()->GetMessageText(kind == 1 ? 4625 : 4647));
        }
    }
}

} // namespace
