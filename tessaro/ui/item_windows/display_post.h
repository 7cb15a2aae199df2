#pragma once

// The window of a post (a message posted to a folder): the folder, subject and
// body; composed and filed into the folder selected in the main window, or
// read and answered or forwarded as a mail.

#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/item_windows/display_item.h"

class CEventUserNetwork;

class CDisplayPost : public CDisplayItem {
public:
    static constexpr UINT IDD = 638;

    CDisplayPost(const tvnItem::CSuperItem& item, CEventUserSync* userAction, CEventUserNetwork* network);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    int QueryClose() override;
    virtual void UpdateItemFromControls();
    bool IsComposeMode() const { return cEditable == static_cast<int>(ItemEditable); }
    // 0 when stored or nothing to do; the store's code otherwise.
    int SavePost();
    void ReplyToPost(int mode);

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnButtonPost();
    void OnButtonReply() { ReplyToPost(16); }
    void OnButtonForward() { ReplyToPost(64); }
    void OnButtonDelete();
    void OnChanged() { cModified = true; }
    void OnBodyChange() { cBodyChanged = true; }
    DECLARE_MESSAGE_MAP()

private:
    CButtonTolvane cBtnReply;
    CButtonTolvane cBtnForward;
    std::u16string cStrBody;
    std::u16string cStrSubject;
    std::u16string cStrPostTo;
    CEventUserNetwork* cUserNetwork;
    bool cBodyChanged = false;
};
