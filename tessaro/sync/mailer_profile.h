#pragma once

// A read-only snapshot of the account the PC's own mail program uses by default, read when
// the object is built, so that the user need not type the account settings again.
// Ports and switches are the texts the mail client stores; callers convert them.

#include <cstdint>
#include <memory>
#include <string>

namespace tvnSync {

inline constexpr std::uint16_t MailerOutlook = 1;
inline constexpr std::uint16_t MailerOutlookExpress = 2;
inline constexpr std::uint16_t MailerWindowsMail = 3;

class CMailerProfile {
public:
    CMailerProfile() = default;
    CMailerProfile(const CMailerProfile&) = default;
    virtual ~CMailerProfile() = default;

    // Each kind copies its whole snapshot from a source of its own class, nothing otherwise.
    virtual CMailerProfile& operator=(const CMailerProfile& copy) {
        cMailerType = copy.cMailerType;
        return *this;
    }
    // Same kind of mail client.
    virtual bool operator==(const CMailerProfile& other) const {
        return cMailerType == other.cMailerType;
    }
    virtual std::u16string GetAccountName() const = 0;
    virtual std::u16string GetDisplayName() const = 0;
    virtual std::u16string GetEmail() const = 0;
    virtual std::u16string GetPOP3_User() const = 0;
    virtual std::u16string GetPOP3_Server() const = 0;
    virtual std::u16string GetPOP3_Port() const = 0;
    virtual std::u16string GetPOP3_UseSSL() const = 0;
    virtual std::u16string GetPOP3_UseSPA() const = 0;
    virtual bool GetPOP3_LeaveOnServer() const = 0;
    virtual bool GetPOP3_DeleteOnDeleteTrash() const = 0;
    virtual std::uint32_t GetPOP3_DeleteAfterNDays() const = 0;
    virtual std::u16string GetSMTP_UseAuth() const = 0;
    virtual std::u16string GetSMTP_Server() const = 0;
    virtual std::u16string GetSMTP_Port() const = 0;
    virtual std::u16string GetSMTP_UseSSL() const = 0;
    virtual std::u16string GetSMTP_User() const = 0;
    virtual std::uint16_t GetMailerType() const { return cMailerType; }

protected:
    std::uint16_t cMailerType = 0;
};

// The reader of a profile's mail-client kind: Outlook for 1 and 4 (Exchange), Outlook
// Express for 2, Windows Mail for 3; null for any other kind.
std::unique_ptr<CMailerProfile> MailClientReaderOf(int kind);

} // namespace tvnSync
