#include "kessaro_crawler/crawler/path_exclusions.h"

#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "kessaro_crawler/crawler/drive_probes.h"
#include "kessaro_crawler/upload/post_form.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/drives/volume_calls.h"

#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

namespace tvn::crawler {

namespace {

// Literal views know their length when built: no count of units on every call.
using namespace std::string_view_literals;

// Matched anywhere in the path, in any case ("thumbs.db", "pagefile.sys", "hiberfile.sys",
// "hiberfil.sys"), each around its one dot: the path is searched once for its dots, not
// once for each name.
struct DottedName {
    std::u16string_view beforeDot;
    std::u16string_view afterDot;
};
constexpr DottedName ExcludedFileNames[] = {
    {u"thumbs", u"db"}, {u"pagefile", u"sys"}, {u"hiberfile", u"sys"}, {u"hiberfil", u"sys"}};

// Whether an excluded name's part after its dot begins with `after`, lowered.
constexpr bool BeginsAfterDot(char16_t after) {
    for (const DottedName& name : ExcludedFileNames) {
        if (after == name.afterDot.front())
            return true;
    }
    return false;
}

bool ExcludedFileNameAroundDot(std::u16string_view path, std::size_t dot) {
    // A first look at the unit after the dot passes over most dots at once.
    const char16_t after = dot + 1 < path.size() ? static_cast<char16_t>(path[dot + 1] | 0x20) : u'\0';
    if (!BeginsAfterDot(after))
        return false;
    for (const DottedName& name : ExcludedFileNames) {
        if (after == name.afterDot.front() && EndsWithLowered(path.substr(0, dot), name.beforeDot) &&
            StartsWithLowered(path.substr(dot + 1), name.afterDot))
            return true;
    }
    return false;
}

bool HoldsExcludedFileName(std::u16string_view path) {
    for (auto dot = FindAsciiUnit(path, u'.'); dot != std::u16string_view::npos;
         dot = FindAsciiUnit(path, u'.', dot + 1)) {
        if (ExcludedFileNameAroundDot(path, dot))
            return true;
    }
    return false;
}

// The words of the file filter that are matched with their case: "Temporary Internet Files"
// anywhere, or "Users" anywhere together with "\\Cookies\\".
bool HoldsWordAt(std::u16string_view path, char16_t first, std::u16string_view word) {
    for (auto at = FindAsciiUnit(path, first); at != std::u16string_view::npos;
         at = FindAsciiUnit(path, first, at + 1)) {
        if (path.substr(at).starts_with(word))
            return true;
    }
    return false;
}

// Whether the path is one of the texts itself.
bool IsAnyOf(const std::vector<std::u16string>& texts, std::u16string_view path) {
    for (const auto& text : texts) {
        if (text.size() == path.size() && std::memcmp(text.data(), path.data(), path.size() * sizeof(char16_t)) == 0)
            return true;
    }
    return false;
}

// Whether any of the texts goes on past `folder`, a folder with its separator: only such a
// text can be one of its files' paths.
bool AnyGoesOnPast(const std::vector<std::u16string>& texts, std::u16string_view folder) {
    for (const auto& text : texts) {
        if (text.size() > folder.size() &&
            std::memcmp(text.data(), folder.data(), folder.size() * sizeof(char16_t)) == 0)
            return true;
    }
    return false;
}

// Where a path's last "\\" stands (npos when it has none), and whether the name after it
// holds a unit where a word NameHoldsExcludedWord looks for could begin: a "T", a "U", or a
// dot before what an excluded name's part after its dot begins with. Most names hold none.
struct NameLook {
    std::size_t slash = std::u16string_view::npos;
    bool mayHoldWord = false;
};

NameLook LookAtName(std::u16string_view path) {
    NameLook look;
    std::size_t end = path.size();
    // The unit after the one looked at; none after the last.
    char16_t after = u'\0';
#if defined(__SSE2__)
    // Eight units at a time from the end, the old loop for the rest.
    static_assert([] {
        for (const DottedName& name : ExcludedFileNames) {
            if (name.afterDot.front() != u'd' && name.afterDot.front() != u's')
                return false;
        }
        return true;
    }());
    const auto units = [](char16_t unit) { return _mm_set1_epi16(static_cast<short>(unit)); };
    while (end >= 8) {
        const std::size_t at = end - 8;
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(path.data() + at));
        const __m128i lowered = _mm_or_si128(block, units(0x20));
        // Two bits a unit; each unit's place gets whether the unit after it begins a part.
        const unsigned fronts = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi16(lowered, units(u'd')), _mm_cmpeq_epi16(lowered, units(u's')))));
        const unsigned beforeFronts =
            (fronts >> 2) | (BeginsAfterDot(static_cast<char16_t>(after | 0x20)) ? 0xC000u : 0u);
        unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi16(block, units(u'T')), _mm_cmpeq_epi16(block, units(u'U')))));
        marks |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, units(u'.')))) & beforeFronts;
        const auto slashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, units(u'\\'))));
        if (slashes != 0) {
            const int top = 31 - __builtin_clz(slashes);
            look.slash = at + static_cast<std::size_t>(top) / 2;
            look.mayHoldWord = look.mayHoldWord || (marks & ~((2u << top) - 1)) != 0;
            return look;
        }
        look.mayHoldWord = look.mayHoldWord || marks != 0;
        after = path[at];
        end = at;
    }
#endif
    for (; end > 0; --end) {
        const char16_t unit = path[end - 1];
        if (unit == u'\\') {
            look.slash = end - 1;
            return look;
        }
        look.mayHoldWord = look.mayHoldWord || unit == u'T' || unit == u'U' ||
                           (unit == u'.' && BeginsAfterDot(static_cast<char16_t>(after | 0x20)));
        after = unit;
    }
    return look;
}

// A file's name holds an excluded file name, "Temporary Internet Files", or (when `users`)
// "Users": the checks HoldsExcludedFileName and HoldsWordAt make, in one pass unit by unit
// (a name is short: a search of it for each unit cost three times the pass).
bool NameHoldsExcludedWord(std::u16string_view name, bool users) {
    for (std::size_t at = 0; at < name.size(); ++at) {
        switch (name[at]) {
        case u'.':
            if (ExcludedFileNameAroundDot(name, at))
                return true;
            break;
        case u'T':
            if (name.substr(at).starts_with(u"Temporary Internet Files"sv))
                return true;
            break;
        case u'U':
            if (users && name.substr(at).starts_with(u"Users"sv))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

bool HoldsBrowserFolder(std::u16string_view path) {
    return HoldsWordAt(path, u'T', u"Temporary Internet Files"sv) ||
           (HoldsWordAt(path, u'U', u"Users"sv) && HoldsWordAt(path, u'\\', u"\\Cookies\\"sv));
}

bool IsDirectory(const std::filesystem::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::u16string_view FolderPart(std::u16string_view path) {
    const auto separator = path.rfind(u'\\');
    return separator == std::u16string_view::npos ? std::u16string_view() : path.substr(0, separator);
}

std::u16string FileNamePart(const std::u16string& path) {
    const auto separator = path.rfind(u'\\');
    return separator == std::u16string::npos ? path : path.substr(separator + 1);
}

std::u16string ExtensionNoDot(const std::u16string& path) {
    const auto dot = path.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : path.substr(dot + 1);
}

// Telling a drive's type reads the system's disk tables, and the crawl asks for
// every file it meets: an answer is kept per drive for a few seconds.
UINT RecentDriveType(const std::u16string& path) {
    constexpr auto KeptFor = std::chrono::seconds(5);
    static std::mutex lock;
    static std::map<std::u16string, std::pair<UINT, std::chrono::steady_clock::time_point>> known;
    if (path.size() < 2 || path[1] != u':')
        return GetDriveTypeOf(path);
    const std::u16string drive = path.substr(0, 2);
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard hold(lock);
        const auto found = known.find(drive);
        if (found != known.end() && now - found->second.second < KeptFor)
            return found->second.first;
    }
    const UINT type = GetDriveTypeOf(path);
    std::lock_guard hold(lock);
    known[drive] = {type, now};
    return type;
}

bool HasNetworkOrUnknownDrive(const std::u16string& path) {
    const UINT type = RecentDriveType(path);
    return type == DRIVE_REMOTE || type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR;
}

void AddExisting(std::vector<std::u16string>& list, const std::filesystem::path& folder) {
    if (IsDirectory(folder))
        list.push_back(CollapseDoubleBackslash(platform::ToWindowsPath(folder)));
}

// The smallest value that is not -1, or -1.
int Nearest(int current, int candidate) {
    if (candidate == -1)
        return current;
    if (current == -1 || candidate < current)
        return candidate;
    return current;
}

} // namespace

PathCompositeManager& PathCompositeManager::Instance() {
    static PathCompositeManager instance;
    return instance;
}

std::shared_ptr<const PathCompositeManager::Lists> PathCompositeManager::Current() {
    std::lock_guard hold(mutex_);
    return lists_;
}

std::shared_ptr<const PathCompositeManager::Lists> PathCompositeManager::Current(std::uint64_t& made) {
    std::lock_guard hold(mutex_);
    made = made_.load(std::memory_order_relaxed);
    return lists_;
}

std::uint64_t PathCompositeManager::NextMaking() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void PathCompositeManager::ApplySettings(const FileFilterSettings& settings) {
    std::lock_guard hold(mutex_);
    auto next = std::make_shared<Lists>(*lists_);
    next->pending = settings;
    next->settings = settings;
    // The user's exclusions wait for the next rebuild.
    next->settings.ExcludeFolders = lists_->settings.ExcludeFolders;
    lists_ = std::move(next);
    made_.store(NextMaking(), std::memory_order_release);
}

std::vector<std::u16string>
PathCompositeManager::BuildSystemExclusions(const FileFilterSettings& settings) const {
    std::vector<std::u16string> list;
    if (!settings.dataFolder.empty())
        list.push_back(CollapseDoubleBackslash(settings.dataFolder));
    // What Linux keeps outside any user's backup: kernel views, run-time and
    // temporary folders, caches and the trash.
    for (const char* system : {"/proc", "/sys", "/dev", "/run", "/tmp", "/var/tmp"})
        AddExisting(list, system);
    if (const char* home = std::getenv("HOME"); home && *home) {
        AddExisting(list, std::filesystem::path(home) / ".cache");
        AddExisting(list, std::filesystem::path(home) / ".local/share/Trash");
    }
    const std::string trash = ".Trash-" + std::to_string(getuid());
    for (const auto& root : GetLocalDrives(true)) {
        const auto linuxRoot = platform::ToLinuxPath(root);
        AddExisting(list, linuxRoot / "lost+found");
        AddExisting(list, linuxRoot / trash);
        AddExisting(list, linuxRoot / ".Trash");
    }
    return list;
}

void PathCompositeManager::RebuildExclusions() {
    FileFilterSettings settings;
    {
        std::lock_guard hold(mutex_);
        settings = lists_->pending;
    }
    auto next = std::make_shared<Lists>();
    next->systemExclusions = BuildSystemExclusions(settings);
    next->exclusions = next->systemExclusions;
    next->exclusions.insert(next->exclusions.end(), settings.ExcludeFolders.begin(),
                            settings.ExcludeFolders.end());
    next->settings = settings;
    next->pending = settings;
    std::lock_guard hold(mutex_);
    lists_ = std::move(next);
    made_.store(NextMaking(), std::memory_order_release);
}

std::vector<std::u16string> PathCompositeManager::Exclusions() { return Current()->exclusions; }

std::u16string PathCompositeManager::WhyFolderIsExcluded(const std::u16string& folder) {
    const auto lists = Current();
    const std::u16string collapsed = CollapseDoubleBackslash(folder);
    const std::u16string dataFolder = CollapseDoubleBackslash(lists->settings.dataFolder);
    const auto shown = [](const std::u16string& path) {
        return platform::Utf8ToUtf16(platform::ToLinuxPath(path).string());
    };
    for (const auto& exclusion : lists->exclusions) {
        if (!IsUnder(exclusion, collapsed))
            continue;
        if (exclusion == dataFolder)
            return u"lies in the crawler's own data folder " + shown(exclusion);
        const bool system = std::find(lists->systemExclusions.begin(), lists->systemExclusions.end(),
                                      exclusion) != lists->systemExclusions.end();
        if (system)
            return u"lies in " + shown(exclusion) +
                   u", a system, temporary, cache or trash folder that is never backed up";
        return u"lies in the excluded folder " + shown(exclusion);
    }
    return {};
}

std::unique_ptr<PathNode> PathCompositeManager::MakeChain(const std::u16string& path) {
    auto chain = std::make_unique<PathNode>();
    PathNodeFactoryGeneric factory;
    PathNode::InsertPath(chain.get(), path, factory);
    return chain;
}

int PathCompositeManager::CompareChains(const PathNode* outer, const PathNode* inner) {
    // Both start at their fresh head node, which carries no name.
    while (outer) {
        if (!inner)
            return -1;
        if (outer->name != inner->name)
            return -1;
        outer = outer->ChildCount() ? outer->ChildAt(0) : nullptr;
        inner = inner->ChildCount() ? inner->ChildAt(0) : nullptr;
    }
    int left = 0;
    for (; inner; inner = inner->ChildCount() ? inner->ChildAt(0) : nullptr)
        ++left;
    return left;
}

int PathCompositeManager::CompareChains(const std::u16string& outer, const std::u16string& inner) {
    return CompareChains(MakeChain(outer).get(), MakeChain(inner).get());
}

bool PathCompositeManager::AreFilesToCrawl(const std::u16string& directory) {
    const auto lists = Current();
    const auto directoryChain = MakeChain(directory);
    int nearestExclusion = -1;
    for (const auto& exclusion : lists->exclusions)
        nearestExclusion =
            Nearest(nearestExclusion, CompareChains(MakeChain(exclusion).get(), directoryChain.get()));
    int nearestFolder = -1;
    for (const auto& folder : lists->settings.FoldersToBackup) {
        const auto folderChain = MakeChain(folder);
        if (CompareChains(directoryChain.get(), folderChain.get()) == 0)
            return true;
        nearestFolder = Nearest(nearestFolder, CompareChains(folderChain.get(), directoryChain.get()));
    }
    if (nearestFolder == -1)
        return false;
    if (nearestExclusion == -1)
        return true;
    return nearestFolder <= nearestExclusion;
}

bool PathCompositeManager::IsDirectoryToCrawl(const std::u16string& directory) {
    if (AreFilesToCrawl(directory))
        return true;
    const auto lists = Current();
    const auto directoryChain = MakeChain(directory);
    for (const auto& folder : lists->settings.FoldersToBackup) {
        if (CompareChains(directoryChain.get(), MakeChain(folder).get()) >= 1)
            return true;
    }
    return false;
}

namespace {

// The rules that read the file itself: its name, its extension, its size.
bool PassesFileRules(const FileFilterSettings& settings, const std::u16string& collapsed,
                     const std::u16string& path, std::int64_t size) {
    if (EndsWithLowered(collapsed, u".doc"sv) && FileNamePart(collapsed).starts_with(u"~"))
        return false;
    const auto& only = settings.ExtensionsToBackupOnlyNoDotLowercase;
    if (!only.empty() && std::find(only.begin(), only.end(), ExtensionNoDot(StringToLower(collapsed))) == only.end())
        return false;
    if (settings.FileLimitNew > 0 && (size >= 0 ? size : GetFileSize(path)) > settings.FileLimitNew)
        return false;
    return true;
}

} // namespace

// What the file filter finds in a file's folder alone. No word it looks for holds a "\\"
// and no exclusion reaches into a name but the file's own path, so a folder's answer
// stands for every file of it; a crawl asks about a folder's files one after another.
struct PathCompositeManager::FolderVerdict {
    std::shared_ptr<const Lists> lists;
    // The number the lists were given: while it is the filter's, they are in force.
    std::uint64_t made = 0;
    std::u16string folder;
    // The path needs its separators collapsed: each file is judged on its own.
    bool separatorPair = false;
    bool excluded = false;
    // Some exclusion lies below the folder: it may be one of its files.
    bool filesExcluded = false;
    bool outsideBackup = false;
    bool excludedName = false;
    bool browserWords = false;
    bool usersWord = false;
    bool cookiesFolder = false;
};

bool PathCompositeManager::IsFileToBackup(const std::u16string& path, bool skipDriveTest, std::int64_t size) {
    thread_local FolderVerdict verdict;
    // Asked for every file a crawl meets: the lists the last verdict was made with are
    // taken without the lock (and without counting one more holder) while in force.
    std::shared_ptr<const Lists> taken;
    std::uint64_t made = verdict.made;
    if (!verdict.lists || made != made_.load(std::memory_order_acquire))
        taken = Current(made);
    const Lists* const lists = taken ? taken.get() : verdict.lists.get();
    const NameLook look = LookAtName(path);
    const std::size_t slash = look.slash;
    if (slash == std::u16string::npos || slash == 0)
        return IsFileToBackupAlone(*lists, path, skipDriveTest, size);
    const std::u16string_view folder(path.data(), slash);
    const std::u16string_view withSeparator(path.data(), slash + 1);
    // Compared as bytes: a wide compare goes unit by unit.
    if (taken || verdict.folder.size() != folder.size() ||
        std::memcmp(verdict.folder.data(), folder.data(), folder.size() * sizeof(char16_t)) != 0) {
        if (!taken)
            taken = verdict.lists;
        verdict.lists.reset();
        verdict.folder.assign(folder);
        verdict.separatorPair = HoldsSeparatorPair(withSeparator, 1);
        verdict.excluded = IsUnderAny(lists->exclusions, withSeparator);
        verdict.filesExcluded = AnyGoesOnPast(lists->exclusions, withSeparator);
        verdict.outsideBackup = !IsUnderAny(lists->settings.FoldersToBackup, folder);
        verdict.excludedName = HoldsExcludedFileName(folder);
        verdict.browserWords = HoldsWordAt(folder, u'T', u"Temporary Internet Files"sv);
        verdict.usersWord = HoldsWordAt(folder, u'U', u"Users"sv);
        verdict.cookiesFolder = HoldsWordAt(withSeparator, u'\\', u"\\Cookies\\"sv);
        verdict.made = made;
        verdict.lists = std::move(taken);
    }
    if (verdict.separatorPair)
        return IsFileToBackupAlone(*lists, path, skipDriveTest, size);
    const std::u16string_view name = std::u16string_view(path).substr(slash + 1);
    const FileFilterSettings& settings = lists->settings;
    if (path.front() == u'\\')
        return false;
    if (!skipDriveTest && settings.ExcludeRemoteFolders && HasNetworkOrUnknownDrive(path))
        return false;
    if (verdict.excluded || (verdict.filesExcluded && IsAnyOf(lists->exclusions, path)))
        return false;
    if (path.size() > 3 && EndsWithLowered(path, u".tmp"sv))
        return false;
    if (verdict.outsideBackup)
        return false;
    if (verdict.excludedName || verdict.browserWords || (verdict.cookiesFolder && verdict.usersWord))
        return false;
    if (look.mayHoldWord && NameHoldsExcludedWord(name, verdict.cookiesFolder))
        return false;
    return PassesFileRules(settings, path, path, size);
}

bool PathCompositeManager::IsFileToBackupAlone(const Lists& lists, const std::u16string& path,
                                               bool skipDriveTest, std::int64_t size) {
    const FileFilterSettings& settings = lists.settings;
    // The path is copied only when it holds a pair of separators to collapse (a pair at its
    // start is a share's and stays), and its names are compared without regard to case
    // where they stand rather than in a lowered copy.
    std::u16string collapsedCopy;
    if (HoldsSeparatorPair(path, 1))
        collapsedCopy = CollapseDoubleBackslash(path);
    const std::u16string& collapsed = collapsedCopy.empty() ? path : collapsedCopy;
    if (!collapsed.empty() && collapsed.front() == u'\\')
        return false;
    if (!skipDriveTest && settings.ExcludeRemoteFolders && HasNetworkOrUnknownDrive(collapsed))
        return false;
    if (IsUnderAny(lists.exclusions, collapsed))
        return false;
    if (collapsed.size() > 3 && EndsWithLowered(collapsed, u".tmp"sv))
        return false;
    if (!IsUnderAny(settings.FoldersToBackup, FolderPart(collapsed)))
        return false;
    if (HoldsExcludedFileName(collapsed))
        return false;
    if (HoldsBrowserFolder(path))
        return false;
    return PassesFileRules(settings, collapsed, path, size);
}


bool IsUnder(std::u16string_view folder, std::u16string_view path) {
    // Compared as bytes: a wide compare goes unit by unit.
    if (path.size() < folder.size() ||
        std::memcmp(path.data(), folder.data(), folder.size() * sizeof(char16_t)) != 0)
        return false;
    if (path.size() == folder.size())
        return true;
    if (!folder.empty() && folder.back() == u'\\')
        return true;
    return path[folder.size()] == u'\\';
}

bool IsUnderAny(const std::vector<std::u16string>& folders, std::u16string_view path) {
    for (const auto& folder : folders) {
        if (IsUnder(folder, path))
            return true;
    }
    return false;
}

std::int64_t GetFileSize(const std::u16string& path) {
    std::ifstream file(platform::ToLinuxPath(path), std::ios::binary | std::ios::ate);
    if (!file)
        return 0;
    const auto end = file.tellg();
    return end < 0 ? 0 : static_cast<std::int64_t>(end);
}

} // namespace tvn::crawler
