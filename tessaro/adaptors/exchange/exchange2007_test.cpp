/*
 * Runs the Exchange transport against a fake service on the loopback interface and checks its
 * behaviour from both ends: the state and error codes the caller sees, and the requests the server
 * logged. A typical test connects a provider, scripts how the server answers the next posts, sends
 * a fixed body and compares the outcome with the log. The script and the log belong to the server,
 * so tests connect before they script post faults and often clear the log to leave the first probe
 * out of the comparison. The certificate file is set outside any provider and has to be in place
 * before Connect.
 */
#include "tessaro/adaptors/exchange/exchange2007.h"

#include "tessaro/adaptors/exchange/isi_response_mapper.h"
#include "tessaro/adaptors/exchange/item_response.h"
#include "tessaro/adaptors/exchange/test_support/fake_ews_server.h"
#include "tessaro/adaptors/exchange/web_request.h"
#include "tessaro/items/pyx_item.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using tvn::ewstest::FakeEwsServer;
using tvnItem::ISynchronizableItem;
using PostFault = FakeEwsServer::PostFault;

// A read, which the transport may send again after a failing status. It has no XML declaration and
// no envelope because the transport adds both.
constexpr const char* FindInboxBody =
    "<FindItem xmlns=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
    "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\" Traversal=\"Shallow\">"
    "<ItemShape><t:BaseShape>IdOnly</t:BaseShape></ItemShape>"
    "<ParentFolderIds><t:DistinguishedFolderId Id=\"inbox\"/></ParentFolderIds></FindItem>";

// A change, so repeating it could create a second note. The number of items in the notes folder
// therefore tells how often the server really carried it out.
constexpr const char* CreateNoteBody =
    "<CreateItem xmlns=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
    "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\">"
    "<SavedItemFolderId><t:DistinguishedFolderId Id=\"notes\"/></SavedItemFolderId>"
    "<Items><t:Item><t:ItemClass>IPM.StickyNote</t:ItemClass><t:Subject>Milk</t:Subject>"
    "</t:Item></Items></CreateItem>";

// A request whose body is fixed text; its answer is kept as it arrived.
class FixedTransportRequest : public IWebRequest {
public:
    explicit FixedTransportRequest(std::string body) : body_(std::move(body)) {}
    const std::string& GetRequestXML() override { return body_; }
    IWebResponse* GetResponse() override { return &response_; }
    bool HasResponse() override { return response_.HasResponse(); }
    // Clears the error as well as the answer, since WaitForOutcome takes either one as the end of
    // the request and a leftover would end the next wait at once.
    void Reset() override {
        SetExecutionError(0);
        response_.Reset();
    }
    std::string Answer() { return response_.GetResponseXML(); }

private:
    std::string body_;
    CItemResponse response_;
};

// Until the request holds an answer or an error; false after ten seconds.
bool WaitForOutcome(FixedTransportRequest& request) {
    // The steady clock keeps the ten seconds right even when the system time is changed during a
    // run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Both signs are needed: a success leaves the error at 0 and shows only through its answer,
    // while a failed transfer may have no answer to show.
    while (!request.HasResponse() && request.GetExecutionError() == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Gives each test a server, folder and certificate setting of its own, so scripted faults and
// logged requests cannot leak from one test into the next. Providers are handed out unconnected,
// because several tests are about Connect itself.
class TransportTest : public ::testing::Test {
protected:
    void SetUp() override { SetTrustedCertificatesFile(server_.AuthorityFile()); }
    void TearDown() override { SetTrustedCertificatesFile({}); }

    // The default password is the one the server accepts; a test passes another one to have its
    // probe refused. The port travels apart from the URL, as in the settings of the data source.
    std::unique_ptr<CExchange2007> Provider(const std::u16string& password = u"secret") {
        return std::make_unique<CExchange2007>(
            ExchangeConnection{server_.BaseUrl(), u"tester", password, "", portText()});
    }
    // Widening char by char is correct here because to_string yields only ASCII digits and a minus
    // sign, which have the same values in UTF-16.
    std::u16string portText() const {
        const std::string port = std::to_string(server_.Port());
        return std::u16string(port.begin(), port.end());
    }
    // Posts one request and returns its execution error, 0 meaning success. The request lives on
    // this stack frame while the worker uses it through a pointer, so the wait has to come before
    // the return. The checks are EXPECT because the ASSERT macros return without a value and do
    // not compile in a function that returns one.
    std::int32_t Send(CExchange2007& provider, const std::string& body) {
        FixedTransportRequest request(body);
        EXPECT_TRUE(provider.PostRequest(&request));
        EXPECT_TRUE(WaitForOutcome(request));
        return request.GetExecutionError();
    }

    // Declared before the server, which is built with this folder's path and is destroyed first,
    // so the folder outlasts its user.
    tvn::testfiles::TemporaryFolder folder_;
    FakeEwsServer server_{folder_.path()};
};

// No Connect is called here: the URL is completed and the port worked out without any traffic, so
// the host names need not exist.
TEST(TransportSettings, TheServiceUrlIsCompletedOnceAndThePortDefaultsTo443) {
    struct Case {
        std::string given;
        std::string expected;
    };
    // The path is added unless the URL already contains it, and the comparison respects case: the
    // lower-case path gets a second one appended, while the URL ending in "?x=1" stays as it is
    // because the path is found inside it. One slash at the end is not doubled, and an empty URL
    // stays empty.
    const std::vector<Case> cases = {
        {"https://mail.example.org/", "https://mail.example.org/EWS/Exchange.asmx"},
        {"https://mail.example.org", "https://mail.example.org/EWS/Exchange.asmx"},
        {"https://mail.example.org/ews/exchange.asmx",
         "https://mail.example.org/ews/exchange.asmx/EWS/Exchange.asmx"},
        {"https://mail.example.org/EWS/Exchange.asmx?x=1", "https://mail.example.org/EWS/Exchange.asmx?x=1"},
        {"mail.example.org", "mail.example.org/EWS/Exchange.asmx"},
        {"", ""},
    };
    // GetServiceUrl returns a reference into a temporary provider, which is valid here because the
    // temporary lives until the comparison is done.
    for (const Case& test : cases)
        EXPECT_EQ(CExchange2007(ExchangeConnection{test.given, u"u", u"p", "", u""}).GetServiceUrl(),
                  test.expected);

    EXPECT_EQ(CExchange2007(ExchangeConnection{"h", u"u", u"p", "", u""}).GetPort(), 443);
    EXPECT_EQ(CExchange2007(ExchangeConnection{"h", u"u", u"p", "", u"8443"}).GetPort(), 8443);
    EXPECT_EQ(CExchange2007(ExchangeConnection{"h", u"u", u"p", "", u"abc"}).GetPort(), 0);
}

TEST_F(TransportTest, ConnectProbesTheServiceAndRequestsLeaveInOrder) {
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    EXPECT_EQ(provider->GetState(), ProviderStateOk);
    EXPECT_EQ(provider->GetServiceUrl(), server_.ServiceUrl());
    // The refusal must leave the running worker and its state alone, which is why the state is
    // checked again and the requests below still go through.
    EXPECT_FALSE(provider->Connect()) << "a running provider does not connect twice";
    EXPECT_EQ(provider->GetState(), ProviderStateOk);

    // Both are posted before either is waited for, so the second can be queued while the first is
    // still under way, and the server's log shows whether the order was kept.
    FixedTransportRequest first(FindInboxBody), second(CreateNoteBody);
    ASSERT_TRUE(provider->PostRequest(&first));
    ASSERT_TRUE(provider->PostRequest(&second));
    ASSERT_TRUE(WaitForOutcome(first));
    ASSERT_TRUE(WaitForOutcome(second));
    EXPECT_EQ(first.GetExecutionError(), 0);
    EXPECT_EQ(second.GetExecutionError(), 0);
    // The GET is the probe made by Connect. The refused second Connect adds none.
    EXPECT_EQ(server_.Operations(), (std::vector<std::string>{"GET", "FindItem", "CreateItem"}));
    EXPECT_EQ(server_.ItemCount(server_.DistinguishedFolderId("notes")), 1);
    // The headers before the answer's declaration are cut.
    EXPECT_EQ(first.Answer().rfind("<?xml", 0), 0U);
    EXPECT_NE(first.Answer().find("FindItemResponseMessage ResponseClass=\"Success\""), std::string::npos);
}

// A transport whose worker cannot start, as when an earlier worker left to
// finish after a stop is still running.
class WorkerlessTransport : public CExchange2007 {
public:
    using CExchange2007::CExchange2007;
    // Only this step fails: URL, login and password are those that work elsewhere, so the false
    // from Connect can be put down to the worker and not to the probe.
    bool Start() override { return false; }
};

TEST_F(TransportTest, AWorkerThatCannotStartIsAFailedConnection) {
    WorkerlessTransport provider(ExchangeConnection{server_.BaseUrl(), u"tester", u"secret", "", portText()});
    EXPECT_FALSE(provider.Connect());
    EXPECT_NE(provider.GetState(), ProviderStateOk) << "the data source reports this state from Open";
}

TEST_F(TransportTest, TheBodyTravelsInTheSoapEnvelopeAsXmlText) {
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    ASSERT_EQ(Send(*provider, FindInboxBody), 0);
    const std::vector<tvn::loopback::Request> requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    // The last request is the post, as the probe of Connect came before it.
    const tvn::loopback::Request& post = requests.back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/EWS/Exchange.asmx");
    EXPECT_EQ(post.Header("Content-Type"), "text/xml; charset=utf-8");
    // The whole text is compared, so the space before the Body element counts too, and the body
    // must appear exactly as given, with its markup not escaped.
    EXPECT_EQ(post.body, std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                     "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                     "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"> "
                                     "<soap:Body>") +
                             FindInboxBody + "</soap:Body></soap:Envelope>");
}

TEST_F(TransportTest, ProbeFailuresLeaveTheProviderStoppedWithState2) {
    server_.FailProbes(1);
    auto provider = Provider();
    EXPECT_FALSE(provider->Connect());
    EXPECT_EQ(provider->GetState(), ProviderStateProbeFailed);
    // Reconnect does not bring up a provider whose first connection failed.
    EXPECT_FALSE(provider->Reconnect());

    // A wrong password ends in the same state as a failing probe, so a caller cannot tell the two
    // apart by the state.
    auto refused = Provider(u"wrong");
    EXPECT_FALSE(refused->Connect());
    EXPECT_EQ(refused->GetState(), ProviderStateProbeFailed);

    // The two providers above have left entries in the log; without this the check for an empty
    // log would say nothing about the missing login.
    server_.ClearLog();
    CExchange2007 noLogin(ExchangeConnection{server_.BaseUrl(), u"", u"secret", "", portText()});
    EXPECT_FALSE(noLogin.Connect());
    EXPECT_EQ(noLogin.GetState(), ProviderStateProbeFailed);
    EXPECT_TRUE(server_.Log().empty()) << "nothing is sent without a login";
}

TEST_F(TransportTest, ARequestPostedWhileNotRunningIsRefusedWithState3) {
    auto provider = Provider();
    FixedTransportRequest request(FindInboxBody);
    EXPECT_FALSE(provider->PostRequest(&request));
    EXPECT_EQ(provider->GetState(), ProviderStateNotRunning);
    // Disconnecting a provider that was never connected counts as a success.
    EXPECT_TRUE(provider->Disconnect());

    ASSERT_TRUE(provider->Connect());
    ASSERT_TRUE(provider->Disconnect());
    // The same request can be posted again because a refused post leaves it without an answer, as
    // the last check confirms.
    EXPECT_FALSE(provider->PostRequest(&request));
    EXPECT_EQ(provider->GetState(), ProviderStateNotRunning);
    EXPECT_FALSE(request.HasResponse());
}

// Even a change is repeated after a 401, because a refused request was not carried out. The log
// shows two CreateItem posts around the new probe, yet only one note exists.
TEST_F(TransportTest, RefusedAuthenticationLeadsToANewProbeAndTheRequestAgain) {
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    server_.ScriptPostFaults({PostFault::Unauthorised});
    EXPECT_EQ(Send(*provider, CreateNoteBody), 0);
    EXPECT_EQ(provider->GetState(), ProviderStateOk);
    EXPECT_EQ(server_.Log(), (std::vector<std::string>{"GET", "CreateItem", "GET", "CreateItem"}));
    EXPECT_EQ(server_.ItemCount(server_.DistinguishedFolderId("notes")), 1);
}

TEST_F(TransportTest, RefusedAuthenticationWithAFailingProbeEndsWithStatus401) {
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    server_.ScriptPostFaults({PostFault::Unauthorised});
    // Set after Connect, or the first probe would fail and there would be no running provider to
    // test.
    server_.FailProbes(1);
    // The caller gets the status of the refused post, the base value plus 401, and not the state
    // of the probe that failed after it.
    EXPECT_EQ(Send(*provider, FindInboxBody), ProviderStateHttpStatus + 401);
}

TEST_F(TransportTest, AReadAnswered500IsTriedThreeTimes) {
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    server_.ClearLog();
    // One fault for each permitted try. A fourth try would find the script used up and succeed, so
    // the 500 below also proves the limit. Each repeat is preceded by a new probe, hence the GETs
    // in the log.
    server_.ScriptPostFaults({PostFault::ServerError, PostFault::ServerError, PostFault::ServerError});
    EXPECT_EQ(Send(*provider, FindInboxBody), ProviderStateHttpStatus + 500);
    EXPECT_EQ(provider->GetState(), ProviderStateHttpStatus + 500);
    EXPECT_EQ(server_.Log(),
              (std::vector<std::string>{"FindItem", "GET", "FindItem", "GET", "FindItem"}));
    EXPECT_EQ(Send(*provider, FindInboxBody), 0) << "the next request works";
}

TEST_F(TransportTest, AChangeAnswered500IsNeverSentAgain) {
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    server_.ClearLog();
    // A single fault is enough: if the change were sent again it would succeed, and the error
    // would be 0.
    server_.ScriptPostFaults({PostFault::ServerError});
    EXPECT_EQ(Send(*provider, CreateNoteBody), ProviderStateHttpStatus + 500);
    EXPECT_EQ(server_.Log(), (std::vector<std::string>{"CreateItem"}));
}

TEST_F(TransportTest, AResetConnectionEndsTheRequestAtOnceWithState100) {
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    server_.ClearLog();
    // libcurl itself tries once more on a fresh connection when a kept one
    // dies before any answer: the server is gone only after a second reset.
    server_.ScriptPostFaults({PostFault::Reset, PostFault::Reset});
    EXPECT_EQ(Send(*provider, FindInboxBody), ProviderStateTransferFailed);
    // Both entries come from one try of the transport, the second being libcurl's own. No GET
    // stands between them, so a broken transfer leads to neither a new probe nor a repeat, unlike
    // a 500.
    EXPECT_EQ(server_.Log(), (std::vector<std::string>{"FindItem", "FindItem"}));
}

TEST_F(TransportTest, AnAnswerBeyondTheSizeBoundFailsItsTransfer) {
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    // The bound is static and so shared by all transports in the process; it is put back before
    // the outcome is checked. It is lowered only after Connect, so the probe's answer is not held
    // to 200 bytes.
    const std::size_t previous = CExchange2007::GetMaxAnswerSize();
    CExchange2007::SetMaxAnswerSize(200);
    const std::int32_t outcome = Send(*provider, FindInboxBody);
    CExchange2007::SetMaxAnswerSize(previous);
    EXPECT_EQ(outcome, ProviderStateTransferFailed);
}

// The subject here is how fast a cancel ends a transfer the server holds.
TEST_F(TransportTest, DisconnectAbortsAHeldPostAndTheNextConnectionWorks) {
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    server_.ClearLog();
    server_.ScriptPostFaults({PostFault::Held});
    FixedTransportRequest held(FindInboxBody);
    ASSERT_TRUE(provider->PostRequest(&held));
    // Waits until the post has reached the server. A Reconnect before that could find the request
    // still queued, and no transfer would be aborted.
    while (server_.Log().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const auto start = std::chrono::steady_clock::now();
    // Reconnect covers both halves, the abort of the held post and the probe of the new
    // connection, and the one second has to suffice for the two together.
    EXPECT_TRUE(provider->Reconnect());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_FALSE(held.HasResponse());
    EXPECT_EQ(held.GetExecutionError(), 0) << "an abandoned request is left untouched";

    EXPECT_EQ(Send(*provider, FindInboxBody), 0);
    // Released last, so the request above is answered while the server still holds the old one.
    server_.ReleaseHeldPosts();
}

TEST_F(TransportTest, TheAnswerPrefixOfTheEnvelopeIsKeptAsSent) {
    server_.SetSoapPrefix("s");
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    FixedTransportRequest request(FindInboxBody);
    ASSERT_TRUE(provider->PostRequest(&request));
    ASSERT_TRUE(WaitForOutcome(request));
    EXPECT_NE(request.Answer().find("<s:Envelope xmlns:s="), std::string::npos);
}

// An empty FindItem answer as the service writes it, "s" prefix and all.
const std::string EmptyFindAnswer =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
    "<m:FindItemResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
    "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
    "<m:FindItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
    "<m:RootFolder TotalItemsInView=\"0\" IncludesLastItemInRange=\"true\"><t:Items/></m:RootFolder>"
    "</m:FindItemResponseMessage></m:ResponseMessages></m:FindItemResponse></s:Body></s:Envelope>";

// Builds the head of an answer after which the connection stays open, so the length alone tells
// the client where the body ends. The length is a parameter of its own so that a test can promise
// more than it sends, as with 900 bytes announced and none sent.
std::string KeptAliveHead(const std::string& status, const std::vector<std::string>& headers,
                          std::size_t length) {
    std::string head = "HTTP/1.1 " + status + "\r\n";
    for (const std::string& header : headers)
        head += header + "\r\n";
    return head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

TEST_F(TransportTest, AnAnswerWithoutXmlDeclarationIsReadWithoutItsHeaders) {
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    server_.ScriptPostReplies({tvn::loopback::Reply().Send(
        KeptAliveHead("200 OK", {"Content-Type: text/xml; charset=utf-8"}, EmptyFindAnswer.size()) +
        EmptyFindAnswer)});
    FixedTransportRequest request(FindInboxBody);
    ASSERT_TRUE(provider->PostRequest(&request));
    ASSERT_TRUE(WaitForOutcome(request));
    EXPECT_EQ(request.GetExecutionError(), 0);
    // The text starts directly with the envelope, so there is no declaration to mark where the
    // headers end; an exact match shows that nothing of them is left. The comparison comes before
    // the parse because parsing uses up the text.
    EXPECT_EQ(request.Answer(), EmptyFindAnswer);
    EXPECT_TRUE(request.GetResponse()->ParseResponse(nullptr));
}

// Notes, at every thousandth element it takes, how much of the answer's
// text its response still holds.
class HeldTextMapper : public CISIResponseMapper {
public:
    HeldTextMapper(Output* items, IWebResponse& response) : CISIResponseMapper(items), response_(response) {}
    // Measures before handing the element on. The counter starts at 0, so the first entry is made
    // when it reads 999, at the thousandth element, and the entry at index i belongs to element (i
    // + 1) * 1000.
    bool Take(const CResponseMessages& messages, const TiXmlElement& element) override {
        if (taken_++ % 1000 == 999)
            held.push_back(response_.GetResponseXML().size());
        return CISIResponseMapper::Take(messages, element);
    }
    std::vector<std::size_t> held;

private:
    // The response belongs to the request, which has to outlive this mapper.
    IWebResponse& response_;
    std::size_t taken_ = 0;
};

// A large answer and the items made of it never live whole side by side:
// what was read of the text is gone while the rest is read.
TEST_F(TransportTest, ALargeAnswerIsFreedAsItIsReadIntoItems) {
    std::string answer = EmptyFindAnswer;
    std::string items;
    constexpr int Count = 10000;
    // Each message takes 110 to 113 characters depending on the digits of its index, so 10000 of
    // them come to about 1.13 million, above the million asserted below.
    for (int index = 0; index < Count; ++index)
        items += "<t:Message><t:ItemId Id=\"AAMkADk0MjA2YjFhLTM" + std::to_string(index) +
                 "\" ChangeKey=\"CQAAABYAAAAPxolX\"/><t:Size>4096</t:Size></t:Message>";
    // 10 is the length of the empty Items element being replaced. TotalItemsInView still says 0,
    // so the items mapped below come from the elements and not from that count.
    answer.replace(answer.find("<t:Items/>"), 10, "<t:Items>" + items + "</t:Items>");
    ASSERT_GT(answer.size(), 1000000U);
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    server_.ScriptPostReplies({tvn::loopback::Reply().Send(
        KeptAliveHead("200 OK", {"Content-Type: text/xml; charset=utf-8"}, answer.size()) + answer)});
    FixedTransportRequest request(FindInboxBody);
    ASSERT_TRUE(provider->PostRequest(&request));
    ASSERT_TRUE(WaitForOutcome(request));
    ASSERT_EQ(request.GetExecutionError(), 0);

    std::list<ISynchronizableItem*> mapped;
    HeldTextMapper mapper(&mapped, *request.GetResponse());
    EXPECT_TRUE(request.GetResponse()->ParseResponse(&mapper));
    EXPECT_EQ(mapped.size(), static_cast<std::size_t>(Count));
    // The mapper leaves the items it made in the list, and the test has to delete them.
    for (ISynchronizableItem* item : mapped)
        delete item;
    // 10000 elements give 10 entries. This is an ASSERT because the lines below index into them:
    // 10000 / 2000 - 1 is entry 4, taken at element 5000.
    ASSERT_EQ(mapper.held.size(), static_cast<std::size_t>(Count / 1000));
    // Halfway, about half is left; at the last item, no more than the
    // parser's window of it.
    EXPECT_LT(mapper.held[Count / 2000 - 1], answer.size() * 6 / 10);
    EXPECT_LT(mapper.held.back(), answer.size() / 10);
    EXPECT_TRUE(request.GetResponse()->GetResponseXML().empty()) << "the parse was the text's last user";
}

// What a broken or hostile server may send; none of it counts as an answer
// that can be read, and the next request works.
TEST_F(TransportTest, AnswersCutShortOrOfAnotherKindAreNeverReadAsAnswers) {
    using tvn::loopback::Reply;
    const std::string page = "<html><body>Maintenance</body></html>";
    const std::string half = EmptyFindAnswer.substr(0, EmptyFindAnswer.size() / 2);
    struct Case {
        const char* what;
        Reply reply;
    };
    // The cases fail at different levels. Two announce more bytes than arrive. The HTTP/1.0 answer
    // has no length, and there the closing of the connection marks the end of the body, so its
    // headers do not tell that the text is short. The last two arrive whole but hold no service
    // answer.
    const std::vector<Case> cases = {
        {"closed after its headers", Reply().Send(KeptAliveHead("200 OK", {}, 900)).Cut()},
        {"cut mid-element", Reply().Send(KeptAliveHead("200 OK", {}, EmptyFindAnswer.size()) + half).Cut()},
        {"cut mid-element, no length",
         Reply().Send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + half).Cut()},
        {"a page of another kind",
         Reply().Send(KeptAliveHead("200 OK", {"Content-Type: text/html"}, page.size()) + page)},
        {"an empty answer", Reply().Send(KeptAliveHead("200 OK", {}, 0))},
    };
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    // All cases go through one provider, so a connection left unusable by one of them shows in the
    // plain request that follows.
    for (const Case& test : cases) {
        server_.ScriptPostReplies({test.reply});
        FixedTransportRequest request(FindInboxBody);
        ASSERT_TRUE(provider->PostRequest(&request));
        ASSERT_TRUE(WaitForOutcome(request)) << test.what;
        // Either outcome is accepted, an execution error or a parse that fails; only an answer
        // that passes both counts against the transport. The parse is tried only when the error is
        // 0.
        EXPECT_FALSE(request.GetExecutionError() == 0 && request.GetResponse()->ParseResponse(nullptr))
            << test.what;
        EXPECT_EQ(Send(*provider, FindInboxBody), 0) << "after " << test.what;
    }
}

TEST_F(TransportTest, RefusedAuthenticationForeverEndsAfterThreePosts) {
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    server_.ClearLog();
    // Ten refusals are more than the transport will use, so the end comes from its own limit and
    // not from the script running out. Only posts are refused; the probes between them succeed.
    server_.ScriptPostFaults(std::vector<PostFault>(10, PostFault::Unauthorised));
    EXPECT_EQ(Send(*provider, CreateNoteBody), ProviderStateHttpStatus + 401);
    EXPECT_EQ(server_.Log(), (std::vector<std::string>{"CreateItem", "GET", "CreateItem", "GET", "CreateItem"}));
}

TEST_F(TransportTest, ARedirectionToPlainHttpIsNotFollowed) {
    tvn::loopback::HttpServer plain;
    const std::string target = "http://localhost:" + std::to_string(plain.port()) + "/EWS/Exchange.asmx";
    auto provider = Provider();
    ASSERT_TRUE(provider->Connect());
    // A 307 asks the client to repeat the same method and body at the new place, so following it
    // would send the whole SOAP message there unencrypted.
    server_.ScriptPostReplies({tvn::loopback::Reply().Send(
        KeptAliveHead("307 Temporary Redirect", {"Location: " + target}, 0))});
    EXPECT_NE(Send(*provider, FindInboxBody), 0);
    EXPECT_TRUE(plain.Requests().empty()) << "nothing goes out in the clear";
}

// Another host, or the same name on another port (another service).
TEST_F(TransportTest, ARedirectionElsewhereCarriesNoCredentials) {
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        // Uses the identity of the first server, so the TLS connection to the new place succeeds
        // and the redirected request really arrives.
        tvn::loopback::HttpServer other(server_.ServerIdentityFile());
        other.On("/EWS/Exchange.asmx", tvn::loopback::Answer("200 OK", EmptyFindAnswer));
        const std::string target = "https://" + host + ":" + std::to_string(other.port()) + "/EWS/Exchange.asmx";
        auto provider = Provider();
        ASSERT_TRUE(provider->Connect());
        server_.ScriptPostReplies({tvn::loopback::Reply().Send(
            KeptAliveHead("307 Temporary Redirect", {"Location: " + target}, 0))});
        // The outcome does not matter here; what counts is what the other server received.
        Send(*provider, FindInboxBody);
        const std::vector<tvn::loopback::Request> requests = other.Requests();
        // Exactly one request shows that the redirection was followed. Without it there would be
        // no header to inspect, and front() needs a list that is not empty.
        ASSERT_EQ(requests.size(), 1U) << host;
        EXPECT_EQ(requests.front().Header("Authorization"), "") << host;
    }
}

TEST(TransportPeers, ACertificateForAnotherHostIsRefused) {
    tvn::testfiles::TemporaryFolder folder;
    FakeEwsServer server(folder.path(), FakeEwsServer::Identity::OtherHost);
    // The server's authority is accepted here, which leaves the host name as the reason for the
    // refusal.
    SetTrustedCertificatesFile(server.AuthorityFile());
    const std::string port = std::to_string(server.Port());
    CExchange2007 provider(ExchangeConnection{server.BaseUrl(), u"tester", u"secret", "",
                                              std::u16string(port.begin(), port.end())});
    EXPECT_FALSE(provider.Connect());
    EXPECT_EQ(provider.GetState(), ProviderStateProbeFailed);
    // The handshake fails before any HTTP is exchanged, so the server has no request to log.
    EXPECT_TRUE(server.Log().empty());
    // There is no fixture to clear the setting for the tests that follow. The checks above are
    // EXPECT, so this line is reached even when one of them fails.
    SetTrustedCertificatesFile({});
}

// Differs from the test before it in the identity: here the certificate itself does not verify,
// although the server's authority file is set.
TEST(TransportPeers, ACertificateThatDoesNotVerifyIsRefused) {
    tvn::testfiles::TemporaryFolder folder;
    FakeEwsServer server(folder.path(), FakeEwsServer::Identity::Untrusted);
    SetTrustedCertificatesFile(server.AuthorityFile());
    const std::string port = std::to_string(server.Port());
    CExchange2007 provider(ExchangeConnection{server.BaseUrl(), u"tester", u"secret", "",
                                              std::u16string(port.begin(), port.end())});
    EXPECT_FALSE(provider.Connect());
    EXPECT_EQ(provider.GetState(), ProviderStateProbeFailed);
    EXPECT_TRUE(server.Log().empty());
    SetTrustedCertificatesFile({});
}

// No certificate file is set, since a plain connection presents no certificate.
TEST(TransportPeers, BasicAuthenticationIsNeverSentOverPlainHttp) {
    tvn::testfiles::TemporaryFolder folder;
    FakeEwsServer server(folder.path(), FakeEwsServer::Identity::PlainHttp);
    const std::string port = std::to_string(server.Port());
    CExchange2007 provider(ExchangeConnection{server.BaseUrl(), u"tester", u"secret", "",
                                              std::u16string(port.begin(), port.end())});
    EXPECT_FALSE(provider.Connect());
    EXPECT_EQ(provider.GetState(), ProviderStateProbeFailed);
    const std::vector<tvn::loopback::Request> requests = server.Requests();
    // Without this the loop below would pass on an empty list and prove nothing about the header.
    ASSERT_FALSE(requests.empty()) << "the server was asked";
    for (const tvn::loopback::Request& request : requests)
        EXPECT_EQ(request.Header("Authorization"), "");
}

} // namespace
