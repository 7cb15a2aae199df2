#pragma once

// The window of an Internet favourite: its name and web link; a name that a
// sibling already uses is refused.

#include "tessaro/ui/item_windows/display_item.h"

class DisplayFavorite : public CDisplayItem {
public:
    static constexpr UINT IDD = 262;
    // What SaveFavorite answers for a name a sibling already uses.
    static constexpr int NameTaken = 1;

    DisplayFavorite(const tvnItem::CSuperItem& item, CEventUserSync* userAction);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    int QueryClose() override;
    bool IsEmptyFavorite();
    // 0 when saved or nothing to save, NameTaken, or the store's code.
    int SaveFavorite();

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnSave();
    void OnDelete();
    void OnChanged() { cModified = true; }
    void OnShowWindow(BOOL show, UINT status);
    DECLARE_MESSAGE_MAP()

private:
    std::u16string cLink;
    std::u16string cName;
    std::u16string cParentId;
};
