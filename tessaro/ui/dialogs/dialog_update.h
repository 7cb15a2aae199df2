#pragma once

// The update offer (template 488): a campaign page of the update service over
// the whole dialog, "Do not display this offer again." and Close. Closed with
// the box ticked, the campaign's id goes to the profile's "mcs.dat", and the
// campaign is not offered again. Modeless; Close ends it.

#include "tessaro/ui/dialogs/html_ctrl.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <string>

inline constexpr int UpdateOfferTemplate = 488;
inline constexpr int UpdateOfferPage = 1361;
inline constexpr int UpdateOfferCheck = 1266;
inline constexpr int UpdateOfferClose = 1363;

class CDialogUpdate : public CDialogFather {
public:
    CDialogUpdate(std::u16string pageUrl, std::u16string title, int campaignId, CWnd* parent);

    BOOL OnInitDialog() override;
    CHtmlCtrl& Page() { return cPage; }

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnNo();

    DECLARE_MESSAGE_MAP()

private:
    int cDoNotShowAgain = 0;
    CHtmlCtrl cPage;
    std::u16string cPageUrl;
    std::u16string cTitle;
    int cCampaignId;
};
