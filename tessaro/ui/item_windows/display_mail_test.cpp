#include "tessaro/ui/item_windows/display_mail.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"

#include "tessaro/controller/event_user_network.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/ui/item_windows/item_dates.h"
#include "tessaro/ui/item_windows/item_window_choosers.h"
#include "tessaro/ui/item_windows/test_support/item_windows_fixture.h"
#include "tessaro/ui/item_windows/mail_checks.h"

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

using namespace item_windows_test;

// Adds to the shared fixture the opener script, a network controller over the fixture's store, and
// helpers to build a mail and open its window.
class MailWindowTest : public ItemWindowsTest {
protected:
    MailWindowTest() {
        // The desktop's opener is a script that writes down what it was given.
        opener_ = fixture_.folder.Narrow("opener.sh");
        // The script appends its first argument as one line, so several openings in one test stay
        // readable in order. The log path is in single quotes for the shell.
        std::ofstream(opener_) << "#!/bin/sh\necho \"$1\" >> '" << fixture_.folder.Narrow("opened.txt") << "'\n";
        // A newly written file has no execute permission, and without it the script could not be
        // run as a program.
        chmod(opener_.c_str(), 0755);
        SetShellOpenerForTests(opener_);
    }
    // The opener is a global setting and has to be reset for later tests. Removing the copies here
    // also covers a test that stopped at a failed ASSERT, so its files do not add to the count a
    // later test expects from RemoveHtmlViewFiles.
    ~MailWindowTest() override {
        SetShellOpenerForTests({});
        RemoveHtmlViewFiles();
    }
    // Recipients as address and flag; an address "name=address" gives the display name too.
    tvnItem::CSuperItem Mail(const std::u16string& id, DWORD editable,
                             const std::vector<std::pair<std::u16string, int>>& recipients) {
        tvnItem::CSuperItem item(tvnItem::kKindMail);
        // The pointer leads into item, so everything set through it is part of the item that is
        // stored and returned.
        auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
        mail->SetcId(id);
        mail->SetcIdParent(u"inbox");
        mail->SetcState(1);
        mail->SetcEditable(editable);
        mail->SetcSubject(u"Quarterly figures");
        mail->SetcBody(u"Please find the figures.");
        mail->SetcFrom(u"Zoë");
        mail->SetcFromAdress(u"zoe@example.org");
        mail->SetcImportance(2);
        mail->SetcDateSend(Time64Value(std::int64_t{1700000000}));
        std::vector<tvnItem::CDestItem> to;
        int n = 0;
        for (const auto& [address, flag] : recipients) {
            tvnItem::CDestItem recipient;
            // Gives ids such as m1-r0 and m1-r1. A single character is added to '0', so the suffix
            // is a digit for the first ten recipients only.
            recipient.SetcId(id + u"-r" + std::u16string(1, static_cast<char16_t>(u'0' + n++)));
            const std::size_t equals = address.find(u'=', 1);
            if (equals != std::u16string::npos && address[0] != u'/') {
                recipient.SetcDisplayName(address.substr(0, equals));
                recipient.SetcAdress(address.substr(equals + 1));
            } else {
                recipient.SetcAdress(address);
            }
            recipient.SetcAdressType(u"SMTP");
            recipient.SetcFlag(flag);
            to.push_back(recipient);
        }
        mail->SetcTo(to);
        // An empty id stands for a mail not stored yet, so only a mail with an id goes into the
        // store. Changes a test makes to the returned item afterwards reach the window it opens,
        // but not this stored record.
        if (!id.empty()) {
            EXPECT_EQ(Store()->InsertItem(&item), 0);
        }
        return item;
    }
    // Tests never delete the window; they end it with DestroyWindow or by closing it. Where the
    // window closes itself, they take its HWND beforehand and ask IsWindow about that, not about
    // the pointer.
    CDisplayMail* Open(const tvnItem::CSuperItem& item) {
        auto* window = new CDisplayMail(item, &sync_, &network_);
        EXPECT_TRUE(window->Create());
        window->ShowWindow(SW_SHOW);
        return window;
    }
    // Returns the whole log of the opener script, or an empty string when nothing was opened and
    // the log does not exist.
    std::string Opened() {
        std::ifstream in(fixture_.folder.Narrow("opened.txt"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string opener_;
    // The fixture belongs to the base class, which is constructed first, so its store can be used
    // in this initialiser.
    CEventUserNetwork network_{fixture_.store.get(), nullptr};
};

// Flags 1, 2 and 3 go to the fields 1016, 1018 and 1019. The exact comparisons also prove that the
// recipient with flag 4 appears in none of these three.
TEST_F(MailWindowTest, AReceivedMailIsShownReadOnlyWithItsRecipientsByFlag) {
    CDisplayMail* window = Open(Mail(u"m1", ItemReadOnly, {{u"a@example.org", 1}, {u"b@example.org", 2},
                                                           {u"c@example.org", 3}, {u"d@example.org", 4}}));
    const HWND hwnd = window->m_hWnd;
    EXPECT_EQ(window->GetDlgItemText(1016), u"a@example.org; ");
    EXPECT_EQ(window->GetDlgItemText(1018), u"b@example.org; ");
    EXPECT_EQ(window->GetDlgItemText(1019), u"c@example.org; ");
    EXPECT_EQ(window->GetDlgItemText(1022), u"Zoë  (zoe@example.org)");
    EXPECT_EQ(window->GetWindowText(), u"Quarterly figures - Email");
    EXPECT_EQ(window->GetDlgItemText(1010), u"Reply");
    EXPECT_EQ(window->GetDlgItemText(1025), u"Forward");
    // Only the first 42 characters are compared, since the date follows in the same text and
    // depends on the local time zone. The word "high" comes from the importance 2 that Mail()
    // sets.
    EXPECT_EQ(window->GetDlgItemText(1024).substr(0, 42), u"This message was sent with a high importan");
    // No HTML body: no View in HTML.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, 1026)));
    // Typing into a read-only mail changes nothing.
    window->SetDlgItemText(1023, u"changed");
    // A read-only edit control still accepts text set by a program, so the window itself has to
    // put the old subject back.
    EXPECT_EQ(window->GetDlgItemText(1023), u"Quarterly figures");
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    // The attempted change must not count as a modification either: closing raises no question.
    EXPECT_TRUE(driver_.DialogsShown().empty());
}

// A mail as Linux mail folders give it: bare line feeds, a sender without a name, a
// recipient's name, and only the date it arrived.
TEST_F(MailWindowTest, AReceivedMailShowsItsLinesTheNamesAndTheDateItArrived) {
    tvnItem::CSuperItem item = Mail(u"m1", ItemReadOnly, {{u"Ann Lee=ann@example.org", 1}, {u"bob@example.org", 2}});
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
    // Mixes a bare line feed, a full line end and a trailing line feed. Each must become exactly
    // one CR LF, so the existing pair may not be doubled.
    mail->SetcBody(u"one\ntwo\r\nthree\n");
    mail->SetcFrom(u"");
    // A send time of zero means there is none, which makes the window fall back to the arrival
    // time set on the next line.
    mail->SetcDateSend(Time64Value(std::int64_t{0}));
    mail->SetcDateReciep(Time64Value(std::int64_t{1700000000}));
    CDisplayMail* window = Open(item);
    EXPECT_EQ(window->GetDlgItemText(1020), u"one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(window->GetDlgItemText(1016), u"Ann Lee <ann@example.org>; ");
    EXPECT_EQ(window->GetDlgItemText(1018), u"bob@example.org; ");
    EXPECT_EQ(window->GetDlgItemText(1022), u"zoe@example.org");
    const std::u16string date = LocalDateText(1700000000, false);
    // An empty date would match the end of any text and make the comparison below worthless.
    ASSERT_FALSE(date.empty());
    const std::u16string importance = window->GetDlgItemText(1024);
    // The date must be the end of the text. The min keeps the subtraction from wrapping below zero
    // when the text is shorter than the date; substr would then throw instead of the test
    // reporting a plain mismatch.
    EXPECT_EQ(importance.substr(importance.size() - std::min(importance.size(), date.size())), date)
        << platform::Utf16ToUtf8(importance);
    window->DestroyWindow();
}

TEST_F(MailWindowTest, SendRefusesMissingAndEmptyRecipients) {
    // No recipient at all; then a kept recipient without address before a good one.
    for (const auto& recipients : std::vector<std::vector<std::pair<std::u16string, int>>>{
             {}, {{u"ann@example.org=", 1}, {u"bob@example.org", 1}}}) {
        CDisplayMail* window = Open(Mail(u"", ItemEditable, recipients));
        if (!recipients.empty()) {
            // A recipient without an address is still shown, by its display name. The field
            // therefore looks complete, and the refusal has to come from the kept recipient, not
            // from the visible text.
            EXPECT_EQ(window->GetDlgItemText(1016), u"ann@example.org; bob@example.org; ");
        }
        std::u16string shown;
        AnswerMessage(Ok, &shown);
        EXPECT_FALSE(window->OnSend());
        // What the reply helper records is the message text, a bar and a number. Both rounds must
        // end in the same box, so the number is compared and not the wording.
        EXPECT_NE(shown.find(u"|0x04010049"), std::u16string::npos) << std::string(shown.begin(), shown.end());
        EXPECT_TRUE(host_.sent.empty());
        EXPECT_TRUE(IsWindow(window->m_hWnd));
        window->DestroyWindow();
    }
}

TEST_F(MailWindowTest, SendAsksAtTheThresholdsStoresAndHandsOver) {
    // An X.400 address is not shown (message 1617); typed again by its display name it is kept.
    std::u16string notValid;
    // The box appears while the window is being opened, so the answer must be registered before
    // Open.
    AnswerMessage(Ok, &notValid);
    CDisplayMail* window = Open(Mail(u"", ItemEditable, {{u"bob@example.org=/o=Org/cn=bob", 1}}));
    const HWND hwnd = window->m_hWnd;
    EXPECT_EQ(notValid.substr(0, 36), u"Some email addresses are not valid.\r");
    EXPECT_EQ(window->GetDlgItemText(1025), u"Send");
    EXPECT_EQ(window->GetWindowText(), u"Email");
    EXPECT_EQ(window->GetDlgItemText(1016), u"");
    window->SetDlgItemText(1016, u"bob@example.org");
    window->SetDlgItemText(1023, u"Hello");
    window->SetDlgItemText(1020, u"Body");
    // The invalid address asks 1591: No keeps the mail unsent and the window open.
    std::u16string shown;
    AnswerMessage(No, &shown);
    EXPECT_FALSE(window->OnSend());
    // The box names the kept address and not the typed display name, which shows that the typed
    // text was matched to the original recipient.
    EXPECT_NE(shown.find(u"/o=Org/cn=bob: This email address seems to be invalid."), std::u16string::npos);
    EXPECT_TRUE(host_.sent.empty());
    // Three attachments over 2 MiB ask 1592.
    window->SetDlgItemText(1016, u"carol@example.org");
    // The sizes are 2097151, 1 and 1, together 2097153: one byte above 2 MiB (2097152). The first
    // with just one of the others would only reach the limit, so all three have to be counted.
    std::vector<tvnItem::CAttachedItem> attachments(3);
    for (int i = 0; i < 3; ++i) {
        attachments[static_cast<std::size_t>(i)].SetcId(u"att" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
        attachments[static_cast<std::size_t>(i)].SetcName(u"part.bin");
        attachments[static_cast<std::size_t>(i)].SetcSize(i == 0 ? 2097152 - 1 : 1);
    }
    // The attachments are put straight into the window's own copy of the mail, which is what
    // OnSend works from.
    dynamic_cast<tvnItem::CMailItem*>(window->GetItemCopy()->GetItem())->SetcAttachedFiles(attachments);
    AnswerMessage(No, &shown);
    EXPECT_FALSE(window->OnSend());
    EXPECT_NE(shown.find(u"larger than 2 MB"), std::u16string::npos);
    AnswerMessage(Yes);
    // One answer is enough here: the valid address typed above replaced the doubtful one, so only
    // the size question is left.
    EXPECT_TRUE(window->OnSend());
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    ASSERT_EQ(host_.sent.size(), 1u);
    // The mail had no id when it was opened, so a non-empty one shows it was stored before being
    // handed over.
    const std::u16string id = host_.sent[0].GetId();
    EXPECT_FALSE(id.empty());
    auto stored = Committed(id, tvnItem::kKindMail);
    ASSERT_TRUE(stored);
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(stored->GetItem());
    EXPECT_EQ(mail->GetcSubject(), u"Hello");
    tvnDB::SuperItemList recipients;
    Store()->GetItemList(recipients, id, 2, tvnItem::kKindDest);
    // Only the last typed recipient may be stored. The one the mail was opened with has been
    // replaced, not kept beside it.
    ASSERT_EQ(recipients.size(), 1u);
    EXPECT_EQ(dynamic_cast<const tvnItem::CDestItem*>(recipients.front().GetItem())->GetcAdress(), u"carol@example.org");
}

TEST_F(MailWindowTest, SaveAndCloseStoresAndAFailedSaveSaysSoAndStays) {
    CDisplayMail* window = Open(Mail(u"", ItemEditable, {}));
    const HWND hwnd = window->m_hWnd;
    window->SetDlgItemText(1023, u"Draft");
    // With the store closed the save must fail, which is how the error path is reached.
    Store()->Close(0);
    std::u16string shown;
    AnswerMessage(Ok, &shown);
    // The same buttons serve both modes: 1010 is Reply in a read-only mail but saves and closes
    // here, just as 1025 changes from Forward to Send.
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1010));
    driver_.RunUntilIdle();
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_NE(shown.find(u"|0x"), std::u16string::npos);
    ASSERT_EQ(fixture_.Reopen(), 0);
    // The window was given the address of sync_, so the controller for the reopened store is
    // assigned into the same object instead of being created elsewhere.
    sync_ = CEventUserSync(fixture_.store.get());
    AnswerMessage(Ok, &shown);
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1010));
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(shown.substr(0, shown.find(u'|')), u"This message has been saved");
}

TEST_F(MailWindowTest, SaveOrCloseWhileSendAsksKeepsTheMailBeingWritten) {
    // The question about an invalid address is owned by the main window: the
    // mail window still takes a click on Save or a close meanwhile.
    for (const bool close : {false, true}) {
        CDisplayMail* window = Open(Mail(u"", ItemEditable, {}));
        const HWND hwnd = window->m_hWnd;
        window->SetDlgItemText(1016, u"not an address");
        window->SetDlgItemText(1023, u"Unsent");
        // The callback runs while the question is still open. It first saves or closes the mail
        // window, and only then answers No, so the click or close arrives in the middle of OnSend.
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            if (close)
                SendMessageW(hwnd, WM_CLOSE, 0, 0);
            else
                driver_.ClickItem(hwnd, 1010);
            driver_.ClickItem(box, No);
        });
        ASSERT_TRUE(driver_.ClickItem(hwnd, 1025));
        driver_.RunUntilIdle();
        // The mail must survive both the interruption and the No: window still open, text intact,
        // nothing sent.
        ASSERT_TRUE(IsWindow(hwnd)) << close;
        EXPECT_EQ(window->GetDlgItemText(1023), u"Unsent");
        EXPECT_TRUE(host_.sent.empty());
        window->DestroyWindow();
    }
}

TEST_F(MailWindowTest, AnImportanceTheComboDoesNotListIsSavedAsItWas) {
    for (const int importance : {0, 2, 5}) {
        tvnItem::CSuperItem item = Mail(u"", ItemEditable, {{u"bob@example.org", 1}});
        // Replaces the 2 that Mail() sets, so that each round starts with its own value.
        dynamic_cast<tvnItem::CMailItem*>(item.GetItem())->SetcImportance(importance);
        CDisplayMail* window = Open(item);
        window->SetDlgItemText(1023, u"Draft");
        // A successful save also shows a box, so it needs an answer.
        AnswerMessage(Ok);
        ASSERT_EQ(window->SaveMail(), 0);
        auto stored = Committed(window->GetId(), tvnItem::kKindMail);
        ASSERT_TRUE(stored);
        EXPECT_EQ(dynamic_cast<tvnItem::CMailItem*>(stored->GetItem())->GetcImportance(), importance);
        // The window's copy is checked as well as the store, because a later save would start from
        // that copy.
        EXPECT_EQ(dynamic_cast<tvnItem::CMailItem*>(window->GetItemCopy()->GetItem())->GetcImportance(), importance);
        window->DestroyWindow();
    }
}

TEST_F(MailWindowTest, AttachmentsAreListedNewestFirstAndOpenedFromTemp) {
    tvnItem::CSuperItem item = Mail(u"m1", ItemReadOnly, {{u"a@example.org", 1}});
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
    std::vector<tvnItem::CAttachedItem> attachments(2);
    const std::string bytes = "report data";
    attachments[0].SetcId(u"A");
    attachments[0].SetcName(u"../../A.txt");
    attachments[0].SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // 1572864 bytes are exactly 1.5 MiB and show as 1 MB; one byte more, as in the second
    // attachment, shows as 2 MB. An exact half is rounded down. The label follows this field and
    // not the 11 bytes of data.
    attachments[0].SetcSize(1572864);
    attachments[1].SetcId(u"B");
    attachments[1].SetcName(u"B.bin");
    attachments[1].SetcSize(1572865);
    mail->SetcAttachedFiles(attachments);
    mail->SetcHasAttached(2);
    CDisplayMail* window = Open(item);
    CVistaList& list = window->AttachmentList();
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 0), u"B.bin ( 2 MB )");
    EXPECT_EQ(list.GetItemText(1, 0), u"../../A.txt ( 1 MB )");
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    const std::u16string path = window->OpenSelectedAttachment();
    // The label keeps the name as received, but the file name loses its "../../", so the copy
    // lands directly in Temp and cannot climb out of it.
    EXPECT_EQ(path, host_.tempFolder + u"/A.txt");
    EXPECT_NE(Opened().find("Temp/A.txt"), std::string::npos);
    window->DestroyWindow();
    // The store keeps its data enciphered: the plain copy goes at the program's exit.
    EXPECT_EQ(RemoveHtmlViewFiles(), 1);
    EXPECT_FALSE(std::filesystem::exists(std::string(path.begin(), path.end())));
}

TEST_F(MailWindowTest, AnAttachmentWhoseSizeFieldLiesIsWrittenWhole) {
    // The size field comes from another column (or a peer) than the data: the
    // data decides how much is written.
    std::string bytes(200000, '\0');
    // The pattern repeats every 256 bytes and contains zero bytes, so a copy that is cut short,
    // shifted or ended at a zero does not compare equal.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    // Claims nothing, far too little, 2^40 bytes and the largest 64-bit value, against 200000 real
    // bytes.
    for (const std::uint64_t claimed :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        tvnItem::CSuperItem item = Mail(u"", ItemReadOnly, {{u"a@example.org", 1}});
        auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
        std::vector<tvnItem::CAttachedItem> attachments(1);
        attachments[0].SetcId(u"A");
        attachments[0].SetcName(u"data.bin");
        attachments[0].SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        // Set after the data, so the false size is the one that remains.
        attachments[0].SetcDataSize(claimed);
        mail->SetcAttachedFiles(attachments);
        mail->SetcHasAttached(1);
        CDisplayMail* window = Open(item);
        window->AttachmentList().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        const std::u16string path = window->OpenSelectedAttachment();
        ASSERT_FALSE(path.empty()) << claimed;
        std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
        std::stringstream written;
        written << in.rdbuf();
        // Compared inside EXPECT_TRUE so that a failure prints the claimed and written sizes, not
        // 200000 bytes of binary data.
        EXPECT_TRUE(written.str() == bytes) << claimed << ": " << written.str().size();
        // Removed in each round, so the next one cannot read the copy left by this one.
        std::filesystem::remove(std::string(path.begin(), path.end()));
        window->DestroyWindow();
    }
}

TEST_F(MailWindowTest, ViewInHtmlWritesUtf8IntoTempAndOpensIt) {
    tvnItem::CSuperItem item = Mail(u"m1", ItemReadOnly, {{u"a@example.org", 1}});
    dynamic_cast<tvnItem::CMailItem*>(item.GetItem())->SetcHTMLBody(u"<p>caf\u00E9 \u65E5\u672C</p>");
    CDisplayMail* window = Open(item);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window->m_hWnd, 1026)));
    const std::u16string path = window->OnHtmlView();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.substr(0, host_.tempFolder.size()), host_.tempFolder);
    std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The charset line is put in front of the body so a browser reads the bytes as UTF-8: é is
    // written as C3 A9, and the two Japanese characters take three bytes each.
    EXPECT_EQ(text.str(), "<meta charset=\"utf-8\">\n<p>caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC</p>");
    EXPECT_NE(Opened().find("tempHTML"), std::string::npos);
    window->DestroyWindow();
    EXPECT_EQ(RemoveHtmlViewFiles(), 1);
}

// The profile names its temporary folder in the Windows form ("D:\\...\\Temp"): the copy
// goes into that folder on the disk, never into a folder of that literal name in the
// working folder.
TEST_F(MailWindowTest, ViewInHtmlWritesIntoTheProfileTempFolderNamedInWindowsForm) {
    const std::filesystem::path temp = fixture_.folder.Narrow("Profile/Temp");
    host_.tempFolder = platform::ToWindowsPath(temp);
    // Makes sure the folder name really is in Windows form; without a backslash the checks below
    // would prove nothing.
    ASSERT_NE(host_.tempFolder.find(u'\\'), std::u16string::npos);
    tvnItem::CSuperItem item = Mail(u"m1", ItemReadOnly, {{u"a@example.org", 1}});
    dynamic_cast<tvnItem::CMailItem*>(item.GetItem())->SetcHTMLBody(u"<p>figures</p>");
    CDisplayMail* window = Open(item);
    const std::u16string written = window->OnHtmlView();
    window->DestroyWindow();
    ASSERT_FALSE(written.empty());
    const std::filesystem::path path = platform::Utf16ToUtf8(written);
    EXPECT_EQ(path.parent_path(), temp);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_NE(Opened().find(temp.string()), std::string::npos);
    // Used as a plain Linux path, the Windows form would be one relative name containing
    // backslashes. No such entry may have appeared in the working folder.
    EXPECT_FALSE(std::filesystem::exists(platform::Utf16ToUtf8(host_.tempFolder)));
    EXPECT_EQ(RemoveHtmlViewFiles(), 1);
}

// With no browser nor viewer, the user learns that nothing opened and where the copy is.
TEST_F(MailWindowTest, ACopyThatNothingOpensIsToldToTheUser) {
    // Overwriting the script keeps its execute permission, so no second chmod is needed. It now
    // ends with a failure code and logs nothing.
    std::ofstream(opener_) << "#!/bin/sh\nexit 3\n";
    tvnItem::CSuperItem item = Mail(u"m1", ItemReadOnly, {{u"a@example.org", 1}});
    dynamic_cast<tvnItem::CMailItem*>(item.GetItem())->SetcHTMLBody(u"<p>figures</p>");
    CDisplayMail* window = Open(item);
    std::u16string told;
    AnswerMessage(Ok, &told);
    const std::u16string written = window->OnHtmlView();
    window->DestroyWindow();
    ASSERT_FALSE(written.empty());
    EXPECT_NE(told.find(u"No program"), std::u16string::npos) << platform::Utf16ToUtf8(told);
    EXPECT_NE(told.find(written), std::u16string::npos) << platform::Utf16ToUtf8(told);
    // The failed opening leaves the copy in place, as the path in the message requires, and it is
    // still counted for removal.
    EXPECT_EQ(RemoveHtmlViewFiles(), 1);
}

} // namespace

namespace {

using namespace item_windows_test;

// Same setup as MailWindowTest, under its own name for the tests that add and remove attachments.
class MailAttachmentTest : public MailWindowTest {};

TEST_F(MailAttachmentTest, ChosenFilesAreAttachedAndTheDeleteKeyRemovesThem) {
    const auto file = fixture_.folder.Write("chosen/notes.txt", "some notes\n");
    std::vector<std::u16string> offered = {fixture_.folder.Wide("chosen/notes.txt")};
    ItemWindowChoosers choosers;
    // Stands in for the file dialog: it checks the title, fills in the chosen paths and returns 0.
    // It refers to the local offered, so it must not outlive this test.
    choosers.openFiles = [&](const std::u16string& title, std::vector<std::u16string>& chosen, CWnd*) {
        EXPECT_EQ(title, u"Please select the files you would like to attach.");
        chosen = offered;
        return 0;
    };
    SetItemWindowChoosers(choosers);
    CDisplayMail* window = Open(Mail(u"", ItemEditable, {}));
    const HWND hwnd = window->m_hWnd;
    ASSERT_TRUE(driver_.ClickItem(hwnd, 1001));
    CVistaList& list = window->AttachmentList();
    ASSERT_EQ(list.GetItemCount(), 1);
    // The file holds "some notes" and a line feed, 11 bytes, and a size this small is shown in
    // bytes.
    EXPECT_EQ(list.GetItemText(0, 0), u"notes.txt ( 11 Byte )");
    EXPECT_TRUE(window->IsModified());
    // The right-click menu offers Delete in compose mode.
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // Registered before the right click, because the menu has to be answered while it is open.
    driver_.WhenPopupMenuAppears(CDisplayMail::CommandRemoveAttachment);
    ASSERT_TRUE(driver_.RightClick(list.m_hWnd, POINT{5, 5}));
    driver_.RunUntilIdle();
    EXPECT_EQ(list.GetItemCount(), 0);
    // Removing with nothing selected says so.
    std::u16string shown;
    AnswerMessage(Ok, &shown);
    window->RemoveItems();
    EXPECT_EQ(shown.substr(0, shown.find(u'|')), u"Please select an item");
    // The choosers are a global setting; they are cleared before the local variable they refer to
    // goes out of scope.
    SetItemWindowChoosers({});
    window->DestroyWindow();
}

TEST_F(MailAttachmentTest, InReadModeTheKeyRemovesFromTheCopyOnlyAndNoMenuShows) {
    tvnItem::CSuperItem item = Mail(u"m1", ItemReadOnly, {{u"a@example.org", 1}});
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
    std::vector<tvnItem::CAttachedItem> attachments(1);
    attachments[0].SetcId(u"A");
    attachments[0].SetcName(u"A.bin");
    attachments[0].SetcSize(10);
    mail->SetcAttachedFiles(attachments);
    mail->SetcHasAttached(1);
    CDisplayMail* window = Open(item);
    const HWND hwnd = window->m_hWnd;
    CVistaList& list = window->AttachmentList();
    ASSERT_EQ(list.GetItemCount(), 1);
    ASSERT_TRUE(driver_.RightClick(list.m_hWnd, POINT{5, 5}));
    // The right click must not open a menu in a read-only mail.
    EXPECT_EQ(driver_.UnexpectedPopupMenus(), 0);
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // Builds by hand the notification a list view sends to its parent for a key press, so the
    // window's handler runs without keyboard focus. The control id 1108 is needed in both the
    // header and the message for it to be routed there.
    NMLVKEYDOWN key{};
    key.hdr.hwndFrom = list.m_hWnd;
    key.hdr.idFrom = 1108;
    key.hdr.code = LVN_KEYDOWN;
    key.wVKey = VK_DELETE;
    SendMessageW(hwnd, WM_NOTIFY, 1108, reinterpret_cast<LPARAM>(&key));
    EXPECT_EQ(list.GetItemCount(), 0);
    // Nothing is stored and closing asks nothing.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    // Removing a row in a read-only mail does not make closing ask whether to save.
    EXPECT_TRUE(driver_.DialogsShown().empty());
}

} // namespace
