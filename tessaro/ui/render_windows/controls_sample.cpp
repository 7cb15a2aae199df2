/*
 * Builds one popup window with a list, a tree, a link edit and two buttons, brings them into
 * chosen visual states and writes the window to an image file. RenderControlsSample drives it:
 * Build creates the window and then its children, ShowWindow follows, Highlight adds selection,
 * hot and drop marks, and the presenter captures the result. Highlight relies on the item handles
 * that BuildTree stored, so Build must have succeeded first. The texts come from one of two
 * constant tables with the same shape, and the row and folder positions in them decide which look
 * each entry gets.
 */
#include "tessaro/ui/render_windows/controls_sample.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/four_state_tree.h"
#include "tessaro/ui/framework/hyper_edit.h"
#include "tessaro/ui/framework/vista_list.h"

#include <string>

namespace {

// Filled by position, so the order of the members must match both tables below. The array sizes
// are tied to the build code: five rows of three cells for the list, seven names for the tree.
struct Texts {
    const char16_t* columns[3];
    const char16_t* rows[5][3];
    const char16_t* folders[7];
    const char16_t* edit;
    const char16_t* ok;
    const char16_t* sync;
};

const Texts English{
    {u"Name", u"Size", u"Modified"},
    {{u"Annual report.docx", u"48 KB", u"12/03/2026"},
     {u"Holiday photos", u"2.1 MB", u"11/28/2026"},
     {u"Budget 2027.xlsx", u"96 KB", u"12/01/2026"},
     {u"Meeting notes.txt", u"3 KB", u"12/15/2026"},
     {u"Contract (signed).pdf", u"310 KB", u"10/02/2026"}},
    {u"Documents", u"Taxes", u"Letters", u"Archive", u"Pictures", u"Music", u"Mail"},
    u"Read the guide at www.tolvane.example/help or write to mailto:support@tolvane.example.\r\n"
    u"Release notes: https://www.tolvane.example/en/notes",
    u"OK",
    u"Sync",
};

// Rows and folders stand in the same order as in the English table, because the looks are assigned
// by index: row 4 is the struck-out red one in both languages, and folder 1 is the checked and
// selected one.
const Texts Arabic{
    {u"الاسم", u"الحجم", u"آخر تعديل"},
    {{u"التقرير السنوي.docx", u"48 ك.ب", u"2026/12/03"},
     {u"صور العطلة", u"2.1 م.ب", u"2026/11/28"},
     {u"ميزانية 2027.xlsx", u"96 ك.ب", u"2026/12/01"},
     {u"ملاحظات الاجتماع.txt", u"3 ك.ب", u"2026/12/15"},
     {u"العقد الموقع.pdf", u"310 ك.ب", u"2026/10/02"}},
    {u"المستندات", u"الضرائب", u"الرسائل", u"الأرشيف", u"الصور", u"الموسيقى", u"البريد"},
    u"اقرأ الدليل على www.tolvane.example/help أو راسلنا على mailto:support@tolvane.example\r\n"
    u"ملاحظات الإصدار: https://www.tolvane.example/ar/notes",
    u"موافق",
    u"مزامنة",
};

} // namespace

// The static local runs the registration on the first call only; later calls find it initialised
// and do nothing. It stands between two anonymous namespaces because the header declares it for
// callers elsewhere.
void RegisterSampleClass() {
    static const bool registered = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = DefWindowProcW;
        description.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        description.lpszClassName = u"TessaroControlsSample";
        return RegisterClassExW(&description) != 0;
    }();
    (void)registered;
}

namespace {

// The control objects are members, so they exist for as long as the window they are attached to.
// Call Build first, then Highlight.
class SampleWindow : public CWnd {
public:
    explicit SampleWindow(bool arabic) : texts_(arabic ? Arabic : English), arabic_(arabic) {}

    bool Build() {
        RegisterSampleClass();
        // The mirrored layout is given to the parent alone: Win32 child windows inherit it, so the
        // children below ask only for right-to-left reading. A child placed at x = 10 then appears
        // 10 pixels from the right edge, and one set of coordinates serves both languages.
        const DWORD layout = arabic_ ? WS_EX_LAYOUTRTL | WS_EX_RTLREADING : 0;
        // A popup without border or caption has a client area as large as the window, 640 by 360.
        // The children must stay inside it to be in the picture; the tree reaches x = 630 and the
        // Sync button y = 340.
        if (!CreateEx(layout, u"TessaroControlsSample", u"Controls", WS_POPUP, RECT{0, 0, 640, 360}, nullptr, 0))
            return false;
        const DWORD reading = arabic_ ? WS_EX_RTLREADING : 0;
        BuildList(reading);
        BuildTree(reading);
        BuildEdit(reading);
        BuildButtons();
        return true;
    }

    void Highlight() {
        // The list has the focus: its selected row is blue; the tree's is grey.
        list_.SetFocus();
        // Together with BuildList this gives each row its own look: 0 selected, 1 bold, 2 hot, 3
        // italic and drop target, 4 struck out in red.
        list_.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        list_.SetHotItem(2);
        list_.SetItemState(3, LVIS_DROPHILITED, LVIS_DROPHILITED);
        tree_.SelectItem(taxes_);
        // The mouse rests on "Music", over its triangle.
        RECT music{};
        // TRUE asks for the rectangle of the label alone, in the tree's client coordinates, which
        // is what WM_MOUSEMOVE expects. The point lies 4 pixels inside the label, from its left
        // edge in English and its right edge in Arabic, at half its height.
        tree_.GetItemRect(music_, &music, TRUE);
        POINT label{arabic_ ? music.right - 4 : music.left + 4, (music.top + music.bottom) / 2};
        // Sent straight to the tree, so the real pointer does not move and the message is handled
        // before Highlight returns.
        tree_.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(label.x), static_cast<WORD>(label.y)));
    }

private:
    void BuildList(DWORD reading) {
        list_.CreateEx(reading, WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS,
                       RECT{10, 10, 400, 170}, this, 100);
        list_.SetExtendedStyle(LVS_EX_FULLROWSELECT);
        list_.CreateImageList(18, 1);
        // The widths add up to 380, which fits the 390 pixel wide list with its border, so no
        // horizontal scroll bar is needed. Columns come before the rows because cells 1 and 2 are
        // filled by column index.
        list_.InsertColumn(0, texts_.columns[0], LVCFMT_LEFT, 170);
        list_.InsertColumn(1, texts_.columns[1], LVCFMT_LEFT, 80);
        list_.InsertColumn(2, texts_.columns[2], LVCFMT_LEFT, 130);
        for (int row = 0; row < 5; ++row) {
            list_.InsertItem(row, texts_.rows[row][0], nullptr, row == 4 ? RGB(160, 30, 30) : VistaListTextColour);
            list_.SetItemText(row, 1, texts_.rows[row][1]);
            list_.SetItemText(row, 2, texts_.rows[row][2]);
        }
        list_.BoldItem(1, TRUE);
        list_.ItalikItem(3, TRUE);
        list_.StrikeItem(4, TRUE);
    }

    void BuildTree(DWORD reading) {
        tree_.CreateEx(reading, WC_TREEVIEW, u"",
                       WS_CHILD | WS_VISIBLE | WS_BORDER | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_CHECKBOXES |
                           TVS_SHOWSELALWAYS,
                       RECT{410, 10, 630, 250}, this, 101);
        tree_.LoadStateBitmaps(626, 628, 629, 627);
        HTREEITEM documents = tree_.InsertItem(texts_.folders[0]);
        taxes_ = tree_.InsertItem(texts_.folders[1], documents);
        HTREEITEM letters = tree_.InsertItem(texts_.folders[2], documents);
        HTREEITEM archive = tree_.InsertItem(texts_.folders[3], documents);
        HTREEITEM pictures = tree_.InsertItem(texts_.folders[4]);
        // Kept in a member, like taxes_, because Highlight needs it later. Its child is never
        // expanded, so Music shows a closed triangle.
        music_ = tree_.InsertItem(texts_.folders[5]);
        tree_.InsertItem(u"2026", music_);
        HTREEITEM mail = tree_.InsertItem(texts_.folders[6]);
        tree_.InsertItem(u"Inbox", mail);
        // Expanding works only once the children are in; an item without children has nothing to
        // open.
        tree_.Expand(documents, TVE_EXPAND);
        tree_.SetGrayed(documents, TRUE);
        tree_.SetCheck(taxes_, TRUE);
        tree_.SetCheck(letters, FALSE);
        tree_.SetCheck(archive, TRUE);
        tree_.SetEnabled(archive, FALSE);
        tree_.SetGrayed(pictures, TRUE);
        tree_.SetCheck(pictures, TRUE);
        tree_.SetEnabled(mail, FALSE);
    }

    void BuildEdit(DWORD reading) {
        // The text and the font are set on the plain edit, and only then does edit_ take the
        // window over. For a child window the menu argument carries the control id, hence the cast
        // of 102. The font is a stock object, so nobody has to delete it.
        HWND edit = CreateWindowExW(reading, WC_EDIT, texts_.edit,
                                    WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_READONLY, 10, 180, 390, 70,
                                    m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(102)), nullptr, nullptr);
        ::SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        edit_.SubclassWindow(edit);
    }

    void BuildButtons() {
        CreateWindowExW(0, u"Button", texts_.ok, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 530, 310, 100, 28, m_hWnd,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), nullptr, nullptr);
        // The button is looked up by its id in this window, so it must have been created with IDOK
        // beforehand.
        ok_.SubclassButton(&theme_, IDOK, this, FALSE);
        sync_.Create(texts_.sync, WS_CHILD | WS_VISIBLE, RECT{410, 270, 510, 340}, this, 103);
        // These colours are globals and not properties of sync_; they keep the values given here
        // after the window is gone.
        g_ButtonNormalBackground = GetSysColor(COLOR_BTNFACE);
        g_ButtonHotBackground = RGB(214, 240, 253);
        sync_.SetupIconButton(DialogIconId, CKitButton::ST_ALIGN_VERT, 32, 32, TRUE, TRUE);
    }

    const Texts& texts_;
    bool arabic_;
    CVistaList list_;
    CFourStateTree tree_;
    CHyperEdit edit_;
    // Declared before ok_, which receives its address, so it is destroyed after it.
    CKitThemeHelper theme_;
    CButtonTolvaneStandart ok_;
    CButtonTolvane sync_;
    HTREEITEM taxes_ = nullptr;
    HTREEITEM music_ = nullptr;
};

} // namespace

// False means that the window could not be created or that the image was not written. The result
// is kept in a variable so that the window is destroyed in both outcomes of the capture, while its
// control members still exist.
bool RenderControlsSample(platform::QtPresenter& presenter, bool arabic, const std::filesystem::path& file) {
    SampleWindow window(arabic);
    if (!window.Build())
        return false;
    window.ShowWindow(SW_SHOW);
    window.Highlight();
    const bool written = presenter.RenderToPng(window.GetSafeHwnd(), file);
    window.DestroyWindow();
    return written;
}
