/*
 * Points the registry calls at a file in a temporary folder, fills it from export text and reads
 * single values back for the tests. The constructor selects the file and then seeds it; the
 * destructor ends the use of that file. Profile flags and marker are read from the registry on
 * each call, so they show what the code under test has written.
 */
#include "tessaro/adaptors/outlook/test_support/outlook_test_registry.h"

#include "platform/registry/registry.h"
#include "platform/registry/registry_fixture.h"
#include "tessaro/sync/outlook_profile.h"
#include "tessaro/toolbox/registry_values.h"

#include <stdexcept>

namespace tvnDB::outlook_test {

namespace {

const std::string kProfilesKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows NT\\"
                                 "CurrentVersion\\Windows Messaging Subsystem\\Profiles";
const std::u16string kExchangeKey =
    u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles"
    u"\\Outlook\\1c2d";

// The sections form a chain in which the bytes of one value name the next key: account 00000002
// holds 0a,0b, key 0a0b holds 1c,2d, and key 1c2d holds the flags. Changing one link means
// changing the next key's name, and also the paths in kExchangeKey and ProfileFlags.
std::string ProfileText() {
    const std::string profile = kProfilesKey + "\\Outlook";
    return "[" + kProfilesKey + "]\r\n\"DefaultProfile\"=\"Outlook\"\r\n\r\n" + "[" + profile +
           "\\9375CFF0413111d3B88A00104B2A6676]\r\n"
           "\"{ED475418-B0D6-11D2-8C3B-00104B2A6676}\"=hex:02,00,00,00\r\n\r\n" +
           "[" + profile + "\\9375CFF0413111d3B88A00104B2A6676\\00000002]\r\n"
           "\"clsid\"=\"{ED475414-B0D6-11D2-8C3B-00104B2A6676}\"\r\n"
           "\"Service UID\"=hex:0a,0b\r\n\r\n" +
           "[" + profile + "\\0a0b]\r\n\"01023d0d\"=hex:1c,2d\r\n\r\n" + "[" + profile +
           "\\1c2d]\r\n\"001e6602\"=\"exchange.example.org\"\r\n"
           "\"00036623\"=hex:07,00,00,00\r\n\r\n";
}

} // namespace

OutlookTestRegistry::OutlookTestRegistry(const std::string& mailClient) {
    // The file has to be selected before Seed runs, or the text would not go into this test's
    // registry.
    platform::UseRegistryFile(cFolder.path() / "registry.reg");
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n" + ProfileText();
    if (!mailClient.empty())
        text += "[HKEY_LOCAL_MACHINE\\Software\\Clients\\Mail]\r\n@=\"" + mailClient + "\"\r\n\r\n";
    Seed(text);
}

OutlookTestRegistry::~OutlookTestRegistry() {
    platform::UseRegistryFile({});
}

void OutlookTestRegistry::Seed(const std::string& exportText) const {
    std::string text = exportText;
    // rfind from position 0 tests for a prefix, so callers may pass bare sections without the
    // header line.
    if (text.rfind("Windows Registry Editor", 0) != 0)
        text = "Windows Registry Editor Version 5.00\r\n\r\n" + text;
    if (!platform::SeedRegistry(text))
        throw std::runtime_error("registry seed not understood");
}

std::uint32_t OutlookTestRegistry::ProfileFlags() const {
    BYTE bytes[8] = {};
    const int read = ReadBinaryRegistryValue(
        HKEY_CURRENT_USER,
        "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles"
        "\\Outlook\\1c2d",
        "00036623", bytes, sizeof(bytes));
    if (read != 4)
        throw std::runtime_error("no profile flags");
    // The lowest byte comes first: 07,00,00,00 gives 0x7. The last byte is cast before its shift
    // because 24 places would reach the sign bit of an int.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void OutlookTestRegistry::SetProfileFlags(std::uint32_t flags) const {
    WriteRegistryValue(HKEY_CURRENT_USER, kExchangeKey, u"00036623", flags);
}

// A missing key and a missing value both give an empty result.
std::optional<std::uint32_t> OutlookTestRegistry::Marker() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kProfileMarkerKey, 0, KEY_READ, &key) != 0)
        return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LONG result = RegQueryValueExW(key, kProfileMarkerValue, nullptr, nullptr,
                                         reinterpret_cast<LPBYTE>(&value), &size);
    // Closed before the result is looked at, so that both ways out release the key.
    RegCloseKey(key);
    if (result != 0)
        return std::nullopt;
    return value;
}

OutlookProfileAccess EngineProfileAccess() {
    OutlookProfileAccess access;
    access.SetHTTPFirstFlags = [] { return tvnSync::COutlookProfile().SetHTTPFirstFlags(); };
    access.RestoreHTTPFlags = [](std::uint32_t flags) {
        tvnSync::COutlookProfile().RestoreHTTPFlags(flags);
    };
    return access;
}

} // namespace tvnDB::outlook_test
