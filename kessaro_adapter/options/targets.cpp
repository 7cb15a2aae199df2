#include "kessaro_adapter/options/targets.h"

#include <algorithm>
#include <cstring>

#include <tinyxml.h>

#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::options {

namespace {

std::u16string withTrailingSlash(std::u16string path) {
    if (path.empty() || path.back() != u'/')
        path += u'/';
    return path;
}

bool byPathDescending(const std::shared_ptr<Target>& a, const std::shared_ptr<Target>& b) {
    return a->getPath() > b->getPath();
}

// The folder a target path names: without one closing "/", as covers compares it.
std::u16string_view folderOf(std::u16string_view path) {
    if (!path.empty() && path.back() == u'/')
        path.remove_suffix(1);
    return path;
}

// Up to this many targets a plain scan is cheaper than looking up every folder level.
constexpr std::size_t kScannedTargets = 8;

} // namespace

Target::Target(const std::u16string& path, bool include) : path(path), include(include) {}

void Target::read(const TiXmlElement& element) {
    path = tools::readWideText(&element, u"", true);
    include = tools::readBoolAttribute(&element, "include", true);
}

void Target::write(TiXmlElement& element) const {
    tools::appendText(&element, path);
    if (!include)
        element.SetAttribute("include", "false");
}

void Target::setPath(const std::u16string& value) { path = value; }
const std::u16string& Target::getPath() const { return path; }
bool Target::isInclude() const { return include; }
void Target::setInclude(bool value) { include = value; }

bool Target::covers(const std::u16string& other) const {
    if (path.empty())
        return true;
    if (other.empty())
        return false;
    // Whether the other path with a closing "/" begins with this one with a closing "/",
    // compared in place: every listed item is asked.
    std::u16string_view mine = path;
    std::u16string_view theirs = other;
    if (mine.back() == u'/')
        mine.remove_suffix(1);
    if (theirs.back() == u'/')
        theirs.remove_suffix(1);
    // Equality only: compared as bytes, not one character at a time as compare() would.
    if (theirs.size() < mine.size() ||
        std::memcmp(theirs.data(), mine.data(), mine.size() * sizeof(char16_t)) != 0)
        return false;
    return theirs.size() == mine.size() || theirs[mine.size()] == u'/';
}

TargetCollection::TargetCollection(const TargetCollection& other) {
    for (const std::shared_ptr<Target>& target : other.targets) {
        targets.push_back(std::make_shared<Target>(target->getPath(), target->isInclude()));
        index(targets.back());
    }
}

void TargetCollection::index(const std::shared_ptr<Target>& target) {
    const std::u16string& path = target->getPath();
    if (path.empty())
        coverEverything.push_back(target);
    else
        byFolder[std::u16string(folderOf(path))].push_back(target);
}

void TargetCollection::clearIndex() {
    byFolder.clear();
    coverEverything.clear();
}

template <typename Visit>
void TargetCollection::forEachCovering(const std::u16string& path, Visit visit) const {
    for (const std::shared_ptr<Target>& target : coverEverything)
        visit(target);
    if (path.empty())
        return;
    const std::u16string_view theirs = folderOf(path);
    std::u16string folder;
    const auto lookUp = [&](std::size_t length) {
        compared.fetch_add(1, std::memory_order_relaxed);
        folder.assign(theirs.substr(0, length));
        const auto found = byFolder.find(folder);
        if (found == byFolder.end())
            return;
        for (const std::shared_ptr<Target>& target : found->second)
            visit(target);
    };
    for (std::size_t slash = theirs.find(u'/'); slash != std::u16string_view::npos;
         slash = theirs.find(u'/', slash + 1))
        lookUp(slash);
    lookUp(theirs.size());
}

// One pass over the file's targets that keeps what adding them one by one, shallowest
// first, would keep: for each folder the last target read decides, and a folder stays only
// where it changes what its nearest kept ancestor decides. Sorting by folder with a
// trailing "/" puts every folder directly before what lies below it.
void TargetCollection::read(const TiXmlElement& element) {
    clear();
    struct ReadTarget {
        std::u16string path;
        std::u16string folder;
        bool include;
        std::size_t position;
    };
    std::vector<ReadTarget> read;
    for (const TiXmlElement* child = element.FirstChildElement("target"); child;
         child = child->NextSiblingElement("target")) {
        Target target(u"", true);
        target.read(*child);
        const std::u16string& path = target.getPath();
        read.push_back({path, path.empty() ? path : withTrailingSlash(path), target.isInclude(),
                        read.size()});
    }
    // Within one folder, the order of adding: shorter spelling first, then the first
    // target read last (so it wins), as the sorted adding did.
    std::sort(read.begin(), read.end(), [](const ReadTarget& a, const ReadTarget& b) {
        if (a.folder != b.folder)
            return a.folder < b.folder;
        if (a.path != b.path)
            return a.path < b.path;
        return a.position > b.position;
    });
    struct Kept {
        const std::u16string* folder;
        bool include;
    };
    std::vector<Kept> ancestors;
    for (std::size_t first = 0; first < read.size();) {
        const std::u16string& folder = read[first].folder;
        while (!ancestors.empty() && !ancestors.back().folder->empty() &&
               folder.compare(0, ancestors.back().folder->size(), *ancestors.back().folder) != 0)
            ancestors.pop_back();
        const bool inherited = !ancestors.empty() && ancestors.back().include;
        const std::u16string* keptPath = nullptr;
        bool include = inherited;
        std::size_t next = first;
        for (; next < read.size() && read[next].folder == folder; ++next) {
            include = read[next].include;
            if (include == inherited)
                keptPath = nullptr;
            else if (!keptPath)
                keptPath = &read[next].path;
        }
        if (keptPath) {
            targets.push_back(std::make_shared<Target>(*keptPath, include));
            index(targets.back());
            ancestors.push_back({&folder, include});
        }
        first = next;
    }
    std::stable_sort(targets.begin(), targets.end(), byPathDescending);
}

void TargetCollection::write(TiXmlElement& element) const {
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
        TiXmlElement child("target");
        (*it)->write(child);
        element.InsertEndChild(child);
    }
}

void TargetCollection::clear() {
    targets.clear();
    clearIndex();
}

void TargetCollection::addWithoutNormalising(const Target& target) {
    for (const std::shared_ptr<Target>& existing : targets) {
        compared.fetch_add(1, std::memory_order_relaxed);
        if (target.covers(existing->getPath()))
            existing->setInclude(target.isInclude());
    }
    targets.push_back(std::make_shared<Target>(target.getPath(), target.isInclude()));
    index(targets.back());
    std::stable_sort(targets.begin(), targets.end(), byPathDescending);
}

// Rebuilds the list from the shallowest target down, keeping only targets that change
// what their ancestors decide. Everything a kept target covers comes after it, apart from
// the other spellings of its own folder, so only those are looked up.
void TargetCollection::normalise() {
    const TargetList copy = targets;
    clear();
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        const Target& candidate = **it;
        if (candidate.isInclude() == decide(candidate.getPath()))
            continue;
        if (!candidate.getPath().empty()) {
            const auto same = byFolder.find(std::u16string(folderOf(candidate.getPath())));
            if (same != byFolder.end()) {
                for (const std::shared_ptr<Target>& existing : same->second)
                    existing->setInclude(candidate.isInclude());
            }
        } else {
            for (const std::shared_ptr<Target>& existing : targets)
                existing->setInclude(candidate.isInclude());
        }
        targets.push_back(std::make_shared<Target>(candidate.getPath(), candidate.isInclude()));
        index(targets.back());
    }
    std::reverse(targets.begin(), targets.end());
}

void TargetCollection::add(const Target& target) {
    addWithoutNormalising(target);
    normalise();
}

void TargetCollection::addInclude(const std::u16string& path) { add(Target(path, true)); }
void TargetCollection::addExclude(const std::u16string& path) { add(Target(path, false)); }

void TargetCollection::addIncludes(const std::vector<std::u16string>& paths) {
    if (paths.empty())
        return;
    TargetCollection incoming;
    for (const std::u16string& path : paths)
        incoming.index(std::make_shared<Target>(path, true));
    // What one of them covers becomes an include, as adding that one would make it.
    for (const std::shared_ptr<Target>& existing : targets) {
        bool covered = false;
        incoming.forEachCovering(existing->getPath(),
                                 [&covered](const std::shared_ptr<Target>&) { covered = true; });
        if (covered)
            existing->setInclude(true);
    }
    compared.fetch_add(incoming.comparisons(), std::memory_order_relaxed);
    for (const std::u16string& path : paths) {
        targets.push_back(std::make_shared<Target>(path, true));
        index(targets.back());
    }
    std::stable_sort(targets.begin(), targets.end(), byPathDescending);
    normalise();
}

// The first target of the list that covers the path: as the list is sorted by path in
// descending order, the covering target with the greatest path.
bool TargetCollection::decide(const std::u16string& path) const {
    const Target* first = nullptr;
    forEachCovering(path, [&first](const std::shared_ptr<Target>& target) {
        if (!first || target->getPath() > first->getPath())
            first = target.get();
    });
    return first && first->isInclude();
}

bool TargetCollection::isIncluded(const std::u16string& path) const {
    if (targets.size() > kScannedTargets)
        return decide(path);
    for (const std::shared_ptr<Target>& target : targets) {
        compared.fetch_add(1, std::memory_order_relaxed);
        if (target->covers(path))
            return target->isInclude();
    }
    return false;
}

bool TargetCollection::hasBelow(const std::u16string& path, bool include) const {
    const auto below = [&](const std::shared_ptr<Target>& target) {
        compared.fetch_add(1, std::memory_order_relaxed);
        return target->getPath() != path && target->isInclude() == include &&
               Target(path, true).covers(target->getPath());
    };
    if (path.empty() || targets.size() <= kScannedTargets)
        return std::any_of(targets.begin(), targets.end(), below);
    // The other spellings of the folder itself, then the paths that begin with the folder
    // and "/": one run of the sorted list.
    const std::u16string folder(folderOf(path));
    const auto same = byFolder.find(folder);
    if (same != byFolder.end() && std::any_of(same->second.begin(), same->second.end(), below))
        return true;
    const std::u16string first = folder + u'/';
    std::u16string last = first;
    last.back() = static_cast<char16_t>(u'/' + 1);
    const auto from = std::partition_point(targets.begin(), targets.end(), [&](const auto& t) {
        compared.fetch_add(1, std::memory_order_relaxed);
        return t->getPath() >= last;
    });
    const auto to = std::partition_point(from, targets.end(), [&](const auto& t) {
        compared.fetch_add(1, std::memory_order_relaxed);
        return t->getPath() >= first;
    });
    return std::any_of(from, to, below);
}

bool TargetCollection::hasIncludeBelow(const std::u16string& path) const {
    return hasBelow(path, true);
}

bool TargetCollection::hasExcludeBelow(const std::u16string& path) const {
    return hasBelow(path, false);
}

const TargetList& TargetCollection::getTargets() const { return targets; }

TargetList TargetCollection::getIncludes() const {
    TargetList result;
    std::copy_if(targets.begin(), targets.end(), std::back_inserter(result),
                 [](const std::shared_ptr<Target>& t) { return t->isInclude(); });
    return result;
}

TargetList TargetCollection::getExcludes() const {
    TargetList result;
    std::copy_if(targets.begin(), targets.end(), std::back_inserter(result),
                 [](const std::shared_ptr<Target>& t) { return !t->isInclude(); });
    return result;
}

TargetList TargetCollection::getOutermostIncludes() const {
    TargetList result;
    for (const std::shared_ptr<Target>& target : targets) {
        if (!target->isInclude())
            continue;
        bool inside = false;
        forEachCovering(target->getPath(), [&](const std::shared_ptr<Target>& other) {
            inside = inside || (other != target && other->isInclude());
        });
        if (!inside)
            result.push_back(target);
    }
    return result;
}

std::vector<Target> EmptyTargetfactory::getDefaultTargets() { return {}; }
std::vector<Target> DummyTargets::getDefaultTargets() { return {}; }

} // namespace tvn::options
