#pragma once

// A profile with its real store in a temporary folder for the main window's
// tests: an inbox and a trash chosen for synchronisation, mails in the inbox;
// mail synchronised, contacts not. The window driver runs the windows on its
// manual clock.

#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/application.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "tessaro/ui/main_window/ihm_dlg.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"
#include "tessaro/ui/dialogs/smtp_configuration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace main_window_test {

namespace fs = std::filesystem;
using platform::testing::TestDriver;
using tvnItem::CSuperItem;

// The application object with the drive the program runs from.
class DriveApplication : public IApplication {
public:
    std::u16string GetDataDrive() override { return drive; }
    std::u16string drive = u"C:";
};

// A profile with its real store in a temporary folder: an inbox and a trash
// chosen for synchronisation, mails in the inbox; mail synchronised, contacts not.
class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        fs::create_directories(root_.path() / "profiles");
        tvnSync::CProfileManager::CreateInstance(root_.Wide("profiles"), u"", rules_);
        tvnSync::CProfileManager* profiles = tvnSync::CProfileManager::GetInstance();
        EXPECT_EQ(profiles->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1), 0);
        profiles->GetCurrentProfile(profile_);
        tvnSync::ISyncOption* options = profile_->GetSyncOption();
        options->SetSyncMail(true);
        options->SetSyncContact(false);
        options->SetSyncFile(true);
        Folder(u"INBOX", u"ROOT", u"Inbox", 2, 1);
        Folder(u"TRASH", u"ROOT", u"Deleted Items", 2, 3);
        for (int i = 0; i < 3; ++i)
            Mail(u"mail" + std::u16string(1, static_cast<char16_t>(u'0' + i)), u"INBOX",
                 u"Subject " + std::u16string(1, static_cast<char16_t>(u'A' + i)));
        SetApplication(&application_);
        manager_.Initialize(nullptr, nullptr, Store());
        CIHMDlg::SetHomePageQuery([](std::u16string& page) {
            page = u"https://example.org/home";
            return 0;
        });
        // No campaign, and no query to the update service.
        CIHMDlg::SetMarketingQuery([](const std::string&, std::string&, int&, std::string&) { return 1; });
    }
    ~MainWindowTest() override {
        CIHMDlg::SetMarketingQuery(nullptr);
        CIHMDlg::SetHomePageQuery(nullptr);
        SetApplication(nullptr);
        tvnSync::CProfileManager::DeleteInstance();
    }

    tvnDB::CDB* Store() { return profile_->GetDB(); }

    void Folder(const std::u16string& id, const std::u16string& parent, const std::u16string& name, int type,
                int defaultCode) {
        CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(id);
        folder.SetcIdParent(parent);
        auto* data = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
        data->SetcNom(name);
        data->SetcItemType(type);
        data->SetcSync(FolderSelectedForSync);
        ASSERT_EQ(Store()->InsertItem(&folder), 0);
        if (defaultCode != 0)
            Store()->SetDefaultFolder(id, defaultCode);
    }

    void Mail(const std::u16string& id, const std::u16string& parent, const std::u16string& subject) {
        CSuperItem mail(tvnItem::kKindMail);
        mail.SetcId(id);
        mail.SetcIdParent(parent);
        dynamic_cast<tvnItem::CMailItem*>(mail.GetItem())->SetcSubject(subject);
        dynamic_cast<tvnItem::CMailItem*>(mail.GetItem())->SetcBody(u"Body of " + subject);
        ASSERT_EQ(Store()->InsertItem(&mail), 0);
    }

    std::u16string ParentOf(const std::u16string& id) {
        CSuperItem mail(tvnItem::kKindMail);
        mail.SetcId(id);
        int state = 0;
        Store()->SearchItem(&mail, &state, 1);
        return state == tvnDB::kSearchFound ? mail.GetIdParent() : u"(gone)";
    }

    // The rows of the list that stand for mails (category lines stand between them).
    static std::vector<int> MailRows(CIHMDlg& dialog) {
        std::vector<int> rows;
        for (int row = 0; row < dialog.List().GetItemCount(); ++row) {
            if (dialog.List().GetItemText(row, dialog.List().KindColumn()) == u"MAIL")
                rows.push_back(row);
        }
        return rows;
    }

    // Lets the worker threads' posts arrive, up to a bound.
    template <class Done> bool RunUntil(Done done) {
        for (int i = 0; i < 300 && !done(); ++i) {
            driver_.RunUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    // The outgoing server dialog, when it shows, given a sender and a server and confirmed.
    void WhenTheOutgoingServerDialogAppears(const std::u16string& name, const std::u16string& address,
                                            const std::u16string& server) {
        driver_.WhenDialogAppears(SmtpTemplate, [this, name, address, server](HWND page) {
            SetDlgItemTextW(page, SmtpSenderName, reinterpret_cast<LPCWSTR>(name.c_str()));
            SetDlgItemTextW(page, SmtpSenderAddress, reinterpret_cast<LPCWSTR>(address.c_str()));
            if (!IsDlgButtonChecked(page, SmtpUseServer))
                driver_.ClickItem(page, SmtpUseServer);
            SetDlgItemTextW(page, SmtpServer, reinterpret_cast<LPCWSTR>(server.c_str()));
            driver_.ClickItem(page, IDOK);
        });
    }

    tvn::testfiles::TemporaryFolder root_;
    tvn::testfiles::ScopedEnvironment environment_;
    tvnSync::RecordingStoreRules rules_;
    tvnSync::IProfile* profile_ = nullptr;
    tessaro::testing::EnglishTexts texts_;
    DriveApplication application_;
    TestDriver driver_;
    WindowsManager manager_;
};

} // namespace main_window_test
