#pragma once

// The lost-and-found card (template 430): the owner's name, address, e-mail,
// phone and a free text for whoever finds the drive, kept in the program's own
// option file outside every profile, so that they are readable without a
// password. The card stays above the other windows.

#include "platform/ui/mfc/standard_controls.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <string>

inline constexpr int LostAndFoundTemplate = 430;
inline constexpr int LostAndFoundBanner = 1279;
inline constexpr int LostAndFoundMoreInfo = 1324;

class CLostAndFound : public CDialogFather {
public:
    explicit CLostAndFound(CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;

    // The option key and edit of each field, in the order the card saves them.
    struct Field {
        const char16_t* key;
        int edit;
        int label;
        int labelText;
    };
    static const Field Fields[10];

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnOK() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnMoreInfoFocus();
    void OnMoreInfoLeft();

    DECLARE_MESSAGE_MAP()

private:
    void SetTexts();
    // The free text's instruction stands in the empty field as a hint, in grey, until the
    // user types there; it is never stored as the user's note.
    bool cHintShown = false;

    CStatic cBanner;
    std::u16string cValues[10];
    CButtonTolvaneStandart cSave;
    CButtonTolvaneStandart cCancel;
};
