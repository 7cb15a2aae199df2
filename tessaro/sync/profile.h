#pragma once

// A profile: one user's synchronisation set on the drive, a folder under the data folder
// holding the profile's own item store, its option file (sync options and the profile's
// settings) and two working folders. The profile object owns the store, the persisted sync
// options, the default options and the open option file.
//
// The profile name is the folder name. A name that is not one plain folder name (empty,
// "." or "..", or holding a separator or a drive colon) gives a profile that reaches
// nothing on disk: it is neither valid nor old and cannot be created or removed.

#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/sync/profile_sync_option.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tvnSync {

inline constexpr int ProfileNotFound = 0x100B8;
inline constexpr int ProfileNotAllRemoved = 0x100B9;
inline constexpr int ProfileStoreNotCreated = 0x100C9;
inline constexpr int ProfileWrongPassword = 0x1000E;

class IProfile {
public:
    virtual ~IProfile();

    virtual int Create(const std::u16string& password, const std::u16string& productVersion,
                       const std::u16string& hint, int skin, int language) = 0;
    virtual int Close() = 0;
    virtual int LoadCompleteData(const std::u16string& password) = 0;
    virtual int ChangePassword(const std::u16string& oldPassword, const std::u16string& newPassword,
                               const std::u16string& hint) = 0;
    virtual std::u16string GetPath() const = 0;
    virtual int RemoveMe() = 0;
    virtual int SaveModifications() = 0;
    virtual bool isValidProfile() const = 0;
    virtual bool isOldProfile() const = 0;
    virtual std::u16string GetTempPath() const = 0;
    virtual std::u16string GetDataPath() const = 0;
    virtual int GetLanguage() = 0;
    virtual int GetUseSkin() = 0;
    virtual std::u16string GetHint() = 0;
    virtual std::u16string GetProductVersion() = 0;
    // An absent "SMTP_USE_SSL" leaves useSsl as the caller set it.
    virtual void GetSMTPAccount(std::u16string& fromAddress, std::u16string& fromName,
                                std::u16string& server, std::u16string& choice,
                                std::u16string& password, std::u16string& userName, bool& useSsl,
                                int& sslPort) = 0;
    // The URL comes back with the scheme its port calls for.
    virtual void GetOWAAccount(std::u16string& email, std::u16string& url, std::u16string& password,
                               std::u16string& login, std::u16string& port,
                               std::u16string& accountType) = 0;
    virtual void SetLanguage(int language) = 0;
    virtual void SetUseSkin(int skin) = 0;
    virtual void SetHint(const std::u16string& hint) = 0;
    virtual void SetProductVersion(const std::u16string& version) = 0;
    virtual void SetSMTPAccount(const std::u16string& fromAddress, const std::u16string& fromName,
                                const std::u16string& server, const std::u16string& choice,
                                const std::u16string& password, const std::u16string& userName,
                                bool useSsl, int sslPort) = 0;
    // An unchanged login with an empty account type keeps the stored type.
    virtual void SetOWAAccount(const std::u16string& email, const std::u16string& url,
                               const std::u16string& password, const std::u16string& login,
                               const std::u16string& port, const std::u16string& accountType) = 0;

    virtual CSyncOption* GetSyncOption() { return cSyncOption.get(); }
    virtual CDefaultOption* GetDefaultOption() { return cDefaultOption.get(); }
    virtual tvnDB::CSQLLiteDB_v40* GetDB() { return cStore.get(); }
    virtual tvnDB::IIdListStorage* GetIdListStorage() { return cIdListStorage; }
    virtual tvnDB::IAccountStorage* GetAccountStorage() { return cAccountStorage; }
    virtual std::u16string GetName() const { return cname; }

    // Bytes in every file under the data folder; 0 when it cannot be listed.
    virtual std::uint64_t GetDataSize() const = 0;
    virtual std::u16string GetOnlineDataPath() const = 0;

protected:
    std::u16string cname;
    std::unique_ptr<tvnDB::CSQLLiteDB_v40> cStore;
    tvnDB::IIdListStorage* cIdListStorage = nullptr;
    tvnDB::IAccountStorage* cAccountStorage = nullptr;
    std::unique_ptr<CSyncOption> cSyncOption;
    std::unique_ptr<CDefaultOption> cDefaultOption;
};

class CProfile : public IProfile {
public:
    // Opens (and, where the data folder exists, creates) the option file; touches nothing
    // else on disk. The rules are not owned.
    CProfile(const std::u16string& name, const std::u16string& rootPath, IOptionStoreRules& rules);
    // Closes the option file without saving; the store closes with its object.
    ~CProfile() override;

    // Refuses a folder that already holds a profile: its data is never replaced.
    int Create(const std::u16string& password, const std::u16string& productVersion,
               const std::u16string& hint, int skin, int language) override;
    int Close() override;
    int LoadCompleteData(const std::u16string& password) override;
    int ChangePassword(const std::u16string& oldPassword, const std::u16string& newPassword,
                       const std::u16string& hint) override;
    std::u16string GetPath() const override { return cPath; }
    int RemoveMe() override;
    int SaveModifications() override;
    bool isValidProfile() const override;
    bool isOldProfile() const override;
    std::u16string GetTempPath() const override { return cTempPath; }
    std::u16string GetDataPath() const override { return cDataPath; }
    int GetLanguage() override;
    int GetUseSkin() override;
    std::u16string GetHint() override;
    std::u16string GetProductVersion() override;
    void GetSMTPAccount(std::u16string& fromAddress, std::u16string& fromName,
                        std::u16string& server, std::u16string& choice, std::u16string& password,
                        std::u16string& userName, bool& useSsl, int& sslPort) override;
    void GetOWAAccount(std::u16string& email, std::u16string& url, std::u16string& password,
                       std::u16string& login, std::u16string& port,
                       std::u16string& accountType) override;
    void SetLanguage(int language) override;
    void SetUseSkin(int skin) override;
    void SetHint(const std::u16string& hint) override;
    void SetProductVersion(const std::u16string& version) override;
    void SetSMTPAccount(const std::u16string& fromAddress, const std::u16string& fromName,
                        const std::u16string& server, const std::u16string& choice,
                        const std::u16string& password, const std::u16string& userName, bool useSsl,
                        int sslPort) override;
    void SetOWAAccount(const std::u16string& email, const std::u16string& url,
                       const std::u16string& password, const std::u16string& login,
                       const std::u16string& port, const std::u16string& accountType) override;
    std::uint64_t GetDataSize() const override;
    std::u16string GetOnlineDataPath() const override;

    // One plain folder name: no separator, no drive colon, not "." or "..".
    static bool IsUsableName(const std::u16string& name);

private:
    std::u16string ReadText(const char16_t* tag);
    int ReadInteger(const char16_t* tag);

    bool cUsable;
    std::u16string cPath;
    std::u16string cTempPath;
    std::u16string cDataPath;
    std::u16string cStoreFileName = u"Sync.4.0.db";
    std::u16string cOptionFileName = u"Sync.4.0.option";
    std::u16string cStorePath;
    std::u16string cOptionFilePath;
    COptionTolvane cOptionFile;
};

} // namespace tvnSync
