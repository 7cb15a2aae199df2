#pragma once

// The window that reminds the user of calendar entries whose reminder time
// has come: it checks the store every two minutes (and on any timer message),
// lists the due entries and shows itself; the user opens, dismisses or
// snoozes them.

#include "platform/ui/mfc/control_classes.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/vista_list.h"

#include <cstdint>
#include <functional>
#include <string>

class CEventUserSync;
namespace tvnItem {
class CSuperItem;
}

class CDialogCalendarReminder : public CDialogFather {
public:
    static constexpr UINT IDD = 426;
    static constexpr UINT_PTR CheckTimer = 2;
    static constexpr UINT CheckPeriod = 120000;
    // The list's columns: the item id in 1, the subject in 3, the start in 4.
    static constexpr int IdColumn = 1;
    static constexpr int SubjectColumn = 3;
    static constexpr int StartColumn = 4;

    // The entries come from the store of the user-action object (not owned).
    CDialogCalendarReminder(CEventUserSync* userAction, CWnd* parent = nullptr);
    ~CDialogCalendarReminder() override;

    BOOL OnInitDialog() override;
    void Update(Observable* source, INotification* notification) override;
    BOOL PreTranslateMessage(MSG* message) override;

    void Initialize();
    void ReLoadReminder();
    void DisplayMe();
    void SetStaticText();
    bool GetCalendar(int row, tvnItem::CSuperItem& item);
    bool GetSelectedCalendar(tvnItem::CSuperItem& item, int& row);
    void RemoveListCtrlItem(int row);
    // Dismisses the row's entry: its reminder cleared and saved, then the row goes.
    void fOnStop(int row);

    CVistaList& List() { return cList; }
    // The wall clock in seconds since 1970 (tests give one that follows their manual clock).
    void SetWallClock(std::function<std::int64_t()> now) { cNow = std::move(now); }

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnTimer(UINT_PTR id);
    void OnButtonOpen();
    void OnStop();
    void OnStopAll();
    void OnRepeat();
    void OnListChanged(NMHDR* header, LRESULT* result);
    void OnListDoubleClick(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    bool SaveEntry(tvnItem::CSuperItem& item);
    int FindRow(const std::u16string& id) const;
    void AddRow(const tvnItem::CSuperItem& item);

    CEventUserSync* cUserAction;
    CVistaList cList;
    CComboBox cSnoozeCombo;
    std::u16string cSnoozeText;
    HFONT cSemiBold = nullptr;
    std::function<std::int64_t()> cNow;
};
