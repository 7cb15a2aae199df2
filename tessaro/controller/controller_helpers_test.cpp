/*
 * Tests the controller's helpers against real files and scripted services. The attachment tests
 * store a mail, open a copy of its attachment and inspect the written file together with the
 * arguments an opener script received. The others cover file names, removal, the system icon list
 * and the folder choice. Several of them replace process-wide settings, such as the application,
 * the opener, the Windows version or the picker, and put them back before they end.
 */
#include "tessaro/controller/action_manager.h"

#include "platform/places/places.h"
#include "tessaro/app_services/application.h"
#include "tessaro/interfaces/folder_picker.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/toolbox/using_get_file_info_methods.h"
#include "platform/win32/system_info.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

using namespace store_test;
namespace fs = std::filesystem;

// Provides a store, its neighbouring Temp folder and a recording opener for OpenItemCopy.
class OpenItemCopyTest : public ::testing::Test {
protected:
    OpenItemCopyTest() {
        EXPECT_EQ(fixture_.Create(), 0);
        // The folder that a request with besideStore resolves to: two levels above the store's
        // file, then Temp.
        fs::create_directories(fixture_.folder.path() / "Temp");
        application_.SetDataPath(fixture_.folder.Wide());
        SetApplication(&application_);
        // The desktop's opener stands in as a script that writes down its arguments.
        opener_ = fixture_.folder.Write("opener.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n");
        // The script must be executable to be started. It writes one argument per line to its own
        // path with ".args" added.
        fs::permissions(opener_, fs::perms::owner_all);
        SetShellOpenerForTests(opener_);
    }
    ~OpenItemCopyTest() override {
        // Both settings are global and refer to members of this fixture, so they are cleared
        // before those members go.
        SetShellOpenerForTests({});
        SetApplication(nullptr);
    }

    // A mail holding one attachment of that name and data.
    void StoreAttachment(const std::u16string& name, const std::string& bytes, const std::string& reference = {}) {
        CSuperItem mail = Mail(u"m1", u"inbox", 0);
        // The attachment starts out with real bytes; a non-empty reference then replaces its data
        // with a marker word such as "TooBig".
        CAttachedItem attachment = Attachment(u"a1", u"m1", bytes);
        attachment.SetcName(name);
        if (!reference.empty())
            attachment.SetcData(reference);
        dynamic_cast<CMailItem*>(mail.GetItem())->AddcAttachedFiles(attachment);
        ASSERT_EQ(fixture_.store->InsertItem(&mail), 0);
    }
    // The ids match those StoreAttachment uses, and 16 is the attachment kind that OpenItemCopy
    // compares against.
    OpenItemRequest Request() {
        OpenItemRequest request;
        request.source = fixture_.store.get();
        request.id = u"a1";
        request.parentId = u"m1";
        request.kind = 16;
        request.besideStore = true;
        return request;
    }

    StoreInFolder fixture_;
    IApplication application_;
    ScriptedPresenter presenter_;
    ActionManager controller_;
    fs::path opener_;
};

TEST_F(OpenItemCopyTest, TheCopyStaysInItsFolderIsNotExecutableAndOpensAsOneArgument) {
    const std::string bytes = "#!/bin/sh\necho surprise\n";
    StoreAttachment(u"..\\..\\run me: now?.sh", bytes);
    OpenItemRequest request = Request();
    ASSERT_EQ(controller_.OpenItemCopy(request), 0);
    const fs::path copy = platform::ToLinuxPath(request.copyPath);
    EXPECT_EQ(copy.parent_path(), fixture_.folder.path() / "Temp");
    // Both backslashes, the colon and the question mark each became an underscore. The dots stay
    // but no longer form a path step, so the copy cannot leave Temp.
    EXPECT_EQ(copy.filename(), ".._.._run me_ now_.sh");
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(copy), bytes);
    struct stat status {};
    ASSERT_EQ(stat(copy.c_str(), &status), 0);
    // The mask covers the execute bits of owner, group and others.
    EXPECT_EQ(status.st_mode & 0111, 0u);
    // The name contains spaces, so an opener called through a command line split at spaces would
    // have written several lines. Reading the file now also requires that the script has finished
    // when OpenItemCopy returns.
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(opener_.string() + ".args"), copy.string() + "\n");
}

TEST_F(OpenItemCopyTest, ALongNameInAnotherScriptStillOpens) {
    // 304 characters are first cut to 200, which is still 196 * 3 + 4 = 592 bytes, and then from
    // the front to 83 * 3 + 4 = 253 bytes.
    StoreAttachment(std::u16string(300, u'\u6587') + u".pdf", "%PDF-1.4\n");
    OpenItemRequest request = Request();
    ASSERT_EQ(controller_.OpenItemCopy(request), 0);
    const fs::path copy = platform::ToLinuxPath(request.copyPath);
    EXPECT_EQ(copy.parent_path(), fixture_.folder.path() / "Temp");
    EXPECT_LE(copy.filename().string().size(), 255u);
    EXPECT_EQ(copy.extension(), ".pdf");
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(copy), "%PDF-1.4\n");
    EXPECT_TRUE(presenter_.messages.empty());
}

TEST_F(OpenItemCopyTest, DataThatIsNotThereIsExplainedAndNothingIsWritten) {
    struct Case {
        const char* reference;
        int message;
    };
    const Case cases[] = {{"TooBig", 16}, {"Unavailable", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        // Each round stores the same mail and attachment ids, so the store is emptied first.
        fixture_.store->RemoveAllItem(0xFFFF, u"");
        presenter_.messages.clear();
        StoreAttachment(u"big.bin", "x", c.reference);
        OpenItemRequest request = Request();
        EXPECT_EQ(controller_.OpenItemCopy(request), 0);
        EXPECT_EQ(presenter_.messages.size(), 1u);
        // An empty copyPath is how a caller learns that no file was made, since the result is 0
        // here too.
        EXPECT_TRUE(request.copyPath.empty());
    }
    EXPECT_FALSE(fs::exists(fixture_.folder.path() / "Temp" / "big.bin"));
    OpenItemRequest missing = Request();
    missing.id = u"nothing";
    // An unknown id, by contrast, is a failure: this is the value of kSearchNotFound.
    EXPECT_EQ(controller_.OpenItemCopy(missing), 0x10011);
}

// Needed for characters outside the basic plane: they take two UTF-16 units, so the string
// constructor that repeats one unit cannot build them.
std::u16string Repeat(const std::u16string& text, int times) {
    std::u16string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

TEST(SafeCopyNameTest, NamesBecomeOnePlainFileName) {
    // In the 300-character row, 83 characters of 3 bytes and ".txt" make 253 bytes; one more would
    // make 256. In the emoji row, 305 units cut to 200 begin with half a pair. That half is
    // dropped, and then whole characters go until 62 * 4 + 5 = 253 bytes remain; with 63 it would
    // be 257.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"report.pdf", u"report.pdf"},
        {u"a/b\\c:d*e?f<g>h|i\"j", u"a_b_c_d_e_f_g_h_i_j"},
        {u"", u"_"},
        {u".", u"_"},
        {u"..", u"._"},
        {u"name. ", u"name._"},
        {std::u16string(300, u'x') + u".txt", std::u16string(196, u'x') + u".txt"},
        // A file name holds at most 255 bytes, and a character is never cut in half.
        {std::u16string(300, u'\u6587') + u".txt", std::u16string(83, u'\u6587') + u".txt"},
        {Repeat(u"\U0001F600", 150) + u"a.txt", Repeat(u"\U0001F600", 62) + u"a.txt"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(SafeCopyName(name), expected);
}

TEST(ControllerHelpersTest, RemovingAFileThatCannotGoTellsTheUser) {
    ScriptedPresenter presenter;
    ActionManager controller;
    tvn::testfiles::TemporaryFolder folder;
    const fs::path file = folder.Write("copy.txt", "x");
    EXPECT_EQ(controller.RemoveFile(platform::ToWindowsPath(file)), 0);
    EXPECT_FALSE(fs::exists(file));
    // The file is already gone, and that counts as a failure the user hears about.
    EXPECT_EQ(controller.RemoveFile(platform::ToWindowsPath(file)), 1);
    ASSERT_EQ(presenter.messages.size(), 1u);
    // Named as the user knows the file, by its Linux path.
    EXPECT_EQ(presenter.messages[0].rfind(platform::Utf8ToUtf16(file.string()) + u"\r\n ", 0), 0u);
}

} // namespace

namespace {

TEST(TitleAndImagesTest, TheSystemSmallIconListIsHeldWhileInitialisedOnSystemsThatHaveIt) {
    // Fetched directly, so the controller's handle can be compared with the system's own.
    const HIMAGELIST system = CUsingGetFileInfoMethods().GetSystemImageList(true);
    ASSERT_NE(system, nullptr);
    const struct {
        // 4 and 5 stand on either side of the version check, which both initialising and releasing
        // make.
        DWORD major;
        bool held;
    } cases[] = {{4, false}, {5, true}, {6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.major);
        platform::WindowsVersion version;
        version.major = c.major;
        platform::SetWindowsVersionForTests(version);
        ActionManager controller;
        controller.InitializeTitleAndImages();
        // Holds for version 4 as well, because the title is set before the version is looked at.
        EXPECT_NE(GetApplicationTitle().find(u" - "), std::u16string::npos);
        EXPECT_EQ(controller.GetImageList().GetSafeHandle(), c.held ? system : nullptr);
        // Initialised twice, it still holds the one list.
        controller.InitializeTitleAndImages();
        EXPECT_EQ(controller.GetImageList().GetSafeHandle(), c.held ? system : nullptr);
        controller.ReleaseSystemImageList();
        // After the release no handle remains, including on version 4, where none was taken.
        EXPECT_EQ(controller.GetImageList().GetSafeHandle(), nullptr);
    }
    // Called without an argument, this ends the override before the last part runs.
    platform::SetWindowsVersionForTests();
    // A controller ending while it holds the list leaves it to the system.
    {
        ActionManager controller;
        controller.InitializeTitleAndImages();
    }
    EXPECT_EQ(CUsingGetFileInfoMethods().GetSystemImageList(true), system);
    // An equal handle alone would not show that the list survived; a count above zero shows that
    // it is still usable.
    EXPECT_GT(ImageList_GetImageCount(system), 0);
}

} // namespace

namespace {

// A picker that records what it was asked and answers as told.
class ScriptedFolderPicker : public IFolderPicker {
public:
    bool PickFolder(std::u16string& chosen, const std::u16string& title, HWND parent,
                    const std::u16string& initialFolder) override {
        // Recorded before the answer is looked at, so cancelled requests are counted too.
        asked.push_back({title, parent, initialFolder});
        // An empty answer plays the user's cancel and leaves chosen untouched.
        if (answer.empty())
            return false;
        chosen = answer;
        return true;
    }
    struct Asked {
        std::u16string title;
        HWND parent;
        std::u16string initialFolder;
    };
    std::vector<Asked> asked;
    std::u16string answer;
};

// The controller's folder choice goes to the registered picker with the title, parent and
// initial folder; a cancelled or missing picker leaves the result as it was.
TEST(BrowseForFolderTest, TheRegisteredPickerIsAskedAndOnlyAConfirmedChoiceIsTaken) {
    std::u16string result = u"before";
    // No picker is registered yet, so this call fails without asking anyone.
    EXPECT_FALSE(ActionManager::BrowseForFolder(result, u"Export to", nullptr, 0, u"C:\\Docs"));
    EXPECT_TRUE(result == u"before");

    ScriptedFolderPicker picker;
    // The registration points at a local object and has to be undone before it goes out of scope.
    // The checks in between are EXPECTs, so a failing one does not return early and leave the
    // pointer behind.
    RegisterFolderPicker(&picker);
    // An arbitrary value that is compared and never used as a real window.
    const HWND parent = reinterpret_cast<HWND>(0x1234);
    EXPECT_FALSE(ActionManager::BrowseForFolder(result, u"Export to", parent, 7, u"C:\\Docs"));
    EXPECT_TRUE(result == u"before");
    picker.answer = u"C:\\Docs\\2024";
    // A null initial folder must reach the picker as an empty string, which the last check
    // confirms.
    EXPECT_TRUE(ActionManager::BrowseForFolder(result, u"Restore to", parent, 0, nullptr));
    EXPECT_TRUE(result == u"C:\\Docs\\2024");
    RegisterFolderPicker(nullptr);

    // Two and not three: the first of the calls was made before the picker was registered.
    ASSERT_EQ(picker.asked.size(), 2u);
    EXPECT_TRUE(picker.asked[0].title == u"Export to");
    EXPECT_EQ(picker.asked[0].parent, parent);
    EXPECT_TRUE(picker.asked[0].initialFolder == u"C:\\Docs");
    EXPECT_TRUE(picker.asked[1].initialFolder.empty());
}

} // namespace
