/*
 * Fills the database of a throwaway profile with made-up mails, appointments and files, opens the
 * real main window on it and draws the window to PNG files. RenderMainWindowSamples takes one
 * language at a time: it registers the texts, makes a SampleProfile, fills its store through
 * FillStore, then moves one dialog through three sizes and three views. The text allocator, the
 * profile manager, gActionManager and the two dialog queries are process-wide, so they are set
 * before the dialog is created. They are taken down after it is destroyed, and the profile's
 * destructor then removes the folder and restores the environment.
 */
#include "tessaro/ui/render_windows/main_window_samples.h"

#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/main_window/ihm_dlg.h"

#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The arrays are read by position. FillStore uses one index for mails and senders, so entry 0 of
// both makes up the first mail, and its loop runs to 3. An initialiser with fewer texts would
// leave null pointers there, which cannot be turned into strings.
struct SampleLanguage {
    const char* name;
    int catalogue; // 0: the Arabic texts below
    bool rightToLeft;
    const char16_t* folders[4]; // inbox, deleted items, calendar, documents
    const char16_t* mails[3];
    const char16_t* senders[3];
    const char16_t* entries[3];
    const char16_t* files[3];
};

// The captions the main window shows, in Arabic (the catalogue lacks the language).
class ArabicMainWindowTexts : public LocalizedAllocator {
public:
    // An id without an Arabic text goes to the base class, so a caption missing here still shows,
    // in the language set through SetLanguage.
    std::u16string GetMessageText(int id) override {
        switch (id) {
        case 584:
            return u"المجلدات";
        case 1092:
            return u"البريد الإلكتروني";
        case 1072:
            return u"جهة اتصال";
        case 1065:
            return u"التقويم";
        case 1097:
            return u"مهمة";
        case 1094:
            return u"ملاحظة";
        case 1079:
            return u"المفضلة";
        case 1289:
            return u"ملفاتي";
        case 1112:
            return u"مزامنة";
        case 920:
            return u"استعادة";
        default:
            return LocalizedAllocator::GetMessageText(id);
        }
    }
};

// Stores one folder and, if asked, makes it the default folder for a code. The parent is given by
// its id, which is how FillStore builds the tree. The returned item is a convenience that
// FillStore ignores.
tvnItem::CSuperItem Folder(tvnDB::CDB& store, const std::u16string& id, const std::u16string& parent,
                           const std::u16string& name, int type, int defaultCode) {
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    folder.SetcId(id);
    folder.SetcIdParent(parent);
    // The cast has to match the kind given to the constructor: kKindFolder goes with CFolder here,
    // as kKindMail goes with CMailItem below. Change the two together.
    auto* data = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
    data->SetcNom(name);
    data->SetcItemType(type);
    data->SetcSync(FolderSelectedForSync);
    store.InsertItem(&folder);
    // Zero means that the folder has no default role: ROOT-MAIL passes 0 and is merely inserted,
    // while INBOX passes 1 and TRASH 3.
    if (defaultCode != 0)
        store.SetDefaultFolder(id, defaultCode);
    return folder;
}

// Writes the folders first and then three mails, three calendar entries and three files that name
// those folders as parents. The ids are the links, so renaming one here means renaming it in its
// children too.
void FillStore(tvnDB::CDB& store, const SampleLanguage& language) {
    Folder(store, u"ROOT-MAIL", u"ROOT", language.folders[0] == nullptr ? u"" : u"Mail", 2, 0);
    Folder(store, u"INBOX", u"ROOT-MAIL", language.folders[0], 2, 1);
    Folder(store, u"TRASH", u"ROOT-MAIL", language.folders[1], 2, 3);
    Folder(store, u"CALENDAR", u"ROOT", language.folders[2], 64, 8);
    // The drive's folders down to the documents, as the file source names them.
    Folder(store, u"C:", u"ROOT", u"C:", 512, 0);
    // A folder's id is its full path and its parent's id is the path one level up, which chains C:
    // to Users, Sample and Documents. The last id stays the same in each language; just the
    // displayed name is translated.
    Folder(store, u"C:\\Users", u"C:", u"Users", 512, 0);
    Folder(store, u"C:\\Users\\Sample", u"C:\\Users", u"Sample", 512, 0);
    Folder(store, u"C:\\Users\\Sample\\Documents", u"C:\\Users\\Sample", language.folders[3], 512, 12);
    // The dates are counted in seconds from the current time, so they differ from run to run. With
    // i from 0 to 2, the mails are 1, 2 and 3 hours old, the entries start now, in one day and in
    // two days and last an hour, and the files are 2, 3 and 4 days old.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (int i = 0; i < 3; ++i) {
        tvnItem::CSuperItem mail(tvnItem::kKindMail);
        // Adding i to the character '0' gives mail0, mail1 and mail2. This makes a single digit,
        // so it holds for at most ten items.
        mail.SetcId(u"mail" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
        mail.SetcIdParent(u"INBOX");
        mail.SetcDateModif(Time64Value(now - 3600 * (i + 1)));
        auto* data = dynamic_cast<tvnItem::CMailItem*>(mail.GetItem());
        data->SetcSubject(language.mails[i]);
        data->SetcFrom(language.senders[i]);
        data->SetcBody(language.mails[i]);
        data->SetcDateReciep(Time64Value(now - 3600 * (i + 1)));
        store.InsertItem(&mail);

        tvnItem::CSuperItem entry(tvnItem::kKindCalendar);
        entry.SetcId(u"entry" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
        entry.SetcIdParent(u"CALENDAR");
        auto* calendar = dynamic_cast<tvnItem::CCalendarItem*>(entry.GetItem());
        calendar->SetcSubject(language.entries[i]);
        calendar->SetcDate1(Time64Value(now + 86400 * i));
        calendar->SetcDate2(Time64Value(now + 86400 * i + 3600));
        store.InsertItem(&entry);

        tvnItem::CSuperItem file(tvnItem::kKindFile);
        // The file's id is the documents folder's id, a backslash and the file name, for example
        // C:\Users\Sample\Documents\notes.txt, in line with the folder ids above.
        file.SetcId(std::u16string(u"C:\\Users\\Sample\\Documents\\") + language.files[i]);
        file.SetcIdParent(u"C:\\Users\\Sample\\Documents");
        file.SetcDateModif(Time64Value(now - 86400 * (i + 2)));
        dynamic_cast<tvnItem::CAttachedItem*>(file.GetItem())->SetcName(language.files[i]);
        store.InsertItem(&file);
    }
}

} // namespace

// A step that fails leaves profile_ null instead of throwing, so a caller must test Profile()
// before using it.
SampleProfile::SampleProfile(const char* folderPrefix) : rules_(std::make_unique<tvnSync::CSyncRules>()) {
    // The flag is kept beside the text because a variable that is set but empty differs from one
    // that is not set, and the destructor has to bring back the right one of the two.
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME")) {
        hadConfigHome_ = true;
        savedConfigHome_ = configHome;
    }
    // mkdtemp overwrites the six X characters in place and returns the same buffer, so the pattern
    // must be a writable string and the result is copied into root_.
    std::string pattern = std::string("/tmp/") + folderPrefix + "-XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    // root_ is still empty here, which tells the destructor that there is no folder to remove.
    if (made == nullptr)
        return;
    root_ = made;
    fs::create_directories(root_ / "profiles");
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    // The manager takes the rules by reference. They are a member, so they are destroyed after the
    // destructor's body, and with it DeleteInstance, has run.
    tvnSync::CProfileManager::CreateInstance((root_ / "profiles").u16string(), u"", *rules_);
    tvnSync::CProfileManager* profiles = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = nullptr;
    // Both calls answer 0 on success, and the current profile is asked for only once the creation
    // has succeeded.
    if (profiles != nullptr && profiles->CreateProfile(u"Sample", u"pw", u"4.0.1", u"", 0, 1) == 0 &&
        profiles->GetCurrentProfile(profile) == 0)
        profile_ = profile;
}

// Undoes the constructor from the inside out: the profile is closed while its manager exists, the
// manager goes before the folder that holds its profiles, and the environment comes last.
SampleProfile::~SampleProfile() {
    if (tvnSync::CProfileManager* profiles = tvnSync::CProfileManager::GetInstance(); profiles && profile_)
        profiles->CloseCurrentProfile();
    tvnSync::CProfileManager::DeleteInstance();
    if (!root_.empty()) {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        std::error_code error;
        fs::remove_all(root_, error);
    }
    if (hadConfigHome_)
        ::setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

// Answers 0 when all 27 pictures are written: three languages by three sizes by three views. A
// failure is reported and counted, and the run goes on with the next picture or language.
int RenderMainWindowSamples(platform::QtPresenter& presenter, const fs::path& folder) {
    const SampleLanguage languages[] = {
        {"english", 1, false, {u"Inbox", u"Deleted Items", u"Calendar", u"Documents"},
         {u"Quarterly report", u"Lunch on Friday?", u"Your train tickets"},
         {u"Ada Lovelace", u"Grace Hopper", u"Rail booking"},
         {u"Team meeting", u"Dentist", u"Flight to Lisbon"},
         {u"budget 2026.ods", u"holiday photos.zip", u"notes.txt"}},
        {"arabic", 0, true, {u"البريد الوارد", u"العناصر المحذوفة", u"التقويم", u"المستندات"},
         {u"التقرير الفصلي", u"غداء يوم الجمعة؟", u"تذاكر القطار"},
         {u"ليلى أحمد", u"سامي خليل", u"حجز القطارات"},
         {u"اجتماع الفريق", u"طبيب الأسنان", u"رحلة إلى لشبونة"},
         {u"ميزانية 2026.ods", u"صور العطلة.zip", u"ملاحظات.txt"}},
        {"japanese", 6, false, {u"受信トレイ", u"削除済みアイテム", u"カレンダー", u"ドキュメント"},
         {u"四半期報告書", u"金曜日のランチ", u"電車の切符"},
         {u"山田太郎", u"佐藤花子", u"鉄道予約"},
         {u"チーム会議", u"歯医者", u"リスボン行きの便"},
         {u"予算 2026.ods", u"休暇の写真.zip", u"メモ.txt"}},
    };
    int failures = 0;
    for (const SampleLanguage& language : languages) {
        ReleaseLocalizedAllocator();
        if (language.catalogue != 0)
            RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
        else
            RegisterLocalizedAllocator(std::make_unique<ArabicMainWindowTexts>());
        // Arabic has catalogue number 0, so language 1, the English one, is set for it and serves
        // the captions that ArabicMainWindowTexts passes on.
        GetLocalization().SetLanguage(language.catalogue != 0 ? language.catalogue : 1);
        {
            // The inner block ends the profile's life before the next language makes its own, as
            // the profile manager is a single instance. The continue below also leaves the block
            // and so runs the destructor.
            const SampleProfile sample("tessaro-main-window");
            tvnSync::IProfile* profile = sample.Profile();
            if (profile == nullptr) {
                std::cerr << "cannot make the sample profile for " << language.name << "\n";
                ++failures;
                continue;
            }
            tvnSync::ISyncOption* options = profile->GetSyncOption();
            options->SetSyncMail(true);
            options->SetSyncCalendar(true);
            options->SetSyncFile(true);
            FillStore(*profile->GetDB(), language);
            {
                // The controller the program has: its system image list gives My Files their icons.
                ActionManager controller;
                controller.SetCurrentDB(profile->GetDB());
                controller.InitializeTitleAndImages();
                // The global pointer borrows a local object, so it is cleared below before the
                // controller goes out of scope.
                gActionManager = &controller;
                WindowsManager manager;
                manager.Initialize(nullptr, nullptr, profile->GetDB());
                // Both queries are static and answer at once without touching their output
                // arguments. They must be in place before Create.
                CIHMDlg::SetHomePageQuery([](std::u16string&) { return 1; });
                // Drawn offline: no campaign, no query to the update service.
                CIHMDlg::SetMarketingQuery([](const std::string&, std::string&, int&, std::string&) { return 1; });
                CIHMDlg dialog;
                if (!dialog.Create(MainWindowTemplate)) {
                    ++failures;
                } else {
                    if (language.rightToLeft)
                        dialog.SetRightToLeftLayout(true);
                    const struct {
                        const char* view;
                        void (CIHMDlg::*show)(int);
                    } views[] = {{"mail", &CIHMDlg::OnEmail}, {"calendar", &CIHMDlg::OnBcalendar},
                                 {"files", &CIHMDlg::OnMydocuments}};
                    // The usual size, the smallest screen the program supports and a large one.
                    const struct {
                        const char* name;
                        int width;
                        int height;
                    } sizes[] = {{"", 1100, 700}, {"_800x600", 800, 600}, {"_large", 1680, 1050}};
                    // One dialog serves all nine pictures of a language. It is resized first and
                    // each view is then opened at that size.
                    for (const auto& size : sizes) {
                        dialog.MoveWindow(0, 0, size.width, size.height, TRUE);
                        for (const auto& view : views) {
                            (dialog.*view.show)(1);
                            if (std::string(view.view) == "mail" && dialog.List().GetItemCount() > 0) {
                                // The first mail, below its category line.
                                int first = 0;
                                // Testing first + 1 against the count stops at the last row, so
                                // the index stays valid even if the list holds nothing but
                                // category lines. With a category line in row 0 and a mail in row
                                // 1, the loop ends at 1.
                                while (first + 1 < dialog.List().GetItemCount() && dialog.List().IsCategoryLine(first))
                                    ++first;
                                dialog.List().SetItemState(first, LVIS_SELECTED, LVIS_SELECTED);
                                dialog.SetDlgItemText(1017, language.mails[0]);
                            }
                            // Lets the messages queued by the resize, the view change and the
                            // selection be handled before the picture is taken.
                            PumpMessages();
                            // The size's name carries its own underscore and is empty for the
                            // usual size, giving main_window_mail_arabic.png and
                            // main_window_mail_800x600_arabic.png.
                            const fs::path file = folder / (std::string("main_window_") + view.view + size.name + "_" +
                                                            language.name + ".png");
                            if (!presenter.RenderToPng(dialog.GetSafeHwnd(), file)) {
                                std::cerr << "cannot write " << file << "\n";
                                ++failures;
                            }
                        }
                    }
                    dialog.DestroyWindow();
                }
                // The window is gone by now, so nothing of it can call the queries or reach the
                // controller while they are taken away.
                CIHMDlg::SetHomePageQuery(nullptr);
                CIHMDlg::SetMarketingQuery(nullptr);
                gActionManager = nullptr;
                controller.ReleaseSystemImageList();
            }
        }
    }
    ReleaseLocalizedAllocator();
    return failures;
}
