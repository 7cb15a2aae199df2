#pragma once

// "ComboBox": a selection field over a list that drops down. The items live
// in the drop-down list (a "ComboLBox" popup owned by the combo box), which
// the CB_ item messages reach; a drop-down combo box (CBS_DROPDOWN) also has
// an edit child (id 1001) the user types into, a drop-down list
// (CBS_DROPDOWNLIST) shows the selected item's text. The height a template or
// MoveWindow gives includes the dropped list: the combo box keeps the height
// of its selection field and drops the list down into the rest.
// Notifications: CBN_SELCHANGE for selections the user makes, CBN_DROPDOWN
// before the list opens, CBN_SELENDOK or CBN_SELENDCANCEL and then
// CBN_CLOSEUP when it closes, CBN_EDITUPDATE and CBN_EDITCHANGE when the user
// types, CBN_SETFOCUS and CBN_KILLFOCUS.

#include "platform/ui/controls/control.h"

#include <string>

namespace platform {

class ComboBox : public Control {
public:
    using Control::Control;
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The edit child's id, and the list's.
    static constexpr int EditId = 1001;
    static constexpr int ListId = 1000;

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    bool HasEdit() const;
    int FieldHeight() const;
    LRESULT Create();
    LRESULT ToList(UINT message, WPARAM wParam, LPARAM lParam) const;
    int Selection() const;
    std::u16string ItemText(int index) const;
    // The caller's selection: the list's and the field's, without notifying.
    LRESULT Select(int index);
    void ShowSelectionText();
    void SetEditTextQuietly(const std::u16string& text);
    void UserSelect(int index);
    void Drop();
    void CloseUp(bool picked);
    void OnChildCommand(HWND child, WORD code);
    int ItemTheFieldShows() const;
    LRESULT OnKeyDown(UINT key);
    RECT ButtonRect() const;
    // The width left of the drop arrow (right of it when laid out right to left).
    int FieldWidth() const;
    RECT DroppedRect() const;
    void KeepFieldHeight();

    HWND list_ = nullptr;
    HWND edit_ = nullptr;
    bool dropped_ = false;
    bool quiet_ = false;
    bool resizing_ = false;
    int dropHeight_ = 0;
    int droppedWidth_ = 0;
    int minVisible_ = 30;
};

} // namespace platform
