/*
 * Takes a snapshot of one mail account's settings from the registry while the object is
 * constructed. The constructor runs GetDefaultProfile, which asks GetDefaultMailAccountReg for the
 * account's key, reads its values as text into cFields, and then derives flags, numbers and
 * defaults from that text. The getters and both assignments work on cFields and do not go back to
 * the registry. Without an account the snapshot is still completed, with empty text and the
 * defaults.
 */
#include "tessaro/sync/express_profile.h"

#include "platform/text/encoding.h"
#include "tessaro/toolbox/registry_values.h"

#include <cstdlib>
#include <vector>

namespace tvnSync {

namespace {

// The value of an open key as text, or the default when it is missing or empty.
std::u16string QueryWStringValue(HKEY key, const std::u16string& valueName,
                                 const std::u16string& defaultValue) {
    // The first call passes no buffer and only asks for the size in bytes, which replaces this
    // starting number.
    DWORD size = 259;
    if (RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0)
        return defaultValue;
    // Registry text may be stored without a terminator, so two zeroed units are kept beyond the
    // data: 10 bytes give 5 + 2 = 7 units. The returned text ends at the first zero.
    std::vector<char16_t> buffer(size / sizeof(char16_t) + 2, u'\0');
    // A value that has grown since the first call no longer fits the size passed here and yields
    // the default.
    if (RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
        return defaultValue;
    return std::u16string(buffer.data());
}

// Also false when the key exists but the user may not query it.
bool KeyOpens(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::u16string ValueOfKey(const std::u16string& path, const std::u16string& valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    // Copied out before the key is closed, so one RegCloseKey serves a found and a missing value
    // alike.
    std::u16string value = QueryWStringValue(key, valueName, {});
    RegCloseKey(key);
    return value;
}

void DefaultWhenEmpty(std::u16string& value, const char16_t* fallback) {
    if (value.empty())
        value = fallback;
}

} // namespace

CExpressProfile::CExpressProfile() {
    cMailerType = MailerOutlookExpress;
    GetDefaultProfile();
}

// Chooses the manager key first, then the account below it. Once the identity's manager key opens
// it is used alone: if it names no default account the result is empty, and the global key is not
// tried.
std::u16string CExpressProfile::GetDefaultMailAccountReg() {
    std::u16string manager = u"Software\\Microsoft\\Internet Account Manager";
    if (KeyOpens(u"Identities")) {
        const std::u16string identity =
            u"Identities\\" + ValueOfKey(u"Identities", u"Last User ID") + u"\\" + manager;
        if (KeyOpens(identity))
            manager = identity;
    }
    std::u16string result;
    if (KeyOpens(manager)) {
        const std::u16string account = ValueOfKey(manager, u"Default Mail Account");
        if (!account.empty())
            result = manager + u"\\Accounts\\" + account;
    }
    // The manager can name an account whose key is gone; the empty result makes GetDefaultProfile
    // read nothing.
    if (!result.empty() && !KeyOpens(result))
        result.clear();
    return result;
}

int CExpressProfile::GetDefaultProfile() {
    const std::u16string account = GetDefaultMailAccountReg();
    const auto read = [&](const char16_t* name) {
        if (account.empty())
            return std::u16string();
        return ReadRegistryValue(HKEY_CURRENT_USER, account, name);
    };
    cFields.cAccountName = read(u"Account Name");
    cFields.cSmtpDisplayName = read(u"SMTP Display Name");
    cFields.cSmtpEmailAddress = read(u"SMTP Email Address");
    cFields.cPop3Server = read(u"POP3 Server");
    cFields.cSmtpServer = read(u"SMTP Server");
    cFields.cPop3UserName = read(u"POP3 User Name");
    cFields.cPop3Port = read(u"POP3 Port");
    cFields.cPop3SecureConnection = read(u"POP3 Secure Connection");
    cFields.cSmtpSecureConnection = read(u"SMTP Secure Connection");
    cFields.cConnectionType = read(u"Connection Type");
    cFields.cExpireDays = read(u"Expire Days");
    cFields.cImapDirty = read(u"IMAP Dirty");
    cFields.cLeaveMailOnServer = read(u"Leave Mail On Server");
    cFields.cPop3PromptForPassword = read(u"POP3 Prompt for Password");
    cFields.cPop3SkipAccount = read(u"POP3 Skip Account");
    cFields.cPop3Timeout = read(u"POP3 Timeout");
    cFields.cPop3UseSicily = read(u"POP3 Use Sicily");
    cFields.cRemoveWhenDeletedText = read(u"Remove When Deleted");
    cFields.cRemoveWhenExpired = read(u"Remove When Expired");
    cFields.cSmtpOrganizationName = read(u"SMTP Organization Name");
    cFields.cSmtpPort = read(u"SMTP Port");
    cFields.cSmtpReplyToEmailAddress = read(u"SMTP Reply To Email Address");
    cFields.cSmtpSplitMessages = read(u"SMTP Split Messages");
    cFields.cSmtpTimeout = read(u"SMTP Timeout");
    cFields.cSmtpUseSicily = read(u"SMTP Use Sicily");
    cFields.cSmtpUserName = read(u"SMTP User Name");

    // Missing text converts to 0 and so to false; "1" gives true.
    cFields.cLeaveOnServer =
        std::atof(platform::Utf16ToUtf8(cFields.cLeaveMailOnServer).c_str()) != 0;
    cFields.cRemoveWhenDeleted =
        std::atof(platform::Utf16ToUtf8(cFields.cRemoveWhenDeletedText).c_str()) != 0;
    // Text "5" becomes 5, and missing text becomes 0.
    cFields.cExpiryDays = static_cast<std::uint32_t>(
        std::strtoul(platform::Utf16ToUtf8(cFields.cExpireDays).c_str(), nullptr, 10));

    // "1", "2" or "3" turns authentication on whatever the prompt value says; otherwise that
    // value's own text stands, even when empty. This has to follow the reads above, since "2" also
    // replaces the SMTP user name already read.
    cFields.cUseAuthentication = read(u"SMTP Prompt for Password");
    if (cFields.cSmtpUseSicily == u"1" || cFields.cSmtpUseSicily == u"2" ||
        cFields.cSmtpUseSicily == u"3")
        cFields.cUseAuthentication = u"1";
    // The outgoing server logs on as the incoming one.
    if (cFields.cSmtpUseSicily == u"2")
        cFields.cSmtpUserName = cFields.cPop3UserName;

    // Only gaps are filled: a stored port "995" stays, a missing one becomes "110".
    // cUseAuthentication gets no default.
    DefaultWhenEmpty(cFields.cPop3Port, u"110");
    DefaultWhenEmpty(cFields.cSmtpPort, u"25");
    DefaultWhenEmpty(cFields.cPop3SecureConnection, u"0");
    DefaultWhenEmpty(cFields.cSmtpSecureConnection, u"0");
    DefaultWhenEmpty(cFields.cLeaveMailOnServer, u"0");
    cFields.cDisplayName = cFields.cAccountName;
    return 0;
}

// Serves assignments made through a base reference. A source that is not a CExpressProfile leaves
// this object unchanged and reports nothing.
CMailerProfile& CExpressProfile::operator=(const CMailerProfile& copy) {
    if (const auto* express = dynamic_cast<const CExpressProfile*>(&copy))
        return operator=(*express);
    return *this;
}

CExpressProfile& CExpressProfile::operator=(const CExpressProfile& copy) {
    if (this == &copy)
        return *this;
    cMailerType = copy.cMailerType;
    cFields = copy.cFields;
    return *this;
}

} // namespace tvnSync
