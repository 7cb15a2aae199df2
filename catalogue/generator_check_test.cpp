// The build-time check of the catalogue data, run on small data sets made here.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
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

extern char** environ;

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::SourcePath;
using tvn::testfiles::TemporaryFolder;

namespace fs = std::filesystem;

struct CheckResult {
    int status = -1;
    std::string faults;
};

class CatalogueCheck : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "data");
        Write("data/common_ids.txt", "0, 2-4\n");
        Write("data/check_exceptions.txt", "literal-percent 4\nconversions ar 3 -\n");
        Write("data/en.cat", "0\tPlease wait...\n"
                             "2\tCopying %s: %d files\\s\n"
                             "3\t%PRODUCTNAME% found %d items in %s.\n"
                             "4\t% Complete\n");
    }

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
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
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

    const TemporaryFolder temporary_;
    const fs::path root_ = temporary_.path();
};

TEST_F(CatalogueCheck, SoundDataPassesAndYieldsTheTables) {
    Write("data/da.cat", "0\tVent venligst...\n"
                         "0x0002\tKopierer %s: %d filer\\s\n"
                         "3\t=en\n"
                         "4\t% fuldendt\n"
                         "@further 5\n"
                         "5\tEkstra\n");
    Write("data/ar.cat", "0\t=en\n"
                         "2\t=en\n"
                         "3\tNo conversions here.\n"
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
        {"missing id", "0\tA\n2\t%s %d\n4\tB\n", "lacks id 3"},
        {"swapped conversions", "0\tA\n2\t%d: %s\n3\t=en\n4\tB\n",
         "da.cat:2: conversions %d %s differ from English %s %d"},
        {"dropped conversion", "0\tA\n2\t%s\n3\t=en\n4\tB\n",
         "da.cat:2: conversions %s differ from English %s %d"},
        {"stray percent", "0\t100 %.\n2\t=en\n3\t=en\n4\tB\n", "da.cat:1: a percent sign"},
        {"id outside the set", "0\tA\n2\t=en\n3\t=en\n4\tB\n5\tC\n",
         "da.cat:5: id 5 (0x0005) is neither"},
        {"not a catalogue id", "0\tA\n0x000A\tB\n", "da.cat:2: 0x000A is not a catalogue id"},
        {"twice", "0\tA\n0\tB\n", "da.cat:2: id 0 already defined"},
        {"same as a missing English text", "@further 5\n0\tA\n2\t=en\n3\t=en\n4\tB\n5\t=en\n",
         "da.cat:6: =en but English has no text for 5"},
        {"unknown escape", "0\tA\\q\n", "da.cat:1: unknown escape"},
        {"raw trailing blank", "0\tA \n",
         "da.cat:1: a leading or trailing blank must be written \\s"},
        {"lone line feed", "0\tA\\nB\n", "da.cat:1: an LF that is not preceded by CR"},
        {"unknown placeholder", "0\t%PRODUCT% A\n", "da.cat:1: unknown placeholder %PRODUCT%"},
        {"no tab", "0 A\n", "da.cat:1: expected <id><TAB><text>"},
    };
    for (const auto& each : cases) {
        Write("data/da.cat", each.danish);

        const CheckResult result = RunCheck();

        EXPECT_EQ(result.status, 1) << each.name;
        EXPECT_NE(result.faults.find(each.fault), std::string::npos) << each.name << ":\n"
                                                                     << result.faults;
        EXPECT_FALSE(fs::exists(root_ / "out/catalogue_en.cpp")) << each.name;
    }
}

TEST_F(CatalogueCheck, RecordedExceptionAppliesOnlyToItsLanguage) {
    Write("data/ar.cat", "0\t=en\n2\t=en\n3\tNo conversions here.\n4\t=en\n");
    Write("data/da.cat", "0\t=en\n2\t=en\n3\tNo conversions here.\n4\t=en\n");

    const CheckResult result = RunCheck();

    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.faults.find("da.cat:3: conversions none differ from English %d %s"),
              std::string::npos)
        << result.faults;
    EXPECT_EQ(result.faults.find("ar.cat"), std::string::npos) << result.faults;
}

TEST_F(CatalogueCheck, DocumentIsReadFromItsOwnFileWithWindowsLineBreaks) {
    fs::create_directories(root_ / "data/docs/da");
    Write("data/docs/da/3.txt", "Line one\n\tLine two \n");
    Write("data/da.cat", "0\t=en\n2\t=en\n3\t@doc\n4\t=en\n");

    const CheckResult result = RunCheck();

    ASSERT_EQ(result.status, 1) << "the document lacks the conversions of English id 3";
    Write("data/docs/da/3.txt", "%d items\nin %s \n");
    const CheckResult second = RunCheck();
    ASSERT_EQ(second.status, 0) << second.faults;
    std::ostringstream generated;
    generated << std::ifstream(root_ / "out/catalogue_da.cpp").rdbuf();
    EXPECT_NE(generated.str().find("u\"%d items\\r\\n\"\n         u\"in %s \""), std::string::npos)
        << generated.str();
}

} // namespace
