#include "tessaro/app_services/option_tolvane.h"

#include "tessaro/app_services/build_settings.h"
#include "testing/files/file_size_limit.h"
#include "testing/files/temporary_folder.h"
#include "testing/files/wait_for.h"

#include "platform/files/replacing_file.h"
#include "platform/files/test_support/child_process.h"
#include "platform/text/encoding.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace {

using tvn::testfiles::TemporaryFolder;

class OptionFileTest : public ::testing::Test {
protected:
    std::u16string PathOf(const char* name) const { return folder.Wide(name); }
    void WriteText(const char* name, std::u16string_view text) const {
        folder.Write(name, platform::Utf16ToLeBytes(text));
    }
    std::u16string ReadText(const char* name) const {
        return platform::LeBytesToUtf16(tvn::testfiles::ReadWholeFile(folder.path() / name));
    }
    // Opens the named file, failing the test when the open has not answered within a
    // few seconds; a reader then held at the pipe's open is let go.
    int OpenBeside(COptionTolvane& options, const char* name, const std::filesystem::path& pipe) {
        auto opened = std::async(std::launch::async, [&] { return options.Open(folder.Wide(name)); });
        const bool answered = tvn::testfiles::WaitFor([&] {
            return opened.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }, std::chrono::seconds(5));
        if (!answered) {
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_TRUE(answered) << "the open waits on the pipe";
        return opened.get();
    }

    TemporaryFolder folder;
};

TEST_F(OptionFileTest, EveryKindOfValueSurvivesSaveAndReopen) {
    const unsigned char callerKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    {
        COptionTolvane options;
        ASSERT_EQ(options.Open(PathOf("infos8.dat")), OPTION_OK);
        EXPECT_EQ(options.SetOption(u"COUNT", -42), OPTION_OK);
        EXPECT_EQ(options.SetOption(u"MAX", INT32_MAX), OPTION_OK);
        EXPECT_EQ(options.SetOption(u"FLAG", 1), OPTION_OK);
        EXPECT_EQ(options.SetOption(u"CITY", u"Paris; Île-de-France"), OPTION_OK);
        EXPECT_EQ(options.SetOption(u"LITERAL", u"a#semicolon#b"), OPTION_OK);
        EXPECT_EQ(options.SetOption(u"EMPTY", u""), OPTION_OK);
        EXPECT_EQ(options.SetOptionEncrypted(u"PWD", std::string("s3cret;with a long tail over 16")),
                  OPTION_OK);
        EXPECT_EQ(options.SetOptionEncrypted(u"KEYED", std::string("keyed"), callerKey, 16),
                  OPTION_OK);
        EXPECT_EQ(options.SetOptionEncrypted(u"NUMBER", -7), OPTION_OK);
        EXPECT_EQ(options.SetOptionEncrypted(u"NOTHING", std::string()), OPTION_OK);
        EXPECT_EQ(options.SetOptionEncrypted(u"WIDE", std::u16string(u"Zoë")), OPTION_OK);
        EXPECT_EQ(options.Close(OptionCloseAfterSaving), OPTION_OK);
    }
    COptionTolvane options;
    ASSERT_EQ(options.Open(PathOf("infos8.dat")), OPTION_OK);
    std::int32_t number = 0;
    EXPECT_EQ(options.GetOption(u"COUNT", &number), OPTION_OK);
    EXPECT_EQ(number, -42);
    EXPECT_EQ(options.GetOption(u"MAX", &number), OPTION_OK);
    EXPECT_EQ(number, INT32_MAX);
    std::int64_t wide = 0;
    EXPECT_EQ(options.GetOptionInt64(u"COUNT", &wide), OPTION_OK);
    EXPECT_EQ(wide, 0xFFFFFFD6LL); // the upper half is zero, not the sign
    bool flag = false;
    EXPECT_EQ(options.GetOption(u"FLAG", &flag), OPTION_OK);
    EXPECT_TRUE(flag);
    std::u16string text;
    EXPECT_EQ(options.GetOption(u"CITY", &text), OPTION_OK);
    EXPECT_EQ(text, u"Paris; Île-de-France");
    EXPECT_EQ(options.GetOption(u"LITERAL", &text), OPTION_OK);
    EXPECT_EQ(text, u"a;b");
    EXPECT_EQ(options.GetOption(u"EMPTY", &text), OPTION_OK);
    EXPECT_EQ(text, u"");
    std::string clear;
    EXPECT_EQ(options.GetOptionEncrypted(u"PWD", &clear), OPTION_OK);
    EXPECT_EQ(clear, "s3cret;with a long tail over 16");
    EXPECT_EQ(options.GetOptionEncrypted(u"KEYED", &clear, callerKey, 16), OPTION_OK);
    EXPECT_EQ(clear, "keyed");
    options.GetOptionEncrypted(u"KEYED", &clear);
    EXPECT_NE(clear, "keyed") << "another key gives other bytes";
    std::uint32_t unsignedNumber = 0;
    EXPECT_EQ(options.GetOptionEncrypted(u"NUMBER", &unsignedNumber), OPTION_OK);
    EXPECT_EQ(unsignedNumber, static_cast<std::uint32_t>(-7));
    EXPECT_EQ(options.GetOptionEncrypted(u"NOTHING", &clear), OPTION_OK);
    EXPECT_EQ(clear, "");
    EXPECT_EQ(options.GetOption(u"NOTHING", &text), OPTION_OK);
    EXPECT_EQ(text, u"") << "an empty value is stored without encryption";
    EXPECT_EQ(options.GetOptionEncrypted(u"WIDE", &text), OPTION_OK);
    EXPECT_EQ(text, u"Zoë");
}

TEST_F(OptionFileTest, SaveWritesTheRecordsByteForByte) {
    COptionTolvane options;
    ASSERT_EQ(options.Open(PathOf("Sync.4.0.option")), OPTION_OK);
    options.SetOption(u"DoNotAskUpdate", 1);
    options.SetOption(u"USER_CITY", u"Paris");
    options.SetOption(u"NOTE", u"a;b");
    options.SetOption(u"DoNotAskUpdate", 0); // overwritten in place
    ASSERT_EQ(options.Save(), OPTION_OK);
    const std::string expected = platform::Utf16ToLeBytes(
        u"2;DoNotAskUpdate;0;1;USER_CITY;Paris;1;NOTE;a#semicolon#b;");
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(folder.path() / "Sync.4.0.option"), expected);
}

TEST_F(OptionFileTest, ASaveThatChangesNothingLeavesTheFileAndItsFolderAlone) {
    namespace fs = std::filesystem;
    COptionTolvane options;
    ASSERT_EQ(options.Open(PathOf("infos8.dat")), OPTION_OK);
    options.SetOption(u"LANGUAGE", 2);
    ASSERT_EQ(options.Save(), OPTION_OK);
    // Times far in the past, so that any write shows, however coarse the clock.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(folder.path() / "infos8.dat", past);
    fs::last_write_time(folder.path(), past);
    const fs::path file = folder.path() / "infos8.dat";
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    COptionTolvane again;
    ASSERT_EQ(again.Open(PathOf("infos8.dat")), OPTION_OK);
    ASSERT_EQ(again.Save(), OPTION_OK);
    again.SetOption(u"LANGUAGE", 2);
    ASSERT_EQ(again.Save(), OPTION_OK);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fs::last_write_time(file), past);
    EXPECT_EQ(fs::last_write_time(folder.path()), past);

    again.SetOption(u"LANGUAGE", 3);
    ASSERT_EQ(again.Save(), OPTION_OK);
    EXPECT_NE(fs::last_write_time(file), past) << "a change is written";
    EXPECT_EQ(ReadText("infos8.dat"), u"2;LANGUAGE;3;");
}

TEST_F(OptionFileTest, ReadsDamagedAndUnusualRecordsAsTheFormatSays) {
    struct Case {
        const char16_t* file;
        int readA; // the integer read for tag A, -1 when there is none
        const char16_t* afterSave;
    } cases[] = {
        {u"2;A;x;", 0, u"2;A;5;"},
        {u"2;A;1;2;A;2;", 1, u"2;A;5;2;A;2;"}, // both kept, the first one reached
        {u"7;C;abc;", -1, u"7;C;0;2;A;5;"},     // unknown types keep no text
        {u"1;A;5;", -1, u"1;A;5;2;A;5;"},       // a text record is no integer record
        {u"", -1, u"2;A;5;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.file));
        WriteText("o.option", c.file);
        std::filesystem::remove(folder.path() / "o.option.bak"); // another case's save
        COptionTolvane options;
        ASSERT_EQ(options.Open(PathOf("o.option")), OPTION_OK);
        std::int32_t a = 99;
        EXPECT_EQ(options.GetOption(u"A", &a), c.readA < 0 ? OPTION_NOT_FOUND : OPTION_OK);
        EXPECT_EQ(a, c.readA < 0 ? 0 : c.readA);
        options.SetOption(u"A", 5);
        ASSERT_EQ(options.Save(), OPTION_OK);
        EXPECT_EQ(ReadText("o.option"), c.afterSave);
    }
}

// A file cut short is read as far as its whole records go and reported; with no
// last good copy to read instead it is never saved over.
TEST_F(OptionFileTest, ACutFileWithoutALastGoodCopyIsReadAsFarAsItGoesAndNeverSavedOver) {
    struct Case {
        const char16_t* file;
        int readA; // the integer read for tag A, -1 when there is none
    } cases[] = {
        {u"2;A;1;1;B;text", 1}, // a last field without ";"
        {u"2;A;-12", -1},       // an incomplete record
        {u"2;A;1;1;B;", 1},     // a record without its value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.file));
        WriteText("o.option", c.file);
        COptionTolvane options;
        ASSERT_EQ(options.Open(PathOf("o.option")), OPTION_DAMAGED);
        std::int32_t a = 99;
        EXPECT_EQ(options.GetOption(u"A", &a), c.readA < 0 ? OPTION_NOT_FOUND : OPTION_OK);
        EXPECT_EQ(a, c.readA < 0 ? 0 : c.readA);
        options.SetOption(u"A", 5);
        EXPECT_EQ(options.Save(), OPTION_NOT_WRITTEN);
        EXPECT_EQ(ReadText("o.option"), c.file);
    }
    // Half a character is a cut too.
    folder.Write("o.option", platform::Utf16ToLeBytes(u"2;A;1;") + "2");
    COptionTolvane options;
    EXPECT_EQ(options.Open(PathOf("o.option")), OPTION_DAMAGED);
}

// A profile's option file cut at any point, a whole record's end included, is
// reported and read from its last good copy; the next save puts every setting back.
TEST_F(OptionFileTest, ACutFileIsReadFromItsLastGoodCopyAndSavedWhole) {
    std::u16string whole;
    {
        COptionTolvane options;
        ASSERT_EQ(options.Open(PathOf("Sync.4.0.option")), OPTION_OK);
        for (int key = 0; key < 43; ++key) {
            const std::u16string tag = u"KEY_" + platform::Utf8ToUtf16(std::to_string(key));
            if (key % 2 == 0)
                options.SetOption(tag, key);
            else
                options.SetOption(tag, u"value;" + tag);
        }
        ASSERT_EQ(options.Close(OptionCloseAfterSaving), OPTION_OK);
        whole = ReadText("Sync.4.0.option");
    }
    const std::string bytes = platform::Utf16ToLeBytes(whole);
    const std::size_t firstRecordEnd = 2 * (whole.find(u"0;") + 2);
    const std::size_t cuts[] = {0, 1, bytes.size() / 2, bytes.size() / 2 + 1, firstRecordEnd,
                                bytes.size() - 2};
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        folder.Write("Sync.4.0.option", bytes.substr(0, cut));
        COptionTolvane options;
        ASSERT_EQ(options.Open(PathOf("Sync.4.0.option")), OPTION_DAMAGED);
        std::int32_t last = 0;
        EXPECT_EQ(options.GetOption(u"KEY_42", &last), OPTION_OK);
        EXPECT_EQ(last, 42);
        ASSERT_EQ(options.Close(OptionCloseAfterSaving), OPTION_OK);
        EXPECT_EQ(ReadText("Sync.4.0.option"), whole);
    }
    // A whole file with every record opens as it is.
    {
        COptionTolvane options;
        EXPECT_EQ(options.Open(PathOf("Sync.4.0.option")), OPTION_OK);
    }
    // A file that was removed starts the settings afresh, at its first open and
    // at the next: the copy of the old ones is no copy of the new file.
    std::filesystem::remove(folder.path() / "Sync.4.0.option");
    for (int open = 0; open < 2; ++open) {
        COptionTolvane options;
        EXPECT_EQ(options.Open(PathOf("Sync.4.0.option")), OPTION_OK) << open;
        std::int32_t last = 0;
        EXPECT_EQ(options.GetOption(u"KEY_42", &last), OPTION_NOT_FOUND) << open;
    }
}

// A save whose copy could not be written (a full disk) leaves an older copy beside a
// newer file. When that file is cut later, the records it still holds whole are its
// newest; the copy gives back only those the cut took.
TEST_F(OptionFileTest, ACutFileKeepsItsOwnRecordsOverAnOlderLastGoodCopy) {
    const auto tagOf = [](int key) { return u"KEY_" + platform::Utf8ToUtf16(std::to_string(key)); };
    const auto saveKeys = [&](int count, int value) {
        COptionTolvane options;
        ASSERT_EQ(options.Open(PathOf("Sync.4.0.option")), OPTION_OK);
        for (int key = 0; key < count; ++key)
            options.SetOption(tagOf(key), value);
        ASSERT_EQ(options.Close(OptionCloseAfterSaving), OPTION_OK);
    };
    saveKeys(6, 1);
    const std::string olderCopy = tvn::testfiles::ReadWholeFile(folder.path() / "Sync.4.0.option.bak");
    saveKeys(10, 2);
    folder.Write("Sync.4.0.option.bak", olderCopy);
    const std::string bytes = tvn::testfiles::ReadWholeFile(folder.path() / "Sync.4.0.option");
    // Cut inside the eighth record.
    const std::size_t cut = platform::Utf16ToLeBytes(u"2;KEY_0;2;").size() * 7 + 4;
    folder.Write("Sync.4.0.option", bytes.substr(0, cut));

    COptionTolvane options;
    ASSERT_EQ(options.Open(PathOf("Sync.4.0.option")), OPTION_DAMAGED);
    for (int key = 0; key < 7; ++key) {
        std::int32_t value = 0;
        EXPECT_EQ(options.GetOption(tagOf(key), &value), OPTION_OK) << key;
        EXPECT_EQ(value, 2) << key;
    }
    std::int32_t value = 0;
    EXPECT_EQ(options.GetOption(tagOf(7), &value), OPTION_NOT_FOUND) << "in neither";
}

// Only a regular file this program wrote is its last good copy: a pipe there must not
// hold the open for ever, and a link must not bring in another file's records (another
// profile's settings) over a cut file.
TEST_F(OptionFileTest, ALastGoodCopyThatIsNoRegularFileIsNeitherWaitedOnNorTaken) {
    std::string whole;
    {
        COptionTolvane options;
        ASSERT_EQ(options.Open(folder.Wide("other.option")), OPTION_OK);
        for (int key = 0; key < 8; ++key)
            options.SetOption(u"KEY_" + platform::Utf8ToUtf16(std::to_string(key)), key);
        ASSERT_EQ(options.Close(OptionCloseAfterSaving), OPTION_OK);
        whole = tvn::testfiles::ReadWholeFile(folder.path() / "other.option");
    }
    const std::filesystem::path copy = folder.path() / "cut.option.bak";
    struct Case {
        const char* name;
        std::function<void()> place;
    };
    const Case cases[] = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0); }},
        {"link to another profile's file",
         [&] { std::filesystem::create_symlink(folder.path() / "other.option", copy); }},
        {"link to another profile's copy",
         [&] { std::filesystem::create_symlink(folder.path() / "other.option.bak", copy); }},
        {"folder", [&] { std::filesystem::create_directory(copy); }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        std::filesystem::remove(copy);
        item.place();
        // Cut inside a record.
        folder.Write("cut.option", whole.substr(0, whole.size() / 2 + 2));
        COptionTolvane options;
        EXPECT_EQ(OpenBeside(options, "cut.option", copy), OPTION_DAMAGED);
        std::int32_t last = 0;
        EXPECT_EQ(options.GetOption(u"KEY_7", &last), OPTION_NOT_FOUND);
        EXPECT_EQ(options.Close(OptionCloseAfterSaving), OPTION_NOT_WRITTEN);
        options.Close(OptionCloseWithoutSaving);
        EXPECT_EQ(tvn::testfiles::ReadWholeFile(folder.path() / "other.option"), whole);
    }
}

// A pipe at the file's place is no option file: the open answers at once.
TEST_F(OptionFileTest, APipeAtTheFilesPlaceCannotBeOpened) {
    const std::filesystem::path file = folder.path() / "pipe.option";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    COptionTolvane options;
    EXPECT_EQ(OpenBeside(options, "pipe.option", file), OPTION_CANNOT_OPEN);
    EXPECT_EQ(options.Save(), OPTION_NOT_WRITTEN);
    struct stat status {};
    ASSERT_EQ(::lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(OptionFileTest, AFileRemovedOnPurposeDoesNotComeBackFromItsLastGoodCopy) {
    // Removing a settings file is how an account is forgotten: neither the next open nor
    // one after it may bring its records back.
    {
        COptionTolvane options;
        ASSERT_EQ(options.Open(PathOf("settings.kro")), OPTION_OK);
        options.SetOption(u"OPTION1", u"secret");
        ASSERT_EQ(options.Close(OptionCloseAfterSaving), OPTION_OK);
    }
    std::filesystem::remove(folder.path() / "settings.kro");
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        COptionTolvane options;
        ASSERT_EQ(options.Open(PathOf("settings.kro")), OPTION_OK);
        std::u16string text;
        EXPECT_EQ(options.GetOption(u"OPTION1", &text), OPTION_NOT_FOUND);
        ASSERT_EQ(options.Close(OptionCloseWithoutSaving), OPTION_OK);
    }
}

TEST_F(OptionFileTest, MissingTagsAndTypesAnswerNotFoundWithClearedOutput) {
    WriteText("o.option", u"1;A;5;");
    COptionTolvane options;
    ASSERT_EQ(options.Open(PathOf("o.option")), OPTION_OK);
    std::int32_t number = 99;
    EXPECT_EQ(options.GetOption(u"A", &number), OPTION_NOT_FOUND);
    EXPECT_EQ(number, 0);
    std::u16string text = u"old";
    EXPECT_EQ(options.GetOption(u"a", &text), OPTION_NOT_FOUND) << "tags are case-sensitive";
    EXPECT_EQ(text, u"");
    std::string clear = "old";
    EXPECT_EQ(options.GetOptionEncrypted(u"B", &clear), OPTION_NOT_FOUND);
    EXPECT_EQ(clear, "");
}

TEST_F(OptionFileTest, StateAndArgumentErrorsHaveTheirCodes) {
    COptionTolvane options;
    std::int32_t number = 0;
    bool flag = false;
    EXPECT_EQ(options.Open(u""), OPTION_EMPTY_PATH);
    EXPECT_EQ(options.Save(), OPTION_NOT_OPEN);
    EXPECT_EQ(options.Close(OptionCloseWithoutSaving), OPTION_NOT_OPEN);
    EXPECT_EQ(options.GetOption(u"A", &number), OPTION_NOT_OPEN);
    EXPECT_EQ(options.GetOption(u"A", &flag), OPTION_NOT_FOUND);
    EXPECT_EQ(options.SetOption(u"A", 1), OPTION_NOT_OPEN);
    ASSERT_EQ(options.Open(PathOf("o.option")), OPTION_OK);
    EXPECT_TRUE(tvn::testfiles::EntryExists(folder.path() / "o.option")) << "a missing file is created empty";
    EXPECT_EQ(options.Open(PathOf("o.option")), OPTION_ALREADY_OPEN);
    EXPECT_EQ(options.GetOption(u"A", static_cast<std::int32_t*>(nullptr)), OPTION_BAD_ARGUMENT);
    EXPECT_EQ(options.GetOptionInt64(u"A", nullptr), OPTION_BAD_ARGUMENT);
    EXPECT_EQ(options.Close(3), OPTION_BAD_CLOSE_MODE);
    options.SetOption(u"A", 1);
    EXPECT_EQ(options.Close(OptionCloseWithoutSaving), OPTION_OK);
    EXPECT_FALSE(options.isOpen());
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(folder.path() / "o.option"), "") << "closing without saving writes nothing";
    EXPECT_EQ(options.GetPath(), PathOf("o.option")) << "the path outlives the close";
}

// A secret the stored form cannot carry is refused, not kept as question marks that any
// other secret of the same length would match.
TEST_F(OptionFileTest, SecretsOutsideTheStoredCharacterSetAreRefused) {
    COptionTolvane options;
    ASSERT_EQ(options.Open(PathOf("o.option")), OPTION_OK);
    EXPECT_EQ(options.SetOptionEncrypted(u"PWD", std::u16string(u"пароль")), OPTION_BAD_ARGUMENT);
    EXPECT_EQ(options.SetOptionEncrypted(u"PWD", std::u16string(u"密码")), OPTION_BAD_ARGUMENT);
    std::u16string stored = u"untouched";
    EXPECT_EQ(options.GetOptionEncrypted(u"PWD", &stored), OPTION_NOT_FOUND);
    EXPECT_EQ(options.SetOptionEncrypted(u"PWD", std::u16string(u"Zoë€")), OPTION_OK);
    EXPECT_EQ(options.GetOptionEncrypted(u"PWD", &stored), OPTION_OK);
    EXPECT_EQ(stored, u"Zoë€");
}

TEST_F(OptionFileTest, AnUnreachableFileLeavesAnOpenObjectWithoutRecordsThatCannotSave) {
    folder.Write("plain", "x");
    COptionTolvane options;
    EXPECT_EQ(options.Open(folder.Wide("plain/o.option")), OPTION_CANNOT_OPEN);
    EXPECT_TRUE(options.isOpen());
    EXPECT_EQ(options.SetOption(u"A", 1), OPTION_OK);
    EXPECT_EQ(options.Save(), OPTION_NOT_WRITTEN);
    EXPECT_EQ(options.Close(OptionCloseAfterSaving), OPTION_NOT_WRITTEN);
    EXPECT_TRUE(options.isOpen()) << "a failed save keeps the object open";
}

TEST_F(OptionFileTest, AnExistingEntryThatCannotBeReadIsNeitherTruncatedNorWrittenThrough) {
    std::filesystem::create_symlink(folder.path() / "elsewhere.option", folder.path() / "o.option");
    COptionTolvane options;
    EXPECT_EQ(options.Open(PathOf("o.option")), OPTION_CANNOT_OPEN);
    EXPECT_FALSE(tvn::testfiles::EntryExists(folder.path() / "elsewhere.option"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "o.option"));
}

// A folder standing at the file's place has no records to give: an open that reported
// success would let the program run on defaults and lose every setting at the next save.
TEST_F(OptionFileTest, AFolderAtTheFilesPlaceCannotBeOpened) {
    std::filesystem::create_directories(folder.path() / "o.option/inner");
    COptionTolvane options;
    EXPECT_EQ(options.Open(PathOf("o.option")), OPTION_CANNOT_OPEN);
    EXPECT_TRUE(options.isOpen());
    EXPECT_EQ(options.Save(), OPTION_NOT_WRITTEN);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "o.option/inner"));
}

TEST_F(OptionFileTest, TagsThatWouldBreakTheFileAreRefused) {
    WriteText("o.option", u"2;A;1;");
    COptionTolvane options;
    ASSERT_EQ(options.Open(PathOf("o.option")), OPTION_OK);
    EXPECT_EQ(options.SetOption(u"B;2;C", 3), OPTION_BAD_ARGUMENT);
    EXPECT_EQ(options.SetOption(u"B;", u"x"), OPTION_BAD_ARGUMENT);
    EXPECT_EQ(options.SetOptionEncrypted(u"B;", std::string("x")), OPTION_BAD_ARGUMENT);
    ASSERT_EQ(options.Save(), OPTION_OK);
    EXPECT_EQ(ReadText("o.option"), u"2;A;1;");
}

using tvn::testfiles::FileSizeLimit;

TEST_F(OptionFileTest, AWriteThatFailsMidwayLeavesTheOldFile) {
    WriteText("o.option", u"1;USER_CITY;Paris;");
    COptionTolvane options;
    ASSERT_EQ(options.Open(PathOf("o.option")), OPTION_OK);
    options.SetOption(u"USER_CITY", std::u16string(4000, u'x'));
    int result = OPTION_OK;
    {
        FileSizeLimit limit(1024);
        result = options.Save();
    }
    EXPECT_EQ(result, OPTION_NOT_WRITTEN);
    EXPECT_EQ(ReadText("o.option"), u"1;USER_CITY;Paris;");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++files;
    EXPECT_EQ(files, 1U) << "no temporary file is left behind";
}

TEST_F(OptionFileTest, SetPathMovesTheRecordsToAnotherFileAtTheNextSave) {
    WriteText("a.option", u"2;A;1;");
    COptionTolvane options;
    ASSERT_EQ(options.Open(PathOf("a.option")), OPTION_OK);
    options.SetPath(PathOf("b.option"));
    ASSERT_EQ(options.Save(), OPTION_OK);
    EXPECT_EQ(ReadText("b.option"), u"2;A;1;");
}

// A save killed midway leaves its temporary file (where files cannot be made
// unnamed); the next open or save of the option file removes it, however often
// the process has saved there before.
TEST_F(OptionFileTest, ALeftoverOfAKilledSaveGoesWithTheNextOpenOrSave) {
    WriteText("o.option", u"1;USER_CITY;Paris;");
    const auto files = [&] {
        std::size_t count = 0;
        // The last good copy that a save leaves beside the file is no leftover.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            count += entry.path().filename() != "o.option.bak";
        return count;
    };
    // The first save sweeps the folder anyway; the later open and save must too.
    for (const bool viaOpen : {false, true, false}) {
        COptionTolvane options;
        if (!viaOpen) {
            ASSERT_EQ(options.Open(PathOf("o.option")), OPTION_OK);
        }
        ASSERT_TRUE(platform::KillChildWhenItSignals([&](const std::function<void()>& killHere) {
            platform::UseUnnamedTemporaryFiles(false);
            platform::ReplacingFile file(folder.path() / "o.option");
            file.Write("1;", 2);
            killHere();
        }));
        ASSERT_EQ(files(), 2U);
        if (viaOpen)
            EXPECT_EQ(options.Open(PathOf("o.option")), OPTION_OK);
        else
            EXPECT_EQ(options.Save(), OPTION_OK);
        EXPECT_EQ(files(), 1U) << (viaOpen ? "open" : "save");
        EXPECT_EQ(ReadText("o.option"), u"1;USER_CITY;Paris;");
    }
}

} // namespace
