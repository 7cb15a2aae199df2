#include "platform/registry/registry.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;

using Bytes = std::vector<BYTE>;

Bytes TextBytes(std::u16string_view text, bool terminated = true) {
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    if (terminated)
        bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

HKEY CreateKey(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

void SetValue(HKEY key, std::u16string_view name, DWORD type, const Bytes& data) {
    const std::u16string terminated(name);
    EXPECT_EQ(RegSetValueExW(key, terminated.c_str(), 0, type, data.data(),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

// The value's type and bytes, or nothing when it cannot be read.
std::optional<std::pair<DWORD, Bytes>> ReadValue(HKEY root, const char16_t* path,
                                                 std::u16string_view name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    const std::u16string terminated(name);
    DWORD type = 0;
    DWORD size = 0;
    std::optional<std::pair<DWORD, Bytes>> result;
    if (RegQueryValueExW(key, terminated.c_str(), nullptr, &type, nullptr, &size) ==
        ERROR_SUCCESS) {
        Bytes data(size + 1);
        if (RegQueryValueExW(key, terminated.c_str(), nullptr, &type, data.data(), &size) ==
            ERROR_SUCCESS) {
            data.resize(size);
            result.emplace(type, data);
        }
    }
    RegCloseKey(key);
    return result;
}

struct StoredValue {
    std::u16string name;
    DWORD type;
    Bytes data;
};

std::vector<StoredValue> EveryKindOfValue() {
    Bytes blob;
    for (int i = 0; i < 200; ++i)
        blob.push_back(static_cast<BYTE>(i));
    return {
        {u"Plain", REG_SZ, TextBytes(u"C:\\Program Files\\\"Quoted\" = [x]")},
        {u"Unicode", REG_SZ, TextBytes(u"Zo\u00eb \u2603 \U0001F600 \u0416")},
        {u"Empty", REG_SZ, TextBytes(u"")},
        {u"Unterminated", REG_SZ, TextBytes(u"abc", false)},
        {u"Lines", REG_SZ, TextBytes(u"one\r\ntwo")},
        {u"OddSize", REG_SZ, {0x41}},
        {u"LoneSurrogate", REG_SZ, TextBytes(u"a\xD800z")},
        {u"Expand", REG_EXPAND_SZ, TextBytes(u"%USERPROFILE%\\Documents")},
        {u"Blob", REG_BINARY, blob},
        {u"NoBytes", REG_BINARY, {}},
        {u"Number", REG_DWORD, {0x0A, 0, 0, 0x80}},
        {u"ShortNumber", REG_DWORD, {1, 2, 3}},
        {u"BigEndian", REG_DWORD_BIG_ENDIAN, {0, 0, 1, 2}},
        {u"List", REG_MULTI_SZ, TextBytes(std::u16string(u"a\0bc\0", 5))},
        {u"Quad", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0xFF}},
        {u"Nothing", REG_NONE, {}},
        {u"Custom", 0x100000, {9}},
        {u"", REG_SZ, TextBytes(u"default")},
        {u"@", REG_SZ, TextBytes(u"a name, not the default")},
        {u"we\"ird\\name", REG_DWORD, {1, 0, 0, 0}},
        {u"two\r\nlines", REG_BINARY, {1}},
    };
}

TEST(RegistryFileTest, EveryKindOfValueSurvivesSaveAndReload) {
    platform::ScopedTestRegistry registry;
    const std::vector<StoredValue> values = EveryKindOfValue();
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Round\\Trip");
    for (const StoredValue& value : values)
        SetValue(key, value.name, value.type, value.data);
    RegCloseKey(key);
    RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Empty Key"));
    RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Br]acket [x]"));
    SetValue(HKEY_USERS, u"OnTheHive", REG_DWORD, {7, 0, 0, 0});
    const std::string written = ReadWholeFile(registry.File());

    platform::ResetRegistry();
    for (const StoredValue& value : values) {
        SCOPED_TRACE(std::string(value.name.begin(), value.name.end()));
        const auto read = ReadValue(HKEY_CURRENT_USER, u"Software\\Round\\Trip", value.name);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->first, value.type);
        EXPECT_EQ(read->second, value.data);
    }
    HKEY empty = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Empty Key", 0, KEY_READ, &empty),
              ERROR_SUCCESS);
    RegCloseKey(empty);
    HKEY bracket = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Br]acket [x]", 0, KEY_READ, &bracket),
              ERROR_SUCCESS);
    RegCloseKey(bracket);
    EXPECT_TRUE(ReadValue(HKEY_USERS, u"", u"OnTheHive").has_value());

    // What was read is written again byte for byte.
    ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(ReadWholeFile(registry.File()), written);
    EXPECT_FALSE(std::filesystem::exists(registry.File().string() + ".damaged"));
}

TEST(RegistryFileTest, FileIsRegistryExportTextInUtf8) {
    platform::ScopedTestRegistry registry;
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Tolvane\\Pingrel");
    SetValue(key, u"LastSync", REG_DWORD, {0x0A, 0, 0, 0});
    SetValue(key, u"", REG_SZ, TextBytes(u"default"));
    SetValue(key, u"Path", REG_SZ, TextBytes(u"C:\\dir\\\"q\""));
    SetValue(key, u"Zo\u00eb", REG_SZ, TextBytes(u"\u2603"));
    SetValue(key, u"Blob", REG_BINARY, {0x01, 0x02, 0xFF});
    SetValue(key, u"Expand", REG_EXPAND_SZ, TextBytes(u"%A%"));
    SetValue(key, u"List", REG_MULTI_SZ, TextBytes(std::u16string(u"a\0", 2)));
    SetValue(key, u"Quad", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
    RegCloseKey(key);

    const std::string text = ReadWholeFile(registry.File());
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n", 0), 0u);
    for (const char* line : {
             "[HKEY_CURRENT_USER\\Software]\r\n\r\n",
             "[HKEY_CURRENT_USER\\Software\\Tolvane\\Pingrel]\r\n",
             "\"LastSync\"=dword:0000000a\r\n",
             "@=\"default\"\r\n",
             "\"Path\"=\"C:\\\\dir\\\\\\\"q\\\"\"\r\n",
             "\"Zo\xC3\xAB\"=\"\xE2\x98\x83\"\r\n",
             "\"Blob\"=hex:01,02,ff\r\n",
             "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n",
             "\"List\"=hex(7):61,00,00,00,00,00\r\n",
             "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\r\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("HKEY_LOCAL_MACHINE"), std::string::npos) << "empty hives are left out";
}

TEST(RegistryFileTest, ReadsExportsMadeOnWindows) {
    const std::u16string exported =
        u"\uFEFFWindows Registry Editor Version 5.00\r\n"
        u"\r\n"
        u"; exported by hand\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\Mail]\r\n"
        u"@=\"Microsoft Outlook\"\r\n"
        u"\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Microsoft\\WAB\\DLLPath]\r\n"
        u"@=hex(2):25,00,43,00,25,00,5c,00,77,00,61,00,62,00,33,00,32,00,2e,00,64,00,\\\r\n"
        u"  6c,00,6c,00,00,00\r\n"
        u"\"Gone\"=dword:00000001\r\n"
        u"\"Gone\"=-\r\n"
        u"\r\n"
        u"[HKCU\\Software\\Old\\Branch]\r\n"
        u"\"v\"=\"x\"\r\n"
        u"[-HKEY_CURRENT_USER\\Software\\Old]\r\n"
        u"\"ignored\"=\"after a deletion\"\r\n";
    std::string bytes;
    for (char16_t unit : exported) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    platform::ScopedTestRegistry registry;
    WriteFile(registry.File(), bytes);
    platform::ResetRegistry();

    const auto client = ReadValue(HKEY_LOCAL_MACHINE, u"Software\\Clients\\Mail", u"");
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(client->second, TextBytes(u"Microsoft Outlook"));
    const auto wab = ReadValue(HKEY_CURRENT_USER, u"Software\\Microsoft\\WAB\\DLLPath", u"");
    ASSERT_TRUE(wab.has_value());
    EXPECT_EQ(wab->first, REG_EXPAND_SZ);
    EXPECT_EQ(wab->second, TextBytes(u"%C%\\wab32.dll"));
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, u"Software\\Microsoft\\WAB\\DLLPath", u"Gone"));
    HKEY old = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Old", 0, KEY_READ, &old),
              ERROR_FILE_NOT_FOUND);

    RegFlushKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(std::filesystem::exists(registry.File().string() + ".damaged"));
}

TEST(RegistryFileTest, MalformedFileLoadsWhatItCanAndIsKeptAside) {
    const std::string good = "[HKEY_CURRENT_USER\\Software\\Good]\r\n\"Kept\"=dword:00000001\r\n";
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    const std::string cases[] = {
        good,
        header + "\"Orphan\"=dword:00000002\r\n" + good,
        header + good + "\"Bad\"=hex:zz,01\r\n",
        header + good + "\"Long\"=dword:123456789\r\n",
        header + good + "\"Type\"=hex(zz):00\r\n",
        header + good + "\"Tail\"=dword:00000001 junk\r\n",
        header + good + "[HKEY_NOWHERE\\x]\r\n\"v\"=dword:00000001\r\n",
        header + good + "[HKEY_CURRENT_USER\\Software\\Unclosed\r\n\"v\"=\"x\"\r\n",
        header + good + "[HKEY_CURRENT_USER\\\\Twice]\r\n",
        header + good + "\"Unclosed=\"abc",
        header + good + "\"Cut\"=hex:01,02,\\",
        header + good + std::string("\0\xFF\xFE\xC3\x28 \x80\r\n@", 11),
        std::string("\xFF\xFE", 2) + good,
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE("case " + std::to_string(index));
        platform::ScopedTestRegistry registry;
        WriteFile(registry.File(), cases[index]);
        platform::ResetRegistry();

        const auto kept = ReadValue(HKEY_CURRENT_USER, u"Software\\Good", u"Kept");
        if (index < std::size(cases) - 1) {
            ASSERT_TRUE(kept.has_value());
            EXPECT_EQ(kept->second, (Bytes{1, 0, 0, 0}));
        }
        HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\After");
        RegCloseKey(key);
        EXPECT_EQ(ReadWholeFile(registry.File().string() + ".damaged"), cases[index]);
    }
}

TEST(RegistryFileTest, SavingReplacesTheFileWholeAndPrivately) {
    platform::ScopedTestRegistry registry;
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Private");
    for (DWORD number = 0; number < 5; ++number)
        SetValue(key, u"n", REG_DWORD, {static_cast<BYTE>(number), 0, 0, 0});
    RegFlushKey(key);
    RegCloseKey(key);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(registry.Folder()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"registry.reg"}) << "no temporary file is left";
    struct stat status {};
    ASSERT_EQ(::stat(registry.File().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(RegistryFileTest, FailedSaveKeepsTheChangeAndFlushReportsIt) {
    platform::ScopedTestRegistry registry;
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Disk");
    platform::InjectRegistryFailure(platform::RegistryOperation::SaveFile, ERROR_DISK_FULL, 2);

    SetValue(key, u"Pending", REG_DWORD, {1, 0, 0, 0});
    EXPECT_EQ(ReadWholeFile(registry.File()).find("Pending"), std::string::npos);
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, u"Software\\Disk", u"Pending").has_value());
    EXPECT_EQ(RegFlushKey(key), static_cast<LONG>(ERROR_DISK_FULL));

    EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    EXPECT_NE(ReadWholeFile(registry.File()).find("Pending"), std::string::npos);
    RegCloseKey(key);
}

TEST(RegistryFileTest, FlushesAreCountedUntilReset) {
    platform::ScopedTestRegistry registry;
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Lazy");
    SetValue(key, u"v", REG_DWORD, {1, 0, 0, 0});
    EXPECT_EQ(platform::RegistryFlushCount(), 0u) << "changes alone do not flush";
    RegFlushKey(key);
    RegFlushKey(HKEY_CURRENT_USER);
    EXPECT_EQ(platform::RegistryFlushCount(), 2u);
    RegCloseKey(key);
    platform::ResetRegistry();
    EXPECT_EQ(platform::RegistryFlushCount(), 0u);
}

TEST(RegistryFileTest, FilePlaceFollowsTheEnvironment) {
    platform::ScopedTestRegistry scratch; // only for its temporary folder
    platform::UseRegistryFile({});
    const std::filesystem::path folder = scratch.Folder();
    {
        ScopedEnvironment environment;
        environment.Set("TESSARO_REGISTRY_FILE", "");
        environment.Set("XDG_CONFIG_HOME", (folder / "config").string());
        EXPECT_EQ(platform::RegistryFilePath(), folder / "config/tessaro/registry.reg");
    }
    {
        ScopedEnvironment environment;
        environment.Set("TESSARO_REGISTRY_FILE", "");
        environment.Set("XDG_CONFIG_HOME", "relative/is/ignored");
        environment.Set("HOME", (folder / "home").string());
        EXPECT_EQ(platform::RegistryFilePath(), folder / "home/.config/tessaro/registry.reg");
    }
    ScopedEnvironment environment;
    environment.Set("TESSARO_REGISTRY_FILE", (folder / "deep/er/my.reg").string());
    EXPECT_EQ(platform::RegistryFilePath(), folder / "deep/er/my.reg");
    platform::ResetRegistry();
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Software\\Env"));
    EXPECT_NE(ReadWholeFile(folder / "deep/er/my.reg").find("[HKEY_CURRENT_USER\\Software\\Env]"),
              std::string::npos);
    platform::ResetRegistry();
}

} // namespace
