#include "kessaro_crawler/crawler/file_queue_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace tvn::crawler {
namespace {

constexpr std::uint64_t EntrySecond = 10'000'000ULL;
// Some moment well after 1601.
constexpr std::uint64_t EntryNow = 13'000'000'000ULL * EntrySecond;

double PriorityOf(std::u16string_view path, std::uint64_t lastWrite, std::int64_t size,
                  const ExtensionsLoweredMap* lowered = nullptr) {
    return ComputePriority(PriorityInputs::Build(path, lastWrite, 0, 0, 0, size), EntryNow, lowered);
}

TEST(FileQueueEntry, CategoriesAndGroupsFollowTheLoweredExtension) {
    struct Case {
        std::u16string path;
        std::u16string extension;
        std::optional<int> category;
        int group;
    } cases[] = {
        {u"C:\\docs\\Report.DOC", u".doc", 2, 0},
        {u"C:\\photos.2009\\img", u"c:\\photos.2009\\img", std::nullopt, 2},
        {u"C:\\a\\b.ppt", u".ppt", 1, 0},
        {u"C:\\a\\b.txt", u".txt", 9, 0},
        {u"C:\\a\\b.JPG", u".jpg", 3, 1},
        {u"C:\\a\\b.flac", u".flac", 6, 1},
        {u"C:\\a\\b.tif", u".tif", 4, 2},
        {u"C:\\a\\b.lnk", u".lnk", -2, 2},
        {u"C:\\a\\b.unknown", u".unknown", std::nullopt, 2},
        // The shortest and the longest of the table, and texts that only begin like them.
        {u"C:\\a\\b.c", u".c", 10, 2},
        {u"C:\\a\\b.Properties", u".properties", 10, 2},
        {u"C:\\a\\b.resources", u".resources", 10, 2},
        {u"C:\\a\\b.propertie", u".propertie", std::nullopt, 2},
        {u"C:\\a\\b.cc", u".cc", std::nullopt, 2},
        {u"C:\\a\\b.", u".", std::nullopt, 2},
        {u"C:\\a\\b.AIFF", u".aiff", 7, 1},
        {u"C:\\a\\b.M4A", u".m4a", 6, 1},
        {u"C:\\a\\b.mp3", u".mp3", 6, 1},
        {u"C:\\a\\b.mp4", u".mp4", std::nullopt, 2},
        {u"C:\\a\\b.propertiesx", u".propertiesx", std::nullopt, 2},
        {u"C:\\a\\b.d\u00F3c", u".d\u00F3c", std::nullopt, 2},
        {u"C:\\a\\b.do-c", u".do-c", std::nullopt, 2},
        {u"C:\\a\\b..doc", u".doc", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        const auto inputs = PriorityInputs::Build(c.path, 0, 0, 0, 0, 0);
        EXPECT_EQ(inputs.extension, c.extension);
        EXPECT_EQ(CategoryOf(inputs.extension), c.category);
        EXPECT_EQ(CategoryGroupOf(c.path), c.group);
    }
}

// Every extension with a category answers it, written small or in capitals, however the
// table's keys fall together; one more digit makes an extension of none.
TEST(FileQueueEntry, EveryExtensionWithACategoryAnswersItInAnyCase) {
    const std::pair<std::u16string, int> table[] = {
        {u".ppt", 1},  {u".doc", 2},  {u".docx", 2}, {u".pdf", 2},       {u".xls", 2},
        {u".xlsb", 2}, {u".xlsx", 2}, {u".pgp", 2},  {u".gpg", 2},       {u".jpg", 3},
        {u".jpeg", 3}, {u".nef", 3},  {u".psd", 4},  {u".tif", 4},       {u".tiff", 4},
        {u".avi", 5},  {u".wmv", 5},  {u".mov", 5},  {u".mp3", 6},       {u".m4p", 6},
        {u".m4a", 6},  {u".wma", 6},  {u".ogg", 6},  {u".flac", 6},      {u".wav", 7},
        {u".sng", 7},  {u".aif", 7},  {u".aiff", 7}, {u".gif", 8},       {u".png", 8},
        {u".txt", 9},  {u".cs", 10},  {u".csproj", 10}, {u".sln", 10},   {u".vbproj", 10},
        {u".resources", 10}, {u".properties", 10}, {u".resx", 10},      {u".cpp", 10},
        {u".c", 10},   {u".java", 10}, {u".config", 10}, {u".php", 10},  {u".exe", -1},
        {u".pdb", -1}, {u".lnk", -2},
    };
    const auto groupOf = [](int category) {
        if (category == 1 || category == 2 || category == 9)
            return 0;
        return category == 3 || category == 5 || category == 6 || category == 7 ? 1 : 2;
    };
    for (const auto& [extension, category] : table) {
        SCOPED_TRACE(std::string(extension.begin(), extension.end()));
        std::u16string capitals = extension;
        for (auto& unit : capitals)
            unit = unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
        EXPECT_EQ(CategoryOf(extension), category);
        EXPECT_EQ(CategoryGroupOf(u"C:\\a\\b" + extension), groupOf(category));
        EXPECT_EQ(CategoryGroupOf(u"C:\\a\\b" + capitals), groupOf(category));
        // Capitals are folded for a path's group only: the extension of the priority is lowered.
        EXPECT_EQ(CategoryOf(capitals), std::nullopt);
        EXPECT_EQ(CategoryOf(PriorityInputs::Build(u"C:\\a\\b" + capitals, 0, 0, 0, 0, 0).extension),
                  category);
        EXPECT_EQ(CategoryOf(extension + u"7"), std::nullopt);
        EXPECT_EQ(CategoryGroupOf(u"C:\\a\\b" + extension + u"7"), 2);
    }
}

// What a thread that asked nothing before answers: the answers kept from the last question
// are not there.
template <typename Answer>
Answer AskedAlone(const std::function<Answer()>& ask) {
    Answer answer{};
    std::thread([&] { answer = ask(); }).join();
    return answer;
}

// Asked one after another, on one thread and on two at once, each extension, path and age
// is answered as if it were asked alone: texts that differ only in case, by one letter at
// their end, or past the longest extension; no extension, an empty one, ages one second apart.
TEST(FileQueueEntry, EachAnswerInASequenceIsTheAnswerItHasAlone) {
    const std::vector<std::u16string> extensions = {
        u".doc",  u".DOC", u".doc",   u".docx",   u".do",          u"",          u".",
        u".doc",  u"doc",  u".Doc",   u".properties", u".propertiesx", u".properties",
        u".propertieS", u"C:\\a\\b", u".xls", u".xls7", u".xls"};
    std::vector<std::u16string> paths;
    for (const std::u16string& extension : extensions)
        paths.push_back(u"C:\\a\\b" + extension);
    paths.insert(paths.end(), {u"", u"C:\\a.doc\\b", u"b", u"C:\\a\\B.DOC", u"C:\\a\\b.doc"});
    const std::vector<std::uint64_t> ages = {0, 0, 1, 1, 2, 100, 100, 101, 99, 0, 86400, 86401, 86400};
    const auto ask = [&] {
        int wrong = 0;
        for (int round = 0; round < 5; ++round) {
            for (const std::u16string& extension : extensions)
                wrong += CategoryOf(extension) !=
                         AskedAlone<std::optional<int>>([&] { return CategoryOf(extension); });
            wrong += CategoryOf(u"") != std::nullopt;
            wrong += CategoryOf(std::u16string_view()) != std::nullopt;
            wrong += CategoryGroupOf(u"") != 2;
            wrong += CategoryGroupOf(std::u16string_view()) != 2;
            for (const std::u16string& path : paths)
                wrong += CategoryGroupOf(path) != AskedAlone<int>([&] { return CategoryGroupOf(path); });
            for (const std::uint64_t age : ages) {
                const auto inputs = PriorityInputs::Build(u"C:\\a\\b.doc", EntryNow - age * EntrySecond - 1,
                                                          0, 0, 0, 1000);
                wrong += ComputePriority(inputs, EntryNow, nullptr) !=
                         AskedAlone<double>([&] { return ComputePriority(inputs, EntryNow, nullptr); });
            }
            if (round == 0 && wrong != 0)
                break;
        }
        return wrong;
    };
    EXPECT_EQ(ask(), 0);
    int second = 0;
    std::thread other([&] { second = ask(); });
    EXPECT_EQ(ask(), 0);
    other.join();
    EXPECT_EQ(second, 0);
}

TEST(FileQueueEntry, PriorityTermsAddUpAsTheTableSays) {
    const double base = 1000 + 10 * 1 / std::log10(10.0); // recency of a file written now
    struct Case {
        const char* name;
        std::u16string path;
        std::int64_t size;
        std::uint64_t lastWrite;
        double expected;
    } cases[] = {
        {"document term", u"C:\\docs\\Report.DOC", 0, EntryNow, base + 14.4 + 1},
        {"temp folder", u"C:\\Temp\\a.txt", 0, EntryNow, base + 3 + 0},
        {"temp inside a name", u"C:\\x\\template.doc", 0, EntryNow, base + 14.4 + 0},
        {"cache folder", u"C:\\x\\Cache\\a.bin", 0, EntryNow, base + 0},
        {"tmp at the end", u"C:\\x\\a.tmp", 0, EntryNow, base + 0},
        {"letters of tmp apart", u"C:\\t\\mp.bin", 0, EntryNow, base + 1},
        {"TMP in capitals", u"C:\\x\\OLDTMP\\a.bin", 0, EntryNow, base + 0},
        {"cAcHe in mixed case", u"C:\\x\\WebcAcHe2\\a.bin", 0, EntryNow, base + 0},
        {"temp cut short at the end", u"C:\\x\\a.tem", 0, EntryNow, base + 1},
        {"letters of cache apart", u"C:\\cach\\e.bin", 0, EntryNow, base + 1},
        {"a letter that only looks like a t", u"C:\\x\\\u0174emp\\a.bin", 0, EntryNow, base + 1},
        {"49 bytes", u"C:\\x\\a.bin", 49, EntryNow, base + 1},
        {"exactly the limit", u"C:\\x\\a.bin", 10'485'760, EntryNow, base + 1 + 0},
        {"one byte more", u"C:\\x\\a.bin", 10'485'761, EntryNow, base + 1 + 1},
        {"half the limit", u"C:\\x\\a.bin", 5'242'880, EntryNow, base + 1 + 0.5},
        {"written a day ago", u"C:\\x\\a.bin", 0, EntryNow - 86'400 * EntrySecond,
         1000 + 10 / std::log10(86'410.0) + 1},
        {"written in the future", u"C:\\x\\a.bin", 0, EntryNow + 50 * EntrySecond, base + 1},
        {"link", u"C:\\x\\a.lnk", 0, EntryNow, base - 120 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(PriorityOf(c.path, c.lastWrite, c.size), c.expected, 1e-9);
    }
    EXPECT_NEAR(10 / std::log10(86'410.0), 2.026, 0.001);
}

// Asked file after file, as a crawl asks: whether a folder holds such a word follows the
// folder of each path, whatever folder was asked about before (the same one, one that
// differs in its last letter or in case, a longer or a shorter one, none at all).
TEST(FileQueueEntry, TheFolderWordsFollowEachPathOfASequence) {
    const std::pair<std::u16string_view, bool> sequence[] = {
        {u"C:\\x\\Temp\\a.txt", false}, {u"C:\\x\\Temp\\b.txt", false},
        {u"C:\\x\\Tem\\a.txt", true},   {u"C:\\x\\Tem\\p.txt", true},
        {u"C:\\x\\Tem\\ptmp.txt", false}, {u"C:\\x\\Tem\\a.txt", true},
        {u"C:\\x\\Tema\\a.txt", true},  {u"C:\\x\\Temp\\a.txt", false},
        {u"C:\\x\\TEMP\\a.txt", false}, {u"C:\\x\\TEMQ\\a.txt", true},
        {u"C:\\x\\TEMP\\a.txt", false}, {u"C:\\x\\TEMP\\sub\\a.txt", false},
        {u"C:\\x\\a.txt", true},          {u"C:\\x\\a.txt", true},
        {u"C:\\cache\\a.txt", false},      {u"a.txt", true},
        {u"tmp.txt", false},                {u"C:\\cache\\a.txt", false},
        {u"C:\\cachf\\a.txt", true},      {u"C:\\", true},
        {u"C:\\x\\", true},               {u"C:\\temp\\", false},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [path, plain] : sequence) {
            SCOPED_TRACE(std::string(path.begin(), path.end()));
            EXPECT_EQ(PriorityInputs::Build(path, 0, 0, 0, 0, 0).plainFolder, plain);
        }
    }
}

TEST(FileQueueEntry, HotEntriesFallBelowEveryOtherAndWrappedRepeatsAreNotHot) {
    const std::uint64_t reference = EntryNow - 100 * EntrySecond;
    const auto hot = PriorityInputs::Build(u"C:\\x\\a.doc", EntryNow, EntryNow - 10 * EntrySecond, 21, reference, 0);
    const auto notHotEnough = PriorityInputs::Build(u"C:\\x\\a.doc", EntryNow, EntryNow, 20, reference, 0);
    const auto wrapped = PriorityInputs::Build(u"C:\\x\\a.doc", EntryNow, EntryNow, -128, reference, 0);
    const auto before = PriorityInputs::Build(u"C:\\x\\a.doc", EntryNow, reference, 50, reference, 0);
    const double link = PriorityOf(u"C:\\x\\a.lnk", 0, 0);
    // No recency, the staleness of 10 s in the queue, the plain folder.
    EXPECT_NEAR(ComputePriority(hot, EntryNow, nullptr), 14.4 + (1 - 1 / std::log10(20.0)) + 1, 1e-9);
    EXPECT_LT(ComputePriority(hot, EntryNow, nullptr), link);
    EXPECT_GT(ComputePriority(notHotEnough, EntryNow, nullptr), 1000);
    EXPECT_GT(ComputePriority(wrapped, EntryNow, nullptr), 1000);
    EXPECT_GT(ComputePriority(before, EntryNow, nullptr), 1000);
}

TEST(FileQueueEntry, LoweredExtensionsScaleByNinetyPercentPerCount) {
    const ExtensionsLoweredMap lowered = {{u".doc", 3}, {u".pdf", 0}};
    EXPECT_NEAR(PriorityOf(u"C:\\x\\a.doc", EntryNow, 0, &lowered),
                PriorityOf(u"C:\\x\\a.doc", EntryNow, 0) * 0.729, 1e-9);
    EXPECT_DOUBLE_EQ(PriorityOf(u"C:\\x\\a.pdf", EntryNow, 0, &lowered), PriorityOf(u"C:\\x\\a.pdf", EntryNow, 0));
    EXPECT_DOUBLE_EQ(PriorityOf(u"C:\\x\\a.docx", EntryNow, 0, &lowered),
                     PriorityOf(u"C:\\x\\a.docx", EntryNow, 0));
}

TEST(FileQueueEntry, CopyingAnEntryWithoutStringsKeepsTheTargetsStrings) {
    FileQueueEntry target;
    target.SetPath(u"C:\\keep\\me.txt");
    target.checksum = std::make_unique<std::u16string>(u"old");
    FileQueueEntry source;
    source.fileSize = 42;
    source.checksum = std::make_unique<std::u16string>(u"new");
    target = source;
    EXPECT_EQ(target.GetPath(), u"C:\\keep\\me.txt");
    EXPECT_EQ(*target.checksum, u"new");
    EXPECT_EQ(target.fileSize, 42);

    const FileQueueEntry copy = target.CopyWithoutPath();
    EXPECT_FALSE(copy.path);
    EXPECT_EQ(*copy.checksum, u"new");
    target.SetPath(u"");
    EXPECT_FALSE(target.path);
    EXPECT_FALSE(target.HasQueuedTime());
}

// Every member of an entry, as the queue copies one into a node: all numbers and the
// checksum come across, the path goes, and a source without a checksum leaves none. The
// size stands guard for a member added later: it must join the copy and this test.
TEST(FileQueueEntry, AnEntryAssignedWithoutItsPathTakesEveryOtherMember) {
    static_assert(sizeof(FileQueueEntry) == 64, "a new member: copy it in CopyNumbers and compare it here");
    const auto members = [](const FileQueueEntry& entry) {
        return std::make_tuple(entry.path ? std::optional(*entry.path) : std::nullopt,
                               entry.checksum ? std::optional(*entry.checksum) : std::nullopt, entry.lastWriteTime,
                               entry.lastFailedAttempt, entry.queuedTime, entry.fileSize, entry.priority,
                               entry.changeStamp, entry.resultCode, entry.resultRepeat, entry.flags);
    };
    FileQueueEntry source;
    source.SetPath(u"C:\\source\\path.doc");
    source.checksum = std::make_unique<std::u16string>(u"a checksum longer than a short string");
    source.lastWriteTime = 1;
    source.lastFailedAttempt = 2;
    source.queuedTime = 3;
    source.fileSize = 4;
    source.priority = 5.5f;
    source.changeStamp = 6;
    source.resultCode = 7;
    source.resultRepeat = -8;
    source.flags = 9;
    const auto made = [] {
        FileQueueEntry target;
        target.SetPath(u"C:\\target\\path.doc");
        target.checksum = std::make_unique<std::u16string>(u"the target's own");
        target.lastWriteTime = 11;
        target.lastFailedAttempt = 12;
        target.priority = -1;
        target.flags = 0xff;
        return target;
    };
    auto expected = members(source);
    std::get<0>(expected) = std::nullopt;

    FileQueueEntry target = made();
    target.AssignWithoutPath(source);
    EXPECT_EQ(members(target), expected);
    EXPECT_EQ(members(source.CopyWithoutPath()), expected);
    EXPECT_EQ(*source.path, u"C:\\source\\path.doc");

    source.checksum.reset();
    std::get<1>(expected) = std::nullopt;
    target = made();
    target.AssignWithoutPath(source);
    EXPECT_EQ(members(target), expected);

    // Assigned to itself, an entry only drops its path.
    target = made();
    auto itself = members(target);
    std::get<0>(itself) = std::nullopt;
    target.AssignWithoutPath(target);
    EXPECT_EQ(members(target), itself);
}

// Every text of at most `longest` units taken from `units`, the empty one first; the
// number of texts `wrong` was true for.
int CountWrongTexts(const std::u16string& units, std::size_t longest,
                    const std::function<bool(const std::u16string&)>& wrong) {
    std::u16string text;
    int count = 0;
    const std::function<void(std::size_t)> every = [&](std::size_t left) {
        if (wrong(text) && ++count < 5)
            ADD_FAILURE() << "wrong for a text of " << text.size() << " units";
        if (left == 0)
            return;
        for (const char16_t unit : units) {
            text.push_back(unit);
            every(left - 1);
            text.pop_back();
        }
    };
    every(longest);
    return count;
}

// Every text of up to four units over letters that begin or go on a temporary word, in
// both cases, and units whose low byte looks like one: the folder counts as plain exactly
// when no "cache", "temp" or "tmp" stands in it, compared as the ASCII letters lowered.
TEST(Priority, APlainFolderHoldsNoTemporaryWordInAnyCaseAtAnyPlace) {
    const auto holds = [](std::u16string text) {
        for (char16_t& unit : text)
            unit = unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
        return text.find(u"cache") != std::u16string::npos || text.find(u"temp") != std::u16string::npos ||
               text.find(u"tmp") != std::u16string::npos;
    };
    EXPECT_EQ(CountWrongTexts(u"cCaAtTeEmMph\u0143\u0163x", 4, [&](const std::u16string& text) {
                  const std::u16string path = u"C:\\" + text + u"\\" + text + u".doc";
                  return PriorityInputs::Build(path, 0, 0, 0, 0, 0).plainFolder == holds(path);
              }),
              0);
}

// Folders and names of up to a dozen units over the letters of the temporary words in both
// cases, separators, dots, non-ASCII units (some with a letter's low byte) and surrogates,
// the word at the start, at the end of a folder or of the whole path, cut by a separator:
// the folder counts as plain exactly when no "cache", "temp" or "tmp" stands in the path,
// compared as the ASCII letters lowered.
TEST(Priority, APlainFolderHoldsNoTemporaryWordInAnyOfManyGeneratedPaths) {
    const std::u16string units = u"cCaAhHeEtTmMpP\\.x\u00e9\u0163\u0143\u0170\xD83D\xDE00";
    const std::u16string words[] = {u"cache", u"temp", u"tmp", u"CaChE", u"TEMP", u"tMp"};
    const auto lowered = [](std::u16string text) {
        for (char16_t& unit : text)
            unit = unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
        return text;
    };
    std::mt19937 random(13);
    const auto part = [&] {
        std::u16string text;
        for (std::size_t length = random() % 13; text.size() < length;) {
            // Now and then a whole word or its start, so that words stand at every place.
            if (random() % 6 == 0) {
                const std::u16string& word = words[random() % std::size(words)];
                text += word.substr(0, 1 + random() % word.size());
            } else {
                text.push_back(units[random() % units.size()]);
            }
        }
        return text;
    };
    int wrong = 0;
    for (int round = 0; round < 100'000; ++round) {
        const std::u16string path = u"C:\\" + part() + u"\\" + part();
        const std::u16string lower = lowered(path);
        const bool holds = lower.find(u"cache") != std::u16string::npos ||
                           lower.find(u"temp") != std::u16string::npos || lower.find(u"tmp") != std::u16string::npos;
        if (PriorityInputs::Build(path, 0, 0, 0, 0, 0).plainFolder == holds && ++wrong < 5)
            ADD_FAILURE() << "wrong for a path of " << path.size() << " units, round " << round;
    }
    EXPECT_EQ(wrong, 0);
}

// Every path of up to five units over dots, separators of both kinds, a letter and units
// whose low byte is a dot's (a name not in UTF-8 keeps its bytes as such units): the
// extension runs from the last dot when no "\\" follows it, else it is the whole path.
TEST(Priority, TheExtensionRunsFromTheLastDotWithNoSeparatorAfterIt) {
    const std::u16string units = u".\\/a\u022e" + std::u16string(1, char16_t{0xDC2E});
    EXPECT_EQ(CountWrongTexts(units, 5, [](const std::u16string& path) {
                  const auto dot = path.rfind(u'.');
                  const bool whole = dot == std::u16string::npos || path.find(u'\\', dot) != std::u16string::npos;
                  return PriorityExtension(path) != (whole ? path : path.substr(dot));
              }),
              0);
}

// Names long enough to be looked at several units at a time: a word is found at every
// place, across the edges of each group of units and in the last units, and a word
// missing a letter, or with a unit whose low byte only looks like its letter, is not.
TEST(Priority, ATemporaryWordIsFoundAtEveryPlaceOfALongName) {
    const std::u16string found[] = {u"cache", u"CACHE", u"temp", u"TeMp", u"tmp", u"tMP"};
    const std::u16string missed[] = {u"cach", u"ache", u"tem", u"tm", u"t\u016dp", u"\u0174mp",
                                     u"\u0163ache", u"ca\u0143he"};
    const auto plain = [](std::u16string_view before, std::u16string_view word, std::size_t after) {
        const std::u16string path =
            u"C:\\x\\" + std::u16string(before) + std::u16string(word) + std::u16string(after, u'x');
        return PriorityInputs::Build(path, 0, 0, 0, 0, 0).plainFolder;
    };
    for (std::size_t before = 0; before <= 9; ++before) {
        for (std::size_t after = 0; after <= 5; ++after) {
            // Units before the word that complete no word, in both cases, and ones whose low
            // bytes are a C's and a T's.
            const std::u16string lead = std::u16string(u"aXq\u0143bQ\u0174").substr(0, before % 7) +
                                        std::u16string(before - before % 7, u'b');
            for (const std::u16string& word : found) {
                SCOPED_TRACE(std::string(word.begin(), word.end()) + " at " + std::to_string(lead.size()) +
                             ", " + std::to_string(after) + " after");
                EXPECT_FALSE(plain(lead, word, after));
            }
            for (const std::u16string& word : missed) {
                SCOPED_TRACE("a near miss at " + std::to_string(lead.size()) + ", " + std::to_string(after) +
                             " after");
                EXPECT_TRUE(plain(lead, word, after));
            }
        }
    }
}

// The extension a priority reads is the one the categories read, lowered, for every path
// of up to five units over dots, separators, capitals and units whose low byte is a dot's.
TEST(Priority, APrioritysExtensionIsTheLoweredExtensionOfItsPath) {
    const std::u16string units = u".\\Aa\u022e";
    EXPECT_EQ(CountWrongTexts(units, 5, [](const std::u16string& path) {
                  std::u16string lowered = path;
                  for (char16_t& unit : lowered)
                      unit = unit == u'A' ? u'a' : unit;
                  return PriorityInputs::Build(path, 0, 0, 0, 0, 0).extension != PriorityExtension(lowered);
              }),
              0);
}

// Paths of every length up to two dozen units, a dot and a "\\" at every place, each held in
// a buffer of its exact size (so that a read past either end is seen under the address
// checker): the extension runs from the last dot when no "\\" follows it, and a temporary
// word cut by neither is found.
TEST(Priority, APathsExtensionAndWordsAreFoundFromExactBuffersWhereverItsSeparatorStands) {
    for (std::size_t length = 1; length <= 24; ++length) {
        for (std::size_t slash = 0; slash <= length; ++slash) {
            for (std::size_t dot = 0; dot <= length; ++dot) {
                std::u16string text(length, u'x');
                text.replace(0, std::min<std::size_t>(3, length), std::u16string(u"tmp").substr(0, length));
                if (slash < length)
                    text[slash] = u'\\';
                if (dot < length && dot != slash)
                    text[dot] = u'.';
                const auto held = std::make_unique<char16_t[]>(length);
                std::copy(text.begin(), text.end(), held.get());
                const std::u16string_view path(held.get(), length);
                const auto lastDot = text.rfind(u'.');
                const bool whole = lastDot == std::u16string::npos || text.find(u'\\', lastDot) != std::u16string::npos;
                const PriorityInputs inputs = PriorityInputs::Build(path, 0, 0, 0, 0, 0);
                SCOPED_TRACE(std::string(text.begin(), text.end()));
                EXPECT_EQ(inputs.extension, whole ? text : text.substr(lastDot));
                EXPECT_EQ(inputs.plainFolder, text.find(u"tmp") == std::u16string::npos);
            }
        }
    }
}

} // namespace
} // namespace tvn::crawler
