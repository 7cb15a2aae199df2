#include "tessaro/ui/render_windows/lists_sample.h"
#include "tessaro/ui/render_windows/controls_sample.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/cimage_list.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/lists/db_list.h"
#include "tessaro/ui/lists/db_tree.h"
#include "tessaro/ui/lists/gfx_out_bar_ctrl.h"
#include "tessaro/ui/lists/list_dates.h"
#include "tessaro/ui/lists/lists_windows_manager.h"
#include "tessaro/ui/lists/outlook_bar_content.h"

#include <ctime>
#include <utility>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// The arrays run in parallel: senders[i] and subjects[i] make up mail i, and folders is read by
// fixed position. BuildStore reads all five places of each, so a new language has to fill them
// all.
struct SampleTexts {
    const char16_t* folders[5]; // root, inbox, sent, trash, projects
    const char16_t* senders[5];
    const char16_t* subjects[5];
};

const SampleTexts English{{u"Personal Folders", u"Inbox", u"Sent Items", u"Deleted Items", u"Projects"},
                          {u"Zoë Martin", u"Paul Durand", u"Accounts", u"Lena Ito", u"Paul Durand"},
                          {u"Quarterly report", u"Lunch on Friday?", u"Your invoice for March", u"Photos from the trip",
                           u"Re: budget 2027"}};
const SampleTexts Arabic{{u"المجلدات الشخصية", u"البريد الوارد", u"العناصر المرسلة", u"العناصر المحذوفة", u"المشاريع"},
                         {u"زوي مارتن", u"بول دوران", u"الحسابات", u"لينا إيتو", u"بول دوران"},
                         {u"التقرير الفصلي", u"غداء يوم الجمعة؟", u"فاتورتك لشهر مارس", u"صور الرحلة",
                          u"رد: ميزانية 2027"}};
const SampleTexts Japanese{{u"個人用フォルダー", u"受信トレイ", u"送信済みアイテム", u"削除済みアイテム", u"プロジェクト"},
                           {u"マルタン ゾエ", u"デュラン ポール", u"経理部", u"伊藤 レナ", u"デュラン ポール"},
                           {u"四半期報告書", u"金曜日のランチ？", u"3月分の請求書", u"旅行の写真", u"Re: 2027年度予算"}};

// Gives the tree and the list the manager they expect without a main window behind it. Requests to
// open an item or refresh the windows do nothing and answer 0.
class SampleManager : public CListsWindowsManager {
public:
    int OpenItem(tvnItem::CSuperItem*) override { return 0; }
    int OpenItemById(const std::u16string&, int) override { return 0; }
    void RefreshMainWindows(int) override {}
};

// Stores one mail folder. The parent is named by its id, and the callers add a parent before its
// children.
void AddFolder(tvnDB::CDB& store, const std::u16string& id, const std::u16string& parent, const std::u16string& name) {
    tvnItem::CSuperItem item(tvnItem::kKindFolder);
    auto* folder = dynamic_cast<tvnItem::CFolder*>(item.GetItem());
    folder->SetcId(id);
    folder->SetcIdParent(parent);
    folder->SetcNom(name);
    folder->SetcItemType(tvnItem::kKindMail);
    folder->SetcState(1);
    folder->SetcSync(0x1000000);
    store.InsertItem(&item);
}

// The icons of the list base, by index, in the bar's sizes.
void FillBarImages(CImageList& list, int size) {
    // Ten icons are repeated over 61 places, so each image index from 0 to 60 finds a picture;
    // index 12, for example, gets icons[2], resource 237. The three calls differ only in size,
    // which keeps an entry's large, hovered and small icons the same image.
    list.Create(size, size, ILC_COLOR16 | ILC_MASK, 0, 10);
    const int icons[] = {232, 229, 237, 253, 235, 258, 272, 396, 397, 639};
    for (int i = 0; i < 61; ++i)
        list.Add(static_cast<HICON>(
            LoadImageW(nullptr, MAKEINTRESOURCEW(icons[i % 10]), IMAGE_ICON, size, size, 0)));
}

class ListsSampleWindow : public CWnd {
public:
    ListsSampleWindow(int language, const SampleTexts& texts) : language_(language), texts_(texts) {}
    // The global manager pointer refers to a member of this object, so it is cleared before
    // anything else goes. The store is closed before its folder is removed, and the error_code
    // form keeps a failed removal from throwing out of a destructor.
    ~ListsSampleWindow() override {
        SetListsWindowsManager(nullptr);
        store_.Close(0);
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
    }

    // Creates the frame, the store and then the three controls, because the tree and the list read
    // from the store and the manager as soon as they are filled. It answers false only when the
    // frame cannot be created.
    bool Build() {
        RegisterSampleClass();
        // Language 9 is laid out right to left even if the localization does not list it as such.
        const bool rightToLeft = Localization::IsRightToLeftLanguage(language_) || language_ == 9;
        if (!CreateEx(rightToLeft ? WS_EX_LAYOUTRTL | WS_EX_RTLREADING : 0, u"TessaroControlsSample", u"Lists",
                      WS_POPUP, RECT{0, 0, 900, 460}, nullptr, 0))
            return false;
        CDialogFather::ApplyFontRecursive(this, false);
        BuildStore();
        manager_.cDB = &store_;
        manager_.cDisplay = tvnItem::kKindMail;
        manager_.cMailRootId = u"root";
        SetListsWindowsManager(&manager_);

        // The panes share the 900 by 460 frame: the bar takes x 0 to 170, the tree 176 to 366 and
        // the list 372 to 896, with gaps of 6 between them. Changing one width means moving its
        // neighbours.
        bar_.CreateBar(WS_VISIBLE, RECT{0, 0, 170, 460}, this, OutbarControlId, OutbarAnimateFolders);
        FillBarImages(large_, 24);
        FillBarImages(hover_, 32);
        FillBarImages(small_, 16);
        bar_.AttachImageList(&large_, 2);
        bar_.AttachHoverImageList(&hover_);
        bar_.AttachFolderIconList(&small_);
        bar_.iFolderHeight = 26;
        bar_.yLargeIconSpacing = 10;
        bar_.iAnimationTickCount = 0;
        // Sent before the colours below are assigned, so that whatever the bar does on a skin
        // change cannot overwrite them.
        bar_.SendMessage(WM_SKINCHANGE, 0, 0);
        // The main window's colours from the skin's colour set.
        bar_.crBackGroundColor = RGB(128, 188, 195);
        bar_.crFolderLineColor = bar_.cr3dFace = RGB(235, 213, 202);
        bar_.crTextColor = bar_.crFrameColor = RGB(0, 0, 0);
        OutlookBarState state;
        state.mailClientKind = 1;
        FillOutlookBar(bar_, OutlookBarContent(state));
        bar_.SelectFolder(1);

        const DWORD reading = rightToLeft ? WS_EX_RTLREADING : 0;
        // The tree and the list get only the reading-order style; the mirrored layout is asked for
        // on the frame.
        tree_.CreateEx(reading, WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_LINESATROOT,
                       RECT{176, 4, 366, 456}, this, 1025);
        tree_.SetWindowsManager(&manager_);
        tree_.Build_Tree(&store_, nullptr, 0, 1, nullptr, 230, 0);
        tree_.SelectFolderById(u"inbox");

        list_.CreateEx(reading, WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS,
                       RECT{372, 4, 896, 456}, this, 1002);
        list_.Initialize(&store_, nullptr, nullptr, &manager_);
        list_.SetItemType(tvnItem::kKindMail);
        // Shows the same folder that is selected in the tree, so the two panes agree. Sorting
        // follows, once there are rows to sort.
        list_.ShowItems(tvnItem::kKindMail, u"inbox", nullptr, u"", true, 2);
        list_.SortItems(6, 0);
        // The first call ran before the controls existed; this one reaches the bar, the tree and
        // the list.
        CDialogFather::ApplyFontRecursive(this, false);
        return true;
    }

    // Puts the window in the state of someone using it. The mail is looked up by its id in column
    // 1, because sorting and category lines make its row number unpredictable. The hover comes
    // from a mouse move sent to the middle of the bar item's hit rectangle, so no real pointer is
    // needed.
    void Highlight() {
        list_.SetFocus();
        for (int row = 0; row < list_.GetItemCount(); ++row)
            if (list_.GetItemText(row, 1) == u"m2")
                list_.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        const RECT hit = bar_.GetHitRect(2);
        bar_.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM((hit.left + hit.right) / 2, (hit.top + hit.bottom) / 2));
    }

private:
    void BuildStore() {
        // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds
        // the path of the new folder.
        char pattern[] = "/tmp/tessaro-lists-sample-XXXXXX";
        folder_ = ::mkdtemp(pattern) ? std::filesystem::path(pattern) : std::filesystem::temp_directory_path();
        store_.SetFilePath((folder_ / "Sync.4.0.db").u16string());
        store_.Open(0x42, u"sample");
        AddFolder(store_, u"root", u"ROOT", texts_.folders[0]);
        AddFolder(store_, u"inbox", u"root", texts_.folders[1]);
        AddFolder(store_, u"sent", u"root", texts_.folders[2]);
        AddFolder(store_, u"trash", u"root", texts_.folders[3]);
        // Placed under the inbox and not under the root, so the tree has a second level to show.
        AddFolder(store_, u"projects", u"inbox", texts_.folders[4]);
        store_.SetDefaultFolder(u"inbox", 1);
        store_.SetDefaultFolder(u"trash", 3);
        // Ages count back from now, so the list's date categories look alike whenever the tool
        // runs: one hour, two hours, 25 hours, three days and twenty days. Shortly after midnight
        // the first two mails already belong to yesterday.
        const std::time_t now = std::time(nullptr);
        const std::time_t ages[] = {3600, 7200, 86400 + 3600, 3 * 86400, 20 * 86400};
        for (int i = 0; i < 5; ++i) {
            tvnItem::CSuperItem item(tvnItem::kKindMail);
            auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
            // Gives the ids m1 to m5. Adding to the character '1' works for single digits only, so
            // more than nine mails would need another way. Highlight depends on m2.
            mail->SetcId(u"m" + std::u16string(1, static_cast<char16_t>(u'1' + i)));
            mail->SetcIdParent(u"inbox");
            mail->SetcState(1);
            mail->SetcRead(i < 2 ? 2 : 1);
            mail->SetcSubject(texts_.subjects[i]);
            mail->SetcFrom(texts_.senders[i]);
            // The store marks a mail as holding attachments from the attachments it is given.
            if (i == 3) {
                tvnItem::CAttachedItem attachment;
                attachment.SetcId(u"a4");
                attachment.SetcName(u"invoice.pdf");
                std::vector<tvnItem::CAttachedItem> attachments{attachment};
                mail->SetcAttachedFiles(attachments);
            }
            mail->SetcDateReciep(Time64Value(static_cast<std::int64_t>(now - ages[i])));
            store_.InsertItem(&item);
        }
    }

    int language_;
    // Only a reference, so the texts must outlive the window; the three sets above are constants
    // that last for the whole run.
    const SampleTexts& texts_;
    std::filesystem::path folder_;
    tvnDB::CSQLLiteDB_v40 store_;
    SampleManager manager_;
    CGfxOutBarCtrl bar_;
    CImageList large_;
    CImageList hover_;
    CImageList small_;
    CDBTree tree_;
    CDBList list_;
};

} // namespace

// The caller must have loaded the skin library before asking for a skinned picture, as only the
// choice of skin is made here. A language other than 9 or 6 gets the English texts.
bool RenderListsSample(platform::QtPresenter& presenter, int language, bool skinned,
                       const std::filesystem::path& file) {
    GetLocalization().SetLanguage(language);
    GetTolvaneSkin().SetSkin(skinned ? TolvaneSkinId : 0);
    const SampleTexts& texts = language == 9 ? Arabic : (language == 6 ? Japanese : English);
    bool written = false;
    {
        // The inner block ends the window's life, and with it the store and the manager
        // registration, before the skin is set back to 0.
        ListsSampleWindow window(language, texts);
        if (window.Build()) {
            window.ShowWindow(SW_SHOW);
            window.Highlight();
            written = presenter.RenderToPng(window.GetSafeHwnd(), file);
            window.DestroyWindow();
        }
    }
    GetTolvaneSkin().SetSkin(0);
    return written;
}

// Makes six pictures. The skin library is loaded only around each skinned one, and the language
// goes back to 1 at the end for whatever is rendered next.
int RenderListsSamples(platform::QtPresenter& presenter, const std::filesystem::path& folder) {
    int failures = 0;
    const std::pair<const char*, int> languages[] = {{"english", 1}, {"arabic", 9}, {"japanese", 6}};
    for (const auto& [name, code] : languages)
        for (const bool skinned : {false, true}) {
            if (skinned)
                GetTolvaneSkin().LoadSkinLib();
            const auto file = folder / (std::string(skinned ? "lists_skinned_" : "lists_") + name + ".png");
            if (!RenderListsSample(presenter, code, skinned, file))
                ++failures;
            if (skinned)
                GetTolvaneSkin().UnLoadSkinLib();
        }
    GetLocalization().SetLanguage(1);
    return failures;
}
