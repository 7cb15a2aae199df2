/*
 * Sends mail through a CSMTP client and builds new mails out of stored files. SendMail fills the
 * client from the current profile or, failing that, from the settings dialog, asks for a missing
 * password, then hands one mail or the whole outbox to the network object and tells the user the
 * outcome. OnSendFileByMail sends nothing itself: it opens a mail window with the files attached.
 * The plain port and the client hook are shared by the whole process, so a change to them lasts
 * until they are set back.
 */
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/controller_common.h"

#include "tessaro/controller/controller_messages.h"
#include "tessaro/controller/event_user_network.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/controller_dialogs.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/internet/smtp_client.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/toolbox/conversions.h"

#include <atomic>
#include <memory>

namespace {

constexpr int KindFile = 512;
// The files of one mail together: eleven bytes less than 10 MiB.
constexpr std::uint64_t MailFilesLimit = 10485749;
constexpr int OutboxEmptyText = 569;
constexpr int SendReportText = 1415;
constexpr int NotSentText = 1429;
constexpr int FilesTooBigText = 1801;
// SendMail compares just the low 17 bits of a result with this, so higher bits do not matter:
// 0x8001004C masked with 0x1FFFF gives 0x1004C and counts as a stop.
constexpr int CodeUserStoppedSending = 0x1004C;
constexpr unsigned EditableNewMail = 0x1000;

std::atomic<int> plainSmtpPort{25};
std::atomic<void (*)(CSMTP&)> clientSetUp{nullptr};

std::string Ansi(const std::u16string& text) {
    std::string narrow;
    WStringToString(text, narrow, 0);
    return narrow;
}

// The profile's outgoing-mail settings as GetSMTPAccount reads them.
struct SmtpSettings {
    std::u16string fromAddress;
    std::u16string fromName;
    std::u16string server;
    std::u16string choice;
    std::u16string password;
    std::u16string userName;
    bool useSsl = false;
    int sslPort = 0;

    void Read(tvnSync::IProfile& profile) {
        profile.GetSMTPAccount(fromAddress, fromName, server, choice, password, userName, useSsl, sslPort);
    }
    void Write(tvnSync::IProfile& profile) const {
        profile.SetSMTPAccount(fromAddress, fromName, server, choice, password, userName, useSsl, sslPort);
    }
};

} // namespace

void ActionManager::SetPlainSmtpPortForTests(int port) { plainSmtpPort = port; }

void ActionManager::SetSmtpClientSetUpForTests(void (*setUp)(CSMTP&)) { clientSetUp = setUp; }

namespace {

// One outgoing-mail choice, from the profile or from the settings dialog.
struct SmtpChoice {
    std::u16string choice;
    std::u16string server;
    bool authentication;
    std::u16string userName;
    std::u16string password;
    bool ssl;
    int sslPort;
};

void ApplySmtpChoice(CSMTP& smtp, const SmtpChoice& chosen) {
    // Direct delivery sets the mode and nothing else; server name, port, SSL and login stay as the
    // client had them.
    if (chosen.choice == u"NO_SMTP") {
        smtp.SetDeliveryMode(2);
        return;
    }
    smtp.SetcServerName(Ansi(chosen.server));
    smtp.SetDeliveryMode(1);
    // A stored password stays out of the client unless authentication is chosen. SendMail later
    // asks for one when authentication is on and the password is empty.
    if (chosen.authentication) {
        smtp.SetcUseAuth(true);
        smtp.SetcUserName(Ansi(chosen.userName));
        smtp.SetcPassword(Ansi(chosen.password));
    }
    smtp.SetcSSL(chosen.ssl);
    // The stored port is the SSL port; a server without SSL listens on the plain one.
    smtp.SetcPort(chosen.ssl ? chosen.sslPort : plainSmtpPort.load());
}

} // namespace

// Returns 1 with the client and both strings untouched when there is no profile, sender address or
// choice; SendMail takes that 1 as the sign to open the settings dialog.
int ActionManager::GetSMTPSettings(CSMTP& smtp, std::u16string& fromName, std::u16string& fromAddress) {
    tvnSync::IProfile* profile = CurrentProfile();
    if (!profile)
        return 1;
    SmtpSettings settings;
    settings.Read(*profile);
    if (settings.fromAddress.empty() || settings.choice.empty())
        return 1;
    fromName = settings.fromName;
    fromAddress = settings.fromAddress;
    ApplySmtpChoice(smtp, {settings.choice, settings.server, settings.choice == u"USE_AUTH_SMTP",
                           settings.userName, settings.password, settings.useSsl, settings.sslPort});
    return 0;
}

// With no dialogs registered this returns 1 just as for a cancelled dialog, and SendMail then ends
// without a message. The answer goes to the client and is not written to the profile here.
int ActionManager::ConfigureSMTP(CSMTP& smtp, std::u16string& fromName, std::u16string& fromAddress) {
    IControllerDialogs* dialogs = RegisteredControllerDialogs();
    SmtpConfigurationAnswer answer;
    if (!dialogs || dialogs->ShowSmtpConfiguration(answer) != 1)
        return 1;
    fromName = answer.fromName;
    fromAddress = answer.fromAddress;
    ApplySmtpChoice(smtp, {answer.choice, answer.server, answer.authentication, answer.userName,
                           answer.password, answer.ssl, answer.port});
    return 0;
}

int ActionManager::SendMail(tvnItem::CSuperItem* mail, CEventUserNetwork* network) {
    if (!network)
        return 1;
    CSMTP smtp;
    // The hook runs before the settings are applied, so a value that ApplySmtpChoice also sets
    // replaces the hook's.
    if (auto setUp = clientSetUp.load())
        setUp(smtp);
    // Called without a client, SendAll serves as a check on the outbox: a non-zero result ends the
    // sending before any dialog or progress window appears.
    if (!mail) {
        if (const int outbox = network->SendAll(nullptr, u"", u""); outbox != 0) {
            ShowCatalogueText(OutboxEmptyText, 0);
            return outbox;
        }
    }
    std::u16string fromName;
    std::u16string fromAddress;
    if (GetSMTPSettings(smtp, fromName, fromAddress) == 1 && ConfigureSMTP(smtp, fromName, fromAddress) == 1)
        return 1;
    IControllerDialogs* dialogs = RegisteredControllerDialogs();
    if (smtp.GetcPassword().empty() && smtp.GetcUseAuth() && dialogs) {
        std::u16string password;
        if (dialogs->EnterPassword(password) == 1) {
            smtp.SetcPassword(Ansi(password));
            // Kept in the profile: the next sending does not ask again.
            if (tvnSync::IProfile* profile = CurrentProfile()) {
                // The settings are read afresh and written back whole because SetSMTPAccount takes
                // them all at once; just the password differs.
                SmtpSettings settings;
                settings.Read(*profile);
                settings.password = password;
                settings.Write(*profile);
                profile->SaveModifications();
            }
        }
    }
    std::unique_ptr<IProgress> progress = dialogs ? dialogs->CreateSimpleProgress(4, 2) : nullptr;
    smtp.SetProgress(progress.get());
    int result = 0;
    if (mail) {
        // A single mail gets its sender here, before SendItem; for the outbox the sender travels
        // as arguments to SendAll.
        if (auto* item = dynamic_cast<tvnItem::CMailItem*>(mail->GetItem())) {
            item->SetcFrom(fromName);
            item->SetcFromAdress(fromAddress);
        }
        result = network->SendItem(smtp, mail);
    } else {
        result = network->SendAll(&smtp, fromName, fromAddress);
    }
    // progress is declared after smtp and so destroyed first; taking the pointer back keeps the
    // client from holding a dead object.
    smtp.SetProgress(nullptr);
    // Listed failures bring up the report whatever the result is, even after a stop by the user.
    // The general text is for a non-zero result without listed failures, so at most one of the two
    // is shown.
    if (!smtp.Failures().empty())
        ShowCatalogueText(SendReportText, 0);
    else if (result != 0 && (result & 0x1FFFF) != CodeUserStoppedSending)
        ShowCatalogueText(NotSentText, 0);
    if (IWindowsManager* windows = RegisteredWindowsManager())
        windows->RefreshMainWindows(2);
    return result;
}

int ActionManager::OnSendFileByMail(const std::list<std::u16string>& ids) {
    tvnDB::CDB* store = cCurrentDB;
    tvnSync::IProfile* profile = CurrentProfile();
    if (!store && profile)
        store = profile->GetDB();
    if (!store)
        return tvnDB::kSearchNotFound;
    // The sizes first, from the rows alone: files too big together are never read.
    int result = 0;
    std::uint64_t total = 0;
    for (const std::u16string& id : ids) {
        tvnItem::CSuperItem file(KindFile);
        file.SetcId(id);
        int state = tvnDB::kSearchNotFound;
        // A failed read is remembered while the loop goes on, so a later id can replace the code;
        // a non-zero result still keeps the second pass from starting.
        if (const int read = store->SearchItem(id, &file, &state, 2); read != 0) {
            result = read;
            continue;
        }
        if (state != tvnDB::kSearchFound) {
            result = state;
            break;
        }
        auto* item = dynamic_cast<tvnItem::CFileItem*>(file.GetItem());
        total += item ? item->GetcSize() : 0;
        // The total may equal the limit: 5242880 + 5242869 = 10485749 passes, while 5242880 +
        // 5242880 = 10485760 is refused.
        if (total > MailFilesLimit) {
            ShowCatalogueText(FilesTooBigText, 0);
            result = 1;
            break;
        }
    }
    if (result != 0)
        return result;
    auto mail = std::make_unique<tvnItem::CSuperItem>(tvnItem::kKindMail);
    auto* mailItem = dynamic_cast<tvnItem::CMailItem*>(mail->GetItem());
    for (const std::u16string& id : ids) {
        tvnItem::CSuperItem file(KindFile);
        file.SetcId(id);
        int state = tvnDB::kSearchNotFound;
        // Detail 1 brings the content that detail 2 left out. The file may have gone since the
        // first pass, so its state is checked again.
        if (const int read = store->SearchItem(id, &file, &state, 1); read != 0) {
            result = read;
            continue;
        }
        auto* item = dynamic_cast<tvnItem::CFileItem*>(file.GetItem());
        if (state != tvnDB::kSearchFound || !item) {
            result = tvnDB::kSearchNotFound;
            break;
        }
        tvnItem::CAttachedItem attachment;
        attachment.SetcId(item->GetcId());
        attachment.SetcData(item->GetcData());
        attachment.SetcSize(item->GetcSize());
        attachment.SetcDisplayName(item->GetcDisplayName());
        attachment.SetcName(item->GetcDisplayName());
        mailItem->AddcAttachedFiles(attachment);
        mailItem->SetcHasAttached(1);
    }
    if (result != 0)
        return result;
    // An error above returns before anything is opened, and the unique_ptr frees the half-built
    // mail. With no windows manager registered it frees the finished mail too, and the result is
    // still 0.
    mailItem->SetcEditable(EditableNewMail);
    // The mail belongs to its window once opened.
    if (IWindowsManager* windows = RegisteredWindowsManager())
        windows->OpenItem(mail.release());
    return 0;
}
