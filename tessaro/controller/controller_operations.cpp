/*
 * Brings outside mail sources to the controller: it takes a mail client's settings into the
 * current profile, writes an autorun file for a program at the root of its drive, and opens the
 * Outlook and Exchange sources. Both sources live in process-wide slots, while a controller keeps
 * borrowed pointers in cMailDB and cAddressBookDB. A source is made first, then the bridge on the
 * slot's reference, then comes Open; release goes the other way round. The Exchange account is
 * read from the profile at each opening, so a changed account counts once the source is opened
 * again.
 */
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/controller_common.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "tessaro/adaptors/exchange/exchange_db_ws.h"
#include "tessaro/adaptors/outlook/mapi_db_v2.h"
#include "tessaro/adaptors/outlook/wab_db.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/sync/mailer_profile.h"
#include "tessaro/sync/outlook_profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <cstdio>
#include <filesystem>
#include <memory>

// Null both without a manager and when the manager answers with an error. The profile is borrowed:
// nothing here frees it.
tvnSync::IProfile* CurrentProfile() {
    tvnSync::IProfile* profile = nullptr;
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (!manager || manager->GetCurrentProfile(profile) != 0)
        return nullptr;
    return profile;
}

tvnSync::ISyncOption* CurrentOptions() {
    tvnSync::IProfile* profile = CurrentProfile();
    return profile ? profile->GetSyncOption() : nullptr;
}

// Without a registered sink the code is dropped silently.
void Warn(int code) {
    if (IUserWarnings* warnings = RegisteredUserWarnings())
        warnings->WarnUser(code, 0);
}

namespace {

// Indexed by the account type of COutlookProfile, 0 to 5: type 4 gives MSEXCHANGE, type 0 an empty
// name. A longer table needs the range check in ImportMailClientSettings widened too.
const char16_t* const AccountTypeNames[] = {u"", u"POP3", u"IMAP4", u"HTTP", u"MSEXCHANGE", u"LDAP"};

// The Exchange source and the bridge that reaches it, kept for the process; the bridge
// holds the address of `reference`, so a slot never moves once made.
struct ExchangeSlot {
    // The member order matters: members are destroyed in reverse, so the bridge goes first and the
    // source it reaches last.
    std::unique_ptr<tvnDB::CExchangeDB_WS> source;
    tvnDB::IDB* reference = nullptr;
    std::unique_ptr<tvnDB::CDBAdaptor> adaptor;
};

// The static is a pointer and not the slot itself, so OpenExchangeSource can build a second slot
// beside the one in use and exchange the two without moving either.
std::unique_ptr<ExchangeSlot>& CurrentExchange() {
    static std::unique_ptr<ExchangeSlot> slot;
    return slot;
}

// The Outlook source, its bridge and the session's address book, kept for the process,
// with the outcome of the first attempt: a failed opening is not tried again.
struct OutlookSlot {
    std::unique_ptr<tvnDB::CMAPIDBv2> source;
    tvnDB::IDB* reference = nullptr;
    std::unique_ptr<tvnDB::CDBAdaptor> adaptor;
    // Uses the source's session: goes before it.
    std::unique_ptr<tvnDB::CWABDB> addressBook;
    // These two speak of the mail source only; the address book has no such memory.
    bool tried = false;
    int result = 0;
};

OutlookSlot& CurrentOutlook() {
    static OutlookSlot slot;
    return slot;
}

// The Outlook profile's Exchange connection flags, switched while the source is open.
tvnDB::OutlookProfileAccess OutlookFlagsAccess() {
    // Each callback makes its own COutlookProfile and captures nothing, so it can be called long
    // after this function has returned.
    tvnDB::OutlookProfileAccess access;
    access.SetHTTPFirstFlags = [] { return tvnSync::COutlookProfile().SetHTTPFirstFlags(); };
    access.RestoreHTTPFlags = [](std::uint32_t flags) { tvnSync::COutlookProfile().RestoreHTTPFlags(flags); };
    return access;
}

void FillWhenEmpty(std::u16string& field, const std::u16string& value) {
    if (field.empty())
        field = value;
}

int Number(const std::u16string& text) {
    int value = 0;
    WStringToInt(text, value);
    return value;
}

} // namespace

// Works in three steps, sending account, web access account and POP account, each with its own
// test of what the profile lacks. The options' mail client picks the reader, so it must be set
// before the call, as Switch_cMAPIDB does.
void ActionManager::ImportMailClientSettings() {
    tvnSync::IProfile* profile = CurrentProfile();
    if (!profile || !profile->GetSyncOption())
        return;
    std::unique_ptr<tvnSync::CMailerProfile> client = tvnSync::MailClientReaderOf(profile->GetSyncOption()->GetSyncOutlook());
    if (!client)
        return;

    std::u16string fromAddress, fromName, server, choice, password, user;
    bool useSsl = false;
    int sslPort = 0;
    profile->GetSMTPAccount(fromAddress, fromName, server, choice, password, user, useSsl, sslPort);
    if (fromName.empty() || fromAddress.empty()) {
        // Only what the profile lacks comes from the client; the password never does.
        const bool serverMissing = server.empty();
        FillWhenEmpty(fromAddress, client->GetEmail());
        FillWhenEmpty(fromName, client->GetDisplayName());
        FillWhenEmpty(server, client->GetSMTP_Server());
        FillWhenEmpty(choice, client->GetSMTP_UseAuth() == u"1" ? u"USE_AUTH_SMTP" : u"USE_SMTP");
        FillWhenEmpty(user, client->GetSMTP_User());
        // Uses the state noted before the fills, as `server` may hold the client's value by now.
        // SSL and port belong to a server and are taken only along with it: a profile with its own
        // server on port 465 keeps 465 even when it takes the client's sender address.
        if (serverMissing) {
            useSsl = client->GetSMTP_UseSSL() == u"1";
            sslPort = Number(client->GetSMTP_Port());
        }
        profile->SetSMTPAccount(fromAddress, fromName, server, choice, password, user, useSsl, sslPort);
    }

    int accountType = 0;
    // Only the Outlook reader has an account type; for other clients it stays 0, which yields an
    // empty name.
    if (auto* outlook = dynamic_cast<tvnSync::COutlookProfile*>(client.get()))
        accountType = outlook->GetcAccountType();
    std::u16string email, url, owaPassword, login, port, typeName;
    profile->GetOWAAccount(email, url, owaPassword, login, port, typeName);
    // The client's password is not copied, so this block runs at each import while the profile has
    // none; the fills leave alone what an earlier import or the user put there.
    if (owaPassword.empty() || login.empty()) {
        FillWhenEmpty(email, client->GetEmail());
        FillWhenEmpty(url, client->GetPOP3_Server());
        FillWhenEmpty(login, client->GetPOP3_User());
        FillWhenEmpty(port, client->GetPOP3_Port());
        if (typeName.empty() && accountType >= 0 && accountType <= 5)
            typeName = AccountTypeNames[accountType];
        profile->SetOWAAccount(email, url, owaPassword, login, port, typeName);
    }

    tvnDB::IAccountStorage* accounts = profile->GetAccountStorage();
    // A POP account is added only when the list was read without error and is empty, so a second
    // import makes no duplicate.
    std::list<CPOPAccountItem> existing;
    if (!accounts || accounts->GetListPOPAccount(existing) != 0 || !existing.empty())
        return;
    // The display name becomes the account's name; without one no POP account is made.
    const std::string name = platform::Utf16ToWindows1252(client->GetDisplayName());
    if (name.empty())
        return;
    CPOPAccountItem account;
    account.SetcAccountName(name);
    account.SetcServerName(platform::Utf16ToWindows1252(client->GetPOP3_Server()));
    account.SetcPort(Number(client->GetPOP3_Port()));
    account.SetcUserName(platform::Utf16ToWindows1252(client->GetPOP3_User()));
    // Only text that reads as the number 1 switches SSL on; empty text or another number gives 0.
    account.SetcSSLFlag(!client->GetPOP3_UseSSL().empty() && Number(client->GetPOP3_UseSSL()) == 1 ? 1 : 0);
    account.SetLeaveOnServer(client->GetPOP3_LeaveOnServer() ? 1 : 0);
    account.SetRemoveAfterTrash(client->GetPOP3_DeleteOnDeleteTrash() ? 1 : 0);
    // Days become seconds: 5 days give 5 * 86400 = 432000.
    account.SetRemoveAfterXDay(static_cast<int>(client->GetPOP3_DeleteAfterNDays() * 86400));
    accounts->RemoveAccount(nullptr);
    accounts->InsertAccount(account);
}

// Does nothing for a U3 start or without an application. An existing autorun.inf is overwritten,
// and one that cannot be opened for writing is passed over without a message.
void ActionManager::ManageAutorunFile() {
    TraceWrite(20, u"ActionManager::ManageAutorunFile IN");
    IApplication* application = GetApplication();
    if (CommandLine::GetInstance()->IsU3() || !application) {
        TraceWrite(20, u"ActionManager::ManageAutorunFile OUT");
        return;
    }
    const std::u16string folder = application->GetProgramFolder();
    TraceWrite(40, u"ActionManager::ManageAutorunFile Detected exec path : <%s>", folder);
    // "The root of a drive" here: the program's folder is the mount point that holds it.
    std::error_code error;
    const std::filesystem::path linuxFolder = platform::ToLinuxPath(folder);
    // Compares the folders themselves and not their spelling, so a link to the mount point matches
    // too. With the error argument a missing path gives false instead of an exception.
    if (std::filesystem::equivalent(linuxFolder, platform::ProgramDrive(), error)) {
        IBrandingDealer* branding = GetBrandingDealer();
        const std::string program = platform::Utf16ToWindows1252(application->GetProgramFileName());
        const std::string product = branding ? platform::Utf16ToWindows1252(branding->GetProductName()) : std::string();
        // For program App.exe and product Mail the lines below the section head are open=App.exe,
        // Action=Launch Mail and icon=App.exe,0. Without branding the product part is empty.
        const std::string text =
            "[AutoRun]\r\nopen=" + program + "\r\nAction=Launch " + product + "\r\nicon=" + program + ",0";
        if (FILE* file = std::fopen((linuxFolder / "autorun.inf").c_str(), "wb")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
    }
    TraceWrite(20, u"ActionManager::ManageAutorunFile OUT");
}

// Only sets the source up; opening is left to the caller. The caller also owns the raw pointer,
// and both callers here put it into a unique_ptr at once.
tvnDB::CExchangeDB_WS* ActionManager::CreateExchangeSource(const std::u16string& url, const std::u16string& email,
                                                           const std::u16string& login,
                                                           const std::u16string& password,
                                                           const std::u16string& port, const std::u16string& proxy) {
    auto* source = new tvnDB::CExchangeDB_WS;
    source->SetURL(url);
    source->SetEmail(email);
    source->SetLogin(login);
    source->SetPassword(password);
    source->SetPort(port);
    source->SetProxy(proxy);
    source->SetUseProxy(!proxy.empty());
    return source;
}

// Opens a throwaway source with the profile's account and drops it on return, so neither the
// Exchange slot nor cMailDB changes, whatever the outcome.
bool ActionManager::TestExchangeConnection() {
    tvnSync::IProfile* profile = CurrentProfile();
    if (!profile)
        return false;
    std::u16string email, url, password, login, port, type;
    profile->GetOWAAccount(email, url, password, login, port, type);
    std::unique_ptr<tvnDB::CExchangeDB_WS> source(CreateExchangeSource(url, email, login, password, port, u""));
    return source->Open(1, u"") == 0;
}

// The first call logs on and fills the slot; after a success, later calls, from other controllers
// too, hand out the same pointers. The address book is a second step whose failure does not change
// the answer 0.
int ActionManager::OpenOutlookSource() {
    TraceWrite(20, u"ActionManager::OpenOutlookSource IN");
    OutlookSlot& outlook = CurrentOutlook();
    // A remembered failure gives the same code again until ForgetOutlookSourceForTests clears the
    // slot.
    if (outlook.tried && outlook.result != 0)
        return outlook.result;
    if (!outlook.adaptor) {
        outlook.source = std::make_unique<tvnDB::CMAPIDBv2>(OutlookFlagsAccess());
        outlook.reference = outlook.source.get();
        outlook.adaptor = std::make_unique<tvnDB::CDBAdaptor>(&outlook.reference);
        // Outlook's own logon dialog must not be hidden behind the please-wait window.
        if (IWindowsManager* windows = RegisteredWindowsManager())
            windows->HidePleaseWait();
        outlook.tried = true;
        outlook.result = outlook.adaptor->Open(1, u"");
        if (outlook.result != 0) {
            // The bridge goes before the source it reaches through `reference`. `tried` and
            // `result` stay set, which is what stops the next call at the top.
            outlook.adaptor.reset();
            outlook.source.reset();
            outlook.reference = nullptr;
            cMailDB = nullptr;
            TraceWrite(10, u"ActionManager::OpenOutlookSource failed <0x%08x>", outlook.result);
            return outlook.result;
        }
    }
    cMailDB = outlook.adaptor.get();
    // Only an address book that opened is kept, so after a failure the next call tries it again,
    // and warns again if it still fails.
    if (!outlook.addressBook) {
        auto addressBook = std::make_unique<tvnDB::CWABDB>(outlook.source->GetSession());
        // The mail stays usable without its address book; the user is told.
        if (const int opened = addressBook->Open(0x41, u""); opened != 0) {
            if (IUserWarnings* warnings = RegisteredUserWarnings())
                warnings->WarnUser(opened, 0);
        } else {
            outlook.addressBook = std::move(addressBook);
        }
    }
    cAddressBookDB = outlook.addressBook.get();
    TraceWrite(20, u"ActionManager::OpenOutlookSource OUT");
    return 0;
}

// Takes the slot down in reverse order of use, the address book before the session it works on.
// ReleaseDataSources calls it as well, so it is not for tests alone. Only the shared slot is
// reset: a controller that borrowed cMailDB or cAddressBookDB from it must clear them or stop
// using them.
void ActionManager::ForgetOutlookSourceForTests() {
    OutlookSlot& outlook = CurrentOutlook();
    if (outlook.addressBook)
        outlook.addressBook->Close(1);
    outlook.addressBook.reset();
    if (outlook.adaptor)
        outlook.adaptor->Close(1);
    outlook.adaptor.reset();
    outlook.source.reset();
    outlook.reference = nullptr;
    outlook.tried = false;
    outlook.result = 0;
}

// Lends the source itself, not its bridge. The slot stays the owner, so the pointer is good only
// until the next successful OpenExchangeSource or until the slot is dropped.
tvnDB::IDB* ActionManager::GetOpenExchangeSource() {
    const std::unique_ptr<ExchangeSlot>& slot = CurrentExchange();
    if (!slot || !slot->adaptor || !slot->adaptor->isOpen())
        return nullptr;
    return slot->source.get();
}

void ActionManager::ForgetExchangeSourceForTests() {
    CurrentExchange().reset();
}

// Reads the account anew and builds a complete second slot. A missing profile and a refused
// opening give the same code, and both leave the slot and cMailDB as they were.
int ActionManager::OpenExchangeSource() {
    tvnSync::IProfile* profile = CurrentProfile();
    if (!profile)
        return CodeExchangeNotOpened;
    std::u16string email, url, password, login, port, type;
    profile->GetOWAAccount(email, url, password, login, port, type);
    auto slot = std::make_unique<ExchangeSlot>();
    slot->source.reset(CreateExchangeSource(url, email, login, password, port, u""));
    slot->reference = slot->source.get();
    slot->adaptor = std::make_unique<tvnDB::CDBAdaptor>(&slot->reference);
    // The new source opens first: the one in use goes only once its successor works.
    if (slot->adaptor->Open(1, u"") != 0)
        return CodeExchangeNotOpened;
    // The old slot lives on in `previous` until the return, so cMailDB can be compared with its
    // bridge and moved to the new one before the old is destroyed.
    std::unique_ptr<ExchangeSlot> previous = std::move(CurrentExchange());
    CurrentExchange() = std::move(slot);
    // With no earlier Exchange source cMailDB moves to the new one in any case. Otherwise it moves
    // only if it pointed at the old bridge or nowhere; another source, such as Outlook's, stays in
    // place.
    if (!previous || cMailDB == previous->adaptor.get() || cMailDB == nullptr)
        cMailDB = CurrentExchange()->adaptor.get();
    return 0;
}
