#pragma once

// The small dialog in which the user chooses one of several telephone numbers
// (label and number) before a call.

#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/vista_list.h"

#include <string>
#include <utility>
#include <vector>

class CDisplayPhones : public CDialogFather {
public:
    static constexpr UINT IDD = 661;
    using Phones = std::vector<std::pair<std::u16string, std::u16string>>;

    // `result` receives the chosen number on OK; it is emptied now.
    CDisplayPhones(const Phones& phones, std::u16string* result, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    void OnOK() override;
    virtual void OnListClick(NMHDR* header, LRESULT* result);
    virtual void OnListDblClk(NMHDR* header, LRESULT* result);

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    DECLARE_MESSAGE_MAP()

private:
    std::u16string cStrSelected;
    std::u16string* cPResult;
    Phones cPhones;
    CVistaList cList;
};
