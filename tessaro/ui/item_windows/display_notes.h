#pragma once

// The window of a note: its creation date and its text; an editable note is
// saved through the closing question.

#include "tessaro/ui/framework/hyper_edit.h"
#include "tessaro/ui/item_windows/display_item.h"

class CDisplayNotes : public CDisplayItem {
public:
    static constexpr UINT IDD = 170;
    CDisplayNotes(const tvnItem::CSuperItem& item, CEventUserSync* userAction);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    int QueryClose() override;
    int SaveNote();

    // The title of a note's text: its first line without the line break, at most 29 characters.
    static std::u16string TitleOf(const std::u16string& text);

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnTextChange();
    void OnSize(UINT type, int width, int height);
    void OnShowWindow(BOOL show, UINT status);
    DECLARE_MESSAGE_MAP()

private:
    std::u16string cStrText;
    std::u16string cStrDate;
    CHyperEdit cEditText;
    std::u16string cStrDate2;
    // The text as loaded, to tell whether the user changed it.
    std::u16string cLoadedText;
};
