/*
 * Fills a sample profile with contact folders and contacts, opens the main window over it and
 * draws the contact view to a PNG for each language in a table. A pass registers the text
 * allocator, creates the profile, fills its store and then creates the dialog, so the window finds
 * its texts and data in place. The allocator and the two CIHMDlg queries are state shared beyond
 * the dialog, which is why they are put back when done. Errors are counted rather than thrown, so
 * a language that fails does not stop the next one.
 */
#include "tessaro/ui/render_windows/main_window_commands_samples.h"
#include "tessaro/ui/render_windows/main_window_samples.h"

#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/main_window/ihm_dlg.h"

#include <iostream>
#include <memory>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The array sizes match the loops in FillContacts: two folders, three people, and categories[i]
// belongs to people[i]. The name ends up in the picture's file name.
struct ContactsLanguage {
    const char* name;
    bool rightToLeft;
    const char16_t* folders[2];
    const char16_t* people[3];
    const char16_t* categories[3];
};

// The captions of the contact view, in Arabic (the catalogue lacks the language).
class ArabicContactViewTexts : public LocalizedAllocator {
public:
    // Ids without a case go to the base class, so a caption missing here still gets the text of
    // the selected catalogue.
    std::u16string GetMessageText(int id) override {
        switch (id) {
        case 775:
            return u"عرض جهات الاتصال من :";
        case 390:
            return u"الفئة :";
        case 596:
            return u"كل المجلدات";
        case 294:
            return u"الكل";
        case 1072:
            return u"جهة اتصال";
        case 1092:
            return u"البريد الإلكتروني";
        default:
            return LocalizedAllocator::GetMessageText(id);
        }
    }
};

void FillContacts(tvnDB::CDB& store, const ContactsLanguage& language) {
    for (int i = 0; i < 2; ++i) {
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        // The ids come out as CONTACTS0 and CONTACTS1; the contacts below name them as parents, so
        // both loops must keep the same spelling. The single digit holds for indexes up to 9.
        folder.SetcId(u"CONTACTS" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
        folder.SetcIdParent(u"ROOT");
        auto* data = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
        data->SetcNom(language.folders[i]);
        data->SetcItemType(4);
        data->SetcSync(FolderSelectedForSync);
        store.InsertItem(&folder);
    }
    // Set after the loop, when the folder with this id is already in the store.
    store.SetDefaultFolder(u"CONTACTS0", 9);
    for (int i = 0; i < 3; ++i) {
        tvnItem::CSuperItem contact(tvnItem::kKindContact);
        contact.SetcId(u"contact" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
        // The first two contacts go to CONTACTS0 and the third to CONTACTS1, so neither folder is
        // empty.
        contact.SetcIdParent(i == 2 ? u"CONTACTS1" : u"CONTACTS0");
        auto* data = dynamic_cast<tvnItem::CContactItem*>(contact.GetItem());
        data->SetcLastName(language.people[i]);
        data->SetcCategory(language.categories[i]);
        store.InsertItem(&contact);
    }
}

} // namespace

// A language adds at most one failure, whether the profile, the window or the file is what fails,
// so the result runs from 0 to 2.
int RenderMainWindowCommandsSamples(platform::QtPresenter& presenter, const fs::path& folder) {
    const ContactsLanguage languages[] = {
        {"english", false, {u"Contacts", u"Work"}, {u"Ada Lovelace", u"Grace Hopper", u"Alan Turing"},
         {u"Friends", u"Friends; Golf", u"Colleagues"}},
        {"arabic", true, {u"جهات الاتصال", u"العمل"}, {u"ليلى أحمد", u"سامي خليل", u"نور حسن"},
         {u"أصدقاء", u"أصدقاء; جولف", u"زملاء"}},
    };
    int failures = 0;
    for (const ContactsLanguage& language : languages) {
        ReleaseLocalizedAllocator();
        if (language.rightToLeft)
            RegisterLocalizedAllocator(std::make_unique<ArabicContactViewTexts>());
        else
            RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
        // Both languages select catalogue 1; the Arabic captions come from the registered
        // allocator, not from the language number.
        GetLocalization().SetLanguage(1);
        {
            // Declared outside the block of the manager and the dialog, so the profile and its
            // store outlive both.
            const SampleProfile sample("tessaro-main-window-commands");
            tvnSync::IProfile* profile = sample.Profile();
            if (profile == nullptr) {
                std::cerr << "cannot make the contacts sample profile for " << language.name << "\n";
                ++failures;
                continue;
            }
            tvnSync::ISyncOption* options = profile->GetSyncOption();
            options->SetSyncContact(true);
            // A mail client whose contacts carry categories: the category combo shows.
            options->SetSyncOutlook(1);
            FillContacts(*profile->GetDB(), language);
            {
                // Declared before the dialog, so it is destroyed after it.
                WindowsManager manager;
                manager.Initialize(nullptr, nullptr, profile->GetDB());
                CIHMDlg::SetHomePageQuery([](std::u16string&) { return 1; });
                // Drawn offline: no campaign, no query to the update service.
                CIHMDlg::SetMarketingQuery([](const std::string&, std::string&, int&, std::string&) { return 1; });
                CIHMDlg dialog;
                if (!dialog.Create(MainWindowTemplate)) {
                    ++failures;
                } else {
                    // The direction is set before the resize and before the contact view opens, so
                    // both take place in a window that already has it.
                    if (language.rightToLeft)
                        dialog.SetRightToLeftLayout(true);
                    dialog.MoveWindow(0, 0, 1100, 700, TRUE);
                    dialog.OnContact(1);
                    // Handles the messages that the resize and the view change left waiting, so
                    // the picture shows their outcome.
                    PumpMessages();
                    const fs::path file = folder / (std::string("main_window_contacts_") + language.name + ".png");
                    if (!presenter.RenderToPng(dialog.GetSafeHwnd(), file)) {
                        std::cerr << "cannot write " << file << "\n";
                        ++failures;
                    }
                    dialog.DestroyWindow();
                }
                CIHMDlg::SetHomePageQuery(nullptr);
                CIHMDlg::SetMarketingQuery(nullptr);
            }
        }
    }
    ReleaseLocalizedAllocator();
    return failures;
}
