/*
 * Opens the main window's mail view over a small sample store and draws three menus to PNG files
 * for each of three languages. Each menu is raised through the program's own route: a call to the
 * menu manager, a right-click notification from the tree, or a button command. MenuToPicture
 * meanwhile replaces the thread's popup chooser, draws the menu over the window and picks nothing.
 * The helpers read the result right after the call that raises the menu, so that call must not
 * return before the menu has been tracked.
 */
#include "tessaro/ui/render_windows/main_window_menus_samples.h"
#include "tessaro/ui/render_windows/main_window_samples.h"

#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/main_window/ihm_dlg.h"
#include "tessaro/ui/main_window/menu_manager.h"

#include <iostream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// The catalogue number goes to SetLanguage, and the name into the three file names. The last
// folder name is also the text RenderFolderMenu searches for, so it should differ from the other
// folder names in the tree.
struct MenusLanguage {
    const char* name;
    int catalogue;
    bool rightToLeft;
    const char16_t* folders[3]; // inbox, deleted items, a folder of the user's
    const char16_t* subjects[2];
};

// A defaultCode of 0 makes an ordinary folder; other values also register it as the store's
// default folder for that code.
void AddFolder(tvnDB::CDB& store, const std::u16string& id, const std::u16string& parent, const std::u16string& name,
               int defaultCode) {
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    folder.SetcId(id);
    folder.SetcIdParent(parent);
    auto* data = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
    data->SetcNom(name);
    data->SetcItemType(2);
    data->SetcSync(FolderSelectedForSync);
    store.InsertItem(&folder);
    // Follows the insertion, so the store already holds the folder whose id is registered.
    if (defaultCode != 0)
        store.SetDefaultFolder(id, defaultCode);
}

// Parents are inserted before their children: ROOT-MAIL first, then the three folders below it.
// The inbox takes default code 1 and the deleted items code 3, while PROJECTS stays an ordinary
// folder.
void FillMailStore(tvnDB::CDB& store, const MenusLanguage& language) {
    AddFolder(store, u"ROOT-MAIL", u"ROOT", u"Mail", 0);
    AddFolder(store, u"INBOX", u"ROOT-MAIL", language.folders[0], 1);
    AddFolder(store, u"TRASH", u"ROOT-MAIL", language.folders[1], 3);
    AddFolder(store, u"PROJECTS", u"ROOT-MAIL", language.folders[2], 0);
    for (int i = 0; i < 2; ++i) {
        tvnItem::CSuperItem mail(tvnItem::kKindMail);
        mail.SetcId(u"mail" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
        // Must match the id given to the inbox above, since the mails are tied to their folder by
        // that string alone.
        mail.SetcIdParent(u"INBOX");
        dynamic_cast<tvnItem::CMailItem*>(mail.GetItem())->SetcSubject(language.subjects[i]);
        store.InsertItem(&mail);
    }
}

// Searches depth first through an item, its children and then its next siblings, and returns the
// first exact match. In a tree where Mail holds Inbox, Deleted Items and Projects, a search for
// Projects from Mail goes down a level, passes two siblings and returns the third. A null start,
// as for an empty tree or a leaf's children, gives null and ends the recursion.
HTREEITEM FindFolder(CTreeCtrl& tree, HTREEITEM from, const std::u16string& name) {
    for (HTREEITEM item = from; item != nullptr; item = tree.GetNextSiblingItem(item)) {
        if (tree.GetItemText(item) == name)
            return item;
        if (HTREEITEM below = FindFolder(tree, tree.GetChildItem(item), name))
            return below;
    }
    return nullptr;
}

// While it lives, the next menu the thread tracks is rendered over the window
// to the file instead of shown, and dismissed.
class MenuToPicture {
public:
    // The chooser keeps this object's address and a reference to the presenter, so both must stay
    // in place while it is installed. The chooser it replaces is kept for the destructor.
    MenuToPicture(platform::QtPresenter& presenter, HWND window, fs::path file)
        : file_(std::move(file)) {
        previous_ = platform::SetPopupMenuChooser([this, &presenter, window](HMENU menu, POINT at, HWND owner) {
            // The menu call returns only after this has run, so the outcome is stored for
            // Written(). The 0 returned next means no command was chosen, so drawing a menu does
            // not trigger one of its entries.
            written_ = presenter.RenderToPngWithMenu(window, menu, at, owner, file_);
            return 0u;
        });
    }
    // Puts the earlier chooser back, also on an early return. Objects that overlap must end in
    // reverse order, which scoping gives.
    ~MenuToPicture() { platform::SetPopupMenuChooser(std::move(previous_)); }
    // A copy would restore the chooser a second time, and the installed one would still point at
    // the first object.
    MenuToPicture(const MenuToPicture&) = delete;
    MenuToPicture& operator=(const MenuToPicture&) = delete;

    // Stays false when no menu was tracked at all, so a click that opens nothing counts as a
    // failed picture.
    bool Written() const { return written_; }

private:
    fs::path file_;
    platform::PopupMenuChooser previous_;
    bool written_ = false;
};

// The Options drop-down as the Options button drops it: below the button, from
// its leading edge.
bool RenderOptionsMenu(platform::QtPresenter& presenter, CIHMDlg& dialog, bool rightToLeft, const fs::path& file) {
    CWnd* button = dialog.GetDlgItem(1408);
    if (button == nullptr || gMenuManager == nullptr)
        return false;
    RECT box{};
    button->GetWindowRect(&box);
    MenuToPicture picture(presenter, dialog.GetSafeHwnd(), file);
    // The leading edge depends on the direction: for a button from x 10 to x 90 the menu is
    // anchored at 10 from left to right, and at 90 from right to left.
    gMenuManager->ShowButtonMenu(&dialog, rightToLeft ? box.right : box.left, box.bottom, 2);
    return picture.Written();
}

// The folder tree's pop-up, right-clicked on the folder of that name.
bool RenderFolderMenu(platform::QtPresenter& presenter, CIHMDlg& dialog, const std::u16string& name,
                      const fs::path& file) {
    CTreeCtrl& tree = dialog.Tree();
    HTREEITEM item = FindFolder(tree, tree.GetRootItem(), name);
    RECT place{};
    // TRUE asks for the rectangle of the text alone, not of the whole row. The call fails for an
    // item that is not visible, such as one under a collapsed parent, and then there is no place
    // to click.
    if (item == nullptr || !tree.GetItemRect(item, &place, TRUE))
        return false;
    // A point just inside the text at mid-height: left 40, top 20 and bottom 36 give (44, 28). It
    // is in the tree's client coordinates until the next call converts it to the screen's.
    POINT point{place.left + 4, (place.top + place.bottom) / 2};
    ::ClientToScreen(tree.GetSafeHwnd(), &point);
    // NM_RCLICK carries no position, so a handler can learn the place only from the cursor, which
    // therefore has to be moved before the notification is sent.
    SetCursorPos(point.x, point.y);
    MenuToPicture picture(presenter, dialog.GetSafeHwnd(), file);
    NMHDR click{tree.GetSafeHwnd(), static_cast<UINT_PTR>(tree.GetDlgCtrlID()), NM_RCLICK};
    // SendMessage returns after the handler is done, so the header on the stack stays valid
    // throughout and Written() is final on the next line.
    dialog.SendMessage(WM_NOTIFY, static_cast<WPARAM>(click.idFrom), reinterpret_cast<LPARAM>(&click));
    return picture.Written();
}

// The Synchronize button's drop-down, dropped by a click on the button as the user makes it.
bool RenderSynchronizeMenu(platform::QtPresenter& presenter, CIHMDlg& dialog, const fs::path& file) {
    CWnd* button = dialog.GetDlgItem(1007);
    if (button == nullptr)
        return false;
    MenuToPicture picture(presenter, dialog.GetSafeHwnd(), file);
    // The low word holds the control id and the high word the notification code, as a real click
    // delivers them. Sending rather than posting keeps the menu within the lifetime of the picture
    // object.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(1007, BN_CLICKED), reinterpret_cast<LPARAM>(button->GetSafeHwnd()));
    return picture.Written();
}

} // namespace

// The three pictures are counted separately: one that fails is reported and the next menu is still
// tried in the same window.
int RenderMainWindowMenusSamples(platform::QtPresenter& presenter, const fs::path& folder) {
    const MenusLanguage languages[] = {
        {"english", 1, false, {u"Inbox", u"Deleted Items", u"Projects"}, {u"Quarterly report", u"Lunch on Friday?"}},
        {"arabic", 9, true, {u"البريد الوارد", u"العناصر المحذوفة", u"المشاريع"},
         {u"التقرير الفصلي", u"غداء يوم الجمعة؟"}},
        {"japanese", 6, false, {u"受信トレイ", u"削除済みアイテム", u"プロジェクト"}, {u"四半期報告書", u"金曜日のランチ"}},
    };
    int failures = 0;
    for (const MenusLanguage& language : languages) {
        ReleaseLocalizedAllocator();
        RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
        GetLocalization().SetLanguage(language.catalogue);
        // Comes before the manager and the dialog in the pass, so it is destroyed after them and
        // the store they use stays alive.
        const SampleProfile sample("tessaro-main-window-menus");
        tvnSync::IProfile* profile = sample.Profile();
        if (profile == nullptr) {
            std::cerr << "cannot make the menus sample profile for " << language.name << "\n";
            ++failures;
            continue;
        }
        tvnSync::ISyncOption* options = profile->GetSyncOption();
        // The options and the store are filled before the window is created, so it starts with
        // mail switched on and the folders present.
        options->SetSyncMail(true);
        options->SetSyncOutlook(3);
        FillMailStore(*profile->GetDB(), language);
        WindowsManager manager;
        manager.Initialize(nullptr, nullptr, profile->GetDB());
        CIHMDlg::SetHomePageQuery([](std::u16string&) { return 1; });
        // Drawn offline: no campaign, no query to the update service.
        CIHMDlg::SetMarketingQuery([](const std::string&, std::string&, int&, std::string&) { return 1; });
        {
            // The inner block ends the dialog before the queries below are reset, so they stay in
            // place for its whole life.
            CIHMDlg dialog;
            if (!dialog.Create(MainWindowTemplate)) {
                ++failures;
            } else {
                if (language.rightToLeft)
                    dialog.SetRightToLeftLayout(true);
                dialog.MoveWindow(0, 0, 1100, 700, TRUE);
                dialog.OnEmail(1);
                PumpMessages();
                const fs::path optionsMenu =
                    folder / (std::string("main_window_options_menu_") + language.name + ".png");
                if (!RenderOptionsMenu(presenter, dialog, language.rightToLeft, optionsMenu)) {
                    std::cerr << "cannot write " << optionsMenu << "\n";
                    ++failures;
                }
                // Lets messages left over from the previous menu be handled before the next one is
                // drawn over the same window.
                PumpMessages();
                const fs::path folderMenu =
                    folder / (std::string("main_window_folder_menu_") + language.name + ".png");
                // The same string FillMailStore gave the PROJECTS folder, so the search by text
                // can find it in any of the languages.
                if (!RenderFolderMenu(presenter, dialog, language.folders[2], folderMenu)) {
                    std::cerr << "cannot write " << folderMenu << "\n";
                    ++failures;
                }
                PumpMessages();
                const fs::path synchronizeMenu =
                    folder / (std::string("main_window_synchronize_menu_") + language.name + ".png");
                if (!RenderSynchronizeMenu(presenter, dialog, synchronizeMenu)) {
                    std::cerr << "cannot write " << synchronizeMenu << "\n";
                    ++failures;
                }
                PumpMessages();
                dialog.DestroyWindow();
            }
        }
        CIHMDlg::SetHomePageQuery(nullptr);
        CIHMDlg::SetMarketingQuery(nullptr);
    }
    ReleaseLocalizedAllocator();
    // The last row of the table leaves catalogue 6 selected; this goes back to 1, the one the
    // English row uses.
    GetLocalization().SetLanguage(1);
    return failures;
}
