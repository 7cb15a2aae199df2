/*
 * Exercises the registry calls together with the file that backs them. A test puts data in through
 * the calls or writes the file's bytes itself, has ResetRegistry drop the state in memory, and
 * then checks what the next call loads or what stands on disk. The order matters: the file must be
 * written before the reset, and a key or value must be touched after it, since that call is what
 * loads and saves. ScopedTestRegistry gives a test its own folder and file, and tests that lower
 * process limits or need a second writer run that part in a child process.
 */
#include "platform/registry/registry.h"

#include "platform/files/test_support/child_process.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/text/encoding.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;

using Bytes = std::vector<BYTE>;

// The header with the blank line after it, so a section can be appended directly. Alone it is a
// complete file without keys: loading and saving it leaves no damaged copy behind.
constexpr const char* fileHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// Spells text as the UTF-16LE bytes a string value holds, low byte first whatever the host's byte
// order. For example u"a" gives 61 00 00 00, and only 61 00 when terminated is false.
Bytes TextBytes(std::u16string_view text, bool terminated = true) {
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    // The two zero bytes are one closing NUL unit. For REG_MULTI_SZ, where the caller already ends
    // each string with its own NUL, the same unit closes the list.
    if (terminated)
        bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// Binary mode keeps the CR LF pairs as given. The stream closes on return, so the bytes are on
// disk before the caller resets the registry.
void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Creates missing parent keys along the path too. The caller owns the returned handle and has to
// close it; a failure is recorded as a test failure but does not stop the test.
HKEY CreateKey(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
}

// Stores the bytes exactly as given, without adding a terminator or checking that their count
// suits the type. An empty name addresses the key's default value.
void SetValue(HKEY key, std::u16string_view name, DWORD type, const Bytes& data) {
    // A string_view need not end in NUL, which the call requires, so the name is copied.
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
    // The first query passes no buffer and only learns the size; the second fetches the data.
    if (RegQueryValueExW(key, terminated.c_str(), nullptr, &type, nullptr, &size) ==
        ERROR_SUCCESS) {
        // The spare byte keeps data() from being null for an empty value, which would turn the
        // second query into another size query. The call is still told the true size, and the
        // resize afterwards drops the spare byte.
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

// One value to store and expect back. The data need not fit the type: a REG_DWORD of three bytes
// is a legitimate case here.
struct StoredValue {
    std::u16string name;
    DWORD type;
    Bytes data;
};

// Besides ordinary values, the list holds data that the plain text form of its type cannot
// express, such as a string without terminator, a string of one byte, a lone surrogate or a short
// number. Choosing the written form by type alone would lose these.
std::vector<StoredValue> EveryKindOfValue() {
    // Bytes 0x00 to 0xC7, long enough to show that a long hex list comes back whole.
    Bytes blob;
    for (int i = 0; i < 200; ++i)
        blob.push_back(static_cast<BYTE>(i));
    // The empty name and the name "@" stand side by side because the file writes the default value
    // as a bare @, so a value really named "@" has to stay distinct from it. Names with quotes,
    // backslashes and line breaks test the escaping of names in the same way.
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

// Saves, forgets and reloads, then saves again. The second save has to match the first byte for
// byte, which also catches changes that reading single values would not show.
TEST(RegistryFileTest, EveryKindOfValueSurvivesSaveAndReload) {
    platform::ScopedTestRegistry registry;
    const std::vector<StoredValue> values = EveryKindOfValue();
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Round\\Trip");
    for (const StoredValue& value : values)
        SetValue(key, value.name, value.type, value.data);
    RegCloseKey(key);
    RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Empty Key"));
    // The name contains a closing bracket and ends with one, so its section line ends in "]]". A
    // reader that stopped at the first bracket would cut the name to "Br".
    RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Br]acket [x]"));
    // A value directly on a hive, with no subkey, so the hive needs a section of its own.
    SetValue(HKEY_USERS, u"OnTheHive", REG_DWORD, {7, 0, 0, 0});
    const std::string written = ReadWholeFile(registry.File());

    // From here on the values can only come from the file.
    platform::ResetRegistry();
    for (const StoredValue& value : values) {
        // Narrowing each unit to a char garbles non-ASCII names, which is harmless as the text
        // only labels failures.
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
    // An empty path opens the hive itself.
    EXPECT_TRUE(ReadValue(HKEY_USERS, u"", u"OnTheHive").has_value());

    // What was read is written again byte for byte.
    ASSERT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(ReadWholeFile(registry.File()), written);
    // A damaged copy here would mean that the export wrote something the import does not
    // understand.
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
    // The explicit length keeps the NUL inside the string; without it the literal would end after
    // "a".
    SetValue(key, u"List", REG_MULTI_SZ, TextBytes(std::u16string(u"a\0", 2)));
    SetValue(key, u"Quad", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
    RegCloseKey(key);

    const std::string text = ReadWholeFile(registry.File());
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n", 0), 0u);
    // The lines are looked up one by one, so their order is left open. The first entry shows that
    // a parent key without values still gets its section. In the others, number 0x0A becomes eight
    // hex digits, backslashes and quotes gain a backslash, and "%A%" becomes 25,00,41,00,25,00
    // plus its terminator 00,00.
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
    // Packs into one file what the export never writes in these tests but the import has to
    // accept: a comment line, the short hive name HKCU, a hex list continued on an indented line,
    // and both forms of deletion.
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
    // Low byte first, so the leading U+FEFF turns into FF FE, the mark by which the file is
    // recognised as UTF-16LE.
    for (char16_t unit : exported) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    platform::ScopedTestRegistry registry;
    WriteFile(registry.File(), bytes);
    platform::ResetRegistry();

    // The file says SOFTWARE and the call says Software: key names match regardless of case.
    const auto client = ReadValue(HKEY_LOCAL_MACHINE, u"Software\\Clients\\Mail", u"");
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(client->second, TextBytes(u"Microsoft Outlook"));
    const auto wab = ReadValue(HKEY_CURRENT_USER, u"Software\\Microsoft\\WAB\\DLLPath", u"");
    ASSERT_TRUE(wab.has_value());
    EXPECT_EQ(wab->first, REG_EXPAND_SZ);
    // The list is split in the middle of ".dll", so this text appears only if the continued line
    // is joined to the first.
    EXPECT_EQ(wab->second, TextBytes(u"%C%\\wab32.dll"));
    // Lines take effect in file order: the value is set first and then deleted by the next line.
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, u"Software\\Microsoft\\WAB\\DLLPath", u"Gone"));
    HKEY old = nullptr;
    // Deleting Old also takes Branch with it, and the value line that follows the deletion must
    // not bring the key back.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Old", 0, KEY_READ, &old),
              ERROR_FILE_NOT_FOUND);

    // Gives the registry the chance to save before looking for a damaged copy. None may appear, so
    // the value line after the deleted section does not count as damage either.
    RegFlushKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(std::filesystem::exists(registry.File().string() + ".damaged"));
}

TEST(RegistryFileTest, MalformedFileLoadsWhatItCanAndIsKeptAside) {
    const std::string good = "[HKEY_CURRENT_USER\\Software\\Good]\r\n\"Kept\"=dword:00000001\r\n";
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    // Each entry breaks one thing: a missing header, a value before any section, bad hex, nine
    // digits in a dword, trailing junk, an unknown hive, an unclosed or empty key name, input that
    // ends too early, raw bytes. The explicit lengths matter where the data starts with a zero
    // byte or must not be measured as a C string.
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
        // In the last case the mark FF FE announces UTF-16, but the text has one byte per
        // character. "[H" is then read as the single unit 0x485B, no section is recognised, and
        // Kept cannot be expected.
        if (index < std::size(cases) - 1) {
            ASSERT_TRUE(kept.has_value());
            EXPECT_EQ(kept->second, (Bytes{1, 0, 0, 0}));
        }
        // This change makes the registry save over the malformed file, so the copy is looked for
        // only afterwards.
        HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\After");
        RegCloseKey(key);
        // The copy holds the original bytes, not an export of the part that could be understood.
        EXPECT_EQ(ReadWholeFile(registry.File().string() + ".damaged"), cases[index]);
    }
}

TEST(RegistryFileTest, SavingReplacesTheFileWholeAndPrivately) {
    platform::ScopedTestRegistry registry;
    // The file starts out readable by others (0644), so the 0600 at the end shows that saving sets
    // the mode instead of inheriting it.
    WriteFile(registry.File(), fileHeader);
    ::chmod(registry.File().c_str(), 0644);
    platform::ResetRegistry();
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Private");
    // Several saves in a row, each of which could leave a temporary file in the folder.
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
    // The mask drops the file type bits; only the owner may read and write.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(RegistryFileTest, FailedSaveKeepsTheChangeAndTheCallAndFlushReportIt) {
    platform::ScopedTestRegistry registry;
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Disk");
    // The failure is set up after the key exists, because creating the key saves as well. The
    // count of 2 is used up by the set and the first flush below, so the second flush succeeds.
    platform::InjectRegistryFailure(platform::RegistryOperation::SaveFile, ERROR_DISK_FULL, 2);

    const Bytes one = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueExW(key, u"Pending", 0, REG_DWORD, one.data(), 4),
              static_cast<LONG>(ERROR_DISK_FULL))
        << "a lazy write learns that its save failed";
    EXPECT_EQ(ReadWholeFile(registry.File()).find("Pending"), std::string::npos);
    // The call reported an error, yet the value stays in memory, so a caller must not take the
    // error to mean that nothing changed.
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, u"Software\\Disk", u"Pending").has_value());
    EXPECT_EQ(RegFlushKey(key), static_cast<LONG>(ERROR_DISK_FULL));

    // The value is not set again: the flush alone has to write the change that is still pending.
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
    // Nothing has changed since the previous flush, and it still counts: the counter follows the
    // calls, not the writes.
    RegFlushKey(HKEY_CURRENT_USER);
    EXPECT_EQ(platform::RegistryFlushCount(), 2u);
    RegCloseKey(key);
    platform::ResetRegistry();
    EXPECT_EQ(platform::RegistryFlushCount(), 0u);
}

TEST(RegistryFileTest, FilePlaceFollowsTheEnvironment) {
    platform::ScopedTestRegistry scratch; // only for its temporary folder
    // Lifts the fixed file that the scratch registry set, so that the environment decides the
    // place.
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
        // The XDG rules accept only absolute paths here, so the place falls back to .config below
        // HOME.
        environment.Set("XDG_CONFIG_HOME", "relative/is/ignored");
        environment.Set("HOME", (folder / "home").string());
        EXPECT_EQ(platform::RegistryFilePath(), folder / "home/.config/tessaro/registry.reg");
    }
    ScopedEnvironment environment;
    environment.Set("TESSARO_REGISTRY_FILE", (folder / "deep/er/my.reg").string());
    EXPECT_EQ(platform::RegistryFilePath(), folder / "deep/er/my.reg");
    // Drops what was loaded from the earlier place before the new one is used.
    platform::ResetRegistry();
    // The folders deep/er do not exist yet, so this save has to create them.
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Software\\Env"));
    EXPECT_NE(ReadWholeFile(folder / "deep/er/my.reg").find("[HKEY_CURRENT_USER\\Software\\Env]"),
              std::string::npos);
    platform::ResetRegistry();
}

// Sorted because a directory lists its entries in no particular order, which would make
// comparisons with a fixed list unreliable.
std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lowest free descriptor becomes the limit, so the next open fails with EMFILE.
class OutOfDescriptors {
public:
    OutOfDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        // dup returns the lowest free number, and closing it frees it again. The limit is one
        // above the highest number allowed: with 0 to 2 open, dup gives 3, and a limit of 3 leaves
        // no number for the next open.
        const int lowest = ::dup(0);
        ::close(lowest);
        // Only the soft limit goes down. Keeping the hard limit lets the destructor raise the soft
        // one again without special rights.
        const rlimit low{static_cast<rlim_t>(lowest), saved_.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~OutOfDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST(RegistryFileTest, AFileThatCannotBeReadIsReportedNeverReplacedAndReadAgainLater) {
    const std::string content =
        std::string(fileHeader) + "[HKEY_CURRENT_USER\\Software\\Mine]\r\n\"Kept\"=dword:00000007\r\n";
    const Bytes one = {1, 0, 0, 0};

    // Out of file descriptors: in a child, whose limits the test may lower.
    platform::ScopedTestRegistry registry;
    WriteFile(registry.File(), content);
    // The size limit is infinite because only the separate process is wanted here. The child
    // reports through its result, as failures recorded there would not reach the parent's test.
    const int childResult = platform::RunWithFileSizeLimit(RLIM_INFINITY, [&] {
        platform::ResetRegistry();
        // Both results are kept and judged after the block, once descriptors are available again.
        LONG refused = 0;
        LONG flushed = 0;
        {
            OutOfDescriptors limit;
            refused = RegSetValueExW(HKEY_CURRENT_USER, u"New", 0, REG_DWORD, one.data(), 4);
            flushed = RegFlushKey(HKEY_CURRENT_USER);
        }
        // Result 1 means a wrong error code, 2 that the file was not read properly afterwards.
        if (refused != static_cast<LONG>(ERROR_TOO_MANY_OPEN_FILES) || flushed != refused)
            return 1;
        // The same process tries again without a reset, so the failed load must not have been
        // remembered as an empty registry.
        const auto kept = ReadValue(HKEY_CURRENT_USER, u"Software\\Mine", u"Kept");
        return kept && kept->second == Bytes{7, 0, 0, 0} ? 0 : 2;
    });
    EXPECT_EQ(childResult, 0);
    EXPECT_EQ(ReadWholeFile(registry.File()), content);

    // A read error (a folder where the file should be).
    std::filesystem::remove(registry.File());
    // A folder can be opened for reading, but reading from it fails, which gives a read error that
    // does not depend on permissions.
    std::filesystem::create_directory(registry.File());
    platform::ResetRegistry();
    HKEY key = nullptr;
    // The change is refused because the file's content is unknown, and saving would replace keys
    // that were never loaded.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              static_cast<LONG>(ERROR_CANTREAD));
    EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"New", 0, REG_DWORD, one.data(), 4),
              static_cast<LONG>(ERROR_CANTREAD));
    EXPECT_EQ(NamesIn(registry.Folder()), std::vector<std::string>{"registry.reg"})
        << "a file that could not be read is not kept aside as damaged";

    std::filesystem::remove(registry.File());
    WriteFile(registry.File(), content);
    // There is deliberately no reset before this call: it has to read the file again by itself.
    const auto kept = ReadValue(HKEY_CURRENT_USER, u"Software\\Mine", u"Kept");
    ASSERT_TRUE(kept.has_value()) << "the next call reads the file again";
    EXPECT_EQ(kept->second, (Bytes{7, 0, 0, 0}));
}

TEST(RegistryFileTest, DamagedFilesAreKeptAsideWholeAndNeverOverAnEarlierCopy) {
    platform::ScopedTestRegistry registry;
    const std::string first = std::string(fileHeader) + "first damaged file\r\n";
    const std::string second = std::string(fileHeader) + "second damaged file\r\n";
    // The first round's save replaces the damaged file with a good one and leaves .damaged behind.
    // The second round finds that name taken and has to move on to .damaged-2.
    for (const std::string& damaged : {first, second}) {
        WriteFile(registry.File(), damaged);
        platform::ResetRegistry();
        RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Software\\After"));
    }
    EXPECT_EQ(ReadWholeFile(registry.File().string() + ".damaged"), first);
    EXPECT_EQ(ReadWholeFile(registry.File().string() + ".damaged-2"), second);

    // A disk that fills up while the copy is written: no partial copy, the
    // damaged file stays, and the change is refused.
    const std::string big = std::string(fileHeader) + std::string(64 * 1024, 'x') + "\r\n";
    WriteFile(registry.File(), big);
    // The file is a little over 64 KiB and the limit 16 KiB, so writing the copy fails partway.
    // The limit holds in the child only.
    const int childResult = platform::RunWithFileSizeLimit(16 * 1024, [] {
        platform::ResetRegistry();
        HKEY key = nullptr;
        const LONG created = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Full", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr);
        return created == static_cast<LONG>(ERROR_CANTWRITE) ? 0 : 1;
    });
    EXPECT_EQ(childResult, 0);
    EXPECT_EQ(ReadWholeFile(registry.File()), big);
    // No .damaged-3 appears, so the partial copy was removed, along with any temporary file.
    EXPECT_EQ(NamesIn(registry.Folder()),
              (std::vector<std::string>{"registry.reg", "registry.reg.damaged",
                                        "registry.reg.damaged-2"}));
}

TEST(RegistryFileTest, TwoProcessesSavingKeepBothSidesChanges) {
    platform::ScopedTestRegistry registry;
    // Both values are saved before the child starts, so the two processes begin with the same
    // state in memory and on disk.
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Shared");
    SetValue(key, u"Both", REG_DWORD, {1, 0, 0, 0});
    SetValue(key, u"TheyDelete", REG_DWORD, {2, 0, 0, 0});

    // The other process started from the same file and saves first.
    const int childResult = platform::RunWithFileSizeLimit(RLIM_INFINITY, [key] {
        const Bytes theirs = {3, 0, 0, 0};
        HKEY created = nullptr;
        // The child works with the key handle it inherited. It adds a value, deletes one and
        // creates a key, so that all three kinds of change have to survive the parent's save.
        const bool done =
            RegSetValueExW(key, u"Theirs", 0, REG_DWORD, theirs.data(), 4) == ERROR_SUCCESS &&
            RegDeleteValueW(key, u"TheyDelete") == ERROR_SUCCESS &&
            RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\TheirKey", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &created, nullptr) == ERROR_SUCCESS;
        return done ? 0 : 1;
    });
    ASSERT_EQ(childResult, 0);

    // The parent's memory still dates from before the child ran. Writing it out as it stands would
    // lose Theirs and TheirKey and bring TheyDelete back, so the save has to take in the newer
    // file first.
    SetValue(key, u"Ours", REG_DWORD, {4, 0, 0, 0});
    const std::string text = ReadWholeFile(registry.File());
    for (const char* expected : {"\"Both\"", "\"Theirs\"", "\"Ours\"", "[HKEY_CURRENT_USER\\Software\\TheirKey]"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("TheyDelete"), std::string::npos) << text;
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, u"Software\\Shared", u"Theirs").has_value())
        << "this process sees the other's changes too";
    // The handle was opened before the other side's changes were taken in, and it must still work.
    SetValue(key, u"Again", REG_DWORD, {5, 0, 0, 0});
    RegCloseKey(key);
}

TEST(RegistryFileTest, KeysDeeperOrLongerThanWindowsAllowsAreRefused) {
    platform::ScopedTestRegistry registry;
    // 255 units is the longest key name accepted; one more is refused below.
    const std::u16string longest(255, u'n');
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (u"Software\\" + longest).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (u"Software\\" + longest + u"n").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));

    // One "d" plus 511 further levels makes 512 keys below the hive, the deepest path accepted.
    std::u16string deepest = u"d";
    for (std::size_t level = 1; level < 512; ++level)
        deepest += u"\\d";
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, deepest.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    HKEY deeper = nullptr;
    // The new name is short and relative to an open key, but depth counts from the hive, so this
    // would be level 513.
    EXPECT_EQ(RegCreateKeyExW(key, u"one more", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper,
                              nullptr),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));
    RegCloseKey(key);

    // The same limits reached through the file: 513 levels in one section, a name of 256 units in
    // the other.
    const std::string tooDeep(std::string(fileHeader) + "[HKEY_CURRENT_USER\\" +
                              platform::Utf16ToUtf8(deepest) + "\\e]\r\n");
    const std::string tooLong(std::string(fileHeader) + "[HKEY_CURRENT_USER\\" +
                              std::string(256, 'n') + "]\r\n");
    const std::pair<std::string, std::u16string> files[] = {{tooDeep, u"d"},
                                                            {tooLong, std::u16string(256, u'n')}};
    for (const auto& [file, topKey] : files) {
        WriteFile(registry.File(), file);
        platform::ResetRegistry();
        HKEY opened = nullptr;
        // The top key is missing too, though its first 512 levels would have been allowed: a
        // section is taken whole or not at all.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, topKey.c_str(), 0, KEY_READ, &opened),
                  static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    }
}

TEST(RegistryFileTest, BytesNotValidInTheFilesEncodingAreKeptAsideNotChanged) {
    const std::string section = "[HKEY_CURRENT_USER\\Software\\Enc]\r\n";
    // UTF-16LE text as the registry editor writes it, mark included.
    const auto utf16 = [](std::u16string_view text) {
        std::string bytes("\xFF\xFE", 2);
        for (char16_t unit : text) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
        return bytes;
    };
    const std::u16string wideStart =
        u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Enc]\r\n";
    // In the first case E9 opens a three-byte sequence, but a quote follows. In the second, ED A0
    // 80 would decode to U+D800, which UTF-8 forbids. In the last, the units are all valid and a
    // single byte is left over.
    const std::string cases[] = {
        std::string(fileHeader) + section + "\"Caf\xE9\"=dword:00000001\r\n", // Latin-1 in UTF-8
        std::string(fileHeader) + section + "\"\xED\xA0\x80\"=dword:00000001\r\n", // surrogate
        utf16(wideStart + u"\"a\xD800\"=dword:00000001\r\n"),              // lone surrogate
        utf16(wideStart + u"\"a\"=dword:00000001\r\n") + "x",               // odd last byte
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE("case " + std::to_string(index));
        platform::ScopedTestRegistry registry;
        WriteFile(registry.File(), cases[index]);
        platform::ResetRegistry();
        RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Software\\After"));
        // Decoding and saving would have replaced the invalid bytes, so the copy must equal the
        // file as it was written.
        EXPECT_EQ(ReadWholeFile(registry.File().string() + ".damaged"), cases[index]);
    }
}

TEST(RegistryFileTest, AQuotedValueWithoutItsClosingQuoteEndsWithItsLine) {
    platform::ScopedTestRegistry registry;
    WriteFile(registry.File(), std::string(fileHeader) +
                                   "[HKEY_CURRENT_USER\\Software\\Quotes]\r\n"
                                   "\"Open\"=\"no closing quote\r\n"
                                   "\"Next\"=dword:00000002\r\n"
                                   "\"Continued\"=\"one \\\r\n"
                                   "two\"\r\n");
    platform::ResetRegistry();
    // The broken value is dropped rather than kept with the text up to the line's end, and it must
    // not swallow the next line.
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, u"Software\\Quotes", u"Open").has_value());
    const auto next = ReadValue(HKEY_CURRENT_USER, u"Software\\Quotes", u"Next");
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->second, (Bytes{2, 0, 0, 0}));
    const auto continued = ReadValue(HKEY_CURRENT_USER, u"Software\\Quotes", u"Continued");
    ASSERT_TRUE(continued.has_value());
    // Here a backslash ends the line inside the quotes, so the value goes on. The backslash and
    // the line break vanish, while the space before them stays.
    EXPECT_EQ(continued->second, TextBytes(u"one two"));
}

} // namespace

namespace {

// Names the API takes must come back from the file as they went in: a name the file
// cannot hold breaks its section or line, and every later load then keeps the file aside
// as damaged and loses what stood there.
TEST(RegistryFileTest, NamesTheFileCannotHoldAreRefusedNotSaved) {
    // A key name stands unescaped on its section line, so any line break would split it, and a
    // lone surrogate has no UTF-8 form.
    const std::u16string keyNames[] = {u"Two\r\nLines", u"Bare\nBreak", u"Cr\rOnly",
                                       std::u16string(u"Lone\xD800")};
    for (const std::u16string& name : keyNames) {
        SCOPED_TRACE(platform::Utf16ToUtf8(name));
        platform::ScopedTestRegistry registry;
        HKEY key = nullptr;
        const LONG created =
            RegCreateKeyExW(HKEY_CURRENT_USER, (u"Software\\" + name).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr);
        EXPECT_EQ(created, static_cast<LONG>(ERROR_INVALID_PARAMETER));
        // Runs only if the name was accepted against the expectation above; the check after the
        // reload then shows whether it came back intact.
        if (created == ERROR_SUCCESS) {
            SetValue(key, u"Inside", REG_DWORD, {1, 0, 0, 0});
            RegCloseKey(key);
        }
        platform::ResetRegistry();
        // Loads the file and saves it again, which would set a damaged copy aside if the name had
        // broken the file.
        RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Software\\After"));
        EXPECT_FALSE(std::filesystem::exists(registry.File().string() + ".damaged"));
        if (created == ERROR_SUCCESS) {
            EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, (u"Software\\" + name).c_str(), u"Inside"));
        }
    }
    const std::u16string valueNames[] = {std::u16string(u"Lone\xDC00"), u"Cr\rOnly"};
    for (const std::u16string& name : valueNames) {
        SCOPED_TRACE(platform::Utf16ToUtf8(name));
        platform::ScopedTestRegistry registry;
        HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Values");
        const std::u16string terminated(name);
        const BYTE one[] = {1, 0, 0, 0};
        const LONG set = RegSetValueExW(key, terminated.c_str(), 0, REG_DWORD, one, 4);
        // Success is expected exactly when the name contains a CR. Value names may hold line
        // breaks, so "Cr\rOnly" is accepted, while the lone surrogate is refused.
        EXPECT_EQ(set == ERROR_SUCCESS, name.find(u'\r') != std::u16string::npos);
        RegCloseKey(key);
        platform::ResetRegistry();
        RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Software\\After"));
        EXPECT_FALSE(std::filesystem::exists(registry.File().string() + ".damaged"));
        if (set == ERROR_SUCCESS) {
            EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, u"Software\\Values", name));
        }
    }
}

} // namespace
