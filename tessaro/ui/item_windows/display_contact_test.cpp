/*
 * Runs the contact window on a real store and message loop, then checks both the controls and what
 * the store holds. The window tests insert a contact, open a window on it, set fields and click
 * buttons by control number, and let the loop run idle before they look at the outcome. One test
 * covers the phone chooser dialog by itself. Several tests replace state that outlives a window,
 * such as choosers, language, font metrics or an open store, and put it back before ending.
 */
#include "tessaro/ui/item_windows/display_contact.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/internet/partner_service_controller.h"
#include "tessaro/internet/skype_manager.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/ui/item_windows/display_phones.h"
#include "tessaro/ui/item_windows/item_window_choosers.h"
#include "tessaro/ui/item_windows/test_support/item_windows_fixture.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace item_windows_test;

class ContactWindowTest : public ItemWindowsTest {
protected:
    // Runs before each test body, as a fresh fixture is built per test. The id "known" has to
    // match the one KnownAddresses() lists.
    ContactWindowTest() {
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(u"known");
        folder.SetcIdParent(u"SEARCHFOLDER");
        folder.SetcEditable(ItemReadOnly);
        dynamic_cast<tvnItem::CFolder*>(folder.GetItem())->SetcNom(u"Known recipients");
        EXPECT_EQ(Store()->InsertItem(&folder), 0);
    }
    // The business and home cities differ so that a test can tell from the city field alone which
    // address is shown.
    tvnItem::CSuperItem Contact(const std::u16string& id, const std::u16string& email1, const std::u16string& email2 = u"") {
        tvnItem::CSuperItem item(tvnItem::kKindContact);
        auto* contact = dynamic_cast<tvnItem::CContactItem*>(item.GetItem());
        contact->SetcId(id);
        contact->SetcIdParent(u"contacts");
        contact->SetcState(1);
        contact->SetcEditable(ItemEditable);
        contact->SetcFirstName(u"Ada");
        contact->SetcLastName(u"Lovelace");
        contact->SetcEmail1(email1);
        contact->SetcEmail2(email2);
        contact->SetcOfficeCity(u"London");
        contact->SetcHomeCity(u"Marylebone");
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(Store()->InsertItem(&item), 0);
        return item;
    }
    // The tests never delete the returned window; they end it by saving, closing or
    // DestroyWindow(). A test that checks whether it has gone keeps the HWND and asks IsWindow()
    // instead of using the pointer.
    CDisplayContact* Open(const tvnItem::CSuperItem& item) {
        auto* window = new CDisplayContact(item, &sync_);
        EXPECT_TRUE(window->Create());
        window->ShowWindow(SW_SHOW);
        return window;
    }
    // Reads the store anew on each call, so comparing with a one-element vector proves both that
    // the address is there and that it has no duplicate.
    std::vector<std::u16string> KnownAddresses() {
        tvnDB::SuperItemList known;
        Store()->GetItemList(known, u"known", 2, tvnItem::kKindDest);
        std::vector<std::u16string> addresses;
        for (const auto& entry : known)
            addresses.push_back(dynamic_cast<const tvnItem::CDestItem*>(entry.GetItem())->GetcAdress());
        return addresses;
    }
};

TEST_F(ContactWindowTest, AnEditedFieldIsSavedInTheStoreAndTheWindowCloses) {
    CDisplayContact* window = Open(Contact(u"c1", u"ada@example.org"));
    const HWND hwnd = window->m_hWnd;
    EXPECT_EQ(window->GetWindowText(), u"Ada Lovelace - Contact");
    EXPECT_EQ(window->GetDlgItemText(1069), u"London");
    window->SetDlgItemText(1043, u"Analytical Engines Ltd");
    // 1047 is the save button. The loop must run afterwards before IsWindow() can tell that the
    // window closed.
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1047));
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    auto stored = Committed(u"c1", tvnItem::kKindContact);
    ASSERT_TRUE(stored);
    auto* contact = dynamic_cast<tvnItem::CContactItem*>(stored->GetItem());
    std::u16string company, type;
    contact->GetcCompany(company);
    // Contact() sets no type for the address, so the SMTP checked below is not something the test
    // supplied.
    contact->GetcEmail1Type(type);
    EXPECT_EQ(company, u"Analytical Engines Ltd");
    EXPECT_EQ(type, u"SMTP");
    EXPECT_EQ(KnownAddresses(), std::vector<std::u16string>{u"ada@example.org"});
    // Exactly one refresh, for the contact kind: adding the known recipient reports none of its
    // own.
    EXPECT_EQ(host_.refreshed, std::vector<int>{tvnItem::kKindContact});
}

TEST_F(ContactWindowTest, TheKnownRecipientIsAddedOnceAndNeverEmpty) {
    tvnItem::CSuperItem item = Contact(u"c1", u"ada@example.org");
    for (int save = 0; save < 2; ++save) {
        CDisplayContact* window = Open(item);
        // The title differs in each pass, so the second save also has an edit to store while the
        // address stays the same.
        window->SetDlgItemText(1049, save == 0 ? u"Countess" : u"Mathematician");
        ASSERT_TRUE(driver_.ClickItem(window->m_hWnd, 1047));
        driver_.RunUntilIdle();
    }
    EXPECT_EQ(KnownAddresses(), std::vector<std::u16string>{u"ada@example.org"});
    // Only a second address: no recipient without address.
    CDisplayContact* window = Open(Contact(u"c2", u"", u"second@example.org"));
    window->SetDlgItemText(1049, u"Engineer");
    ASSERT_TRUE(driver_.ClickItem(window->m_hWnd, 1047));
    driver_.RunUntilIdle();
    EXPECT_EQ(KnownAddresses(), std::vector<std::u16string>{u"ada@example.org"});
    // An address of two spaces counts as empty: the call succeeds and adds nothing.
    EXPECT_EQ(CDisplayContact::AddKnownRecipient(Store(), u"  ", u"nobody"), 0);
    EXPECT_EQ(KnownAddresses().size(), 1u);
}

// 1079 and 1081 switch between business and home address, which share the city field 1069; 1084
// and 1085 switch between the first and second e-mail, which share field 1039. Text typed into a
// shared field must survive a switch away and back without a save.
TEST_F(ContactWindowTest, SwitchingAddressesAndEmailsKeepsWhatWasTyped) {
    CDisplayContact* window = Open(Contact(u"c1", u"ada@example.org", u"countess@example.org"));
    const HWND hwnd = window->m_hWnd;
    window->SetDlgItemText(1069, u"Cambridge");
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1081));
    EXPECT_EQ(window->GetDlgItemText(1069), u"Marylebone");
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1079));
    EXPECT_EQ(window->GetDlgItemText(1069), u"Cambridge");
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1085));
    EXPECT_EQ(window->GetDlgItemText(1039), u"countess@example.org");
    window->SetDlgItemText(1039, u"ada2@example.org");
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1084));
    EXPECT_EQ(window->GetDlgItemText(1039), u"ada@example.org");
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1085));
    EXPECT_EQ(window->GetDlgItemText(1039), u"ada2@example.org");
    // Closing asks, No keeps the store as it was.
    AnswerMessage(No);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    std::u16string city;
    // Cambridge was typed over London but only kept in the window, so the store still has London.
    dynamic_cast<tvnItem::CContactItem*>(Committed(u"c1", tvnItem::kKindContact)->GetItem())->GetcOfficeCity(city);
    EXPECT_EQ(city, u"London");
}

TEST_F(ContactWindowTest, CallsNeedANumber) {
    CDisplayContact* window = Open(Contact(u"c1", u"ada@example.org"));
    std::u16string shown;
    // The answer has to be in place before the click, since the message appears while the click is
    // handled. The recorded text has further parts after a '|', so only what precedes the first
    // one is compared.
    AnswerMessage(Ok, &shown);
    ASSERT_TRUE(driver_.ClickItem(window->m_hWnd, 1054));
    driver_.RunUntilIdle();
    EXPECT_EQ(shown.substr(0, shown.find(u'|')), u"Please select a contact with a phone number.");
    window->SetDlgItemText(1042, u"+44 20 7946 0000");
    window->SetDlgItemText(1048, u"+44 20 7946 0001");
    window->SetDlgItemText(1045, u"+44 7700 900000");
    // The numbers come from the controls, unsaved. They were typed as business, home, mobile but
    // are offered as mobile, business, home; the fax is empty and left out, hence three.
    const auto candidates = window->CallCandidates();
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].second, u"+44 7700 900000");
    EXPECT_EQ(candidates[1].second, u"+44 20 7946 0000");
    EXPECT_EQ(candidates[2].second, u"+44 20 7946 0001");
    // DestroyWindow() sends no WM_CLOSE, so the unsaved numbers raise no question.
    window->DestroyWindow();
}

TEST_F(ContactWindowTest, ThePhoneChooserReturnsTheClickedNumber) {
    const CDisplayPhones::Phones phones = {{u"Mobile", u"111"}, {u"Home", u"222"}};
    for (const bool doubleClick : {false, true}) {
        std::u16string chosen = u"old";
        CDisplayPhones chooser(phones, &chosen);
        // The constructor already clears the result, which is why a cancelled dialog further down
        // leaves it empty rather than "old".
        EXPECT_EQ(chosen, u"");
        bool okWasDisabled = false;
        // Registered before DoModal(), which doesn't return until the dialog ends.
        driver_.WhenDialogAppears(CDisplayPhones::IDD, [&](HWND dialog) {
            okWasDisabled = !IsWindowEnabled(GetDlgItem(dialog, IDOK));
            const HWND list = GetDlgItem(dialog, 1492);
            RECT row{};
            // Index 1 is the second row. The message reads the rectangle's left member as the part
            // wanted, and the zero there asks for the bounds of the whole row.
            SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
            const POINT second{row.left + 5, (row.top + row.bottom) / 2};
            if (doubleClick) {
                driver_.Click(list, second);
                driver_.Click(list, second);
                SendMessageW(dialog, WM_COMMAND, IDOK, 0);
            } else {
                driver_.Click(list, second);
                driver_.ClickItem(dialog, IDOK);
            }
        });
        EXPECT_EQ(chooser.DoModal(), IDOK);
        EXPECT_TRUE(okWasDisabled);
        EXPECT_EQ(chosen, u"222");
    }
    std::u16string chosen = u"old";
    CDisplayPhones cancelled(phones, &chosen);
    driver_.WhenDialogAppears(CDisplayPhones::IDD, IDCANCEL);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(chosen, u"");
}

TEST_F(ContactWindowTest, TheWindowAnswersWhileACallIsPlacedAndStaysUntilItIsHanded) {
    // A Skype that takes the number, then waits until the test lets it go (at most 2 s).
    namespace fs = std::filesystem;
    const fs::path drive = fixture_.folder.path() / "drive";
    const fs::path release = fixture_.folder.path() / "release";
    const fs::path called = fixture_.folder.path() / "called.txt";
    fs::create_directories(drive / "skype");
    std::ofstream(drive / "skype" / "Skype.exe")
        << "#!/bin/sh\necho \"$@\" > '" << called.string() << "'\ni=0\nwhile [ ! -e '" << release.string()
        << "' ] && [ $i -lt 100 ]; do sleep 0.02; i=$((i+1)); done\n";
    fs::permissions(drive / "skype" / "Skype.exe", fs::perms::owner_all);
    CServiceController::ResetForTests();
    CServiceController::GetInstance()->SetInstallPath(platform::ToWindowsPath(drive));
    CSkypeManager* skype = CServiceController::GetInstance()->GetSkypeService();

    CDisplayContact* window = Open(Contact(u"c1", u"ada@example.org"));
    const HWND hwnd = window->m_hWnd;
    window->SetDlgItemText(1045, u"+44 7700 900000");
    // Asked while the call is placed: what the window does then.
    bool answered = false, buttonEnabled = true, running = false, stayed = false;
    ItemWindowChoosers choosers;
    // The categories chooser serves as a probe: it runs only if the window handles its queued
    // command while the call is still waiting.
    choosers.categories = [&](std::u16string&, CWnd*) {
        answered = true;
        buttonEnabled = IsWindowEnabled(GetDlgItem(hwnd, 1054));
        running = skype->IsRunning();
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        stayed = IsWindow(hwnd);
        // Creating this file ends the script's loop. It comes last, so that the checks above
        // happen while the program still runs.
        std::ofstream(release) << "go";
        return false;
    };
    SetItemWindowChoosers(choosers);
    // Posted first, then the call is sent. The sent message enters the call handler directly and
    // leaves the posted one in the queue, so only a loop inside that handler can deliver it before
    // the call ends.
    PostMessageW(hwnd, WM_COMMAND, 1294, 0);
    SendMessageW(hwnd, WM_COMMAND, 1054, 0);
    // The chooser holds references to this test's locals, so it must be gone before they are.
    SetItemWindowChoosers({});
    EXPECT_TRUE(answered) << "messages were handled during the call";
    EXPECT_FALSE(buttonEnabled);
    EXPECT_TRUE(running);
    EXPECT_TRUE(stayed) << "a close during the call waits for its end";
    EXPECT_FALSE(skype->IsRunning());
    std::ifstream in(called);
    std::string arguments;
    std::getline(in, arguments);
    // The spaces are taken out of the number: "+44 7700 900000" is passed as "+447700900000".
    EXPECT_EQ(arguments, "/callto:+447700900000");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, 1054)));
    window->DestroyWindow();
    CServiceController::ResetForTests();
}

TEST_F(ContactWindowTest, EveryLabelFitsInEachLanguage) {
    const auto previous = platform::SetFontMetrics(std::make_shared<platform::FullWidthFontMetrics>());
    const int saved = GetLocalization().GetLanguage();
    // Arabic is left out: its joined letters are narrower than any fixed advance says.
    for (const int language : {1, 6}) {
        SCOPED_TRACE(language);
        GetLocalization().SetLanguage(language);
        // The language is set before opening so that the labels are made in it. The id includes
        // the language, giving c1 and c6, because both contacts end up in the same store.
        CDisplayContact* window = Open(Contact(u"c" + platform::Utf8ToUtf16(std::to_string(language)), u""));
        for (const int label : {1100, 1101, 1051, 1050, 1087, 1102, 1077, 1103, 1104, 1068, 1071, 1070, 1073, 1075}) {
            const HWND control = GetDlgItem(window->m_hWnd, label);
            const std::u16string text = window->GetDlgItemText(label);
            LOGFONTW font{};
            // Measures with the font the control itself uses, so the width compared with its
            // client area is that of its own text.
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
            RECT place{};
            GetClientRect(control, &place);
            EXPECT_LE(platform::CurrentFontMetrics()->TextWidth(font, text), place.right - place.left)
                << label << " " << platform::Utf16ToUtf8(text);
        }
        window->DestroyWindow();
    }
    GetLocalization().SetLanguage(saved);
    platform::SetFontMetrics(previous);
}

TEST_F(ContactWindowTest, ASaveOrCloseAskedWhileTheSaveShowsItsFailureLeavesTheWindowWithItsEdits) {
    for (const bool saveAgain : {true, false}) {
        SCOPED_TRACE(saveAgain);
        CDisplayContact* window = Open(Contact(saveAgain ? u"c1" : u"c2", u"ada@example.org"));
        const HWND hwnd = window->m_hWnd;
        window->SetDlgItemText(1043, u"Typed");
        // With the store closed the save must fail, which brings up the message handled below.
        Store()->Close(0);
        // The failure's message is owned by the main window: the contact window still takes clicks.
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            if (saveAgain)
                driver_.ClickItem(hwnd, 1047);
            else
                SendMessageW(hwnd, WM_CLOSE, 0, 0);
            // Ends the message box. Until then the click on the save button below has not
            // finished.
            driver_.ClickItem(box, Ok);
        });
        ASSERT_TRUE(driver_.ClickItem(hwnd, 1047));
        driver_.RunUntilIdle();
        ASSERT_TRUE(IsWindow(hwnd));
        EXPECT_EQ(window->GetDlgItemText(1043), u"Typed");
        window->DestroyWindow();
        driver_.RunUntilIdle();
        // The next pass inserts another contact, which needs the store open again.
        ASSERT_EQ(Store()->Open(1, u"secret"), 0);
    }
}

} // namespace
