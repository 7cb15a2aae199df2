/*
 * Drives real edit windows with mouse messages and checks which links are found, opened and drawn.
 * The fixture registers a small shell script as the browser; it appends its arguments to a file,
 * so a test reads back exactly what was launched. Show must come before the other helpers, as it
 * creates the window and fills the link list by drawing once. Some tests then call BuildHyperlinks
 * themselves to pretend another range is visible. Drawing is checked through the recorded TextOutW
 * calls, not through pixels.
 */
#include "tessaro/ui/framework/hyper_edit.h"

#include "platform/places/places.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/adaptors/browsers/browser_launch.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::testing::CallsOf;
using platform::testing::KitFrame;
using platform::testing::TestDriver;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;

// A link edit on a frame, and a browser that writes down what it was started with.
template <class Edit>
class LinkEditFixture : public ::testing::Test {
protected:
    // Registers the script as the only browser a test needs. Waiting for it is switched on, so its
    // output is complete when Opened reads the file straight after a click.
    void SetUp() override {
        // Writes the argument count, then one line for each argument, to "browser.args" beside the
        // script. It appends, so a test with several clicks sees them all in order.
        const fs::path script =
            folder.Write("browser", std::string("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"$0.args\"\n"));
        // The script must be executable to be started as a program.
        fs::permissions(script, fs::perms::owner_all);
        WaitForBrowsersForTests(true);
        CDefaultBrowser::GetBrowser(platform::ToWindowsPath(script), u"");
    }
    // The browser list and the wait switch outlive the fixture, so both are reset for the tests
    // that follow.
    void TearDown() override {
        edit.reset();
        CDefaultBrowser::ClearBrowsers();
        WaitForBrowsersForTests(false);
    }

    // The 300 by 120 window bounds what is visible, and with it which links a draw finds. The last
    // call draws at once, so links_ is filled without waiting for a paint message.
    void Show(const std::u16string& text) {
        HWND window = CreateWindowExW(0, WC_EDIT, text.c_str(),
                                      WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL, 10, 10, 300,
                                      120, frame.m_hWnd, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        edit = std::make_unique<Edit>();
        // Attaching runs PreSubclassWindow, which measures the line height that BelowText needs.
        ASSERT_TRUE(edit->SubclassWindow(window));
        edit->DrawHyperlinks();
    }

    // A point inside the character at `index`.
    POINT At(std::size_t index) {
        // The edit gives the character's top left corner; one pixel right and two down lands
        // inside it. Tests that compare drawing places take the 1 off again.
        const LRESULT packed = edit->SendMessage(EM_POSFROMCHAR, index, 0);
        return POINT{static_cast<short>(LOWORD(packed)) + 1, static_cast<short>(HIWORD(packed)) + 2};
    }
    std::size_t IndexOf(const std::u16string& text, const std::u16string& part) { return text.find(part); }

    void Press(POINT point) {
        edit->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
    }
    void Release(POINT point) {
        edit->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
    }
    void ClickAt(POINT point) {
        Press(point);
        Release(point);
    }

    // What the browser was started with: the argument count, then each argument, a line each.
    std::string Opened() { return ReadWholeFile(folder.path() / "browser.args"); }

    TemporaryFolder folder;
    TestDriver driver;
    KitFrame frame;
    std::unique_ptr<Edit> edit;
};

using HyperEditTest = LinkEditFixture<CHyperEdit>;

TEST_F(HyperEditTest, WordsStartingWithAWebOrMailSchemeAreLinksWhateverTheirCase) {
    Show(u"");
    struct Case {
        const char16_t* word;
        bool link;
    };
    // The refused words are near misses: a scheme after a bracket, a letter or a space, and a
    // slash and backslash where two slashes belong.
    const Case cases[] = {
        {u"http://a.example", true}, {u"HTTPS://A.EXAMPLE/x", true}, {u"mailto:me@a.example", true},
        {u"WWW.Example.org", true},  {u"ftp://a.example", false},    {u"(http://a.example)", false},
        {u"xwww.example", false},    {u"", false},                   {u" www.example", false},
        {u"javascript:alert(1)", false}, {u"JaVaScRiPt:alert(1)", false}, {u"http:/\\evil.example", false},
        {u"HtTp:\\\\evil.example", false}, {u"hTtPs://a.example", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(edit->IsHyperlinkWord(c.word) != FALSE, c.link) << std::string(c.word, c.word + std::char_traits<char16_t>::length(c.word));
}

TEST_F(HyperEditTest, ALinkRunsToTheNextSeparatorAndNothingAroundIt) {
    const std::u16string text = u"see WWW.Example.org, (http://no.example) and\r\nmailto:me@a.example\tend";
    Show(text);
    edit->BuildHyperlinks(0, text.size() - 1);
    const std::vector<CHyperEdit::Link> expected{{4, 16}, {46, 19}};
    EXPECT_EQ(edit->Links(), expected);
    // A link cut by the end of the range is found with its visible part only.
    edit->BuildHyperlinks(0, 10);
    EXPECT_EQ(edit->Links(), (std::vector<CHyperEdit::Link>{{4, 7}}));
}

// Only web and mail addresses leave the program; an address written with
// "www." opens as http://.
TEST_F(HyperEditTest, OnlyWebAndMailAddressesAreOpened) {
    // AddressToOpen is static, so these cases need no window.
    struct Case {
        const char16_t* link;
        const char16_t* opened; // empty: not opened
    };
    const Case cases[] = {
        {u"http://a.example/x?y=1", u"http://a.example/x?y=1"},
        {u"HTTPS://a.example", u"HTTPS://a.example"},
        {u"mailto:me@a.example", u"mailto:me@a.example"},
        {u"www.a.example", u"http://www.a.example"},
        {u"file:///etc/passwd", u""},
        {u"javascript:alert(1)", u""},
        {u"JaVaScRiPt:alert(1)", u""},
        {u"http:/\\evil.example", u""},
        {u"MaIlTo:me@a.example", u"MaIlTo:me@a.example"},
        {u"-P", u""},
        {u"smb://share/x", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CHyperEdit::AddressToOpen(c.link), std::u16string(c.opened));
}

TEST_F(HyperEditTest, PressingAndReleasingOnALinkOpensItAsOneArgument) {
    // The addresses hold characters a shell would act on. A count of 1 and the unchanged text show
    // that they arrive as a single argument.
    const std::u16string text = u"Read www.a.example/x?a=1&b='2';id and https://b.example/$(id) now";
    Show(text);
    ClickAt(At(IndexOf(text, u"www.") + 3));
    EXPECT_EQ(Opened(), "1\nhttp://www.a.example/x?a=1&b='2';id\n");
    ClickAt(At(IndexOf(text, u"https:") + 10));
    EXPECT_EQ(Opened(), "1\nhttp://www.a.example/x?a=1&b='2';id\n1\nhttps://b.example/$(id)\n");
    // A click beside the links opens nothing.
    ClickAt(At(1));
    // The same two entries as before: the click inside "Read" started nothing.
    EXPECT_EQ(Opened(), "1\nhttp://www.a.example/x?a=1&b='2';id\n1\nhttps://b.example/$(id)\n");
}

TEST_F(HyperEditTest, ALinkThatEndsTheTextOpensWhole) {
    const std::u16string text = u"end www.last.example/x";
    Show(text);
    // No separator follows the last character, so the end of the text has to close the word.
    ClickAt(At(text.size() - 1));
    EXPECT_EQ(Opened(), "1\nhttp://www.last.example/x\n");
}

TEST_F(HyperEditTest, ALinkCutByTheVisibleRangeOpensAsTheWholeWordItIsPartOf) {
    const std::u16string text = u"see http://cut.example/long/page and xhttp://evil.example/ now";
    Show(text);
    // The visible range ends inside the first address...
    edit->BuildHyperlinks(0, IndexOf(text, u"/long"));
    ASSERT_EQ(edit->Links().size(), 1u);
    ClickAt(At(IndexOf(text, u"cut.")));
    // ...then starts inside a word that only ends like an address.
    edit->BuildHyperlinks(IndexOf(text, u"http://evil"), text.size());
    ASSERT_EQ(edit->Links().size(), 1u);
    ClickAt(At(IndexOf(text, u"evil.")));
    // One entry, from the first click alone.
    EXPECT_EQ(Opened(), "1\nhttp://cut.example/long/page\n");
}

TEST_F(HyperEditTest, APressOnOneLinkAndAReleaseOnAnotherOrADragOpensNothing) {
    const std::u16string text = u"http://one.example http://two.example";
    Show(text);
    Press(At(3));
    // Both ends lie on links, but their texts differ.
    Release(At(IndexOf(text, u"two") + 1));
    EXPECT_EQ(Opened(), "");
    // A drag that selects part of one link.
    Press(At(2));
    // A move with the button held makes the edit extend its selection from character 2 to 9.
    edit->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(At(9).x), static_cast<WORD>(At(9).y)));
    Release(At(9));
    DWORD start = 0;
    DWORD end = 0;
    edit->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Confirms that the drag did select text. Press and release are on the same link here, so the
    // selection is the only thing that stops it from opening.
    EXPECT_NE(start, end);
    EXPECT_EQ(Opened(), "");
}

TEST_F(HyperEditTest, AClickBelowTheLastLineRightUnderALinkOpensNothing) {
    const std::u16string text = u"first line\r\nhttp://last.example";
    Show(text);
    ASSERT_GT(edit->LineHeight(), 0);
    POINT under = At(IndexOf(text, u"last"));
    // Two line heights down is past the last line's bottom edge, while x still lies under the
    // link.
    under.y += 2 * edit->LineHeight();
    ClickAt(under);
    EXPECT_EQ(Opened(), "");
    // The same link does open when clicked on its own line, so the silence above came from the
    // height.
    ClickAt(At(IndexOf(text, u"last")));
    EXPECT_EQ(Opened(), "1\nhttp://last.example\n");
}

TEST_F(HyperEditTest, ARightPressNeitherTakesTheFocusNorMovesTheCaret) {
    Show(u"http://a.example and more");
    // The caret is put at 3 and the focus on the frame, so a press at character 15 would change
    // both if the edit handled it.
    edit->SendMessage(EM_SETSEL, 3, 3);
    frame.SetFocus();
    const POINT point = At(15);
    edit->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
    EXPECT_EQ(CWnd::GetFocus(), &frame);
    DWORD start = 0;
    edit->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    EXPECT_EQ(start, 3u);
}

// Positions are whole: a link past the 65,535th character is found and opened.
TEST_F(HyperEditTest, ALinkFarIntoALongTextIsFoundAndOpened) {
    std::u16string text;
    // Goes past 65,535, where a position cut to 16 bits would wrap round.
    while (text.size() < 68000)
        text += u"filler words on a line\r\n";
    // Skips the four characters of "see " that are added next.
    const std::size_t link = text.size() + 4;
    text += u"see https://far.example/page end\r\n";
    Show(text);
    edit->SendMessage(EM_SETSEL, link, link);
    // Only visible text is searched for links, so the far line is scrolled into view before
    // drawing.
    edit->SendMessage(EM_SCROLLCARET);
    edit->DrawHyperlinks();
    ASSERT_EQ(edit->Links().size(), 1u);
    EXPECT_EQ(edit->Links()[0].start, link);
    ClickAt(At(link + 5));
    EXPECT_EQ(Opened(), "1\nhttps://far.example/page\n");
}

// Links go over the edit's letters underlined in the link colour, the one
// under the mouse in the hover colour; selected letters keep the selection's
// look, and a line shown reordered (right-to-left letters) gets no overlay.
TEST_F(HyperEditTest, LinksAreDrawnUnderlinedInTheirColoursAroundTheSelection) {
    const std::u16string text = u"see http://a.example and www.b.example\r\n\u0627\u0642\u0631\u0623 www.c.example";
    Show(text);
    // Gives the edit a font of its own; without one the links are drawn without an underline.
    edit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    const auto drawn = [&] {
        // Drops earlier calls, so each result holds the runs of a single draw.
        platform::ForgetWindowCalls(*edit);
        edit->DrawHyperlinks();
        return CallsOf(*platform::RecordedWindowCalls(*edit), "TextOutW");
    };
    auto runs = drawn();
    // Three links are in the text, but the one after the Arabic letters is on a reordered line and
    // gets no run.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, u"http://a.example");
    EXPECT_EQ(runs[0].color, CHyperEdit::LinkColour);
    EXPECT_NE(runs[0].font.lfUnderline, 0);
    EXPECT_EQ(runs[0].points.front().x, At(4).x - 1);
    EXPECT_EQ(runs[1].text, u"www.b.example");

    // Selects "://a" inside the first link, which runs from 4 to 20. It splits into "http" and
    // ".example" around the selection, and with the second link that makes three runs.
    edit->SendMessage(EM_SETSEL, 8, 12);
    runs = drawn();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, u"http");
    EXPECT_EQ(runs[1].text, u".example");
    EXPECT_EQ(runs[1].points.front().x, At(12).x - 1);

    // The selection is cleared so that both links are whole again for the hover check.
    edit->SendMessage(EM_SETSEL, 0, 0);
    // The hover colour follows the mouse place of the last message, so the mouse is really moved
    // and not just passed as a point.
    driver.MoveMouse(*edit, At(text.find(u"www.b") + 2));
    runs = drawn();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].color, CHyperEdit::LinkColour);
    EXPECT_EQ(runs[1].color, CHyperEdit::HoverColour);
}

// An edit reading right to left shows even a line of left-to-right letters
// laid out its way: no overlay would fall on them, so none is drawn.
TEST_F(HyperEditTest, AnEditReadingRightToLeftGetsNoOverlayOnAnyLine) {
    Show(u"mailto:support@tolvane.example\r\nsee www.b.example");
    edit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    SetWindowLongPtrW(edit->GetSafeHwnd(), GWL_EXSTYLE, WS_EX_RTLREADING);
    platform::ForgetWindowCalls(*edit);
    edit->DrawHyperlinks();
    // The links are still found in this mode; only the drawing is left out.
    EXPECT_EQ(edit->Links().size(), 2u);
    EXPECT_TRUE(CallsOf(*platform::RecordedWindowCalls(*edit), "TextOutW").empty());
    // Taking the style away brings both runs back, so the style alone held them off.
    SetWindowLongPtrW(edit->GetSafeHwnd(), GWL_EXSTYLE, 0);
    platform::ForgetWindowCalls(*edit);
    edit->DrawHyperlinks();
    EXPECT_EQ(CallsOf(*platform::RecordedWindowCalls(*edit), "TextOutW").size(), 2u);
}

// A derived edit may widen what counts as a link; what is opened stays narrow.
class WideLinkEdit : public CHyperEdit {
public:
    // rfind with position 0 only matches at the start of the word, so it works as a prefix test,
    // here for lower case alone.
    BOOL IsHyperlinkWord(const std::u16string& word) override {
        return CHyperEdit::IsHyperlinkWord(word) || word.rfind(u"file:", 0) == 0;
    }
};
using WideLinkEditTest = LinkEditFixture<WideLinkEdit>;

TEST_F(WideLinkEditTest, AWiderRuleFindsMoreLinksButOpensNoOtherScheme) {
    const std::u16string text = u"open file:///etc/passwd now";
    Show(text);
    ClickAt(At(IndexOf(text, u"file") + 2));
    // Shows that the click did land on a recorded link, so it was AddressToOpen that refused the
    // scheme.
    ASSERT_EQ(edit->Links().size(), 1u);
    EXPECT_EQ(Opened(), "");
}

} // namespace
