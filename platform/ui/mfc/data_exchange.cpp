/*
 * Moves values between a dialog's controls and its members, in the direction that
 * m_bSaveAndValidate gives. UpdateData makes a CDataExchange and passes it to the dialog's
 * DoDataExchange, whose DDX_ calls look up each control through PrepareCtrl. That call remembers
 * the control, so a later Fail knows where to put the focus. Failure travels as a CUserException
 * up to UpdateData, which turns it into FALSE; members saved before the failure keep their new
 * values.
 */
#include "platform/ui/mfc/data_exchange.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/cwnd.h"

#include <charconv>
#include <limits>
#include <string>

namespace {

std::u16string DigitsOf(long long value) {
    const std::string digits = std::to_string(value);
    // Digits and the minus sign are ASCII, so each char widens to the same UTF-16 value.
    return std::u16string(digits.begin(), digits.end());
}

// A whole number with optional blanks around it, within [low, high].
bool ReadWholeNumber(const std::u16string& text, long long low, long long high, long long& value) {
    std::string narrow;
    for (char16_t c : text) {
        // Beyond ASCII the cast below would lose bits and could turn a foreign character into a
        // digit.
        if (c > 0x7F)
            return false;
        narrow += static_cast<char>(c);
    }
    // Only spaces are trimmed, so a tab makes the text invalid. For "  42 " the digits are found
    // at positions 2 and 3.
    const std::size_t first = narrow.find_first_not_of(' ');
    const std::size_t last = narrow.find_last_not_of(' ');
    if (first == std::string::npos)
        return false;
    const char* begin = narrow.data() + first;
    const char* end = narrow.data() + last + 1;
    const auto [stop, problem] = std::from_chars(begin, end, value);
    // Requiring the parse to stop at the end refuses "12a", and numbers too large for long long
    // arrive as a problem. The bounds then apply the narrower type's range.
    return problem == std::errc() && stop == end && value >= low && value <= high;
}

// Works through long long, which holds every int and UINT, so "-1" for a UINT is read correctly
// and then refused by the lower bound of 0.
template <typename Number>
void ExchangeNumber(CDataExchange* exchange, int id, Number& value) {
    HWND control = exchange->PrepareEditCtrl(id);
    if (!exchange->m_bSaveAndValidate) {
        SetWindowTextW(control, DigitsOf(static_cast<long long>(value)).c_str());
        return;
    }
    long long read = 0;
    if (!ReadWholeNumber(CWnd::FromHandle(control)->GetWindowText(),
                         std::numeric_limits<Number>::min(), std::numeric_limits<Number>::max(),
                         read)) {
        // Throws, so the member keeps its old value when the text is refused.
        exchange->Fail();
    }
    value = static_cast<Number>(read);
}

} // namespace

// Defined beside the exchange it runs, so that the window class needs no exchange.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    try {
        DoDataExchange(&exchange);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

HWND CDataExchange::PrepareCtrl(int id) {
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    // Thrown before lastControl_ changes, so a missing control is not taken as the one to focus.
    if (control == nullptr)
        throw CUserException();
    lastControl_ = control;
    return control;
}

void CDataExchange::Fail() {
    // While loading, the focus stays where it is; the user has typed nothing to correct.
    if (m_bSaveAndValidate && lastControl_ != nullptr)
        ::SetFocus(lastControl_);
    throw CUserException();
}

void DDX_Text(CDataExchange* exchange, int id, std::u16string& value) {
    HWND control = exchange->PrepareEditCtrl(id);
    if (exchange->m_bSaveAndValidate) {
        value = CWnd::FromHandle(control)->GetWindowText();
        return;
    }
    SetWindowTextW(control, value.c_str());
}

void DDX_Text(CDataExchange* exchange, int id, int& value) {
    ExchangeNumber(exchange, id, value);
}

void DDX_Text(CDataExchange* exchange, int id, UINT& value) {
    ExchangeNumber(exchange, id, value);
}

void DDX_Check(CDataExchange* exchange, int id, int& value) {
    HWND control = exchange->PrepareCtrl(id);
    if (exchange->m_bSaveAndValidate) {
        value = static_cast<int>(SendMessageW(control, BM_GETCHECK, 0, 0));
        return;
    }
    SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// Walks the siblings in window order from the first button until the next group begins. Loading
// with -1 unchecks every button in the group.
void DDX_Radio(CDataExchange* exchange, int id, int& value) {
    HWND first = exchange->PrepareCtrl(id);
    if (exchange->m_bSaveAndValidate)
        value = -1;
    int index = 0;
    for (HWND button = first; button != nullptr; button = GetWindow(button, GW_HWNDNEXT)) {
        // The first button normally carries WS_GROUP itself, so it is exempt; otherwise the walk
        // would end at once.
        if (button != first && (GetWindowLongPtrW(button, GWL_STYLE) & WS_GROUP) != 0)
            break;
        // Edits and texts beside the buttons of a group are no choices: only radio buttons count.
        if ((SendMessageW(button, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) == 0)
            continue;
        // Counts radio buttons only: with a radio, an edit and a radio, the second radio is choice
        // 1.
        const int choice = index++;
        if (exchange->m_bSaveAndValidate) {
            if (SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED)
                value = choice;
            continue;
        }
        SendMessageW(button, BM_SETCHECK, choice == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
    // Already attached by an earlier exchange; subclassing again is skipped, so repeated
    // UpdateData calls are harmless here.
    if (control.m_hWnd != nullptr)
        return;
    if (!control.SubclassWindow(exchange->PrepareCtrl(id)))
        throw CUserException();
}

void DDV_MaxChars(CDataExchange* exchange, const std::u16string& value, int count) {
    // Exactly `count` UTF-16 units still pass. Fail focuses the last prepared control, so this
    // call belongs right after the DDX_Text of the same field.
    if (exchange->m_bSaveAndValidate && value.size() > static_cast<std::size_t>(count))
        exchange->Fail();
}
