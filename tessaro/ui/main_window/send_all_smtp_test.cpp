// Send All from the outbox, end to end: the main window's command, the
// controller's sending, the SMTP client and a real SMTP server on the loopback,
// with the real progress window and message boxes.

#include "platform/text/encoding.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/window.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/internet/mail_socket.h"
#include "tessaro/internet/test_support/smtp_server.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/ui/dialogs/controller_windows.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/user_warning_sink.h"
#include "tessaro/ui/main_window/ihm_dlg.h"
#include "tessaro/ui/main_window/ihm_dlg_commands.h"
#include "tessaro/ui/main_window/test_support/main_window_fixture.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using main_window_test::MainWindowTest;
using tvnItem::CSuperItem;

// One mail put into the outbox.
struct OutgoingMail {
    // Also the beginning of the recipients' and the attachment's ids. It must not start with
    // "mail": the clean-up between the refusal cases keeps items with such ids.
    std::u16string id;
    std::u16string subject;
    std::u16string body;
    // Needs at least one address where the server's fields are compared, because the first one is
    // read without a check.
    std::vector<std::u16string> to;
    std::vector<std::u16string> cc;
    std::u16string attachmentName; // none when empty
    std::string attachment;
};

std::string Utf8Of(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// Every byte value, and lines a careless encoder would break: a dot alone, CR LF, a lone LF.
std::string AttachmentBytes() {
    std::string bytes;
    // The first byte is zero, so the result has to be passed on with its length, never as a C
    // string.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    // 5263 bytes in all: 256, then 5, 5000 and 2. The run of x makes one line far beyond the 998
    // characters SMTP allows, and the text ends in a dot with no line end after it.
    return bytes + "\r\n.\r\n" + std::string(5000, 'x') + "\n.";
}

// The envelope recipients the server should note for the mail, one a line.
std::string EnvelopeOf(const OutgoingMail& mail) {
    // The order counts, as the result is compared with the server's note as one string: To first,
    // then Cc. Blind copies are not part of OutgoingMail, so a caller that has one appends its
    // line at the end.
    std::string envelope;
    for (const std::u16string& address : mail.to)
        envelope += Utf8Of(address) + "\n";
    for (const std::u16string& address : mail.cc)
        envelope += Utf8Of(address) + "\n";
    return envelope;
}

// The main window's profile with an outbox and sent items beside the inbox and
// trash, the outgoing server on the loopback, the controller of the program
// with the program's own progress window and message boxes.
class SendAllSmtpTest : public MainWindowTest {
protected:
    // The folders go into the store before a test creates its window, whose tree must list the
    // outbox by the name given here. The account names only the host; the port differs from server
    // to server, so each test sets it through SetPlainSmtpPortForTests.
    SendAllSmtpTest() {
        StartWinsock();
        Folder(u"OUTBOX", u"ROOT", u"Outbox", 2, 4);
        Folder(u"SENT", u"ROOT", u"Sent Items", 2, 5);
        manager_.Initialize(nullptr, nullptr, Store());
        profile_->SetSMTPAccount(u"ann@example.com", u"Ann", u"127.0.0.1", u"USE_SMTP", u"", u"", false, 0);
        controller_.SetDB(Store(), profile_->GetIdListStorage(), profile_->GetAccountStorage());
        gActionManager = &controller_;
        RegisterUserWarnings(&warnings_);
    }
    // Clears the process-wide pointers while the objects they point to still exist, since members
    // are destroyed after this body. The port and the transfer state are static as well and would
    // otherwise carry over into the next test.
    ~SendAllSmtpTest() override {
        RegisterUserWarnings(nullptr);
        gActionManager = nullptr;
        ActionManager::SetPlainSmtpPortForTests(25);
        MailTransfer() = MailTransferState{};
    }

    // Builds the mail as a stored item with its recipients and, if it has a name, its attachment.
    // The check at the end is fatal, which is why this returns void; a failure there leaves this
    // helper but not the calling test.
    void PutInOutbox(const OutgoingMail& outgoing, const std::vector<std::u16string>& bcc = {}) {
        CSuperItem item(tvnItem::kKindMail);
        item.SetcId(outgoing.id);
        item.SetcIdParent(u"OUTBOX");
        // Points into the item, so the changes made through it are what InsertItem stores at the
        // end.
        auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
        mail->SetcSubject(outgoing.subject);
        mail->SetcBody(outgoing.body);
        mail->SetcRelayState(1);
        std::vector<tvnItem::CDestItem> recipients;
        // The number beside each list becomes the recipient's flag: 1 for To, 2 for Cc, 3 for a
        // blind copy. The lists are walked in that order, which is also the order expected in the
        // server's envelope.
        for (const auto& [addresses, kind] :
             {std::pair{&outgoing.to, 1}, std::pair{&outgoing.cc, 2}, std::pair{&bcc, 3}}) {
            for (const std::u16string& address : *addresses) {
                tvnItem::CDestItem recipient;
                // Unique within a mail only while no address stands twice in its lists.
                recipient.SetcId(outgoing.id + u"-" + address);
                recipient.SetcIdParent(outgoing.id);
                recipient.SetcAdress(address);
                recipient.SetcSMTPAdress(address);
                recipient.SetcAdressType(u"SMTP");
                recipient.SetcFlag(kind);
                recipients.push_back(recipient);
            }
        }
        mail->SetcTo(recipients);
        if (!outgoing.attachmentName.empty()) {
            tvnItem::CAttachedItem attachment;
            attachment.SetcId(outgoing.id + u"-attachment");
            attachment.SetcIdParent(outgoing.id);
            attachment.SetcName(outgoing.attachmentName);
            attachment.SetcDisplayName(outgoing.attachmentName);
            // Passed with its size, because the bytes may contain zeros.
            attachment.SetcRawData(reinterpret_cast<const unsigned char*>(outgoing.attachment.data()),
                                   outgoing.attachment.size());
            attachment.SetcSize(outgoing.attachment.size());
            mail->AddcAttachedFiles(attachment);
            mail->SetcHasAttached(1);
        }
        ASSERT_EQ(Store()->InsertItem(&item), 0);
    }

    // A multiset, so that two mails with the same subject count as two; the blind copy test relies
    // on it.
    std::multiset<std::u16string> SubjectsIn(const std::u16string& folder) {
        tvnDB::SuperItemList list;
        Store()->GetItemList(list, folder, 6, tvnItem::kKindMail);
        std::multiset<std::u16string> subjects;
        for (const CSuperItem& item : list)
            subjects.insert(dynamic_cast<const tvnItem::CMailItem*>(item.GetItem())->GetcSubject());
        return subjects;
    }

    // The bytes of each attachment of the stored mail with that subject in the folder.
    std::vector<std::string> StoredAttachments(const std::u16string& folder, const std::u16string& subject) {
        // Takes the first mail with the subject. The answer is empty when there is no such mail,
        // when it cannot be loaded and when it has no attachment, so a comparison with an expected
        // attachment fails in all three cases.
        tvnDB::SuperItemList list;
        Store()->GetItemList(list, folder, 6, tvnItem::kKindMail);
        for (const CSuperItem& listed : list) {
            if (dynamic_cast<const tvnItem::CMailItem*>(listed.GetItem())->GetcSubject() != subject)
                continue;
            // The listed item serves only to find the id; the attachments are read from a second,
            // separately loaded copy of the mail.
            CSuperItem mail(tvnItem::kKindMail);
            int state = 0;
            // Two answers to check: the return value says whether the search itself worked, the
            // state whether it found the mail.
            if (Store()->SearchItem(listed.GetId(), &mail, &state, 1) != 0 || state != tvnDB::kSearchFound)
                return {};
            std::vector<tvnItem::CAttachedItem> attachments;
            dynamic_cast<const tvnItem::CMailItem*>(mail.GetItem())->GetcAttachedFiles(attachments);
            std::vector<std::string> bytes;
            for (const tvnItem::CAttachedItem& attachment : attachments) {
                const std::vector<unsigned char> data = attachment.DecodedData();
                bytes.emplace_back(data.begin(), data.end());
            }
            return bytes;
        }
        return {};
    }

    // The list's mail rows, by subject.
    std::multiset<std::u16string> ListedSubjects(CIHMDlg& dialog) {
        // The rows give only ids, so each subject is looked up in the store. A row whose mail the
        // store does not find adds nothing to the result.
        std::multiset<std::u16string> subjects;
        for (int row : MailRows(dialog)) {
            CSuperItem mail(tvnItem::kKindMail);
            mail.SetcId(dialog.List().GetItemText(row, dialog.List().IdColumn()));
            int state = 0;
            if (Store()->SearchItem(&mail, &state, 6) == 0 && state == tvnDB::kSearchFound)
                subjects.insert(dynamic_cast<const tvnItem::CMailItem*>(mail.GetItem())->GetcSubject());
        }
        return subjects;
    }

    // The server's message numbers by subject.
    static std::map<std::string, int> ReceivedBySubject(const tvn::mailtest::SmtpServer& server) {
        // Message numbers start at 1, and the first one with empty fields ends the walk. The
        // subject is the first line of the fields. Of two messages with one subject the later
        // number wins, so the map's size counts subjects, and tests that compare it with a number
        // of mails need distinct ones.
        std::map<std::string, int> received;
        for (int number = 1; !server.Fields(number).empty(); ++number)
            received[server.Fields(number).substr(0, server.Fields(number).find('\n'))] = number;
        return received;
    }

    // Runs Send All with the outbox chosen, as the user does from the Edit menu;
    // answers the texts of the message boxes it showed.
    std::vector<std::u16string> SendAllFromTheOutbox(CIHMDlg& dialog) {
        // The mail view has to be shown first, as the tree is searched for the outbox afterwards.
        // Only the top level is walked, from the first item along its siblings.
        dialog.OnEmail(1);
        CTreeCtrl& tree = dialog.Tree();
        for (HTREEITEM item = tree.GetRootItem(); item != nullptr; item = tree.GetNextSiblingItem(item)) {
            if (tree.GetItemText(item) == u"Outbox")
                tree.SelectItem(item);
        }
        // Lets the work that the selection set off finish, so that the command finds the outbox
        // chosen.
        driver_.RunUntilIdle();
        // Emptied because a test may send more than once. It is a member and not a local variable
        // because the handler below writes to it and, if no box comes, may outlast this call.
        told_.clear();
        // A second box would come unscripted: the driver records it as unexpected.
        driver_.WhenDialogAppears(118, [this](HWND box) {
            // Starts out zeroed, so a failed read gives an empty text; a text of more than 1023
            // characters is cut.
            char16_t text[1024] = {};
            GetDlgItemTextW(box, MessageTextEdit, text, 1024);
            told_.push_back(text);
            EndDialog(box, IDOK);
        });
        // Sent as a chosen menu entry would arrive, so the window's own command routing is tested
        // too.
        dialog.SendMessage(WM_COMMAND, 32808, 0);
        // Work the command left in the queue has to run before the caller looks at the store, the
        // list and the server.
        driver_.RunUntilIdle();
        return told_;
    }

    // Lies under the fixture's temporary folder; the servers get their certificate file from here.
    tvn::loopback::TestCertificates certificates_{root_.path() / "certificates"};
    std::vector<std::u16string> told_;
    ControllerDialogs controllerDialogs_;
    DialogUserWarnings warnings_;
    ActionManager controller_;
};

TEST_F(SendAllSmtpTest, EveryMailOfTheOutboxReachesTheServerWholeAndGoesToSentItems) {
    tvn::mailtest::SmtpServer server(root_.path() / "smtp", certificates_.ServerFile(), {});
    ActionManager::SetPlainSmtpPortForTests(server.port);
    const OutgoingMail mails[] = {
        {u"out1", u"Quarterly figures", u"Hello Bob,\r\n.\r\nThe figures are attached.\r\nAnn", {u"bob@example.com"}, {},
         u"figures.bin", AttachmentBytes()},
        {u"out2", u"Lunch on Friday", u"Shall we?", {u"cy@example.com"}, {u"dee@example.com"}, u"", ""},
        // Texts beyond ASCII, in the subject, the body and the attachment's name.
        {u"out3", u"Résumé — تقرير", u"Bonjour Ève,\r\nمرحبا بكم", {u"eve@example.com"}, {}, u"تقرير.txt",
         "donn\xc3\xa9" "es"},
    };
    // The lunch goes to a blind copy too.
    const std::u16string blind = u"fay@example.com";
    // Only the second mail has a blind copy, handed over separately so that EnvelopeOf does not
    // know of it.
    for (const OutgoingMail& mail : mails)
        PutInOutbox(mail, mail.id == u"out2" ? std::vector<std::u16string>{blind} : std::vector<std::u16string>{});
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));

    EXPECT_EQ(SendAllFromTheOutbox(dialog), std::vector<std::u16string>{}) << "nothing to tell";

    const std::map<std::string, int> received = ReceivedBySubject(server);
    // Fatal, because a missing subject would make the lookups below pointless. The three subjects
    // differ, so three entries mean three mails.
    ASSERT_EQ(received.size(), std::size(mails));
    for (const OutgoingMail& mail : mails) {
        SCOPED_TRACE(Utf8Of(mail.subject));
        ASSERT_EQ(received.count(Utf8Of(mail.subject)), 1u);
        const int number = received.at(Utf8Of(mail.subject));
        // For the second mail that makes three lines: the To address, the Cc address, then the
        // blind copy's.
        EXPECT_EQ(server.Recipients(number), EnvelopeOf(mail) + (mail.id == u"out2" ? Utf8Of(blind) + "\n" : ""));
        // Subject, sender, first recipient, then whether a lone LF was seen. The first attachment
        // contains lone LFs, so "no" also shows that it did not travel as raw bytes.
        EXPECT_EQ(server.Fields(number),
                  Utf8Of(mail.subject) + "\nAnn <ann@example.com>\n" + Utf8Of(mail.to.front()) + "\nbare-lf no\n");
        if (!mail.cc.empty()) {
            EXPECT_NE(server.Message(number).find("Cc: " + Utf8Of(mail.cc.front())), std::string::npos);
        }
        // Searched in the whole message as received, headers included, and in every mail, not just
        // the one with the blind copy.
        EXPECT_EQ(server.Message(number).find(Utf8Of(blind)), std::string::npos) << "a blind copy stays blind";
        const std::string body = Utf8Of(mail.body);
        if (mail.attachmentName.empty()) {
            EXPECT_EQ(server.Parts(number), "0\ttext/plain\t\n");
            // The line end the data needs before its closing dot.
            EXPECT_EQ(server.Part(number, 0), body + "\r\n");
            continue;
        }
        EXPECT_EQ(server.Parts(number),
                  "0\ttext/plain\t\n1\tapplication/octet-stream\t" + Utf8Of(mail.attachmentName) + "\n");
        // The line end before a delimiter belongs to the delimiter.
        EXPECT_EQ(server.Part(number, 0), body);
        EXPECT_EQ(server.Part(number, 1), mail.attachment) << "the attachment byte for byte";
    }
    EXPECT_TRUE(SubjectsIn(u"OUTBOX").empty());
    EXPECT_EQ(SubjectsIn(u"SENT"),
              (std::multiset<std::u16string>{u"Quarterly figures", u"Lunch on Friday", u"Résumé — تقرير"}));
    EXPECT_EQ(StoredAttachments(u"SENT", u"Quarterly figures"), std::vector<std::string>{AttachmentBytes()})
        << "the sent copy keeps its attachment";
    // Message 1429 is the subject a failure report in the inbox would have.
    EXPECT_TRUE(SubjectsIn(u"INBOX").count(GetLocalizedString(1429)) == 0) << "no failure report";
    EXPECT_TRUE(ListedSubjects(dialog).empty()) << "the outbox shown empty";
    // The busy count and the transfer flag must both be released, not only the mails moved.
    EXPECT_EQ(manager_.cBusy, 0);
    EXPECT_FALSE(MailTransfer().sending);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    dialog.DestroyWindow();
}

// The outgoing server set up through the menu's outgoing email settings is the one the
// outbox's mail then reaches, from the sender given there.
TEST_F(SendAllSmtpTest, TheOutgoingServerSetUpFromTheMenuSendsTheOutbox) {
    // Blanks the account the fixture set up, so the mail can only reach the server with what the
    // dialog stores.
    profile_->SetSMTPAccount(u"", u"", u"", u"", u"", u"", false, 0);
    tvn::mailtest::SmtpServer server(root_.path() / "smtp", certificates_.ServerFile(), {});
    ActionManager::SetPlainSmtpPortForTests(server.port);
    PutInOutbox({u"out1", u"Set up from the menu", u"Hello", {u"bob@example.com"}, {}, u"", ""});
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    // Scripted before the command is sent, because the dialog is shown while SendMessage is still
    // running.
    WhenTheOutgoingServerDialogAppears(u"Ann", u"ann@example.com", u"127.0.0.1");
    dialog.SendMessage(WM_COMMAND, 32851, 0);

    EXPECT_EQ(SendAllFromTheOutbox(dialog), std::vector<std::u16string>{}) << "nothing to tell";
    const std::map<std::string, int> received = ReceivedBySubject(server);
    ASSERT_EQ(received.count("Set up from the menu"), 1u);
    EXPECT_EQ(server.Fields(received.at("Set up from the menu")),
              "Set up from the menu\nAnn <ann@example.com>\nbob@example.com\nbare-lf no\n");
    EXPECT_TRUE(SubjectsIn(u"OUTBOX").empty());
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    dialog.DestroyWindow();
}

TEST_F(SendAllSmtpTest, AnEmptyOutboxIsSaidToBeEmptyAndNothingIsSent) {
    tvn::mailtest::SmtpServer server(root_.path() / "smtp", certificates_.ServerFile(), {});
    ActionManager::SetPlainSmtpPortForTests(server.port);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    // Exactly one box, with message 569; an additional one would be recorded by the driver as
    // unexpected.
    EXPECT_EQ(SendAllFromTheOutbox(dialog), std::vector<std::u16string>{GetLocalizedString(569)});
    EXPECT_TRUE(ReceivedBySubject(server).empty());
    EXPECT_TRUE(SubjectsIn(u"SENT").empty());
    // The fixture's inbox starts with three mails; a failure report would be a fourth.
    EXPECT_EQ(SubjectsIn(u"INBOX").size(), 3u) << "no report";
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

// What the server refuses, or a server that goes away, leaves the mail in the
// outbox whole, tells the user once and reports it in the inbox; the next Send
// All delivers it.
TEST_F(SendAllSmtpTest, AMailTheServerDidNotTakeStaysInTheOutboxAndTheUserIsTold) {
    struct Case {
        const char* what;
        std::vector<std::string> serverOptions;
        std::vector<OutgoingMail> mails;
        std::size_t delivered;
    };
    const std::u16string body = u"Body";
    // Delivered is what the first server takes, so 2, 1 and 1 mails are left for the second
    // attempt. The subjects must differ across all cases, since the accepting server is asked by
    // subject over the whole run.
    const Case cases[] = {
        {"recipients refused",
         {"--refuse", "bob@example.com"},
         {{u"r1", u"To Bob", body, {u"bob@example.com"}, {}, u"", ""},
          // One refused recipient and the client gives up the whole mail.
          {u"r2", u"To Cy and Bob", body, {u"cy@example.com", u"bob@example.com"}, {}, u"", ""}},
         0},
        {"the message refused after its data", {"--refuse-data"},
         {{u"r3", u"Refused whole", body, {u"cy@example.com"}, {}, u"r3.bin", "three"}}, 0},
        {"the server gone with the second mail's data", {"--vanish-at-data", "2"},
         {{u"g1", u"First of two", body, {u"cy@example.com"}, {}, u"g1.bin", AttachmentBytes()},
          {u"g2", u"Second of two", body, {u"dee@example.com"}, {}, u"g2.bin", "second"}},
         1},
    };
    // Takes every mail: the next Send All goes there.
    tvn::mailtest::SmtpServer accepting(root_.path() / "accepting", certificates_.ServerFile(), {});
    // The accepting server keeps its messages from case to case: its total grows from 2 to 3 to 4,
    // and only the difference belongs to the current case.
    std::size_t acceptedBefore = 0;
    int serverNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the block because it is needed after the refusing server and the first
        // window are gone.
        std::set<std::u16string> left;
        {
            // A new server for each case, with a folder of its own, so no message from the case
            // before is counted.
            tvn::mailtest::SmtpServer server(root_.path() / ("smtp" + std::to_string(++serverNumber)),
                                             certificates_.ServerFile(), c.serverOptions);
            ActionManager::SetPlainSmtpPortForTests(server.port);
            for (const OutgoingMail& mail : c.mails)
                PutInOutbox(mail);
            CIHMDlg dialog;
            ASSERT_TRUE(dialog.Create(MainWindowTemplate));
            const std::vector<std::u16string> told = SendAllFromTheOutbox(dialog);

            const std::map<std::string, int> received = ReceivedBySubject(server);
            EXPECT_EQ(received.size(), c.delivered);
            std::multiset<std::u16string> sent;
            for (const OutgoingMail& mail : c.mails) {
                // Sorted by what the server really received; the next check then ties the number
                // left to the case's expected count.
                if (received.count(Utf8Of(mail.subject)) != 0)
                    sent.insert(mail.subject);
                else
                    left.insert(mail.subject);
            }
            EXPECT_EQ(left.size(), c.mails.size() - c.delivered);
            EXPECT_EQ(SubjectsIn(u"OUTBOX"), std::multiset<std::u16string>(left.begin(), left.end()))
                << "what the server did not take stays to be sent again";
            EXPECT_EQ(SubjectsIn(u"SENT"), sent);
            EXPECT_EQ(ListedSubjects(dialog), std::multiset<std::u16string>(left.begin(), left.end()))
                << "the outbox shows what is left";
            // Fatal, because the next line reads the first text.
            ASSERT_EQ(told.size(), 1u) << "told once";
            EXPECT_EQ(told[0], GetLocalizedString(1415));
            EXPECT_EQ(SubjectsIn(u"INBOX").count(GetLocalizedString(1429)), left.size()) << "one report a mail left";
            EXPECT_EQ(manager_.cBusy, 0);
            EXPECT_FALSE(MailTransfer().sending);
            dialog.DestroyWindow();
        }
        // With a server that takes it, the next Send All delivers what was left, whole.
        ActionManager::SetPlainSmtpPortForTests(accepting.port);
        {
            // A new window, so what was left can only come from the store and not from something
            // the first window remembered.
            CIHMDlg dialog;
            ASSERT_TRUE(dialog.Create(MainWindowTemplate));
            EXPECT_TRUE(SendAllFromTheOutbox(dialog).empty());
            dialog.DestroyWindow();
        }
        const std::map<std::string, int> delivered = ReceivedBySubject(accepting);
        EXPECT_EQ(delivered.size() - acceptedBefore, left.size());
        acceptedBefore = delivered.size();
        for (const OutgoingMail& mail : c.mails) {
            if (left.count(mail.subject) == 0)
                continue;
            ASSERT_EQ(delivered.count(Utf8Of(mail.subject)), 1u) << Utf8Of(mail.subject);
            const int number = delivered.at(Utf8Of(mail.subject));
            // The complete envelope again: in the mail with one good and one refused recipient,
            // both must be named in the new attempt.
            EXPECT_EQ(accepting.Recipients(number), EnvelopeOf(mail)) << Utf8Of(mail.subject);
            if (!mail.attachmentName.empty()) {
                // Part 0 is the body, so the attachment is part 1. It must be whole even where the
                // first server vanished in the middle of the data.
                EXPECT_EQ(accepting.Part(number, 1), mail.attachment) << Utf8Of(mail.subject);
            }
        }
        EXPECT_TRUE(SubjectsIn(u"OUTBOX").empty());
        // The next case starts from empty folders.
        for (const std::u16string folder : {u"OUTBOX", u"SENT", u"INBOX"}) {
            // The list is complete before the first removal, so removing does not disturb the walk
            // through it.
            tvnDB::SuperItemList list;
            Store()->GetItemList(list, folder, 1, tvnItem::kKindMail);
            for (CSuperItem& item : list) {
                // A search from the end limited to position 0 matches only at the beginning: an id
                // starting with "mail" gives 0 and is kept, while "r1" gives npos and is removed.
                // Reports left in the inbox would falsify the next case's count.
                if (item.GetId().rfind(u"mail", 0) != 0)
                    Store()->RemoveItem(&item, 0);
            }
        }
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// A blind copy's address goes into the envelope only: one that breaks the line (a mail
// from another program's store) would add a command of its own, another recipient.
TEST_F(SendAllSmtpTest, ABlindCopyWhoseAddressBreaksTheLineIsRefusedAndAddsNoRecipient) {
    tvn::mailtest::SmtpServer server(root_.path() / "smtp-bcc", certificates_.ServerFile(), {});
    ActionManager::SetPlainSmtpPortForTests(server.port);
    // The two addresses differ only in the line break, CR LF or a lone LF, and so in length: 46
    // and 45 characters. The last digit gives the ids b6 and b5, which keeps the two mails apart.
    for (const std::u16string address :
         {u"eve@example.com>\r\nRCPT TO:<mallory@example.com", u"eve@example.com>\nRCPT TO:<mallory@example.com"})
        PutInOutbox({u"b" + std::u16string(1, static_cast<char16_t>(u'0' + address.size() % 10)), u"Hidden copy",
                     u"Body", {u"bob@example.com"}, {}, u"", ""},
                    {address});
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    const std::vector<std::u16string> told = SendAllFromTheOutbox(dialog);
    for (int number = 1; !server.Fields(number).empty(); ++number)
        EXPECT_EQ(server.Recipients(number).find("mallory"), std::string::npos) << server.Recipients(number);
    // Nothing at all arrives: the mail is held back even for its ordinary To recipient, so the
    // loop above has no message to look at unless that changes.
    EXPECT_TRUE(ReceivedBySubject(server).empty());
    EXPECT_EQ(SubjectsIn(u"OUTBOX"), (std::multiset<std::u16string>{u"Hidden copy", u"Hidden copy"}));
    // Two mails fail, but the user sees one box for the whole run.
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

} // namespace
