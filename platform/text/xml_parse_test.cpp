/*
 * Tests the guarded XML readers in two ways. The first three tests run ParseXml and LoadXmlFile on
 * texts and files at and beyond their limits, including paths that are no regular file. The last
 * one scans the source tree for direct parser calls, so it needs TESSARO_SOURCE_DIR in the
 * environment and the sources on disk. The file tests work in temporary folders named after the
 * process id, which keeps runs at the same time apart.
 */
#include "platform/text/xml_parse.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives depth opening tags followed by as many closing ones, so Nested(2) is "<a><a></a></a>":
// well formed at any depth, which leaves the nesting as the only reason to refuse it.
std::string Nested(std::size_t depth) {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level)
        text += "<a>";
    for (std::size_t level = 0; level < depth; ++level)
        text += "</a>";
    return text;
}

TEST(XmlParseTest, RefusesTextsNestedBeyondTheLimitAndReadsTheRest) {
    struct Case {
        std::string text;
        bool parsed;
    };
    // The first two cases pin the limit from both sides: 512 levels parse, 513 do not. The last
    // one is shallow and gets past the guard, so its failure comes from the parser itself.
    const std::vector<Case> cases = {
        {Nested(platform::kXmlNestingLimit), true},
        {Nested(platform::kXmlNestingLimit + 1), false},
        {Nested(200'000), false},
        {"<a><b>unclosed</a>", false},
    };
    for (const Case& c : cases) {
        TiXmlDocument document;
        // The document starts with content of its own, so the check for "left" below shows that a
        // failed parse does not leave the earlier tree behind.
        document.Parse("<left>over</left>");
        // On failure only the text's size is printed, as the text can be more than a million
        // characters long.
        EXPECT_EQ(platform::ParseXml(document, c.text), c.parsed) << c.text.size();
        EXPECT_EQ(document.Error(), !c.parsed);
        if (!c.parsed) {
            EXPECT_EQ(document.FirstChildElement("left"), nullptr);
        }
    }
}

TEST(XmlParseTest, LoadsAFileWithItsLineEndsMadeNewlines) {
    const fs::path folder = fs::temp_directory_path() / ("xml_parse_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "flag.xml";
    // The CDATA section keeps TinyXML from condensing white space, so the converted line ends stay
    // visible in GetText. It holds both a "\r\n" and a lone "\r".
    std::ofstream(file, std::ios::binary) << "<a><![CDATA[one\r\ntwo\rthree]]></a>";
    TiXmlDocument document;
    ASSERT_TRUE(platform::LoadXmlFile(document, file));
    EXPECT_STREQ(document.FirstChildElement("a")->GetText(), "one\ntwo\nthree");

    // The same path now holds a text far beyond the limit, which shows that loading a file passes
    // through the nesting check too.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << Nested(100'000);
    EXPECT_FALSE(platform::LoadXmlFile(document, file));
    EXPECT_FALSE(platform::LoadXmlFile(document, folder / "missing.xml"));
    EXPECT_TRUE(document.Error());
    fs::remove_all(folder);
}

// A pipe, a folder or a link to nothing where the file is expected is refused at once: a
// pipe nobody writes would otherwise hold the reader in its open for ever.
TEST(XmlParseTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    const fs::path folder = fs::temp_directory_path() / ("xml_parse_special_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo((folder / "pipe.xml").c_str(), 0600), 0);
    fs::create_directory(folder / "folder.xml");
    fs::create_symlink(folder / "missing", folder / "dangling.xml");
    for (const char* name : {"pipe.xml", "folder.xml", "dangling.xml"}) {
        SCOPED_TRACE(name);
        const fs::path file = folder / name;
        // The load runs on its own thread so that a blocked open can be noticed. The result is
        // true when the load succeeded or failed without reporting an error, so false is the
        // wanted answer.
        auto loaded = std::async(std::launch::async, [&file] {
            TiXmlDocument document;
            return platform::LoadXmlFile(document, file) || !document.Error();
        });
        // Five seconds is only the bound for calling the load stuck. The future's destructor waits
        // for the thread, so a blocked load has to be freed before the test can go on.
        if (loaded.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Free the blocked open (a writer that comes and goes) so that the test ends.
            while (loaded.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
                // A non-blocking open for writing fails while no reader has the pipe open, hence
                // the repeated tries.
                if (const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
                    ::close(writer);
            }
            ADD_FAILURE() << "the load waited on the pipe";
        }
        EXPECT_FALSE(loaded.get());
    }
    fs::remove_all(folder);
}

// TinyXML's parser recurses per level: a reader that calls it directly, not through
// ParseXml, can be ended by one hostile text.
TEST(XmlParseTest, EveryReaderInTheTreeParsesThroughTheNestingGuard) {
    const char* root = std::getenv("TESSARO_SOURCE_DIR");
    // An assertion, not an expectation, because the path built from root below needs a non-null
    // string.
    ASSERT_NE(root, nullptr);
    // Matches a member call such as "document.Parse(" or "doc->LoadFile (", but not
    // "platform::ParseXml(", which has neither "." nor "->" before the name.
    const std::regex parseCall(R"((\.|->)\s*(Parse|LoadFile)\s*\()");
    const std::vector<std::string> folders = {"platform", "tessaro", "kessaro_adapter",
                                              "kessaro_crawler", "nubilo"};
    std::vector<std::string> unguarded;
    std::size_t readersSeen = 0;
    for (const std::string& folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(root) / folder)) {
            const fs::path& path = entry.path();
            const std::string name = path.filename().string();
            if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
                continue;
            // Tests and their fakes parse texts they wrote themselves.
            if (name.ends_with("_test.cpp") || path.string().find("/test_support/") != std::string::npos)
                continue;
            // This file holds the one permitted direct call, inside ParseXml.
            if (path.filename() == "xml_parse.cpp")
                continue;
            std::ifstream in(path);
            std::stringstream content;
            content << in.rdbuf();
            const std::string text = content.str();
            // Only files that mention TinyXML are searched, so a Parse method of some other class
            // elsewhere is not reported.
            if (text.find("TiXml") == std::string::npos && text.find("tinyxml") == std::string::npos)
                continue;
            // Counted once per file, however many calls it holds.
            if (text.find("platform::ParseXml") != std::string::npos ||
                text.find("platform::LoadXmlFile") != std::string::npos)
                ++readersSeen;
            std::istringstream lines(text);
            std::string line;
            for (int number = 1; std::getline(lines, line); ++number) {
                if (std::regex_search(line, parseCall))
                    unguarded.push_back(fs::relative(path, root).string() + ":" + std::to_string(number));
            }
        }
    }
    // Guards against an empty success: if the folders or the filters above stopped matching, no
    // unguarded call would be found either. At least six guarded readers must turn up.
    EXPECT_GT(readersSeen, 5u);
    EXPECT_TRUE(unguarded.empty()) << ::testing::PrintToString(unguarded);
}

} // namespace
