/*
 * Lets the user choose categories by ticking list items, and keeps the choice as one text of names
 * separated by "; ". The text is the real result: ticks are set from it when the list is filled,
 * and each later tick rebuilds it. Rebuilding walks the category table, so names come out in table
 * order whatever order they were chosen in. The table must therefore be loaded before the list is
 * filled or the text is rebuilt.
 */
#include "tessaro/ui/dialogs/display_categories.h"

#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/ui/dialogs/dialogs_common.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CDisplayCategories, CDialogFather)
ON_NOTIFY(LVN_ITEMCHANGED, CategoriesList, &CDisplayCategories::OnItemChangedList)
END_MESSAGE_MAP()

CDisplayCategories::CDisplayCategories(CWnd* parent) : CDialogFather(CategoriesTemplate, parent) {}

std::vector<std::u16string> CDisplayCategories::CategoryNames() {
    std::vector<std::u16string> names;
    for (int id : CategoryMessages)
        names.push_back(MessageText(id));
    return names;
}

// Compares whole trimmed pieces, case included, so "Red" is not found in "Redwood". For "Red;
// Blue" the loop cuts "Red" at offset 3, then " Blue" at offset 9, and trims each before
// comparing.
bool CDisplayCategories::IsInCategories(const std::u16string& text, const std::u16string& name) {
    if (text.empty())
        return false;
    const std::u16string wanted = TrimmedText(name);
    const std::u16string pieces = text + u"; ";
    std::size_t start = 0;
    while (start < pieces.size()) {
        std::size_t stop = pieces.find(u';', start);
        if (stop == std::u16string::npos)
            stop = pieces.size();
        if (TrimmedText(pieces.substr(start, stop - start)) == wanted)
            return true;
        start = stop + 1;
    }
    return false;
}

// Names missing from the table are dropped and repeats collapse: with the table Red, Blue, the
// text "Blue; Red; Red; Other" becomes "Red; Blue". An empty leaveOut is how callers ask for
// tidying without removing a category.
std::u16string CDisplayCategories::BuildCategories(const std::u16string& text, const std::u16string& leaveOut,
                                                   const std::vector<std::u16string>& table) {
    std::u16string result;
    for (const std::u16string& name : table) {
        if (name == leaveOut || !IsInCategories(text, name))
            continue;
        if (!result.empty())
            result += u"; ";
        result += name;
    }
    return result;
}

void CDisplayCategories::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Control(exchange, CategoriesList, cList);
    DDX_Text(exchange, CategoriesText, m_categories);
}

BOOL CDisplayCategories::OnInitDialog() {
    CDialogFather::OnInitDialog();
    if (cSkinned)
        SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    cOk.SubclassButton(nullptr, IDOK, this, cSkinned);
    cCancel.SubclassButton(nullptr, IDCANCEL, this, cSkinned);
    SetDlgItemText(1295, MessageText(354));
    SetDlgItemText(1296, MessageText(337));
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(IDCANCEL, MessageText(545));
    // Set before any item goes in, since SetCheck works through the state images this style
    // brings.
    cList.SetExtendedStyle(cList.GetExtendedStyle() | LVS_EX_CHECKBOXES);
    cList.InsertColumn(0, u"", LVCFMT_LEFT, 200);
    ApplyFontRecursive(&cList, false);
    cTable = CategoryNames();
    // Inserting and checking items sends change notifications too; the flag keeps the handler from
    // treating them as the user's ticks and rewriting the text halfway through filling.
    cFilling = true;
    for (const std::u16string& name : cTable)
        InsertCategory(name);
    cFilling = false;
    if (!m_categories.empty())
        m_categories = BuildCategories(m_categories, u"", cTable);
    SetDlgItemText(CategoriesText, m_categories);
    return TRUE;
}

void CDisplayCategories::InsertCategory(const std::u16string& name) {
    // The list keeps its items sorted by name.
    int position = 0;
    while (position < cList.GetItemCount() && cList.GetItemText(position, 0).compare(name) < 0)
        ++position;
    // Uses the index the list returns, so the tick lands on the item just inserted. The sorted
    // list and cTable may differ in order, which is why the handler looks categories up by name
    // and not by index.
    const int index = cList.InsertItem(position, name.c_str());
    cList.SetCheck(index, IsInCategories(m_categories, name) ? TRUE : FALSE);
}

void CDisplayCategories::OnItemChangedList(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // An old state of 0 means there was no earlier check image, as when an item first gets its
    // box.
    if (cFilling || change->uOldState == 0 || (change->uChanged & LVIF_STATE) == 0)
        return;
    // The check box is kept as a state image index, 1 for clear and 2 for ticked. Selection or
    // focus changes leave these bits alike and are ignored below.
    const UINT oldCheck = change->uOldState & LVIS_STATEIMAGEMASK;
    const UINT newCheck = change->uNewState & LVIS_STATEIMAGEMASK;
    if (oldCheck == newCheck)
        return;
    // Starts from what the field holds now, which may differ from the member.
    m_categories = GetDlgItemText(CategoriesText);
    const std::u16string name = cList.GetItemText(change->iItem, 0);
    if (newCheck == INDEXTOSTATEIMAGEMASK(2)) {
        if (!IsInCategories(m_categories, name)) {
            std::u16string rebuilt;
            for (const std::u16string& category : cTable) {
                // BuildCategories keeps just names already in the text, so the new one is let
                // through here. With the table Red, Blue and the text "Blue", ticking Red gives
                // "Red; Blue".
                if (category != name && !IsInCategories(m_categories, category))
                    continue;
                if (!rebuilt.empty())
                    rebuilt += u"; ";
                rebuilt += category;
            }
            m_categories = rebuilt;
        }
    } else {
        m_categories = BuildCategories(m_categories, name, cTable);
    }
    SetDlgItemText(CategoriesText, m_categories);
}

void CDisplayCategories::OnOK() {
    // Reads the field once more and tidies it, so after IDOK m_categories holds table names alone,
    // in table order.
    m_categories = GetDlgItemText(CategoriesText);
    if (!m_categories.empty())
        m_categories = BuildCategories(m_categories, u"", cTable);
    SetDlgItemText(CategoriesText, m_categories);
    EndDialog(IDOK);
}

BOOL CDisplayCategories::PreTranslateMessage(MSG* message) {
    // Messages can arrive while there is no window, and GetDlgItem needs one. The skin is taken
    // off these two controls again with every message that passes through.
    if (GetSafeHwnd() != nullptr) {
        for (int id : {CategoriesText, CategoriesList})
            if (CWnd* control = GetDlgItem(id))
                SkinRemoveWindowSkin(control->GetSafeHwnd());
    }
    return CDialogFather::PreTranslateMessage(message);
}
