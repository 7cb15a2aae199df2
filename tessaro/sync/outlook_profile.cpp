/*
 * Walks the current user's registry from the default messaging profile to its first account and
 * turns that account's values into one set of fields. The constructor runs the whole walk:
 * GetDefaultProfile finds the keys, IdentifyAccountType sorts the account by class id, then
 * ReadMailAccount or ReadExchangeAccount fills cFields. A walk that stops early is reported
 * through cStatus, with the mail settings left at their starting values. Exchange settings sit
 * under another key of the profile, to which SetHTTPFirstFlags and RestoreHTTPFlags later write.
 */
#include "tessaro/sync/outlook_profile.h"

#include "platform/text/encoding.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/registry_values.h"

#include <algorithm>
#include <cstdlib>

namespace tvnSync {

namespace {

constexpr const char16_t* kProfilesKey =
    u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
constexpr const char16_t* kAccountList = u"\\9375CFF0413111d3B88A00104B2A6676";
constexpr const char16_t* kFirstAccount = u"{ED475418-B0D6-11D2-8C3B-00104B2A6676}";
constexpr const char16_t* kRpcOverHttpFlags = u"00036623";

std::u16string Read(const std::u16string& key, const std::u16string& value) {
    return ReadRegistryValue(HKEY_CURRENT_USER, key, value);
}

// With true, four bytes of data come back as one number of eight hex digits, the first byte
// lowest: 02,00,00,00 is 00000002, the form in which account subkeys are named.
std::u16string ReadHex(const std::u16string& key, const std::u16string& value) {
    return ReadRegistryValue(HKEY_CURRENT_USER, key, value, true);
}

std::uint32_t HexNumber(const std::u16string& text) {
    return static_cast<std::uint32_t>(
        std::strtoul(platform::Utf16ToUtf8(text).c_str(), nullptr, 16));
}

// Byte data as two lower-case hex digits per byte; empty without data.
std::string BinaryAsHex(const std::u16string& key, const std::string& value) {
    BYTE buffer[260] = {};
    const int read = ReadBinaryRegistryValue(HKEY_CURRENT_USER, platform::Utf16ToUtf8(key), value,
                                             buffer, sizeof buffer);
    if (read <= 0)
        return {};
    return BytesToHex(buffer, static_cast<std::size_t>(read));
}

struct KindNames {
    const char16_t* user;
    const char16_t* server;
    const char16_t* port;
    const char16_t* secure;
    const char16_t* passwordAuthentication;
};

// An empty name reads the key's unnamed value.
KindNames NamesOf(std::uint16_t kind) {
    switch (kind) {
    case AccountPop3:
        return {u"POP3 User", u"POP3 Server", u"POP3 Port", u"POP3 Use SSL", u"POP3 Use SPA"};
    case AccountImap:
        return {u"IMAP User", u"IMAP Server", u"IMAP Port", u"IMAP Use SSL", u"IMAP Use SPA"};
    case AccountHttp:
        return {u"HTTP User", u"HTTP Server URL", u"", u"", u""};
    default:
        return {u"", u"", u"", u"", u""};
    }
}

} // namespace

COutlookProfile::COutlookProfile() {
    cMailerType = MailerOutlook;
    GetDefaultProfile();
}

// Assigning from another kind of profile changes nothing. The cast picks the overload below;
// passing copy itself would call this function again without end.
CMailerProfile& COutlookProfile::operator=(const CMailerProfile& copy) {
    if (const auto* outlook = dynamic_cast<const COutlookProfile*>(&copy))
        return operator=(*outlook);
    return *this;
}

COutlookProfile& COutlookProfile::operator=(const COutlookProfile& copy) {
    cMailerType = copy.cMailerType;
    cStatus = copy.cStatus;
    cFields = copy.cFields;
    return *this;
}

// Each step narrows the path: profileKey ends as the default profile's key, on which the Exchange
// lookups build, while workingKey holds in turn the profile's name, its account list and the
// account's own key.
int COutlookProfile::GetDefaultProfile() {
    cFields = Fields{};
    cFields.profileKey = kProfilesKey;
    cFields.workingKey = Read(cFields.profileKey, u"DefaultProfile");
    if (cFields.workingKey.empty())
        return cStatus = OutlookNoDefaultProfile;
    cFields.profileKey += u"\\" + cFields.workingKey;
    cFields.workingKey = cFields.profileKey + kAccountList;
    const std::u16string account = ReadHex(cFields.workingKey, kFirstAccount);
    if (account.empty()) {
        cFields.workingKey.clear();
        return cStatus = OutlookNoAccount;
    }
    cFields.workingKey += u"\\" + account;
    IdentifyAccountType(cFields.workingKey);
    // IdentifyAccountType touches cStatus only for an unknown class, so the 0 it starts with means
    // that the account can be read.
    if (cStatus != OutlookAccountRead)
        return cStatus;
    if (cFields.accountType == AccountExchange)
        ReadExchangeAccount();
    else
        ReadMailAccount();
    return cStatus;
}

std::uint16_t COutlookProfile::IdentifyAccountType(const std::u16string& accountKey) {
    const std::u16string clsid = Read(accountKey, u"clsid");
    struct Known {
        const char16_t* clsid;
        std::uint16_t kind;
    };
    static constexpr Known known[] = {
        {u"{ED475411-B0D6-11D2-8C3B-00104B2A6676}", AccountPop3},
        {u"{ED475412-B0D6-11D2-8C3B-00104B2A6676}", AccountImap},
        {u"{4DB5CBF0-3B77-4852-BC8E-BB81908861F3}", AccountHttp},
        {u"{ED475414-B0D6-11D2-8C3B-00104B2A6676}", AccountExchange},
        {u"{4DB5CBF2-3B77-4852-BC8E-BB81908861F3}", AccountDirectory},
    };
    cFields.accountType = AccountUnknown;
    for (const Known& entry : known) {
        if (clsid == entry.clsid)
            cFields.accountType = entry.kind;
    }
    if (cFields.accountType == AccountUnknown)
        cStatus = OutlookUnknownAccount;
    return cFields.accountType;
}

void COutlookProfile::ReadMailAccount() {
    const std::u16string& key = cFields.workingKey;
    cFields.accountName = Read(key, u"Account Name");
    cFields.displayName = Read(key, u"Display Name");
    cFields.email = Read(key, u"Email");
    const KindNames names = NamesOf(cFields.accountType);
    cFields.pop3User = Read(key, names.user);
    cFields.pop3Server = Read(key, names.server);
    cFields.pop3Port = Read(key, names.port);
    cFields.pop3UseSsl = Read(key, names.secure);
    cFields.pop3UseSpa = Read(key, names.passwordAuthentication);
    if (const std::u16string leave = Read(key, u"Leave on Server"); !leave.empty()) {
        // The word packs three switches and, in its upper half, a day count. For 0x00070005,
        // stored as the text 458757, bit 1 leaves mail on the server and bit 4 removes it once
        // deleted; bit 2 is clear, so daysOnServer stays 0 despite the 7.
        const auto v = static_cast<std::uint32_t>(
            std::strtol(platform::Utf16ToUtf8(leave).c_str(), nullptr, 10));
        cFields.leaveOnServer = v & 1;
        cFields.removeWhenDeleted = v & 4;
        if (v & 2)
            cFields.daysOnServer = v >> 16;
    }
    if (cFields.accountType != AccountPop3 && cFields.accountType != AccountImap)
        return;
    cFields.smtpServer = Read(key, u"SMTP Server");
    cFields.smtpPort = Read(key, u"SMTP Port");
    cFields.smtpUseAuth = Read(key, u"SMTP Use Auth");
    cFields.smtpUseSsl = Read(key, u"SMTP Use SSL");
    if (cFields.smtpUseSsl.empty())
        cFields.smtpUseSsl = Read(key, u"SMTP Secure Connection");
    // The reads above have overwritten the starting ports, with empty text where none is stored,
    // so the standard ones are put back here.
    if (cFields.pop3Port.empty())
        cFields.pop3Port = cFields.accountType == AccountImap ? u"143" : u"110";
    if (cFields.smtpPort.empty())
        cFields.smtpPort = u"25";
    // Only method 1 uses the stored SMTP user; otherwise the incoming user is taken, so pop3User
    // must be read before this.
    cFields.smtpUser =
        Read(key, u"SMTP Auth Method") == u"1" ? Read(key, u"SMTP User") : cFields.pop3User;
}

// Two hops lead to the provider key: bytes 0a,0b in the account's Service UID name the profile's
// subkey 0a0b, and the bytes of its 01023d0d, say 1c,2d, name the subkey 1c2d. A key found once is
// kept.
void COutlookProfile::GetRootKeyProfilesExchange() {
    if (!cExchangeProviderKey.empty())
        return;
    const std::string service = BinaryAsHex(cFields.workingKey, "Service UID");
    if (service.empty())
        return;
    const std::string provider =
        BinaryAsHex(cFields.profileKey + u"\\" + platform::Utf8ToUtf16(service), "01023d0d");
    cExchangeProviderKey = platform::Utf8ToUtf16(provider);
}

std::u16string COutlookProfile::ExchangeKey() const {
    return cFields.profileKey + u"\\" + cExchangeProviderKey;
}

void COutlookProfile::ReadExchangeAccount() {
    GetRootKeyProfilesExchange();
    const std::u16string key = ExchangeKey();
    cFields.accountName = Read(key, u"001f6620");
    cFields.pop3User = Read(key, u"001f6607");

    const std::u16string cachedText = Read(key, u"00036601");
    // The text's first UTF-16 unit serves as a flag word, and allSet wants every bit of a mask.
    // 0x1994 means cached (0x1094) with shared folders (0x900) but no public ones, as it has only
    // 0x100 of 0x500.
    const std::uint16_t w = cachedText.empty() ? 0 : cachedText[0];
    const auto allSet = [&](std::uint16_t bits) { return (w & bits) == bits; };
    if (allSet(0x1094)) {
        cFields.cached = true;
        cFields.downloadSharedFolders = allSet(0x900);
        cFields.downloadPublic = allSet(0x500);
    }

    cFields.smtpServer = Read(key, u"001e6608");
    cFields.pop3Server = cFields.smtpServer;
    std::u16string security = ReadHex(key, u"00036606");
    std::transform(security.begin(), security.end(), security.begin(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    });
    cFields.smtpPort = security == u"00008100" ? u"80" : u"443";
    cFields.pop3Port = cFields.smtpPort;

    std::u16string email = Read(key, u"001f663d");
    if (email.empty())
        email = Read(key, u"001f6641");
    if (email.empty())
        email = cFields.pop3User;
    if (const auto colon = email.find(u':'); colon != std::u16string::npos)
        email.erase(0, colon + 1);
    cFields.email = email;

    const std::u16string directory = Read(key, u"001e6603");
    const std::u16string marker = u"Recipients/cn=";
    const auto found = directory.find(marker);
    const auto at = cFields.email.find(u'@');
    if (found != std::u16string::npos && at != std::u16string::npos) {
        std::u16string name = directory.substr(found + marker.size());
        if (name.size() > at && name.compare(0, at, cFields.email, 0, at) == 0 &&
            name[at] == u'_') {
            name[at] = u'@';
            cFields.pop3User = name;
            cFields.email = name;
        }
    }

    const std::u16string flagsText = ReadHex(key, kRpcOverHttpFlags);
    // A missing word leaves the HTTP switches false. A stored one sets useHttp even when it is 0,
    // and then showAuthConfigWarning too, because bit 0x10 works in reverse.
    if (!flagsText.empty()) {
        const std::uint32_t f = HexNumber(flagsText);
        cFields.useHttp = true;
        cFields.enableRpcOverHttp = f & 0x1;
        cFields.connectUsingSslOnly = f & 0x2;
        cFields.mutuallyAuthenticate = f & 0x4;
        cFields.useHttpFirstOnFastNet = f & 0x8;
        cFields.showAuthConfigWarning = !(f & 0x10);
        cFields.useHttpFirstOnSlowNet = f & 0x20;
        cFields.proxy = Read(key, u"001f6622");
        if (!cFields.proxy.empty())
            cFields.pop3Server = cFields.proxy;
        cFields.proxyPrincipalName = Read(key, u"001f6625");
    }
    cRpcOverHttpFlags = HexNumber(ReadHex(key, kRpcOverHttpFlags));
}

// Starts from the word read at construction and does not update it, so a repeated call still
// answers the user's setting. From 7, adding 0x28 gives 0x2f and clearing 0x4 gives 0x2b, which is
// written.
std::uint32_t COutlookProfile::SetHTTPFirstFlags() {
    if (cFields.accountType != AccountExchange)
        return cRpcOverHttpFlags;
    const std::uint32_t adjusted = (cRpcOverHttpFlags | 0x8 | 0x20) & ~std::uint32_t{0x4};
    WriteRegistryValue(HKEY_CURRENT_USER, ExchangeKey(), kRpcOverHttpFlags, adjusted);
    return cRpcOverHttpFlags;
}

// Zero is ignored, as it is also what SetHTTPFirstFlags answers for an account that is not
// Exchange.
void COutlookProfile::RestoreHTTPFlags(std::uint32_t flags) {
    if (cFields.accountType != AccountExchange || flags == 0)
        return;
    WriteRegistryValue(HKEY_CURRENT_USER, ExchangeKey(), kRpcOverHttpFlags, flags);
}

} // namespace tvnSync
