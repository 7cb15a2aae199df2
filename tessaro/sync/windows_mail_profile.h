#pragma once

// The default mail account of Windows Mail: the registry names the store folder and the
// account's file; every property of the account is read from that XML file into a table
// and answered from it, the numbers (hexadecimal in the file) as decimal text.

#include "tessaro/sync/mailer_profile.h"

#include <list>
#include <map>
#include <string>

namespace tvnSync {

class CWindowsMailProfile : public CMailerProfile {
public:
    CWindowsMailProfile();
    CWindowsMailProfile(const CWindowsMailProfile&) = default;

    CMailerProfile& operator=(const CMailerProfile& copy) override;
    std::u16string GetAccountName() const override;
    std::u16string GetDisplayName() const override;
    std::u16string GetEmail() const override;
    std::u16string GetPOP3_User() const override;
    std::u16string GetPOP3_Server() const override;
    std::u16string GetPOP3_Port() const override;
    std::u16string GetPOP3_UseSSL() const override;
    std::u16string GetPOP3_UseSPA() const override { return {}; }
    bool GetPOP3_LeaveOnServer() const override;
    bool GetPOP3_DeleteOnDeleteTrash() const override;
    std::uint32_t GetPOP3_DeleteAfterNDays() const override;
    std::u16string GetSMTP_UseAuth() const override;
    std::u16string GetSMTP_Server() const override;
    std::u16string GetSMTP_Port() const override;
    std::u16string GetSMTP_UseSSL() const override;
    std::u16string GetSMTP_User() const override;
    virtual CWindowsMailProfile& operator=(const CWindowsMailProfile& copy);
    virtual std::u16string GetSMTP_DisplayName() const;

    // The account file: the store root, "Local Folders", the default account's file name.
    static int ExtractWinMailProfile(std::u16string& path);
    static std::u16string GetStoreRootPath();
    static std::u16string GetDefUserProfile();
    // Any type of value as text, up to 129 characters; longer or missing: empty.
    static std::u16string GetCurrentUserRegValue(const std::u16string& keyPath,
                                                 const std::u16string& valueName);
    // Decimal text of the leading hexadecimal digits.
    static std::u16string FromHex(const std::u16string& text);

    const std::u16string& GetPath() const { return cPath; }
    // 0 with the text, 1 without the name (text untouched).
    int GetProperty(const std::u16string& name, std::u16string& text) const;
    std::u16string GetPropertyString(const std::u16string& name,
                                     const std::u16string& defaultText = {}) const;
    std::uint32_t GetPropertyULong(const std::u16string& name) const;
    bool GetPropertyBool(const std::u16string& name) const;

private:
    // Loads the properties of the account file: 0, or the step's failure code.
    int ParseWinMailProfile(const std::u16string& path);

    std::u16string cPath;
    bool cOpen = false;
    std::map<std::u16string, std::u16string> cProperties;
    std::list<std::u16string> cKeyList;
};

} // namespace tvnSync
