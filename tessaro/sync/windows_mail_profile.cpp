/*
 * Construction does the whole load: registry values give a path, the path gives an XML file, and
 * its elements become a table of name and text. The getters only look into that table, so later
 * changes to the registry or the file don't show in an existing object. A failed load raises no
 * error here: the table stays empty and the getters fall back to their defaults. Numbers stay
 * hexadecimal text in the table and are converted at each call.
 */
#include "tessaro/sync/windows_mail_profile.h"

#include "platform/places/places.h"
#include "platform/registry/registry.h"
#include "platform/text/encoding.h"
#include "platform/win32/system_info.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/xml/closed_dom_parser.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace tvnSync {

namespace {

namespace xml = xercesc;

// ParseWinMailProfile answers these codes. kMissing covers an absent file as well as a document
// without the expected root element.
constexpr int kMissing = 0x10004;
constexpr int kXmlFailure = 0x10094;
constexpr int kDomFailure = 0x10096;
constexpr int kOtherFailure = 0x1008f;

// A null pointer from the DOM becomes an empty string, because building a std::u16string from null
// is undefined.
std::u16string Text(const XMLCh* text) {
    return text ? std::u16string(text) : std::u16string();
}

// Initialises the XML library for one file and shuts it down again, whatever happens.
class XmlLibrary {
public:
    // Must outlive every parser and DOM object. ParseWinMailProfile creates it before calling
    // ReadProperties, whose parser is therefore destroyed before Terminate runs.
    XmlLibrary() { xml::XMLPlatformUtils::Initialize("en_US"); }
    ~XmlLibrary() { xml::XMLPlatformUtils::Terminate(); }
    XmlLibrary(const XmlLibrary&) = delete;
    XmlLibrary& operator=(const XmlLibrary&) = delete;
};

// Skips comments, processing instructions and the document type, which may stand before the root
// element.
xml::DOMElement* FirstElement(xml::DOMNode* parent) {
    for (xml::DOMNode* node = parent->getFirstChild(); node; node = node->getNextSibling()) {
        if (node->getNodeType() == xml::DOMNode::ELEMENT_NODE)
            return static_cast<xml::DOMElement*>(node);
    }
    return nullptr;
}

// Fills the table from the direct children of the root. An empty key list accepts every name;
// otherwise only listed names get in.
int ReadProperties(const std::filesystem::path& file, const std::list<std::u16string>& keys,
                   std::map<std::u16string, std::u16string>& properties) {
    // The account file is the user's data: read as every document from outside is.
    xml::XercesDOMParser parser;
    xml::SecurityManager limits;
    CloseDomParser(parser, limits);
    parser.parse(file.string().c_str());
    // A file that cannot be parsed gives no properties, not the part read before the error.
    if (parser.getErrorCount() > 0)
        return kXmlFailure;
    // The parser owns the document, so names and values are copied into strings before this
    // function returns.
    xml::DOMDocument* document = parser.getDocument();
    if (!document)
        return kMissing;
    xml::DOMElement* root = FirstElement(document);
    if (!root || Text(root->getTagName()) != u"MessageAccount")
        return kMissing;
    for (xml::DOMNode* node = root->getFirstChild(); node; node = node->getNextSibling()) {
        if (node->getNodeType() != xml::DOMNode::ELEMENT_NODE)
            continue;
        const std::u16string name = Text(node->getNodeName());
        const std::u16string value = Text(node->getTextContent());
        // An empty element counts as absent, so its getter uses the default: an empty POP3_Port
        // gives 110. A later element of the same name with text can still fill the entry.
        if (value.empty())
            continue;
        if (!keys.empty() && std::find(keys.begin(), keys.end(), name) == keys.end())
            continue;
        // The first element of a name counts.
        properties.emplace(name, value);
    }
    return 0;
}

} // namespace

// Extraction answers 0 even when the registry has no values, so the file check in the parse step
// decides whether anything is loaded. The parse result is dropped, and cPath keeps the path tried.
CWindowsMailProfile::CWindowsMailProfile() {
    cMailerType = MailerWindowsMail;
    if (ExtractWinMailProfile(cPath) == 0)
        ParseWinMailProfile(cPath);
}

// Assigning a profile of another mailer type changes nothing, since only a CWindowsMailProfile has
// the table to copy.
CMailerProfile& CWindowsMailProfile::operator=(const CMailerProfile& copy) {
    if (const auto* windowsMail = dynamic_cast<const CWindowsMailProfile*>(&copy))
        return operator=(*windowsMail);
    return *this;
}

// Copies member by member, so a new field must be added here too; the defaulted copy constructor
// picks it up by itself.
CWindowsMailProfile& CWindowsMailProfile::operator=(const CWindowsMailProfile& copy) {
    cMailerType = copy.cMailerType;
    cPath = copy.cPath;
    cOpen = copy.cOpen;
    cProperties = copy.cProperties;
    cKeyList = copy.cKeyList;
    return *this;
}

std::u16string CWindowsMailProfile::GetCurrentUserRegValue(const std::u16string& keyPath,
                                                           const std::u16string& valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char16_t buffer[130] = {};
    // The size is in bytes: 130 characters of 2 bytes each. A larger value makes the query fail,
    // and the result is empty.
    DWORD size = 260;
    const LONG read = RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(buffer), &size);
    // Closed before the result is judged, so the failure path releases the key as well.
    RegCloseKey(key);
    if (read != ERROR_SUCCESS)
        return {};
    // Registry strings may be stored without a terminator. The zeroed buffer ends short ones, and
    // this line ends one that fills all 130 places.
    buffer[129] = u'\0';
    return std::u16string(buffer);
}

std::u16string CWindowsMailProfile::GetStoreRootPath() {
    std::u16string root =
        GetCurrentUserRegValue(u"Software\\Microsoft\\Windows Mail", u"Store Root");
    if (root.find(u"%USERPROFILE%") == std::u16string::npos)
        return root;
    // Expands the variable by hand. The placeholder has 13 characters, so with a home of
    // C:\Users\zoe the root %USERPROFILE%\Mail becomes C:\Users\zoe\Mail.
    char16_t profile[261] = {};
    const DWORD length = GetEnvironmentVariableW(u"USERPROFILE", profile, 261);
    // The call returns 0 for an unset variable and the needed size, above 260, when the buffer is
    // too small. Both leave home empty.
    const std::u16string home = length > 0 && length < 261 ? std::u16string(profile) : u"";
    return home + (root.size() > 13 ? root.substr(13) : u"");
}

std::u16string CWindowsMailProfile::GetDefUserProfile() {
    return GetCurrentUserRegValue(u"Software\\Microsoft\\IAM", u"Default Mail Account");
}

// With the root C:\Mail and the account a.oeaccount the path is C:\Mail\Local Folders\a.oeaccount.
int CWindowsMailProfile::ExtractWinMailProfile(std::u16string& path) {
    path =
        AddTrailingSeparator(GetStoreRootPath(), u"\\") + u"Local Folders\\" + GetDefUserProfile();
    return 0;
}

int CWindowsMailProfile::ParseWinMailProfile(const std::u16string& path) {
    const std::filesystem::path file = platform::ToLinuxPath(path);
    std::error_code error;
    // Without an account name the path stops at the folder, which is no regular file and so is
    // refused too. The error_code overload keeps a failing lookup from throwing, and the XML
    // library isn't started for nothing.
    if (file.empty() || !std::filesystem::is_regular_file(file, error))
        return kMissing;
    XmlLibrary library;
    int result = 0;
    cOpen = true;
    try {
        // Read into a local table first, so a failed or interrupted read leaves cProperties as it
        // was.
        std::map<std::u16string, std::u16string> properties;
        result = ReadProperties(file, cKeyList, properties);
        if (result == 0)
            cProperties = std::move(properties);
    } catch (const xml::XMLException&) {
        result = kXmlFailure;
    } catch (const xml::DOMException&) {
        result = kDomFailure;
    } catch (...) {
        result = kOtherFailure;
    }
    cOpen = false;
    return result;
}

int CWindowsMailProfile::GetProperty(const std::u16string& name, std::u16string& text) const {
    const auto found = cProperties.find(name);
    if (found == cProperties.end())
        return 1;
    text = found->second;
    return 0;
}

// GetProperty leaves text alone when the name is absent, so the default set beforehand survives.
std::u16string CWindowsMailProfile::GetPropertyString(const std::u16string& name,
                                                      const std::u16string& defaultText) const {
    std::u16string text = defaultText;
    GetProperty(name, text);
    return text;
}

// Reads the text as hexadecimal: "10" gives 16. Absent properties and text without leading
// hexadecimal digits give 0.
std::uint32_t CWindowsMailProfile::GetPropertyULong(const std::u16string& name) const {
    return static_cast<std::uint32_t>(
        std::strtoul(platform::Utf16ToUtf8(GetPropertyString(name)).c_str(), nullptr, 16));
}

bool CWindowsMailProfile::GetPropertyBool(const std::u16string& name) const {
    return GetPropertyULong(name) != 0;
}

// "3e3" gives "995", and text without digits gives "0". The value is narrowed to a signed 32-bit
// number, so where long has 64 bits "ffffffff" gives "-1".
std::u16string CWindowsMailProfile::FromHex(const std::u16string& text) {
    const long value = std::strtol(platform::Utf16ToUtf8(text).c_str(), nullptr, 16);
    return platform::Utf8ToUtf16(std::to_string(static_cast<std::int32_t>(value)));
}

std::u16string CWindowsMailProfile::GetAccountName() const {
    return GetPropertyString(u"Account_Name");
}

std::u16string CWindowsMailProfile::GetDisplayName() const {
    return GetPropertyString(u"SMTP_Display_Name");
}

std::u16string CWindowsMailProfile::GetSMTP_DisplayName() const {
    return GetPropertyString(u"SMTP_Display_Name");
}

std::u16string CWindowsMailProfile::GetEmail() const {
    return GetPropertyString(u"SMTP_Email_Address");
}

std::u16string CWindowsMailProfile::GetPOP3_User() const {
    return GetPropertyString(u"POP3_User_Name");
}

std::u16string CWindowsMailProfile::GetPOP3_Server() const {
    return GetPropertyString(u"POP3_Server");
}

// Defaults pass through FromHex as well, so they must be written in hexadecimal: 6e is 110.
std::u16string CWindowsMailProfile::GetPOP3_Port() const {
    return FromHex(GetPropertyString(u"POP3_Port", u"6e"));
}

std::u16string CWindowsMailProfile::GetPOP3_UseSSL() const {
    return FromHex(GetPropertyString(u"POP3_Secure_Connection", u"0"));
}

bool CWindowsMailProfile::GetPOP3_LeaveOnServer() const {
    return GetPropertyBool(u"Leave_Mail_On_Server");
}

bool CWindowsMailProfile::GetPOP3_DeleteOnDeleteTrash() const {
    return GetPropertyBool(u"Remove_When_Deleted");
}

// Expire_Days can hold a number while expiry is switched off, so the switch is asked first; 0
// stands for no expiry.
std::uint32_t CWindowsMailProfile::GetPOP3_DeleteAfterNDays() const {
    if (!GetPropertyBool(u"Remove_When_Expired"))
        return 0;
    return GetPropertyULong(u"Expire_Days");
}

// Compares the converted number, so "00000000" also counts as 0. Any other value, such as 2, gives
// "1".
std::u16string CWindowsMailProfile::GetSMTP_UseAuth() const {
    return FromHex(GetPropertyString(u"SMTP_Use_Sicily", u"0")) != u"0" ? u"1" : u"0";
}

std::u16string CWindowsMailProfile::GetSMTP_Server() const {
    return GetPropertyString(u"SMTP_Server");
}

// The default 19 is hexadecimal for port 25.
std::u16string CWindowsMailProfile::GetSMTP_Port() const {
    return FromHex(GetPropertyString(u"SMTP_Port", u"19"));
}

std::u16string CWindowsMailProfile::GetSMTP_UseSSL() const {
    return FromHex(GetPropertyString(u"SMTP_Secure_Connection", u"0"));
}

// The setting picks the log-on name: 0 gives none, 1 the separate SMTP name, and any other value
// the POP3 name.
std::u16string CWindowsMailProfile::GetSMTP_User() const {
    const std::u16string sicily = FromHex(GetPropertyString(u"SMTP_Use_Sicily", u"0"));
    if (sicily == u"0")
        return {};
    if (sicily == u"1")
        return GetPropertyString(u"SMTP_User_Name");
    return GetPropertyString(u"POP3_User_Name");
}

} // namespace tvnSync
