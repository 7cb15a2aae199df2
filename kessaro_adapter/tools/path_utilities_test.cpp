#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/test_support/scoped_branding.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/init_curl.h"
#include "kessaro_adapter/tools/path_utilities.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/temporary_folder.h"

namespace tvn::tools {
namespace {

using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;

TEST(HexAndDigestTest, HexTextBothWays) {
    EXPECT_EQ(toHexString(""), "");
    EXPECT_EQ(toHexString(std::string("\x00\xff\x0a", 3)), "00ff0a");
    EXPECT_EQ(fromHexString("0A1b"), std::string("\x0a\x1b", 2));
    EXPECT_EQ(fromHexString("abc"), "");
    EXPECT_EQ(fromHexString(""), "");
    EXPECT_EQ(toHex4(255), "00ff");
    EXPECT_EQ(toHex4(0x12345), "12345");
}

TEST(HexAndDigestTest, Sha256OfTextStreamAndFile) {
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(computeSha256("abc"), abc);
    // longer than one read buffer
    const std::string big(25000, 'x');
    std::istringstream stream(big);
    EXPECT_EQ(computeStreamSha256(stream), computeSha256(big));

    TemporaryFolder temp;
    WriteWholeFile(temp.Narrow("abc.txt"), "abc");
    EXPECT_EQ(computeFileSha256(temp.Wide("abc.txt")), abc);
    // an unreadable file has no checksum, rather than the one of empty data
    EXPECT_THROW(computeFileSha256(temp.Wide("missing")), FileException);
}

TEST(PathUtilitiesTest, EscapeRegex) {
    EXPECT_EQ(escapeRegex(u"a.b"), u"a\\.b");
    EXPECT_EQ(escapeRegex(u"x]y}"), u"x]y}");
    EXPECT_EQ(escapeRegex(u"\\.[{()*+?|^$"), u"\\\\\\.\\[\\{\\(\\)\\*\\+\\?\\|\\^\\$");
}

TEST(PathUtilitiesTest, UriForms) {
    struct Case {
        std::u16string in, out;
    };
    const Case toPath[] = {
        {u"C", u"C:"}, {u"C/dir", u"C:/dir"}, {u"Cdir/x", u"Cdir/x"}, {u"", u""}};
    for (const Case& c : toPath)
        EXPECT_EQ(uriToPath(c.in), c.out);

    const testing::ScopedBranding branding(u"HALVORY");
    const Case toUri[] = {
        {u"C:/", u"C"}, {u"C:/a/b", u"C/a/b"}, {u"/Volumes/Disk/a", u"Volumes/Disk/a"}};
    for (const Case& c : toUri)
        EXPECT_EQ(pathToUri(c.in), c.out);

    EXPECT_EQ(getRelativePath(u"ROOT/C/dir/file", u"ROOT"), u"C:/dir/file");
    EXPECT_EQ(getRelativePath(u"C:/Users/bob/file", u"C:/Users"), u"bob/file");
    EXPECT_EQ(getRelativePath(u"C:/Users/bob/file", u"D:/x"), u"");
    EXPECT_EQ(makeChildUri(u"ROOT", u"C:/dir/file"), u"ROOT/C/dir/file");
    EXPECT_EQ(removeLeadingSlash("/a/b"), "a/b");
    EXPECT_EQ(removeLeadingSlash("a"), "a");
    EXPECT_TRUE(startsWithIgnoreCase(u"C:/Data/x", u"c:/data"));
    EXPECT_TRUE(startsWithIgnoreCase(u"C:/Data/x", u""));
    EXPECT_FALSE(startsWithIgnoreCase(u"C:/Data", u"C:/Data/x"));
}

TEST(PathUtilitiesTest, RootPaths) {
    EXPECT_EQ(FileSystemTools::getRootPath(u"C:/dir/file"), u"C:/");
    EXPECT_EQ(FileSystemTools::getRootPath(u"dir/file"), u"");
    EXPECT_TRUE(FileSystemTools::isRootPath(u"C:/"));
    EXPECT_TRUE(FileSystemTools::isRootPath(u"/"));
    EXPECT_FALSE(FileSystemTools::isRootPath(u"C:/usr"));
    EXPECT_FALSE(FileSystemTools::isRootPath(u"C:/no/such/folder"));
}

TEST(PathUtilitiesTest, EnvironmentMarkers) {
    ::setenv("ENGINE_TEST_NAME", "bob", 1);
    ::unsetenv("ENGINE_TEST_UNSET");
    ::setenv("ENGINE_TEST_SELF", "<%>ENGINE_TEST_SELF<%>", 1);
    EXPECT_EQ(expandEnvironmentMarkers(u"C:/Users/<%>ENGINE_TEST_NAME<%>/x"), u"C:/Users/bob/x");
    EXPECT_EQ(expandEnvironmentMarkers(u"a<%>ENGINE_TEST_UNSET<%>b"), u"ab");
    EXPECT_EQ(expandEnvironmentMarkers(u"<%>ENGINE_TEST_NAME<%>-<%>ENGINE_TEST_NAME<%>"),
              u"bob-bob");
    EXPECT_EQ(expandEnvironmentMarkers(u"no markers"), u"no markers");
    // a value that names itself ends after a bounded number of rounds
    EXPECT_EQ(expandEnvironmentMarkers(u"<%>ENGINE_TEST_SELF<%>"), u"<%>ENGINE_TEST_SELF<%>");
}

// The last element found a block of units at a time is the one found unit by unit, with
// its separator anywhere in a block, others before it, or none, after any root, a name
// longer than a block.
TEST(EnginePathTest, TheLastElementIsFoundWhereverItsSeparatorStands) {
    const auto unitByUnit = [](const std::u16string& path) {
        std::size_t root = 0;
        if (path.size() >= 2 && path[1] == u':')
            root = path.size() > 2 && (path[2] == u'/' || path[2] == u'\\') ? 3 : 2;
        else if (!path.empty() && (path[0] == u'/' || path[0] == u'\\'))
            root = 1;
        std::size_t end = path.size();
        while (end > root && (path[end - 1] == u'/' || path[end - 1] == u'\\'))
            --end;
        std::size_t start = end;
        while (start > root && path[start - 1] != u'/' && path[start - 1] != u'\\')
            --start;
        return path.substr(start, end - start);
    };
    for (const std::u16string root : {u"", u"/", u"C:", u"C:/", u"D:\\"}) {
        for (std::size_t before = 0; before <= 20; ++before) {
            for (std::size_t name = 0; name <= 20; ++name) {
                for (const char16_t separator : {u'/', u'\\'}) {
                    for (const std::u16string closing : {u"", u"/", u"\\/"}) {
                        // Separators every third unit before the last one.
                        std::u16string folders(before, u'a');
                        for (std::size_t at = 2; at < before; at += 3)
                            folders[at] = separator;
                        const std::u16string path = root + folders +
                                                    separator + std::u16string(name, u'\u00e9') +
                                                    closing;
                        EXPECT_EQ(lastElement(path), unitByUnit(path)) << tools::toUtf8(path);
                    }
                }
                const std::u16string plain = root + std::u16string(before + name, u'x');
                EXPECT_EQ(lastElement(plain), unitByUnit(plain)) << tools::toUtf8(plain);
            }
        }
    }
}

// Paths of every shape up to three blocks long, each unit one of: a separator of either
// kind, a unit that shares a byte with one (0x2F2F, 0x5C00, 0x002E...), a letter, a ":"
// that makes a root only after a letter. Each is held in a buffer of exactly its size,
// so a read before its first unit or after its last is a read outside it.
TEST(EnginePathTest, TheLastElementOfEveryShortPathIsTheOneFoundUnitByUnit) {
    const auto isSeparator = [](char16_t unit) { return unit == u'/' || unit == u'\\'; };
    const auto unitByUnit = [&](const std::u16string& path) {
        std::size_t root = 0;
        const bool letter = !path.empty() && ((path[0] >= u'a' && path[0] <= u'z') ||
                                              (path[0] >= u'A' && path[0] <= u'Z'));
        if (path.size() >= 2 && letter && path[1] == u':')
            root = path.size() > 2 && isSeparator(path[2]) ? 3 : 2;
        else if (!path.empty() && isSeparator(path[0]))
            root = 1;
        std::size_t end = path.size();
        while (end > root && isSeparator(path[end - 1]))
            --end;
        std::size_t start = end;
        while (start > root && !isSeparator(path[start - 1]))
            --start;
        return std::u16string(path.data() + start, end - start);
    };
    // The two separators first.
    std::u16string units = u"/\\a:\u2F2F\u5C00.\u2F5C\uFF0F";
    units.push_back(char16_t(0xDC2F));
    // A fixed sequence: every run checks the same paths.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (std::size_t length = 0; length <= 26; ++length) {
        const std::size_t shapes = length <= 3 ? 1000 : 4000;
        for (std::size_t shape = 0; shape < shapes; ++shape) {
            std::u16string path;
            path.reserve(length);
            // Mostly name units, a separator now and then, a run of them sometimes.
            for (std::size_t at = 0; at < length; ++at) {
                const std::uint64_t pick = next();
                path.push_back(pick % 4 == 0 ? units[pick % 2]
                                             : units[2 + (pick >> 8) % (units.size() - 2)]);
            }
            if (shape % 3 == 0 && length >= 2) {
                path[0] = u'C';
                path[1] = u':';
            }
            const std::u16string exact(path.data(), path.size());
            EXPECT_EQ(lastElement(exact), unitByUnit(exact)) << tools::toUtf8(exact);
        }
    }
    // Every single separator and pair of separators, of both kinds, in paths of up to
    // three blocks, the rest names.
    for (std::size_t length = 1; length <= 25; ++length) {
        for (std::size_t first = 0; first < length; ++first) {
            for (std::size_t second = first; second < length; ++second) {
                for (const char16_t kind : {u'/', u'\\'}) {
                    std::u16string path(length, char16_t(0x2F2F));
                    path[first] = kind;
                    path[second] = kind == u'/' ? u'\\' : u'/';
                    const std::u16string exact(path.data(), path.size());
                    EXPECT_EQ(lastElement(exact), unitByUnit(exact))
                        << length << " " << first << " " << second;
                }
            }
        }
    }
}

TEST(EnginePathTest, TextOperations) {
    struct Case {
        std::u16string path, parent, last, root;
    };
    const Case cases[] = {
        {u"C:/a/b.txt", u"C:/a", u"b.txt", u"C:/"},
        {u"C:/a", u"C:/", u"a", u"C:/"},
        {u"C:/", u"", u"", u"C:/"},
        {u"C:\\a\\b", u"C:\\a", u"b", u"C:/"},
        {u"/usr/x/", u"/usr", u"x", u"/"},
        {u"rel/x", u"rel", u"x", u""},
        {u"x", u"", u"x", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parentPath(c.path), c.parent);
        EXPECT_EQ(lastElement(c.path), c.last);
        EXPECT_EQ(rootOf(c.path), c.root);
    }
    EXPECT_EQ(joinPath(u"C:/", u"a"), u"C:/a");
    EXPECT_EQ(joinPath(u"C:/a", u"b"), u"C:/a/b");
    EXPECT_EQ(joinPath(u"", u"b"), u"b");
    EXPECT_TRUE(sameText(u"C:\\Data", u"C:/Data"));
    EXPECT_FALSE(sameText(u"C:/Data", u"C:/data"));
}

TEST(InitCurlTest, OneInstanceForTheProcess) {
    const auto first = InitCurl::instance();
    EXPECT_EQ(InitCurl::instance(), first);
}

} // namespace
} // namespace tvn::tools
