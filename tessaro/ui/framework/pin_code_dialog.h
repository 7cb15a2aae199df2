#pragma once

// The on-screen keypad beside a password dialog: twelve keys whose captions (the
// digits, "*" and "#") are shuffled each time it comes out, so the places clicked do
// not tell the characters. A key inserts its caption into the target edit at the caret.

#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/window_anima.h"

#include <array>
#include <memory>
#include <string>

class CPinCodeDialog : public CDialogFather {
public:
    static constexpr UINT IDD = 133;

    CPinCodeDialog(CWnd* targetEdit, CWnd* toggleButton, CWnd* parent);
    ~CPinCodeDialog() override;

    BOOL OnInitDialog() override;

    // Shuffles the captions from the system's random source and writes them to the keys.
    void Randomized();
    void fOnPinButton(UINT id);
    void ToggleKeypad();
    void SetTargetEdit(CWnd* edit) { cTargetEdit = edit; }
    BOOL IsShown() const { return cShown; }
    // The slide effect (null until the keypad has first been shown).
    const CWindowAnima* WindowEffect() const { return cWindowAnima.get(); }

protected:
    void OnShowWindow(BOOL show, UINT status);
    DECLARE_MESSAGE_MAP()

private:
    CWnd* cTargetEdit;
    CWnd* cToggleButton;
    std::array<CButtonTolvaneStandart, 12> cKeys;
    std::unique_ptr<CWindowAnima> cWindowAnima;
    BOOL cShown = FALSE;
    BOOL cFirstShow = FALSE;
};
