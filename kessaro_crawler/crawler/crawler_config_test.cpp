/*
 * Checks the settings archives in three layers: the password cipher alone, the archive texts in
 * memory, and the files on disk. One sample object with many values away from their defaults feeds
 * the round trips, the older-version texts and the file tests. The file tests share a fixture that
 * points the data folder at a temporary one and puts the process-wide objects back, because those
 * objects outlive a single test. Several tests edit or cut a freshly written text, so they depend
 * on the exact layout the writer produces.
 */
#include "kessaro_crawler/crawler/crawler_config.h"

#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "platform/files/test_support/child_process.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tvn::crawler {
namespace {

// Handed to the text functions directly, so those tests do not depend on the process-wide
// settings.
const ConfigurationSettings DefaultSettings;

// Binary mode keeps the UTF-16 bytes as they are. A file that cannot be opened gives an empty
// string.
std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Hex(const char* bytes, std::size_t size) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        // The cast matters where char is signed: the byte F9 would be -7, and -7 >> 4 is -1, an
        // index before the table.
        out += Digits[static_cast<unsigned char>(bytes[i]) >> 4];
        out += Digits[static_cast<unsigned char>(bytes[i]) & 15];
    }
    return out;
}

// A field left at its default would pass a round trip even if it were never stored, so a new field
// should get another value here. The dump flags stay unset because they are not saved and would
// break the comparison.
Configuration Sample() {
    Configuration c;
    c.HttpTimeoutMs = 1234;
    // The largest 64-bit value, which would not survive a signed number on the way.
    c.FileLimitNew = 18446744073709551615u;
    c.BackupRemovableDevices = false;
    c.MainFormLocation = {-5, 7};
    c.MainFormSize = {800, 600};
    c.InstalledDevices = {u"USB\\1"};
    c.HotkeyLetter = u"K";
    c.dateOfLastAccountStatusPrompt.timeRaw = 130000000000000000;
    c.serverPrefix = u"eu.";
    c.baseServerDomain = u"example.org";
    // Given out of key order and with a negative number.
    c.ExtensionsLowered = {{u"iso", 3}, {u"avi", -2}};
    c.ExtensionsToBackupOnlyNoDotLowercase = {u"doc", u"txt"};
    c.localeName = u"fr-FR";
    c.BackupStatistics1.numFilesFailed = 4;
    // The characters <, > and & have to be escaped in the XML and restored on reading.
    c.ExcludeFolders = {u"C:\\tmp <&>"};
    c.FoldersToBackup = {u"C:\\Users\\me", u"E:\\"};
    // The last character, 0x20AC, needs both bytes of its unit, while the others fit into the low
    // byte.
    c.PassWord = u"p\u00e4ss\u20ac";
    c.PC = u"BOX";
    c.UserName = u"me@example.org";
    c.ProxyUsername = u"proxy";
    // The longest password that can be stored, leaving room for just the zero unit.
    c.ProxyPassword = std::u16string(127, u'x');
    c.ThrottleManualNew = 3;
    c.singleBackupFolder = true;
    c.currentSingleFolder = u"C:\\one";
    c.verboseModeStatus = 2;
    c.caCertPath = u"C:\\ca.pem";
    c.RunAsService = true;
    c.enable2FileSystemWatch = false;
    c.closeServiceWhenUICloses = true;
    c.backupMode = 4;
    return c;
}

// Known answers of the standard cipher: an all-zero key and block, and all ones.
TEST(PasswordCipher, MatchesTheStandardBlowfish) {
    std::array<char, 256> stored{};
    ASSERT_TRUE(CipherPassword(u"", std::string_view("\0\0\0\0\0\0\0\0", 8), stored));
    EXPECT_EQ(Hex(stored.data(), 8), "4EF997456198DD78");
    // Offset 248 is 31 * 8, the last of the 32 blocks, so the end of the buffer is covered too.
    EXPECT_EQ(Hex(stored.data() + 248, 8), "4EF997456198DD78");
    // Four units of two bytes fill exactly the first block of eight.
    ASSERT_TRUE(CipherPassword(u"\xffff\xffff\xffff\xffff", "\xff\xff\xff\xff\xff\xff\xff\xff", stored));
    EXPECT_EQ(Hex(stored.data(), 8), "51866FD5B85ECB8A");
}

TEST(PasswordCipher, RoundTripsUpTo127Characters) {
    for (const std::u16string& password : {std::u16string(), std::u16string(u"s\u00e9cret"), std::u16string(127, u'z')}) {
        std::array<char, 256> stored{};
        ASSERT_TRUE(CipherPassword(password, "qomtavip", stored));
        EXPECT_EQ(DecipherPassword(stored, "qomtavip"), password);
        // A different key raises no error; it shows only in the text that comes out.
        EXPECT_NE(DecipherPassword(stored, "otherkey"), password.empty() ? u"x" : password);
    }
    std::array<char, 256> stored{};
    // 128 units would take all 256 bytes and leave no zero unit to stop at.
    EXPECT_FALSE(CipherPassword(std::u16string(128, u'z'), "qomtavip", stored));
}

// The comparison is the struct's defaulted one, so a newly added field is included without a
// change here. The second round covers an object straight from the constructor.
TEST(ConfigurationArchive, RoundTripsEveryField) {
    const Configuration sample = Sample();
    EXPECT_EQ(ReadConfigurationText(ConfigurationText(sample, DefaultSettings), DefaultSettings), sample);
    const Configuration fresh;
    EXPECT_EQ(ReadConfigurationText(ConfigurationText(fresh, DefaultSettings), DefaultSettings), fresh);
}

TEST(ConfigurationArchive, HoldsFortyItemsAndNoPasswordInClear) {
    const std::u16string text = ConfigurationText(Sample(), DefaultSettings);
    std::size_t items = 0;
    // An item directly below the top element starts with a line break, one tab and "<"; deeper
    // ones have two tabs and do not match. The character at offset 3 follows the "<", and a slash
    // there marks a closing tag, which is not counted.
    for (auto at = text.find(u"\n\t<"); at != std::u16string::npos; at = text.find(u"\n\t<", at + 1))
        items += text[at + 3] != u'/';
    // One for each item the writer puts out, both placeholder dates included; a new item raises
    // this number.
    EXPECT_EQ(items, 40u);
    // Class attributes appear on the first dummy and not on the second, so they are written where
    // a class first occurs.
    EXPECT_NE(text.find(u"\n\t<dummy class_id=\"1\" tracking_level=\"0\" version=\"0\">\n\t\t<timeRaw>0</timeRaw>\n"
                        u"\t</dummy>\n\t<dummy>\n\t\t<timeRaw>0</timeRaw>\n\t</dummy>\n\t<HttpTimeoutMs>1234<"),
              std::u16string::npos);
    EXPECT_NE(text.find(u"<CultureID>0</CultureID>"), std::u16string::npos);
    EXPECT_NE(text.find(u"<enableFileSystemWatch>0</enableFileSystemWatch>"), std::u16string::npos);
    // The sample sets just ThrottleManualNew to 3, and the older item name has to carry the same
    // number.
    EXPECT_NE(text.find(u"<ThrottleManual>3</ThrottleManual>"), std::u16string::npos);
    // Has to follow ClassVersion when that is raised.
    EXPECT_NE(text.find(u"<Configuration class_id=\"0\" tracking_level=\"1\" version=\"12\" object_id=\"_0\">"),
              std::u16string::npos);
    EXPECT_EQ(text.find(u"p\u00e4ss"), std::u16string::npos);
}

TEST(ConfigurationArchive, EmptyPasswordIs256Chars) {
    Configuration c = Sample();
    c.PassWord.clear();
    const std::u16string text = ConfigurationText(c, DefaultSettings);
    const auto begin = text.find(u"<PassWord");
    const auto end = text.find(u"</PassWord>");
    // A fatal check, because the substr below needs a real end position.
    ASSERT_NE(end, std::u16string::npos);
    const std::u16string element = text.substr(begin, end - begin);
    EXPECT_NE(element.find(u"<count>256</count>"), std::u16string::npos);
    // Counts the items themselves as well, so a right count over a wrong number of items would be
    // noticed.
    std::size_t items = 0;
    for (auto at = element.find(u"<item>"); at != std::u16string::npos; at = element.find(u"<item>", at + 1))
        ++items;
    EXPECT_EQ(items, 256u);
    EXPECT_EQ(ReadConfigurationText(text, DefaultSettings).PassWord, u"");
}

// Cuts the element `name` (its first occurrence) out of the text.
std::u16string WithElement(std::u16string text, std::u16string_view name, std::u16string_view replacement) {
    // Leaving out the closing bracket lets the search match a tag with attributes. It would also
    // match a longer name with the same beginning, so the wanted element must come first in the
    // text.
    const auto begin = text.find(u"<" + std::u16string(name));
    const std::u16string close = u"</" + std::u16string(name) + u">";
    const auto end = text.find(close, begin);
    EXPECT_NE(end, std::u16string::npos);
    // The length reaches past the closing tag; the tab and line break around the element stay in
    // the text.
    return text.replace(begin, end + close.size() - begin, replacement);
}

// Turns a current text into a version 10 and then a version 1 text by removing the items those
// versions lack and putting the passwords back in plain form.
TEST(ConfigurationArchive, OlderVersionsLoadTheirItemsOnly) {
    std::u16string text = ConfigurationText(Sample(), DefaultSettings);
    text = WithElement(text, u"enable2FileSystemWatch", u"");
    text = WithElement(text, u"ProxyPassword", u"<ProxyPassword>proxy secret</ProxyPassword>");
    text = WithElement(text, u"PassWord", u"<PassWord>plain &amp; old</PassWord>");
    // The 12 is the length of the attribute version="12". The first match is the one on the
    // Configuration element, since the header lines above it carry other version numbers.
    text.replace(text.find(u"version=\"12\""), 12, u"version=\"10\"");
    const Configuration loaded = ReadConfigurationText(text, DefaultSettings);
    EXPECT_EQ(loaded.PassWord, u"plain & old");
    EXPECT_EQ(loaded.ProxyPassword, u"proxy secret");
    // The sample has false here, so true can only be the default for an item that was not read.
    EXPECT_TRUE(loaded.enable2FileSystemWatch);
    EXPECT_EQ(loaded.localeName, u"fr-FR");
    // Saved again, the passwords are ciphered.
    const std::u16string again = ConfigurationText(loaded, DefaultSettings);
    // The plain form is accepted on reading but must not be written out again.
    EXPECT_EQ(again.find(u"plain"), std::u16string::npos);
    EXPECT_EQ(ReadConfigurationText(again, DefaultSettings).PassWord, u"plain & old");

    // A first-version file leaves the later items' fields at their defaults.
    std::u16string first = text;
    // The items that versions 2 to 10 brought in. The older ThrottleManual stays in the text.
    for (const char16_t* name : {u"localeName", u"backupMode", u"baseServerDomain", u"RunAsService",
                                 u"closeServiceWhenUICloses", u"ExtensionsToBackupOnlyNoDotLowercase",
                                 u"caCertPath", u"verboseModeStatus", u"ThrottleManualNew", u"enableFileSystemWatch"})
        first = WithElement(first, name, u"");
    first.replace(first.find(u"version=\"10\""), 12, u"version=\"1\"");
    const Configuration old = ReadConfigurationText(first, DefaultSettings);
    // The text still holds ThrottleManual with the value 3, so 99 shows that this older item is
    // ignored.
    EXPECT_EQ(old.ThrottleManualNew, 99);
    EXPECT_EQ(old.backupMode, 1);
    // An item present since the first version still loads from its place.
    EXPECT_EQ(old.UserName, u"me@example.org");
}

TEST(ConfigurationArchive, CipheredValuesOfAnotherLengthAreRefused) {
    std::u16string text = ConfigurationText(Sample(), DefaultSettings);
    // Changes the first match, the count of PassWord; the length 18 is that of the whole count
    // element. The 256 items stay, so the count alone must cause the refusal.
    text.replace(text.find(u"<count>256</count>"), 18, u"<count>255</count>");
    EXPECT_THROW(ReadConfigurationText(text, DefaultSettings), ArchiveError);
    // Also a text that breaks off after 900 characters, long before its closing tags, must raise
    // the same error.
    EXPECT_THROW(ReadConfigurationText(ConfigurationText(Sample(), DefaultSettings).substr(0, 900), DefaultSettings),
                 ArchiveError);
}

// Compares the complete text, so a change in tabs, attributes or the missing final line break
// fails here even if the reader would accept it. The & in the first folder comes out as &amp;,
// while backslashes stay as they are.
TEST(RuntimeConfigurationArchive, LayoutAndRoundTrip) {
    RuntimeConfiguration runtime;
    runtime.FoldersToBackup = {u"C:\\a&b", u"D:\\"};
    runtime.UserName = u"me@x";
    runtime.StatusRunning = 1;
    const std::u16string text = RuntimeConfigurationText(runtime);
    EXPECT_EQ(text, u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                    u"<!DOCTYPE boost_serialization>\n"
                    u"<boost_serialization signature=\"serialization::archive\" version=\"3\">\n"
                    u"<RuntimeConfiguration class_id=\"0\" tracking_level=\"1\" version=\"2\" object_id=\"_0\">\n"
                    u"\t<FoldersToBackup class_id=\"1\" tracking_level=\"0\" version=\"0\">\n"
                    u"\t\t<count>2</count>\n"
                    u"\t\t<item>C:\\a&amp;b</item>\n"
                    u"\t\t<item>D:\\</item>\n"
                    u"\t</FoldersToBackup>\n"
                    u"\t<UserName>me@x</UserName>\n"
                    u"\t<StatusRunning>1</StatusRunning>\n"
                    u"</RuntimeConfiguration>\n"
                    u"</boost_serialization>");
    EXPECT_EQ(ReadRuntimeConfigurationText(text), runtime);
}

class ConfigurationFiles : public ::testing::Test {
protected:
    // The data folder is set after the reset, so it holds for the whole test and the own files
    // land in the temporary folder.
    void SetUp() override {
        RunOptions::Instance().Reset();
        RunOptions::Instance().dataFolder = folder_.Wide();
        Configuration::Instance() = Configuration();
    }
    // Clears both process-wide objects, as the next test in this process would otherwise start
    // with their values.
    void TearDown() override {
        RunOptions::Instance().Reset();
        Configuration::Instance() = Configuration();
        RuntimeConfiguration::Instance() = RuntimeConfiguration();
    }
    std::filesystem::path File(const char* name) const { return folder_.path() / name; }

    tvn::testfiles::TemporaryFolder folder_;
};

TEST_F(ConfigurationFiles, SaveAndLoadTheOwnFiles) {
    Configuration::Instance() = Sample();
    Configuration::Save();
    RuntimeConfiguration::Instance().UserName = u"u";
    RuntimeConfiguration::Save();
    const std::string bytes = FileBytes(File(ConfigurationFileName));
    // The "<" is followed by its zero high byte: the file is UTF-16 with the low byte first and
    // starts without a byte order mark.
    EXPECT_EQ(bytes.substr(0, 4), std::string("<\0?\0", 4));
    // The last ">" is followed by a whole NUL unit, the terminator that WriteArchiveFile adds by
    // default.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(">\0\0\0", 4));
    EXPECT_EQ(std::filesystem::status(File(ConfigurationFileName)).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);

    // Fresh objects before the load, so the values compared below must come from the files.
    Configuration::Instance() = Configuration();
    RuntimeConfiguration::Instance() = RuntimeConfiguration();
    Configuration::Load(u"");
    RuntimeConfiguration::Load();
    EXPECT_EQ(Configuration::Instance(), Sample());
    EXPECT_EQ(RuntimeConfiguration::Instance().UserName, u"u");
}

TEST_F(ConfigurationFiles, MissingAndBrokenFiles) {
    const Configuration defaults = Configuration::Instance();
    EXPECT_THROW(Configuration::Load(u""), Quillon::FileNotFoundException);
    // With no run options set, a load that finds no file leaves the object exactly as it was.
    EXPECT_EQ(Configuration::Instance(), defaults);
    EXPECT_EQ(Configuration::Instance().backupMode, 1);

    // Four bytes are two whole units, so the failure comes from parsing and not from an odd
    // length.
    folder_.Write(ConfigurationFileName, std::string("<\0x\0", 4));
    try {
        Configuration::Load(u"");
        ADD_FAILURE() << "loaded a broken file";
    } catch (const QuillonException& error) {
        EXPECT_EQ(error.GetMessage(), u"Error loading configuration");
    }
    EXPECT_EQ(Configuration::Instance(), defaults);
}

// A file cut short anywhere (a crash of another writer, a full disk) is refused as a
// whole, the configuration in memory staying as it was, or (cut only in its closing
// terminator) loads whole; no other exception escapes.
TEST_F(ConfigurationFiles, EveryTruncationIsRefusedOrLoadsWhole) {
    Configuration::Instance() = Sample();
    Configuration::Save();
    RuntimeConfiguration::Instance().UserName = u"u";
    RuntimeConfiguration::Instance().FoldersToBackup = {u"C:\\a", u"C:\\b"};
    RuntimeConfiguration::Save();
    const std::string configuration = FileBytes(File(ConfigurationFileName));
    const std::string runtime = FileBytes(File(RuntimeConfigurationFileName));
    const Configuration defaults;
    // Every cut near either end, and cuts of both parities through the middle.
    const auto nextCut = [](std::size_t size, std::size_t total) {
        // Within 160 bytes of either end the step is 1. In between it is 53, an odd number, so
        // cuts alternate between whole and half units.
        return size < 160 || size + 160 >= total ? size + 1 : size + 53;
    };
    for (std::size_t size = 0; size < configuration.size(); size = nextCut(size, configuration.size())) {
        SCOPED_TRACE("configuration cut at " + std::to_string(size));
        folder_.Write(ConfigurationFileName, configuration.substr(0, size));
        // Back to the defaults before each load, so a refused file and a fully loaded one can be
        // told apart.
        Configuration::Instance() = defaults;
        try {
            Configuration::Load(u"");
            // A load that does not throw must give the complete sample; a partly filled object
            // fails here.
            ASSERT_EQ(Configuration::Instance(), Sample());
        } catch (const QuillonException&) {
            ASSERT_EQ(Configuration::Instance(), defaults);
        } catch (...) {
            FAIL() << "an unexpected exception escaped";
        }
    }
    for (std::size_t size = 0; size < runtime.size(); size = nextCut(size, runtime.size())) {
        SCOPED_TRACE("runtime configuration cut at " + std::to_string(size));
        folder_.Write(RuntimeConfigurationFileName, runtime.substr(0, size));
        RuntimeConfiguration::Instance() = RuntimeConfiguration();
        try {
            RuntimeConfiguration::Load();
            ASSERT_EQ(RuntimeConfiguration::Instance().UserName, u"u");
            // The list size shows that no folder was lost without an error.
            ASSERT_EQ(RuntimeConfiguration::Instance().FoldersToBackup.size(), 2u);
        } catch (const QuillonException&) {
            ASSERT_TRUE(RuntimeConfiguration::Instance().UserName.empty());
        } catch (...) {
            FAIL() << "an unexpected exception escaped";
        }
    }
}

// A disk that fills up during the save leaves the previous file whole.
TEST_F(ConfigurationFiles, AFailedSaveKeepsThePreviousFile) {
    Configuration::Instance() = Sample();
    Configuration::Save();
    const std::string before = FileBytes(File(ConfigurationFileName));
    // The file is well above 4096 bytes: two passwords of 256 items, each with at least 13
    // characters of tags at two bytes, already make 13312. The result is 0 for the expected
    // message, 2 for another message and 1 when the save reported nothing.
    const int outcome = platform::RunWithFileSizeLimit(4096, [] {
        // A changed name, so the bytes would differ from the earlier ones if this save had gone
        // through.
        Configuration::Instance().UserName = u"changed";
        try {
            Configuration::Save();
        } catch (const QuillonException& error) {
            return error.GetMessage() == u"Error saving configuration" ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(FileBytes(File(ConfigurationFileName)), before);
}

// The save puts a new file in place of the link, so the file it pointed to keeps its content.
TEST_F(ConfigurationFiles, ALinkAtTheFileIsReplacedNotWrittenThrough) {
    folder_.Write("elsewhere", "keep");
    std::filesystem::create_symlink(File("elsewhere"), File(ConfigurationFileName));
    Configuration::Save();
    EXPECT_EQ(FileBytes(File("elsewhere")), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(File(ConfigurationFileName)));
}

TEST_F(ConfigurationFiles, ConsoleOverridesApplyAtEveryLoad) {
    Configuration::Instance() = Sample();
    Configuration::Save();
    RunOptions& options = RunOptions::Instance();
    // The saved file has the prefix "eu.", so an empty prefix after a load comes from this word.
    options.serverPrefix = u"nullresettozero";
    options.userName = u"console user";
    Configuration::Load(u"");
    EXPECT_EQ(Configuration::Instance().serverPrefix, u"");
    EXPECT_EQ(Configuration::Instance().UserName, u"console user");
    EXPECT_TRUE(options.userName.empty());
    // The second load has no user name option left and takes the name from the file, while the
    // prefix word was kept and applies again.
    Configuration::Load(u"");
    EXPECT_EQ(Configuration::Instance().serverPrefix, u"");
    EXPECT_EQ(Configuration::Instance().UserName, u"me@example.org");
    // With an empty prefix the host starts directly with "apps." or "ws.".
    EXPECT_EQ(GetLoginUrl(Configuration::Instance()), u"https://apps.example.org/l/l.php");
    EXPECT_EQ(GetServiceUrl(Configuration::Instance()), u"https://ws.example.org");
}

TEST_F(ConfigurationFiles, FolderOverrideMarksOnlyARealChange) {
    // The same list, then the same folders in another order, in another letter case, and with one
    // missing; all but the first count as changes.
    const struct {
        std::vector<std::u16string> folders;
        bool changed;
    } cases[] = {
        {{u"C:\\Users\\me", u"E:\\"}, false},
        {{u"E:\\", u"C:\\Users\\me"}, true},
        {{u"c:\\users\\me", u"E:\\"}, true},
        {{u"C:\\Users\\me"}, true},
    };
    for (const auto& c : cases) {
        // Starts from the sample each time, because the flag is not reset by an equal list and
        // would carry over from the case before.
        Configuration::Instance() = Sample();
        RunOptions::Instance().backupFolders = c.folders;
        Configuration::ApplyRunOptions(RunOptions::Instance(), true);
        EXPECT_EQ(Configuration::Instance().foldersChangedFromCommandline, c.changed) << c.folders.size();
        EXPECT_EQ(Configuration::Instance().FoldersToBackup, c.folders);
        // The option list is emptied in each case, including the one where nothing changed.
        EXPECT_TRUE(RunOptions::Instance().backupFolders.empty());
    }
}

} // namespace
} // namespace tvn::crawler
