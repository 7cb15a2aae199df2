/*
 * Turns the crawler's settings and run state into XML archive texts and back, and moves those
 * texts between memory and the home folder. The writing and reading functions walk the same items
 * in the same order, so a change to one needs the matching change in the other. A save builds its
 * text under the shared lock and writes the file after letting go of it. A load parses into a
 * local object and replaces the process-wide one once parsing has succeeded, so a bad file leaves
 * the loaded settings alone. Run options are laid over the settings around each load, and both
 * passwords pass through a Blowfish step.
 */
#include "kessaro_crawler/crawler/crawler_config.h"

#include "kessaro_crawler/crawler/command_line.h"
#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "platform/win32/system_info.h"

#include <cryptopp/blowfish.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace tvn::crawler {

namespace {

// The version comes from the struct's own constant and ends up as the version attribute of the top
// element, where the reader's version tests find it again; for the configuration that is 12.
constexpr ArchiveClass ConfigurationClass{"Configuration", Configuration::ClassVersion, true};
constexpr ArchiveClass RuntimeClass{"RuntimeConfiguration", RuntimeConfiguration::ClassVersion, true};
constexpr ArchiveClass IntPairClass{"pair<int,int>", 0, false};
constexpr ArchiveClass ExtensionMapClass{"map<wstring,int>", 0, false};
constexpr ArchiveClass ExtensionPairClass{"pair<const wstring,int>", 0, false};
constexpr ArchiveClass CharListClass{"vector<char>", 0, false};

constexpr std::int64_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();

// The stored password buffer: 127 characters and the terminating zero.
constexpr std::size_t CipheredBytes = 256;

// The bounds passed along are those of the 32-bit target, so the cast loses nothing for a value
// within them.
std::int32_t ReadInt32(XmlArchiveReader& archive, std::u16string_view name) {
    return static_cast<std::int32_t>(archive.Integer(name, Int32Min, Int32Max));
}

// Falls back to a fixed name when the system call fails or reports an empty name, so the PC field
// starts out filled in either case.
std::u16string ComputerName() {
    char16_t buffer[16] = {};
    // Windows limits this name to 15 characters, and the sixteenth unit takes the terminating
    // zero.
    DWORD size = 16;
    if (!GetComputerNameW(buffer, &size) || size == 0)
        return u"UNKNOWN_PC";
    // On success the call has changed size from the buffer's capacity to the length without the
    // zero.
    return std::u16string(buffer, size);
}

void SavePair(XmlArchiveWriter& archive, std::u16string_view name, const std::pair<std::int32_t, std::int32_t>& value) {
    archive.BeginObject(name, IntPairClass);
    archive.Integer(u"first", value.first);
    archive.Integer(u"second", value.second);
    archive.End(name);
}

// Fills the pair in place, so an exception after the first number leaves it half changed. The
// caller passes a field of a local object that is dropped in that case.
void LoadPair(XmlArchiveReader& archive, std::u16string_view name, std::pair<std::int32_t, std::int32_t>& value) {
    archive.BeginObject(name, IntPairClass);
    value.first = ReadInt32(archive, u"first");
    value.second = ReadInt32(archive, u"second");
    archive.End(name);
}

// The count goes before the items because the reader loops by it. The map is walked in key order,
// so iso = 3 and avi = -2 are written with avi first, whatever order they were added in.
void SaveExtensions(XmlArchiveWriter& archive, const std::map<std::u16string, std::int32_t>& value) {
    archive.BeginObject(u"ExtensionsLowered", ExtensionMapClass);
    archive.Unsigned(u"count", value.size());
    for (const auto& [extension, lowering] : value) {
        archive.BeginObject(u"item", ExtensionPairClass);
        archive.String(u"first", extension);
        archive.Integer(u"second", lowering);
        archive.End(u"item");
    }
    archive.End(u"ExtensionsLowered");
}

void LoadExtensions(XmlArchiveReader& archive, std::map<std::u16string, std::int32_t>& value) {
    archive.BeginObject(u"ExtensionsLowered", ExtensionMapClass);
    const std::uint64_t count = archive.Count(true);
    // Collected apart and moved over at the end, so the caller's map is replaced as a whole and
    // does not mix old entries with loaded ones.
    std::map<std::u16string, std::int32_t> items;
    for (std::uint64_t i = 0; i < count; ++i) {
        archive.BeginObject(u"item", ExtensionPairClass);
        // The key needs its own statement: in an assignment the right side is evaluated first, so
        // reading it inside the brackets below would ask for "second" before "first".
        std::u16string extension = archive.String(u"first");
        // A repeated extension keeps its last value: avi = 1 followed by avi = 2 ends as 2.
        items[std::move(extension)] = ReadInt32(archive, u"second");
        archive.End(u"item");
    }
    value = std::move(items);
    archive.End(u"ExtensionsLowered");
}

// Stores 256 items whatever the password's length, so an empty password and one of 127 characters
// have the same count.
void SaveCiphered(XmlArchiveWriter& archive, std::u16string_view name, const std::u16string& password,
                  std::string_view key) {
    std::array<char, CipheredBytes> stored{};
    // A value too long for the buffer is refused by the setters' callers;
    // here it is stored empty rather than cut into a different password.
    if (!CipherPassword(password, key, stored))
        CipherPassword(u"", key, stored);
    archive.BeginObject(name, CharListClass);
    archive.Unsigned(u"count", stored.size());
    for (char byte : stored)
        archive.Char(u"item", byte);
    archive.End(name);
}

// Up to version 10 a password is a plain string item; from version 11 on it is a list of 256
// ciphered bytes. Both forms come back as plain text, and the next save writes the ciphered form.
std::u16string LoadPassword(XmlArchiveReader& archive, std::u16string_view name, unsigned version,
                            std::string_view key) {
    if (version <= 10)
        return archive.String(name);
    archive.BeginArray(name, CharListClass);
    // The count is checked before any byte is read, since the loop below fills a buffer of fixed
    // size and the closing tag must follow its last item.
    if (archive.Count(false) != CipheredBytes)
        throw ArchiveError("ciphered value of an unexpected length");
    std::array<char, CipheredBytes> stored{};
    for (char& byte : stored)
        byte = archive.Char(u"item");
    archive.End(name);
    return DecipherPassword(stored, key);
}

// The home folder in Windows form, "\" + name.
std::u16string HomeFile(const char* name) {
    // The range constructor widens each char to one UTF-16 unit, which is right for the ASCII file
    // names passed here.
    return GetDataFolder() + u"\\" + std::u16string(name, name + std::char_traits<char>::length(name));
}

} // namespace

// Takes at most 127 units: they fill 254 bytes and leave two zero bytes, the zero unit at which
// DecipherPassword stops. On false the output buffer has not been touched.
bool CipherPassword(std::u16string_view password, std::string_view key, std::array<char, 256>& out) {
    if (password.size() >= CipheredBytes / 2)
        return false;
    // The zero fill is both the padding and the terminator, so nothing has to be appended after
    // the copy.
    std::array<unsigned char, CipheredBytes> plain{};
    for (std::size_t i = 0; i < password.size(); ++i) {
        // Low byte first: the euro sign, 0x20AC, becomes AC and then 20.
        plain[2 * i] = static_cast<unsigned char>(password[i] & 0xff);
        plain[2 * i + 1] = static_cast<unsigned char>(password[i] >> 8);
    }
    // The key's characters are used directly as key bytes. Blowfish takes 4 to 56 of them, and
    // Crypto++ throws for a key outside that range.
    CryptoPP::BlowfishEncryption cipher(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
    // 256 bytes make 32 blocks of 8, each ciphered by itself, with nothing carried from one to the
    // next.
    for (std::size_t block = 0; block < CipheredBytes; block += CryptoPP::Blowfish::BLOCKSIZE)
        cipher.ProcessBlock(plain.data() + block, reinterpret_cast<CryptoPP::byte*>(out.data()) + block);
    return true;
}

// There is no check value in the stored bytes, so a wrong key yields some other text and not an
// error.
std::u16string DecipherPassword(const std::array<char, 256>& stored, std::string_view key) {
    std::array<unsigned char, CipheredBytes> plain{};
    CryptoPP::BlowfishDecryption cipher(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
    for (std::size_t block = 0; block < CipheredBytes; block += CryptoPP::Blowfish::BLOCKSIZE)
        cipher.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(stored.data()) + block, plain.data() + block);
    std::u16string text;
    for (std::size_t i = 0; i < CipheredBytes; i += 2) {
        // Puts the unit together in the byte order used for storing: AC and 20 give 0x20AC again.
        // If no zero unit turns up, the loop ends after 128 units.
        const auto unit = static_cast<char16_t>(plain[i] | (plain[i + 1] << 8));
        if (unit == 0)
            break;
        text += unit;
    }
    return text;
}

// The server domain is copied from Settings() at this moment, so a later change there does not
// reach objects that already exist. ReadConfigurationText also starts from this constructor, which
// is where items absent from older files get their values.
Configuration::Configuration()
    : baseServerDomain(Settings().baseServerDomain), localeName(u"en-US"), PC(ComputerName()) {
    // With no folder from the system the list stays empty, so it does not start with an empty
    // path.
    if (auto folder = GetApplicationDataFolder(); !folder.empty())
        FoldersToBackup.push_back(std::move(folder));
}

// Writes the current class version with its full set of items, even for settings that came from an
// older file, so the next save brings such a file up to date. The order of the calls is the file
// format.
std::u16string ConfigurationText(const Configuration& c, const ConfigurationSettings& settings) {
    XmlArchiveWriter archive;
    archive.BeginTop(u"Configuration", ConfigurationClass);
    // Two placeholder dates hold the first two positions; the reader loads both into a variable it
    // does not use.
    SaveItem(archive, u"dummy", DateTime{});
    SaveItem(archive, u"dummy", DateTime{});
    archive.Integer(u"HttpTimeoutMs", c.HttpTimeoutMs);
    archive.Unsigned(u"FileLimitNew", c.FileLimitNew);
    // A constant in the place of a former position in the format; the reader consumes the number
    // and drops it.
    archive.Integer(u"CultureID", 0);
    archive.Bool(u"BackupRemovableDevices", c.BackupRemovableDevices);
    SavePair(archive, u"MainFormLocation", c.MainFormLocation);
    SavePair(archive, u"MainFormSize", c.MainFormSize);
    SaveItem(archive, u"InstalledDevices", c.InstalledDevices);
    archive.Bool(u"MainWindowMaximized", c.MainWindowMaximized);
    archive.String(u"HotkeyLetter", c.HotkeyLetter);
    archive.Bool(u"HotkeyDoubleModifier", c.HotkeyDoubleModifier);
    SaveItem(archive, u"dateOfLastAccountStatusPrompt", c.dateOfLastAccountStatusPrompt);
    archive.Bool(u"ShowingTipsPane", c.ShowingTipsPane);
    SaveExtensions(archive, c.ExtensionsLowered);
    SaveItem(archive, u"BackupStatistics1", c.BackupStatistics1);
    SaveItem(archive, u"ExcludeFolders", c.ExcludeFolders);
    SaveItem(archive, u"FoldersToBackup", c.FoldersToBackup);
    SaveCiphered(archive, u"PassWord", c.PassWord, settings.configurationCipherKey);
    archive.String(u"PC", c.PC);
    archive.String(u"UserName", c.UserName);
    archive.String(u"serverPrefix", c.serverPrefix);
    archive.Bool(u"ExcludeRemoteFolders", c.ExcludeRemoteFolders);
    archive.Bool(u"foldersChangedFromCommandline", c.foldersChangedFromCommandline);
    archive.String(u"ProxyUsername", c.ProxyUsername);
    SaveCiphered(archive, u"ProxyPassword", c.ProxyPassword, settings.configurationCipherKey);
    // Repeats the value of ThrottleManualNew under the older item name. The reader takes the value
    // from the later item and ignores this one.
    archive.Integer(u"ThrottleManual", c.ThrottleManualNew);
    archive.Bool(u"singleBackupFolder", c.singleBackupFolder);
    archive.String(u"currentSingleFolder", c.currentSingleFolder);
    archive.Integer(u"ThrottleManualNew", c.ThrottleManualNew);
    archive.Integer(u"verboseModeStatus", c.verboseModeStatus);
    archive.String(u"caCertPath", c.caCertPath);
    SaveItem(archive, u"ExtensionsToBackupOnlyNoDotLowercase", c.ExtensionsToBackupOnlyNoDotLowercase);
    archive.Bool(u"closeServiceWhenUICloses", c.closeServiceWhenUICloses);
    archive.Bool(u"RunAsService", c.RunAsService);
    archive.String(u"baseServerDomain", c.baseServerDomain);
    archive.Integer(u"backupMode", c.backupMode);
    archive.String(u"localeName", c.localeName);
    // Fixed to false and dropped on reading; the setting in use is the separate item after it.
    archive.Bool(u"enableFileSystemWatch", false);
    // A further item belongs after this one, together with a higher ClassVersion and a version
    // test at the same place in the reader. The two dump flags are left out because they last for
    // one run.
    archive.Bool(u"enable2FileSystemWatch", c.enable2FileSystemWatch);
    archive.End(u"Configuration");
    return archive.Finish();
}

// Builds a fresh object and returns it whole; when the archive raises an error, the partly filled
// object is lost with it.
Configuration ReadConfigurationText(std::u16string_view text, const ConfigurationSettings& settings) {
    XmlArchiveReader archive(text);
    const unsigned version = archive.BeginTop(u"Configuration", ConfigurationClass);
    Configuration c;
    DateTime ignored;
    LoadItem(archive, u"dummy", ignored);
    LoadItem(archive, u"dummy", ignored);
    c.HttpTimeoutMs = ReadInt32(archive, u"HttpTimeoutMs");
    c.FileLimitNew = archive.Unsigned(u"FileLimitNew");
    // Read without being stored, because the items are taken in the order they were written and
    // this one stands in between.
    ReadInt32(archive, u"CultureID");
    c.BackupRemovableDevices = archive.Bool(u"BackupRemovableDevices");
    LoadPair(archive, u"MainFormLocation", c.MainFormLocation);
    LoadPair(archive, u"MainFormSize", c.MainFormSize);
    LoadItem(archive, u"InstalledDevices", c.InstalledDevices);
    c.MainWindowMaximized = archive.Bool(u"MainWindowMaximized");
    c.HotkeyLetter = archive.String(u"HotkeyLetter");
    c.HotkeyDoubleModifier = archive.Bool(u"HotkeyDoubleModifier");
    LoadItem(archive, u"dateOfLastAccountStatusPrompt", c.dateOfLastAccountStatusPrompt);
    c.ShowingTipsPane = archive.Bool(u"ShowingTipsPane");
    LoadExtensions(archive, c.ExtensionsLowered);
    LoadItem(archive, u"BackupStatistics1", c.BackupStatistics1);
    LoadItem(archive, u"ExcludeFolders", c.ExcludeFolders);
    LoadItem(archive, u"FoldersToBackup", c.FoldersToBackup);
    c.PassWord = LoadPassword(archive, u"PassWord", version, settings.configurationCipherKey);
    c.PC = archive.String(u"PC");
    c.UserName = archive.String(u"UserName");
    c.serverPrefix = archive.String(u"serverPrefix");
    c.ExcludeRemoteFolders = archive.Bool(u"ExcludeRemoteFolders");
    c.foldersChangedFromCommandline = archive.Bool(u"foldersChangedFromCommandline");
    c.ProxyUsername = archive.String(u"ProxyUsername");
    c.ProxyPassword = LoadPassword(archive, u"ProxyPassword", version, settings.configurationCipherKey);
    // Dropped even for a version 1 file, which has no later throttle item: such a file loads with
    // the default 99, whatever number stands here.
    ReadInt32(archive, u"ThrottleManual");
    c.singleBackupFolder = archive.Bool(u"singleBackupFolder");
    c.currentSingleFolder = archive.String(u"currentSingleFolder");
    // From here on each test names the version that brought the item in. A version 3 file, for
    // example, gives the throttle, verbose mode and certificate path, and every later field keeps
    // its constructor value.
    if (version >= 2)
        c.ThrottleManualNew = ReadInt32(archive, u"ThrottleManualNew");
    if (version >= 3) {
        c.verboseModeStatus = ReadInt32(archive, u"verboseModeStatus");
        c.caCertPath = archive.String(u"caCertPath");
    }
    if (version >= 4)
        LoadItem(archive, u"ExtensionsToBackupOnlyNoDotLowercase", c.ExtensionsToBackupOnlyNoDotLowercase);
    if (version >= 5)
        c.closeServiceWhenUICloses = archive.Bool(u"closeServiceWhenUICloses");
    if (version >= 6)
        c.RunAsService = archive.Bool(u"RunAsService");
    if (version >= 7)
        c.baseServerDomain = archive.String(u"baseServerDomain");
    if (version >= 8)
        c.backupMode = ReadInt32(archive, u"backupMode");
    if (version >= 9)
        c.localeName = archive.String(u"localeName");
    if (version >= 10)
        archive.Bool(u"enableFileSystemWatch");
    // Version 11 has no item of its own; it changed how the passwords are stored. Files of
    // versions 10 and 11 therefore leave this setting at true.
    if (version >= 12)
        c.enable2FileSystemWatch = archive.Bool(u"enable2FileSystemWatch");
    archive.End(u"Configuration");
    archive.Finish();
    return c;
}

std::u16string RuntimeConfigurationText(const RuntimeConfiguration& r) {
    XmlArchiveWriter archive;
    archive.BeginTop(u"RuntimeConfiguration", RuntimeClass);
    SaveItem(archive, u"FoldersToBackup", r.FoldersToBackup);
    archive.String(u"UserName", r.UserName);
    archive.Integer(u"StatusRunning", r.StatusRunning);
    archive.End(u"RuntimeConfiguration");
    return archive.Finish();
}

RuntimeConfiguration ReadRuntimeConfigurationText(std::u16string_view text) {
    XmlArchiveReader archive(text);
    const unsigned version = archive.BeginTop(u"RuntimeConfiguration", RuntimeClass);
    RuntimeConfiguration r;
    LoadItem(archive, u"FoldersToBackup", r.FoldersToBackup);
    r.UserName = archive.String(u"UserName");
    // A version 1 file ends before this item, and the status stays 0.
    if (version >= 2)
        r.StatusRunning = ReadInt32(archive, u"StatusRunning");
    archive.End(u"RuntimeConfiguration");
    archive.Finish();
    return r;
}

// Text is converted to bytes first, then written to a replacement that takes the old file's place
// at the commit. Each early return skips the commit, which is what keeps the old file.
bool WriteArchiveFile(const std::u16string& path, std::u16string_view text, bool withNul) {
    const std::string bytes = ArchiveBytes(text, withNul);
    // Mode 0600 limits the file to its owner, as it holds the passwords.
    platform::ReplacingFile file(platform::ToLinuxPath(path), 0600);
    if (!file.valid() || file.Write(bytes.data(), bytes.size()) != bytes.size())
        return false;
    return file.Commit() == platform::ReplacingFile::Outcome::Done;
}

std::u16string ReadArchiveFile(const std::u16string& path) {
    const int descriptor = ::open(platform::ToLinuxPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    // Every failure to open counts as a missing file here, a lack of permission included.
    if (descriptor < 0)
        throw Quillon::FileNotFoundException();
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        // An interrupted read has delivered nothing, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a negative result an error; the descriptor is closed
        // before the two are told apart, so the throw does not leak it.
        if (got <= 0) {
            ::close(descriptor);
            if (got < 0)
                throw QuillonException(u"Error opening file: " + path);
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return ArchiveText(bytes);
}

// Created at the first call, which is also when the constructor asks the system for the folder and
// computer name.
Configuration& Configuration::Instance() {
    static Configuration instance;
    return instance;
}

// One mutex serves both Configuration and RuntimeConfiguration. It is not recursive, so code that
// holds it must not call Load, Save or ApplyRunOptions.
std::mutex& Configuration::Lock() {
    static std::mutex lock;
    return lock;
}

ConfigurationSettings& Configuration::Settings() {
    static ConfigurationSettings settings;
    return settings;
}

std::u16string Configuration::GetFilePath() { return HomeFile(ConfigurationFileName); }

// An empty option means "not given" and leaves the setting alone.
void Configuration::ApplyRunOptions(RunOptions& options, bool consume) {
    Configuration& c = Instance();
    const std::lock_guard guard(Lock());
    if (!options.userName.empty())
        c.UserName = options.userName;
    if (!options.password.empty())
        c.PassWord = options.password;
    // Since empty already means "not given", clearing the prefix from the console takes this
    // special word.
    if (options.serverPrefix == u"nullresettozero")
        c.serverPrefix.clear();
    else if (!options.serverPrefix.empty())
        c.serverPrefix = options.serverPrefix;
    // The comparison is exact, so another order or letter case counts as a change. An equal list
    // does not reset a flag that is already set.
    if (!options.backupFolders.empty() && options.backupFolders != c.FoldersToBackup) {
        c.foldersChangedFromCommandline = true;
        c.FoldersToBackup = options.backupFolders;
    }
    if (!options.caCertPath.empty())
        c.caCertPath = options.caCertPath;
    // -1 stands for no override. This changes the options object itself and not the settings.
    if (options.statusDisplayModeOverride != -1)
        options.statusDisplayMode = options.statusDisplayModeOverride;
    if (options.dumpRequests)
        c.dumpRequests = true;
    if (options.dumpResponses)
        c.dumpResponses = true;
    if (!consume)
        return;
    // The server prefix is not cleared, so it applies again at later loads, while the user name,
    // password and folders apply once.
    options.backupFolders.clear();
    options.userName.clear();
    options.password.clear();
    options.caCertPath.clear();
    options.statusDisplayModeOverride = -1;
    options.dumpRequests = false;
    options.dumpResponses = false;
}

void Configuration::Load(const std::u16string& path) {
    // Applied before the file is touched, so the overrides hold even when the load fails. They are
    // not consumed yet, because a successful load overwrites them and they are needed again at the
    // end.
    ApplyRunOptions(RunOptions::Instance(), false);
    // Only the crawler's own file, or one the client names explicitly: never
    // a file found through the working directory.
    const std::u16string file = path.empty() ? GetFilePath() : path;
    // Reading and parsing happen without the lock; it is taken for the copy alone.
    Configuration loaded;
    try {
        // A missing file passes through as such; bytes that are no archive text (a file
        // cut at an odd length) are a broken file like any other.
        loaded = ReadConfigurationText(ReadArchiveFile(file), Settings());
    } catch (const ArchiveError&) {
        throw QuillonException(u"Error loading configuration");
    }
    {
        Configuration& c = Instance();
        const std::lock_guard guard(Lock());
        // The memory-only flags belong to this run, not to the file.
        loaded.dumpRequests = c.dumpRequests;
        loaded.dumpResponses = c.dumpResponses;
        c.CopyFrom(loaded);
    }
    // Runs after the block above has released the lock, since it takes the same mutex and would
    // otherwise deadlock. The folder list is now compared with the one from the file.
    ApplyRunOptions(RunOptions::Instance(), true);
}

// The lock covers building the text and not the disk write, so a slow disk does not hold up other
// users of the settings.
void Configuration::Save() {
    std::u16string text;
    {
        const std::lock_guard guard(Lock());
        text = ConfigurationText(Instance(), Settings());
    }
    if (!WriteArchiveFile(GetFilePath(), text))
        throw QuillonException(u"Error saving configuration");
}

RuntimeConfiguration& RuntimeConfiguration::Instance() {
    static RuntimeConfiguration instance;
    return instance;
}

std::u16string RuntimeConfiguration::GetFilePath() { return HomeFile(RuntimeConfigurationFileName); }

// Parses before locking, so an archive error leaves the current object as it was; a missing file
// reaches the caller as its own exception.
void RuntimeConfiguration::Load() {
    try {
        RuntimeConfiguration loaded = ReadRuntimeConfigurationText(ReadArchiveFile(GetFilePath()));
        const std::lock_guard guard(Configuration::Lock());
        Instance() = std::move(loaded);
    } catch (const ArchiveError&) {
        throw QuillonException(u"Error loading configuration");
    }
}

void RuntimeConfiguration::Save() {
    std::u16string text;
    {
        // Shares the lock of Configuration, matching the assignment in Load.
        const std::lock_guard guard(Configuration::Lock());
        text = RuntimeConfigurationText(Instance());
    }
    if (!WriteArchiveFile(GetFilePath(), text))
        throw QuillonException(u"Error saving configuration");
}

std::u16string GetServiceUrl(const Configuration& c) {
    return u"https://" + c.serverPrefix + u"ws." + c.baseServerDomain;
}

std::u16string GetLoginUrl(const Configuration& c) {
    return u"https://" + c.serverPrefix + u"apps." + c.baseServerDomain + u"/l/l.php";
}

} // namespace tvn::crawler
