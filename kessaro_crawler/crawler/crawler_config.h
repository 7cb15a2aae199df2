#pragma once

// The crawler's user settings ("prop.cppka") and what the running backup was
// last set up with ("runtimeConf.cppka"): archive files of the home folder,
// replaced whole on every save.

#include "kessaro_crawler/crawler/crawler_records.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tvn::crawler {

struct RunOptions;

inline constexpr char ConfigurationFileName[] = "prop.cppka";
inline constexpr char RuntimeConfigurationFileName[] = "runtimeConf.cppka";

// Build settings of the stored configuration. The cipher key only hides the
// stored passwords from a casual reader; files written with one key are read
// only with the same key.
struct ConfigurationSettings {
    std::string configurationCipherKey = "qomtavip";
    std::u16string baseServerDomain = u"kessaro.invalid";
};

// A password as stored: Blowfish (ECB, big-endian halves) of its UTF-16LE
// units padded with zeros to 256 bytes. False for 128 characters or more.
bool CipherPassword(std::u16string_view password, std::string_view key, std::array<char, 256>& out);
// The text up to the first zero unit.
std::u16string DecipherPassword(const std::array<char, 256>& stored, std::string_view key);

struct Configuration {
    static constexpr unsigned ClassVersion = 12;

    // A new object with the defaults; the folder and computer name come from
    // the system unless given.
    Configuration();

    std::int32_t HttpTimeoutMs = 480000;
    std::uint64_t FileLimitNew = 0;
    bool BackupRemovableDevices = true;
    std::pair<std::int32_t, std::int32_t> MainFormLocation{0, 0};
    std::pair<std::int32_t, std::int32_t> MainFormSize{0, 0};
    std::vector<std::u16string> InstalledDevices;
    bool MainWindowMaximized = false;
    std::u16string HotkeyLetter = u"Q";
    bool HotkeyDoubleModifier = false;
    DateTime dateOfLastAccountStatusPrompt;
    bool ShowingTipsPane = true;
    std::u16string serverPrefix;
    std::u16string baseServerDomain;
    std::map<std::u16string, std::int32_t> ExtensionsLowered;
    std::vector<std::u16string> ExtensionsToBackupOnlyNoDotLowercase;
    bool ExcludeRemoteFolders = true;
    bool foldersChangedFromCommandline = false;
    std::u16string localeName;
    tvn::crawler::BackupStatistics1 BackupStatistics1;
    std::vector<std::u16string> ExcludeFolders;
    std::vector<std::u16string> FoldersToBackup;
    std::u16string PassWord;
    std::u16string PC;
    std::u16string UserName;
    std::u16string ProxyUsername;
    std::u16string ProxyPassword;
    std::int32_t ThrottleManualNew = 99;
    bool singleBackupFolder = false;
    std::u16string currentSingleFolder;
    std::int32_t verboseModeStatus = 0;
    std::u16string caCertPath;
    bool RunAsService = false;
    bool enable2FileSystemWatch = true;
    bool closeServiceWhenUICloses = false;
    // Memory only.
    bool dumpRequests = false;
    bool dumpResponses = false;
    std::int32_t backupMode = 1;

    // The process-wide object; `Lock` guards its text and list fields while
    // a load replaces them.
    static Configuration& Instance();
    static std::mutex& Lock();
    static ConfigurationSettings& Settings();

    // Home folder + "\" + "prop.cppka" (Windows form).
    static std::u16string GetFilePath();

    // Loads `path` (the own file when empty) into the process-wide object:
    // Quillon::FileNotFoundException when missing, "Error loading
    // configuration" when the archive is bad.
    static void Load(const std::u16string& path);
    // "Error saving configuration" on any failure; the old file stays.
    static void Save();
    // The console overrides (consumed when `consume`).
    static void ApplyRunOptions(RunOptions& options, bool consume);

    void CopyFrom(const Configuration& other) { *this = other; }
    bool operator==(const Configuration&) const = default;
};

struct RuntimeConfiguration {
    static constexpr unsigned ClassVersion = 2;

    std::vector<std::u16string> FoldersToBackup;
    std::u16string UserName;
    std::int32_t StatusRunning = 0;

    static RuntimeConfiguration& Instance();
    static std::u16string GetFilePath();
    static void Load();
    static void Save();
    bool operator==(const RuntimeConfiguration&) const = default;
};

// The archive texts (without the trailing NUL) and their readers; the
// readers raise ArchiveError.
std::u16string ConfigurationText(const Configuration& configuration, const ConfigurationSettings& settings);
Configuration ReadConfigurationText(std::u16string_view text, const ConfigurationSettings& settings);
std::u16string RuntimeConfigurationText(const RuntimeConfiguration& configuration);
RuntimeConfiguration ReadRuntimeConfigurationText(std::u16string_view text);

// Replaces the archive file at `path` (Windows form) with the text and, for
// configuration files, a NUL unit; false when it could not be written whole
// (the old file then stays).
bool WriteArchiveFile(const std::u16string& path, std::u16string_view text, bool withNul = true);
// The archive text of the file; Quillon::FileNotFoundException when it
// cannot be opened.
std::u16string ReadArchiveFile(const std::u16string& path);

std::u16string GetServiceUrl(const Configuration& configuration);
std::u16string GetLoginUrl(const Configuration& configuration);

} // namespace tvn::crawler
