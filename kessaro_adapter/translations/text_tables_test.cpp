// The build-time checks of the catalogue generator, run against small data folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::SourcePath;
using tvn::testfiles::TemporaryFolder;

namespace fs = std::filesystem;

// What one run left behind. An exit code of -1 stands for a child that did not exit normally and
// 127 for one where execv failed, so neither can be mistaken for the 1 that a refusal must give.
struct Outcome {
    int exitCode = -1;
    std::string errors;
};

// A catalogue the generator must refuse, with the words its message must hold.
struct RefusedCase {
    const char* name;
    const char* locale;
    std::string rows;
    std::string expected;
};

// Lets a test write small tables, run the real Python script on them as a child process, and
// examine its exit code, error text and generated sources. GoogleTest builds a new fixture object
// per test, so each gets its own TemporaryFolder and runs SetUp again.
class TextTablesTest : public ::testing::Test {
protected:
    // The folders must exist before the first write, because opening an ofstream does not create
    // missing directories. The three keys are a default that a test may replace by writing
    // data/keys.txt again.
    void SetUp() override {
        script = SourcePath("kessaro_adapter/translations/text_tables.py").string();
        fs::create_directories(folder / "data" / "legal");
        fs::create_directories(folder / "out");
        write("data/keys.txt", "# keys\nAPP_PATH\nGREETING\nmenus.menuPrincipal.download\n");
    }

    // Replaces the whole file if it exists. Binary mode keeps bytes such as a lone carriage return
    // or 0xFF as given, and the temporary stream is closed at the end of the statement, so the
    // content is flushed before a child process reads it.
    void write(const std::string& relative, const std::string& content) {
        std::ofstream(folder / relative, std::ios::binary) << content;
    }

    std::string read(const std::string& relative) { return ReadWholeFile(folder / relative); }

    Outcome generate(const std::vector<std::string>& locales) {
        std::vector<std::string> arguments = {TVN_PYTHON,
                                              script,
                                              "catalogues",
                                              "--data",
                                              (folder / "data").string(),
                                              "--out",
                                              (folder / "out").string()};
        arguments.insert(arguments.end(), locales.begin(), locales.end());
        return run(arguments);
    }

    // Starts the first argument as a program and blocks until it ends. The child points its error
    // stream at a file and then replaces itself by execv, which does no PATH search, so
    // arguments[0] must be a path. If execv returns, _exit leaves at once with 127, without
    // running the test program's exit handlers or flushing its copied buffers a second time.
    Outcome run(const std::vector<std::string>& arguments) {
        const fs::path errorFile = folder / "stderr.txt";
        pid_t child = ::fork();
        if (child == 0) {
            // Truncating keeps the messages of an earlier run in the same test out of this
            // outcome; several tests call run() more than once.
            int errorStream = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(errorStream, 2);
            // The pointers refer to the child's own copy of the arguments, which lives until the
            // program is replaced. The const_cast only suits the signature, since execv does not
            // write to the strings.
            std::vector<char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            // execv finds the end of the list by this null pointer.
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        Outcome outcome;
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.errors = read("stderr.txt");
        return outcome;
    }

    // Feeds one broken catalogue at a time to the generator beside the English one. The caller
    // must already have written keys.txt, en_US.tsv and any check lists, because these stay the
    // same for all its cases.
    void expectEachRefused(const std::vector<RefusedCase>& cases) {
        for (const RefusedCase& test : cases) {
            SCOPED_TRACE(test.name);
            write(std::string("data/") + test.locale + ".tsv", test.rows);
            Outcome outcome = generate({"en_US", test.locale});
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_NE(outcome.errors.find(test.expected), std::string::npos) << outcome.errors;
            // Takes the broken table away so that the next case, which may be for another locale,
            // starts from the caller's files alone.
            fs::remove(folder / "data" / (std::string(test.locale) + ".tsv"));
        }
    }

    // Must stay declared before folder: members are initialised in declaration order, and folder
    // takes its value from temporary.path().
    const TemporaryFolder temporary;
    const fs::path folder = temporary.path();
    std::string script;
};

TEST_F(TextTablesTest, GeneratesRowsInKeyListOrderWithEnglishAndTodoResolved) {
    write("data/en_US.tsv",
          "GREETING\tHello\\u0020\\r\\nworld\\t\\u00E9\nAPP_PATH\t@file legal/path.txt\n"
          "menus.menuPrincipal.download\tDownload\n");
    // Holds bare line feeds, yet the catalogue must show CR LF: a long text is converted, whereas
    // a \n escape without \r inside a row is refused.
    write("data/legal/path.txt", "line one\nline two\n");
    write("data/fr_FR.tsv",
          "APP_PATH\t@en\nGREETING\tBonjour\nmenus.menuPrincipal.download\t@todo\n");
    Outcome outcome = generate({"en_US", "fr_FR"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.errors;

    const std::string english = read("out/catalogue_en_US.cpp");
    EXPECT_NE(english.find(R"(u"Hello \r\n")"), std::string::npos);
    EXPECT_NE(english.find(R"(u"world\t\u00E9")"), std::string::npos);
    EXPECT_NE(english.find(R"(u"line one\r\n")"), std::string::npos);
    EXPECT_LT(english.find("APP_PATH"), english.find("GREETING"));

    const std::string french = read("out/catalogue_fr_FR.cpp");
    EXPECT_NE(french.find(R"(u"Bonjour")"), std::string::npos);
    EXPECT_NE(french.find(R"(u"line one\r\n")"), std::string::npos);
    // The key itself must be missing, not paired with an empty text, because the fallback to
    // English depends on the row being absent.
    EXPECT_EQ(french.find("menus.menuPrincipal.download"), std::string::npos);
}

TEST_F(TextTablesTest, RefusesCataloguesThatDoNotMatchTheKeyList) {
    const std::string complete = "APP_PATH\tp\nGREETING\thi\nmenus.menuPrincipal.download\td\n";
    // Unlike RefusedCase this carries both tables, because the fault may lie in the English one,
    // as in "english not written".
    struct Case {
        const char* name;
        std::string english;
        std::string french;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"missing key", complete, "APP_PATH\t@en\nGREETING\t@todo\n",
         "1 keys of keys.txt are missing"},
        {"unknown key", complete, complete + "EXTRA\tx\n", "EXTRA is not in keys.txt"},
        {"duplicate key", complete, complete + "GREETING\tagain\n", "duplicate key GREETING"},
        {"english not written", "APP_PATH\t@todo\nGREETING\thi\nmenus.menuPrincipal.download\td\n",
         complete, "the English catalogue needs a text for APP_PATH"},
        {"raw trailing blank", complete,
         "APP_PATH\tp \nGREETING\thi\nmenus.menuPrincipal.download\td\n",
         "blank at an end of the text"},
        {"lone line feed", complete,
         "APP_PATH\ta\\nb\nGREETING\thi\nmenus.menuPrincipal.download\td\n",
         "a line break must be CR LF"},
        {"empty text", complete, "APP_PATH\t\nGREETING\thi\nmenus.menuPrincipal.download\td\n",
         "empty text"},
        {"long text outside", complete,
         "APP_PATH\t@file ../keys.txt\nGREETING\thi\nmenus.menuPrincipal.download\td\n",
         "outside the data folder"},
        // A row is read up to its first NUL, so the compiled text would be cut short.
        {"NUL", complete, "APP_PATH\ta\\u0000b\nGREETING\thi\nmenus.menuPrincipal.download\td\n",
         "fr_FR.tsv:1: NUL character"},
        {"not UTF-8", complete, "APP_PATH\tp\nGREETING\th\xffi\nmenus.menuPrincipal.download\td\n",
         "fr_FR.tsv:2: not UTF-8"},
        {"carriage return", complete, "APP_PATH\tp\nGREETING\thi\r\nmenus.menuPrincipal.download\td\n",
         "fr_FR.tsv:2: carriage return"},
        // A blank around a key would be invisible in a message naming the key.
        {"blank after a key", complete, "APP_PATH\tp\nGREETING \thi\nmenus.menuPrincipal.download\td\n",
         "fr_FR.tsv:2: malformed key 'GREETING '"},
        {"empty key", complete, "APP_PATH\tp\n\thi\nmenus.menuPrincipal.download\td\n",
         "fr_FR.tsv:2: malformed key ''"},
        {"missing tab", complete, "APP_PATH\tp\nGREETING hi\nmenus.menuPrincipal.download\td\n",
         "fr_FR.tsv:2: expected KEY<TAB>VALUE"},
        {"unknown escape", complete, "APP_PATH\tp\nGREETING\th\\xi\nmenus.menuPrincipal.download\td\n",
         "fr_FR.tsv:2: unknown escape"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        write("data/en_US.tsv", test.english);
        write("data/fr_FR.tsv", test.french);
        Outcome outcome = generate({"en_US", "fr_FR"});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_NE(outcome.errors.find(test.expected), std::string::npos) << outcome.errors;
    }
}

TEST_F(TextTablesTest, RefusesCheckListLinesThatExcuseNothing) {
    // A misspelt key or locale in a check list would silently excuse nothing.
    const std::string complete = "APP_PATH\tp\nGREETING\thi\nmenus.menuPrincipal.download\td\n";
    write("data/en_US.tsv", complete);
    write("data/fr_FR.tsv", "APP_PATH\t@en\nGREETING\tsalut\nmenus.menuPrincipal.download\t@en\n");
    const struct {
        const char* file;
        const char* content;
        const char* expected;
    } cases[] = {
        {"placeholder_exceptions.txt", "fr_FR\tGREETNG\n", "placeholder_exceptions.txt:1: GREETNG is not in keys.txt"},
        {"placeholder_exceptions.txt", "fr-FR\tGREETING\n", "placeholder_exceptions.txt:1: 'fr-FR' is not a locale name"},
        {"invariant_keys.txt", "# rows\nAPPS_*\n", "invariant_keys.txt:2: APPS_* matches no key of keys.txt"},
        {"invariant_keys.txt", "\xff\n", "invariant_keys.txt:1: not UTF-8"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.content);
        write(std::string("data/") + test.file, test.content);
        Outcome outcome = generate({"en_US", "fr_FR"});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_NE(outcome.errors.find(test.expected), std::string::npos) << outcome.errors;
        // An uncaught Python exception also exits with 1, so the exit code cannot tell a refusal
        // from a crash; the traceback on the error stream can.
        EXPECT_EQ(outcome.errors.find("Traceback"), std::string::npos) << outcome.errors;
        fs::remove(folder / "data" / test.file);
    }
    // Correct lists must pass. The line with a locale does not demand the English text: the French
    // GREETING is "salut" against "hi" and the run still succeeds, whereas a pattern standing
    // alone, such as APP_*, binds its keys in every catalogue.
    write("data/invariant_keys.txt", "APP_*\nfr_FR\tGREETING\n");
    EXPECT_EQ(generate({"en_US", "fr_FR"}).exitCode, 0);
}

TEST_F(TextTablesTest, ResolvesTheCollapsedEnglishText) {
    // Runs of blanks shrink to one and a line of blanks becomes empty, while line breaks and the
    // tab stay. "One  two" becomes "One two", the three blanks between the line breaks vanish, and
    // "three   four" becomes "three four" behind its tab.
    write("data/en_US.tsv", "APP_PATH\tp\nGREETING\tOne  two\\r\\n   \\r\\n\\tthree   four\n"
                            "menus.menuPrincipal.download\td\n");
    write("data/pl_PL.tsv",
          "APP_PATH\t@en\nGREETING\t@en-collapsed\nmenus.menuPrincipal.download\t@en\n");
    Outcome outcome = generate({"en_US", "pl_PL"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.errors;
    // The three literals are sought as one piece, with the newline and eight blanks of indentation
    // between them, so a stray extra literal or a different indentation fails as well.
    EXPECT_NE(read("out/catalogue_pl_PL.cpp").find(R"(u"One two\r\n")"
                                                   "\n        "
                                                   R"(u"\r\n")"
                                                   "\n        "
                                                   R"(u"\tthree four")"),
              std::string::npos)
        << read("out/catalogue_pl_PL.cpp");
}

// Each case breaks one rule a translated catalogue must keep against the English one.
TEST_F(TextTablesTest, RefusesTranslationsThatBreakTheEnglishRow) {
    write("data/keys.txt", "# keys\nAPP_PATH\nGREETING\nQT_SYNC_COUNTRY_FR\nSIZE\n");
    write("data/en_US.tsv",
          "APP_PATH\tFILES\nGREETING\tWelcome to %PRODUCTNAME%\u2122 now\n"
          "QT_SYNC_COUNTRY_FR\tFrance\nSIZE\tUsing %1 of %2 MB\n");
    write("data/invariant_keys.txt", "APP_*\nQT_SYNC_COUNTRY_*\n");
    write("data/placeholder_exceptions.txt", "tr_TR\tSIZE\n");
    const std::string fine = "APP_PATH\t@en\nQT_SYNC_COUNTRY_FR\t@en\n";
    const std::vector<RefusedCase> cases = {
        {"missing key", "es_ES", fine + "GREETING\tBienvenido a %PRODUCTNAME%\u2122\n",
         "1 keys of keys.txt are missing: SIZE"},
        {"dropped reference", "es_ES",
         fine + "GREETING\tBienvenido\nSIZE\tUsa %1 de %2 MB\n", "GREETING: references"},
        {"dropped position", "es_ES",
         fine + "GREETING\tBienvenido a %PRODUCTNAME%\u2122\nSIZE\tUsa %1 MB\n",
         "SIZE: references or numbered positions differ"},
        {"positions swapped", "es_ES",
         fine + "GREETING\tBienvenido a %PRODUCTNAME%\u2122\nSIZE\t%2 MB: usa %1\n",
         "SIZE: references or numbered positions differ"},
        {"lone line feed", "es_ES",
         fine + "GREETING\tBienvenido a\\n%PRODUCTNAME%\u2122\nSIZE\tUsa %1 de %2 MB\n",
         "a line break must be CR LF"},
        {"trade mark elsewhere", "es_ES",
         fine + "GREETING\tBienvenido\u2122 a %PRODUCTNAME%\nSIZE\tUsa %1 de %2 MB\n",
         "stands only right after %PRODUCTNAME%"},
        {"invariant translated", "es_ES",
         "APP_PATH\tARCHIVOS\nQT_SYNC_COUNTRY_FR\t@en\n"
         "GREETING\tBienvenido a %PRODUCTNAME%\u2122\nSIZE\tUsa %1 de %2 MB\n",
         "APP_PATH is the same in every catalogue"},
        {"written as English", "es_ES",
         fine + "GREETING\tWelcome to %PRODUCTNAME%\u2122 now\nSIZE\tUsa %1 de %2 MB\n",
         "GREETING is written out but equals English"},
        {"wrong script", "ru_RU",
         fine + "GREETING\tWillkommen %PRODUCTNAME%\u2122\nSIZE\t%1 \u0438\u0437 %2 MB\n",
         "GREETING: no letter of the cyrillic script"},
        {"foreign letters in a Latin language", "es_ES",
         fine + "GREETING\t\u0414\u0430 %PRODUCTNAME%\u2122\nSIZE\tUsa %1 de %2 MB\n",
         "GREETING: letter"},
        {"lost trailing blank after Russian", "ru_RU",
         fine + "GREETING\t%PRODUCTNAME%\u2122 \u043C\u0438\u0440\n"
                "SIZE\t%1 \u0438\u0437 %2 MB\n",
         "GREETING: a Cyrillic word must be followed by a blank"},
        {"lost trailing blank after Chinese", "zh_CN",
         fine + "GREETING\t\u6B22\u8FCE  %PRODUCTNAME%\u2122 \u4F7F\u7528\n"
                "SIZE\t\u60A8 %1 / %2 MB\n",
         "GREETING: a Han character must not touch"},
        {"Korean single blank", "ko_KR",
         fine + "GREETING\t%PRODUCTNAME%\u2122 \uD658\uC601 \uD569\uB2C8\uB2E4\\u0020\n"
                "SIZE\t%1 / %2 MB\n",
         "GREETING: a Hangul syllable is followed by two blanks"},
        {"Korean without its closing blank", "ko_KR",
         fine + "GREETING\t%PRODUCTNAME%\u2122 \uD658\uC601\uD569\uB2C8\uB2E4\n"
                "SIZE\t%1 / %2 MB\n",
         "GREETING: a text ending in Hangul ends with one blank"},
        {"Japanese katakana words one blank apart", "ja_JP",
         fine + "GREETING\t%PRODUCTNAME%\u2122 \u30D0\u30C3\u30AF "
                "\u30C7\u30D0\u30A4\u30B9\\u0020\nSIZE\t%1 / %2 MB\n",
         "GREETING: two katakana words are parted by two blanks"},
        {"Japanese full stop without its blank", "ja_JP",
         fine + "GREETING\t%PRODUCTNAME%\u2122 \u3088\u3046\u3053\u305D\u3002\n"
                "SIZE\t%1 / %2 MB\n",
         "GREETING: a text ending in"},
        {"Arabic single blank", "ar_AR",
         fine + "GREETING\t\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645  "
                "%PRODUCTNAME%\u2122\nSIZE\t%1 / %2 MB\n",
         "GREETING: an Arabic word is followed by two blanks"},
        // A printf conversion or a third position would read past what the caller passes.
        {"printf conversion added", "es_ES",
         fine + "GREETING\tBienvenido a %PRODUCTNAME%\u2122\nSIZE\tUsa %1 de %2 MB (%s)\n",
         "SIZE: references or numbered positions differ"},
        {"third position added", "es_ES",
         fine + "GREETING\tBienvenido a %PRODUCTNAME%\u2122\nSIZE\tUsa %1 de %2 MB, %3\n",
         "SIZE: references or numbered positions differ"},
        {"reference left open", "es_ES",
         fine + "GREETING\tBienvenido a %PRODUCTNAME%\u2122\nSIZE\tUsa %1 de %2 %MB\n",
         "SIZE: references or numbered positions differ"},
        // A listed exception may reorder the positions, never drop or add one.
        {"excepted row drops a position", "tr_TR",
         fine + "GREETING\tHo\u015F geldiniz %PRODUCTNAME%\u2122\nSIZE\t%2 MB\n",
         "SIZE: numbered positions differ"},
        {"excepted row adds a position", "tr_TR",
         fine + "GREETING\tHo\u015F geldiniz %PRODUCTNAME%\u2122\nSIZE\t%2 MB %1 %d\n",
         "SIZE: numbered positions differ"},
        {"Chinese touching a position", "zh_CN",
         fine + "GREETING\t\u6B22\u8FCE  %PRODUCTNAME%\u2122 \u4F7F\u7528\\u0020\n"
                "SIZE\t\u60A8%1 / %2 MB\n",
         "SIZE: a Han character must not touch"},
    };
    expectEachRefused(cases);
}

// Danish, Czech and Arabic keep the English order of references and plain characters only;
// a vault key under its older spelling is named with the spelling to use.
TEST_F(TextTablesTest, RefusesPlainTextFaultsAndOlderKeySpellings) {
    write("data/keys.txt", "# keys\nQT_CL_CREATE_VAULT\nSPAN\n");
    write("data/en_US.tsv", "QT_CL_CREATE_VAULT\tCreate Vault\nSPAN\tFrom %FIRST% to %LAST%\n");
    const std::string vault = "QT_CL_CREATE_VAULT\tOpret boks\n";
    const std::string arabicVault = "QT_CL_CREATE_VAULT\t\u0625\u0646\u0634\u0627\u0621\n";
    const std::vector<RefusedCase> cases = {
        {"older vault spelling", "da_DK",
         "QT_CELLARIN_CREATE_VAULT\tOpret boks\nSPAN\tFra %FIRST% til %LAST%\n",
         "write QT_CL_CREATE_VAULT"},
        {"older manager spelling", "cs_CS",
         "QT_CELLARIN_CELLARINMANAGER_INSTALL_SPEACH\tInstalovat\n", "write QT_CL_REDAZAREZ_"},
        {"Danish references swapped", "da_DK", vault + "SPAN\tTil %LAST% fra %FIRST%\n",
         "SPAN: references must keep the English order"},
        {"Arabic presentation form", "ar_AR",
         "QT_CL_CREATE_VAULT\t\uFE8D\u0646\u0634\u0627\u0621\n"
         "SPAN\t\u0645\u0646 %FIRST% \u0625\u0644\u0649 %LAST%\n",
         "QT_CL_CREATE_VAULT holds an Arabic presentation form"},
        {"direction mark", "ar_AR",
         arabicVault + "SPAN\t\u0645\u0646 \u200F%FIRST% \u0625\u0644\u0649 %LAST%\n",
         "SPAN holds a direction mark"},
        {"Arabic-Indic digit", "ar_AR",
         arabicVault + "SPAN\t\u0645\u0646 %FIRST% \u0625\u0644\u0649 %LAST% \u0663\n",
         "SPAN holds a digit that is not ASCII"},
        {"ellipsis character", "cs_CS", "QT_CL_CREATE_VAULT\tVytvo\u0159it\u2026\n"
                                        "SPAN\tOd %FIRST% do %LAST%\n",
         "QT_CL_CREATE_VAULT holds"},
        {"closing line break", "cs_CS", "QT_CL_CREATE_VAULT\tVytvo\u0159it\\r\\n\n"
                                        "SPAN\tOd %FIRST% do %LAST%\n",
         "QT_CL_CREATE_VAULT begins or ends with a line break"},
        {"soft hyphen", "da_DK", "QT_CL_CREATE_VAULT\tOpret\u00ADboks\n"
                                 "SPAN\tFra %FIRST% til %LAST%\n",
         "QT_CL_CREATE_VAULT holds a direction mark"},
        {"Arabic letter mark", "ar_AR",
         arabicVault + "SPAN\t\u0645\u0646 \u061C%FIRST% \u0625\u0644\u0649 %LAST%\n",
         "SPAN holds a direction mark"},
        {"control character", "cs_CS", "QT_CL_CREATE_VAULT\tVytvo\u0159it\\u0007\n"
                                       "SPAN\tOd %FIRST% do %LAST%\n",
         "QT_CL_CREATE_VAULT holds a control character"},
        {"character beyond the Basic Multilingual Plane", "cs_CS",
         "QT_CL_CREATE_VAULT\tVytvo\u0159it \U0001F512\nSPAN\tOd %FIRST% do %LAST%\n",
         "QT_CL_CREATE_VAULT holds a character beyond the Basic Multilingual Plane"},
        {"tatweel", "ar_AR",
         "QT_CL_CREATE_VAULT\t\u0625\u0646\u0640\u0634\u0627\u0621\n"
         "SPAN\t\u0645\u0646 %FIRST% \u0625\u0644\u0649 %LAST%\n",
         "QT_CL_CREATE_VAULT holds an Arabic character other than"},
        {"Persian letter", "ar_AR",
         "QT_CL_CREATE_VAULT\t\u06A9\u0646\u0634\u0627\u0621\n"
         "SPAN\t\u0645\u0646 %FIRST% \u0625\u0644\u0649 %LAST%\n",
         "QT_CL_CREATE_VAULT holds an Arabic character other than"},
        {"Danish leading blank", "da_DK", "QT_CL_CREATE_VAULT\t\\u0020Opret boks\n"
                                          "SPAN\tFra %FIRST% til %LAST%\n",
         "QT_CL_CREATE_VAULT begins with a blank"},
    };
    expectEachRefused(cases);
    // Other languages may reorder references as their grammar asks.
    write("data/de_DE.tsv", "QT_CL_CREATE_VAULT\tZevez erstellen\nSPAN\tBis %LAST% ab %FIRST%\n");
    // Shows that the order rule depends on the language: Danish was refused for this same swap of
    // %FIRST% and %LAST%.
    Outcome outcome = generate({"en_US", "de_DE"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
}

TEST_F(TextTablesTest, AcceptsListedExceptionsQuotedRowsAndStubs) {
    write("data/keys.txt", "# keys\nAPP_PATH\nGREETING\nOK\nSIZE\n");
    write("data/en_US.tsv", "APP_PATH\tFILES\nGREETING\tWelcome\nOK\tOK\nSIZE\tUsing %1 of %2\n");
    // Without this line the Turkish SIZE row, "%2 / %1" against the English "%1 of %2", would be
    // refused for its order.
    write("data/placeholder_exceptions.txt", "tr_TR\tSIZE\n");
    // A row given word for word may equal English and break the spacing habits; a per cent
    // sign before a number ("%80") is no position.
    write("data/tr_TR.tsv",
          "APP_PATH\t@en\nGREETING\tHo\u015F geldiniz, %80\nOK\tOK\tquoted\nSIZE\t%2 / %1\n");
    write("data/ru_RU.tsv", "APP_PATH\t@en\nGREETING\t@todo\nOK\t@todo\n"
                            "SIZE\t\u0418\u0441\u043F %1 \u0438\u0437 %2\tquoted\n");
    // Arabic sets one blank, not two, between a word and a following colon or exclamation mark.
    write("data/ar_AR.tsv", "APP_PATH\t@en\nGREETING\t\u0645\u0631\u062D\u0628\u0627  \u0628\u0643 !\n"
                            "OK\t\u0645\u0648\u0627\u0641\u0642\nSIZE\t\u0645\u062B\u0627\u0644 : %1 / %2\n");
    Outcome outcome = generate({"en_US", "tr_TR", "ru_RU", "ar_AR"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;

    // A finished catalogue may not keep a row that is not written yet.
    outcome = run({TVN_PYTHON, script, "catalogues", "--data", (folder / "data").string(),
                   "--out", (folder / "out").string(), "--strict", "ru_RU", "en_US", "ru_RU"});
    // The tables are the same as in the run above; --strict takes the locale that follows it, and
    // ru_RU is then named again among the locales to generate.
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.errors.find("GREETING is not written yet"), std::string::npos)
        << outcome.errors;
}

// The generator's own checks over the real data with every finished catalogue strict: no row
// written out equals English unless listed, each language keeps to its script, and no row is
// left marked as not written yet.
TEST_F(TextTablesTest, FinishedCataloguesPassTheStrictCheck) {
    std::vector<std::string> arguments = {TVN_PYTHON,
                                          script,
                                          "catalogues",
                                          "--data",
                                          SourcePath("kessaro_adapter/translations/data").string(),
                                          "--out",
                                          (folder / "out").string()};
    std::vector<std::string> finished;
    // The macro has to expand to a string of locale codes parted by white space, since the
    // extraction below splits it there.
    std::istringstream list(TVN_FINISHED_CATALOGUES);
    for (std::string locale; list >> locale;)
        finished.push_back(locale);
    // With an empty list the loops would check nothing and the test could pass without having
    // looked at a translation.
    ASSERT_FALSE(finished.empty());
    for (const std::string& locale : finished) {
        // Each locale needs its own --strict. For fr_FR and da_DK the command ends with --strict
        // fr_FR --strict da_DK en_US fr_FR da_DK.
        arguments.push_back("--strict");
        arguments.push_back(locale);
    }
    arguments.push_back("en_US");
    arguments.insert(arguments.end(), finished.begin(), finished.end());
    Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
    for (const std::string& locale : finished) {
        const std::string data =
            ReadWholeFile(SourcePath("kessaro_adapter/translations/data/" + locale + ".tsv"));
        // Looks at the tables directly, so the test does not rest on the generator's strict option
        // alone. The leading tab ties the marker to the start of a text.
        EXPECT_EQ(data.find("\t@todo"), std::string::npos) << locale;
    }
}

TEST_F(TextTablesTest, RefusesAHostPropertyThatShadowsACatalogueKey) {
    // At first %NOBODY% names neither a catalogue key nor a host property; the three runs below
    // change only hosts.tsv.
    write("data/en_US.tsv", "APP_PATH\tp\nGREETING\t%NOBODY%\nmenus.menuPrincipal.download\td\n");
    write("hosts.tsv", "GREETING\tshadow\n");
    // Unlike the catalogues command, this one takes a single table, and its --out is a file, not a
    // folder. The vector serves all three runs, since the table's path does not change.
    std::vector<std::string> arguments = {TVN_PYTHON,
                                          script,
                                          "host-properties",
                                          "--table",
                                          (folder / "hosts.tsv").string(),
                                          "--catalogue-data",
                                          (folder / "data").string(),
                                          "--out",
                                          (folder / "out/hosts.cpp").string()};
    Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.errors.find("GREETING is also a catalogue key"), std::string::npos);

    // A reference in the English texts must name something.
    write("hosts.tsv", "HOST_ONLY\tvalue\n");
    outcome = run(arguments);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.errors.find("GREETING refers to NOBODY"), std::string::npos)
        << outcome.errors;

    // With NOBODY defined as a host property the reference resolves, and no row shadows a key, so
    // the same English table is accepted.
    write("hosts.tsv", "NOBODY\tvalue\n");
    outcome = run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
}

} // namespace
