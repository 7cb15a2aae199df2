/*
 * Holds a profile's identity, backup counters, encryption data and optional online account, and
 * moves them to and from a "profileinfo" XML element. A new object gets a fresh uid, the current
 * UTC time and this machine's disk id; read then replaces these with what the element holds. Text
 * is kept as UTF-16 in memory and converted to UTF-8 at the XML boundary. A field added to the
 * class needs a place in read, in its block of resets, in write and, if it counts as a difference,
 * in equals.
 */
#include "kessaro_adapter/profiles/profile_info.h"

#include <ctime>
#include <stdexcept>

#include <boost/lexical_cast.hpp>
#include <tinyxml.h>

#include "kessaro_adapter/online/account/online_account.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/time_helpers.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::app {

namespace {

// The default is UTF-8, like the attribute itself, because both pass through the same conversion;
// callers with a wide default convert it first.
std::u16string readWideAttribute(const TiXmlElement* element, const char* name,
                                 const std::string& defaultValue) {
    return tools::fromUtf8(tools::readAttribute(element, name, defaultValue, true));
}

// A missing counter is zero. Text such as "1a", or a number beyond 64 bits, throws
// boost::bad_lexical_cast.
std::uint64_t readCounter(const TiXmlElement* element, const char* name) {
    return boost::lexical_cast<std::uint64_t>(tools::readAttribute(element, name, "0", true));
}

// TinyXML inserts a copy of the element it is given. The returned pointer is to that copy, owned
// by the parent, so attributes and children must be added through it.
TiXmlElement* appendChild(TiXmlElement& parent, const char* name) {
    return parent.InsertEndChild(TiXmlElement(name))->ToElement();
}

void setWideAttribute(TiXmlElement* element, const char* name, const std::u16string& value) {
    element->SetAttribute(name, tools::toUtf8(value));
}

} // namespace

// The disk lookup runs in the initialiser list, before the name is checked, so its exception comes
// first when both would fail.
ProfileInfo::ProfileInfo(const std::u16string& name)
    : name(name), hostPlatform(u"win32"), hostId(tools::FileSystemTools::getSystemDiskId()) {
    if (name.empty())
        throw std::runtime_error("Profile name is empty");
    uid = generateUid();
    creationDate = currentUtcIsoTime();
}

// Profiles are told apart by uid alone (the desktop catalogue's key, the test that a
// profile found on another drive is the same one), so it must not repeat: 128 bits from
// the secure generator rather than a digest of one small pseudo-random number.
std::u16string ProfileInfo::generateUid() {
    return tools::fromUtf8(tools::randomHexString(16));
}

std::u16string ProfileInfo::currentUtcIsoTime() {
    const std::tm time = tools::toUtcCalendarTime(std::time(nullptr));
    // The result is 15 characters plus the terminator: 5 March 2024, 07:08:09 UTC becomes
    // 20240305T070809. Fixed width and a single time zone make such texts sort by time.
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &time);
    return tools::fromUtf8(text);
}

void ProfileInfo::read(const TiXmlElement& element) {
    // The default is built before the lookup, so a uid is generated on each read and dropped when
    // the attribute is present. An element without a uid thus gets a new identity, not the
    // object's old one.
    uid = tools::toLowerAscii(readWideAttribute(&element, "uid", tools::toUtf8(generateUid())));
    // Unlike the fields below, a missing creation date keeps the value the object already has.
    creationDate = readWideAttribute(&element, "creationDate", tools::toUtf8(creationDate));

    // The remaining fields are filled in a copy and assigned back at the end, so a counter that
    // throws leaves them as they were. The copy is taken after the two assignments above, which is
    // how uid and creation date survive the final assignment.
    ProfileInfo read(*this);
    // The copy still carries the old values, so each field is reset here; one left out would keep
    // stale data when its child element is absent. These defaults are not the constructor's: the
    // platform is empty, not win32.
    read.name = u"default";
    read.hostPlatform.clear();
    read.hostId.clear();
    read.fileCount = read.dataSize = 0;
    read.lastBackupDate.clear();
    read.lastMailerBackupDate.clear();
    read.mailerType.clear();
    read.doCrypt = read.defaultProfile = false;
    read.recovery.clear();
    read.control.clear();
    read.controlTest.clear();
    read.onlineAccount.reset();
    if (const TiXmlElement* login = element.FirstChildElement("login")) {
        read.name = readWideAttribute(login, "name", "default");
        read.hostPlatform = readWideAttribute(login, "hostPlatform", "");
        read.hostId = readWideAttribute(login, "hostId", "");
        read.defaultProfile = tools::readBoolAttribute(login, "isDefault", false);
    }
    if (const TiXmlElement* stats = element.FirstChildElement("stats")) {
        read.fileCount = readCounter(stats, "fileCount");
        read.dataSize = readCounter(stats, "dataSize");
        read.lastBackupDate = readWideAttribute(stats, "lastBackupDate", "");
        read.lastMailerBackupDate = readWideAttribute(stats, "lastMailerBackupDate", "");
        read.mailerType = readWideAttribute(stats, "mailerType", "");
    }
    if (const TiXmlElement* encryption = element.FirstChildElement("encryption")) {
        read.doCrypt = tools::readBoolAttribute(encryption, "doCrypt", false);
        read.control = tools::fromHexString(tools::readAttribute(encryption, "control", "", true));
        read.controlTest =
            tools::fromHexString(tools::readAttribute(encryption, "controlTest", "", true));
        read.recovery = readWideAttribute(encryption, "recovery", "");
    }
    if (element.FirstChildElement("online")) {
        // A new account object is made because copies of this ProfileInfo share the old one, and
        // reading into that would change them too. The account gets the whole "profileinfo"
        // element, matching write, which also hands it the parent.
        read.onlineAccount = std::make_shared<online::OnlineAccount>();
        read.onlineAccount->read(element);
    }
    *this = read;
}

void ProfileInfo::write(TiXmlElement& parent) const {
    TiXmlElement element("profileinfo");
    setWideAttribute(&element, "uid", tools::toLowerAscii(uid));
    setWideAttribute(&element, "creationDate", creationDate);
    TiXmlElement* login = appendChild(element, "login");
    setWideAttribute(login, "name", name);
    setWideAttribute(login, "hostPlatform", hostPlatform);
    setWideAttribute(login, "hostId", hostId);
    tools::setBoolAttribute(login, "isDefault", defaultProfile);
    TiXmlElement* stats = appendChild(element, "stats");
    // Counters are written as text since TinyXML's integer overload takes an int, too narrow for
    // 64 bits.
    stats->SetAttribute("fileCount", std::to_string(fileCount));
    stats->SetAttribute("dataSize", std::to_string(dataSize));
    setWideAttribute(stats, "lastBackupDate", lastBackupDate);
    setWideAttribute(stats, "lastMailerBackupDate", lastMailerBackupDate);
    setWideAttribute(stats, "mailerType", mailerType);
    TiXmlElement* encryption = appendChild(element, "encryption");
    tools::setBoolAttribute(encryption, "doCrypt", doCrypt);
    // The control values may hold any byte, zero included, which an XML attribute cannot carry.
    // Three bytes become six hex digits.
    encryption->SetAttribute("control", tools::toHexString(control));
    encryption->SetAttribute("controlTest", tools::toHexString(controlTest));
    setWideAttribute(encryption, "recovery", recovery);
    if (onlineAccount)
        onlineAccount->write(element);
    // This inserts a copy, so it must come last: later changes to the local element would not
    // reach the parent.
    parent.InsertEndChild(element);
}

bool ProfileInfo::equals(const ProfileInfo& other) const {
    // Two absent accounts are equal and one absent account is a difference; only when both exist
    // is their content compared.
    const bool sameAccounts =
        (!onlineAccount && !other.onlineAccount) ||
        (onlineAccount && other.onlineAccount && onlineAccount->equals(*other.onlineAccount));
    return name == other.name && hostPlatform == other.hostPlatform && hostId == other.hostId &&
           fileCount == other.fileCount && dataSize == other.dataSize &&
           lastBackupDate == other.lastBackupDate && uid == other.uid &&
           lastMailerBackupDate == other.lastMailerBackupDate &&
           mailerType == other.mailerType && doCrypt == other.doCrypt &&
           defaultProfile == other.defaultProfile && recovery == other.recovery &&
           control == other.control && controlTest == other.controlTest && sameAccounts;
}

bool ProfileInfo::differs(const ProfileInfo& other) const { return !equals(other); }

const std::u16string& ProfileInfo::getName() const { return name; }
const std::u16string& ProfileInfo::getHostPlatform() const { return hostPlatform; }
const std::u16string& ProfileInfo::getUid() const { return uid; }
// Returns a reference to the field, so a caller that binds it sees a later read change it and must
// not outlive the object.
const bool& ProfileInfo::isDefault() const { return defaultProfile; }
const std::u16string& ProfileInfo::getHostId() const { return hostId; }
std::uint64_t ProfileInfo::getFileCount() const { return fileCount; }
std::uint64_t ProfileInfo::getDataSize() const { return dataSize; }
const std::u16string& ProfileInfo::getLastBackupDate() const { return lastBackupDate; }
const std::u16string& ProfileInfo::getLastMailerBackupDate() const {
    return lastMailerBackupDate;
}
const std::u16string& ProfileInfo::getMailerType() const { return mailerType; }
bool ProfileInfo::getDoCrypt() const { return doCrypt; }
const std::u16string& ProfileInfo::getRecovery() const { return recovery; }
const std::string& ProfileInfo::getControl() const { return control; }
const std::string& ProfileInfo::getControlTest() const { return controlTest; }
// Hands out the shared object itself: a change made through it shows in each copy of this
// ProfileInfo that still holds the same account.
std::shared_ptr<online::OnlineAccount> ProfileInfo::getOnlineAccount() const {
    return onlineAccount;
}
void ProfileInfo::setName(const std::u16string& value) { name = value; }
void ProfileInfo::setHostPlatform(const std::u16string& value) { hostPlatform = value; }
void ProfileInfo::setHostId(const std::u16string& value) { hostId = value; }
void ProfileInfo::setFileCount(std::uint64_t value) { fileCount = value; }
void ProfileInfo::setDataSize(std::uint64_t value) { dataSize = value; }
void ProfileInfo::setLastBackupDate(const std::u16string& value) { lastBackupDate = value; }
void ProfileInfo::setDoCrypt(bool value) { doCrypt = value; }
void ProfileInfo::setRecovery(const std::u16string& value) { recovery = value; }
void ProfileInfo::setControl(const std::string& value) { control = value; }
void ProfileInfo::setControlTest(const std::string& value) { controlTest = value; }
void ProfileInfo::setOnlineAccount(const std::shared_ptr<online::OnlineAccount>& value) {
    onlineAccount = value;
}
void ProfileInfo::setLastMailerBackupDate(const std::u16string& value) {
    lastMailerBackupDate = value;
}
void ProfileInfo::setMailerType(const std::u16string& value) { mailerType = value; }

} // namespace tvn::app
