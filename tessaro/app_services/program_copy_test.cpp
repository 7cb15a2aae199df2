#include "tessaro/app_services/program_copy.h"

#include "platform/files/test_support/child_process.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <future>

namespace {

namespace fs = std::filesystem;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;

// A program that answers "--help" as the real one does; `padding` makes it as large as needed.
fs::path WriteProgram(const fs::path& file, const std::string& padding = {}) {
    WriteWholeFile(file, "#!/bin/sh\n# " + padding + "\nexit 0\n");
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An install over an earlier one that a full disk cuts short leaves the earlier one whole
// where it stood: the program, and a library beside it, each with nothing half written.
TEST(ProgramCopyTest, ACopyCutShortLeavesTheEarlierInstallAsItWas) {
    struct Case {
        const char* what;
        std::string programPadding;
        std::string libraryContent;
    };
    const Case cases[] = {
        {"the program itself", std::string(64 << 10, 'p'), "new library"},
        {"a library beside it", "small", std::string(64 << 10, 'l')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder root;
        const fs::path program = WriteProgram(root.path() / "program" / "tessaro", c.programPadding);
        WriteWholeFile(program.parent_path() / "libtessaro_platform.so", c.libraryContent);
        const fs::path target = root.path() / "installed" / "tessaro";
        WriteProgram(target, "earlier install");
        WriteWholeFile(target.parent_path() / "libtessaro_platform.so", "earlier library");
        const std::string earlierProgram = ReadWholeFile(target);

        const int error = platform::RunWithFileSizeLimit(16 << 10, [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            return CopyProgramTo(program, target).error;
        });
        EXPECT_EQ(error, EFBIG);
        // Either the earlier file or the whole new one, never a part.
        const std::string placed = ReadWholeFile(target);
        EXPECT_TRUE(placed == earlierProgram || placed == ReadWholeFile(program));
        EXPECT_TRUE(placed.ends_with("exit 0\n"));
        const std::string library = ReadWholeFile(target.parent_path() / "libtessaro_platform.so");
        EXPECT_TRUE(library == "earlier library" || library == c.libraryContent) << library.size();
        EXPECT_EQ(NamesIn(target.parent_path()),
                  (std::vector<std::string>{"libtessaro_platform.so", "tessaro"}));
    }
}

// A full disk at any file of an install over an earlier one replaces none of the earlier
// install's files: a new program beside the earlier libraries might not even start.
TEST(ProgramCopyTest, ACopyCutShortAtAnyFileReplacesNothingOfTheEarlierInstall) {
    struct Case {
        const char* what;
        std::string libraryContent;
        std::string resourceContent;
    };
    const Case cases[] = {
        {"at a library", std::string(64 << 10, 'l'), "new text"},
        {"at a resource", "new library", std::string(64 << 10, 'r')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder root;
        const fs::path program = WriteProgram(root.path() / "program" / "tessaro", "new program");
        WriteWholeFile(program.parent_path() / "libtessaro_platform.so", c.libraryContent);
        WriteWholeFile(program.parent_path() / "resources" / "texts" / "fr.txt", c.resourceContent);
        const fs::path target = root.path() / "installed" / "tessaro";
        WriteProgram(target, "earlier install");
        WriteWholeFile(target.parent_path() / "libtessaro_platform.so", "earlier library");
        WriteWholeFile(target.parent_path() / "resources" / "texts" / "fr.txt", "earlier text");
        const std::string earlierProgram = ReadWholeFile(target);

        const int error = platform::RunWithFileSizeLimit(16 << 10, [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            return CopyProgramTo(program, target).error;
        });
        EXPECT_EQ(error, EFBIG);
        EXPECT_EQ(ReadWholeFile(target), earlierProgram);
        EXPECT_EQ(ReadWholeFile(target.parent_path() / "libtessaro_platform.so"), "earlier library");
        EXPECT_EQ(ReadWholeFile(target.parent_path() / "resources" / "texts" / "fr.txt"), "earlier text");
        EXPECT_EQ(NamesIn(target.parent_path()),
                  (std::vector<std::string>{"libtessaro_platform.so", "resources", "tessaro"}));
        EXPECT_EQ(NamesIn(target.parent_path() / "resources" / "texts"), std::vector<std::string>{"fr.txt"});
    }
}

// Names that only a copy cut short leaves behind, anywhere under `folder`.
std::vector<std::string> HalfWrittenUnder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(".incomplete-") != std::string::npos)
            names.push_back(fs::relative(entry.path(), folder).string());
    }
    return names;
}

// A copy killed half way through a file leaves that file's half written copy beside its
// target; the next copy there clears it away, in the program's folder and in the resources.
TEST(ProgramCopyTest, TheNextCopyClearsWhatACopyKilledHalfWayLeft) {
    struct Case {
        const char* what;
        std::string programPadding;
        std::string resourceContent;
    };
    const Case cases[] = {
        {"killed in the program", std::string(64 << 10, 'p'), "bonjour"},
        {"killed in a resource", "small", std::string(64 << 10, 'r')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder root;
        const fs::path program = WriteProgram(root.path() / "program" / "tessaro", c.programPadding);
        WriteWholeFile(program.parent_path() / "resources" / "texts" / "fr.txt", c.resourceContent);
        const fs::path target = root.path() / "installed" / "tessaro";
        fs::create_directories(target.parent_path());

        // Past the limit the write kills the copying process, as a kill at that step would.
        const int killed = platform::RunWithFileSizeLimit(16 << 10, [&] {
            ::signal(SIGXFSZ, SIG_DFL);
            return CopyProgramTo(program, target).error;
        });
        ASSERT_EQ(killed, -1);
        ASSERT_FALSE(HalfWrittenUnder(target.parent_path()).empty());

        const ProgramCopy copy = CopyProgramTo(program, target);
        EXPECT_EQ(copy.error, 0) << copy.failure;
        EXPECT_EQ(HalfWrittenUnder(target.parent_path()), std::vector<std::string>{});
        EXPECT_EQ(ReadWholeFile(target.parent_path() / "resources" / "texts" / "fr.txt"),
                  c.resourceContent);
    }
}

// A target inside the program's own resources would have the resources copied into
// themselves for ever; it is refused at once, and nothing is copied.
TEST(ProgramCopyTest, ATargetInsideTheProgramsResourcesIsRefused) {
    TemporaryFolder root;
    const fs::path program = WriteProgram(root.path() / "program" / "tessaro");
    WriteWholeFile(program.parent_path() / "resources" / "texts" / "fr.txt", "bonjour");
    const std::vector<fs::path> targets = {
        program.parent_path() / "resources" / "tessaro",
        program.parent_path() / "resources" / "texts" / "inner" / "tessaro",
    };
    for (const fs::path& target : targets) {
        SCOPED_TRACE(target.string());
        fs::create_directories(target.parent_path());
        auto copying = std::async(std::launch::async, [&] { return CopyProgramTo(program, target); });
        ASSERT_EQ(copying.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const ProgramCopy copy = copying.get();
        EXPECT_EQ(copy.error, EINVAL);
        EXPECT_FALSE(copy.failure.empty());
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(fs::exists(target.parent_path() / "resources"));
    }
}

// A link standing at the target's resources folder, or at a folder inside it, is replaced by a
// folder of the copy's own: nothing is written through it into the folder it names.
TEST(ProgramCopyTest, ALinkAtATargetFolderIsReplacedNotWrittenThrough) {
    const std::vector<fs::path> links = {"resources", "resources/texts"};
    for (const fs::path& link : links) {
        SCOPED_TRACE(link.string());
        TemporaryFolder root;
        const fs::path program = WriteProgram(root.path() / "program" / "tessaro");
        WriteWholeFile(program.parent_path() / "resources" / "texts" / "fr.txt", "bonjour");
        const fs::path elsewhere = root.path() / "elsewhere";
        WriteWholeFile(elsewhere / "texts" / "fr.txt", "theirs");
        WriteWholeFile(elsewhere / "fr.txt", "theirs");
        const fs::path target = root.path() / "installed" / "tessaro";
        fs::create_directories((target.parent_path() / link).parent_path());
        fs::create_directory_symlink(elsewhere, target.parent_path() / link);

        const ProgramCopy copy = CopyProgramTo(program, target);
        EXPECT_EQ(copy.error, 0) << copy.failure;
        EXPECT_EQ(ReadWholeFile(elsewhere / "texts" / "fr.txt"), "theirs");
        EXPECT_EQ(ReadWholeFile(elsewhere / "fr.txt"), "theirs");
        EXPECT_EQ(NamesIn(elsewhere), (std::vector<std::string>{"fr.txt", "texts"}));
        EXPECT_FALSE(fs::is_symlink(target.parent_path() / link));
        EXPECT_EQ(ReadWholeFile(target.parent_path() / "resources" / "texts" / "fr.txt"), "bonjour");
    }
}

} // namespace
