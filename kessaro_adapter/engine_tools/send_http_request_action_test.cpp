/*
 * Runs the action against scripted loopback servers and compares what ends up in the event queue.
 * A test scripts the reply for a path, runs execute on its own thread and reads the queue
 * afterwards, when the request is over; the last test goes through an action thread and a host
 * callback instead. Gates in the scripts decide when the server sends the body, which makes
 * progress, stops and failures happen at a known point.
 */
#include "kessaro_adapter/engine_tools/send_http_request_action.h"

#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/engine/action_thread.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/engine_tools/http_client.h"
#include "kessaro_adapter/engine_tools/http_request_events.h"
#include "kessaro_adapter/engine_tools/test_support/loopback_client.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvn::update {
namespace {

using tvn::testfiles::TemporaryFolder;

using loopback::HttpServer;
using loopback::Reply;
using loopback::ResponseHead;
using loopback::TestCertificates;
using testing::LoopbackClient;
using events::testing::drain;
using events::testing::xmlOf;
namespace fs = std::filesystem;

// Lets the server send the body only once the headers are read, so that the body comes in
// reads of its own (with progress) rather than together with the headers.
class OpenGateWhenConnected : public events::IObserver<HttpEvent> {
public:
    OpenGateWhenConnected(HttpServer& server, std::string gate)
        : server(server), gate(std::move(gate)) {}
    void onEvent(const std::shared_ptr<HttpEvent>& event) override {
        if (event->getType() == "http_connected")
            server.OpenGate(gate);
    }

private:
    // Not owned: the server must outlive the client that holds this observer.
    HttpServer& server;
    std::string gate;
};

class SendHttpRequestActionTest : public ::testing::Test {
protected:
    // The certificates come first because the TLS server is built from the file they provide.
    void SetUp() override {
        certificates = std::make_unique<TestCertificates>(folder);
        tlsServer = std::make_unique<HttpServer>(certificates->ServerFile());
    }
    void TearDown() override { tlsServer.reset(); }

    // Gets both ports, so the URL's scheme alone selects the server. The test authority's file
    // lets the client verify the TLS server's certificate.
    std::shared_ptr<LoopbackClient> client(const std::string& url) {
        auto made = std::make_shared<LoopbackClient>(url, plainServer.port(), tlsServer->port());
        made->setCaCertificateFile(certificates->AuthorityFile().string());
        return made;
    }

    // Declared before folder, which is initialised from it, and destroyed after the members below
    // that use the folder.
    const TemporaryFolder temporary;
    const fs::path folder = temporary.path();
    std::unique_ptr<TestCertificates> certificates;
    HttpServer plainServer;
    std::unique_ptr<HttpServer> tlsServer;
    // GoogleTest builds a new fixture for each test, so no test sees events left over from
    // another.
    std::shared_ptr<events::EventQueue> queue = std::make_shared<events::EventQueue>();
};

// The body is 43 bytes, which is the size the begin event reports. The XML declaration is missing
// from the response because queueAnswer walks over elements only. Head and body go out in a single
// send, and no progress event is expected.
TEST_F(SendHttpRequestActionTest, XmlAnswerBecomesOneResponseEventWithEveryTopLevelElement) {
    const std::string body = "<?xml version=\"1.0\"?><a id=\"1\"/><b>text</b>";
    tlsServer->On("/answer", Reply().Send(ResponseHead("200 OK", {}, body.size()) + body));
    SendHttpRequestAction action(queue, client("https://localhost/answer"));
    action.execute();

    EXPECT_EQ(drain(*queue),
              (std::vector<std::string>{
                  "<event type=\"http_request_download_begin\"><size>" +
                      std::to_string(body.size()) + "</size></event>",
                  "<event type=\"http_request_response\"><httpResponse><a id=\"1\" />"
                  "<b>text</b></httpResponse></event>"}));
}

// Needs no server: the event is built directly from two elements. The printer's default layout
// ends an element with a line break, hence the \n after both.
TEST_F(SendHttpRequestActionTest, ResponseTextIsTheElementsPrintedOneAfterTheOther) {
    TiXmlElement first("a");
    TiXmlElement second("b");
    second.InsertEndChild(TiXmlText("x"));
    HttpRequestEndEvent event(
        {std::make_shared<TiXmlElement>(first), std::make_shared<TiXmlElement>(second)});
    EXPECT_EQ(event.getResponseText(), "<a />\n<b>x</b>\n");
}

// Covers failures on both sides of the headers. An unscripted path and an unknown host fail in
// connect, so there is no begin event. An empty body downloads without error, but queueAnswer
// finds no element in it. A connection reset in the middle of the body fails in download.
TEST_F(SendHttpRequestActionTest, FailuresBecomeOneFixedErrorEvent) {
    plainServer.On("/empty", Reply().Send(ResponseHead("200 OK", {}, 0)));
    // Promises 5000 bytes but sends the 8 of "<partial" before the reset, so the download cannot
    // complete.
    plainServer.On("/broken", Reply()
                                  .Send(ResponseHead("200 OK", {}, 5000))
                                  .WaitForGate("body")
                                  .Send("<partial")
                                  .Reset());
    // The apostrophe appears as &apos; because TinyXML escapes it when printing.
    const std::string connectError =
        "<event type=\"http_request_download_error\"><error code=\"1\">Can&apos;t connect to "
        "server</error></event>";
    const std::string downloadError =
        "<event type=\"http_request_download_error\"><error code=\"1\">Can&apos;t download "
        "response from server</error></event>";
    const std::string emptyBegin =
        "<event type=\"http_request_download_begin\"><size>0</size></event>";

    SendHttpRequestAction(queue, client("http://localhost/missing")).execute();
    EXPECT_EQ(drain(*queue), std::vector<std::string>{connectError});

    SendHttpRequestAction(queue, client("http://unknown-host/x")).execute();
    EXPECT_EQ(drain(*queue), std::vector<std::string>{connectError});

    SendHttpRequestAction(queue, client("http://localhost/empty")).execute();
    EXPECT_EQ(drain(*queue), (std::vector<std::string>{emptyBegin, downloadError}));

    plainServer.OpenGate("body");
    SendHttpRequestAction(queue, client("http://localhost/broken")).execute();
    auto texts = drain(*queue);
    // Whether a progress event comes between begin and error depends on how the bytes arrive, so
    // only the minimum count and the last event are fixed.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.back(), downloadError);
}

// The body is 6 + 3000 + 7 = 3013 bytes and may take several reads. The queue is looked at only
// after execute has returned; by then newer progress has replaced older, leaving one info event
// that shows 3013 of 3013 bytes and 100 percent.
TEST_F(SendHttpRequestActionTest, PolledQueueKeepsOnlyTheNewestProgress) {
    const std::string body = "<data>" + std::string(3000, 'd') + "</data>";
    plainServer.On(
        "/big",
        Reply().Send(ResponseHead("200 OK", {}, body.size())).WaitForGate("body").Send(body));
    auto http = client("http://localhost/big");
    // Without this observer nobody would open the gate, and the server would hold the body back
    // until the client timed out.
    http->addObserver(std::make_shared<OpenGateWhenConnected>(plainServer, "body"));
    SendHttpRequestAction(queue, http).execute();

    auto events = queue->popMany(-1);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]->getType(), "http_request_download_begin");
    EXPECT_EQ(events[1]->getType(), "http_request_download_info");
    EXPECT_EQ(events[2]->getType(), "http_request_response");
    const std::string size = std::to_string(body.size());
    EXPECT_EQ(xmlOf(*events[1]), "<event type=\"http_request_download_info\"><size>" + size +
                                     "</size><downloaded>" + size +
                                     "</downloaded><percent>100</percent><rate>0</rate>"
                                     "<timeleft>0</timeleft></event>");
}

TEST_F(SendHttpRequestActionTest, StopDuringTheBodyQueuesStoppedAndNoResponse) {
    // The script promises far more than it sends and then hangs, so neither a complete body nor a
    // closed connection can end the download; the stop has to.
    plainServer.On("/endless", Reply()
                                   .Send(ResponseHead("200 OK", {}, 100000))
                                   .WaitForGate("first")
                                   .Send("<x>")
                                   .WaitForGate("second")
                                   .Send(std::string(100, 'x'))
                                   .Hang());
    auto http = client("http://localhost/endless");
    http->addObserver(std::make_shared<OpenGateWhenConnected>(plainServer, "first"));
    auto action = std::make_shared<SendHttpRequestAction>(queue, http);

    // Stops on the first progress, as another thread would.
    class StopOnProgress : public events::IObserver<events::EventQueueMsg> {
    public:
        StopOnProgress(SendHttpRequestAction& action, HttpServer& server)
            : action(action), server(server) {}
        void onEvent(const std::shared_ptr<events::EventQueueMsg>& message) override {
            if (message->getEvent()->getType() != "http_request_download_info")
                return;
            // The stop is requested before the gate opens. The bytes behind the gate then give a
            // waiting read something to return with, after which the client notices the request.
            action.stop();
            server.OpenGate("second");
        }
        SendHttpRequestAction& action;
        HttpServer& server;
    };
    queue->addObserver(std::make_shared<StopOnProgress>(*action, plainServer));
    action->execute();

    std::vector<std::string> types;
    for (const auto& event : queue->popMany(-1))
        types.push_back(event->getType());
    // An assertion rather than an expectation, because back() on an empty vector is undefined.
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), "http_request_download_stopped");
    // A stopped download leaves execute through its catch block, so queueAnswer is not reached,
    // even though part of a body has arrived.
    EXPECT_EQ(std::count(types.begin(), types.end(), "http_request_response"), 0);
}

TEST_F(SendHttpRequestActionTest, AnswerNestedTooDeeplyIsAnErrorNotACrash) {
    // 50000 opening tags, 150000 bytes, none of them closed. queueAnswer measures the nesting on
    // the raw text, before TinyXML builds a tree from it.
    std::string hostile;
    for (int level = 0; level < 50000; ++level)
        hostile += "<a>";
    plainServer.On("/deep", Reply().Send(ResponseHead("200 OK", {}, hostile.size()) + hostile));
    SendHttpRequestAction(queue, client("http://localhost/deep")).execute();
    auto texts = drain(*queue);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_NE(texts.front().find("http_request_download_begin"), std::string::npos);
    EXPECT_EQ(texts.back(), "<event type=\"http_request_download_error\"><error code=\"1\">Can&apos;t "
                        "download response from server</error></event>");

    // A tree built too deep in memory is refused before it is copied.
    auto root = std::make_shared<TiXmlElement>("root");
    TiXmlNode* current = root.get();
    // LinkEndChild takes ownership of the new element and returns it, so each round goes one level
    // deeper, to 1000 levels below root. The expectation holds as long as tools::maximumXmlNesting
    // is smaller than that.
    for (int level = 0; level < 1000; ++level)
        current = current->LinkEndChild(new TiXmlElement("a"));
    EXPECT_THROW(HttpRequestEndEvent({root}), std::length_error);
}

// Fails as memory running out would, on the first client event of one type.
class FailingObserver : public events::IObserver<HttpEvent> {
public:
    // The exception is thrown inside the client's notification, so it strikes in the middle of
    // connect or download instead of in the action's own code.
    explicit FailingObserver(std::string type) : type(std::move(type)) {}
    void onEvent(const std::shared_ptr<HttpEvent>& event) override {
        if (event->getType() == type)
            throw std::bad_alloc();
    }

private:
    std::string type;
};

// Lets an observer throw at four points of a successful request, from the headers to the end of
// the body. In all of them the queue must hold one error and no response. That includes
// "http_download_end", where the whole body has arrived but download has not yet returned to
// execute.
TEST_F(SendHttpRequestActionTest, EveryFailureEndsInExactlyOneFinalEvent) {
    const std::string body = "<answer/>";
    for (const std::string failsOn : {"http_connected", "http_download_begin",
                                      "http_download_info", "http_download_end"}) {
        SCOPED_TRACE(failsOn);
        // A gate of its own, so that the body comes in a read of its own.
        plainServer.On("/" + failsOn, Reply()
                                          .Send(ResponseHead("200 OK", {}, body.size()))
                                          .WaitForGate(failsOn)
                                          .Send(body));
        auto http = client("http://localhost/" + failsOn);
        // The action's constructor registers its emitter, so the emitter is on the client's list
        // ahead of the gate opener and the failing observer.
        auto action = std::make_shared<SendHttpRequestAction>(queue, http);
        http->addObserver(std::make_shared<OpenGateWhenConnected>(plainServer, failsOn));
        http->addObserver(std::make_shared<FailingObserver>(failsOn));
        action->execute();
        // Begin and progress events may be there or not, depending on where the failure struck;
        // only the three types that end a request are collected. Comparing the whole list also
        // catches a second final event. Taking the events out leaves the queue ready for the next
        // round.
        std::vector<std::string> finals;
        for (const auto& event : queue->popMany(-1)) {
            const std::string type = event->getType();
            if (type == "http_request_download_error" || type == "http_request_response" ||
                type == "http_request_download_stopped")
                finals.push_back(type);
        }
        EXPECT_EQ(finals, std::vector<std::string>{"http_request_download_error"});
    }
}

// The constructor that takes a URL creates the client, and the client rejects the ftp scheme. The
// exception therefore comes before execute could run, and the caller learns of it from the
// exception rather than from the queue.
TEST_F(SendHttpRequestActionTest, MalformedUrlIsRefusedBeforeAnythingIsQueued) {
    try {
        SendHttpRequestAction action(queue, "ftp://localhost/file");
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "Malformed URL: ftp://localhost/file");
    }
    EXPECT_TRUE(queue->popMany(-1).empty());
}

// The whole way: the action runs on an action thread and the host's callback receives the
// answer as XML text.
TEST_F(SendHttpRequestActionTest, ActionThreadDeliversTheAnswerToTheHostCallback) {
    const std::string body = "<status>ok</status>";
    tlsServer->On("/status", Reply().Send(ResponseHead("200 OK", {}, body.size()) + body));

    // Shared between the test and the thread that calls back, so texts is read and written under
    // lock. The callback is a plain function pointer and cannot capture, which is why host travels
    // as the context.
    struct Host {
        std::mutex lock;
        std::condition_variable arrived;
        std::vector<std::u16string> texts;
    } host;
    queue->setCallback(
        [](const char16_t* xml, void* context) {
            auto* receiver = static_cast<Host*>(context);
            std::lock_guard guard(receiver->lock);
            // Makes a copy, so nothing depends on the xml pointer after the callback returns.
            receiver->texts.emplace_back(xml);
            receiver->arrived.notify_all();
        },
        &host);
    auto actions = std::make_shared<actions::ActionQueue>();
    actions::ActionThread thread(queue, actions);
    thread.start();
    actions->push(
        std::make_shared<SendHttpRequestAction>(queue, client("https://localhost/status")));

    std::unique_lock guard(host.lock);
    // The wait gives up the lock while it sleeps, so callbacks can store their texts. Earlier
    // events such as download begin wake it too; the condition sends it back to sleep until the
    // newest text is the response. The 60 seconds turn a lost answer into a failure instead of a
    // hang.
    ASSERT_TRUE(host.arrived.wait_for(guard, std::chrono::seconds(60), [&] {
        return !host.texts.empty() &&
               host.texts.back().find(u"http_request_response") != std::u16string::npos;
    }));
    const std::u16string& last = host.texts.back();
    EXPECT_NE(last.find(u"<event type=\"http_request_response\">"), std::u16string::npos);
    EXPECT_NE(last.find(u"<httpResponse>"), std::u16string::npos);
    EXPECT_NE(last.find(u"<status>ok</status>"), std::u16string::npos);
    // Released first, so that a callback still on its way can take the lock and finish.
    guard.unlock();
    // The queue belongs to the fixture and outlives host, whose address it would otherwise keep.
    queue->clearCallback();
}

} // namespace
} // namespace tvn::update
