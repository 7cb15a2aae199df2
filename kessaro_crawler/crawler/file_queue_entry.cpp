#include "kessaro_crawler/crawler/file_queue_entry.h"

#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "kessaro_crawler/upload/post_form.h"
#include "platform/text/unit_search.h"
#include "platform/win32/time.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace tvn::crawler {

namespace {

constexpr std::uint64_t FileTimeUnitsPerSecond = 10'000'000ULL;
constexpr std::int64_t SizeTermLimit = 10'485'760;
// A run longer than this of results in one class makes a stamped entry "hot".
constexpr int HotRepeatCount = 20;

std::unique_ptr<std::u16string> CopyString(const std::unique_ptr<std::u16string>& text) {
    return text ? std::make_unique<std::u16string>(*text) : nullptr;
}

// An extension of the table as a number: six bits for each letter or digit after the dot,
// none of them zero, so that two texts never share a number. Zero when the text cannot be
// in the table (no dot first, another character, too long). With `foldCase`, a capital
// stands for its small letter, as StringToLower would have made it.
std::uint64_t ExtensionKey(std::u16string_view extension, bool foldCase = false) {
    constexpr std::size_t LongestAfterDot = 10;
    if (extension.size() < 2 || extension.size() > LongestAfterDot + 1 || extension.front() != u'.')
        return 0;
    std::uint64_t key = 0;
    for (const char16_t unit : extension.substr(1)) {
        std::uint64_t code = 0;
        if (unit >= u'a' && unit <= u'z')
            code = static_cast<std::uint64_t>(unit - u'a') + 1;
        else if (foldCase && unit >= u'A' && unit <= u'Z')
            code = static_cast<std::uint64_t>(unit - u'A') + 1;
        else if (unit >= u'0' && unit <= u'9')
            code = static_cast<std::uint64_t>(unit - u'0') + 27;
        else
            return 0;
        key = key << 6 | code;
    }
    return key;
}

struct ExtensionCategory {
    std::uint64_t key;
    int category;
};

// The table by the extension's key, open addressing at most half full: asked twice for
// every file queued, it answers in a step or two rather than a search of the sorted keys.
struct CategorySlots {
    static constexpr std::size_t Size = 128;
    std::array<ExtensionCategory, Size> slots{};

    static std::size_t Home(std::uint64_t key) { return (key * 0x9E3779B97F4A7C15ULL) >> 57; }
};

const CategorySlots& CategoryTable() {
    static const CategorySlots table = [] {
        const std::pair<std::u16string_view, int> entries[] = {
            {u".ppt", 1},        {u".doc", 2},     {u".docx", 2},       {u".pdf", 2},
            {u".xls", 2},        {u".xlsb", 2},    {u".xlsx", 2},       {u".pgp", 2},
            {u".gpg", 2},        {u".jpg", 3},     {u".jpeg", 3},       {u".nef", 3},
            {u".psd", 4},        {u".tif", 4},     {u".tiff", 4},       {u".avi", 5},
            {u".wmv", 5},        {u".mov", 5},     {u".mp3", 6},        {u".m4p", 6},
            {u".m4a", 6},        {u".wma", 6},     {u".ogg", 6},        {u".flac", 6},
            {u".wav", 7},        {u".sng", 7},     {u".aif", 7},        {u".aiff", 7},
            {u".gif", 8},        {u".png", 8},     {u".txt", 9},        {u".cs", 10},
            {u".csproj", 10},    {u".sln", 10},    {u".vbproj", 10},    {u".resources", 10},
            {u".properties", 10}, {u".resx", 10},  {u".cpp", 10},       {u".c", 10},
            {u".java", 10},      {u".config", 10}, {u".php", 10},       {u".exe", -1},
            {u".pdb", -1},       {u".lnk", -2},
        };
        static_assert(std::size(entries) * 2 <= CategorySlots::Size);
        CategorySlots keyed;
        for (const auto& [extension, category] : entries) {
            const std::uint64_t key = ExtensionKey(extension);
            std::size_t at = CategorySlots::Home(key);
            while (keyed.slots[at].key != 0)
                at = (at + 1) % CategorySlots::Size;
            keyed.slots[at] = {key, category};
        }
        return keyed;
    }();
    return table;
}

// Whole seconds from `from` to `to`; negative when `from` is later.
double SecondsBetween(std::uint64_t from, std::uint64_t to) {
    if (from > to)
        return -static_cast<double>((from - to) / FileTimeUnitsPerSecond);
    return static_cast<double>((to - from) / FileTimeUnitsPerSecond);
}

bool IsHot(const PriorityInputs& inputs) {
    return inputs.queuedTime > inputs.referenceTime && inputs.repeatCount > HotRepeatCount;
}

double Recency(const PriorityInputs& inputs, std::uint64_t now, bool hot) {
    if (hot)
        return 0;
    const double age = SecondsBetween(inputs.lastWriteTime, now);
    if (age < 0)
        return 1;
    // A crawl queues a folder's files one after another, and they mostly share their age in
    // whole seconds: the last answer (of this thread) stands for the next of the same age.
    thread_local double lastAge = -1;
    thread_local double lastRecency = 0;
    if (age != lastAge) {
        lastRecency = 1 / std::log10(age + 10);
        lastAge = age;
    }
    return lastRecency;
}

double Staleness(const PriorityInputs& inputs, std::uint64_t now, bool hot) {
    if (!hot)
        return 1000;
    double age = SecondsBetween(inputs.queuedTime, now);
    if (age < 1)
        age = 1;
    return 1 - 1 / std::log10(age + 10);
}

// Whether the unit is this small ASCII letter or its capital.
bool IsLetter(char16_t unit, char16_t small) { return static_cast<char16_t>(unit | 0x20) == small; }

// Whether a temporary word begins at `at`: a C or a T, then the rest in place.
bool TemporaryWordAt(const char16_t* at, const char16_t* end) {
    const auto unit = static_cast<char16_t>(*at | 0x20);
    if (unit == u'c')
        return at + 5 <= end && IsLetter(at[1], u'a') && IsLetter(at[2], u'c') && IsLetter(at[3], u'h') &&
               IsLetter(at[4], u'e');
    if (unit != u't')
        return false;
    if (IsLetter(at[1], u'm') && IsLetter(at[2], u'p'))
        return true;
    return at + 4 <= end && IsLetter(at[1], u'e') && IsLetter(at[2], u'm') && IsLetter(at[3], u'p');
}

// Whether some unit of the four in `word` may be a C or a T of either case. A unit above a
// true one may answer yes as well (the subtraction's borrow): the units are then looked at
// one by one.
bool MayHoldWordStart(std::uint64_t word) {
    constexpr std::uint64_t Ones = 0x0001000100010001ULL;
    constexpr std::uint64_t Highs = 0x8000800080008000ULL;
    word |= 0x0020 * Ones;
    const std::uint64_t c = word ^ (u'c' * Ones);
    const std::uint64_t t = word ^ (u't' * Ones);
    return (((c - Ones) & ~c) | ((t - Ones) & ~t)) & Highs;
}

// Whether "cache", "temp" or "tmp" stands anywhere in the text, in any case. Every unit of
// every queued name is looked at: four at a time for a C or a T, then each of a four that
// may hold one.
bool HoldsTemporaryWord(std::u16string_view text) {
    // "tmp", the shortest word, needs three units.
    if (text.size() < 3)
        return false;
    const char16_t* const end = text.data() + text.size();
    const char16_t* const last = end - 2;
    const char16_t* at = text.data();
    for (; at + 4 <= last; at += 4) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        if (!MayHoldWordStart(word))
            continue;
        for (int unit = 0; unit < 4; ++unit) {
            if (TemporaryWordAt(at + unit, end))
                return true;
        }
    }
    for (; at < last; ++at) {
        if (TemporaryWordAt(at, end))
            return true;
    }
    return false;
}

// No "cache", "temp" or "tmp" anywhere in the path, in any case. No word holds a "\", so
// the folder and the name are looked at apart; a crawl queues a folder's files one after
// another, so the folder's answer is kept (for each thread) for the next file of it.
// `slash` is where the last "\\" stands, npos for none.
bool IsPlainFolder(std::u16string_view path, std::size_t slash) {
    if (slash == std::u16string_view::npos)
        return !HoldsTemporaryWord(path);
    const std::u16string_view folder = path.substr(0, slash);
    thread_local std::u16string lastFolder;
    thread_local bool lastFolderKnown = false;
    thread_local bool lastFolderPlain = false;
    // Compared as bytes: a wide compare goes unit by unit.
    if (!lastFolderKnown || lastFolder.size() != folder.size() ||
        std::memcmp(lastFolder.data(), folder.data(), folder.size() * sizeof(char16_t)) != 0) {
        lastFolderKnown = false;
        lastFolder.assign(folder);
        lastFolderPlain = !HoldsTemporaryWord(folder);
        lastFolderKnown = true;
    }
    return lastFolderPlain && !HoldsTemporaryWord(path.substr(slash + 1));
}

// The extension (from the last dot when no "\\" follows it, else the whole path), and where
// the last "\\" stands (npos for none), in one look from the end: the name is what lies
// between. The look goes unit by unit to the dot, which is mostly a few units from the end.
std::u16string_view ExtensionAndLastSeparator(std::u16string_view path, std::size_t& slash) {
    for (std::size_t at = path.size(); at > 0; --at) {
        if (path[at - 1] == u'\\') {
            slash = at - 1;
            return path;
        }
        if (path[at - 1] == u'.') {
            slash = platform::LastOfUnits(path.substr(0, at - 1), u'\\', u'\\');
            return path.substr(at - 1);
        }
    }
    slash = std::u16string_view::npos;
    return path;
}

// The same extension alone, asked for every file queued and removed: the look stops at the
// last dot, not at the last "\\".
std::u16string_view ExtensionPart(std::u16string_view path) {
    for (std::size_t at = path.size(); at > 0; --at) {
        if (path[at - 1] == u'.')
            return path.substr(at - 1);
        if (path[at - 1] == u'\\')
            break;
    }
    return path;
}

double SizeTerm(std::int64_t size) {
    if (size < 50)
        return 0;
    if (size > SizeTermLimit)
        return 1;
    return 1 - static_cast<double>(size) / SizeTermLimit;
}

} // namespace

FileQueueEntry::FileQueueEntry(const FileQueueEntry& other) { *this = other; }

FileQueueEntry& FileQueueEntry::operator=(const FileQueueEntry& other) {
    if (this == &other)
        return *this;
    if (other.path)
        path = CopyString(other.path);
    if (other.checksum)
        checksum = CopyString(other.checksum);
    CopyNumbers(other);
    return *this;
}

void FileQueueEntry::CopyNumbers(const FileQueueEntry& other) {
    lastWriteTime = other.lastWriteTime;
    lastFailedAttempt = other.lastFailedAttempt;
    queuedTime = other.queuedTime;
    fileSize = other.fileSize;
    priority = other.priority;
    changeStamp = other.changeStamp;
    resultCode = other.resultCode;
    resultRepeat = other.resultRepeat;
    flags = other.flags;
}

const std::u16string& FileQueueEntry::PathText() const {
    static const std::u16string absent;
    return path ? *path : absent;
}

void FileQueueEntry::SetPath(std::u16string_view text) {
    if (text.empty()) {
        path.reset();
        return;
    }
    path = std::make_unique<std::u16string>(text);
}

FileQueueEntry FileQueueEntry::CopyWithoutPath() const {
    FileQueueEntry copy;
    copy.AssignWithoutPath(*this);
    return copy;
}

void FileQueueEntry::AssignWithoutPath(const FileQueueEntry& other) {
    // Made once for every queued file: the path is not copied only to be dropped. The copy
    // of the checksum, which can fail, comes first: the entry then stays as it was.
    if (this != &other) {
        checksum = CopyString(other.checksum);
        CopyNumbers(other);
    }
    path.reset();
}

PriorityInputs PriorityInputs::Build(std::u16string_view path, std::uint64_t lastWriteTime,
                                     std::uint64_t queuedTime, int repeatCount,
                                     std::uint64_t referenceTime, std::int64_t fileSize) {
    // Lowering keeps every position: the extension is found first and lowered alone, and
    // the folder names are compared without regard to case.
    std::size_t slash = 0;
    // Made from the text at once: an assignment to an empty text costs twice as much.
    PriorityInputs inputs{.extension = std::u16string(ExtensionAndLastSeparator(path, slash))};
    LowerInPlace(inputs.extension);
    inputs.plainFolder = IsPlainFolder(path, slash);
    inputs.lastWriteTime = lastWriteTime;
    inputs.queuedTime = queuedTime;
    inputs.repeatCount = repeatCount;
    inputs.referenceTime = referenceTime;
    inputs.fileSize = fileSize;
    return inputs;
}

std::u16string PriorityExtension(std::u16string_view lowerPath) {
    return std::u16string(ExtensionPart(lowerPath));
}

namespace {

std::optional<int> CategoryOfKey(std::uint64_t key) {
    if (key == 0)
        return std::nullopt;
    const auto& table = CategoryTable();
    for (std::size_t at = CategorySlots::Home(key); table.slots[at].key != 0;
         at = (at + 1) % CategorySlots::Size) {
        if (table.slots[at].key == key)
            return table.slots[at].category;
    }
    return std::nullopt;
}

// The category of an extension's text; the last text asked about (on this thread, with
// capitals folded or not) keeps its answer: a crawl asks about one extension file after file,
// for the priority and for the queue's counts.
std::optional<int> CategoryOfText(std::u16string_view extension, bool foldCase) {
    constexpr std::size_t Longest = 11;
    struct Asked {
        std::array<char16_t, Longest> text{};
        std::size_t size = Longest + 1;
        std::optional<int> category;
    };
    thread_local std::array<Asked, 2> last;
    Asked& asked = last[foldCase ? 1 : 0];
    if (extension.size() == asked.size &&
        std::memcmp(extension.data(), asked.text.data(), extension.size() * sizeof(char16_t)) == 0)
        return asked.category;
    const auto category = CategoryOfKey(ExtensionKey(extension, foldCase));
    // No empty text is kept: an empty view may have no storage to hand to memcmp.
    if (!extension.empty() && extension.size() <= Longest) {
        std::copy(extension.begin(), extension.end(), asked.text.begin());
        asked.size = extension.size();
        asked.category = category;
    }
    return category;
}

} // namespace

std::optional<int> CategoryOf(std::u16string_view extension) {
    return CategoryOfText(extension, false);
}

double CategoryWeight(int category) {
    switch (category) {
    case 1: return 2.5;
    case 2: return 2.4;
    case 3: return 0.7;
    case 4: return 0.6;
    case 5: return 0.6;
    case 6: return 0.5;
    case 7: return 0.5;
    case 8: return 0.5;
    case 9: return 0.5;
    case 10: return 0.8;
    case -1: return -0.5;
    case -2: return -20;
    default: return 0;
    }
}

int CategoryGroupOf(std::u16string_view path) {
    // Asked for every file queued and removed: the extension's letters are folded as they
    // are read, not in a lowered copy.
    const auto category = CategoryOfText(ExtensionPart(path), true);
    if (!category)
        return 2;
    if (*category == 1 || *category == 2 || *category == 9)
        return 0;
    if (*category == 3 || *category == 5 || *category == 6 || *category == 7)
        return 1;
    return 2;
}

std::uint64_t CurrentFileTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::uint64_t RecentFileTime() {
    thread_local std::int64_t readAtTick = -1;
    thread_local std::uint64_t time = 0;
    // A test's time source may be moved at any instant: no tick says when.
    timespec coarse{};
    if (platform::TimeSourceReplaced() || ::clock_gettime(CLOCK_MONOTONIC_COARSE, &coarse) != 0)
        return CurrentFileTime();
    const std::int64_t tick = static_cast<std::int64_t>(coarse.tv_sec) * 1'000'000'000 + coarse.tv_nsec;
    if (tick != readAtTick) {
        time = CurrentFileTime();
        readAtTick = tick;
    }
    return time;
}

double ComputePriority(const PriorityInputs& inputs, std::uint64_t now,
                       const ExtensionsLoweredMap* extensionsLowered) {
    const bool hot = IsHot(inputs);
    const auto category = CategoryOf(inputs.extension);
    const double categoryTerm = category ? 6 * CategoryWeight(*category) : 0;
    double priority = 10 * Recency(inputs, now, hot) + categoryTerm + Staleness(inputs, now, hot) +
                      (inputs.plainFolder ? 1 : 0) + SizeTerm(inputs.fileSize);
    if (!extensionsLowered || extensionsLowered->empty())
        return priority;
    const auto lowered = extensionsLowered->find(inputs.extension);
    if (lowered != extensionsLowered->end() && lowered->second > 0)
        priority *= std::pow(0.9, lowered->second);
    return priority;
}

double ComputePriority(const PriorityInputs& inputs,
                       const ExtensionsLoweredMap* extensionsLowered) {
    return ComputePriority(inputs, RecentFileTime(), extensionsLowered);
}

} // namespace tvn::crawler
