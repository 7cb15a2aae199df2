/*
 * Decides what a disk event becomes when a later one follows it, and when two events are the same.
 * merge takes this event as the earlier one and next as the later, so their order matters. It
 * builds a new event and changes neither; null means that both have to stay. For a rename getPath
 * is the old name, so an earlier event on a path meets the rename that leads away from it. The
 * observer relies on these answers when it folds its waiting events.
 */
#include "kessaro_adapter/live/disk_events.h"

#include "platform/text/encoding.h"

namespace tvn::live {

namespace {

template <typename Kind> std::shared_ptr<Kind> as(const std::shared_ptr<IDiskEvent>& event) {
    return std::dynamic_pointer_cast<Kind>(event);
}

template <typename Kind> bool is(const std::shared_ptr<IDiskEvent>& event) {
    return as<Kind>(event) != nullptr;
}

std::string quoted(const std::u16string& path) {
    std::string text;
    try {
        text = platform::Utf16ToUtf8(path);
    } catch (...) {
        text = "???";
    }
    return "\"" + text + "\"";
}

template <typename Kind>
bool sameKindAndPath(const IDiskEvent& self, const std::shared_ptr<IDiskEvent>& other) {
    // The kind is tested first: a null other fails the cast and is not dereferenced.
    return is<Kind>(other) && pathEquals(self.getPath(), other->getPath());
}

} // namespace

bool pathEquals(std::u16string_view left, std::u16string_view right) {
    // Equal lengths also keep the index within right. A trailing slash makes a difference: D:/a
    // and D:/a/ are two paths.
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const char16_t a = left[i] == u'\\' ? u'/' : left[i];
        const char16_t b = right[i] == u'\\' ? u'/' : right[i];
        if (a != b)
            return false;
    }
    return true;
}

// Points into the argument's text, which must outlive the result. D:/src/a.txt gives a.txt; a path
// ending in a slash gives an empty view, and one without a separator gives itself.
std::u16string_view pathLeaf(std::u16string_view path) {
    const auto slash = path.find_last_of(u"/\\");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

bool DiskEventNew::equals(const std::shared_ptr<IDiskEvent>& other) const {
    return sameKindAndPath<DiskEventNew>(*this, other);
}

// On the same path, what follows folds into the creation: a removal cancels both, a rename creates
// the item under its new name, and a modification leaves a creation.
std::shared_ptr<IDiskEvent> DiskEventNew::merge(const std::shared_ptr<IDiskEvent>& next) const {
    if (!pathEquals(next->getPath(), getPath()))
        return nullptr;
    if (is<DiskEventRemove>(next))
        return std::make_shared<DiskEventNop>(getPath());
    if (const auto rename = as<DiskEventRename>(next))
        return std::make_shared<DiskEventNew>(rename->getNewPath());
    return std::make_shared<DiskEventNew>(getPath());
}

std::string DiskEventNew::toString() const { return "DiskEventNew: path=" + quoted(getPath()); }

bool DiskEventModify::equals(const std::shared_ptr<IDiskEvent>& other) const {
    return sameKindAndPath<DiskEventModify>(*this, other);
}

std::shared_ptr<IDiskEvent> DiskEventModify::merge(const std::shared_ptr<IDiskEvent>& next) const {
    if (!pathEquals(next->getPath(), getPath()))
        return nullptr;
    if (is<DiskEventModify>(next))
        return std::make_shared<DiskEventModify>(getPath());
    if (is<DiskEventNew>(next))
        return std::make_shared<DiskEventNew>(getPath());
    if (is<DiskEventRemove>(next))
        return std::make_shared<DiskEventRemove>(getPath());
    // The live thread compares the content again after every move.
    if (const auto rename = as<DiskEventRename>(next))
        return std::make_shared<DiskEventRename>(rename->getPath(), rename->getNewPath());
    return nullptr;
}

std::string DiskEventModify::toString() const {
    return "DiskEventModify:  path=" + quoted(getPath());
}

bool DiskEventRemove::equals(const std::shared_ptr<IDiskEvent>& other) const {
    return sameKindAndPath<DiskEventRemove>(*this, other);
}

std::shared_ptr<IDiskEvent> DiskEventRemove::merge(const std::shared_ptr<IDiskEvent>& next) const {
    const bool samePath = pathEquals(next->getPath(), getPath());
    // Tested before the leaf, which is equal for the same path as well: a file removed and written
    // again is a modification, not a move.
    if (is<DiskEventNew>(next) && samePath)
        return std::make_shared<DiskEventModify>(getPath());
    // Removed as D:/a/x.txt and created as D:/b/x.txt is taken for a move. Only the last element
    // is compared, not the content.
    if (is<DiskEventNew>(next) && pathLeaf(next->getPath()) == pathLeaf(getPath()))
        return std::make_shared<DiskEventRename>(getPath(), next->getPath());
    if (samePath)
        return std::make_shared<DiskEventRemove>(getPath());
    return nullptr;
}

std::string DiskEventRemove::toString() const {
    return "DiskEventRemove: path=" + quoted(getPath());
}

bool DiskEventRename::equals(const std::shared_ptr<IDiskEvent>& other) const {
    const auto rename = as<DiskEventRename>(other);
    return rename && pathEquals(rename->getPath(), getPath()) &&
           pathEquals(rename->getNewPath(), newPath);
}

// Anything else on the old or the new path stays an event of its own: a program
// that saves by renaming the original away and writing it again leaves a new file
// at the old path, which must be backed up.
std::shared_ptr<IDiskEvent> DiskEventRename::merge(const std::shared_ptr<IDiskEvent>& next) const {
    const auto rename = as<DiskEventRename>(next);
    if (rename && pathEquals(rename->getPath(), getPath()) &&
        pathEquals(rename->getNewPath(), newPath))
        return std::make_shared<DiskEventRename>(getPath(), newPath);
    // Two steps become one: a to b, then b to c, is a to c.
    if (rename && pathEquals(rename->getPath(), newPath))
        return std::make_shared<DiskEventRename>(getPath(), rename->getNewPath());
    // The decoder sends this pair when the item had left its old name before its creation was
    // read.
    if (is<DiskEventNew>(next) && pathEquals(next->getPath(), newPath))
        return std::make_shared<DiskEventNew>(newPath);
    // The item is known by its name from before the rename, so the removal goes to the old path.
    if (is<DiskEventRemove>(next) && pathEquals(next->getPath(), newPath))
        return std::make_shared<DiskEventRemove>(getPath());
    return nullptr;
}

std::string DiskEventRename::toString() const {
    return "DiskEventRename: old=" + quoted(getPath()) + " new=" + quoted(newPath);
}

bool DiskEventNop::equals(const std::shared_ptr<IDiskEvent>& other) const {
    return sameKindAndPath<DiskEventNop>(*this, other);
}

std::shared_ptr<IDiskEvent> DiskEventNop::merge(const std::shared_ptr<IDiskEvent>&) const {
    return nullptr;
}

std::string DiskEventNop::toString() const { return "DiskEventNop: path=" + quoted(getPath()); }

// The reason is not compared: two losses under one root are equal.
bool DiskEventsLost::equals(const std::shared_ptr<IDiskEvent>& other) const {
    return sameKindAndPath<DiskEventsLost>(*this, other);
}

std::shared_ptr<IDiskEvent> DiskEventsLost::merge(const std::shared_ptr<IDiskEvent>&) const {
    return nullptr;
}

std::string DiskEventsLost::toString() const {
    return "DiskEventsLost: root=" + quoted(getPath()) + " reason=" + reason;
}

} // namespace tvn::live

bool FinishEvent::equals(const std::shared_ptr<tvn::live::IDiskEvent>& other) const {
    return std::dynamic_pointer_cast<FinishEvent>(other) != nullptr;
}

std::shared_ptr<tvn::live::IDiskEvent>
FinishEvent::merge(const std::shared_ptr<tvn::live::IDiskEvent>&) const {
    return nullptr;
}

std::string FinishEvent::toString() const { return "FinishEvent"; }
