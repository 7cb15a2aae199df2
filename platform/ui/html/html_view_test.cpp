/*
 * Exercises the HTML view through its public functions, with the test's own thread running the
 * view's message queue. Markup comes from the program's resources, from files in a temporary
 * folder or from a loopback server. The fixture's events object records what the view reports, and
 * the tests compare that record, the title and the address with what they expect. Draining the
 * queue is enough for resource and file pages, while fetched pages come from a worker and need
 * WaitForDocument. Its flag stays set once a document completes, so a test clears it before
 * waiting for another one.
 */
#include "platform/ui/html/html_view.h"

#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/html/page_fetch.h"
#include "platform/win32/threads.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using tvn::loopback::Answer;
using tvn::loopback::HttpServer;
using tvn::loopback::Reply;
using tvn::loopback::TestCertificates;
using tvn::testfiles::TemporaryFolder;

// Each UTF-16 unit is cut to one char, so only ASCII text comes through unchanged. The addresses
// and titles recorded here are ASCII.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string AddressOn(const HttpServer& server, const std::string& scheme,
                         const std::string& target) {
    return Wide(scheme + "://127.0.0.1:" + std::to_string(server.port()) + target);
}

// Records the view's events as "Name(argument)" in order.
struct RecordedEvents : HtmlViewEvents {
    std::vector<std::string> log;
    // Kept apart from the log, so that a test can require an empty log, meaning that no navigation
    // went ahead, and still see which addresses were asked about.
    std::vector<std::u16string> beforeNavigate;
    // Decides which addresses to refuse; left empty, it refuses none.
    std::function<bool(const std::u16string&)> cancel;
    bool documentComplete = false;
    DWORD documentThread = 0;

    void BeforeNavigate(const std::u16string& address, bool& cancelIt) override {
        beforeNavigate.push_back(address);
        // The first operand guards the call, since calling an empty std::function throws.
        cancelIt = cancel && cancel(address);
    }
    void NavigateComplete(const std::u16string& address) override {
        log.push_back("NavigateComplete(" + Narrow(address) + ")");
    }
    void DocumentComplete(const std::u16string& address) override {
        log.push_back("DocumentComplete(" + Narrow(address) + ")");
        documentComplete = true;
        documentThread = GetCurrentThreadId();
    }
    void DownloadComplete() override { log.push_back("DownloadComplete"); }
    void CommandStateChange(long command, bool enabled) override {
        log.push_back("CommandStateChange(" + std::to_string(command) + "," +
                      (enabled ? "1" : "0") + ")");
    }
    void TitleChange(const std::u16string& title) override {
        log.push_back("TitleChange(" + Narrow(title) + ")");
    }
};

class HtmlViewTest : public testing::ControlFixture {
protected:
    HtmlViewTest() {
        RegisterHtmlViewClass();
        // The size matters to the tests that click and paint: text is laid out in this client
        // area. The events object is attached before the first navigation, so its events are
        // recorded too.
        view = Create(HtmlViewClassName, WS_CHILD | WS_VISIBLE, u"", 1358, RECT{0, 0, 400, 300});
        SetHtmlViewEvents(view, &events);
    }
    ~HtmlViewTest() override {
        // The fetch limits and the authorities file belong to the whole process, not to the view.
        // Default limits and an empty path put them back, so a test that lowers them leaves the
        // next one unaffected.
        SetPageFetchLimits({});
        SetPageTrustedCertificatesFile({});
    }

    // Runs the thread's queue until the view's document completes: fetched
    // pages arrive as a message posted by the worker.
    void WaitForDocument() {
        // Work already queued is done first, and the flag is tested before each GetMessageW, which
        // blocks: a document that has completed by now causes no wait. A result of 0 (WM_QUIT) or
        // -1 fails the assertion and leaves the loop, which would otherwise spin or hang.
        driver.RunUntilIdle();
        while (!events.documentComplete) {
            MSG message{};
            ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    std::u16string TitleShown() const {
        const auto page = HtmlPageOf(view);
        // Before its first page the view has none to give, and the placeholder makes a failed
        // comparison readable.
        return page ? page->title : u"(none)";
    }

    std::u16string WritePage(const std::string& name, const std::string& markup) {
        return folder.Wide(folder.Write(name, markup).filename());
    }

    HWND view = nullptr;
    RecordedEvents events;
    TemporaryFolder folder;
};

// The program's page passes through the program's filter, which puts its texts in it.
TEST_F(HtmlViewTest, ResourcePageCompletesOnTheViewsThreadAfterNavigateReturns) {
    SetResourcePageFilter([](std::string markup) {
        // Each search starts again at the beginning, and the 8 units replaced are the length of
        // the marker: four braces and four digits. The loop ends because the replacement holds no
        // marker itself.
        for (std::size_t at = markup.find("{{1619}}"); at != std::string::npos; at = markup.find("{{1619}}"))
            markup.replace(at, 8, "Welcome");
        return markup;
    });
    // The capital in the scheme shows that it is matched without regard to case, while the events
    // below repeat the address just as it was given.
    ASSERT_TRUE(HtmlNavigate(view, u"Res://tessaro.exe/655"));
    EXPECT_FALSE(events.documentComplete);

    driver.RunUntilIdle();
    // The filter applies to the program's resource pages as a whole, so it is removed as soon as
    // the page has been read.
    SetResourcePageFilter(nullptr);

    // The whole list is compared, so it fixes the order as well as the content. No command state
    // appears, since a first page has nothing before or after it.
    EXPECT_EQ(events.log, (std::vector<std::string>{"DownloadComplete", "TitleChange(Welcome)",
                                                    "NavigateComplete(Res://tessaro.exe/655)",
                                                    "DocumentComplete(Res://tessaro.exe/655)"}));
    EXPECT_EQ(events.documentThread, GetCurrentThreadId());
    EXPECT_EQ(TitleShown(), u"Welcome");
    ASSERT_EQ(HtmlPageOf(view)->links.size(), 1u);
    EXPECT_EQ(HtmlPageOf(view)->links[0].href, u"app:Beep");
}

TEST_F(HtmlViewTest, ResourceNamesThatLeaveTheFolderGiveTheErrorPage) {
    // The names are the parent folder, a path through it, an empty name and one that does not
    // exist. Navigation still starts for each, so HtmlNavigate returns true and the failure shows
    // in the page, with the location keeping the address asked for.
    for (const char16_t* address : {u"res://tessaro.exe/..", u"res://tessaro.exe/../dialogs/100",
                                    u"res://tessaro.exe/", u"res://tessaro.exe/nothing-here"}) {
        SCOPED_TRACE(Narrow(address));
        events.documentComplete = false;
        ASSERT_TRUE(HtmlNavigate(view, address));
        driver.RunUntilIdle();
        EXPECT_TRUE(events.documentComplete);
        EXPECT_EQ(TitleShown(), u"Navigation failed");
        EXPECT_EQ(HtmlLocation(view), address);
    }
}

TEST_F(HtmlViewTest, HttpsPageFromAVerifiedServerAndItsRelativeLink) {
    TestCertificates certificates(folder.path() / "certificates");
    // Must come before the navigation: a fetch copies the authorities when it begins, and without
    // this one the test server's certificate would not verify.
    SetPageTrustedCertificatesFile(certificates.AuthorityFile());
    HttpServer server(certificates.ServerFile());
    server.On("/home/index.html",
              Answer("200 OK", "<html><title>Home</title><p>Hello <a href=\"next.html\">next</a>"));
    server.On("/home/next.html", Answer("200 OK", "<title>Next</title>"));
    const std::u16string home = AddressOn(server, "https", "/home/index.html");

    ASSERT_TRUE(HtmlNavigate(view, home));
    WaitForDocument();
    EXPECT_EQ(TitleShown(), u"Home");

    events.documentComplete = false;
    // The link says "next.html" and the page is /home/index.html, so the request must be for
    // /home/next.html; resolving against the root would ask for /next.html.
    ASSERT_TRUE(HtmlActivateLink(view, 0));
    WaitForDocument();
    EXPECT_EQ(TitleShown(), u"Next");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].target, "/home/next.html");
}

// Each way a fetch fails ends in the error page with the document complete,
// so a caller waiting for the flag is never left waiting.
TEST_F(HtmlViewTest, FailedFetchesShowTheErrorPageAndCompleteTheDocument) {
    TestCertificates certificates(folder.path() / "certificates");
    SetPageTrustedCertificatesFile(certificates.AuthorityFile());
    struct Case {
        const char* name;
        bool untrusted;
        Reply reply;
    };
    // With the limit of 1000 bytes set below, both bodies of 5000 characters are too large. The
    // first declares its length, so the transfer can be refused from the headers; the second does
    // not, so the bytes must be counted as they arrive. The 404 has a body with a title of its
    // own, which must not be shown.
    const std::vector<Case> cases = {
        {"untrusted certificate", true, Answer("200 OK", "<title>Secret</title>")},
        {"too large", false, Answer("200 OK", "<title>Big</title>" + std::string(5000, 'x'))},
        {"too large without a length", false,
         Reply().Send(tvn::loopback::ResponseHead("200 OK", {}, 0, false) +
                      std::string(5000, 'x'))},
        {"never answers", false, Reply().Hang()},
        {"not found", false, Answer("404 Not Found", "<title>Missing</title>")},
    };
    // 1000 bytes and 300 milliseconds. The short deadline is what ends the case that never
    // answers, in place of the default 30 seconds.
    SetPageFetchLimits({1000, std::chrono::milliseconds(300)});
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        HttpServer server(entry.untrusted ? certificates.UntrustedServerFile()
                                          : certificates.ServerFile());
        server.On("/page", entry.reply);
        const std::u16string address = AddressOn(server, "https", "/page");
        events.documentComplete = false;
        ASSERT_TRUE(HtmlNavigate(view, address));
        WaitForDocument();
        EXPECT_EQ(TitleShown(), u"Navigation failed");
        EXPECT_EQ(HtmlLocation(view), address);
    }
}

TEST_F(HtmlViewTest, HistoryTellsBackAndForwardStatesAsTheyChange) {
    const std::u16string a = WritePage("a.html", "<title>A</title>");
    const std::u16string b = WritePage("b.html", "<title>B</title>");
    const std::u16string c = WritePage("c.html", "<title>C</title>");
    const std::u16string d = WritePage("d.html", "<title>D</title>");
    // Makes one move and returns just the command state lines it caused. Clearing the log first
    // and draining the queue before reading it ties the lines to that move; rfind with position 0
    // is a test for the prefix.
    const auto go = [&](const std::function<bool()>& move) {
        events.log.clear();
        EXPECT_TRUE(move());
        driver.RunUntilIdle();
        std::vector<std::string> states;
        for (const std::string& line : events.log)
            if (line.rfind("CommandStateChange", 0) == 0)
                states.push_back(line);
        return states;
    };
    const auto open = [&](const std::u16string& page) {
        return [&, page] { return HtmlNavigate(view, page); };
    };
    const auto back = [&] { return HtmlGoBack(view); };
    const auto forward = [&] { return HtmlGoForward(view); };
    using States = std::vector<std::string>;

    // In the strings below, 2 is back and 1 is forward, and a line appears only when a state
    // changes. Opening B enables back; opening C leaves it enabled, so nothing is told. Going back
    // to B enables forward, and going back to A disables back.
    EXPECT_FALSE(HtmlGoBack(view));
    EXPECT_EQ(go(open(a)), States{});
    EXPECT_EQ(go(open(b)), States{"CommandStateChange(2,1)"});
    EXPECT_EQ(go(open(c)), States{});
    EXPECT_EQ(go(back), States{"CommandStateChange(1,1)"});
    EXPECT_EQ(TitleShown(), u"B");
    EXPECT_EQ(go(back), States{"CommandStateChange(2,0)"});
    EXPECT_EQ(TitleShown(), u"A");
    EXPECT_FALSE(HtmlGoBack(view));
    EXPECT_EQ(go(forward), States{"CommandStateChange(2,1)"});
    // Opened from B, D takes the place of C in the history. Forward is therefore disabled, and the
    // next move back, to B, enables it again, now leading to D.
    EXPECT_EQ(go(open(d)), States{"CommandStateChange(1,0)"});
    EXPECT_FALSE(HtmlGoForward(view));
    EXPECT_EQ(go(back), States{"CommandStateChange(1,1)"});
    EXPECT_EQ(TitleShown(), u"B");
}

TEST_F(HtmlViewTest, CancelledNavigationKeepsThePageAndFetchesNothing) {
    HttpServer server;
    server.On("/blocked", Answer("200 OK", "<title>Blocked</title>"));
    ASSERT_TRUE(HtmlNavigate(view, WritePage("a.html", "<title>A</title>")));
    driver.RunUntilIdle();
    // Installed after the first page has loaded, so that there is a page to keep.
    events.cancel = [](const std::u16string& address) {
        return address.find(u"blocked") != std::u16string::npos;
    };
    events.log.clear();

    EXPECT_FALSE(HtmlNavigate(view, AddressOn(server, "http", "/blocked")));
    driver.RunUntilIdle();

    EXPECT_EQ(TitleShown(), u"A");
    EXPECT_TRUE(events.log.empty());
    // The title alone would not show this: a fetch could have been started and its result dropped.
    EXPECT_TRUE(server.Requests().empty());
}

// However a link of the program's own scheme is followed (the activation
// call, a click, the keyboard), the events object hears of it and the view
// neither loads it nor leaves its page, even when nobody cancels it.
TEST_F(HtmlViewTest, AppLinksReachTheHandlerAndAreNeverLoaded) {
    // One address has its scheme in capitals, so the match must ignore case. The cancel function
    // is left empty, which makes the events object allow both links; it is the view itself that
    // refuses them.
    ASSERT_TRUE(HtmlNavigate(
        view, WritePage("app.html", "<title>App</title><p>Press <a href=\"APP:Beep\">here</a> or "
                                    "<a href=\"app:Minimise\">there</a></p>")));
    driver.RunUntilIdle();
    events.log.clear();
    events.beforeNavigate.clear();

    EXPECT_FALSE(HtmlActivateLink(view, 0));
    const std::vector<PlacedText> layout = HtmlLayoutOf(view);
    // Finds a piece of the second link's text in the layout, so the click lands on it wherever the
    // line places it; two pixels in from the corner keeps the point off the edge.
    const auto there = std::find_if(layout.begin(), layout.end(),
                                    [](const PlacedText& piece) { return piece.link == 1; });
    ASSERT_NE(there, layout.end());
    EXPECT_TRUE(driver.Click(view, POINT{there->rect.left + 2, there->rect.top + 2}));
    driver.PressKey(VK_TAB, view);
    EXPECT_EQ(HtmlFocusedLink(view), 0);
    driver.PressKey(VK_RETURN, view);
    driver.RunUntilIdle();

    // In order: the activation call, the click on the second link, and Return on the link that Tab
    // reached. The addresses keep the case of the markup.
    EXPECT_EQ(events.beforeNavigate,
              (std::vector<std::u16string>{u"APP:Beep", u"app:Minimise", u"APP:Beep"}));
    EXPECT_TRUE(events.log.empty());
    EXPECT_EQ(TitleShown(), u"App");
}

TEST_F(HtmlViewTest, TabMovesOverTheLinksAndWrapsAround) {
    const std::u16string page = WritePage("two_links.html", "<html><body><p><a href=\"app:Beep\">Start</a></p>"
                                                            "<p><a href=\"app:Minimise\">Minimise</a></p></body></html>");
    ASSERT_TRUE(HtmlNavigate(view, page));
    driver.RunUntilIdle();
    std::vector<int> focused;
    for (int press = 0; press < 3; ++press) {
        driver.PressKey(VK_TAB, view);
        focused.push_back(HtmlFocusedLink(view));
    }
    // Two links and three presses: the third wraps from link 1 to link 0. Shift with Tab then goes
    // backwards from 0 and wraps to 1.
    EXPECT_EQ(focused, (std::vector<int>{0, 1, 0}));
    driver.PressKeyWith(VK_SHIFT, VK_TAB, view);
    EXPECT_EQ(HtmlFocusedLink(view), 1);
}

TEST_F(HtmlViewTest, PaintsTextFlatWithLinksInTheirColour) {
    ASSERT_TRUE(
        HtmlNavigate(view, WritePage("p.html", "<p>Plain <a href=\"x.html\">link</a></p>")));
    driver.RunUntilIdle();
    const DrawLog drawing = Drawing(view);
    const auto texts = CallsOf(drawing, "TextOutW");
    // One call for each run of text, with the space before the link belonging to the plain run.
    // The last check compares the painted position with the layout, which other tests use to aim
    // their clicks.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, u"Plain ");
    EXPECT_EQ(texts[1].text, u"link");
    EXPECT_NE(texts[0].color, texts[1].color);
    const auto link = HtmlLayoutOf(view)[1];
    EXPECT_EQ(texts[1].points.at(0).x, link.rect.left);
}

} // namespace
} // namespace platform
