/*
 * Runs the Exchange source against a fake EWS server and checks both what a call returns and what
 * the server then holds or has logged. The base fixture owns the server and a configured but
 * closed source; a derived one adds a mail with an attachment and a contact, opens the source and
 * clears the log, and the fixtures for changes, updates, sending and folders build on it. Faults
 * and canned answers are set up just before the call that is to meet them. Ids mostly travel
 * packed, with the Exchange id as one tagged part.
 */
#include "tessaro/adaptors/exchange/exchange_db_ws.h"

#include "tessaro/adaptors/exchange/find_item_request.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "tessaro/adaptors/exchange/test_support/connect_proxy.h"
#include "tessaro/adaptors/exchange/test_support/fake_ews_server.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/web/web_download.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <set>
#include <thread>

namespace tvnDB {
namespace {

using tvn::ewstest::FakeEwsServer;

// These two convert character by character and so suit ASCII alone, which covers the ids, ports
// and addresses used here.
std::u16string WideOf(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Answers of status 200 that name no failure and still carry nothing: no
// message at all, or only a message the reader does not admit.
std::vector<std::string> HollowAnswers(const std::string& operation) {
    const std::string open = "<m:" + operation +
                             "Response xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
                             "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\">";
    const std::string close = "</m:" + operation + "Response>";
    // The second answer pairs the code NoError with a response class that is neither success,
    // warning nor error. A reader that only looks for errors would let it through. Tests that need
    // just one hollow answer take the first, the empty list.
    return {open + "<m:ResponseMessages/>" + close,
            open + "<m:ResponseMessages><m:" + operation + "ResponseMessage ResponseClass=\"Unheard\">"
                   "<m:ResponseCode>NoError</m:ResponseCode></m:" + operation +
                   "ResponseMessage></m:ResponseMessages>" + close};
}

// Compares cleanly with the server's ids: a packed id can also carry a change key under CHKEY,
// which differs after a write although the item is the same.
std::u16string ExchangeIdOf(const std::u16string& id) {
    std::u16string part;
    tvnItem::CPyxItem::GetSpecialID(id, u"EX2007", part);
    return part;
}

// The members depend on each other in their order: the server is built in the folder, and the
// source, declared last, is destroyed while the server is still there to answer it.
class ExchangeSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Trust comes first, since opening a source connects to the server and checks its
        // certificate. The source is only configured here; a test that needs it open has to open
        // it.
        SetTrustedCertificatesFile(server_.AuthorityFile());
        Configure(source_, u"secret");
    }
    void TearDown() override { SetTrustedCertificatesFile({}); }

    void Configure(CExchangeDB_WS& source, const std::u16string& password) {
        source.SetURL(WideOf(server_.BaseUrl()));
        source.SetEmail(u"tester@example.org");
        source.SetLogin(u"tester");
        source.SetPassword(password);
        source.SetPort(WideOf(std::to_string(server_.Port())));
        source.SetProxy(u"");
        source.SetUseProxy(false);
    }

    // The server logs a GET for the probe made by an open, and the operation's name for a service
    // request. Counting what is not a GET gives the number of service requests, which shows
    // whether a cache was used.
    int Posts() const {
        int posts = 0;
        for (const std::string& entry : server_.Log())
            posts += entry != "GET" ? 1 : 0;
        return posts;
    }

    tvn::testfiles::TemporaryFolder folder_;
    FakeEwsServer server_{folder_.path()};
    CExchangeDB_WS source_;
};

TEST_F(ExchangeSourceTest, OpenAndCloseAnswerTheirCodes) {
    DWORD mask = 0;
    // The mask can be asked for before the source is open. 0x41FE has bits 1 to 8 and bit 14 set;
    // a listing for a kind outside it, such as 0x800, finds nothing.
    EXPECT_EQ(source_.GetSupportMask(mask), 0);
    EXPECT_EQ(mask, 0x41FEU);
    EXPECT_EQ(source_.Close(), kNotOpen);
    EXPECT_EQ(source_.Open(1, u""), 0);
    EXPECT_EQ(source_.Open(1, u""), kAlreadyOpen);
    EXPECT_EQ(source_.Close(), 0);
    EXPECT_EQ(source_.Close(), kNotOpen);
}

TEST_F(ExchangeSourceTest, AnOpenAfterAFailureUsesTheCorrectedSettings) {
    CExchangeDB_WS source;
    Configure(source, u"wrong");
    // An open that fails must leave the source closed. If it stayed half open, the second call
    // would answer kAlreadyOpen and the corrected password would never be tried.
    EXPECT_EQ(source.Open(1, u""), ProviderStateProbeFailed);
    source.SetPassword(u"secret");
    EXPECT_EQ(source.Open(1, u""), 0);

    // With no settings at all the open ends in the same code as with a wrong password, so a caller
    // cannot tell the two apart by it.
    CExchangeDB_WS empty;
    EXPECT_EQ(empty.Open(1, u""), ProviderStateProbeFailed);
}

TEST_F(ExchangeSourceTest, TheProxySettingIsUsedWhenSwitchedOn) {
    tvn::ewstest::ConnectProxy proxy;
    const std::u16string address = u"127.0.0.1:" + WideOf(std::to_string(proxy.Port()));
    const std::string service = "localhost:" + std::to_string(server_.Port());

    // First an address without the switch: the open succeeds and the proxy has seen nothing, so
    // the address alone has no effect.
    CExchangeDB_WS switchedOff;
    Configure(switchedOff, u"secret");
    switchedOff.SetProxy(address);
    ASSERT_EQ(switchedOff.Open(1, u""), 0);
    EXPECT_TRUE(proxy.Targets().empty());

    CExchangeDB_WS tunnelled;
    Configure(tunnelled, u"secret");
    tunnelled.SetProxy(address);
    tunnelled.SetUseProxy(true);
    ASSERT_EQ(tunnelled.Open(1, u""), 0);
    std::u16string inbox;
    ASSERT_EQ(tunnelled.GetDefaultFolder(inbox, kDefaultInbox), 0);
    const std::vector<std::string> targets = proxy.Targets();
    ASSERT_FALSE(targets.empty());
    for (const std::string& target : targets)
        EXPECT_EQ(target, service);
    // One empty entry is expected per tunnel: with two connections, two empty strings. Comparing
    // the whole list also catches a header sent on just one of them.
    EXPECT_EQ(proxy.Authorizations(), std::vector<std::string>(targets.size(), ""))
        << "the mailbox password is for the server alone";
    // The log has run since the start of the test: the first GET is the direct open, the second
    // the tunnelled open, and GetFolder the inbox lookup through the tunnel.
    EXPECT_EQ(server_.Log(), (std::vector<std::string>{"GET", "GET", "GetFolder"}));
    tunnelled.Close();

    // A proxy that is not there is not bypassed.
    CExchangeDB_WS unreachable;
    Configure(unreachable, u"secret");
    // An address where no proxy is expected to answer. The server itself is reachable, so a source
    // that fell back to a direct connection would open and fail the check.
    unreachable.SetProxy(u"127.0.0.1:1");
    unreachable.SetUseProxy(true);
    EXPECT_EQ(unreachable.Open(1, u""), ProviderStateProbeFailed);
}

TEST_F(ExchangeSourceTest, DefaultFoldersAreLookedUpOncePerCache) {
    std::u16string id;
    EXPECT_EQ(source_.GetDefaultFolder(id, kDefaultInbox), kNotOpen);
    ASSERT_EQ(source_.Open(1, u""), 0);
    // Drops the GET of the open, so that the log starts with the lookups under test.
    server_.ClearLog();

    ASSERT_EQ(source_.GetDefaultFolder(id, kDefaultInbox), 0);
    EXPECT_EQ(ExchangeIdOf(id), WideOf(server_.DistinguishedFolderId("inbox")));
    std::u16string main;
    ASSERT_EQ(source_.GetDefaultFolder(main, kDefaultMain), 0);
    EXPECT_EQ(main, id);
    // Two kinds, one request: the second lookup is answered from what the first one stored. Drafts
    // and posts below name one folder as well, yet cost a request each, which takes the count from
    // 1 to 3.
    EXPECT_EQ(Posts(), 1) << "kind 13 shares the inbox cache";
    EXPECT_TRUE(source_.IsDefaultFolderId(id));

    std::u16string drafts, posts;
    ASSERT_EQ(source_.GetDefaultFolder(drafts, kDefaultDrafts), 0);
    ASSERT_EQ(source_.GetDefaultFolder(posts, kDefaultPosts), 0);
    EXPECT_EQ(posts, drafts);
    EXPECT_EQ(Posts(), 3) << "kind 18 fills a cache of its own";

    for (int code : {0, 11, 12, 14, 19}) {
        // Codes without a folder are answered without asking the server, and the id is emptied.
        // The caller's variable still held the inbox id, which could otherwise be taken for the
        // result.
        EXPECT_EQ(source_.GetDefaultFolder(id, code), kSearchNotFound) << code;
        EXPECT_EQ(id, u"");
    }
    EXPECT_EQ(Posts(), 3);
}

TEST_F(ExchangeSourceTest, TheMailboxRootIsTheOnlyRoot) {
    ASSERT_EQ(source_.Open(1, u""), 0);
    ItemList roots;
    ASSERT_EQ(source_.GetAllRoot(roots), 0);
    ASSERT_EQ(roots.size(), 1U);
    auto* root = dynamic_cast<tvnItem::CFolder*>(roots.front());
    ASSERT_NE(root, nullptr);
    // The mailbox root has no parent on the server that the source shows. It gets the fixed name
    // ROOT instead, which other tests pass as the parent to list the folders.
    EXPECT_EQ(root->GetcIdParent(), u"ROOT");
    EXPECT_EQ(root->GetcNom(), u"Top of Information Store");
    source_.FreeList(roots);
}

TEST_F(ExchangeSourceTest, PlainIdsAreFoundByTheirEntryIds) {
    ASSERT_EQ(source_.Open(1, u""), 0);
    const std::string archive = server_.AddFolder(server_.DistinguishedFolderId("inbox"), "Archive", "IPF.Note");
    const std::string mail = server_.AddItem(archive, "<t:Message><t:Subject>Old</t:Subject></t:Message>");
    std::u16string exchangeId;
    // An entry id in hex carries no Exchange id, so the source has to find the folder on the
    // server. The id comes back bare, without the packing.
    ASSERT_EQ(source_.GetFolderExchangeId(WideOf(server_.EntryIdHex(archive)), exchangeId), 0);
    EXPECT_EQ(exchangeId, WideOf(archive));
    ASSERT_EQ(source_.GetItemExchangeId(WideOf(server_.EntryIdHex(mail)), u"", exchangeId), 0);
    EXPECT_EQ(exchangeId, WideOf(mail));
    // A well-formed id the server does not know and a text that is not hex at all both end as not
    // found, not as an error of their own.
    EXPECT_EQ(source_.GetFolderExchangeId(u"00FF00FF", exchangeId), kSearchNotFound);
    EXPECT_EQ(source_.GetFolderExchangeId(u"not hex", exchangeId), kSearchNotFound);

    std::u16string packed;
    // The server holds no such item. The packed id is simply opened and its part returned, so
    // success here does not mean that the item exists.
    tvnItem::CPyxItem::PackSpecialID(u"AAMkDirect", u"EX2007", packed);
    server_.ClearLog();
    ASSERT_EQ(source_.GetItemExchangeId(packed, u"", exchangeId), 0);
    EXPECT_EQ(exchangeId, u"AAMkDirect");
    EXPECT_TRUE(server_.Log().empty()) << "a packed id needs no request";

    tvnItem::CFolder folder;
    folder.SetcId(WideOf(server_.EntryIdHex(archive)));
    // Replaces the item's plain id by the packed form in place, so that later calls with this item
    // can skip the lookup.
    ASSERT_EQ(source_.AdjustItemID(&folder), 0);
    EXPECT_EQ(ExchangeIdOf(folder.GetcId()), WideOf(archive));

    std::u16string untouched = u"keep";
    // When the id has no Exchange part the output stays as it was. A caller must go by the return
    // code and not by whether the text is empty.
    EXPECT_EQ(source_.TranslateId(u"plain", untouched), kMissingArgument);
    EXPECT_EQ(untouched, u"keep");
}

// The folders an entry id is searched in come from a folder listing: one the
// server cut would hide the item in a later folder and call it missing.
TEST_F(ExchangeSourceTest, AnEntryIdIsFoundInAFolderPastACutFolderListing) {
    ASSERT_EQ(source_.Open(1, u""), 0);
    std::string last;
    for (int i = 0; i < 7; ++i)
        last = server_.AddFolder(server_.DistinguishedFolderId("inbox"), "Year " + std::to_string(i), "IPF.Note");
    const std::string mail = server_.AddItem(last, "<t:Message><t:Subject>Late</t:Subject></t:Message>");
    // With two folders to an answer, the last of the seven lies well past the first answer. The
    // limit is set after the folders are made and the source is open, so it bears on the lookup
    // alone.
    server_.SetListingLimit(2);
    std::u16string exchangeId;
    ASSERT_EQ(source_.GetItemExchangeId(WideOf(server_.EntryIdHex(mail)), u"", exchangeId), 0);
    EXPECT_EQ(exchangeId, WideOf(mail));
}

TEST_F(ExchangeSourceTest, RequestFailuresPassThroughUnchanged) {
    ASSERT_EQ(source_.Open(1, u""), 0);
    // Three faults are queued for a single call, and the next call works. The first call has
    // therefore used up all three, which means that it repeats a failing request before it gives
    // up.
    server_.ScriptPostFaults({FakeEwsServer::PostFault::ServerError, FakeEwsServer::PostFault::ServerError,
                              FakeEwsServer::PostFault::ServerError});
    std::u16string id;
    // The HTTP status is added to a base code, so status 500 arrives as the base plus 500 and the
    // caller can subtract the base to get it back.
    EXPECT_EQ(source_.GetDefaultFolder(id, kDefaultTasks), ProviderStateHttpStatus + 500);
    EXPECT_EQ(source_.GetDefaultFolder(id, kDefaultTasks), 0) << "the next request works";
}

// Set by the test's second thread and read by the checker while the request runs, hence atomic.
std::atomic<bool> cancelRequested{false};
// The checker is a plain function with a number as its argument, and the test passes 0 for it, so
// the flag has to be reachable as a global.
bool CancelWhenAsked(std::uintptr_t) { return cancelRequested.load(); }

// The subject here is how fast a cancel frees the caller.
TEST_F(ExchangeSourceTest, ACancelDuringARequestReturnsAtOnceAndTheNextRequestWorks) {
    ASSERT_EQ(source_.Open(1, u""), 0);
    source_.SetCancelStateChecker(CancelWhenAsked, 0);
    // The canceller waits for the log to be non-empty. Without this the GET of the open would end
    // its wait at once, and the cancel could come before the request was sent.
    server_.ClearLog();
    // The server keeps this request unanswered until it is told to let go, so only the cancel can
    // end the wait.
    server_.ScriptPostFaults({FakeEwsServer::PostFault::Held});
    std::thread canceller([this] {
        while (server_.Log().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancelRequested = true;
    });
    std::u16string id;
    const auto start = std::chrono::steady_clock::now();
    const int result = source_.GetDefaultFolder(id, kDefaultCalendar);
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_EQ(result, kCancelled);
    // The server never answers in this time. A source that waited for the connection to end or
    // time out would go past the second.
    EXPECT_LT(took, std::chrono::seconds(1));

    cancelRequested = false;
    // The flag is lowered first, or this request would be cancelled too. That it succeeds shows
    // that the abandoned request does not block the source or answer in place of the new one.
    EXPECT_EQ(source_.GetDefaultFolder(id, kDefaultCalendar), 0);
    EXPECT_EQ(ExchangeIdOf(id), WideOf(server_.DistinguishedFolderId("calendar")));
    source_.SetCancelStateChecker(nullptr, 0);
    // The held request is still waiting on the server's side and is let go before the fixture is
    // taken down.
    server_.ReleaseHeldPosts();
}

// What a window does while the source pumps messages during a request: the
// user closes the mailbox, or closes and opens it again.
struct ReentrantCall {
    CExchangeDB_WS* source = nullptr;
    FakeEwsServer* server = nullptr;
    bool reopen = false;
};
// The window procedure has no parameter for the test's data, so it finds the source here. While
// the source pointer is null, WM_USER goes to the default handling like any other message.
ReentrantCall reentrantCall;

LRESULT ReentrantCallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_USER || reentrantCall.source == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    // Once the server holds the request, so that it is in flight.
    while (reentrantCall.server->Log().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This runs on the thread that is waiting inside GetDefaultFolder, called from its message
    // pump. The source is closed underneath its own caller, so the waiting call may not rely on
    // the connection once the pump returns.
    reentrantCall.source->Close();
    if (reentrantCall.reopen)
        reentrantCall.source->Open(1, u"");
    return 0;
}

TEST_F(ExchangeSourceTest, ClosingTheSourceFromAPumpedMessageEndsTheWait) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = ReentrantCallProcedure;
    description.lpszClassName = u"ExchangeReentrantCallWindow";
    RegisterClassExW(&description);
    const HWND window = CreateWindowExW(0, u"ExchangeReentrantCallWindow", u"", 0, 0, 0, 1, 1, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    for (const bool reopen : {false, true}) {
        // Each round starts from a closed source, which the Close at its end makes sure of; in the
        // first round the source is already closed there and the code goes unread.
        ASSERT_EQ(source_.Open(1, u""), 0);
        server_.ClearLog();
        reentrantCall = {&source_, &server_, reopen};
        server_.ScriptPostFaults({FakeEwsServer::PostFault::Held});
        // Posted and not sent: the message stays in the queue until the source pumps during the
        // request. A sent message would run here at once, before any request exists, and its
        // handler would wait for ever.
        ASSERT_TRUE(PostMessageW(window, WM_USER, 0, 0));
        std::u16string id;
        // The answer is kNotOpen in both rounds. Even when the source is open again, the request
        // belonged to the session that was closed and must not be finished by the new one.
        EXPECT_EQ(source_.GetDefaultFolder(id, kDefaultTasks), kNotOpen) << reopen;
        // Disarms the handler before the next request pumps messages again.
        reentrantCall = {};
        server_.ReleaseHeldPosts();
        EXPECT_EQ(source_.GetDefaultFolder(id, kDefaultTasks), reopen ? 0 : kNotOpen);
        source_.Close();
    }
    DestroyWindow(window);
}

} // namespace
} // namespace tvnDB

namespace tvnDB {
namespace {

// Adds what the listing tests count on: in the inbox one mail with one recipient and one
// attachment, and one contact elsewhere. Tests derived from it expect exactly these, so an item
// added here changes their counts.
class ExchangeListingTest : public ExchangeSourceTest {
protected:
    void SetUp() override {
        // The base set-up has to run first: it makes the server trusted and gives the source its
        // settings, without which the open below fails.
        ExchangeSourceTest::SetUp();
        inbox_ = server_.DistinguishedFolderId("inbox");
        mail_ = server_.AddItem(inbox_, "<t:Message><t:ItemClass>IPM.Note</t:ItemClass>"
                                        "<t:Subject>Report</t:Subject><t:ToRecipients><t:Mailbox>"
                                        "<t:Name>Bob</t:Name><t:EmailAddress>bob@x.org</t:EmailAddress>"
                                        "</t:Mailbox></t:ToRecipients></t:Message>");
        server_.AddAttachment(mail_, "data.csv", "a,b\n1,2\n");
        server_.AddItem(server_.DistinguishedFolderId("contacts"),
                        "<t:Contact><t:GivenName>Ada</t:GivenName></t:Contact>");
        ASSERT_EQ(source_.Open(1, u""), 0);
        // From here on the log holds only the requests of the test itself, so that tests can
        // compare it as a whole.
        server_.ClearLog();
    }

    std::string inbox_;
    std::string mail_;
};

TEST_F(ExchangeListingTest, AFullListingReadsItemsInFullWithAttachmentContents) {
    ItemList out;
    ASSERT_EQ(source_.GetItemList(out, u"", kDetailFull, tvnItem::kKindMail), 0);
    // An empty parent means the whole mailbox, so the folders are fetched first. One FindItem then
    // serves all of them, GetItem reads the properties and GetAttachment the contents.
    EXPECT_EQ(server_.Operations(),
              (std::vector<std::string>{"FindFolder", "FindItem", "GetItem", "GetAttachment"}));
    ASSERT_EQ(out.size(), 1U);
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(out.front());
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->GetcSubject(), u"Report");
    std::vector<tvnItem::CAttachedItem> attachments;
    mail->GetcAttachedFiles(attachments);
    ASSERT_EQ(attachments.size(), 1U);
    // One byte more than needed, so the buffer exists even for an empty attachment. The number of
    // bytes really written comes back in length, and the comparison uses that.
    std::vector<unsigned char> bytes(attachments[0].GetcDataSize() + 1);
    std::int64_t length = 0;
    attachments[0].GetcRawData(bytes.data(), length);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + length), "a,b\n1,2\n");
    source_.FreeList(out);
}

// Read as success, such an answer would list a folder as empty or a mail
// without its attachments, and the synchronisation would delete them.
TEST_F(ExchangeListingTest, AnAnswerWithoutMessagesFailsTheListing) {
    // The four requests of a full listing, in the order it makes them. Each is answered hollow in
    // turn while the others work, so no step can lean on an earlier one to notice the failure.
    for (const std::string operation : {"FindFolder", "FindItem", "GetItem", "GetAttachment"}) {
        for (const std::string& answer : HollowAnswers(operation)) {
            server_.AnswerNextOperation(operation, answer);
            ItemList out;
            EXPECT_NE(source_.GetItemList(out, u"", kDetailFull, tvnItem::kKindMail), 0) << answer;
            // A failed listing may already have put items in the list, so it is freed in that case
            // too.
            source_.FreeList(out);
        }
    }
    ItemList roots;
    ASSERT_EQ(source_.GetAllRoot(roots), 0);
    source_.FreeList(roots);
    server_.AnswerNextOperation("GetFolder", HollowAnswers("GetFolder").front());
    EXPECT_NE(source_.GetAllRoot(roots), 0);
    EXPECT_TRUE(roots.empty());
}

// "Not found" makes the synchronisation copy the item again or delete its
// other copy, so only the server's word that the item is gone may give it.
TEST_F(ExchangeListingTest, ASearchTellsAGoneItemFromAFailedAnswer) {
    // A script that prepares the server, the id to search for, and whether the search itself has
    // to fail.
    struct Case {
        const char* what;
        std::function<void()> script;
        std::string exchangeId;
        bool failed;
    };
    const std::vector<Case> cases = {
        {"the server is busy", [this] { server_.FailNextOperation("GetItem", "ErrorServerBusy"); }, mail_, true},
        {"an answer without messages",
         [this] { server_.AnswerNextOperation("GetItem", HollowAnswers("GetItem").front()); }, mail_, true},
        {"an item the server does not know", [] {}, "AAMkGone", false},
    };
    for (const Case& test : cases) {
        test.script();
        tvnItem::CMailItem mail;
        std::u16string id;
        tvnItem::CPyxItem::PackSpecialID(WideOf(test.exchangeId), u"EX2007", id);
        mail.SetcId(id);
        int state = 0;
        const int result = source_.SearchItem(&mail, state, kDetailFull);
        EXPECT_EQ(result != 0, test.failed) << test.what;
        // The state is "not found" in all three cases, the failures included. Only the return code
        // tells them apart, so a caller has to look at it before it believes the state.
        EXPECT_EQ(state, kSearchNotFound) << test.what;
    }
    tvnItem::CFolder folder;
    std::u16string folderId;
    tvnItem::CPyxItem::PackSpecialID(u"AAMkNoFolder", u"EX2007", folderId);
    folder.SetcId(folderId);
    int state = 0;
    EXPECT_EQ(source_.SearchItem(&folder, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchNotFound);
}

TEST_F(ExchangeListingTest, ListingsByFolderKindAndDetail) {
    std::u16string inboxId;
    ASSERT_EQ(source_.GetDefaultFolder(inboxId, kDefaultInbox), 0);
    ItemList light;
    ASSERT_EQ(source_.GetItemList(light, inboxId, kDetailIdentity, tvnItem::kKindMail), 0);
    ASSERT_EQ(light.size(), 1U);
    // At the identity level the subject stays empty. Such an item serves for comparing ids and
    // must not be written back as if it were complete.
    EXPECT_EQ(dynamic_cast<tvnItem::CMailItem*>(light.front())->GetcSubject(), u"");
    source_.FreeList(light);

    ItemList folders;
    ASSERT_EQ(source_.GetItemList(folders, u"ROOT", kDetailFull, tvnItem::kKindFolder), 0);
    EXPECT_EQ(folders.size(), 11U);
    source_.FreeList(folders);

    ItemList siblings;
    // 0x110 is two kind bits, 0x100 and 0x10, asked for in one call. The mail's one recipient and
    // one attachment come back as separate entries, the recipient first.
    ASSERT_EQ(source_.GetItemList(siblings, u"", kDetailFull, 0x110), 0);
    ASSERT_EQ(siblings.size(), 2U);
    EXPECT_EQ(siblings.front()->GetcObjectType(), tvnItem::kKindDest);
    EXPECT_EQ(siblings.back()->GetcObjectType(), tvnItem::kKindAttachment);
    source_.FreeList(siblings);

    ItemList untouched;
    // 0x800 is not in the support mask 0x41FE. Asking for it is no error; the list just stays
    // empty.
    EXPECT_EQ(source_.GetItemList(untouched, u"", kDetailFull, 0x800), 0) << "no supported kind";
    EXPECT_TRUE(untouched.empty());
}

// Real servers cut a listing at their limit and say so: a sync that took the
// first answer for the whole folder would store part of it and report success.
TEST_F(ExchangeListingTest, ACutListingIsReadPageByPageToItsLastItem) {
    // Starts at 1 because the fixture has stored the first mail already: 1 and 49 make 50.
    for (int i = 1; i < 50; ++i)
        server_.AddItem(inbox_, "<t:Message><t:ItemClass>IPM.Note</t:ItemClass><t:Subject>Mail " +
                                    std::to_string(i) + "</t:Subject></t:Message>");
    server_.SetListingLimit(20);
    std::u16string inboxId;
    ASSERT_EQ(source_.GetDefaultFolder(inboxId, kDefaultInbox), 0);
    // Once for a named folder and once for the whole mailbox, as the two take different ways to
    // the same mails.
    for (const std::u16string& parent : {inboxId, std::u16string()}) {
        server_.ClearLog();
        ItemList out;
        ASSERT_EQ(source_.GetItemList(out, parent, kDetailIdentity, tvnItem::kKindMail), 0);
        EXPECT_EQ(out.size(), 50U);
        // The size of the list alone would not show a page read twice in place of another. Fifty
        // different ids prove that nothing is repeated or skipped.
        std::set<std::u16string> ids;
        for (ISynchronizableItem* item : out)
            ids.insert(item->GetcId());
        EXPECT_EQ(ids.size(), 50U) << "each mail once";
        int finds = 0;
        for (const std::string& operation : server_.Operations())
            finds += operation == "FindItem" ? 1 : 0;
        // Fifty mails at 20 to an answer come as 20, 20 and 10, so three requests, with none after
        // the last page says that it is the last.
        EXPECT_EQ(finds, 3);
        source_.FreeList(out);
    }

    // A server that keeps saying "more" and gives nothing more.
    const std::string stuck =
        "<m:FindItemResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
        "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
        "<m:FindItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
        "<m:RootFolder TotalItemsInView=\"50\" IncludesLastItemInRange=\"false\"><t:Items/></m:RootFolder>"
        "</m:FindItemResponseMessage></m:ResponseMessages></m:FindItemResponse>";
    const std::string envelope = "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                                 "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
                                 stuck + "</s:Body></s:Envelope>";
    // The reply goes out as raw bytes, so the header has to be written here, with the length taken
    // from the finished envelope.
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                              std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
    // Queued twice, so that a source that asks once more gets the same answer again. The page is
    // empty but claims 50 items and no end, and the paging must not go round for ever on it.
    server_.ScriptPostReplies({tvn::loopback::Reply().Send(reply), tvn::loopback::Reply().Send(reply)});
    ItemList out;
    EXPECT_EQ(source_.GetItemList(out, inboxId, kDetailIdentity, tvnItem::kKindMail), kListingCutShort);
    source_.FreeList(out);

    // A cut folder listing is read page by page too, each folder once; a
    // server stuck on "more" is reported, never taken for the whole.
    server_.SetListingLimit(0);
    for (int i = 0; i < 12; ++i)
        server_.AddFolder(server_.DistinguishedFolderId("inbox"), "Folder " + std::to_string(i), "IPF.Note");
    // Read without a limit first, as the measure for the paged listing below. It holds the 11
    // folders the mailbox starts with and the 12 just added.
    ItemList whole;
    ASSERT_EQ(source_.GetItemList(whole, u"ROOT", kDetailFull, tvnItem::kKindFolder), 0);
    server_.SetListingLimit(5);
    server_.ClearLog();
    ItemList folders;
    EXPECT_EQ(source_.GetItemList(folders, u"ROOT", kDetailFull, tvnItem::kKindFolder), 0);
    std::set<std::u16string> folderIds;
    for (ISynchronizableItem* folder : folders)
        folderIds.insert(folder->GetcId());
    EXPECT_EQ(folders.size(), whole.size());
    EXPECT_EQ(folderIds.size(), whole.size()) << "each folder once";
    int findFolders = 0;
    for (const std::string& operation : server_.Operations())
        findFolders += operation == "FindFolder" ? 1 : 0;
    // Only a lower bound: it proves that the listing was read in pages. That the pages were
    // complete follows from the comparison with the unlimited listing.
    EXPECT_GE(findFolders, 3);
    source_.FreeList(folders);
    source_.FreeList(whole);

    std::string stuckFolders = envelope;
    // Turns the item answer into a folder answer by renaming its elements. The search goes on
    // after the inserted text, so a replacement is not looked at again.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"FindItem", "FindFolder"}, {"Items", "Folders"}})
        for (std::size_t at = stuckFolders.find(from); at != std::string::npos; at = stuckFolders.find(from, at + to.size()))
            stuckFolders.replace(at, from.size(), to);
    // The renaming has changed the length, so the header has to be built anew for this envelope.
    const std::string stuckReply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(stuckFolders.size()) + "\r\n\r\n" + stuckFolders;
    server_.ScriptPostReplies({tvn::loopback::Reply().Send(stuckReply), tvn::loopback::Reply().Send(stuckReply)});
    ItemList cut;
    EXPECT_EQ(source_.GetItemList(cut, u"ROOT", kDetailFull, tvnItem::kKindFolder), kListingCutShort);
    source_.FreeList(cut);
}

// A server that says "more" on every answer, and gives its last page again
// when asked past the end, ends the listing as cut short one page past its end,
// for items and for folders alike.
TEST_F(ExchangeListingTest, AServerThatAlwaysSaysMoreEndsTheListingAsCutShort) {
    // Six mails and the one of the fixture make seven, which at three to an answer is three pages
    // of 3, 3 and 1.
    for (int i = 1; i < 7; ++i)
        server_.AddItem(inbox_, "<t:Message><t:ItemClass>IPM.Note</t:ItemClass><t:Subject>Mail " +
                                    std::to_string(i) + "</t:Subject></t:Message>");
    for (int i = 0; i < 7; ++i)
        server_.AddFolder(inbox_, "Folder " + std::to_string(i), "IPF.Note");
    std::u16string inboxId;
    ASSERT_EQ(source_.GetDefaultFolder(inboxId, kDefaultInbox), 0);
    server_.SetListingLimit(3);
    // Switched on only now, after the inbox lookup, so that it bears on the two listings alone.
    server_.SetListingAlwaysMore(true);
    struct Case {
        const char* what;
        std::u16string parent;
        DWORD kind;
        const char* operation;
    };
    const Case cases[] = {{"mails", inboxId, tvnItem::kKindMail, "FindItem"},
                          {"folders", u"ROOT", tvnItem::kKindFolder, "FindFolder"}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        server_.ClearLog();
        ItemList out;
        EXPECT_EQ(source_.GetItemList(out, test.parent, kDetailIdentity, test.kind), kListingCutShort);
        source_.FreeList(out);
        int pages = 0;
        for (const std::string& operation : server_.Operations())
            pages += operation == test.operation ? 1 : 0;
        // An upper limit and no exact count. The mails need three pages and one more past the end,
        // the folders a few more; a source that trusted "more" without looking for progress would
        // never stop.
        EXPECT_LE(pages, 10);
    }
}

// One unreadable item of a batch: the others are read; the comparison listing
// keeps the unreadable one as listed (no failed read passes for a deletion),
// a full listing reports it, and an item gone meanwhile is simply left out.
TEST_F(ExchangeListingTest, OneFailedItemOfABatchLeavesTheOthersRead) {
    const std::string second = server_.AddItem(inbox_, "<t:Message><t:ItemClass>IPM.Note</t:ItemClass>"
                                                       "<t:Subject>Second</t:Subject></t:Message>");
    const std::string third = server_.AddItem(inbox_, "<t:Message><t:ItemClass>IPM.Note</t:ItemClass>"
                                                      "<t:Subject>Third</t:Subject></t:Message>");
    // This holds for every read of that mail until it is changed, unlike the calls that fail one
    // operation. The identity listing and the full one below therefore meet the same failure.
    server_.FailItemReads(second, "ErrorCorruptData");
    std::u16string inboxId;
    ASSERT_EQ(source_.GetDefaultFolder(inboxId, kDefaultInbox), 0);

    ItemList identities;
    // Success with all three ids, the unreadable one included. Left out, it would look deleted and
    // the synchronisation would remove its other copy.
    ASSERT_EQ(source_.GetItemList(identities, inboxId, kDetailIdentity, tvnItem::kKindMail), 0);
    std::set<std::u16string> listed;
    for (ISynchronizableItem* item : identities)
        listed.insert(ExchangeIdOf(item->GetcId()));
    EXPECT_EQ(listed, (std::set<std::u16string>{WideOf(mail_), WideOf(second), WideOf(third)}));
    source_.FreeList(identities);

    ItemList full;
    // A full listing cannot give the mail's contents, so it reports failure, but the two mails
    // that were read are in the list all the same.
    EXPECT_NE(source_.GetItemList(full, inboxId, kDetailFull, tvnItem::kKindMail), 0);
    std::set<std::u16string> subjects;
    for (ISynchronizableItem* item : full)
        subjects.insert(dynamic_cast<tvnItem::CMailItem*>(item)->GetcSubject());
    EXPECT_EQ(subjects, (std::set<std::u16string>{u"Report", u"Third"}));
    source_.FreeList(full);

    // The same mail, but now the server says that it does not exist. This is the one answer that
    // may drop it from the listing, without an error.
    server_.FailItemReads(second, "ErrorItemNotFound");
    ItemList gone;
    ASSERT_EQ(source_.GetItemList(gone, inboxId, kDetailIdentity, tvnItem::kKindMail), 0);
    EXPECT_EQ(gone.size(), 2U);
    source_.FreeList(gone);
}

TEST_F(ExchangeListingTest, SearchFindsByPackedOrEntryIdAndReportsMissingItems) {
    tvnItem::CMailItem byEntryId;
    byEntryId.SetcId(WideOf(server_.EntryIdHex(mail_)));
    int state = 0;
    ASSERT_EQ(source_.SearchItem(&byEntryId, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(byEntryId.GetcSubject(), u"Report");
    // Searched for by its entry id, the mail comes back with the packed id. Later calls with it
    // need no lookup.
    EXPECT_EQ(ExchangeIdOf(byEntryId.GetcId()), WideOf(mail_));

    tvnItem::CDestItem recipient;
    recipient.SetcIdParent(byEntryId.GetcId());
    recipient.SetcId(u"bob@x.orgBob1");
    ASSERT_EQ(source_.SearchItem(&recipient, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(recipient.GetcDisplayName(), u"Bob");

    tvnItem::CMailItem missing;
    missing.SetcId(u"00FF00FF00FF");
    // An id nobody knows is a search that worked and found nothing, so the code is 0. The state
    // still says "found" from the search before and has to be overwritten.
    ASSERT_EQ(source_.SearchItem(&missing, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchNotFound);
}

} // namespace
} // namespace tvnDB

namespace tvnDB {
namespace {

class ExchangeChangesTest : public ExchangeListingTest {};

// What the item holds is written and reads back the same; what it does not
// hold (a mail's dates) is left out rather than written as 1970-01-01.
TEST_F(ExchangeChangesTest, ACreatedEntryKeepsItsReminderAndADatelessMailGetsNoDates) {
    tvnItem::CCalendarItem entry;
    entry.SetcSubject(u"Review");
    // 2027-01-01 09:00 UTC; the end below is 3600 seconds later, at 10:00.
    entry.SetcDate1(Time64Value(std::int64_t{1798794000}));
    entry.SetcDate2(Time64Value(std::int64_t{1798797600}));
    entry.SetcReminderSet(true);
    entry.SetcReminderMinutesBeforeStart(15);
    ASSERT_EQ(source_.InsertItem(&entry), 0);
    // InsertItem reads the new item back from the server into the same object, so this checks what
    // was stored and not what was set above.
    EXPECT_TRUE(entry.GetcReminderSet()) << "read back from the server";
    EXPECT_NE(server_.ItemXml(Narrow(ExchangeIdOf(entry.GetcId()))).find("<t:ReminderIsSet>true"), std::string::npos);

    tvnItem::CMailItem mail;
    mail.SetcSubject(u"Undated");
    ASSERT_EQ(source_.InsertItem(&mail), 0);
    const std::string stored = server_.ItemXml(Narrow(ExchangeIdOf(mail.GetcId())));
    EXPECT_EQ(stored.find("1970"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("0x0E06"), std::string::npos) << stored;
}

// A recurring meeting written to the server stays recurring: the pattern and
// its range read back as they were written, for each kind of range.
TEST_F(ExchangeChangesTest, ARecurringEntryIsCreatedWithItsPatternAndReadsBackTheSame) {
    // The range function sets just the end of the series, and the expected text is what must
    // follow the weekly pattern in the stored XML.
    struct Case {
        const char* what;
        std::function<void(RecurrencePattern&)> range;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ends on a date", [](RecurrencePattern& p) { p.SetPatternEndDate(DateValue(Time64Value(std::int64_t{1803859200}))); },
         "<t:EndDateRecurrence><t:StartDate>2027-01-04</t:StartDate><t:EndDate>2027-03-01</t:EndDate>"},
        {"ends after a count", [](RecurrencePattern& p) { p.SetOccurrences(6); },
         "<t:NumberedRecurrence><t:StartDate>2027-01-04</t:StartDate><t:NumberOfOccurrences>6"},
        {"never ends", [](RecurrencePattern& p) { p.SetNoEnd(true); },
         "<t:NoEndRecurrence><t:StartDate>2027-01-04</t:StartDate>"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        tvnItem::CCalendarItem entry;
        entry.SetcSubject(u"Stand-up");
        // 1799056800 is Monday 4 January 2027, 10:00 UTC, and the entry lasts an hour. The pattern
        // below has to start on the same day and at the same times.
        entry.SetcDate1(Time64Value(std::int64_t{1799056800}));
        entry.SetcDate2(Time64Value(std::int64_t{1799060400}));
        entry.SetcIsRecurring(1);
        // With true the pattern is made if the entry has none yet. The later calls with false only
        // look, and would give null if the server's answer had brought no pattern.
        RecurrencePattern* pattern = entry.GetRecurrencePattern(true);
        ASSERT_NE(pattern, nullptr);
        pattern->SetRecurrenceType(2);
        pattern->SetInterval(2);
        pattern->SetDayOfWeekMask(0x0A); // Monday and Wednesday
        pattern->SetPatternStartDate(DateValue(Time64Value(std::int64_t{1799056800})));
        pattern->SetStartTime(10, 0);
        pattern->SetEndTime(11, 0);
        test.range(*pattern);
        // Kept before the insert, which replaces the entry's contents by what the server returns;
        // afterwards there would be nothing left to compare with.
        const int endKind = static_cast<int>(pattern->GetEndKind());
        ASSERT_EQ(source_.InsertItem(&entry), 0);
        const std::string stored = server_.ItemXml(Narrow(ExchangeIdOf(entry.GetcId())));
        EXPECT_NE(stored.find("<t:WeeklyRecurrence><t:Interval>2</t:Interval><t:DaysOfWeek>Monday Wednesday"
                              "</t:DaysOfWeek></t:WeeklyRecurrence>" + test.expected),
                  std::string::npos)
            << stored;
        const RecurrencePattern* read = entry.GetRecurrencePattern(false);
        ASSERT_NE(read, nullptr) << "read back from the server";
        EXPECT_EQ(entry.GetcIsRecurring(), 1);
        EXPECT_EQ(read->GetRecurrenceType(), 2);
        EXPECT_EQ(read->GetInterval(), 2U);
        EXPECT_EQ(read->GetDayOfWeekMask(), 0x0AU);
        EXPECT_EQ(static_cast<int>(read->GetEndKind()), endKind);
        EXPECT_EQ(read->GetPatternStartDate().GetDay(), 4);
        // An end date is compared only for the case that has one, and the count below likewise.
        // 1803859200 is 1 March 2027, hence month 3.
        if (endKind == RecurrencePattern::EndsOnDate) {
            EXPECT_EQ(read->GetPatternEndDate().GetMonth(), 3);
        }
        if (endKind == RecurrencePattern::EndsAfterCount) {
            EXPECT_EQ(read->GetOccurrences(), 6);
        }
    }
}

// A single entry made recurring, or a series whose pattern changed, keeps
// the pattern on the server after an update.
TEST_F(ExchangeChangesTest, AnUpdateWritesTheEntrysRecurrence) {
    tvnItem::CCalendarItem entry;
    entry.SetcSubject(u"Review");
    entry.SetcDate1(Time64Value(std::int64_t{1799056800}));
    entry.SetcDate2(Time64Value(std::int64_t{1799060400}));
    ASSERT_EQ(source_.InsertItem(&entry), 0);
    const std::string id = Narrow(ExchangeIdOf(entry.GetcId()));
    // The entry is stored as a single one first, so that the recurrence found below can only have
    // come from the update.
    EXPECT_EQ(server_.ItemXml(id).find("Recurrence"), std::string::npos);

    // The first round turns the single entry into a series, the second changes the interval of a
    // series that exists. Both have to write the pattern.
    for (const int interval : {1, 3}) {
        entry.SetcIsRecurring(1);
        RecurrencePattern* pattern = entry.GetRecurrencePattern(true);
        ASSERT_NE(pattern, nullptr);
        pattern->SetRecurrenceType(1);
        pattern->SetInterval(static_cast<std::uint32_t>(interval));
        pattern->SetPatternStartDate(DateValue(Time64Value(std::int64_t{1799056800})));
        pattern->SetStartTime(10, 0);
        pattern->SetEndTime(11, 0);
        pattern->SetOccurrences(4);
        ASSERT_EQ(source_.UpdateItem(&entry, entry.GetcId(), 0xFFFFFFFF), 0);
        const std::string stored = server_.ItemXml(id);
        EXPECT_NE(stored.find("<t:Recurrence><t:DailyRecurrence><t:Interval>" + std::to_string(interval) +
                              "</t:Interval></t:DailyRecurrence><t:NumberedRecurrence><t:StartDate>2027-01-04"
                              "</t:StartDate><t:NumberOfOccurrences>4</t:NumberOfOccurrences>"),
                  std::string::npos)
            << stored;
    }
    // A new object that knows only the id, so its values can come from nowhere but the server.
    tvnItem::CCalendarItem read;
    read.SetcId(entry.GetcId());
    int state = 0;
    ASSERT_EQ(source_.SearchItem(&read, state, kDetailFull), 0);
    const RecurrencePattern* pattern = read.GetRecurrencePattern(false);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->GetRecurrenceType(), 1);
    EXPECT_EQ(pattern->GetInterval(), 3U);
    EXPECT_EQ(pattern->GetOccurrences(), 4);

    // With a deleted occurrence the pattern is set too, and the deletion is
    // written after it: setting the pattern drops it on the server.
    RecurrencePattern* changed = entry.GetRecurrencePattern(true);
    changed->SetInterval(5);
    // Every five days from the 4th gives the 4th, 9th, 14th and 19th, so the 9th is a real
    // occurrence. The pattern names a deleted one by midnight of its day, while the server needs
    // its start, here 10:00.
    changed->AddDeletedInstance(MidnightOf(DateTimeValue(2027, 1, 9, 10, 0, 0).ToMapiMinutes()));
    ASSERT_EQ(source_.UpdateItem(&entry, entry.GetcId(), 0xFFFFFFFF), 0);
    const std::string stored = server_.ItemXml(id);
    EXPECT_NE(stored.find("<t:Interval>5</t:Interval>"), std::string::npos) << stored;
    EXPECT_NE(stored.find("<t:DeletedOccurrence><t:Start>2027-01-09T10:00:00Z</t:Start>"), std::string::npos)
        << stored;
}

namespace {

// Mondays and Wednesdays at 10:00 for an hour from Monday 4 January 2027, six
// times: the 4th, 6th, 11th, 13th, 18th and 20th.
void MakeSeries(tvnItem::CCalendarItem& entry) {
    entry.SetcSubject(u"Stand-up");
    entry.SetcDate1(Time64Value(std::int64_t{1799056800}));
    entry.SetcDate2(Time64Value(std::int64_t{1799060400}));
    entry.SetcIsRecurring(1);
    RecurrencePattern* pattern = entry.GetRecurrencePattern(true);
    pattern->SetRecurrenceType(RecurrencePattern::Weekly);
    pattern->SetInterval(1);
    // 0x0A is 0x02 for Monday and 0x08 for Wednesday. With the start on a Monday the first
    // occurrence is the start date itself.
    pattern->SetDayOfWeekMask(0x0A);
    pattern->SetPatternStartDate(DateValue(Time64Value(std::int64_t{1799056800})));
    pattern->SetStartTime(10, 0);
    pattern->SetEndTime(11, 0);
    pattern->SetOccurrences(6);
}

// Gives times of January 2027 in the minutes the pattern counts in, so that expected starts can be
// compared as plain numbers.
std::uint32_t Minutes(int day, int hour, int minute) {
    return DateTimeValue(2027, 1, day, hour, minute, 0).ToMapiMinutes();
}

// The occurrence `day` of January moved to the given times.
void Move(RecurrencePattern& pattern, int day, std::uint32_t start, std::uint32_t end, const char16_t* subject) {
    // An exception is named by the time the series planned for the occurrence, always 10:00 here,
    // and not by where it is now. An occurrence moved before is therefore moved again under its
    // first day.
    RecurrenceException* moved = pattern.AddException(Minutes(day, 10, 0));
    moved->SetStartDateTime(start);
    moved->SetEndDateTime(end);
    // Without a subject the exception only changes the times, and the occurrence keeps the name of
    // the series.
    if (subject != nullptr)
        moved->SetSubject(subject);
}

// The series' occurrences as the program expands them: start minutes.
std::vector<std::uint32_t> Starts(tvnItem::CCalendarItem& entry) {
    std::vector<OccurrenceSlot> slots;
    RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
    // An entry without a pattern gives an empty list, which then fails the comparison instead of
    // crashing the test.
    if (pattern == nullptr)
        return {};
    pattern->GetEventList(Time64Value(std::int64_t{-1}), Time64Value(std::int64_t{-1}), slots);
    std::vector<std::uint32_t> starts;
    for (const OccurrenceSlot& slot : slots)
        starts.push_back(slot.start);
    // A moved occurrence can land before or after its neighbours; sorted, the list can be compared
    // with one written in order of time.
    std::sort(starts.begin(), starts.end());
    return starts;
}

} // namespace

// A series created or changed with deleted and moved occurrences keeps them
// on the server, and reads back with them; one the server refuses fails the
// write, leaves no half-made series and leaves the entry as it was.
TEST_F(ExchangeChangesTest, ASeriesKeepsItsDeletedAndMovedOccurrencesOnTheServer) {
    tvnItem::CCalendarItem entry;
    MakeSeries(entry);
    RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
    pattern->AddDeletedInstance(MidnightOf(Minutes(4, 10, 0)));
    // The 13th at 10:00 goes to the 14th, 14:00 to 15:30. This stays between the occurrences on
    // the 11th and the 18th, so the server accepts it.
    Move(*pattern, 13, Minutes(14, 14, 0), Minutes(14, 15, 30), u"Moved");
    ASSERT_EQ(source_.InsertItem(&entry), 0);
    const std::string id = Narrow(ExchangeIdOf(entry.GetcId()));
    std::string stored = server_.ItemXml(id);
    EXPECT_NE(stored.find("<t:Start>2027-01-14T14:00:00Z</t:Start><t:End>2027-01-14T15:30:00Z</t:End>"
                          "<t:OriginalStart>2027-01-13T10:00:00Z</t:OriginalStart>"),
              std::string::npos)
        << stored;
    EXPECT_NE(stored.find("<t:DeletedOccurrence><t:Start>2027-01-04T10:00:00Z</t:Start>"), std::string::npos)
        << stored;
    const std::vector<tvn::loopback::Request> requests = server_.Requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const tvn::loopback::Request& request) {
        // The occurrence is addressed by its place in the series: the 4th, 6th, 11th and 13th make
        // it number 4. The deleted first one keeps its place in the count.
        return request.body.find("InstanceIndex=\"4\"/><t:Updates><t:SetItemField><t:FieldURI FieldURI=\"item:Subject\"/>"
                                 "<t:CalendarItem><t:Subject>Moved</t:Subject>") != std::string::npos;
    })) << "the moved occurrence's own subject is written";
    // The entry now holds what the server gave back.
    EXPECT_EQ(Starts(entry), (std::vector<std::uint32_t>{Minutes(6, 10, 0), Minutes(11, 10, 0), Minutes(14, 14, 0),
                                                         Minutes(18, 10, 0), Minutes(20, 10, 0)}));
    // Fetched again because the insert has filled the entry with the server's form; the pattern
    // known from before may not be the one the entry holds now.
    pattern = entry.GetRecurrencePattern(false);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->GetPatternStartDate().GetDay(), 4) << "the deleted first occurrence still counts";
    // 600 and 660 minutes are 10:00 and 11:00. The times of the series must not be taken over from
    // the moved occurrence.
    EXPECT_EQ(pattern->GetStartTime().ToMinutes(), 600);
    EXPECT_EQ(pattern->GetEndTime().ToMinutes(), 660);
    // The count stays 6 with one occurrence deleted. Counted down to 5, the series would end on
    // the 18th and lose the 20th.
    EXPECT_EQ(pattern->GetOccurrences(), 6);

    // Moved again and the last one deleted: the server holds the new state.
    Move(*pattern, 13, Minutes(12, 8, 0), Minutes(12, 9, 0), nullptr);
    pattern->AddDeletedInstance(MidnightOf(Minutes(20, 10, 0)));
    ASSERT_EQ(source_.UpdateItem(&entry, entry.GetcId(), 0xFFFFFFFF), 0);
    tvnItem::CCalendarItem read;
    read.SetcId(entry.GetcId());
    int state = 0;
    ASSERT_EQ(source_.SearchItem(&read, state, kDetailFull), 0);
    // The 13th now shows as the 12th at 8:00 and the 20th is gone, beside the 4th from before. A
    // leftover of the first move would appear as an extra start on the 14th.
    const std::vector<std::uint32_t> expected{Minutes(6, 10, 0), Minutes(11, 10, 0), Minutes(12, 8, 0),
                                              Minutes(18, 10, 0)};
    EXPECT_EQ(Starts(read), expected);

    // A move past the next occurrence is refused by the server: the update
    // fails and the entry keeps its occurrences.
    Move(*entry.GetRecurrencePattern(false), 6, Minutes(19, 10, 0), Minutes(19, 11, 0), nullptr);
    EXPECT_NE(source_.UpdateItem(&entry, entry.GetcId(), 0xFFFFFFFF), 0);
    // The entry still holds what the caller wanted, the 6th moved to the 19th, although the server
    // refused it. It can be corrected and written again, but it is no picture of the server's
    // state.
    EXPECT_EQ(Starts(entry), (std::vector<std::uint32_t>{Minutes(11, 10, 0), Minutes(12, 8, 0), Minutes(18, 10, 0),
                                                         Minutes(19, 10, 0)}));

    // The same on create: no series is left without its occurrences.
    const std::string calendar = server_.DistinguishedFolderId("calendar");
    const int before = server_.ItemCount(calendar);
    tvnItem::CCalendarItem refused;
    MakeSeries(refused);
    pattern = refused.GetRecurrencePattern(false);
    pattern->AddDeletedInstance(MidnightOf(Minutes(4, 10, 0)));
    // From the 6th to the 12th jumps over the occurrence on the 11th, which is what the server
    // refuses.
    Move(*pattern, 6, Minutes(12, 10, 0), Minutes(12, 11, 0), nullptr);
    EXPECT_NE(source_.InsertItem(&refused), 0);
    // The refusal concerns an occurrence and so comes after the series itself is made. The
    // unchanged count shows that the failed insert leaves nothing behind that a repeated one would
    // double.
    EXPECT_EQ(server_.ItemCount(calendar), before);
    EXPECT_EQ(Starts(refused), (std::vector<std::uint32_t>{Minutes(11, 10, 0), Minutes(12, 10, 0), Minutes(13, 10, 0),
                                                           Minutes(18, 10, 0), Minutes(20, 10, 0)}));
}

TEST_F(ExchangeChangesTest, InsertCreatesInTheKindsFolderAndReturnsTheStoredForm) {
    tvnItem::CMailItem mail;
    mail.SetcSubject(u"Fresh");
    tvnItem::CAttachedItem attachment;
    attachment.SetcName(u"a.txt");
    const unsigned char bytes[] = {'h', 'i'};
    attachment.SetcRawData(bytes, 2);
    mail.AddcAttachedFiles(attachment);
    ASSERT_EQ(source_.InsertItem(&mail), 0);
    // The item has to exist before an attachment can be added to it. The two reads afterwards
    // fetch the stored form, contents included.
    EXPECT_EQ(server_.Operations(),
              (std::vector<std::string>{"CreateItem", "CreateAttachment", "GetItem", "GetAttachment"}));
    std::u16string changeKey;
    EXPECT_EQ(tvnItem::CPyxItem::GetSpecialID(mail.GetcId(), u"CHKEY", changeKey), 0);
    // The change key names the version of the item that was just stored; it is kept inside the
    // packed id beside the Exchange id.
    EXPECT_FALSE(changeKey.empty());
    // The mail named no parent, so it went to the default folder of its kind, the drafts.
    EXPECT_EQ(server_.ItemCount(server_.DistinguishedFolderId("drafts")), 1);
    std::vector<tvnItem::CAttachedItem> stored;
    mail.GetcAttachedFiles(stored);
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].GetcName(), u"a.txt");

    tvnItem::CAttachedItem orphan;
    // An attachment that names no parent mail has nothing to be added to and is refused, just as a
    // null item is.
    EXPECT_EQ(source_.InsertItem(&orphan), kMissingArgument);
    EXPECT_EQ(source_.InsertItem(nullptr), kMissingArgument);
}

TEST_F(ExchangeChangesTest, ANonEmptyFolderIsRemovedOnlyWhenForced) {
    const std::string archive = server_.AddFolder(inbox_, "Archive", "IPF.Note");
    server_.AddItem(archive, "<t:Message><t:Subject>Kept</t:Subject></t:Message>");
    std::u16string packed;
    tvnItem::CPyxItem::PackSpecialID(WideOf(archive), u"EX2007", packed);
    // With mode 1 a folder that still holds something is refused and its content stays; mode 3
    // removes the folder together with the mail in it.
    EXPECT_EQ(source_.RemoveItem(packed, tvnItem::kKindFolder, 1), 0x1000F);
    EXPECT_EQ(server_.ItemCount(archive), 1);
    EXPECT_EQ(source_.RemoveItem(packed, tvnItem::kKindFolder, 3), 0);
    // The empty entry id means that the server no longer knows the folder.
    EXPECT_EQ(server_.EntryIdHex(archive), "");
    EXPECT_EQ(source_.RemoveItem(u"", tvnItem::kKindMail, 1), kMissingArgument);
}

TEST_F(ExchangeChangesTest, RemoveAllReportsADeletionTheServerRefused) {
    server_.AddItem(inbox_, "<t:Message><t:Subject>Second</t:Subject></t:Message>");
    std::u16string inboxId;
    ASSERT_EQ(source_.GetDefaultFolder(inboxId, kDefaultInbox), 0);
    // One single deletion fails. The run still goes through the remaining mail and reports the
    // failure at the end, so an error here does not mean that nothing was deleted.
    server_.FailNextOperation("DeleteItem", "ErrorAccessDenied");
    EXPECT_EQ(source_.RemoveAllItem(tvnItem::kKindMail, inboxId), 0x1000C);
    EXPECT_EQ(server_.ItemCount(inbox_), 1) << "the other mail was still deleted";
    // A second run takes up the mail that was left, so the call can simply be repeated.
    EXPECT_EQ(source_.RemoveAllItem(tvnItem::kKindMail, inboxId), 0);
    EXPECT_EQ(server_.ItemCount(inbox_), 0);
}

TEST_F(ExchangeChangesTest, AMovedMailIsFoundAgainByItsSearchKey) {
    std::u16string draftsId;
    ASSERT_EQ(source_.GetDefaultFolder(draftsId, kDefaultDrafts), 0);
    tvnItem::CMailItem mail;
    std::u16string packed;
    tvnItem::CPyxItem::PackSpecialID(WideOf(mail_), u"EX2007", packed);
    mail.SetcId(packed);
    ASSERT_EQ(source_.MoveTo(&mail, draftsId), 0);
    // The server gives a moved mail a new id, so the source has to search for the mail in the
    // target folder and put the new id and parent into the item.
    EXPECT_NE(ExchangeIdOf(mail.GetcId()), WideOf(mail_));
    EXPECT_EQ(ExchangeIdOf(mail.GetcIdParent()), WideOf(server_.DistinguishedFolderId("drafts")));
    // The item held nothing but an id before the call. The subject shows that it was filled from
    // the server after the move.
    EXPECT_EQ(mail.GetcSubject(), u"Report");
    EXPECT_FALSE(server_.HasItem(mail_));
    EXPECT_EQ(server_.ItemCount(server_.DistinguishedFolderId("drafts")), 1);
}

// The mail has moved; left with its old id and 0 it would be looked for
// there, not found, and copied back by the next synchronisation.
TEST_F(ExchangeChangesTest, AMovedMailThatCannotBeFoundAgainIsNoSuccess) {
    std::u16string draftsId;
    ASSERT_EQ(source_.GetDefaultFolder(draftsId, kDefaultDrafts), 0);
    tvnItem::CMailItem mail;
    std::u16string packed;
    tvnItem::CPyxItem::PackSpecialID(WideOf(mail_), u"EX2007", packed);
    mail.SetcId(packed);
    // Breaks the search that follows the move and not the move itself.
    server_.AnswerNextOperation("FindItem", HollowAnswers("FindItem").front());
    EXPECT_NE(source_.MoveTo(&mail, draftsId), 0);
    // The error does not undo the move: the mail is in the target folder. Repeating the call with
    // the old id would not find it.
    EXPECT_EQ(server_.ItemCount(server_.DistinguishedFolderId("drafts")), 1);
}

} // namespace
} // namespace tvnDB

namespace tvnDB {
namespace {

class ExchangeUpdateTest : public ExchangeListingTest {
protected:
    // The stored mail as a full listing gives it.
    std::unique_ptr<tvnItem::CMailItem> StoredMail(int detail) {
        std::u16string inboxId;
        EXPECT_EQ(source_.GetDefaultFolder(inboxId, kDefaultInbox), 0);
        ItemList out;
        EXPECT_EQ(source_.GetItemList(out, inboxId, detail, tvnItem::kKindMail), 0);
        EXPECT_EQ(out.size(), 1U);
        // Takes the mail over from the list. The list is then only cleared; FreeList would delete
        // the mail that the caller now owns.
        std::unique_ptr<tvnItem::CMailItem> mail(dynamic_cast<tvnItem::CMailItem*>(out.front()));
        out.clear();
        return mail;
    }
    std::vector<std::string> StoredAttachmentNames() {
        std::vector<std::string> names;
        const std::string xml = server_.ItemXml(mail_);
        for (std::size_t at = xml.find("<t:FileAttachment>"); at != std::string::npos;
             at = xml.find("<t:FileAttachment>", at + 1)) {
            // 8 is the length of the tag "<t:Name>", so the name runs from there to the next
            // opening bracket. The search starts at the attachment, which skips names that belong
            // to recipients.
            const std::size_t name = xml.find("<t:Name>", at) + 8;
            names.push_back(xml.substr(name, xml.find('<', name) - name));
        }
        return names;
    }
};

TEST_F(ExchangeUpdateTest, AnUpdateKeepsAttachmentsItDoesNotHoldTheContentOf) {
    // One level above identity the mail knows of its attachment but does not hold the content.
    // Writing it back must not be read as a wish to remove the file.
    std::unique_ptr<tvnItem::CMailItem> light = StoredMail(kDetailIdentity + 1);
    ASSERT_TRUE(light);
    light->SetcSubject(u"Report, revised");
    // Kept as a copy because the update replaces the mail's contents, its id included, by the
    // stored form.
    const std::u16string storedId = light->GetcId();
    ASSERT_EQ(source_.UpdateItem(light.get(), storedId, 0), 0);
    EXPECT_NE(server_.ItemXml(mail_).find("Report, revised"), std::string::npos);
    EXPECT_EQ(StoredAttachmentNames(), (std::vector<std::string>{"data.csv"}));
    std::vector<tvnItem::CAttachedItem> attachments;
    light->GetcAttachedFiles(attachments);
    ASSERT_EQ(attachments.size(), 1U);
    EXPECT_NE(attachments[0].GetcDataSize(), 0U) << "the stored form comes back with contents";
    EXPECT_EQ(source_.UpdateItem(light.get(), storedId, 2), 0) << "mode 2 does nothing";
}

TEST_F(ExchangeUpdateTest, AnUpdateWhoseCurrentStateCannotBeReadIsNotReportedDone) {
    std::unique_ptr<tvnItem::CMailItem> light = StoredMail(kDetailIdentity + 1);
    ASSERT_TRUE(light);
    light->SetcSubject(u"Report, revised");
    // An update first reads the item as it stands on the server. If that read gives nothing, the
    // source cannot tell which attachments to keep, and it has to stop before it writes.
    server_.AnswerNextOperation("GetItem", HollowAnswers("GetItem").front());
    EXPECT_NE(source_.UpdateItem(light.get(), light->GetcId(), 0), 0);
    EXPECT_EQ(server_.ItemXml(mail_).find("Report, revised"), std::string::npos);
}

TEST_F(ExchangeUpdateTest, ANewContentReplacesTheOldAttachmentAfterItIsCreated) {
    std::unique_ptr<tvnItem::CMailItem> full = StoredMail(kDetailFull);
    ASSERT_TRUE(full);
    tvnItem::CAttachedItem replacement;
    replacement.SetcName(u"data.csv");
    const unsigned char bytes[] = {'n', 'e', 'w'};
    replacement.SetcRawData(bytes, 3);
    // The list holds only the replacement, with the name of the stored file but other content. The
    // name alone therefore must not decide that nothing has changed.
    std::vector<tvnItem::CAttachedItem> attachments{replacement};
    full->SetcAttachedFiles(attachments);
    server_.ClearLog();
    ASSERT_EQ(source_.UpdateItem(full.get(), full->GetcId(), 0), 0);
    const std::vector<std::string> log = server_.Operations();
    const auto created = std::find(log.begin(), log.end(), "CreateAttachment");
    const auto deleted = std::find(log.begin(), log.end(), "DeleteAttachment");
    ASSERT_NE(created, log.end());
    ASSERT_NE(deleted, log.end());
    // The new file is added before the old one goes. A failure in between leaves one file too
    // many, which can be put right, and not a mail that has lost its attachment.
    EXPECT_LT(created, deleted);
    EXPECT_EQ(StoredAttachmentNames(), (std::vector<std::string>{"data.csv"}));
    std::vector<tvnItem::CAttachedItem> stored;
    full->GetcAttachedFiles(stored);
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].GetcSize(), 3U);
}

TEST_F(ExchangeUpdateTest, AMailWhoseParentChangedIsMovedAndDefaultFoldersStay) {
    std::unique_ptr<tvnItem::CMailItem> full = StoredMail(kDetailFull);
    ASSERT_TRUE(full);
    std::u16string draftsId;
    ASSERT_EQ(source_.GetDefaultFolder(draftsId, kDefaultDrafts), 0);
    // There is no separate call for the move: an update that finds another parent than the stored
    // one moves the mail as well.
    full->SetcIdParent(draftsId);
    ASSERT_EQ(source_.UpdateItem(full.get(), full->GetcId(), 0), 0);
    EXPECT_EQ(server_.ItemCount(server_.DistinguishedFolderId("drafts")), 1);
    EXPECT_EQ(server_.ItemCount(inbox_), 0);

    tvnItem::CFolder drafts;
    drafts.SetcNom(u"Renamed");
    // A default folder belongs to the mailbox, so an update of one is refused before anything is
    // written.
    EXPECT_EQ(source_.UpdateItem(&drafts, draftsId, 0), kMissingArgument);
}

} // namespace
} // namespace tvnDB

namespace tvnDB {
namespace {

class ExchangeSendTest : public ExchangeListingTest {};

void AddSendRecipient(tvnItem::CMailItem* mail) {
    tvnItem::CDestItem to;
    to.SetcDisplayName(u"Eve");
    to.SetcSMTPAdress(u"eve@example.org");
    to.SetcFlag(1);
    mail->AddcTo(to);
}

TEST_F(ExchangeSendTest, ANewMailIsCreatedThenSentAndLearnsItsStoredForm) {
    // On the heap because the list is freed at the end of the test, and that deletes the mail.
    auto* mail = new tvnItem::CMailItem;
    mail->SetcSubject(u"Invitation");
    AddSendRecipient(mail);
    ItemList mails{mail};
    ASSERT_EQ(source_.SendItems(mails), 0);
    const std::vector<std::string> log = server_.Operations();
    // The server adds such an entry, with the subject, when a mail is really sent and not just
    // stored.
    EXPECT_NE(std::find(log.begin(), log.end(), "sent:Invitation"), log.end());
    EXPECT_FALSE(ExchangeIdOf(mail->GetcId()).empty());
    EXPECT_EQ(server_.ItemCount(server_.DistinguishedFolderId("sentitems")), 1);
    // The mail passes through the server as a stored item first; no draft may remain once it is
    // sent.
    EXPECT_EQ(server_.ItemCount(server_.DistinguishedFolderId("drafts")), 0);
    source_.FreeList(mails);
}

TEST_F(ExchangeSendTest, AStoredMailIsSentWithItsCurrentChangeKey) {
    tvnItem::CMailItem mail;
    std::u16string packed;
    tvnItem::CPyxItem::PackSpecialID(WideOf(mail_), u"EX2007", packed);
    // The id holds no change key, so the source has to get the current one from the server before
    // it can send the mail.
    mail.SetcId(packed);
    // The mail lives on the stack, so this list must not be given to FreeList.
    ItemList mails{&mail};
    ASSERT_EQ(source_.SendItems(mails), 0);
    const std::vector<std::string> log = server_.Operations();
    EXPECT_NE(std::find(log.begin(), log.end(), "sent:Report"), log.end());
    // Sending moves the mail to the sent items, where it has another id; the old one is no longer
    // valid.
    EXPECT_FALSE(server_.HasItem(mail_));
    EXPECT_EQ(server_.ItemCount(server_.DistinguishedFolderId("sentitems")), 1);
}

} // namespace
} // namespace tvnDB

namespace tvnDB {
namespace {

// Adds a folder with one mail under the inbox, so that a move or a search has contents and a
// parent to check, and two helpers to name folders and list them.
class ExchangeFolderTest : public ExchangeListingTest {
protected:
    void SetUp() override {
        ExchangeListingTest::SetUp();
        archive_ = server_.AddFolder(inbox_, "Archive", "IPF.Note");
        server_.AddItem(archive_, "<t:Message><t:Subject>Filed</t:Subject></t:Message>");
    }
    static std::u16string Packed(const std::string& exchangeId) {
        std::u16string packed;
        tvnItem::CPyxItem::PackSpecialID(WideOf(exchangeId), u"EX2007", packed);
        return packed;
    }
    // The folders directly under `parentId`, by name.
    std::vector<std::u16string> FolderNamesUnder(const std::string& parentId) {
        // Lists by the packed parent id. An empty result is also what a failed call would give, so
        // the return code is checked here as well.
        ItemList folders;
        EXPECT_EQ(source_.GetItemList(folders, Packed(parentId), kDetailFull, tvnItem::kKindFolder), 0);
        std::vector<std::u16string> names;
        for (ISynchronizableItem* folder : folders)
            names.push_back(dynamic_cast<tvnItem::CFolder*>(folder)->GetcNom());
        source_.FreeList(folders);
        return names;
    }

    std::string archive_;
};

TEST_F(ExchangeFolderTest, AFolderIsFoundByPackedOrEntryIdWithItsNameAndParent) {
    // The same folder is searched for by both forms of id, and the answers must not differ: either
    // way the item ends up with packed ids for itself and its parent.
    for (const std::u16string& id : {Packed(archive_), WideOf(server_.EntryIdHex(archive_))}) {
        tvnItem::CFolder folder;
        folder.SetcId(id);
        int state = 0;
        ASSERT_EQ(source_.SearchItem(&folder, state, kDetailFull), 0);
        EXPECT_EQ(state, kSearchFound);
        EXPECT_EQ(folder.GetcNom(), u"Archive");
        EXPECT_EQ(ExchangeIdOf(folder.GetcId()), WideOf(archive_));
        EXPECT_EQ(ExchangeIdOf(folder.GetcIdParent()), WideOf(inbox_));
    }

    std::u16string rootId;
    ASSERT_EQ(source_.GetDefaultFolder(rootId, kDefaultRoot), 0);
    tvnItem::CFolder root;
    root.SetcId(rootId);
    int state = 0;
    ASSERT_EQ(source_.SearchItem(&root, state, kDetailFull), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_EQ(root.GetcIdParent(), u"ROOT") << "the mailbox root hangs under the source's root";

    const std::string gone = server_.AddFolder(inbox_, "Gone", "IPF.Note");
    // Read before the removal, as the server gives an empty text for a folder it no longer has.
    const std::u16string goneEntryId = WideOf(server_.EntryIdHex(gone));
    ASSERT_EQ(source_.RemoveItem(Packed(gone), tvnItem::kKindFolder, 3), 0);
    for (const std::u16string& id : {Packed(gone), goneEntryId}) {
        tvnItem::CFolder missing;
        missing.SetcId(id);
        // Set to the opposite of what is expected, so that a search that leaves the state alone is
        // noticed.
        state = kSearchFound;
        EXPECT_EQ(source_.SearchItem(&missing, state, kDetailFull), 0);
        EXPECT_EQ(state, kSearchNotFound);
    }
}

TEST_F(ExchangeFolderTest, AMovedFolderKeepsItsIdAndContentsUnderItsNewParent) {
    std::u16string draftsId;
    ASSERT_EQ(source_.GetDefaultFolder(draftsId, kDefaultDrafts), 0);
    tvnItem::CFolder folder;
    folder.SetcId(WideOf(server_.EntryIdHex(archive_)));
    ASSERT_EQ(source_.MoveTo(&folder, draftsId), 0);
    // Unlike a mail, a folder keeps its Exchange id when it moves, so ids noted for it stay valid
    // and no search is needed afterwards.
    EXPECT_EQ(ExchangeIdOf(folder.GetcId()), WideOf(archive_));
    EXPECT_EQ(ExchangeIdOf(folder.GetcIdParent()), WideOf(server_.DistinguishedFolderId("drafts")));
    EXPECT_EQ(folder.GetcNom(), u"Archive");
    EXPECT_EQ(FolderNamesUnder(server_.DistinguishedFolderId("drafts")),
              (std::vector<std::u16string>{u"Archive"}));
    EXPECT_TRUE(FolderNamesUnder(inbox_).empty());
    EXPECT_EQ(server_.ItemCount(archive_), 1);
}

TEST_F(ExchangeFolderTest, FolderMovesTheMailboxRefusesFailAndChangeNothing) {
    const std::string inner = server_.AddFolder(archive_, "Inner", "IPF.Note");
    std::u16string draftsId;
    ASSERT_EQ(source_.GetDefaultFolder(draftsId, kDefaultDrafts), 0);
    // The first two would cut the folder off from the tree by making it its own ancestor; the
    // third would move a folder the mailbox itself depends on.
    const struct {
        const char* what;
        std::string folder;
        std::u16string target;
    } refused[] = {
        {"into itself", archive_, Packed(archive_)},
        {"into its own sub-folder", archive_, Packed(inner)},
        {"a distinguished folder", server_.DistinguishedFolderId("inbox"), draftsId},
    };
    for (const auto& move : refused) {
        tvnItem::CFolder folder;
        folder.SetcId(Packed(move.folder));
        EXPECT_NE(source_.MoveTo(&folder, move.target), 0) << move.what;
    }
    tvnItem::CFolder folder;
    folder.SetcId(Packed(archive_));
    // The target is a plain entry id that has to be looked up first. The failed lookup is returned
    // as it is, before any move is asked for.
    EXPECT_EQ(source_.MoveTo(&folder, u"00FF00FF"), kSearchNotFound) << "an unknown target";
    // The tree is compared after all the refused moves together: Archive still under the inbox,
    // Inner still in Archive and nothing in the drafts.
    EXPECT_EQ(FolderNamesUnder(inbox_), (std::vector<std::u16string>{u"Archive"}));
    EXPECT_EQ(FolderNamesUnder(archive_), (std::vector<std::u16string>{u"Inner"}));
    EXPECT_TRUE(FolderNamesUnder(server_.DistinguishedFolderId("drafts")).empty());
}

} // namespace
} // namespace tvnDB
