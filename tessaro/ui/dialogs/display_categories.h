#pragma once

// The categories dialog (template 425): twenty fixed categories with check
// boxes, kept in step with a "; "-separated text that the user may also edit.
// The text only ever holds table categories, in table order.

#include "platform/ui/mfc/standard_controls.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <string>
#include <vector>

inline constexpr int CategoriesTemplate = 425;
inline constexpr int CategoriesText = 1014;
inline constexpr int CategoriesList = 1002;
inline constexpr int CategoryCount = 20;
// The categories' message ids, in table order.
inline constexpr int CategoryMessages[CategoryCount] = {338, 339, 1079, 340, 341, 342, 343, 344, 345, 352,
                                                        353, 355, 356,  357, 358, 359, 360, 361, 368, 369};

class CDisplayCategories : public CDialogFather {
public:
    explicit CDisplayCategories(CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;

    // Set before the dialog runs, read after OK.
    std::u16string m_categories;

    // Whether the text names the category (pieces cut at ";" and trimmed; case counts).
    static bool IsInCategories(const std::u16string& text, const std::u16string& name);
    // The table's categories the text names, in table order, but `leaveOut`, joined by "; ".
    static std::u16string BuildCategories(const std::u16string& text, const std::u16string& leaveOut,
                                          const std::vector<std::u16string>& table);
    // The category names in the current language, in table order.
    static std::vector<std::u16string> CategoryNames();

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnOK() override;
    void OnItemChangedList(NMHDR* header, LRESULT* result);

    DECLARE_MESSAGE_MAP()

private:
    void InsertCategory(const std::u16string& name);

    CListCtrl cList;
    std::vector<std::u16string> cTable;
    CButtonTolvaneStandart cOk;
    CButtonTolvaneStandart cCancel;
    bool cFilling = false;
};
