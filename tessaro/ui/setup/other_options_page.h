#pragma once

// The desktop choices of the profile's options: the favourites' browser, secure
// browsing on a borrowed PC, the wallpaper and the automatic synchronisation. OK saves
// them and ends with IDOK only when the browser or the wallpaper changed.

#include "tessaro/ui/setup/option_page.h"

class COtherOptions : public COptionPage {
public:
    static constexpr UINT IDD = 414;
    COtherOptions(int embedded, int unused, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;
    void OnOK() override;
    int OnNext() override;
    // 0, or the failure of the option file's save.
    int SaveOtherOptions();

protected:
    void OnWallpaper();
    void OnAutoSync();
    void OnSecureBrowsing();
    void OnInternetExplorer();
    void OnFirefox();
    void OnNoBrowser();
    DECLARE_MESSAGE_MAP()

private:
    int cWallpaper = 0;
    int cAutoSync = 0;
    int cSecureBrowsing = 0;
    int cBrowser = 0;
    bool cChanged = false;
    int cEmbedded;
};
