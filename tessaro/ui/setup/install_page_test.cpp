#include "tessaro/ui/setup/install_page.h"

#include "platform/drives/test_support/fake_drive_tree.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "tessaro/ui/setup/test_support/setup_test_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// A program that answers "--help", as the install step checks the copy does.
constexpr char kProgram[] = "#!/bin/sh\nexit 0\n";

class InstallPageTest : public ::testing::Test {
protected:
    InstallPageTest() {
        const fs::path program = world_.root.path() / "program";
        fs::create_directories(program);
        source_ = program / platform::Utf16ToUtf8(world_.windows.application.GetProgramFileName());
        std::ofstream(source_) << kProgram;
        // Without the execute bits the copy could not be started, and the tests also compare these
        // permissions with those of the copy.
        fs::permissions(source_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        world_.windows.application.SetProgramFolder(platform::ToWindowsPath(program));
        EXPECT_TRUE(host_.Create(118));
        EXPECT_TRUE(page_.Create(CDialogInstall::IDD, &host_));
        // There is no wizard here to activate the page, and the drive list stays empty until this
        // call.
        page_.OnActivate();
    }
    ~InstallPageTest() override {
        page_.DestroyWindow();
        host_.DestroyWindow();
    }
    // Selects the row of the first fixed drive; false when the list has none.
    bool SelectFixedDrive() {
        // A fixed drive is recognised by its type column, which holds text 896 for drive type 3.
        CListCtrl& list = page_.GetDriveList();
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (list.GetItemText(row, 1) == CDialogFather::MessageText(896)) {
                list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                return true;
            }
        return false;
    }
    // Selects the row of the drives stand-in's USB stick; false when the list has none.
    bool SelectStick() {
        // The letter given to the stick isn't known beforehand, so each letter's root is compared
        // with the mount point. A letter that leads nowhere sets the error code and counts as no
        // match.
        for (char letter = 'C'; letter <= 'Z'; ++letter) {
            const std::u16string root = std::u16string(1, letter) + u":\\";
            std::error_code error;
            if (!fs::equivalent(platform::ToLinuxPath(root), drives_.MountPoint("stick"), error))
                continue;
            CListCtrl& list = page_.GetDriveList();
            // The name column ends in the letter: root "E:\" is looked up as "(E:)".
            for (int row = 0; row < list.GetItemCount(); ++row)
                if (list.GetItemText(row, 0).find(u"(" + root.substr(0, 2) + u")") != std::u16string::npos) {
                    list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                    // Finding the row is not enough: it must also be shown as removable, or the
                    // test fails at its selection.
                    return list.GetItemText(row, 1) == CDialogFather::MessageText(1397);
                }
        }
        return false;
    }
    void WriteBeside(const std::string& name, const std::string& content) const {
        const fs::path file = source_.parent_path() / name;
        // Makes the folders in between, so that a name such as "resources/dialogs/309.dlg" can be
        // written directly.
        fs::create_directories(file.parent_path());
        std::ofstream(file) << content;
    }
    // A file that can't be opened reads as an empty string, so comparing it with expected content
    // fails.
    static std::string Contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    platform::FakeDriveTree drives_{"pc"};
    setup_testing::SetUpWorld world_;
    platform::testing::TestDriver driver_;
    tessaro::testing::PlainDialog host_;
    CDialogInstall page_;
    fs::path source_;
};

TEST_F(InstallPageTest, ADriveOfTheComputerIsRefusedWithTheWarningAndNoChooser) {
    ASSERT_TRUE(SelectFixedDrive());
    std::u16string told;
    // The handler collects both texts of the box before closing it, as the controls are gone once
    // the dialog has ended.
    driver_.WhenDialogAppears(setup_testing::MessageBoxTemplate, [&](HWND box) {
        told = CWnd::FromHandle(GetDlgItem(box, 117))->GetWindowText() +
               CWnd::FromHandle(GetDlgItem(box, 116))->GetWindowText();
        EndDialog(box, IDOK);
    });
    EXPECT_NE(page_.CloseOnNext(), 0) << "the page stays";
    // Only the first 20 characters of the warning are looked for, in either of the two texts.
    EXPECT_NE(told.find(CDialogFather::MessageText(868).substr(0, 20)), std::u16string::npos)
        << platform::Utf16ToUtf8(told);
    EXPECT_EQ(driver_.DialogsShown(), (std::vector<int>{setup_testing::MessageBoxTemplate})) << "no chooser";
    // A refusal must come before the application is told of any path.
    EXPECT_TRUE(world_.windows.application.GetInstalledPath().empty());
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

TEST_F(InstallPageTest, TheCopyTakesTheLibrariesAndResourcesBesideTheProgramAndMustStart) {
    WriteBeside("libtessaro_platform.so", "library");
    WriteBeside("resources/dialogs/309.dlg", "template");
    // The counterpart to the two files above: it lies beside the program too but must stay behind.
    WriteBeside("notes.txt", "the user's");
    ASSERT_TRUE(SelectStick());
    const fs::path stick = drives_.MountPoint("stick");
    ASSERT_EQ(page_.CloseOnNext(), 0);
    EXPECT_EQ(Contents(stick / source_.filename()), kProgram);
    EXPECT_EQ(fs::status(stick / source_.filename()).permissions(), fs::status(source_).permissions())
        << "the copy can be started";
    EXPECT_EQ(Contents(stick / "libtessaro_platform.so"), "library");
    EXPECT_EQ(Contents(stick / "resources" / "dialogs" / "309.dlg"), "template");
    EXPECT_FALSE(fs::exists(stick / "notes.txt")) << "only what the program needs";
    EXPECT_EQ(world_.windows.application.GetInstalledPath(), page_.GetSelectedPath());

    // A copy that cannot start is told as a failed copy.
    std::ofstream(source_, std::ios::trunc) << "#!/bin/sh\nexit 127\n";
    // The first copy still stands at the target, so two boxes come up: the question about
    // replacing it, answered with Yes, and then the message about the failed copy.
    driver_.WhenDialogAppears(setup_testing::MessageBoxTemplate, setup_testing::YesButton);
    driver_.WhenDialogAppears(setup_testing::MessageBoxTemplate, IDOK);
    EXPECT_NE(page_.CloseOnNext(), 0);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

TEST_F(InstallPageTest, WhateverStandsAtTheTargetIsReplacedOnlyWhenTheUserAgrees) {
    const int box = setup_testing::MessageBoxTemplate;
    // One starting state of the target: make prepares it, dialogs lists the boxes expected in
    // order, and copied says whether CloseOnNext should answer 0.
    struct Case {
        const char* what;
        void (*make)(const fs::path& target);
        std::vector<int> dialogs;
        bool copied;
    };
    const Case cases[] = {
        {"nothing there: no question", [](const fs::path&) {}, {}, true},
        {"an older copy: asked", [](const fs::path& target) { std::ofstream(target) << "old"; }, {box}, true},
        {"a link to nothing: asked, the link replaced",
         [](const fs::path& target) { fs::create_symlink(target.parent_path() / "missing", target); }, {box}, true},
        {"a folder of that name: asked, told, the folder kept",
         [](const fs::path& target) { fs::create_directories(target / "inside"); }, {box, box}, false},
    };
    // The removable drive: the program goes to its top folder, no chooser asked.
    ASSERT_TRUE(SelectStick());
    const fs::path stick = drives_.MountPoint("stick");
    const fs::path target = stick / source_.filename();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case left behind, folders with content included, so that each
        // case starts from an empty target.
        fs::remove_all(target);
        c.make(target);
        // The driver's list grows over all cases; remembering its length lets the check below look
        // at this case's boxes alone.
        const size_t before = driver_.DialogsShown().size();
        // The first box is the question about replacing and gets Yes; a second one reports the
        // failed copy and gets OK. A case without dialogs registers nothing, so a box there would
        // be unexpected.
        for (size_t at = 0; at < c.dialogs.size(); ++at)
            driver_.WhenDialogAppears(box, at == 0 ? setup_testing::YesButton : IDOK);
        EXPECT_EQ(page_.CloseOnNext() == 0, c.copied);
        std::vector<int> shown(driver_.DialogsShown().begin() + static_cast<std::ptrdiff_t>(before),
                               driver_.DialogsShown().end());
        EXPECT_EQ(shown, c.dialogs);
        if (c.copied) {
            // The copy must take the link's place as a file of its own, not be written through the
            // link.
            EXPECT_FALSE(fs::is_symlink(target));
            EXPECT_EQ(Contents(target), kProgram);
            EXPECT_EQ(fs::status(target).permissions(), fs::status(source_).permissions());
        } else {
            // A failed replacement must leave the folder and what is in it untouched.
            EXPECT_TRUE(fs::is_directory(target / "inside"));
        }
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

} // namespace
