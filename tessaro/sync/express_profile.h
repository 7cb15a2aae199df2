/*
 * Presents one mail account through the CMailerProfile interface, answering from a private
 * snapshot held in cFields. The constructor fills the snapshot once, and afterwards only an
 * assignment replaces it, so a later registry change shows only in a newly constructed object.
 * Ports and SSL switches are handed out as text, while the leave, delete and expiry settings are
 * handed out converted.
 */
#pragma once

// The default mail account of Outlook Express, read from the Internet Account Manager keys
// of the current user's registry (the last user identity's own keys win over the global).

#include "tessaro/sync/mailer_profile.h"

namespace tvnSync {

class CExpressProfile : public CMailerProfile {
public:
    // Does not fail when no account is found: the ports then read "110" and "25", and the account
    // name is empty.
    CExpressProfile();
    // Takes over the other object's snapshot without reading the registry again.
    CExpressProfile(const CExpressProfile&) = default;

    // Checks the source's real type at run time and forwards to the overload below when it is a
    // CExpressProfile.
    CMailerProfile& operator=(const CMailerProfile& copy) override;
    std::u16string GetAccountName() const override { return cFields.cAccountName; }
    // The account name, as the mail client shows it (not the sender's display name).
    std::u16string GetDisplayName() const override { return cFields.cDisplayName; }
    std::u16string GetEmail() const override { return cFields.cSmtpEmailAddress; }
    std::u16string GetPOP3_User() const override { return cFields.cPop3UserName; }
    std::u16string GetPOP3_Server() const override { return cFields.cPop3Server; }
    std::u16string GetPOP3_Port() const override { return cFields.cPop3Port; }
    std::u16string GetPOP3_UseSSL() const override { return cFields.cPop3SecureConnection; }
    // Always empty, whatever the account holds.
    std::u16string GetPOP3_UseSPA() const override { return {}; }
    bool GetPOP3_LeaveOnServer() const override { return cFields.cLeaveOnServer; }
    bool GetPOP3_DeleteOnDeleteTrash() const override { return cFields.cRemoveWhenDeleted; }
    std::uint32_t GetPOP3_DeleteAfterNDays() const override { return cFields.cExpiryDays; }
    std::u16string GetSMTP_UseAuth() const override { return cFields.cUseAuthentication; }
    std::u16string GetSMTP_Server() const override { return cFields.cSmtpServer; }
    std::u16string GetSMTP_Port() const override { return cFields.cSmtpPort; }
    std::u16string GetSMTP_UseSSL() const override { return cFields.cSmtpSecureConnection; }
    std::u16string GetSMTP_User() const override { return cFields.cSmtpUserName; }
    // Copies the mailer type together with the snapshot; assigning an object to itself changes
    // nothing.
    virtual CExpressProfile& operator=(const CExpressProfile& copy);
    virtual std::u16string GetSMTP_DisplayName() const { return cFields.cSmtpDisplayName; }

    // The default mail account's key under HKEY_CURRENT_USER, or empty.
    static std::u16string GetDefaultMailAccountReg();

private:
    // Fills cFields and returns 0, also when there is no account.
    int GetDefaultProfile();

    // The whole snapshot, copied as one.
    struct Fields {
        // A copy of cAccountName, made after the registry reads.
        std::u16string cDisplayName;
        std::u16string cAccountName;
        std::u16string cSmtpDisplayName;
        std::u16string cSmtpEmailAddress;
        std::u16string cPop3Server;
        std::u16string cSmtpServer;
        std::u16string cPop3UserName;
        std::u16string cPop3Port;
        std::u16string cPop3SecureConnection;
        std::u16string cSmtpSecureConnection;
        std::u16string cConnectionType;
        // The registry text; cExpiryDays holds the same setting as a number.
        std::u16string cExpireDays;
        std::u16string cImapDirty;
        // The text form gets "0" when missing; cLeaveOnServer is the flag derived from it.
        std::u16string cLeaveMailOnServer;
        std::u16string cPop3PromptForPassword;
        std::u16string cPop3SkipAccount;
        std::u16string cPop3Timeout;
        std::u16string cPop3UseSicily;
        std::u16string cRemoveWhenDeletedText;
        std::u16string cRemoveWhenExpired;
        std::u16string cSmtpOrganizationName;
        std::u16string cSmtpPort;
        std::u16string cSmtpReplyToEmailAddress;
        std::u16string cSmtpSplitMessages;
        std::u16string cSmtpTimeout;
        std::u16string cSmtpUseSicily;
        // Holds the POP3 user name instead when cSmtpUseSicily is "2".
        std::u16string cSmtpUserName;
        bool cLeaveOnServer = false;
        bool cRemoveWhenDeleted = false;
        std::uint32_t cExpiryDays = 0;
        // "1" when cSmtpUseSicily is "1", "2" or "3", otherwise the text of the password prompt
        // value, which may be empty.
        std::u16string cUseAuthentication;
    };
    Fields cFields;
};

} // namespace tvnSync
