#pragma once

// The window of a contact: names, company, title, three e-mail addresses (one
// shown at a time), four phone numbers, a business and a home address (one
// shown at a time), notes and categories. Saving also makes the first e-mail
// address a known recipient; a number can be called through Skype.

#include "tessaro/ui/item_windows/display_item.h"

#include <array>
#include <string>

class CDisplayContact : public CDisplayItem {
public:
    static constexpr UINT IDD = 168;
    // The mail program code of the profile (2: Outlook Express, which has no notes or categories).
    CDisplayContact(const tvnItem::CSuperItem& item, CEventUserSync* userAction, int mailClientKind = 0);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    int QueryClose() override;
    // 0 when saved or nothing to save, else the store's code.
    int SaveContact();
    bool IsEmptyContact();
    // The numbers a call offers (label, number), in the order mobile, business, home, fax.
    std::vector<std::pair<std::u16string, std::u16string>> CallCandidates();

    // Adds the address as a known recipient to the store's recipient folder,
    // unless it is empty or that folder already knows it; 0 or the store's code.
    static int AddKnownRecipient(tvnDB::CDB* store, const std::u16string& address, const std::u16string& displayName);

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnSave();
    void OnDelete();
    void OnEmailChoice();
    void OnAddressChoice();
    void OnCategories();
    void OnCall();
    void OnChanged() { cModified = true; }
    void OnShowWindow(BOOL show, UINT status);
    DECLARE_MESSAGE_MAP()

private:
    struct Address {
        std::u16string street, zip, city, state, country;
    };
    void StoreShownEmail();
    void StoreShownAddress();
    void ShowEmail(int slot);
    void ShowAddress(int which);
    std::u16string FullName() const;

    std::u16string cFirstName, cLastName, cTitle, cCompany, cEmailText;
    std::array<std::u16string, 3> cEmails;
    std::u16string cBusinessPhone, cMobile, cHomePhone, cFax;
    Address cShown;
    std::array<Address, 2> cAddresses;
    std::u16string cNotes, cCategory;
    int cEmailShown = 1;
    int cAddressShown = 0;
    int cCategoriesAvailable = 1;
    int cMailClientKind = 0;
    // While a call is placed the window answers but neither closes, saves nor deletes.
    bool cCalling = false;
};
