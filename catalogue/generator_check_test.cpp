// The build-time check of the catalogue data, run on small data sets made here.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

// Runs the catalogue generator as a separate process on small data sets and judges it by its exit
// status, by the faults it prints and, in some tests, by the C++ it writes. The fixture lays down
// English texts, id sets and recorded exceptions; a test then overwrites or adds files and calls
// RunCheck, which may be repeated in the same folder. Status 0 means accepted data and 1 a
// reported fault. Many tests add only Danish texts, as a language with an id set but no texts is
// accepted. The declaration serves to give the child this process's environment.
extern char** environ;

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::SourcePath;
using tvn::testfiles::TemporaryFolder;

namespace fs = std::filesystem;

struct CheckResult {
    // Stays -1 when the generator could not be started or did not exit by itself, so it matches
    // neither 0 nor 1.
    int status = -1;
    std::string faults;
};

// Holds a valid base set for each test in a folder of its own. Ids 0, 2, 3 and 4 are in use. Texts
// 2 and 3 carry conversions, 3 also a placeholder, and 4 a percent sign that is no conversion,
// which gives each kind of rule a text to be tested on.
class CatalogueCheck : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "data/ids");
        for (const char* language : {"en", "ar", "da"})
            Write(std::string("data/ids/") + language + ".ids", "0, 2-4\n");
        // Text 4 starts with a literal percent sign, and Arabic text 3 may lack conversions. Write
        // replaces the whole file, so a test that records other exceptions has to repeat the first
        // line.
        Write("data/check_exceptions.txt", "literal-percent 4\nconversions ar 3 -\n");
        // Each line is an id, a real tab and the text. The doubled backslash puts a backslash and
        // an s into the file, the data's spelling of a blank at the end.
        Write("data/en.cat", "0\tPlease wait...\n"
                             "2\tCopying %s: %d files\\s\n"
                             "3\t%PRODUCTNAME% found %d items in %s.\n"
                             "4\t% Complete\n");
    }

    // Binary mode keeps each byte as given, which the CR and invalid UTF-8 cases need. The unnamed
    // stream is closed at the end of the statement, so the generator finds the file complete.
    void Write(const std::string& name, const std::string& content) {
        std::ofstream(root_ / name, std::ios::binary) << content;
    }

    // Runs the generator as the build does, with an argument vector and no shell.
    CheckResult RunCheck() {
        const fs::path faults = root_ / "faults.txt";
        std::vector<std::string> arguments = {
            CATALOGUE_PYTHON, SourcePath("catalogue/tools/generate_catalogue.py").string(),
            "--data",         (root_ / "data").string(),
            "--out",          (root_ / "out").string(),
        };
        // The pointers lead into the strings of arguments, so that vector must stay unchanged
        // until the child has been started.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Faults go to a file and not a pipe, so a long report can't fill a buffer and block the
        // child while this process waits. Truncation removes the report of an earlier run in the
        // same test.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, faults.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            return {};
        }
        int status = 0;
        waitpid(child, &status, 0);

        CheckResult result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.faults = ReadWholeFile(faults);
        return result;
    }

    // Members are built in order of declaration, so the folder must stay above root_, which takes
    // its path from it.
    const TemporaryFolder temporary_;
    const fs::path root_ = temporary_.path();
};

TEST_F(CatalogueCheck, SoundDataPassesAndYieldsTheTables) {
    Write("data/da.cat", "0\tVent venligst...\n"
                         "0x0002\tKopierer %s: %d filer\\s\n"
                         "3\t=en\n"
                         "4\t% fuldendt\n");
    Write("data/ar.cat", "0\t=en\n"
                         "2\t=en\n"
                         "3\t%PRODUCTNAME%: no conversions here.\n"
                         "4\t=en\n");

    const CheckResult result = RunCheck();

    EXPECT_EQ(result.status, 0) << result.faults;
    EXPECT_TRUE(fs::exists(root_ / "out/catalogue_da.cpp"));
    EXPECT_TRUE(fs::exists(root_ / "out/catalogue_tr.cpp"));
}

TEST_F(CatalogueCheck, FaultsStopTheBuildAndNameTheirPlace) {
    const struct {
        const char* name;
        const char* danish;
        const char* fault;
    } cases[] = {
        {"missing id", "0\tA\n2\t%s %d\n4\tB\n", "lacks id 3 (0x0003) of its id set"},
        {"swapped conversions", "0\tA\n2\t%d: %s\n3\t=en\n4\tB\n",
         "da.cat:2: conversions %d %s differ from English %s %d"},
        {"dropped conversion", "0\tA\n2\t%s\n3\t=en\n4\tB\n",
         "da.cat:2: conversions %s differ from English %s %d"},
        {"stray percent", "0\t100 %.\n2\t=en\n3\t=en\n4\tB\n", "da.cat:1: a percent sign"},
        {"id outside the set", "0\tA\n2\t=en\n3\t=en\n4\tB\n5\tC\n",
         "da.cat:5: id 5 (0x0005) is not in the language's id set"},
        {"not a catalogue id", "0\tA\n0x000A\tB\n", "da.cat:2: 0x000A is not a catalogue id"},
        {"twice", "0\tA\n0\tB\n", "da.cat:2: id 0 already defined"},
        {"dropped placeholder", "0\tA\n2\t=en\n3\tfandt %d i %s.\n4\tB\n",
         "da.cat:3: placeholders none differ from English %PRODUCTNAME%"},
        {"added conversion in a text never formatted", "0\tA\n2\t=en\n3\t=en\n4\tFuldendt %s %d\n",
         "da.cat:4: conversions %s %d in a text that is never formatted"},
        {"unknown escape", "0\tA\\q\n", "da.cat:1: unknown escape"},
        {"raw trailing blank", "0\tA \n",
         "da.cat:1: a leading or trailing blank must be written \\s"},
        {"lone line feed", "0\tA\\nB\n", "da.cat:1: an LF that is not preceded by CR"},
        {"unknown placeholder", "0\t%PRODUCT% A\n", "da.cat:1: unknown placeholder %PRODUCT%"},
        {"no tab", "0 A\n", "da.cat:1: expected <id><TAB><text>"},
        {"English text copied", "0\tPlease wait...\n2\t=en\n3\t=en\n4\tB\n",
         "da.cat:1: the same text as English: write =en"},
        {"letter of another script", "0\tVent \u0432\u0435\u043D\n2\t=en\n3\t=en\n4\tB\n",
         "da.cat:1: characters outside the script of da: U+0432 U+0435 U+043D"},
        {"unfinished text", "0\tVent TODO\n2\t=en\n3\t=en\n4\tB\n",
         "da.cat:1: holds 'TODO', the mark of an unfinished text"},
    };
    // The number in a fault is the line in da.cat, not the id. The folder starts without output,
    // and since no case passes, the absence of the English table shows each time that one Danish
    // fault holds back even the English output.
    for (const auto& each : cases) {
        Write("data/da.cat", each.danish);

        const CheckResult result = RunCheck();

        EXPECT_EQ(result.status, 1) << each.name;
        EXPECT_NE(result.faults.find(each.fault), std::string::npos) << each.name << ":\n"
                                                                     << result.faults;
        EXPECT_FALSE(fs::exists(root_ / "out/catalogue_en.cpp")) << each.name;
    }
}

TEST_F(CatalogueCheck, HostileDataStopsWithItsPlaceAndNoTraceback) {
    const std::string danish = "0\tA\n2\t=en\n3\t=en\n4\tB\n";
    // The two digit cases use characters that Python's int() would read as 2, so the generator has
    // to refuse them by itself. In the second exception case 3 and 0x0003 are the same id in two
    // spellings.
    const struct {
        const char* name;
        const char* file;
        std::string content;
        const char* fault;
    } cases[] = {
        {"exception for an unknown language", "data/check_exceptions.txt",
         "literal-percent 4\nexpansion dk 3 %PRODUCTNAME%\n", "check_exceptions.txt:2: unknown language 'dk'"},
        {"one exception spelt in hex and decimal", "data/check_exceptions.txt",
         "literal-percent 4\nconversions ar 3 -\nconversions ar 0x0003 %d\n",
         "check_exceptions.txt:3: conversions ar 3 already recorded at"},
        {"id in Arabic-Indic digits", "data/da.cat", "0\tA\n\u0662\t=en\n3\t=en\n4\tB\n", "da.cat:2: bad id"},
        {"id in full-width digits", "data/da.cat", "0\tA\n\uFF12\t=en\n3\t=en\n4\tB\n", "da.cat:2: bad id"},
        {"document missing", "data/da.cat", "0\tA\n2\t=en\n3\t@doc\n4\tB\n",
         "da.cat:3: no usable document docs/da/3.txt"},
        {"CR without LF", "data/da.cat", "0\tA\n2\t=en\n3\t=en\r4\tB\n", "da.cat:3: has CR characters"},
        {"not UTF-8", "data/da.cat", "0\tA\n2\t=en\n3\t=en\n4\tB\xff\n", "da.cat:4: not UTF-8"},
    };
    for (const auto& each : cases) {
        Write("data/da.cat", danish);
        Write(each.file, each.content);

        const CheckResult result = RunCheck();

        EXPECT_EQ(result.status, 1) << each.name;
        EXPECT_NE(result.faults.find(each.fault), std::string::npos) << each.name << ":\n"
                                                                     << result.faults;
        // Python also exits with 1 after an uncaught exception, so the status alone would not tell
        // a reported fault from a crash.
        EXPECT_EQ(result.faults.find("Traceback"), std::string::npos) << each.name;
        Write("data/check_exceptions.txt", "literal-percent 4\nconversions ar 3 -\n");
    }
}

TEST_F(CatalogueCheck, RangeReachingFarBeyondTheCatalogueEndsAtItsLastId) {
    // The range starts one past the last catalogue id, 0x1254, and so adds nothing to the set. Its
    // end is near 2 to the power of 48, far too many numbers to walk through one by one.
    Write("data/ids/da.ids", "0, 2-4, 0x1255-0xFFFFFFFFFFFF\n");
    Write("data/da.cat", "0\tA\n2\t=en\n3\t=en\n4\tB\n");

    const CheckResult result = RunCheck();

    EXPECT_EQ(result.status, 0) << result.faults;
}

TEST_F(CatalogueCheck, QuestionMarkRunsCannotBecomeTrigraphs) {
    // The file gets two question marks and an equals sign, which older C++ reads as a trigraph for
    // #. The generated literal must separate the question marks with a backslash.
    Write("data/da.cat", "0\tHvad?\?=!\n2\t=en\n3\t=en\n4\tB\n");

    const CheckResult result = RunCheck();

    ASSERT_EQ(result.status, 0) << result.faults;
    std::ostringstream generated;
    generated << std::ifstream(root_ / "out/catalogue_da.cpp").rdbuf();
    EXPECT_NE(generated.str().find("u\"Hvad?\\?=!\""), std::string::npos) << generated.str();
}

TEST_F(CatalogueCheck, SameAsEnglishNeedsAnEnglishText) {
    Write("data/ids/da.ids", "0, 2-5\n");
    Write("data/da.cat", "0\tA\n2\t=en\n3\t=en\n4\tB\n5\t=en\n");

    const CheckResult result = RunCheck();

    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.faults.find("da.cat:5: =en but English has no text for 5"), std::string::npos)
        << result.faults;
}

TEST_F(CatalogueCheck, EachLanguageIsCheckedAgainstItsOwnIdSet) {
    // "all except" as a description gives it: ranges hold only catalogue ids, so the
    // exception 0x0005-0x0260 leaves 0x0000-0x0004 and 0x0261-0x1254 here.
    Write("data/ids/en.ids", "all\n");
    // Taking 0x0001 and both ranges from all leaves 0, 2, 3 and 4, the ids da.cat defines below.
    // The exception runs on over a line end after the comma.
    Write("data/ids/da.ids", "# Danish\nall\nexcept 0x0001, 0x0005-0x0260,\n  0x0261-0x1254\n");
    std::string english;
    for (int id = 0; id <= 4692; ++id) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(id));
        // Skips numbers with a letter in their hex form, which are no catalogue ids, and 0 to 4,
        // which are written by hand below. So 10, hex A, is passed over and 16, hex 10, gets a
        // text.
        if (std::string(hex).find_first_not_of("0123456789") != std::string::npos || id <= 4)
            continue;
        english += std::to_string(id) + "\tPlace " + std::to_string(id) + "\n";
    }
    Write("data/en.cat", "0\tPlease wait...\n1\tOne\n2\tCopying %s: %d files\\s\n"
                         "3\t%PRODUCTNAME% found %d items in %s.\n4\t% Complete\n" + english);
    Write("data/da.cat", "0\tA\n2\t=en\n3\t=en\n4\tB\n");

    const CheckResult result = RunCheck();
    EXPECT_EQ(result.status, 0) << result.faults;

    fs::remove(root_ / "data/ids/da.ids");
    const CheckResult withoutSet = RunCheck();
    EXPECT_EQ(withoutSet.status, 1);
    EXPECT_NE(withoutSet.faults.find("ids/da.ids: missing"), std::string::npos) << withoutSet.faults;
}

TEST_F(CatalogueCheck, RecordedSameTextAsEnglishIsAllowed) {
    Write("data/check_exceptions.txt", "literal-percent 4\nsame-as-english da 0\n");
    Write("data/da.cat", "0\tPlease wait...\n2\t=en\n3\t=en\n4\tB\n");

    EXPECT_EQ(RunCheck().status, 0);
}

TEST_F(CatalogueCheck, RecordedPlaceholderDifferenceIsAllowed) {
    // The recorded list takes the place of the English one for text 0, so only %PRODUCTNAME% is
    // accepted and a different placeholder still fails.
    Write("data/check_exceptions.txt", "literal-percent 4\nplaceholders da 0 %PRODUCTNAME%\n");
    Write("data/da.cat", "0\t%PRODUCTNAME% venter...\n2\t=en\n3\t=en\n4\tB\n");

    EXPECT_EQ(RunCheck().status, 0);

    Write("data/da.cat", "0\t%DATASOURCE% venter...\n2\t=en\n3\t=en\n4\tB\n");
    const CheckResult result = RunCheck();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.faults.find("da.cat:1: placeholders %DATASOURCE% differ from English %PRODUCTNAME%"),
              std::string::npos)
        << result.faults;
}

TEST_F(CatalogueCheck, RecordedExceptionAppliesOnlyToItsLanguage) {
    Write("data/ar.cat", "0\t=en\n2\t=en\n3\t%PRODUCTNAME%: no conversions here.\n4\t=en\n");
    Write("data/da.cat", "0\t=en\n2\t=en\n3\t%PRODUCTNAME%: no conversions here.\n4\t=en\n");

    const CheckResult result = RunCheck();

    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.faults.find("da.cat:3: conversions none differ from English %d %s"),
              std::string::npos)
        << result.faults;
    EXPECT_EQ(result.faults.find("ar.cat"), std::string::npos) << result.faults;
}

TEST_F(CatalogueCheck, UnfinishedMarkCountsOnlyAsAWordOfItsOwn) {
    // "TODOS" is the capitalised "all" of Spanish and Portuguese.
    Write("data/da.cat", "0\tTODOS os dados\n2\t=en\n3\t=en\n4\tB\n");
    EXPECT_EQ(RunCheck().status, 0);

    // Brackets and a colon beside the mark don't hide it, while a letter directly after it makes
    // another word.
    Write("data/da.cat", "0\tVent (TODO: ord)\n2\t=en\n3\t=en\n4\tB\n");
    const CheckResult result = RunCheck();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.faults.find("da.cat:1: holds 'TODO'"), std::string::npos) << result.faults;
}

TEST_F(CatalogueCheck, ExpansionListAddsPassStepsButNeverDropsOne) {
    // The list may name a placeholder the text lacks (a later step fills what an earlier
    // value brought in), so the generated entry carries both steps.
    Write("data/check_exceptions.txt",
          "literal-percent 4\nexpansion da 3 %PRODUCTNAME% %KEYNAME%\n");
    Write("data/da.cat", "0\tA\n2\t=en\n3\t%PRODUCTNAME% fandt %d i %s.\n4\tB\n");
    const CheckResult sound = RunCheck();
    ASSERT_EQ(sound.status, 0) << sound.faults;
    std::ostringstream generated;
    generated << std::ifstream(root_ / "out/catalogue_da.cpp").rdbuf();
    // 28 is the length of the text: 13 for the token, 15 for the rest. The two bits set in 0x03
    // are the two steps, product and key.
    EXPECT_NE(generated.str().find("fandt %d i %s.\",\n     28, 0x03}"), std::string::npos)
        << generated.str();

    const struct {
        const char* name;
        const char* exceptions;
        const char* fault;
    } cases[] = {
        {"a step of the text left out", "literal-percent 4\nexpansion da 3 %KEYNAME%\n",
         "da.cat:3: the expansion list leaves out %PRODUCTNAME%"},
        {"not a placeholder", "literal-percent 4\nexpansion da 3 %PRODUCTNAME% %s\n",
         "check_exceptions.txt:2: an expansion list holds placeholders only, not %s"},
        {"no text to expand", "literal-percent 4\nexpansion ar 3 %PRODUCTNAME%\n",
         "check_exceptions.txt:2: ar has no text for 3"},
    };
    Write("data/ar.cat", "0\t=en\n2\t=en\n4\t=en\n");
    Write("data/ids/ar.ids", "0, 2, 4\n");
    for (const auto& each : cases) {
        Write("data/check_exceptions.txt", each.exceptions);

        const CheckResult result = RunCheck();

        EXPECT_EQ(result.status, 1) << each.name;
        EXPECT_NE(result.faults.find(each.fault), std::string::npos) << each.name << ":\n"
                                                                     << result.faults;
    }
}

TEST_F(CatalogueCheck, DocumentIsReadFromItsOwnFileWithWindowsLineBreaks) {
    fs::create_directories(root_ / "data/docs/da");
    // Has no conversions, so it shows that a document is checked against English like a text given
    // in place.
    Write("data/docs/da/3.txt", "Line one\n\tLine two \n");
    Write("data/da.cat", "0\t=en\n2\t=en\n3\t@doc\n4\t=en\n");

    const CheckResult result = RunCheck();

    ASSERT_EQ(result.status, 1) << "the document lacks the conversions of English id 3";
    Write("data/docs/da/3.txt", "%PRODUCTNAME%: %d items\nin %s \n");
    const CheckResult second = RunCheck();
    ASSERT_EQ(second.status, 0) << second.faults;
    std::ostringstream generated;
    generated << std::ifstream(root_ / "out/catalogue_da.cpp").rdbuf();
    // The line feed becomes CR LF, the blank at the end is kept without the special spelling that
    // da.cat needs, and the last line feed is dropped.
    EXPECT_NE(generated.str().find("u\"%PRODUCTNAME%: %d items\\r\\n\"\n         u\"in %s \""), std::string::npos)
        << generated.str();
}

} // namespace
