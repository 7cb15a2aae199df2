#pragma once

// The default mail account of Outlook: the first account of the user's default messaging
// profile, recognised by its class id (POP3, IMAP, HTTP, Exchange or directory). For an
// Exchange account it also reads the connection flags, and can switch the connection to
// HTTP first while Outlook is open and restore the user's setting afterwards.

#include "tessaro/sync/mailer_profile.h"

namespace tvnSync {

enum OutlookAccountType : std::uint16_t {
    AccountUnread = 0,
    AccountPop3 = 1,
    AccountImap = 2,
    AccountHttp = 3,
    AccountExchange = 4,
    AccountDirectory = 5,
    AccountUnknown = 10,
};

enum OutlookProfileStatus : std::uint16_t {
    OutlookAccountRead = 0,
    OutlookNoDefaultProfile = 1,
    OutlookNoAccount = 2,
    OutlookUnknownAccount = 3,
};

class COutlookProfile : public CMailerProfile {
public:
    COutlookProfile();
    COutlookProfile(const COutlookProfile&) = default;

    CMailerProfile& operator=(const CMailerProfile& copy) override;
    std::u16string GetAccountName() const override { return cFields.accountName; }
    std::u16string GetDisplayName() const override { return cFields.displayName; }
    std::u16string GetEmail() const override { return cFields.email; }
    std::u16string GetPOP3_User() const override { return cFields.pop3User; }
    std::u16string GetPOP3_Server() const override { return cFields.pop3Server; }
    std::u16string GetPOP3_Port() const override { return cFields.pop3Port; }
    std::u16string GetPOP3_UseSSL() const override { return cFields.pop3UseSsl; }
    std::u16string GetPOP3_UseSPA() const override { return cFields.pop3UseSpa; }
    bool GetPOP3_LeaveOnServer() const override { return cFields.leaveOnServer; }
    bool GetPOP3_DeleteOnDeleteTrash() const override { return cFields.removeWhenDeleted; }
    std::uint32_t GetPOP3_DeleteAfterNDays() const override { return cFields.daysOnServer; }
    std::u16string GetSMTP_UseAuth() const override { return cFields.smtpUseAuth; }
    std::u16string GetSMTP_Server() const override { return cFields.smtpServer; }
    std::u16string GetSMTP_Port() const override { return cFields.smtpPort; }
    std::u16string GetSMTP_UseSSL() const override { return cFields.smtpUseSsl; }
    std::u16string GetSMTP_User() const override { return cFields.smtpUser; }
    // Copies all but the Exchange provider key and the flag word.
    virtual COutlookProfile& operator=(const COutlookProfile& copy);

    std::uint16_t GetStatus() const { return cStatus; }
    std::uint16_t GetcAccountType() const { return cFields.accountType; }
    bool GetcCached() const { return cFields.cached; }
    bool GetcDownloadSharedFolders() const { return cFields.downloadSharedFolders; }
    bool GetcDownloadPublic() const { return cFields.downloadPublic; }
    bool GetcUseHTTP() const { return cFields.useHttp; }
    bool GetcEnableRPCOverHTTP() const { return cFields.enableRpcOverHttp; }
    bool GetcConnectUsingSSLOnly() const { return cFields.connectUsingSslOnly; }
    bool GetcMutuallyAuthenticate() const { return cFields.mutuallyAuthenticate; }
    bool GetcUseHTTPFirstOnFastNet() const { return cFields.useHttpFirstOnFastNet; }
    bool GetcShowAuthConfigWarning() const { return cFields.showAuthConfigWarning; }
    bool GetcUseHTTPFirstOnSlowNet() const { return cFields.useHttpFirstOnSlowNet; }
    std::u16string GetcProxy() const { return cFields.proxy; }
    std::u16string GetcProxyPrincipalName() const { return cFields.proxyPrincipalName; }

    // For an Exchange account writes the flags with HTTP first and without mutual
    // authentication; answers the flags as they were read, for RestoreHTTPFlags.
    std::uint32_t SetHTTPFirstFlags();
    // Writes back a non-zero word for an Exchange account.
    void RestoreHTTPFlags(std::uint32_t flags);

private:
    int GetDefaultProfile();
    std::uint16_t IdentifyAccountType(const std::u16string& accountKey);
    void GetRootKeyProfilesExchange();
    void ReadMailAccount();
    void ReadExchangeAccount();
    std::u16string ExchangeKey() const;

    struct Fields {
        std::uint16_t accountType = AccountUnread;
        std::u16string profileKey;
        std::u16string workingKey;
        std::u16string accountName;
        std::u16string displayName;
        std::u16string email;
        std::u16string pop3User;
        std::u16string pop3Server;
        std::u16string pop3Port = u"110";
        std::u16string pop3UseSsl;
        std::u16string pop3UseSpa;
        std::u16string smtpUseAuth;
        std::u16string smtpServer;
        std::u16string smtpPort = u"25";
        std::u16string smtpUseSsl;
        std::u16string smtpUser;
        bool leaveOnServer = false;
        std::uint32_t daysOnServer = 0;
        bool removeWhenDeleted = false;
        bool cached = false;
        bool downloadSharedFolders = false;
        bool downloadPublic = false;
        bool useHttp = false;
        bool enableRpcOverHttp = false;
        bool connectUsingSslOnly = false;
        bool mutuallyAuthenticate = false;
        bool useHttpFirstOnFastNet = false;
        bool showAuthConfigWarning = false;
        bool useHttpFirstOnSlowNet = false;
        std::u16string proxy;
        std::u16string proxyPrincipalName;
    };

    std::uint16_t cStatus = OutlookAccountRead;
    Fields cFields;
    std::u16string cExchangeProviderKey;
    std::uint32_t cRpcOverHttpFlags = 0;
};

} // namespace tvnSync
