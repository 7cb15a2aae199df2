#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kessaro_adapter/options/serializable.h"

namespace tvn::dao {
class Cypher;
}

namespace tvn::online {

// The user's online account as a profile keeps it: the "online" child of the
// "profileinfo" element. The password is stored enciphered under a key derived from the
// engine's pass phrase (never in the clear), as the hex of the data-access envelope.
class OnlineAccount : public options::ISerializable {
public:
    // An empty login and password, provider 1, no vault.
    OnlineAccount();
    // As set; an account of a provider below 2 has not accepted a migration.
    OnlineAccount(const std::u16string& login, const std::u16string& password,
                  std::int32_t providerID, bool vault);
    ~OnlineAccount() override;

    // Every field anew: the spaces 0, nubiloAuto true.
    void set(const std::u16string& login, const std::u16string& password, std::int32_t providerID,
             bool vault);

    // Both take the parent ("profileinfo") element. Without an "online" child read
    // changes nothing.
    void read(const TiXmlElement& parent) override;
    void write(TiXmlElement& parent) const override;
    // Login, stored password text and provider only.
    virtual bool equals(const OnlineAccount& other) const;
    virtual bool differs(const OnlineAccount& other) const;

    void setCredentials(const std::u16string& login, const std::u16string& password);
    const std::u16string& getLogin() const;
    // The password deciphered; throws std::invalid_argument "Bad Cypher" when the stored
    // text was enciphered under another pass phrase.
    std::u16string getPassword() const;
    // The stored (enciphered, hex) form.
    const std::string& getStoredPassword() const;

    bool isNubiloAuto() const;
    void setNubiloAuto(bool value);
    std::int32_t getProviderID() const;
    void setProviderID(std::int32_t value);
    bool isMigrationAccepted() const;
    void setMigrationAccepted(bool value);
    std::int64_t getUsedOnlineSpace() const;
    void setUsedOnlineSpace(std::int64_t value);
    std::int64_t getTotalOnlineSpace() const;
    void setTotalOnlineSpace(std::int64_t value);
    bool isVault() const;
    void setVault(bool value);

    // The engine setting the password key derives from (8-bit text). Every installation
    // that must read the same profiles uses the same value; it obfuscates, it does not
    // protect.
    static std::string getPassPhrase();
    static void setPassPhrase(const std::string& passPhrase);
    static const std::string& defaultPassPhrase();

private:
    std::u16string login;
    std::string password;
    bool nubiloAuto = true;
    std::int32_t providerID = 1;
    bool migrationAccepted = false;
    std::int64_t usedOnlineSpace = 0;
    std::int64_t totalOnlineSpace = 0;
    bool vault = false;
    std::shared_ptr<dao::Cypher> cypher;
};

} // namespace tvn::online
