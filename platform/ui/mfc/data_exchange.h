#pragma once

// Dialog data exchange: DoDataExchange lists DDX_ calls that move each
// control's value into a member (saving) or back (loading). A value that does
// not validate fails the exchange: the focus goes to its control and
// UpdateData answers FALSE.

#include "platform/ui/core/window_types.h"

#include <string>

class CWnd;

// What a failed exchange throws, caught by UpdateData.
class CUserException {};

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;

    // The control with the id, remembered for Fail; throws when there is none.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }
    // Puts the focus on the last prepared control and ends the exchange.
    [[noreturn]] void Fail();

private:
    HWND lastControl_ = nullptr;
};

void DDX_Text(CDataExchange* exchange, int id, std::u16string& value);
// Saving refuses text that is not a whole number in the type's range.
void DDX_Text(CDataExchange* exchange, int id, int& value);
void DDX_Text(CDataExchange* exchange, int id, UINT& value);
// BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
void DDX_Check(CDataExchange* exchange, int id, int& value);
// The index of the checked button of the group that starts at `id`, -1 for none.
void DDX_Radio(CDataExchange* exchange, int id, int& value);
// Attaches `control` to the dialog's item on first exchange.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);
// Saving refuses text longer than `count`.
void DDV_MaxChars(CDataExchange* exchange, const std::u16string& value, int count);
