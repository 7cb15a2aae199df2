#pragma once

// The window of a mail: read-only with Reply, Reply all, Forward, Delete and
// View in HTML for a received or stored mail; compose mode with Save and
// Close, Delete, Send, priority, recipient pickers and attachments for a mail
// the user may edit.

#include "platform/ui/mfc/control_classes.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/vista_list.h"
#include "tessaro/ui/item_windows/display_item.h"

#include <string>
#include <vector>

class CEventUserNetwork;

class CDisplayMail : public CDisplayItem {
public:
    static constexpr UINT IDD = 154;
    static constexpr UINT CommandRemoveAttachment = 32784;

    CDisplayMail(const tvnItem::CSuperItem& item, CEventUserSync* userAction, CEventUserNetwork* network);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    int QueryClose() override;
    virtual void UpdateItemFromControls();

    bool IsComposeMode() const { return cEditable == static_cast<int>(ItemEditable); }
    // 0 when stored (or nothing to do); the store's code otherwise.
    int SaveMail();
    // Checks, stores and hands the mail to the controller; true when it was handed over.
    bool OnSend();
    void Reply(int mode);
    void RemoveItems();
    void AddAttachments(const std::vector<std::u16string>& chosen);
    void BuildAttachmentList();
    // The mail's HTML body written into the profile's Temp and opened; the path, or empty.
    std::u16string OnHtmlView();
    std::u16string OpenSelectedAttachment();
    CVistaList& AttachmentList() { return cListAttached; }

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnButtonSave();
    void OnButtonReplyAll();
    void OnButtonForward();
    void OnButtonDelete();
    void OnPickRecipients();
    void OnPriorityChange() { cModified = true; }
    void OnChanged() { cModified = true; }
    void OnBodyChange() { cBodyChanged = true; }
    void OnFieldUpdate();
    void OnAddAttachment();
    void OnHtmlButton() { OnHtmlView(); }
    void OnListDoubleClick(NMHDR* header, LRESULT* result);
    void OnListRightClick(NMHDR* header, LRESULT* result);
    void OnListKeyDown(NMHDR* header, LRESULT* result);
    void OnSize(UINT type, int width, int height);
    void OnShowWindow(BOOL show, UINT status);
    DECLARE_MESSAGE_MAP()

private:
    void FillRecipients(bool& invalid);
    void SetupButtons();
    void SetControlTexts();
    void LayoutButtons();
    void FinishClosing();

    CButtonTolvane cBtnHtml;
    CButtonTolvane cBtnForward;
    CButtonTolvane cBtnReplyAll;
    CButtonTolvane cBtnAttach;
    CButtonTolvane cBtnTo, cBtnCc, cBtnBcc;
    std::u16string cStrBody, cStrSubject, cStrFrom, cStrTo, cStrImportance, cStrBcc, cStrCc;
    CVistaList cListAttached;
    CComboBox cComboPriority;
    CEventUserNetwork* cUserNetwork;
    int cImportance = 0;
    int cAttachedCount = 0;
    std::u16string cStrDate;
    std::u16string cUnitMB = u"MB", cUnitKB = u"KB", cUnitByte = u"Byte";
    bool cBodyChanged = false;
    bool cFilling = false;
};
