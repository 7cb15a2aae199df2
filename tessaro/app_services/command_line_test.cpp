#include "tessaro/app_services/command_line.h"

#include "tessaro/app_services/build_settings.h"
#include "tessaro/toolbox/conversions.h"
#include "testing/files/temporary_folder.h"

#include "platform/text/encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Every value that differs from the defaults, in a fixed order.
std::string Describe(const CommandLine& line) {
    std::string out = "action=" + std::to_string(line.GetAction());
    auto text = [&out](const char* name, const std::u16string& value) {
        if (!value.empty())
            out += std::string(" ") + name + "=" + platform::Utf16ToUtf8(value);
    };
    auto flag = [&out](const char* name, bool value) {
        if (value)
            out += std::string(" ") + name;
    };
    text("datapath", line.GetDataPath());
    text("profile", line.GetProfile());
    text("pwd", line.GetPassword());
    text("policy", line.GetPolicy());
    text("newpwd", line.GetNewPassword());
    text("oldpwd", line.GetOldPassword());
    text("language", line.GetLanguage());
    text("affiliate", line.GetAffiliate());
    text("moveto", line.GetMoveTo());
    text("cl", line.GetMoveToCommandLine());
    text("browser", line.GetBrowserPath());
    text("browserParameters", line.GetBrowserParameters());
    flag("skipSplashscreen", line.GetSkipSplashscreen());
    flag("skipInstaller", line.GetSkipInstaller());
    flag("u3", line.IsU3());
    flag("skipEULA", line.GetSkipEULA());
    flag("skipFirstLogPanel", line.GetSkipFirstLogPanel());
    flag("skipAutoUpdate", line.GetSkipAutoUpdate());
    flag("skipUpdateRestriction", line.GetSkipUpdateRestriction());
    flag("startSecuredBrowsing", line.GetStartSecuredBrowsing());
    flag("sameNameOnUpdate", line.GetSameNameOnUpdate());
    flag("u3Uninstall", line.IsU3Uninstall());
    flag("hidesPasswordCommands", line.HidesPasswordCommands());
    return out;
}

struct Case {
    const char16_t* line;
    int result;
    const char* values;
};

void ExpectParses(const Case& c) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.line));
    CommandLine line;
    EXPECT_EQ(line.ParseCommandLine(c.line), c.result);
    EXPECT_EQ(Describe(line), c.values);
}

TEST(CommandLineTest, EveryActionAndValueParsesToWhatTheProgramReads) {
    const Case cases[] = {
        {u"", 0, "action=1"},
        {u"--start", 0, "action=1"},
        {u"--stop", 0, "action=2"},
        {u"--donothing", 0, "action=3"},
        {u"--moveto=\"E:\\Tolvane\" --cl=[--skipEULA --language=\"1036\"]", 0,
         "action=4 moveto=E:\\Tolvane cl=--skipEULA --language=\"1036\""},
        {u"--reset --profile=\"Home\"", 0, "action=5 profile=Home"},
        {u"--quickstop", 0, "action=6"},
        {u"--changepassword --profile=\"Home\" --newpwd=\"abcd\" --oldpwd=\"wxyz\"", 0,
         "action=7 profile=Home newpwd=abcd oldpwd=wxyz"},
        {u"--version", 0, "action=8"},
        // The action tested last wins, whatever the order on the line.
        {u"--stop --version", 0, "action=8"},
        {u"--version --stop", 0, "action=8"},
        {u"--quickstop --stop", 0, "action=6"},
        // A switch that holds another one's text triggers both.
        {u"--startSecuredBrowsing --stop", 0, "action=2 startSecuredBrowsing"},
        {u"--u3Uninstall", 0, "action=5 u3 u3Uninstall"},
        {u"--u3", 0, "action=1 u3"},
        {u"--datapath=\"E:\\My Data\"", 0, "action=1 datapath=E:\\My Data skipInstaller"},
        // The bracketed line of a move is for the relaunched program only: none of its
        // switches acts on this start.
        {u"--moveto=\"F:\\\" --cl=[--datapath=\"G:\\\"]", 0,
         "action=4 moveto=F:\\ cl=--datapath=\"G:\\\""},
        {u"--moveto=\"F:\\\" --cl=[--version]", 0, "action=4 moveto=F:\\ cl=--version"},
        {u"--profile=\"Home\" --moveto=\"F:\\\" --cl=[--reset --pwd=\"abcdef\"] --skipEULA", 0,
         "action=4 profile=Home moveto=F:\\ cl=--reset --pwd=\"abcdef\" skipEULA"},
        {u"--moveto=\"F:\\\" --cl=[--u3Uninstall --stop]", 0,
         "action=4 moveto=F:\\ cl=--u3Uninstall --stop"},
        {u"--moveto=\"F:\\\" --cl=[--changepassword --newpwd=\"ab\" --oldpwd=\"cd\"]", 0,
         "action=4 moveto=F:\\ cl=--changepassword --newpwd=\"ab\" --oldpwd=\"cd\""},
        {u"--profile=\"Home\" --pwd=\"secret\" --policy=\"strict\"", 0,
         "action=1 profile=Home pwd=secret policy=strict"},
        // Without its quote the name loses its first character.
        {u"--profile=Home", 0, "action=1 profile=ome"},
        {u"--profile=\"Home\" --pwd=\"abc\"", CommandLinePasswordTooShort,
         "action=1 profile=Home pwd=abc"},
        {u"--pwd=\"abc\"", 0, "action=1"},
        {u"--changepassword --newpwd=\"abcd\"", CommandLineIncomplete, "action=7"},
        {u"--changepassword --newpwd=\"abcd\" --oldpwd=\"xy\"", CommandLinePasswordTooShort,
         "action=7 newpwd=abcd oldpwd=xy"},
        {u"--skipSplashscreen --skipInstaller --skipEULA --skipFirstLogPanel --skipAutoUpdate "
         u"--skipUpdateRestriction --sameNameOnUpdate",
         0,
         "action=1 skipSplashscreen skipInstaller skipEULA skipFirstLogPanel skipAutoUpdate "
         "skipUpdateRestriction sameNameOnUpdate"},
        {u"--language=\"1031\" --affiliate=\"partner 7\"", 0,
         "action=1 language=1031 affiliate=partner 7"},
        {u"--browser=\"C:\\Program Files\\Web\\web.exe\" --browserParameters=\"-new -private\"", 0,
         "action=1 browser=C:\\Program Files\\Web\\web.exe browserParameters=-new -private"},
        {u"--browser=C:\\web.exe --skipEULA", 0, "action=1 browser=C:\\web.exe skipEULA"},
        // Accepted, and nothing the program reads changes.
        {u"--apollo --useOnlineAccount --skipLanguageSelection --emailClient=outlook "
         u"--contactSync --dataClient",
         0, "action=1"},
    };
    for (const Case& c : cases)
        ExpectParses(c);
}

TEST(CommandLineTest, BadLinesAreRefusedAndNothingOfThemApplies) {
    const Case cases[] = {
        {u"--stop --unknown", CommandLineIncomplete, "action=1"},
        {u"--stop stray", CommandLineIncomplete, "action=1"},
        {u"--version --profile", CommandLineIncomplete, "action=1"},
        {u"--stop --policy=", CommandLineIncomplete, "action=1"},
        {u"--stop --datapath", CommandLineIncomplete, "action=1"},
        {u"--stop --version=2", CommandLineIncomplete, "action=1"},
        {u"--cryptedcmd=0a1", CommandLineIncomplete, "action=1"},
        {u"--cryptedcmd=zz112233445566778899aabbccddeeff", CommandLineIncomplete, "action=1"},
        {u"--cryptedcmd=00112233445566778899aabbccddee", CommandLineIncomplete, "action=1"},
        {u"--cryptedcmd= --stop", CommandLineIncomplete, "action=1"},
        {u"--cryptedcmd --stop", CommandLineIncomplete, "action=1"},
        // Only the first bracketed line is left to the copy: a second would act on this start.
        {u"--moveto=\"F:\\\" --cl=[--skipEULA] --cl=[--reset]", CommandLineIncomplete, "action=1"},
        {u"--profile=\"Home\" --moveto=\"F:\\\" --cl=[--x] --cl=[--u3Uninstall]", CommandLineIncomplete,
         "action=1"},
    };
    for (const Case& c : cases)
        ExpectParses(c);
}

// The hexadecimal text of a line encrypted by the openssl command-line tool with the
// program's key: AES-128 on zero-padded blocks, each alone.
std::u16string EncryptWithOpenssl(const std::string& clear) {
    tvn::testfiles::TemporaryFolder folder;
    std::string padded = clear;
    padded.resize((clear.size() / 16 + 1) * 16, '\0');
    folder.Write("clear", padded);
    const auto& key = BuiltInAesKey();
    const std::string command = std::string(OPENSSL_COMMAND) +
                                " enc -aes-128-ecb -nopad -K " + BytesToHex(key.data(), key.size()) +
                                " -in " + folder.Narrow("clear") + " -out " +
                                folder.Narrow("cipher");
    if (std::system(command.c_str()) != 0)
        return {};
    const std::string cipher = tvn::testfiles::ReadWholeFile(folder.path() / "cipher");
    return platform::Utf8ToUtf16(BytesToHex(cipher.data(), cipher.size()));
}

TEST(CommandLineTest, AnEncryptedLineParsesAsItsClearForm) {
    const std::string clear =
        "--profile=\"Zoë\" --pwd=\"long secret\" --skipEULA --language=\"1036\" --stop";
    const std::u16string hex = EncryptWithOpenssl(clear);
    ASSERT_FALSE(hex.empty()) << "openssl could not encrypt";
    const std::string expected =
        "action=2 profile=Zoë pwd=long secret language=1036 skipEULA";
    ExpectParses({(u"--cryptedcmd=" + hex).c_str(), 0, expected.c_str()});
    ExpectParses({(u"--cryptedcmd=" + ToUpper(hex) + u" --version").c_str(), 0,
                  expected.c_str()});
    ExpectParses({(u"--cryptedcmd=" + EncryptWithOpenssl("--stop --bogus")).c_str(),
                  CommandLineIncomplete, "action=1"});
}

TEST(CommandLineTest, TheInstanceLivesUntilDeleted) {
    CommandLine* first = CommandLine::GetInstance();
    first->SetAction(ACTION_VERSION);
    EXPECT_EQ(CommandLine::GetInstance()->GetAction(), ACTION_VERSION);
    CommandLine::DeleteInstance();
    EXPECT_EQ(CommandLine::GetInstance()->GetAction(), ACTION_START);
    CommandLine::DeleteInstance();
}

TEST(CommandLineTest, ProgramArgumentsBecomeTheLineTheParserExpects) {
    struct Row {
        std::vector<const char*> arguments;
        const char16_t* line;
    } rows[] = {
        {{}, u""},
        {{"--stop", "--skipEULA"}, u"--stop --skipEULA"},
        {{"--profile=John Doe", "--pwd=abcd"}, u"--profile=\"John Doe\" --pwd=\"abcd\""},
        {{"--datapath=\"E:\\x\""}, u"--datapath=\"E:\\x\""},
        {{"--browser=/usr/bin/web", "--browserParameters=-new window"},
         u"--browser=/usr/bin/web --browserParameters=\"-new window\""},
        {{"--browser=/opt/my web/web"}, u"--browser=\"/opt/my web/web\""},
        {{"--moveto=/media/key", "--cl=[--skipEULA --language=\"1036\"]"},
         u"--moveto=\"/media/key\" --cl=[--skipEULA --language=\"1036\"]"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BuildWindowsCommandLine(row.arguments), row.line);
    }
    // What main() builds parses back to the values given.
    const std::vector<const char*> arguments = {"--profile=John Doe", "--pwd=long one",
                                                "--browser=/opt/my web/web"};
    CommandLine line;
    EXPECT_EQ(line.ParseCommandLine(BuildWindowsCommandLine(arguments).value_or(u"--refused")), 0);
    EXPECT_EQ(Describe(line), "action=1 profile=John Doe pwd=long one browser=/opt/my web/web");
}

// A value quoted whole by the user (the shell kept the quotes) and holding a blank is passed
// on as given, not quoted a second time around the whole argument.
TEST(CommandLineTest, ValuesQuotedByTheUserKeepTheirBlanks) {
    struct Row {
        std::vector<const char*> arguments;
        const char16_t* line;
        const char* values;
    } rows[] = {
        {{"--profile=\"My Work\""}, u"--profile=\"My Work\"", "action=1 profile=My Work"},
        {{"--datapath=\"/media/my key/data\"", "--stop"},
         u"--datapath=\"/media/my key/data\" --stop", "action=2 datapath=/media/my key/data skipInstaller"},
        {{"--browser=\"/opt/my web/web\""}, u"--browser=\"/opt/my web/web\"",
         "action=1 browser=/opt/my web/web"},
    };
    for (const Row& row : rows) {
        const std::optional<std::u16string> built = BuildWindowsCommandLine(row.arguments);
        EXPECT_EQ(built, row.line);
        CommandLine line;
        EXPECT_EQ(line.ParseCommandLine(built.value_or(u"--refused")), 0);
        EXPECT_EQ(Describe(line), row.values);
    }
}

// Whatever blank a value holds (a tab, a line break) and whatever switch carries it, the
// line main() builds is accepted and gives the value back whole.
TEST(CommandLineTest, ValuesWithAnyBlankSurviveTheBuiltLine) {
    struct Row {
        std::vector<const char*> arguments;
        const char* values;
    } rows[] = {
        {{"--browser=/opt/my\tweb", "--stop"}, "action=2 browser=/opt/my\tweb"},
        {{"--browser=/opt/web\n", "--stop"}, "action=2 browser=/opt/web\n"},
        {{"--emailClient=Mail Client", "--stop"}, "action=2"},
        {{"--useOnlineAccount=a\tb", "--skipEULA"}, "action=1 skipEULA"},
    };
    for (const Row& row : rows) {
        const std::u16string built = BuildWindowsCommandLine(row.arguments).value_or(u"--refused");
        SCOPED_TRACE(platform::Utf16ToUtf8(built));
        CommandLine line;
        EXPECT_EQ(line.ParseCommandLine(built), 0);
        EXPECT_EQ(Describe(line), row.values);
    }
}

// An argument the Windows-form line cannot carry as given is refused, not altered: bytes
// that are not UTF-8 (a Linux file name in another encoding) would become replacement
// characters, and a double quote inside a value would end it early, so the data or a move
// would silently go to another folder than the one named.
TEST(CommandLineTest, ArgumentsTheLineCannotCarryAreRefused) {
    const std::vector<std::vector<const char*>> refused = {
        {"--datapath=/home/caf\xe9/data"},
        {"--stop", "--moveto=/media/\xff\xfe"},
        {"--profile=\xc3"},
        {"--profile=My \"best\" profile"},
        {"--moveto=/media/a\"b"},
        {"--browser=/opt/a\"b", "--bogus"},
        {"--datapath=\"/home/a\"b\""},
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments.back());
        EXPECT_FALSE(BuildWindowsCommandLine(arguments).has_value());
    }
    // The parser finds a switch by its text anywhere in the line, so a value holding one
    // would act as that switch: a password ending in "--reset" would remove the profile.
    const std::vector<std::vector<const char*>> actingValues = {
        {"--profile=Work", "--pwd=pass--reset"},
        {"--profile=--stop"},
        {"--datapath=/media/a--u3"},
        {"--moveto=/media/x--datapath=y"},
        {"--browserParameters=--profile-directory=Work"},
        // The bracketed line of a move ends at its first "]": what follows in the same
        // argument would be switches of their own, and a line never closed would take in
        // the arguments after it.
        {"--moveto=/media/key", "--cl=[--skipEULA] --reset"},
        {"--moveto=/media/key", "--cl=[x]--stop"},
        {"--moveto=/media/key", "--cl=[--skipEULA", "--bogus"},
        {"--moveto=/media/key", "--cl=[--skipEULA]", "--cl=[--reset]"},
    };
    for (const auto& arguments : actingValues) {
        SCOPED_TRACE(arguments.back());
        EXPECT_FALSE(BuildWindowsCommandLine(arguments).has_value());
    }
    // "--start" is the action a line has anyway, and starts many a browser's own switches.
    EXPECT_EQ(BuildWindowsCommandLine(
                  std::vector<const char*>{"--browserParameters=--start-maximized"}),
              u"--browserParameters=\"--start-maximized\"");
    // Values already quoted whole, and the bracketed line of a move, keep their quotes.
    EXPECT_EQ(BuildWindowsCommandLine(std::vector<const char*>{"--profile=\"Zoë\""}),
              u"--profile=\"Zoë\"");
}

} // namespace
