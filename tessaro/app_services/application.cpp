#include "tessaro/app_services/application.h"

#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/program_constants.h"
#include "tessaro/toolbox/registry_values.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/win32/system_info.h"

#include <array>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

IApplication*& Registered() {
    static IApplication* application = nullptr;
    return application;
}

std::u16string ExecutableName() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::u16string() : platform::Utf8ToUtf16(executable.filename().string());
}

std::u16string DriveOf(const std::u16string& path) {
    return path.size() >= 2 && path[1] == u':' ? path.substr(0, 2) : path;
}

std::u16string DataFolderName() {
    if (IBrandingDealer* branding = GetBrandingDealer())
        return branding->GetDataFolderName();
    return TolvaneProBranding(1, false).GetDataFolderName();
}

} // namespace

std::u16string_view ProgramVersionText() {
    return program_constants::ProgramVersion;
}

int WindowsVersionClass(unsigned major, unsigned minor) {
    if (major == 5)
        return 1;
    if (major == 6)
        return minor == 0 ? 2 : 3;
    return 0;
}

IApplication::IApplication()
    : cProgramFileName(ExecutableName()),
      cProgramFolder(RemoveTrailingSeparator(platform::ToWindowsPath(platform::ProgramFolder()), u"\\")) {
    const platform::WindowsVersion version = platform::CurrentWindowsVersion();
    cWindowsVersion = WindowsVersionClass(version.major, version.minor);
}

void IApplication::SetDataPath(const std::u16string& baseFolder) {
    std::u16string folder = baseFolder;
    if (const std::u16string given = CommandLine::GetInstance()->GetDataPath(); !given.empty())
        folder = given;
    if (folder.empty())
        folder = cProgramFolder;
    if (!folder.ends_with(u'\\'))
        folder += u'\\';
    cDataPath = folder + DataFolderName();
    cDataDrive = DriveOf(cDataPath);
}

bool IApplication::ShouldIRemoveExeFile(const std::u16string& fileName) {
    static constexpr std::array<std::u16string_view, 12> prefixes = {
        u"TolvaneSync_v4_", u"TolvaneSync_v5_", u"TolvaneSync_v6_", u"Tolvane_v7_",
        u"Tolvane_v8_",     u"TolvaneSync_v8_", u"PardeloSync_",    u"KeplinSync_",
        u"BrenvoSync_",     u"BrEnvoSync_",     u"Tolvane_for_Quorvin", u"OstrelSync_"};
    if (fileName == u"PardeloSync.exe" || fileName == u"KeplinSync.exe")
        return true;
    for (std::u16string_view prefix : prefixes) {
        if (fileName.starts_with(prefix))
            return true;
    }
    return false;
}

std::u16string IApplication::GetProgramPath() {
    return cProgramFolder + u"\\" + cProgramFileName;
}

void IApplication::GetProgramDrive(std::u16string& drive) {
    drive = DriveOf(platform::ToWindowsPath(platform::ProgramDrive()));
}

bool IApplication::GetProxySettings(std::string& host, std::uint16_t& port) {
    static const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    if (ReadRegistryValue(HKEY_CURRENT_USER, key, u"ProxyEnable") != u"1")
        return false;
    host = platform::Utf16ToWindows1252(ReadRegistryValue(HKEY_CURRENT_USER, key, u"ProxyServer"));
    if (host.empty())
        return false;
    const std::size_t colon = host.find(':');
    if (colon == std::string::npos)
        return true;
    int number = 0;
    StringToInt(host.c_str() + colon + 1, number);
    port = static_cast<std::uint16_t>(number);
    host.resize(colon);
    return true;
}

IApplication* GetApplication() {
    return Registered();
}

void SetApplication(IApplication* application) {
    Registered() = application;
}
