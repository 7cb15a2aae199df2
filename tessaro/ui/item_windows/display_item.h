#pragma once

// The base of the windows that show one item of the own store: a private copy
// of the item, its id and kind, the user-action object it saves and deletes
// through, the modified flag, the save and delete buttons, and the save,
// delete and close procedures. A window made with `new` and created modeless
// deletes itself when it is destroyed.

#include "tessaro/items/super_item.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <memory>
#include <string>

class CEventUserSync;
namespace tvnDB {
class CDB;
}

inline constexpr DWORD ItemEditable = 4096;
inline constexpr DWORD ItemReadOnly = 8192;
// What QueryClose answers when the window must stay open (a save that failed or was refused).
inline constexpr int KeepWindowOpen = 1;
// What a save asked while the window is already saving or deleting answers:
// nothing done, the window stays.
inline constexpr int SaveUnderWay = KeepWindowOpen;

class CDisplayItem : public CDialogFather {
public:
    CDisplayItem(const tvnItem::CSuperItem& item, CEventUserSync* userAction, UINT templateId);
    ~CDisplayItem() override;

    BOOL OnInitDialog() override;
    BOOL Create(UINT templateId, CWnd* parent = nullptr) override;
    BOOL Create() { return Create(cTemplateId); }

    virtual void ResetEditSelection(int controlId);
    virtual void ShowNotImplemented();
    // The closing step: 0 when the window may go, KeepWindowOpen when it stays.
    virtual int QueryClose();
    // Asked to open again while open: the window comes forward with the focus.
    virtual void BringForward();

    // Saves the item in one store transaction: 0, or the failure's code, shown
    // to the user, with the store rolled back and the window's state kept.
    int StoreItem(tvnItem::CSuperItem* item);
    int StoreCopy() { return StoreItem(cItem.get()); }
    // Deletes (a mail or post: moves to the deleted-items folder) and closes.
    void DeleteItem();
    // QueryClose, unless the window is saving, deleting or already closing
    // (KeepWindowOpen then); 0 also when the window was ended meanwhile (a
    // save or delete clicked while the question was shown).
    int AskToClose();
    // AskToClose, then the window leaves the manager's list and is destroyed,
    // unless it stays open.
    void CloseFromUser();
    // The window goes without a question (after its own save, or a delete);
    // inside AskToClose, it goes when that is over.
    void CloseWithoutQuestion();
    void SetCaretAtEnd(BOOL shown, int controlId);
    void SetWindowIcon(HICON icon, int size);

    const std::u16string& GetId() const { return cId; }
    int GetKind() const { return cKind; }
    UINT GetTemplateId() const { return cTemplateId; }
    bool IsModified() const { return cModified; }
    // Inside a save, a delete or the closing question (any of which may be
    // showing a message): not to be closed now.
    bool IsBusy() const { return cBusy != 0 || cClosing; }
    tvnItem::CSuperItem* GetItemCopy() const { return cItem.get(); }
    int GetEditable() const { return cEditable; }
    tvnDB::CDB* Store() const;

protected:
    void PostNcDestroy() override;
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnClose();
    DECLARE_MESSAGE_MAP()

protected:
    CButtonTolvane cBtnSave;
    CButtonTolvane cBtnDelete;
    UINT cTemplateId;
    int cBusy = 0;
    CEventUserSync* cUserAction;
    std::unique_ptr<tvnItem::CSuperItem> cItem;
    std::u16string cStrId;
    std::u16string cId;
    int cKind;
    bool cModified = false;
    int cEditable = ItemReadOnly;

private:
    void EndWindow();

    bool cCreatedModeless = false;
    bool cClosing = false;
    bool cEndAsked = false;
};
