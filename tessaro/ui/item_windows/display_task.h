#pragma once

// The window of a task: subject, body, start and due dates, status, importance
// and percentage complete, and the creation time.

#include "platform/ui/mfc/control_classes.h"
#include "tessaro/ui/item_windows/display_item.h"

#include <cstdint>

class DisplayTask : public CDisplayItem {
public:
    static constexpr UINT IDD = 178;
    // What SaveTask answers for a percentage it refused (message 23 shown).
    static constexpr int InvalidPercentage = 1;

    DisplayTask(const tvnItem::CSuperItem& item, CEventUserSync* userAction);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    int QueryClose() override;
    // 0 when saved or nothing to save; InvalidPercentage; or the store's code.
    int SaveTask();
    bool IsEmptyTask();
    // The start and due dates as UTC seconds (0: none); the pickers' dates.
    void SetTaskDate(std::int64_t utcSeconds, bool start);

    // 0 with the value; 1 for a text that is no percentage; 0x10004 without output.
    static int ParsePercent(const std::u16string& text, double* value);

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnButtonSave();
    void OnButtonDelete();
    void OnButtonClose() { CloseFromUser(); }
    void OnChanged() { cModified = true; }
    void OnShowWindow(BOOL show, UINT status);
    DECLARE_MESSAGE_MAP()

private:
    std::u16string ShowTaskDate(std::int64_t utcSeconds, bool start);

    CComboBox cComboStatus;
    CComboBox cComboImportance;
    std::u16string cStrBody;
    std::u16string cStrSubject;
    std::u16string cStrPercent;
    std::u16string cStrEndDate;
    std::u16string cStrStartDate;
    std::u16string cStrCreation;
    int cImportance = 1;
    int cStatus = 0;
    std::int64_t cEndDate = 0;
    std::int64_t cStartDate = 0;
    int cOrigStatus = 0;
    double cOrigAdvance = 0;
};
