#pragma once

// The about box: the maker's picture and the web site's address as links, the
// product name, a notice and the program's version.

#include "platform/ui/kits/link_label.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

class CAboutCommon : public CDialogFather {
public:
    explicit CAboutCommon(UINT templateId, CWnd* parent = nullptr);
    ~CAboutCommon() override;

    BOOL OnInitDialog() override;
    void SetTexts();
    // Puts OK where a right-to-left reader looks for it: the mirror of its place.
    void PlaceOkRightToLeft();

    CLinkLabel& Picture() { return cPicture; }
    CLinkLabel& WebSite() { return cWebSite; }

protected:
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CLinkLabel cPicture;
    CLinkLabel cWebSite;
    CButtonTolvaneStandart cOk;
    HBITMAP cPictureBitmap = nullptr;
};

class CAbout : public CAboutCommon {
public:
    static constexpr UINT IDD = 683;
    explicit CAbout(CWnd* parent = nullptr) : CAboutCommon(IDD, parent) {}
};
