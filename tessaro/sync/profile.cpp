/*
 * Keeps one user's profile folder: creates it, recognises it, opens its store, changes its
 * password, measures and removes it. The constructor works out the paths and opens the option
 * file, but the store gets its path and is opened only in Create or LoadCompleteData. Settings go
 * through the option file under text tags, while the sync options share that same file and the
 * store. Changed settings must be saved with SaveModifications before the object goes, because the
 * destructor closes the option file without saving.
 */
#include "tessaro/sync/profile.h"

#include "platform/places/places.h"
#include "tessaro/toolbox/file_helpers.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace tvnSync {

namespace {

// Directories are ruled out first, because on Linux opening one for reading can succeed. An empty
// path, as an unusable name leaves it, also counts as unreadable.
bool CanBeRead(const std::u16string& path) {
    const std::filesystem::path linux = platform::ToLinuxPath(path);
    std::error_code error;
    if (linux.empty() || std::filesystem::is_directory(linux, error))
        return false;
    std::ifstream stream(linux, std::ios::binary);
    return stream.is_open();
}

bool Contains(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

} // namespace

IProfile::~IProfile() = default;

bool CProfile::IsUsableName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..")
        return false;
    // The length 4 is given so that the closing NUL belongs to the forbidden characters; without
    // it the view would end before the NUL and hold only three.
    return name.find_first_of(std::u16string_view(u"/\\:\0", 4)) == std::u16string::npos;
}

// A usable name such as "Home" under root R gives R\Home\Data\Sync.4.0.db for the store. An
// unusable one leaves every path empty and the option file unopened, which is what keeps the later
// methods away from the disk. The two storage pointers are views of the store that cStore owns.
CProfile::CProfile(const std::u16string& name, const std::u16string& rootPath,
                   IOptionStoreRules& rules)
    : cUsable(IsUsableName(name)) {
    cname = name;
    cStore = std::make_unique<tvnDB::CSQLLiteDB_v40>();
    cIdListStorage = cStore.get();
    cAccountStorage = cStore.get();
    if (cUsable) {
        cPath = rootPath + u"\\" + name;
        cTempPath = cPath + u"\\Temp";
        cDataPath = cPath + u"\\Data";
        cStorePath = cDataPath + u"\\" + cStoreFileName;
        cOptionFilePath = cDataPath + u"\\" + cOptionFileName;
        // A missing file is created only where the data folder already is.
        cOptionFile.Open(cOptionFilePath);
    }
    cSyncOption = std::make_unique<CSyncOption>(cOptionFile, cStore.get(), rules);
    cDefaultOption = std::make_unique<CDefaultOption>();
}

CProfile::~CProfile() {
    cOptionFile.Close(OptionCloseWithoutSaving);
}

bool CProfile::isValidProfile() const {
    return cUsable && CanBeRead(cStorePath) && CanBeRead(cOptionFilePath);
}

// Old means the current option file next to a store under one of the earlier names. The current
// store is not looked at, so a folder holding both kinds is valid and old at once.
bool CProfile::isOldProfile() const {
    if (!cUsable || !CanBeRead(cOptionFilePath))
        return false;
    for (const char16_t* old : {u"\\Sync.db", u"\\Sync.db3", u"\\Sync.3.1.db"}) {
        if (CanBeRead(cDataPath + old))
            return true;
    }
    return false;
}

// Returns 0, the option file's own error code, or ProfileStoreNotCreated both for a refusal and
// for a store that does not open. The folders must come first, since the option file is created
// only where the data folder exists.
int CProfile::Create(const std::u16string& password, const std::u16string& productVersion,
                     const std::u16string& hint, int skin, int language) {
    // Creating anew would replace the store of a profile already there with an empty one.
    if (!cUsable || isValidProfile() || isOldProfile() || CanBeRead(cStorePath))
        return ProfileStoreNotCreated;
    // Copies are handed over, so the members keep their values whatever the calls do to their
    // arguments.
    std::u16string dataPath = cDataPath;
    std::u16string tempPath = cTempPath;
    CreatePathW(dataPath);
    CreatePathW(tempPath);
    if (!cOptionFile.isOpen())
        cOptionFile.Open(cOptionFilePath);
    // The object may have been opened before the data folder existed.
    cOptionFile.SetPath(cOptionFilePath);
    SetHint(hint);
    SetLanguage(language);
    SetUseSkin(skin);
    SetProductVersion(productVersion);
    cSyncOption->SetSourcePC();
    const int saved = cSyncOption->WriteOptionFile();
    if (saved != OPTION_OK)
        return saved;
    // The store comes last: with it the profile is there, and a set-up killed
    // before leaves none, so the next start sets it up again.
    cStore->SetFilePath(cStorePath);
    if (cStore->Open(0x42, password) != 0)
        return ProfileStoreNotCreated;
    cSyncOption->SaveModifications();
    return 0;
}

// Closes the store only; the option file stays open until the object is destroyed.
int CProfile::Close() {
    if (cStore)
        cStore->Close(0);
    return 0;
}

// Returns OPTION_DAMAGED before the store is touched, the store's own code when it does not open,
// and otherwise the result of loading the options.
int CProfile::LoadCompleteData(const std::u16string& password) {
    // A synchronisation with the settings a damaged file lost would drop from
    // the store what they selected.
    if (cOptionFile.IsDamaged())
        return OPTION_DAMAGED;
    cStore->SetFilePath(cStorePath);
    const int opened = cStore->Open(1, password);
    if (opened != 0)
        return opened;
    return cSyncOption->LoadOptions();
}

// The hint is written only once the store has taken the new password, so a failed change keeps the
// hint that fits the old one.
int CProfile::ChangePassword(const std::u16string& oldPassword, const std::u16string& newPassword,
                             const std::u16string& hint) {
    if (!cStore->isPasswordValid(oldPassword))
        return ProfileWrongPassword;
    const int changed = cStore->SetPassword(newPassword);
    if (changed != 0)
        return changed;
    SetHint(hint);
    SaveModifications();
    return changed;
}

// The validity test also protects against an unusable name: its path is empty and must never reach
// DeletePath. The store is closed before its file is deleted.
int CProfile::RemoveMe() {
    if (!isValidProfile() && !isOldProfile())
        return ProfileNotFound;
    cStore->Close(0);
    return DeletePath(cPath);
}

int CProfile::SaveModifications() {
    return cSyncOption->SaveModifications();
}

// ---------------------------------------------------------------------------
// Settings

std::u16string CProfile::ReadText(const char16_t* tag) {
    std::u16string value;
    cOptionFile.GetOption(tag, &value);
    return value;
}

// Starts from 0, which is what the caller gets when GetOption writes nothing.
int CProfile::ReadInteger(const char16_t* tag) {
    std::int32_t value = 0;
    cOptionFile.GetOption(tag, &value);
    return value;
}

int CProfile::GetLanguage() {
    // SetLanguage uses this same spelling. The two must stay alike, or a stored language is no
    // longer found.
    return ReadInteger(u"SOFT_LANGAGE");
}

int CProfile::GetUseSkin() {
    return ReadInteger(u"USE_SKIN");
}

std::u16string CProfile::GetHint() {
    return ReadText(u"HINT");
}

std::u16string CProfile::GetProductVersion() {
    return ReadText(u"PRODUCTVERSION");
}

void CProfile::SetLanguage(int language) {
    cOptionFile.SetOption(u"SOFT_LANGAGE", std::int32_t{language});
}

void CProfile::SetUseSkin(int skin) {
    cOptionFile.SetOption(u"USE_SKIN", std::int32_t{skin});
}

void CProfile::SetHint(const std::u16string& hint) {
    cOptionFile.SetOption(u"HINT", hint);
}

void CProfile::SetProductVersion(const std::u16string& version) {
    cOptionFile.SetOption(u"PRODUCTVERSION", version);
}

void CProfile::GetSMTPAccount(std::u16string& fromAddress, std::u16string& fromName,
                              std::u16string& server, std::u16string& choice,
                              std::u16string& password, std::u16string& userName, bool& useSsl,
                              int& sslPort) {
    fromAddress = ReadText(u"FROM_ADRESS");
    fromName = ReadText(u"FROM_NAME");
    server = ReadText(u"MAIL_SMTP");
    choice = ReadText(u"SMTP_CHOICE");
    password.clear();
    // SetSMTPAccount stores an empty password as plain text, so decryption is tried only when
    // something is stored.
    if (!ReadText(u"SMTP_AUTH_PWD").empty())
        cOptionFile.GetOptionEncrypted(u"SMTP_AUTH_PWD", &password);
    userName = ReadText(u"SMTP_AUTH_USERNAME");
    cOptionFile.GetOption(u"SMTP_USE_SSL", &useSsl);
    sslPort = ReadInteger(u"SMTP_USE_SSL_PORT");
}

void CProfile::SetSMTPAccount(const std::u16string& fromAddress, const std::u16string& fromName,
                              const std::u16string& server, const std::u16string& choice,
                              const std::u16string& password, const std::u16string& userName,
                              bool useSsl, int sslPort) {
    cOptionFile.SetOption(u"FROM_ADRESS", fromAddress);
    cOptionFile.SetOption(u"FROM_NAME", fromName);
    cOptionFile.SetOption(u"MAIL_SMTP", server);
    cOptionFile.SetOption(u"SMTP_CHOICE", choice);
    if (password.empty())
        cOptionFile.SetOption(u"SMTP_AUTH_PWD", password);
    else
        cOptionFile.SetOptionEncrypted(u"SMTP_AUTH_PWD", password);
    cOptionFile.SetOption(u"SMTP_AUTH_USERNAME", userName);
    // Stored as the integer 1 or 0, which GetSMTPAccount reads back into a bool.
    cOptionFile.SetOption(u"SMTP_USE_SSL", std::int32_t{useSsl ? 1 : 0});
    cOptionFile.SetOption(u"SMTP_USE_SSL_PORT", std::int32_t{sslPort});
}

void CProfile::GetOWAAccount(std::u16string& email, std::u16string& url, std::u16string& password,
                             std::u16string& login, std::u16string& port,
                             std::u16string& accountType) {
    email = ReadText(u"OWA_EMAIL");
    url = ReadText(u"OWA_URL");
    password.clear();
    cOptionFile.GetOptionEncrypted(u"OWA_PWD", &password);
    login = ReadText(u"OWA_LOGIN");
    port = ReadText(u"OWA_PORT");
    accountType = ReadText(u"OWA_ACCOUNT_TYPE");
    if (url.empty())
        return;
    if (!Contains(url, u"http://") && port == u"80")
        url = u"http://" + url;
    if (!Contains(url, u"https://") && port != u"80")
        url = u"https://" + url;
}

void CProfile::SetOWAAccount(const std::u16string& email, const std::u16string& url,
                             const std::u16string& password, const std::u16string& login,
                             const std::u16string& port, const std::u16string& accountType) {
    // Read before OWA_LOGIN is overwritten below; afterwards the comparison would always find the
    // logins equal.
    const std::u16string previousLogin = ReadText(u"OWA_LOGIN");
    cOptionFile.SetOption(u"OWA_EMAIL", email);
    cOptionFile.SetOption(u"OWA_URL", url);
    cOptionFile.SetOption(u"OWA_LOGIN", login);
    cOptionFile.SetOptionEncrypted(u"OWA_PWD", password);
    cOptionFile.SetOption(u"OWA_PORT", port);
    // A new login with an empty type does overwrite the stored type, so the type of the former
    // login is not carried over to the new one.
    if (login != previousLogin || !accountType.empty())
        cOptionFile.SetOption(u"OWA_ACCOUNT_TYPE", accountType);
}

std::uint64_t CProfile::GetDataSize() const {
    if (!cUsable)
        return 0;
    std::error_code error;
    std::uint64_t total = 0;
    std::filesystem::recursive_directory_iterator walk(platform::ToLinuxPath(cDataPath), error);
    if (error)
        return 0;
    for (const auto& entry : walk) {
        std::error_code entryError;
        // is_regular_file follows links, so links are excluded separately; otherwise the size of a
        // link's target would be counted.
        if (entry.is_regular_file(entryError) && !entry.is_symlink(entryError))
            total += entry.file_size(entryError);
    }
    return total;
}

// This folder lies beside Data, not in it, so GetDataSize does not count it. The path is only put
// together here, not created.
std::u16string CProfile::GetOnlineDataPath() const {
    return cPath + u"\\OnlineData";
}

} // namespace tvnSync
