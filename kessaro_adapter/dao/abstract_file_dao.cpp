/*
 * Turns the entries that a file operator lists into items with ids made from their paths, keeps
 * these in a repository, and applies creates, updates, moves and deletes to both the storage and
 * that repository. A walk starts at begin(), which has the root's children registered and then
 * looks the targets up by id; folders below are listed on demand, and listFolderChildren registers
 * what it finds. Ids are paths upper-cased in their ASCII letters and closed with "/", so
 * findCounterpart and computeLocalPath can match items of two DAOs by id alone. registerRoot has
 * to run before such look-ups, since the descent starts at the empty id. Most methods take `lock`
 * again while a caller holds it, so it must stay recursive; a stop request goes round it, through
 * a flag and a separate operator lock.
 */
#include "kessaro_adapter/dao/abstract_file_dao.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tinyxml.h>

#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/path_utilities.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/volume_to_serial_manager.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::dao {

// Hands the text back unchanged unless it holds a colon. The DAO's constructor calls this in its
// initializer list, so a DAO with a refused id never comes into being.
DaoId makeDaoId(const std::u16string& text) {
    if (text.find(u':') != std::u16string::npos)
        throw std::invalid_argument("DaoId " + tools::toUtf8(text) + " must not contain a colon (:)");
    return text;
}

} // namespace tvn::dao

namespace tvn::filedao {

namespace {

void appendElement(TiXmlElement& element, const std::string& name, const std::string& text) {
    tools::appendTextElement(&element, name, text.c_str());
}

const char* trueFalse(bool value) { return value ? "true" : "false"; }

const char* oneZero(bool value) { return value ? "1" : "0"; }

// By reference: a choice between the parent's id and a made text would copy the id of the
// parent of every item registered.
const std::string& parentIdOrNone(const dao::BusinessObject& parent) {
    // Static because a reference to it is returned: it has to outlive the call.
    static const std::string none(BORepository::kNoParent);
    return parent ? parent->getId() : none;
}

// Independent of the locale, and bytes outside a to z pass through. The two UTF-8 bytes of é, C3
// A9, therefore stay as they are.
char upperAscii(char byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

// Narrows and upper-cases the leading ASCII units of `from` eight at a time, as far as
// eight in a row are ASCII; the count done. The rest is left to the caller's loop.
std::size_t upperAsciiUnits(const char16_t* from, std::size_t size, char* to) {
    std::size_t done = 0;
#if defined(__SSE2__)
    // Keeps the bits that an ASCII unit never has set. For é, 0x00E9 & 0xFF80 gives 0x0080, which
    // is not zero, so the block of eight holding it is left to the caller.
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i beforeA = _mm_set1_epi8('a' - 1);
    const __m128i afterZ = _mm_set1_epi8('z' + 1);
    const __m128i caseBit = _mm_set1_epi8(0x20);
    // Only whole blocks are read, never past `size`: of a name of 19 units, 16 are done here and 3
    // are left over.
    for (; done + 8 <= size; done += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, nonAscii), zero)) != 0xFFFF)
            break;
        // Every unit is below 0x80 here, so packing loses nothing, and the signed byte comparisons
        // that follow order the letters correctly.
        const __m128i bytes = _mm_packus_epi16(units, units);
        const __m128i lower =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, beforeA), _mm_cmplt_epi8(bytes, afterZ));
        // The mask is all ones only in the bytes of small letters, so just those lose 0x20: 0x61
        // (a) becomes 0x41 (A). Eight bytes are written, hence `to` needs room for `size` bytes
        // and no more.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + done),
                         _mm_sub_epi8(bytes, _mm_and_si128(lower, caseBit)));
    }
#else
    // Without SSE2 the count stays 0 and the caller's loop converts the whole text.
    static_cast<void>(from);
    static_cast<void>(size);
    static_cast<void>(to);
#endif
    return done;
}

// Makes the id of each child of one folder from the folder's id and the child's name: the
// id idFromTranslatedPath makes of the child's whole path, byte for byte, wherever this makes
// one. It does so only for a child whose path is the folder's, one "/" unless the folder's
// closes with one, and a name of ASCII units that does not close with "/", in a folder whose
// path is well-formed UTF-16: the id of such a path is then the folder's, the name upper-cased
// and "/", since both convert unit by unit and the folder's closes with "/".
class ChildIdMaker {
public:
    // `enabled`: the DAO's ids are idFromTranslatedPath's of the paths as they are.
    ChildIdMaker(const std::u16string& folderPath, bool enabled) : folderPath(folderPath) {
        // Returning early leaves nameStart at 0, which switches the maker off: make() then gives
        // an empty id for each child.
        if (!enabled || folderPath.empty() || !tools::isValidUtf16(folderPath))
            return;
        try {
            folderId = idFromTranslatedPath(folderPath);
        } catch (const std::exception&) {
            return; // each child's id is then made from its whole path, failures handled there
        }
        // The place after the separating "/": 6 for the folder "/data", but 1 for "/", which
        // brings its own separator.
        nameStart = folderPath.size() + (folderPath.back() == u'/' ? 0 : 1);
    }

    // The child's id; empty where this makes none.
    std::string make(const std::u16string& child) const {
        if (nameStart == 0 || child.size() <= nameStart || child.back() == u'/')
            return {};
        // The child is longer than nameStart, so the comparison stays inside its text. A listing
        // that spells the folder in another way, or lacks the "/" after it, gets no id here rather
        // than one with a wrong prefix.
        if (std::memcmp(child.data(), folderPath.data(), folderPath.size() * sizeof(char16_t)) !=
                0 ||
            (nameStart != folderPath.size() && child[folderPath.size()] != u'/'))
            return {};
        const char16_t* const name = child.data() + nameStart;
        const std::size_t size = child.size() - nameStart;
        // Made at its size at once: growing a string to it costs more than filling it.
        std::string id(folderId.size() + size + 1, '/');
        // For the folder "/data" and the child "/data/a.txt", "/DATA/" takes 6 bytes, the name 5
        // and the closing "/" 1: the 12 bytes of "/DATA/A.TXT/". The closing one is already there
        // from the fill.
        char* const nameTo = id.data() + folderId.size();
        std::memcpy(id.data(), folderId.data(), folderId.size());
        for (std::size_t at = upperAsciiUnits(name, size, nameTo); at < size; ++at) {
            // A unit outside ASCII needs more than one byte in UTF-8, for which the string was not
            // sized, so the child is given up and its id made from the whole path.
            if (name[at] >= 0x80)
                return {};
            nameTo[at] = upperAscii(static_cast<char>(name[at]));
        }
        return id;
    }

private:
    // Only a reference is kept, so the folder's path has to outlive the maker.
    const std::u16string& folderPath;
    std::string folderId;
    // Where a child's name starts in its path; 0 while no id is made here.
    std::size_t nameStart = 0;
};

} // namespace

// An operator of another kind has no file details to ask for; 0 stands for that.
std::int64_t IFileDao::readCreationTime(const std::u16string& path) {
    const auto files = std::dynamic_pointer_cast<IFileOperator>(getOperator());
    return files ? files->getFileInfo(path).creationTime : 0;
}

// Makes "/DATA/A.TXT/" of "/data/a.txt". Only ASCII letters change case, so names that differ in
// the case of other letters keep different ids.
std::string idFromTranslatedPath(const std::u16string& path) {
    std::string id;
    // Every listed item gets an id: an ASCII path is narrowed and upper-cased in one pass,
    // with room for the closing "/".
    id.resize(path.size() + 1);
    // Local pointers: a store through a char pointer could change either string's own
    // fields, which would be read again at every character.
    const char16_t* const from = path.data();
    const std::size_t size = path.size();
    char* const to = id.data();
    std::size_t length = upperAsciiUnits(from, size, to);
    while (length < size && from[length] < 0x80) {
        to[length] = upperAscii(static_cast<char>(from[length]));
        ++length;
    }
    // The loop met a non-ASCII unit. The conversion starts again from the path, because UTF-8 can
    // be longer than the count of units for which the buffer was made.
    if (length != size) {
        // Byte by byte: the bytes of non-ASCII characters stay as they are.
        id = tools::toUtf8(path);
        std::transform(id.begin(), id.end(), id.begin(), upperAscii);
        length = id.size();
        id.resize(length + 1);
    }
    // An empty path gives the empty id, the one the root is registered under, and not "/".
    if (length == 0)
        return {};
    // A path that already closes with "/" gets no second one, so "/data" and "/data/" share the id
    // "/DATA/". The resize drops the spare byte.
    if (id[length - 1] == '/') {
        id.resize(length);
        return id;
    }
    id[length] = '/';
    return id;
}

std::string parentIdOf(const std::string& id) {
    // Everything up to the last "/" before the closing one.
    if (id.size() < 2 || id.back() != '/')
        return {};
    // The search starts before the closing "/". In "/DATA/A.TXT/", of size 12, it starts at 10 and
    // finds 5, so the parent is "/DATA/"; for "/DATA/" it finds 0 and gives "/". An id with no
    // earlier "/" has no parent here.
    const std::size_t slash = id.rfind('/', id.size() - 2);
    if (slash == std::string::npos)
        return {};
    return id.substr(0, slash + 1);
}

AbstractFileDao::AbstractFileDao(const std::u16string& basePath, const std::u16string& daoId,
                                 std::shared_ptr<options::SyncRule> syncRule, bool targetRooted,
                                 std::shared_ptr<dao::IOperator> fileOperator)
    : basePath(basePath), daoId(dao::makeDaoId(daoId)), operator_(std::move(fileOperator)),
      syncRule(std::move(syncRule)), targetRooted(targetRooted) {}

// The registered items were given a pointer to this DAO. Clearing here lets the repository drop
// them while all other members still exist.
AbstractFileDao::~AbstractFileDao() { repository.clear(); }

// The root stands under the empty id, the one getIdFromPath makes of an empty path.
// findCounterpart uses the object found there without a test, so this call has to come first.
void AbstractFileDao::registerRoot() {
    std::lock_guard guard(lock);
    repository.add("", std::make_shared<dao::Root>(daoId, this, ""), BORepository::kNoParent);
}

// Only notes the wish. listFolderChildren passes it to the operator before a listing, and
// getOrLoadListedItem then asks for the status of each new file.
void AbstractFileDao::readStatusesWithListings() {
    if (takesListedStatuses())
        listedStatusesWanted = true;
}

// Null for an operator that is not an IFileOperator; the methods that list or change files count
// on one being set. The shared pointer returned keeps the operator alive even if setOperator
// replaces it meanwhile.
std::shared_ptr<IFileOperator> AbstractFileDao::fileOperator() {
    std::lock_guard guard(lock);
    return std::dynamic_pointer_cast<IFileOperator>(operator_);
}

std::shared_ptr<options::SyncRule> AbstractFileDao::getSyncRule() {
    std::lock_guard guard(lock);
    return syncRule;
}

// Takes no lock itself: begin and findCounterpart hold it already. Without a rule there are no
// targets, and begin() then iterates over nothing.
std::vector<std::u16string> AbstractFileDao::includedTargetPaths() {
    std::vector<std::u16string> paths;
    if (!syncRule)
        return paths;
    for (const auto& target : syncRule->getTargets()->getIncludes())
        paths.push_back(target->getPath());
    return paths;
}

void AbstractFileDao::startRun() {
    std::lock_guard guard(lock);
    // A stop request of an earlier run must not stop this one.
    interrupted = false;
    // The driver keeps a stop request of its own, set through interruptDriver, so clearing the
    // flag above is not enough.
    if (operator_ && operator_->getDriver())
        operator_->getDriver()->clearInterrupt();
}

dao::DaoIterator AbstractFileDao::begin() {
    std::lock_guard guard(lock);
    startRun();
    // The result is dropped. What counts is that the root's children are loaded and registered,
    // since the targets are then looked up by id among the registered items only.
    repository.getChildren("");
    return createIteratorOverTargets(includedTargetPaths());
}

dao::DaoIterator AbstractFileDao::createIteratorOverTargets(const std::vector<Path>& targets) {
    std::vector<std::string> ids;
    for (const std::u16string& path : targets) {
        const std::string id = getIdFromPath(path);
        // Targets that differ only in ASCII case, such as "/data" and "/Data", share an id and are
        // walked once, at the place of the first. The search is linear, which suits a short list
        // of targets.
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    dao::BusinessObjectList objects;
    for (const std::string& id : ids) {
        // A target that is not registered is passed over in silence.
        if (auto object = getLazyBo(id))
            objects.push_back(object);
    }
    return createIterator(objects);
}

dao::DaoIterator AbstractFileDao::end() { return createIterator({}); }

std::string AbstractFileDao::getFullId(const std::string& id) {
    const auto object = getLazyBo(id);
    if (!object)
        throw std::invalid_argument("Unknown id: " + id);
    return object->getFullId();
}

std::shared_ptr<dao::AbstractLazyBusinessObject> AbstractFileDao::getLazyBo(const std::string& id) {
    // Asked twice for every item a run reports on: told by the exact type where it can be.
    dao::BusinessObject object = findById(id);
    // The cast pointer is taken before `object` is moved from in the return below, and it is null
    // for an unknown id as well as for an item that is not lazy.
    auto* lazy = objectAs<dao::AbstractLazyBusinessObject>(object.get());
    if (!lazy)
        return nullptr;
    // The result shares ownership with the object found but points at its lazy base, so no second
    // cast through a shared pointer is needed.
    return std::shared_ptr<dao::AbstractLazyBusinessObject>(std::move(object), lazy);
}

dao::BusinessObject AbstractFileDao::findById(const std::string& id) {
    std::lock_guard guard(lock);
    return repository.find(id);
}

void AbstractFileDao::loadItem(dao::IBusinessObject* item) {
    std::lock_guard guard(lock);
    // Asked for every item a run compares: a plain file or folder is told by its exact type.
    if (auto* bad = objectAs<BadFolder>(item))
        throw tools::FileException("Failed to access folder", bad->getPath(), tools::kAccessDenied);
    // Tested after BadFolder, which is a Folder too: the other way round, a folder that could not
    // be read would be marked as loaded instead of raising access denied.
    if (auto* folder = objectAs<Folder>(item)) {
        loadFolder(folder);
        return;
    }
    if (auto* file = objectAs<File>(item))
        loadFile(file);
}

// Reads nothing from the storage: a folder has no content of its own to load, and its children are
// listed by loadChildIds or loadChildObjects.
void AbstractFileDao::loadFolder(Folder* folder) {
    std::lock_guard guard(lock);
    folder->setLoaded(true);
}

void AbstractFileDao::loadFile(File* file) {
    std::lock_guard guard(lock);
    // Nothing is read through a link or from a pipe: a digest of a pipe would wait for ever.
    if (objectAs<SpecialFile>(file) != nullptr) {
        // A default status fills the fields, so the storage is not asked at all.
        takeStatus(*file, drivers::FileStatus{});
        return;
    }
    takeStatus(*file, fileOperator()->getFileStatus(file->getPath()));
}

// Used both for a status asked for one file and for one that came with a listing, so the two ways
// of loading fill the same fields.
void AbstractFileDao::takeStatus(File& file, const drivers::FileStatus& status) {
    const drivers::FileAttributes& attributes = status.attributes;
    file.setFileSize(attributes.size);
    // A creation time that was not told is passed on as nullopt, so that the value left in the
    // attributes is not taken for a real time.
    file.setTimes(attributes.lastModificationTime, attributes.lastAccessTime,
                  status.creationTimeTold ? std::optional(attributes.creationTime) : std::nullopt);
    file.setModificationNanoseconds(attributes.modificationNanoseconds);
    file.setChangeTime(attributes.changeSeconds, attributes.changeNanoseconds);
    file.setMd5(attributes.md5);
}

// Picks the loader by the kind of the registered object. An id that is not registered, or an
// object of another kind, gives an empty list rather than an error.
AbstractFileDao::IdList AbstractFileDao::loadChildIds(const std::string& id) {
    std::lock_guard guard(lock);
    const dao::BusinessObject object = repository.find(id);
    if (objectAs<File>(object.get()) != nullptr)
        return loadFileChildIds(std::static_pointer_cast<File>(object));
    if (objectAs<Folder>(object.get()) != nullptr)
        return loadFolderChildIds(std::static_pointer_cast<Folder>(object));
    if (objectAs<dao::Root>(object.get()) != nullptr)
        return loadRootChildIds(std::static_pointer_cast<dao::Root>(object));
    if (objectAs<dao::MountPoint>(object.get()) != nullptr)
        return loadMountPointChildIds(std::static_pointer_cast<dao::MountPoint>(object));
    return {};
}

AbstractFileDao::IdList AbstractFileDao::loadFileChildIds(const std::shared_ptr<File>&) { return {}; }

AbstractFileDao::IdList AbstractFileDao::loadMountPointChildIds(
    const std::shared_ptr<dao::MountPoint>& mountPoint) {
    // A mount point answers with the ids of its target's children. These stay registered below the
    // target, so they are not made a second time.
    return loadChildIds(mountPoint->getTargetId());
}

// Registers an error item in the folder's stead, with the same id, name, path and parent. Later
// look-ups by that id get the BadFolder, which loadItem, createItem and deleteItem refuse. The
// parent's id is read before the entry is replaced.
void AbstractFileDao::markBadFolder(const std::shared_ptr<Folder>& folder) {
    const std::string parentId = repository.getParentId(folder->getId());
    auto bad = std::make_shared<BadFolder>(folder->getName(), this, folder->getId(),
                                           folder->getPath());
    repository.add(folder->getId(), bad, parentId.empty() ? "" : parentId);
}

AbstractFileDao::IdList AbstractFileDao::loadFolderChildIds(const std::shared_ptr<Folder>& folder) {
    const dao::BusinessObjectList children = listFolderChildren(folder);
    IdList ids;
    ids.reserve(children.size());
    for (const dao::BusinessObject& child : children)
        ids.push_back(child->getId());
    return ids;
}

// Answers with the objects themselves, so that the caller need not look each one up by id. nullopt
// says that the id is not a folder's, while an empty list says that the folder has nothing to show
// or could not be read.
std::optional<dao::BusinessObjectList> AbstractFileDao::loadChildObjects(const std::string& id) {
    std::lock_guard guard(lock);
    const dao::BusinessObject object = repository.find(id);
    if (objectAs<File>(object.get()) != nullptr || objectAs<Folder>(object.get()) == nullptr)
        return std::nullopt;
    return listFolderChildren(std::static_pointer_cast<Folder>(object));
}

// Works in three stages: the operator lists the paths, prepare() judges them and makes their ids
// up to eight places ahead, and getOrLoadListedItem then finds or registers each item in the order
// of the listing.
dao::BusinessObjectList AbstractFileDao::listFolderChildren(const std::shared_ptr<Folder>& folder) {
    std::lock_guard guard(lock);
    // Nothing is listed below a folder that could not be read.
    if (std::dynamic_pointer_cast<BadFolder>(folder))
        return {};
    const std::shared_ptr<IFileOperator> files = fileOperator();
    std::vector<Path> childPaths;
    try {
        // Both requests have to reach the operator before getChildren. They are repeated for each
        // folder, as setOperator may have put another operator in place since the last one.
        if (listedStatusesWanted)
            files->readStatusesWithListings();
        if (takesSpecialEntries())
            files->listSpecialEntries();
        childPaths = files->getChildren(folder->getPath());
    } catch (const tools::FileException& error) {
        // A stopped listing says nothing about the folder: the stop goes to the caller,
        // and the next run lists the folder again.
        if (error.getCode() == tools::kOperationStopped)
            throw;
        markBadFolder(folder);
        return {};
    } catch (const std::exception&) {
        // A folder that cannot be listed is an error item, never an empty folder.
        markBadFolder(folder);
        return {};
    }
    const std::shared_ptr<options::TargetCollection> targets =
        syncRule ? syncRule->getTargets() : nullptr;
    dao::BusinessObjectList children;
    children.reserve(childPaths.size());
    repository.reserveFor(childPaths.size());
    // Each child is judged and its id made a few children ahead, and the table's place for
    // the id asked of the memory then: its look-up does not wait for it.
    constexpr std::size_t kAhead = 8;
    // One place of a ring: the child at position `at` uses place at % 8, so children 3 and 11
    // share place 3, the second taking it when the first is done.
    struct Ahead {
        bool included = false;
        // Stays false when making the id failed; the main loop then makes it again.
        bool made = false;
        std::string id;
        std::size_t hash = 0;
    };
    std::array<Ahead, kAhead> ahead;
    // One maker serves the whole listing, because the children of a folder share its id as their
    // prefix.
    const ChildIdMaker childIds(folder->getPath(), idsArePathIds());
    const auto prepare = [&](std::size_t at) {
        // The main loop asks eight places ahead, so it runs past the end for the last children,
        // and in a small folder from the start.
        if (at >= childPaths.size())
            return;
        Ahead& next = ahead[at % kAhead];
        // Targets filter only in a DAO rooted at its targets and with a rule. Everywhere else each
        // listed child is included.
        next.included = !(targetRooted && targets && !targets->isIncluded(childPaths[at]));
        next.made = false;
        if (!next.included)
            return;
        try {
            // Made as getIdFromPath would make it while the paths are kept as they are.
            if (tools::VolumeToSerialManager::currentKeepsPaths())
                next.id = childIds.make(childPaths[at]);
            else
                next.id.clear();
            // The id is empty when the maker declines the child, and it was cleared above when
            // paths are translated, since the place may still hold the id of an earlier child. The
            // whole path is converted in both cases.
            if (next.id.empty())
                next.id = getIdFromPath(childPaths[at]);
        } catch (const std::exception&) {
            return; // made again in its turn, where a failure is handled
        }
        // Computed once and carried along: the look-up and the registration of the child both use
        // it.
        next.hash = BORepository::hashOf(next.id);
        next.made = true;
        // Only a hint to the processor. If the table changes before the child's turn, time is lost
        // but the look-up still goes by id and hash.
        __builtin_prefetch(repository.firstPlaceOf(next.hash));
    };
    // Fills all eight places before the loop starts; from then on each turn refills the one it has
    // used.
    for (std::size_t at = 0; at < kAhead; ++at)
        prepare(at);
    for (std::size_t at = 0; at < childPaths.size(); ++at) {
        Path& child = childPaths[at];
        // A partial listing would pass for the whole folder.
        if (interrupted)
            throw tools::FileException("operation stopped", folder->getPath(),
                                       tools::kOperationStopped);
        // Made ahead; its place then takes the child that many after it.
        Ahead& mine = ahead[at % kAhead];
        // An excluded child has to hand its place on as well, or the child eight positions later
        // would be judged by this one's answer.
        if (!mine.included) {
            prepare(at + kAhead);
            continue;
        }
        dao::BusinessObject item;
        try {
            // Id and hash are renewed together, as the look-up relies on the hash being that of
            // this id.
            if (!mine.made) {
                mine.id = getIdFromPath(child);
                mine.hash = BORepository::hashOf(mine.id);
            }
            // The casts alone move nothing: path and id are given up only when a new file item is
            // built from them. After an earlier failure `child` therefore still names the entry
            // for the error item below.
            item = getOrLoadListedItem(folder, std::move(child), std::move(mine.id), mine.hash,
                                       *files);
        } catch (const std::exception&) {
            // A path taken by a new file that then failed is gone: an error item of no
            // path would stand for the root.
            if (child.empty())
                throw;
            item = getOrCreateBadFolder(child, folder);
        }
        // Null means that the child was not accepted or is excluded; it is left out without an
        // error.
        if (item)
            children.push_back(std::move(item));
        prepare(at + kAhead);
    }
    return children;
}

dao::BusinessObject AbstractFileDao::getOrLoadItem(const dao::BusinessObject& parent,
                                                   const Path& path) {
    return getOrLoadItem(parent, path, getIdFromPath(path));
}

// The way for a path that no listing has just returned: unlike getOrLoadListedItem, it asks the
// operator whether the path exists and what it is. Null means that the path was not accepted.
dao::BusinessObject AbstractFileDao::getOrLoadItem(const dao::BusinessObject& parent,
                                                   const Path& path, const std::string& id) {
    std::lock_guard guard(lock);
    if (auto existing = getLazyBo(id))
        return existing;
    if (fileOperator()->isFolder(path)) {
        if (acceptFolder(path))
            return getOrCreateFolder(path, id, folderDisplayName(path), parent);
        return nullptr;
    }
    if (acceptFile(path))
        return getOrCreateFile(path, id, parent);
    return nullptr;
}

dao::BusinessObject AbstractFileDao::getOrLoadListedItem(const dao::BusinessObject& parent,
                                                         Path&& path, std::string&& id,
                                                         std::size_t hash, IFileOperator& files) {
    dao::BusinessObject existing = repository.find(id, hash);
    // With README and then readme in /data, README holds "/DATA/README/". The second name finds an
    // object at another path and is looked up again as "/DATA/readme/", with a new hash to match.
    if (existing && !isObjectAt(existing, path)) {
        // Another name of this folder differs only in case and holds the upper-cased id. The
        // listing is in byte order, where the all-capitals name of a group comes first, so
        // the names after it keep their own spelling in their ids and stay apart (on every
        // DAO that lists the same names).
        id = parent->getId() + tools::toUtf8(tools::lastElement(path)) + "/";
        hash = BORepository::hashOf(id);
        existing = repository.find(id, hash);
    }
    // A registered item is returned as it stands, before the exclusion and kind tests, so listing
    // a folder again asks the storage nothing more about it.
    if (objectAs<dao::AbstractLazyBusinessObject>(existing.get()) != nullptr)
        return existing;
    // The driver listed the child a moment ago, so it exists and may be backed up; asking
    // again would read every file's attributes twice. A folder that cannot be read is
    // found when it is listed in turn.
    if (!acceptListedChild(path))
        return nullptr;
    for (const Path& excluded : excludedPaths) {
        if (files.isSamePath(path, excluded))
            return nullptr;
    }
    // Never asked whether it is a folder: that would follow the link.
    if (takesSpecialEntries() && files.listedAsSpecial(path)) {
        // The id is read back from the object below, because the local string has been moved into
        // it. The hash still belongs to the same id.
        auto special = std::make_shared<SpecialFile>(this, std::move(id), std::move(path));
        repository.add(special->getId(), hash, special, parentIdOrNone(parent));
        return special;
    }
    if (files.isFolder(path))
        return getOrCreateFolder(path, id, folderDisplayName(path), parent);
    // Asked before makeFile takes the path away.
    std::optional<drivers::FileStatus> status;
    if (listedStatusesWanted)
        status = files.listedStatus(path);
    // The id was looked up above: made and registered here without asking again. Held as
    // the object it is registered as: the table and the listing share it, nothing else.
    dao::BusinessObject item = makeFile(std::move(path), std::move(id));
    // Sound because makeFile returns a File; the shared pointer was only widened to the base type.
    File& file = static_cast<File&>(*item);
    repository.add(file.getId(), hash, item, parentIdOrNone(parent));
    // Loaded as it would be when first compared, from the status the listing read.
    if (status && file.isLazy())
        takeListedStatus(file, *status);
    return item;
}

// Without clearing the lazy mark the file would still count as not loaded, and its status would be
// asked for again.
void AbstractFileDao::takeListedStatus(File& file, const drivers::FileStatus& status) {
    takeStatus(file, status);
    file.clearLazy();
}

// True also for null and for objects that have no path here, such as the root. idForNewFileAt
// relies on the null case to recognise a free id.
bool AbstractFileDao::isObjectAt(const dao::BusinessObject& object, const Path& path) {
    const Path* objectPath = nullptr;
    if (const auto* file = objectAs<File>(object.get()))
        objectPath = &file->getPath();
    else if (const auto* other = objectAs<Folder>(object.get()))
        objectPath = &other->getPath();
    return objectPath == nullptr || *objectPath == path;
}

// Existence is tested first, then the excluded paths, which the operator compares, so another
// spelling that it takes for the same path is excluded too. acceptFile applies the same test.
bool AbstractFileDao::acceptFolder(const Path& path) {
    const auto files = fileOperator();
    if (!files->exists(path))
        return false;
    for (const Path& excluded : excludedPaths) {
        if (files->isSamePath(path, excluded))
            return false;
    }
    return true;
}

bool AbstractFileDao::acceptFile(const Path& path) { return acceptFolder(path); }

// An empty name says that the path is not a drive's; the callers then use folderDisplayName.
std::u16string AbstractFileDao::displayNameOfRoot(const Path& path) {
    for (const auto& drive : fileOperator()->getDriverInfo()) {
        if (tools::sameText(drive.path, path))
            return drive.name;
    }
    return {};
}

// Goes over the targets twice. The first pass registers the outermost included folders; the second
// registers included files and the folders still missing on the way to nested targets, so that
// begin() finds each target by id.
AbstractFileDao::IdList AbstractFileDao::loadRootChildIds(const std::shared_ptr<dao::Root>& root) {
    std::lock_guard guard(lock);
    IdList result;
    if (!syncRule)
        return result;
    const auto included = syncRule->getTargets()->getIncludes();
    std::vector<std::pair<std::string, Path>> tops;
    for (const auto& target : syncRule->getTargets()->getOutermostIncludes())
        tops.emplace_back(getIdFromPath(target->getPath()), target->getPath());
    // The pairs sort by id first, so the top folders come in an order that does not depend on the
    // order of the rule.
    std::sort(tops.begin(), tops.end());
    const auto files = fileOperator();
    for (const auto& [id, path] : tops) {
        const Path storage = toStoragePath(path);
        // A target that is missing or is a file is passed over here and handled in the second
        // loop.
        if (!files->isFolder(storage))
            continue;
        std::u16string name = displayNameOfRoot(path);
        if (name.empty())
            name = folderDisplayName(storage);
        result.push_back(getOrCreateFolder(storage, name, root)->getId());
    }
    IdList chained;
    for (const auto& target : included) {
        const Path& path = target->getPath();
        const std::string id = getIdFromPath(path);
        const Path storage = toStoragePath(path);
        // An included file needs its folder registered first, as it is registered below it. Its
        // own id still goes into the result, so the root offers the file directly.
        if (files->find(storage) && !files->isFolder(storage)) {
            const std::string parentId = getIdFromPath(tools::parentPath(path));
            if (!getLazyBo(parentId)) {
                const IdList made = ensureFolderChain(parentId, tools::parentPath(storage));
                chained.insert(chained.end(), made.begin(), made.end());
            }
            result.push_back(getOrCreateFile(storage, id, getLazyBo(parentId))->getId());
            continue;
        }
        // Reached by a target inside another one, or by one that the storage does not have: the
        // chain is registered without asking whether the folders exist.
        if (!getLazyBo(id)) {
            const IdList made = ensureFolderChain(id, storage);
            chained.insert(chained.end(), made.begin(), made.end());
        }
    }
    for (const std::string& id : chained) {
        // Of a chain such as /data, /data/docs only the topmost folder hangs from the root. The
        // others are reached through their parents and must not be listed twice.
        if (repository.getParentId(id) == root->getId() &&
            std::find(result.begin(), result.end(), id) == result.end())
            result.push_back(id);
    }
    return result;
}

// Registers the folder and its missing ancestors, and returns the ids of those it went through,
// topmost first. It stops at the first ancestor already registered and does not look at the
// storage.
AbstractFileDao::IdList AbstractFileDao::ensureFolderChain(const std::string& id, const Path& path) {
    std::lock_guard guard(lock);
    if (id.empty() || getLazyBo(id))
        return {};
    const Path parent = tools::parentPath(path);
    std::string parentId;
    std::u16string name;
    // Finds the top of the chain. With the base "/mnt/b" and the path "/mnt/b/docs/a", the parent
    // "/mnt/b/docs" is not the base, so the call repeats for it; there the parent is the base, and
    // docs becomes the top with an empty parent id.
    if (tools::parentPath(parent).empty() || tools::sameText(parent, basePath)) {
        name = displayNameOfRoot(path);
    } else {
        parentId = getIdFromPath(parent);
    }
    if (name.empty())
        name = folderDisplayName(path);
    // Parents come first, because the next line looks the parent up among the registered items.
    // For the top folder the empty parent id makes this call return at once.
    IdList ids = ensureFolderChain(parentId, parent);
    // The folder is registered under the id made from `path`; the `id` argument served only for
    // the test above, so the two have to agree.
    ids.push_back(getOrCreateFolder(path, name, getLazyBo(parentId))->getId());
    return ids;
}

dao::BusinessObject AbstractFileDao::getOrCreateFolder(const Path& path, const std::string& id,
                                                       const std::u16string& name,
                                                       const dao::BusinessObject& parent) {
    std::lock_guard guard(lock);
    // A BadFolder counts as a Folder and is returned too, so a folder marked as unreadable is not
    // made readable by asking for it again. An object of another kind does not stop the new folder
    // from taking the id.
    if (auto existing = std::dynamic_pointer_cast<Folder>(repository.find(id)))
        return existing;
    auto folder = std::make_shared<Folder>(name, this, id, path);
    repository.add(id, folder, parentIdOrNone(parent));
    return folder;
}

dao::BusinessObject AbstractFileDao::getOrCreateFolder(const Path& path, const std::u16string& name,
                                                       const dao::BusinessObject& parent) {
    return getOrCreateFolder(path, getIdFromPath(path), name, parent);
}

// Path and id are taken by value, so that a new file can have them moved in. They are not used
// when the file is already registered.
dao::BusinessObject AbstractFileDao::getOrCreateFile(Path path, std::string id,
                                                     const dao::BusinessObject& parent) {
    std::lock_guard guard(lock);
    if (auto existing = std::dynamic_pointer_cast<File>(repository.find(id)))
        return existing;
    const std::shared_ptr<File> file = makeFile(std::move(path), std::move(id));
    repository.add(file->getId(), file, parentIdOrNone(parent));
    return file;
}

std::shared_ptr<File> AbstractFileDao::makeFile(Path path, std::string id) {
    return std::make_shared<File>(this, std::move(id), std::move(path));
}

dao::BusinessObject AbstractFileDao::getOrCreateBadFolder(const Path& path,
                                                          const dao::BusinessObject& parent) {
    std::lock_guard guard(lock);
    const std::string id = getIdFromPath(path);
    // A folder already registered under the id is kept as it is, whereas markBadFolder replaces
    // it.
    if (auto existing = std::dynamic_pointer_cast<Folder>(repository.find(id)))
        return existing;
    auto bad = std::make_shared<BadFolder>(tools::lastElement(path), this, id, path);
    repository.add(id, bad, parentIdOrNone(parent));
    return bad;
}

dao::BusinessObject AbstractFileDao::getOrCreateMountPoint(const std::string& id,
                                                           const std::u16string& name,
                                                           const Path& path,
                                                           const dao::BusinessObject& parent) {
    std::lock_guard guard(lock);
    if (auto existing = getLazyBo(id))
        return existing;
    const std::string targetId = getIdFromPath(path);
    // The target has to be registered before the mount point is made, because the mount point is
    // given the object found under the target's id.
    if (!getLazyBo(targetId))
        ensureFolderChain(targetId, path);
    auto mountPoint =
        std::make_shared<dao::MountPoint>(name, this, id, path, repository.find(targetId));
    repository.add(id, mountPoint,
                   parentIdOrNone(parent));
    return mountPoint;
}

dao::BusinessObject AbstractFileDao::newFileBo(const Path& path, const dao::BusinessObject& parent) {
    return getOrCreateFile(path, getIdFromPath(path), parent);
}

dao::BusinessObject AbstractFileDao::newFolderBo(const Path& path,
                                                 const dao::BusinessObject& parent) {
    return getOrCreateFolder(path, folderDisplayName(path), parent);
}

// Gives "data" for "/data/", while a root such as "/" is its own name, since it has no last
// element to show. The size test in the loop keeps a lone "/" from being stripped to nothing.
std::u16string AbstractFileDao::folderDisplayName(const Path& path) {
    Path folder = path;
    while (folder.size() > 1 && folder.back() == u'/' && tools::rootOf(folder) != folder)
        folder.pop_back();
    if (!tools::rootOf(folder).empty() && tools::rootOf(folder) == folder)
        return folder;
    return tools::lastElement(folder);
}

std::string AbstractFileDao::getIdFromPath(const std::u16string& path) {
    if (path.empty())
        return {};
    // Asked for every listed item: a path that stays as it is is not copied first.
    if (tools::VolumeToSerialManager::currentKeepsPaths())
        return idFromTranslatedPath(path);
    // While volume names are translated, the id is that of the translated path. This is also why
    // listFolderChildren bypasses its ChildIdMaker then.
    return idFromTranslatedPath(
        tools::VolumeToSerialManager::getInstance()->volumeNameToSerialPath(path));
}

dao::BusinessObject AbstractFileDao::getParent(const std::string& id) {
    std::lock_guard guard(lock);
    return repository.getParent(id);
}

std::string AbstractFileDao::getParentId(const std::string& id) {
    std::lock_guard guard(lock);
    return repository.getParentId(id);
}

dao::BusinessObjectList AbstractFileDao::getChildrenOfTaken(const dao::BusinessObject& item) {
    std::lock_guard guard(lock);
    // Compares the exact type: a subclass of File takes the long way, as it may answer
    // differently. For a plain file with nothing registered below it, the empty list is given
    // without a load.
    const auto& object = *item;
    if (typeid(object) == typeid(File) &&
        (!repository.fileMayHaveChildren() || !repository.hasRegisteredChildren(item->getId())))
        return {};
    return getChildren(item->getId());
}

dao::BusinessObjectList AbstractFileDao::getChildren(const std::string& id) {
    std::lock_guard guard(lock);
    return repository.getChildren(id);
}

std::shared_ptr<dao::IOperator> AbstractFileDao::getOperator() {
    std::lock_guard guard(lock);
    return operator_;
}

void AbstractFileDao::setOperator(const std::shared_ptr<dao::IOperator>& fileOperator) {
    std::lock_guard guard(lock);
    // Both locks are needed: the other methods read the operator under `lock`, but interruptDriver
    // takes only `operatorLock`. The order here is `lock` first, and any code that takes both has
    // to keep it.
    const std::lock_guard replacing(operatorLock);
    operator_ = fileOperator;
}

std::u16string AbstractFileDao::getLocalPath(const dao::BusinessObject& item) {
    return fileOperator()->getLocalPath(tools::fromUtf8(item->getUri()));
}

// Without the DAO's lock: a stop must reach a listing that holds it.
void AbstractFileDao::interrupt() { interrupted = true; }

bool AbstractFileDao::isInterrupted() {
    return interrupted;
}

void AbstractFileDao::interruptDriver() {
    // The pointer is copied under the small lock and the driver called with no lock held. A
    // listing that holds `lock` can so be stopped, and the copy keeps the operator alive if it is
    // replaced meanwhile.
    std::shared_ptr<dao::IOperator> current;
    {
        const std::lock_guard guard(operatorLock);
        current = operator_;
    }
    if (current)
        current->getDriver()->interrupt();
}

// Takes effect for items not registered yet: known ones are returned before the exclusion is
// tested.
void AbstractFileDao::setExcludedPaths(const std::vector<std::u16string>& paths) {
    std::lock_guard guard(lock);
    excludedPaths = paths;
}

// Climbs from the item to its root through the item's own DAO, then goes down from this DAO's
// root, matching each step by id. Null means that a step is missing here.
dao::BusinessObject AbstractFileDao::findCounterpart(const dao::BusinessObject& item) {
    std::lock_guard guard(lock);
    const auto lazy = std::dynamic_pointer_cast<dao::AbstractLazyBusinessObject>(item);
    if (!lazy)
        return nullptr;
    dao::BusinessObjectList chain;
    // Each ancestor goes in at the front, so the chain runs from the root to the item itself.
    for (dao::BusinessObject at = item; at; at = lazy->getDao()->getParent(at->getId()))
        chain.insert(chain.begin(), at);
    dao::BusinessObject current = repository.find("");
    if (chain.empty() || chain.front()->getId() != current->getId())
        return nullptr;
    // Position 0 is the root, which has just been matched.
    std::size_t index = 1;
    if (targetRooted) {
        std::vector<std::string> targetIds;
        for (const std::u16string& path : includedTargetPaths())
            targetIds.push_back(getIdFromPath(path));
        if (!targetIds.empty()) {
            // In a DAO rooted at its targets these stand directly below the root. With the target
            // /data/docs, the chain "", "/DATA/", "/DATA/DOCS/" skips "/DATA/" and goes on at
            // position 2.
            while (index < chain.size() &&
                   std::find(targetIds.begin(), targetIds.end(), chain[index]->getId()) ==
                       targetIds.end())
                ++index;
        }
    }
    for (; index < chain.size(); ++index) {
        // Loads the folder when needed, so the search can reach the storage; it lists only the
        // folders on the way.
        const auto children = getChildren(current->getId());
        const auto match = std::find_if(children.begin(), children.end(), [&](const auto& child) {
            return child->getId() == chain[index]->getId();
        });
        if (match == children.end())
            return nullptr;
        current = *match;
    }
    return current;
}

// --- the description of items

void AbstractFileDao::toXml(const std::string& id, TiXmlElement& element) {
    // An id that is not registered leaves the element untouched. mountPointToXml builds on this
    // for a target that is unknown.
    const dao::BusinessObject object = findById(id);
    if (const auto mountPoint = std::dynamic_pointer_cast<dao::MountPoint>(object)) {
        mountPointToXml(mountPoint, element);
        return;
    }
    if (const auto folder = std::dynamic_pointer_cast<Folder>(object)) {
        folderToXml(folder, element);
        return;
    }
    if (const auto file = std::dynamic_pointer_cast<File>(object))
        fileToXml(file, element);
}

void AbstractFileDao::writeCommonXml(const dao::BusinessObject& item, TiXmlElement& element) {
    appendElement(element, "id", getFullId(item->getId()));
    appendElement(element, "name", tools::toUtf8(item->getName()));
    if (const auto parent = getParent(item->getId()))
        appendElement(element, "parent", getFullId(parent->getId()));
}

void AbstractFileDao::fileToXml(const std::shared_ptr<File>& file, TiXmlElement& element) {
    writeCommonXml(file, element);
    appendElement(element, "leaf", "true");
    appendElement(element, "uri", file->getUri());
    appendElement(element, "size", std::to_string(file->getFileSize()));
    appendElement(element, "lastModification", file->getLastModificationTime());
    appendElement(element, "lastModificationUTC", file->getLastModificationTimeUtc());
}

void AbstractFileDao::folderToXml(const std::shared_ptr<Folder>& folder, TiXmlElement& element) {
    writeCommonXml(folder, element);
    appendElement(element, "leaf", "false");
    const std::string uri = folder->getUri();
    appendElement(element, "uri", uri);
    std::u16string relative = tools::fromUtf8(uri);
    // The targets are tested against relative paths. With no base only the leading "/" goes,
    // making "data/docs" of "/data/docs"; with the base "/mnt/b", "/mnt/b/docs" becomes "docs".
    if (basePath.empty()) {
        if (!relative.empty() && relative.front() == u'/')
            relative.erase(0, 1);
    } else {
        relative = tools::getRelativePath(relative, basePath);
    }
    const auto rule = getSyncRule();
    // False for the base folder itself and for a DAO without a rule. The three answers below are
    // then "0", and the short circuit keeps the null `targets` from being used.
    const bool described = !relative.empty() && rule;
    const auto targets = described ? rule->getTargets() : nullptr;
    appendElement(element, "isIncluded", oneZero(described && targets->isIncluded(relative)));
    appendElement(element, "hasChildrenUriIncluded",
                  oneZero(described && targets->hasIncludeBelow(relative)));
    appendElement(element, "hasChildrenUriExcluded",
                  oneZero(described && targets->hasExcludeBelow(relative)));
    // The value tells whether the folder has been loaded, not how many children it has. If asking
    // fails, the element is still completed before the error goes on to the caller.
    try {
        appendElement(element, "hasChildren", trueFalse(folder->isLoaded()));
    } catch (...) {
        appendElement(element, "hasChildren", "false");
        throw;
    }
}

void AbstractFileDao::mountPointToXml(const std::shared_ptr<dao::MountPoint>& mountPoint,
                                      TiXmlElement& element) {
    writeCommonXml(mountPoint, element);
    // A scratch element that never enters the document, so it needs no name. The target is
    // described in full, and only the two values a mount point shares with it are copied.
    TiXmlElement target("");
    toXml(mountPoint->getTargetId(), target);
    for (const char* name : {"hasChildren", "leaf"}) {
        const TiXmlElement* child = target.FirstChildElement(name);
        if (child == nullptr)
            continue;
        // TinyXML gives null for the text of an element without any; "false" is written then.
        appendElement(element, name, child->GetText() != nullptr ? child->GetText() : "false");
    }
    appendElement(element, "uri", mountPoint->getUri());
}

// --- changes

namespace {

// Returns a reference into the item, valid only as long as the item lives. Null and items of other
// kinds give the static empty path.
const std::u16string& pathOf(const dao::BusinessObject& item) {
    static const std::u16string none;
    if (const auto file = std::dynamic_pointer_cast<File>(item))
        return file->getPath();
    if (const auto folder = std::dynamic_pointer_cast<Folder>(item))
        return folder->getPath();
    return none;
}

// Null for an item that is not lazy or whose DAO is of another family. parentFor and copyItem then
// fall back to the DAO they work for.
AbstractFileDao* ownerOf(const dao::BusinessObject& item) {
    const auto lazy = std::dynamic_pointer_cast<dao::AbstractLazyBusinessObject>(item);
    return lazy ? dynamic_cast<AbstractFileDao*>(lazy->getDao()) : nullptr;
}

[[noreturn]] void refuseBadFolder(const BadFolder& folder) {
    throw tools::FileException("Failed to access folder", folder.getPath(), tools::kAccessDenied);
}

} // namespace

// Tells where an item, usually one of another DAO, would lie in this one. The parent is matched by
// id, so the result keeps this side's own spelling of the parent folder. An empty path means that
// there is no such place.
std::u16string AbstractFileDao::computeLocalPath(const dao::BusinessObject& item) {
    std::lock_guard guard(lock);
    AbstractFileDao* owner = ownerOf(item);
    if (!item || owner == nullptr)
        return {};
    const std::string parentId = owner->getParentId(item->getId());
    const dao::BusinessObject parent = repository.find(parentId);
    Path base;
    bool hasBase = false;
    if (const auto folder = std::dynamic_pointer_cast<Folder>(parent)) {
        base = folder->getPath();
        hasBase = true;
    } else if (!std::dynamic_pointer_cast<dao::Root>(parent)) {
        // The parent is not known here yet: its place is worked out from the owner's relative path
        // and its chain registered, which changes only the repository.
        const dao::BusinessObject theirs = owner->findById(parentId);
        if (!theirs)
            return {};
        const Path path = toStoragePath(owner->toRelativePath(tools::fromUtf8(theirs->getUri())));
        ensureFolderChain(parentId, path);
        const dao::BusinessObject made = repository.find(parentId);
        // Called again only once the parent is registered as a folder or root, so the second round
        // takes another branch above and the recursion ends.
        if (std::dynamic_pointer_cast<Folder>(made) || std::dynamic_pointer_cast<dao::Root>(made))
            return computeLocalPath(item);
        return {};
    }
    const Path relative = owner->toRelativePath(pathOf(item));
    const Path name = tools::lastElement(relative);
    // With the parent at "/mnt/b/docs", a file a.txt goes to "/mnt/b/docs/a.txt". Directly below
    // the root a file is placed by its relative path, a folder by its name under basePath.
    if (std::dynamic_pointer_cast<File>(item))
        return hasBase ? tools::joinPath(base, name) : toStoragePath(relative);
    if (std::dynamic_pointer_cast<Folder>(item))
        return tools::joinPath(hasBase ? base : basePath, name);
    return {};
}

dao::BusinessObject AbstractFileDao::createItem(const dao::BusinessObject& item,
                                                const std::shared_ptr<dao::Conveyor>& conveyor) {
    std::lock_guard guard(lock);
    // Refused before the Folder test, which a BadFolder would pass: its content is unknown, and an
    // empty folder would be made in its place.
    if (const auto bad = std::dynamic_pointer_cast<BadFolder>(item))
        refuseBadFolder(*bad);
    if (const auto folder = std::dynamic_pointer_cast<Folder>(item))
        return createFolderFrom(folder);
    if (const auto file = std::dynamic_pointer_cast<File>(item))
        return createFileFrom(file, conveyor);
    return nullptr;
}

namespace {

// The registered parent of a new item, its folder chain registered first when missing.
template <typename Dao>
dao::BusinessObject parentFor(Dao& here, const dao::BusinessObject& source,
                              const std::u16string& destination) {
    AbstractFileDao* owner = ownerOf(source);
    // The id comes from the DAO that owns the source, as the source need not be registered here.
    const std::string parentId = (owner != nullptr ? owner : &here)->getParentIdOf(source->getId());
    dao::BusinessObject parent = here.getLazyBo(parentId);
    if (!parent) {
        here.ensureFolderChain(parentId, tools::parentPath(destination));
        parent = here.getLazyBo(parentId);
    }
    // Better an error than an item registered without a parent, which no walk from the root would
    // reach.
    if (!parent)
        throw std::runtime_error("parent doesnt exists: " + parentId);
    return parent;
}

} // namespace

dao::BusinessObject AbstractFileDao::createFolderFrom(const std::shared_ptr<Folder>& source) {
    std::lock_guard guard(lock);
    const Path destination = computeLocalPath(source);
    if (destination.empty())
        return nullptr;
    // computeLocalPath has run first and may already have registered the parent that parentFor
    // looks for.
    return createFolderAt(source->getPath(), destination, parentFor(*this, source, destination));
}

dao::BusinessObject AbstractFileDao::createFileFrom(const std::shared_ptr<File>& source,
                                                    const std::shared_ptr<dao::Conveyor>& conveyor) {
    std::lock_guard guard(lock);
    const Path destination = computeLocalPath(source);
    if (destination.empty())
        return nullptr;
    return createFileAt(source->getPath(), destination, parentFor(*this, source, destination),
                        conveyor);
}

AbstractFileDao::Registration AbstractFileDao::registrationAt(const Path& path) {
    return registrationOf(getIdFromPath(path));
}

// Remembers the object under an id and its parent before a creation registers something there.
// registerAgain uses this to undo the step when the storage fails.
AbstractFileDao::Registration AbstractFileDao::registrationOf(const std::string& givenId) {
    std::lock_guard guard(lock);
    std::string id = givenId;
    dao::BusinessObject object = repository.find(id);
    dao::BusinessObject parent = object ? repository.getParent(id) : nullptr;
    return {std::move(id), std::move(object), std::move(parent)};
}

// True only when an earlier object was put back. False when there was none, or when the creation
// reused the same object; the callers then decide themselves whether to forget it.
bool AbstractFileDao::registerAgain(const Registration& before, const dao::BusinessObject& made) {
    std::lock_guard guard(lock);
    if (!before.object || before.object == made)
        return false;
    repository.add(before.id, before.object, parentIdOrNone(before.parent));
    return true;
}

dao::BusinessObject AbstractFileDao::createFolderAt(const Path& source, const Path& destination,
                                                    const dao::BusinessObject& parent) {
    std::lock_guard guard(lock);
    const Registration before = registrationAt(destination);
    // Registered before the storage is asked, and taken back in the handler if the folder could
    // not be made, so that no folder stays known that does not exist.
    const dao::BusinessObject folder = newFolderBo(destination, parent);
    try {
        fileOperator()->createFolder(source, destination);
    } catch (const std::exception&) {
        if (!registerAgain(before, folder))
            unregisterItem(folder);
        throw;
    }
    return folder;
}

dao::BusinessObject AbstractFileDao::createFileAt(const Path& source, const Path& destination,
                                                  const dao::BusinessObject& parent,
                                                  const std::shared_ptr<dao::Conveyor>& conveyor) {
    std::lock_guard guard(lock);
    const std::string id = idForNewFileAt(destination, parent);
    const auto files = fileOperator();
    // A file already there is replaced only by a complete copy; a failed one must not take
    // it away.
    const bool existed = files->find(destination);
    // Taken before getOrCreateFile, which may put a new object under this id.
    const Registration before = registrationOf(id);
    const dao::BusinessObject file = getOrCreateFile(destination, id, parent);
    try {
        files->createFile(conveyor, source, destination);
    } catch (const std::exception& error) {
        // What was there is still there: forgetting it would let the next walk take it for
        // deleted.
        if (!registerAgain(before, file) && !(existed && before.object))
            repository.remove(file->getId());
        // Only a file that this call began is removed, never one that was there before. A failure
        // to remove it is dropped, so that the caller learns of the first error.
        if (!existed) {
            try {
                files->removeFile(destination);
            } catch (const std::exception&) {
            }
        }
        // A requested stop is not reported as a failure. The item is returned, though it may have
        // just been taken out of the repository.
        if (isStopFailure(error))
            return file;
        throw;
    }
    return file;
}

// Gives a new file the same id that a later listing would. With "/data/README" registered,
// "/data/readme" finds "/DATA/README/" held by another path and gets "/DATA/readme/".
std::string AbstractFileDao::idForNewFileAt(const Path& destination,
                                            const dao::BusinessObject& parent) {
    std::lock_guard guard(lock);
    std::string id = getIdFromPath(destination);
    const dao::BusinessObject held = repository.find(id);
    const auto* file = objectAs<File>(held.get());
    if (file == nullptr || file->getPath() == destination)
        return id;
    const auto refuse = [&destination] {
        throw tools::FileException("Another name of the folder differs only in case", destination,
                                   tools::kInputOutputFailure);
    };
    // If the storage already finds something under the new name, it may be the very file
    // registered under the other spelling, and writing would replace it. Without a parent there is
    // no id to build the second form from.
    if (!parent || fileOperator()->find(destination))
        refuse();
    id = parent->getId() + tools::toUtf8(tools::lastElement(destination)) + "/";
    const dao::BusinessObject taken = repository.find(id);
    // A free id passes here as well as one held by an object at this very path; an object at
    // another path is refused.
    if (!isObjectAt(taken, destination))
        refuse();
    return id;
}

void AbstractFileDao::updateItem(const dao::BusinessObject& source,
                                 const dao::BusinessObject& target,
                                 const std::shared_ptr<dao::Conveyor>& conveyor) {
    std::lock_guard guard(lock);
    if (const auto from = std::dynamic_pointer_cast<File>(source)) {
        const auto to = std::dynamic_pointer_cast<File>(target);
        if (!to)
            throw std::invalid_argument(
                "Same name but not same type <=> from is a file & to is a folder.");
        try {
            fileOperator()->updateFile(source, target, conveyor, from->getPath(), to->getPath());
        } catch (const std::exception& error) {
            // A stopped update leaves the target's recorded size and times as they were.
            if (isStopFailure(error))
                return;
            throw;
        }
        // The target has just been rewritten, so its recorded status is discarded and read anew.
        // loadFile does not touch the lazy mark, so it is cleared by hand last.
        to->invalidate();
        loadFile(to.get());
        to->clearLazy();
        return;
    }
    // A folder onto a folder needs no work here, as its children are updated as items of their
    // own.
    if (std::dynamic_pointer_cast<Folder>(source) && !std::dynamic_pointer_cast<Folder>(target))
        throw std::invalid_argument(
            "Same name but not same type <=> from is a folder & to is a file.");
}

void AbstractFileDao::deleteItem(const dao::BusinessObject& item) {
    std::lock_guard guard(lock);
    // An unreadable folder is not deleted, because nobody has seen what is in it.
    if (const auto bad = std::dynamic_pointer_cast<BadFolder>(item))
        refuseBadFolder(*bad);
    if (const auto folder = std::dynamic_pointer_cast<Folder>(item)) {
        deleteFolder(folder);
        return;
    }
    if (const auto file = std::dynamic_pointer_cast<File>(item))
        deleteFile(file);
}

void AbstractFileDao::deleteFile(const std::shared_ptr<File>& file) {
    std::lock_guard guard(lock);
    // Forgotten only when the operator reports the removal; otherwise the file stays registered.
    if (fileOperator()->removeFile(file->getPath()))
        unregisterItem(file);
}

void AbstractFileDao::deleteFolder(const std::shared_ptr<Folder>& folder) {
    std::lock_guard guard(lock);
    if (!fileOperator()->removeFolder(folder->getPath()))
        return;
    // The folder is gone: what was registered below it goes too, without listing it.
    repository.remove(folder->getId());
}

// Removes the children before the item. getChildren can load a folder from the storage, which is
// why deleteFolder and moveFolderTo, whose folder is already gone, remove it directly.
void AbstractFileDao::unregisterItem(const dao::BusinessObject& item) {
    std::lock_guard guard(lock);
    for (const auto& child : getChildren(item->getId()))
        unregisterItem(child);
    repository.remove(item->getId());
}

// Called for its effect: getChildren registers each level, so the whole tree is known at its new
// place afterwards.
void AbstractFileDao::loadSubtree(const dao::BusinessObject& item) {
    for (const auto& child : getChildren(item->getId()))
        loadSubtree(child);
}

void AbstractFileDao::moveItem(const dao::BusinessObject& newParent,
                               const dao::BusinessObject& item) {
    const auto parent = std::dynamic_pointer_cast<Folder>(newParent);
    if (!parent)
        throw std::invalid_argument("AbstractFileDao::moveItem 'newParentFolder' is not a folder");
    // The item keeps its name; only the parent part of the path changes. An item that is neither
    // file nor folder gets past this line but is not moved.
    const Path destination = tools::joinPath(parent->getPath(), tools::lastElement(pathOf(item)));
    if (const auto file = std::dynamic_pointer_cast<File>(item)) {
        moveFileTo(newParent, file, destination);
        return;
    }
    if (const auto folder = std::dynamic_pointer_cast<Folder>(item))
        moveFolderTo(newParent, folder, destination);
}

void AbstractFileDao::renameItem(const dao::BusinessObject& item, const std::u16string& name) {
    const dao::BusinessObject parent = getParent(item->getId());
    if (!std::dynamic_pointer_cast<Folder>(parent))
        throw std::invalid_argument(
            "AbstractFileDao::renameItem 'parentFolder' is not a folder or doesn't exist");
    // A rename is a move within the same folder: "/data/a.txt" renamed to b.txt goes to
    // "/data/b.txt". Items directly below the root are refused above, as their parent is not a
    // Folder.
    const Path destination = tools::joinPath(tools::parentPath(pathOf(item)), name);
    if (const auto file = std::dynamic_pointer_cast<File>(item)) {
        moveFileTo(parent, file, destination);
        return;
    }
    if (const auto folder = std::dynamic_pointer_cast<Folder>(item))
        moveFolderTo(parent, folder, destination);
}

void AbstractFileDao::moveFileTo(const dao::BusinessObject& newParent,
                                 const std::shared_ptr<File>& file, const Path& destination) {
    std::lock_guard guard(lock);
    // The storage moves first; if it reports no move, the repository is left alone. Afterwards a
    // new object is registered, because the id follows from the path and changes with it.
    if (!fileOperator()->moveFile(file->getPath(), destination))
        return;
    unregisterItem(file);
    loadSubtree(newFileBo(destination, newParent));
}

void AbstractFileDao::moveFolderTo(const dao::BusinessObject& newParent,
                                   const std::shared_ptr<Folder>& folder, const Path& destination) {
    std::lock_guard guard(lock);
    if (!fileOperator()->moveFolder(folder->getPath(), destination))
        return;
    // The old place is empty now: forget what was registered there without listing it.
    repository.remove(folder->getId());
    loadSubtree(newFolderBo(destination, newParent));
}

// Moves an item to the place that the model has in its own DAO. Item and model have to be of the
// same kind, both files or both folders; other pairs, and a parent that is not a folder, are
// ignored without an error.
void AbstractFileDao::relocateItem(const dao::BusinessObject& parent,
                                   const dao::BusinessObject& item,
                                   const dao::BusinessObject& model) {
    if (!std::dynamic_pointer_cast<Folder>(parent))
        return;
    const auto modelFile = std::dynamic_pointer_cast<File>(model);
    const auto file = std::dynamic_pointer_cast<File>(item);
    if (modelFile && file) {
        relocateFile(parent, file, model);
        return;
    }
    const auto folder = std::dynamic_pointer_cast<Folder>(item);
    if (std::dynamic_pointer_cast<Folder>(model) && folder)
        relocateFolder(parent, folder, model);
}

void AbstractFileDao::relocateFile(const dao::BusinessObject& parent,
                                   const std::shared_ptr<File>& file,
                                   const dao::BusinessObject& model) {
    std::lock_guard guard(lock);
    // computeLocalPath turns the model's place into a path of this DAO, so both the folder and the
    // name of the file can change in one move.
    moveFileTo(parent, file, computeLocalPath(model));
}

void AbstractFileDao::relocateFolder(const dao::BusinessObject& parent,
                                     const std::shared_ptr<Folder>& folder,
                                     const dao::BusinessObject& model) {
    std::lock_guard guard(lock);
    moveFolderTo(parent, folder, computeLocalPath(model));
}

dao::BusinessObject AbstractFileDao::copyItem(const dao::BusinessObject& item,
                                              const dao::BusinessObject& parent,
                                              const std::shared_ptr<dao::Conveyor>& conveyor) {
    const auto destinationParent = std::dynamic_pointer_cast<Folder>(parent);
    if (!destinationParent)
        throw std::invalid_argument("AbstractFileDao::copyItem 'destParentBo' is not a folder");
    const Path destination =
        tools::joinPath(destinationParent->getPath(), tools::lastElement(pathOf(item)));
    if (std::dynamic_pointer_cast<File>(item))
        return createFileAt(pathOf(item), destination, parent, conveyor);
    if (!std::dynamic_pointer_cast<Folder>(item))
        return nullptr;
    // The folder is made before its children, since each of them is registered below the copy. The
    // children are asked of the item's own DAO, so a tree can be copied from one DAO to another.
    const dao::BusinessObject copy = createFolderAt(pathOf(item), destination, parent);
    AbstractFileDao* owner = ownerOf(item);
    for (const auto& child : (owner != nullptr ? owner : this)->getChildren(item->getId()))
        copyItem(child, copy, conveyor);
    return copy;
}

// Brings the repository in line with a new path without changing the storage. If something is
// registered at that path already, only its subtree is loaded.
void AbstractFileDao::updateItemPath(const dao::BusinessObject& item, const std::u16string& path) {
    std::lock_guard guard(lock);
    dao::BusinessObject moved = findById(getIdFromPath(path));
    if (!moved) {
        const std::string parentId = getIdFromPath(tools::parentPath(path));
        if (!getLazyBo(parentId))
            ensureFolderChain(parentId, tools::parentPath(path));
        const dao::BusinessObject parent = getLazyBo(parentId);
        // With no parent to register below, the item stays as it was under its old id.
        if (!parent)
            return;
        moved = std::dynamic_pointer_cast<Folder>(item) ? newFolderBo(path, parent)
                                                         : newFileBo(path, parent);
        // Removed only once its successor is registered, so an exception while making that one
        // leaves the old item known.
        repository.remove(item->getId());
    }
    loadSubtree(moved);
}

} // namespace tvn::filedao
