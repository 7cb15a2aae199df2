#include "kessaro_adapter/options/targets.h"

#include <algorithm>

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
    if (theirs.size() < mine.size() || theirs.compare(0, mine.size(), mine) != 0)
        return false;
    return theirs.size() == mine.size() || theirs[mine.size()] == u'/';
}

TargetCollection::TargetCollection(const TargetCollection& other) {
    for (const std::shared_ptr<Target>& target : other.targets)
        targets.push_back(std::make_shared<Target>(target->getPath(), target->isInclude()));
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

void TargetCollection::clear() { targets.clear(); }

void TargetCollection::addWithoutNormalising(const Target& target) {
    for (const std::shared_ptr<Target>& existing : targets) {
        if (target.covers(existing->getPath()))
            existing->setInclude(target.isInclude());
    }
    targets.push_back(std::make_shared<Target>(target.getPath(), target.isInclude()));
    std::stable_sort(targets.begin(), targets.end(), byPathDescending);
}

// Rebuilds the list from the shallowest target down, keeping only targets that change
// what their ancestors decide.
void TargetCollection::normalise() {
    const TargetList copy = targets;
    targets.clear();
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        if ((*it)->isInclude() != isIncluded((*it)->getPath()))
            addWithoutNormalising(**it);
    }
}

void TargetCollection::add(const Target& target) {
    addWithoutNormalising(target);
    normalise();
}

void TargetCollection::addInclude(const std::u16string& path) { add(Target(path, true)); }
void TargetCollection::addExclude(const std::u16string& path) { add(Target(path, false)); }

bool TargetCollection::isIncluded(const std::u16string& path) const {
    for (const std::shared_ptr<Target>& target : targets) {
        if (target->covers(path))
            return target->isInclude();
    }
    return false;
}

bool TargetCollection::hasBelow(const std::u16string& path, bool include) const {
    const Target folder(path, true);
    for (const std::shared_ptr<Target>& target : targets) {
        if (target->getPath() != path && target->isInclude() == include &&
            folder.covers(target->getPath()))
            return true;
    }
    return false;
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

std::vector<Target> EmptyTargetfactory::getDefaultTargets() { return {}; }
std::vector<Target> DummyTargets::getDefaultTargets() { return {}; }

} // namespace tvn::options
