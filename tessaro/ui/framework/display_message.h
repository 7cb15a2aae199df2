#pragma once

// The program's message box (template 118): the text, up to three buttons
// whose captions and results follow the mode, and a check box that is either
// "do not ask again" or an acknowledgement that gates the main button.

#include "tessaro/ui/framework/dialog_father.h"

#include <string>

inline constexpr int MessageBoxTemplate = 118;
inline constexpr int MessageLeftButton = 112;
inline constexpr int MessageMiddleButton = 113;
inline constexpr int MessageRightButton = 114;
inline constexpr int MessageCheckBox = 115;
inline constexpr int MessageTextEdit = 116;
inline constexpr int MessagePlaceholder = 117;

class CDisplayMessage : public CDialogFather {
public:
    CDisplayMessage(int mode, std::u16string message, std::u16string title, CWnd* parent);

    void SetDoNotAskAgain(bool on) { cDoNotAskAgain = on; }
    void SetRequireAcknowledgement(bool on) { cRequireAcknowledgement = on; }
    int GetCheckState() const { return cCheck; }

    BOOL OnInitDialog() override;

    // The button pressed in a mode, as DoModal answers it (0: the mode gives it none).
    static int ResultOf(int mode, int button);
    // The mode's main button (the one acknowledgement gates), 0 when none.
    static int MainButton(int mode);

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void SetWindowSize(const std::u16string& text);
    int HeightForWholeText(HWND edit, const std::u16string& text, int width, int editWidth, int height);

    void OnLeft() { Finish(MessageLeftButton); }
    void OnMiddle() { Finish(MessageMiddleButton); }
    void OnRight() { Finish(MessageRightButton); }
    void OnCheck();

    DECLARE_MESSAGE_MAP()

private:
    void Finish(int button);
    void SetButtons();

    int cCheck = 0;
    bool cDoNotAskAgain = false;
    bool cRequireAcknowledgement = false;
    int cMode;
    std::u16string cMessage;
    std::u16string cTitle;
};
