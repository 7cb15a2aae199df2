/*
 * Keeps an online account whose password is held as the hex of its enciphered form. The pass
 * phrase is one setting for the whole process; set derives a cypher from it, and the account keeps
 * that cypher until set runs again. setCredentials enciphers with it and getPassword reverses the
 * steps, while read and write carry the stored text without deciphering it. A changed pass phrase
 * therefore reaches only accounts on which set runs afterwards, the constructors included.
 */
#include "kessaro_adapter/online/account/online_account.h"

#include <mutex>

#include <tinyxml.h>

#include "kessaro_adapter/filedao/chunk_cipher.h"
#include "kessaro_adapter/filedao/cypher.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::online {

namespace {

// Guards the string behind passPhraseSetting, which may be touched only while this is held.
std::mutex passPhraseLock;

// Starts as a copy of the default on first use, so setPassPhrase leaves the default itself
// unchanged.
std::string& passPhraseSetting() {
    static std::string passPhrase = OnlineAccount::defaultPassPhrase();
    return passPhrase;
}

// The key is derived as the profile password's: the first 16 hex digits of the MD5.
std::shared_ptr<dao::Cypher> makeAccountCypher() {
    // Sixteen characters make the 16 bytes that an AES-128 key needs. Another length or another
    // digest would make the passwords in existing profiles unreadable.
    const std::string key = tools::computeMd5(OnlineAccount::getPassPhrase()).substr(0, 16);
    return dao::makeCypher(std::make_shared<encrypt::AES128CryptoAlgorithm>(key));
}

// A missing attribute counts as 0. Text that does not start with a number makes std::stoll throw.
std::int64_t readInt64Attribute(const TiXmlElement& element, const char* name) {
    return std::stoll(tools::readAttribute(&element, name, "0", true));
}

} // namespace

OnlineAccount::OnlineAccount() : OnlineAccount(u"", u"", 1, false) {}

OnlineAccount::OnlineAccount(const std::u16string& login, const std::u16string& password,
                             std::int32_t providerID, bool vault) {
    set(login, password, providerID, vault);
    if (providerID < 2)
        migrationAccepted = false;
}

void OnlineAccount::set(const std::u16string& newLogin, const std::u16string& newPassword,
                        std::int32_t newProviderID, bool newVault) {
    // The cypher has to exist before setCredentials, which dereferences it; in a constructor the
    // pointer is still empty at this point.
    cypher = makeAccountCypher();
    setCredentials(newLogin, newPassword);
    providerID = newProviderID;
    nubiloAuto = true;
    usedOnlineSpace = 0;
    totalOnlineSpace = 0;
    vault = newVault;
}

OnlineAccount::~OnlineAccount() = default;

void OnlineAccount::read(const TiXmlElement& parent) {
    const TiXmlElement* element = parent.FirstChildElement("online");
    if (!element)
        return;
    login = tools::fromUtf8(tools::readAttribute(element, "login", "", true));
    // Taken as stored, without a check against the cypher, so a password from another pass phrase
    // shows only when getPassword is called.
    password = tools::readAttribute(element, "password", "", true);
    nubiloAuto = tools::readBoolAttribute(element, "nubiloAuto", true);
    providerID = std::stoi(tools::readAttribute(element, "providerID", "1", true));
    usedOnlineSpace = readInt64Attribute(*element, "usedOnlineSpace");
    totalOnlineSpace = readInt64Attribute(*element, "totalOnlineSpace");
    migrationAccepted = tools::readBoolAttribute(element, "migrationAccepted", false);
    vault = tools::readBoolAttribute(element, "vault", false);
}

// Adds a new child each time and does not look for an existing one. After two writes to the same
// parent, read would find the first.
void OnlineAccount::write(TiXmlElement& parent) const {
    TiXmlElement element("online");
    element.SetAttribute("login", tools::toUtf8(login));
    element.SetAttribute("password", password);
    tools::setBoolAttribute(&element, "nubiloAuto", nubiloAuto);
    element.SetAttribute("providerID", std::to_string(providerID));
    tools::setBoolAttribute(&element, "migrationAccepted", migrationAccepted);
    element.SetAttribute("usedOnlineSpace", std::to_string(usedOnlineSpace));
    element.SetAttribute("totalOnlineSpace", std::to_string(totalOnlineSpace));
    tools::setBoolAttribute(&element, "vault", vault);
    parent.InsertEndChild(element);
}

bool OnlineAccount::equals(const OnlineAccount& other) const {
    // Comparing the stored texts works without deciphering because equal passwords under the same
    // key give equal text. The same password enciphered under two pass phrases counts as
    // different.
    return login == other.login && password == other.password && providerID == other.providerID;
}

bool OnlineAccount::differs(const OnlineAccount& other) const { return !equals(other); }

void OnlineAccount::setCredentials(const std::u16string& newLogin,
                                   const std::u16string& newPassword) {
    login = newLogin;
    // The password goes from UTF-16 to UTF-8, then into the envelope, then to hex, which fits an
    // XML attribute; getPassword undoes this in reverse order.
    password = tools::toHexString(dao::encipherEnvelope(*cypher, tools::toUtf8(newPassword)));
}

const std::u16string& OnlineAccount::getLogin() const { return login; }

std::u16string OnlineAccount::getPassword() const {
    return tools::fromUtf8(dao::decipherEnvelope(*cypher, tools::fromHexString(password)));
}

const std::string& OnlineAccount::getStoredPassword() const { return password; }
bool OnlineAccount::isNubiloAuto() const { return nubiloAuto; }
void OnlineAccount::setNubiloAuto(bool value) { nubiloAuto = value; }
std::int32_t OnlineAccount::getProviderID() const { return providerID; }
void OnlineAccount::setProviderID(std::int32_t value) { providerID = value; }
bool OnlineAccount::isMigrationAccepted() const { return migrationAccepted; }
void OnlineAccount::setMigrationAccepted(bool value) { migrationAccepted = value; }
std::int64_t OnlineAccount::getUsedOnlineSpace() const { return usedOnlineSpace; }
void OnlineAccount::setUsedOnlineSpace(std::int64_t value) { usedOnlineSpace = value; }
std::int64_t OnlineAccount::getTotalOnlineSpace() const { return totalOnlineSpace; }
void OnlineAccount::setTotalOnlineSpace(std::int64_t value) { totalOnlineSpace = value; }
bool OnlineAccount::isVault() const { return vault; }
void OnlineAccount::setVault(bool value) { vault = value; }

// Returns a copy, made while the lock is held, so that a caller never reads the string while
// setPassPhrase replaces it.
std::string OnlineAccount::getPassPhrase() {
    std::lock_guard<std::mutex> lock(passPhraseLock);
    return passPhraseSetting();
}

void OnlineAccount::setPassPhrase(const std::string& passPhrase) {
    std::lock_guard<std::mutex> lock(passPhraseLock);
    passPhraseSetting() = passPhrase;
}

const std::string& OnlineAccount::defaultPassPhrase() {
    // 26 bytes; the one accented letter is a single Latin-1 byte.
    static const std::string kDefault = "Vk_3mipo-Larst-qubefo-Z\xE9?9";
    return kDefault;
}

} // namespace tvn::online
