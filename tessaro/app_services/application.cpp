/*
 * Works out where the program runs from and where its data lives, and tells observers when the
 * data folder is ready or an exit is wanted. Construction fixes the program folder, file name and
 * Windows version class; CreateAppDataPath then settles the data path, creates the folder, opens
 * the option file and only after that announces event 3. The exiting flag, the registered
 * application and the option file are process-wide objects held in function-local statics, so each
 * exists from its first use, whichever caller comes first.
 */
#include "tessaro/app_services/application.h"

#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/program_constants.h"
#include "tessaro/toolbox/registry_values.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/win32/system_info.h"

#include <array>
#include <atomic>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::atomic<bool>& ExitingFlag() {
    static std::atomic<bool> exiting{false};
    return exiting;
}

// The folder's last component looked up inside its parent (either separator).
bool FolderExists(const std::u16string& folder) {
    // With the error_code overload a missing or unreadable folder gives false instead of an
    // exception.
    if (folder.empty())
        return false;
    std::error_code error;
    return fs::is_directory(platform::ToLinuxPath(folder), error);
}

// Returns a reference to the pointer itself, so GetApplication reads and SetApplication writes the
// same slot.
IApplication*& Registered() {
    static IApplication* application = nullptr;
    return application;
}

std::u16string ExecutableName() {
    std::error_code error;
    // The link names the running binary whatever the working directory is. If it cannot be read
    // the name stays empty, and GetProgramPath then ends in a backslash.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? std::u16string() : platform::Utf8ToUtf16(executable.filename().string());
}

// "E:\TolvaneData" gives "E:"; a share such as "\\server\share\TolvaneData" has no colon in second
// place and comes back whole.
std::u16string DriveOf(const std::u16string& path) {
    return path.size() >= 2 && path[1] == u':' ? path.substr(0, 2) : path;
}

std::u16string DataFolderName() {
    if (IBrandingDealer* branding = GetBrandingDealer())
        return branding->GetDataFolderName();
    // Without a registered branding dealer a temporary default branding supplies the name, so the
    // data path can be set before any branding is registered.
    return TolvaneProBranding(1, false).GetDataFolderName();
}

} // namespace

std::u16string_view ProgramVersionText() {
    return program_constants::ProgramVersion;
}

// Only majors 5 and 6 have a class: 6.0 gives 2, 6.2 gives 3, and 10.0 falls through to 0, so a
// higher class does not simply mean a newer system.
int WindowsVersionClass(unsigned major, unsigned minor) {
    if (major == 5)
        return 1;
    if (major == 6)
        return minor == 0 ? 2 : 3;
    return 0;
}

// The folder is kept without its trailing separator because GetProgramPath puts its own backslash
// between folder and name.
IApplication::IApplication()
    : cProgramFileName(ExecutableName()),
      cProgramFolder(RemoveTrailingSeparator(platform::ToWindowsPath(platform::ProgramFolder()), u"\\")) {
    const platform::WindowsVersion version = platform::CurrentWindowsVersion();
    cWindowsVersion = WindowsVersionClass(version.major, version.minor);
}

void IApplication::SetDataPath(const std::u16string& baseFolder) {
    std::u16string folder = baseFolder;
    // The command line wins over the caller's folder: with "E:\" given and "D:\Base" passed, the
    // result is "E:\TolvaneData".
    if (const std::u16string given = CommandLine::GetInstance()->GetDataPath(); !given.empty())
        folder = given;
    if (folder.empty())
        folder = cProgramFolder;
    // A Linux path (given on the command line) takes its drive-letter form.
    if (folder.starts_with(u'/'))
        folder = RemoveTrailingSeparator(platform::ToWindowsPath(platform::ToLinuxPath(folder)), u"\\");
    // A root such as "E:\" already ends in the separator, while "D:\Base" still needs one before
    // the folder name is appended.
    if (!folder.ends_with(u'\\'))
        folder += u'\\';
    cDataPath = folder + DataFolderName();
    cDataDrive = DriveOf(cDataPath);
}

// The notification lives on this stack frame, so an observer that needs the value after the call
// must copy it.
void IApplication::Broadcast(int event, const std::u16string& value) {
    CApplicationNotification notification(event, value);
    SetChanged();
    NotifyObservers(&notification);
}

int IApplication::RequestExit() {
    Broadcast(EVENT_APP_EXIT);
    return 0;
}

int IApplication::RequestUrgentExit() {
    Broadcast(EVENT_APP_EXIT_URGENT);
    return 0;
}

int IApplication::AttachObserver(Observer* observer) {
    AddObserver(observer);
    SetChanged();
    return 0;
}

int IApplication::CreateAppDataPath(const std::u16string& baseFolder) {
    const bool existed = FolderExists(cDataPath);
    SetDataPath(baseFolder);
    // CreatePathW gets a copy, so cDataPath stays as SetDataPath left it whatever the call does
    // with its argument.
    std::u16string folder = cDataPath;
    // Both the call's result and the folder's presence must hold. On failure the option file is
    // not touched and event 3 is not sent, though cDataPath already names the new folder.
    if (CreatePathW(folder) == 0 || !FolderExists(cDataPath)) {
        // Everything the program keeps goes there: going on would lose it silently.
        if (IUserWarnings* warnings = RegisteredUserWarnings())
            warnings->WarnUser(CodeDataFolderNotCreated, 0);
        return CodeDataFolderNotCreated;
    }
    std::u16string oldFolder;
    if (!existed && ShouldIMigrateDataBase(oldFolder))
        MigrateDataBase(oldFolder);
    DeleteOldExecutable();

    COptionTolvane& options = ProgramOptionFile();
    const std::u16string optionPath = cDataPath + u"\\infos8.dat";
    // An option file that is already open is only pointed at the new path; cNewDataFolder can be
    // set only on the branch that opens it.
    if (options.isOpen()) {
        options.SetPath(optionPath);
    } else {
        std::error_code error;
        // Asked before Open, since afterwards a file that Open created could not be told from one
        // that was there already.
        const bool fileExisted = fs::exists(platform::ToLinuxPath(optionPath), error);
        if (options.Open(optionPath) == OPTION_OK && !fileExisted)
            cNewDataFolder = true;
    }
    options.Save();
    Broadcast(EVENT_APP_DATA_PATH_READY, cDataPath);
    return 0;
}

int IApplication::OnExit() {
    cState = 3;
    return 0;
}

// The base answers false and leaves the folder untouched, so MigrateDataBase runs only for a
// derived class that overrides this and fills in the old folder.
bool IApplication::ShouldIMigrateDataBase(std::u16string&) {
    return false;
}

int IApplication::MigrateDataBase(const std::u16string&) {
    return 0;
}

int IApplication::DeleteOldExecutable() {
    return 0;
}

bool IApplication::ShouldIRemoveExeFile(const std::u16string& fileName) {
    // The array size must equal the number of entries: a spare element would be an empty view,
    // which every file name starts with. Comparison is case-sensitive, which is why two spellings
    // of one name are listed.
    static constexpr std::array<std::u16string_view, 12> prefixes = {
        u"TolvaneSync_v4_", u"TolvaneSync_v5_", u"TolvaneSync_v6_", u"Tolvane_v7_",
        u"Tolvane_v8_",     u"TolvaneSync_v8_", u"PardeloSync_",    u"KeplinSync_",
        u"BrenvoSync_",     u"BrEnvoSync_",     u"Tolvane_for_Quorvin", u"OstrelSync_"};
    // These two names have no underscore after "Sync", so the prefixes below would miss them.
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
    // The mount point holding the program: its letter when it is a drive's root, else its
    // own folder, so that what is asked of the drive is asked of the program's file system.
    drive = platform::ToWindowsPath(platform::ProgramDrive());
    // "D:\" is cut to "D:", while a mount point such as "C:\proc" is left whole.
    if (drive.size() == 3 && drive[1] == u':' && drive[2] == u'\\')
        drive.resize(2);
}

// When the proxy is disabled neither argument is written; when the server value is empty, host has
// been emptied and port is unchanged.
bool IApplication::GetProxySettings(std::string& host, std::uint16_t& port) {
    static const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    if (ReadRegistryValue(HKEY_CURRENT_USER, key, u"ProxyEnable") != u"1")
        return false;
    host = platform::Utf16ToWindows1252(ReadRegistryValue(HKEY_CURRENT_USER, key, u"ProxyServer"));
    if (host.empty())
        return false;
    // The first colon decides: "http=web:3128;https=secure:3129" gives host "http=web" and port
    // 3128.
    const std::size_t colon = host.find(':');
    if (colon == std::string::npos)
        return true;
    int number = 0;
    StringToInt(host.c_str() + colon + 1, number);
    port = static_cast<std::uint16_t>(number);
    // The host is cut only after the port has been read, because the port's digits sit in the same
    // string.
    host.resize(colon);
    return true;
}

COptionTolvane& ProgramOptionFile() {
    static COptionTolvane options;
    return options;
}

bool IsApplicationExiting() {
    return ExitingFlag().load();
}

void SetApplicationExiting(bool exiting) {
    ExitingFlag().store(exiting);
}

IApplication* GetApplication() {
    return Registered();
}

// Only the pointer is stored, so the owner must pass null before the object is destroyed.
void SetApplication(IApplication* application) {
    Registered() = application;
}
