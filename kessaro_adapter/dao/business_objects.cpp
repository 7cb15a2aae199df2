/*
 * Gives the items of a data-access object their behaviour: identity by id, attributes fetched on
 * first use, and the rules that tell whether two files are the same or which is older. A loading
 * getter calls ensureLoaded, which passes the object to the DAO's loadItem. The setters do not
 * load, so they can be called while a load runs. File times stay as plain seconds until a text is
 * asked for, and the flags beside them say which form currently holds. setTimes resets the
 * nanoseconds and the change time, so those two are set after it. Getters change the object and
 * nothing here takes a lock.
 */
#include "kessaro_adapter/dao/business_objects.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "kessaro_adapter/dao/bo_repository.h"
#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/time_helpers.h"

namespace tvn::dao {

bool IBusinessObject::operator==(const IBusinessObject& other) const {
    return getId() == other.getId();
}

bool IBusinessObject::equals(const std::shared_ptr<IBusinessObject>& other) const {
    return other && getId() == other->getId();
}

bool IBusinessObject::greaterThan(const std::shared_ptr<IBusinessObject>& other) const {
    return other && getId() > other->getId();
}

// A type that overrides neither this nor isOlderThan is never the same as, or older than, another
// item, not even itself.
bool IBusinessObject::isSame(const std::shared_ptr<IBusinessObject>&) { return false; }

bool IBusinessObject::isOlderThan(const std::shared_ptr<IBusinessObject>&) { return false; }

AbstractBusinessObject::AbstractBusinessObject(std::u16string name, std::string id)
    : id(std::move(id)), name(std::make_unique<const std::u16string>(std::move(name))) {}

AbstractBusinessObject::AbstractBusinessObject(std::string id) : id(std::move(id)) {}

AbstractLazyBusinessObject::AbstractLazyBusinessObject(std::u16string name,
                                                       filedao::IFileDao* dao, std::string id)
    : AbstractBusinessObject(std::move(name), std::move(id)), dao(dao) {}

AbstractLazyBusinessObject::AbstractLazyBusinessObject(filedao::IFileDao* dao, std::string id)
    : AbstractBusinessObject(std::move(id)), dao(dao) {}

std::u16string AbstractLazyBusinessObject::getDaoId() const { return dao->getDaoId(); }

std::string AbstractLazyBusinessObject::getFullId() const {
    return tools::toUtf8(dao->getDaoId()) + ":" + getId();
}

// The flag is cleared after loadItem, so a load that throws leaves the object lazy and the next
// getter tries again.
void AbstractLazyBusinessObject::ensureLoaded() {
    if (!isLazy())
        return;
    dao->loadItem(this);
    clearLazy();
}

void AbstractLazyBusinessObject::loadAhead() {
    try {
        ensureLoaded();
    } catch (const std::exception&) {
    }
}

Root::Root(std::u16string name, filedao::IFileDao* dao, std::string id)
    : AbstractLazyBusinessObject(std::move(name), dao, std::move(id)) {}

MountPoint::MountPoint(std::u16string name, filedao::IFileDao* dao, std::string id,
                       std::u16string path, BusinessObject target)
    : AbstractLazyBusinessObject(std::move(name), dao, std::move(id)), path(std::move(path)),
      target(std::move(target)) {}

std::string MountPoint::getUri() { return target ? target->getUri() : std::string(); }

std::string MountPoint::getTargetId() const { return target ? target->getId() : std::string(); }

} // namespace tvn::dao

namespace tvn::filedao {

namespace {

constexpr const char* kNotADateTime = "not-a-date-time";

// The first second of the year 10000: below it, from 1970 on, a time's UTC text reads back
// as the same time.
constexpr std::int64_t kFirstUnreadableSecond = 253402300800;

// Far inside the range the calendar conversions take.
constexpr std::int64_t kConvertibleSeconds = 10'000'000'000'000'000;

} // namespace

// Second 0 in UTC gives "19700101T000000". Throws std::out_of_range when the time cannot be
// converted.
std::string dateTimeText(std::int64_t seconds, bool local) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts {};
    if (local) {
        // Only local time refuses seconds before 1970; in UTC, -1 gives "19691231T235959".
        if (seconds < 0)
            throw std::out_of_range("Cannot convert dates prior to Jan 1, 1970");
        if (::localtime_r(&time, &parts) == nullptr)
            throw std::out_of_range("Cannot convert dates prior to Jan 1, 1970");
    } else if (::gmtime_r(&time, &parts) == nullptr) {
        throw std::out_of_range("time out of range");
    }
    // Only the year varies in width: a sign, ten digits, the 11 other characters and the
    // terminator make 23, so the text fits.
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &parts);
    return text;
}

namespace {

// Hexadecimal digests read alike in either case of their letters.
bool sameDigest(const std::string& left, const std::string& right) {
    // The four-iterator form also compares lengths, so a digest never matches a longer one it
    // begins. The characters are unsigned because tolower is undefined for negative values other
    // than EOF.
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](unsigned char a, unsigned char b) {
                          return std::tolower(a) == std::tolower(b);
                      });
}

// Lexical normalisation of a "/" path: "." dropped, "name/.." folded, "" becomes ".".
// A leading root ("C:/" or "/") is kept as it is.
std::u16string normalisedPath(const std::u16string& path) {
    // "C:/a/./b/../c" becomes "C:/a/c": the root is set aside, the other elements are stacked, and
    // ".." takes the last one off.
    std::u16string root;
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == u':') {
        root = path.substr(0, 2);
        start = 2;
    }
    if (start < path.size() && path[start] == u'/') {
        root += u'/';
        ++start;
    }
    std::vector<std::u16string> elements;
    // The bound includes path.size(), where find and substr are still valid and yield an empty
    // element, which is skipped; the step past it ends the loop.
    while (start <= path.size()) {
        std::size_t slash = path.find(u'/', start);
        if (slash == std::u16string::npos)
            slash = path.size();
        std::u16string element = path.substr(start, slash - start);
        start = slash + 1;
        if (element.empty() || element == u".")
            continue;
        // A ".." with nothing before it to fold is kept, so "a/../../b" becomes "../b" and "/../a"
        // stays as it is.
        if (element == u".." && !elements.empty() && elements.back() != u"..") {
            elements.pop_back();
            continue;
        }
        elements.push_back(std::move(element));
    }
    std::u16string result = root;
    for (std::size_t i = 0; i < elements.size(); ++i)
        result += (i == 0 ? u"" : u"/") + elements[i];
    return result.empty() ? u"." : result;
}

// A text the conversion throws on becomes no value, so callers test the result instead of
// catching.
std::optional<std::int64_t> parseTime(const std::string& text) {
    try {
        return tools::isoStringToTimeT(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

Folder::Folder(std::u16string name, IFileDao* dao, std::string id, std::u16string path)
    : AbstractLazyBusinessObject(std::move(name), dao, std::move(id)), path(std::move(path)) {}

std::string Folder::getUri() { return tools::toUtf8(normalisedPath(path)); }

// Only the type and the id count: nothing is loaded, and the DAOs are not compared.
bool Folder::isSame(const dao::BusinessObject& other) {
    return std::dynamic_pointer_cast<Folder>(other) && other->getId() == getId();
}

// Loading does not by itself make this true: the flag is apart from the lazy one and changes only
// through setLoaded.
bool Folder::isLoaded() {
    ensureLoaded();
    return loaded;
}

File::File(std::u16string name, IFileDao* dao, std::string id, std::u16string path)
    : AbstractLazyBusinessObject(std::move(name), dao, std::move(id)), path(std::move(path)) {}

// A walk holds one file object a listed file, made with its count in one block: past 144
// bytes it takes the allocator's next size of block, 192 bytes.
static_assert(sizeof(File) <= 144 || sizeof(void*) != 8);

File::File(IFileDao* dao, std::string id, std::u16string path)
    : AbstractLazyBusinessObject(dao, std::move(id)), path(std::move(path)) {}

std::u16string File::getName() const {
    const std::u16string* given = ownName();
    return given != nullptr ? *given : tools::lastElement(path);
}

std::string File::getUri() { return tools::toUtf8(path); }

// With the modification at second 100, a change at second 101 and 500,000,000 ns is kept as 1500.
// A change 40 s later would be 40000 and is kept as 32767. One before the modification second
// stays kUntold, as the reset on the first line leaves it.
void File::setChangeTime(std::int64_t changeSeconds, std::int32_t nanoseconds) {
    changedAfterMilliseconds = kUntold;
    if (nanoseconds < 0 || !modificationTold)
        return;
    // The cast comes first so that both the difference and the product are worked out in 128 bits,
    // where 64 could overflow.
    const __int128 after =
        (static_cast<__int128>(changeSeconds) - seconds[0]) * 1000 + nanoseconds / 1'000'000;
    if (after >= 0)
        changedAfterMilliseconds = after > kFarAfter ? kFarAfter : static_cast<std::int16_t>(after);
}

// False also stands for "not known", when either side lacks the time needed. A coarse file
// modified at second 100 with a distance of 1500 was written at 101.5 s, so a fine time of 101.7 s
// gives true and one of exactly 101.5 s false.
bool File::writtenSince(const File& fine, std::int64_t seconds, const File& coarse) {
    if (fine.modificationNanoseconds < 0 || coarse.changedAfterMilliseconds == kUntold ||
        !coarse.modificationTold)
        return false;
    const __int128 changed =
        (static_cast<__int128>(coarse.seconds[0]) * 1000 + coarse.changedAfterMilliseconds) *
        1'000'000;
    return static_cast<__int128>(seconds) * 1'000'000'000 + fine.modificationNanoseconds > changed;
}

bool File::isSame(const dao::BusinessObject& other) {
    const auto file = std::dynamic_pointer_cast<File>(other);
    if (!file)
        return false;
    try {
        // This must come before the digests: getFileSize loads both files, while getMd5 loads
        // nothing and could find no digest on a file still lazy.
        if (getFileSize() != file->getFileSize())
            return false;
        // Digests known on both sides decide: the storage service keeps the time of the
        // upload, not the file's, so a time within seconds of it tells nothing.
        const std::string md5 = getMd5();
        const std::string theirMd5 = file->getMd5();
        if (!md5.empty() && !theirMd5.empty())
            return sameDigest(md5, theirMd5);
        const auto mine = modificationSeconds();
        const auto theirs = file->modificationSeconds();
        if (!mine || !theirs)
            return false;
        // With nanoseconds on both sides there is no tolerance: one nanosecond apart is different.
        // Otherwise at least one side has none, and writtenSince is false for a fine side without
        // them, so at most one of the two calls below can be true.
        if (modificationNanoseconds >= 0 && file->modificationNanoseconds >= 0) {
            if (*mine == *theirs && modificationNanoseconds == file->modificationNanoseconds)
                return true;
        } else if (std::llabs(*mine - *theirs) <= 2) {
            // A coarse copy's own time cannot tell a rewrite within its window; a finer
            // time later than the copy was written can.
            return !writtenSince(*this, *mine, *file) && !writtenSince(*file, *theirs, *this);
        }
        return false;
    } catch (const std::exception&) {
        // A file that cannot be read now is not known to be the same.
        return false;
    }
}

// Goes by whole seconds: 100.2 s is not older than 100.9 s. An unknown time also gives false, so
// false both ways does not mean equal times.
bool File::isOlderThan(const dao::BusinessObject& other) {
    const auto file = std::dynamic_pointer_cast<File>(other);
    if (!file)
        return false;
    try {
        const auto mine = modificationSeconds();
        const auto theirs = file->modificationSeconds();
        return mine && theirs && *mine < *theirs;
    } catch (const std::exception&) {
        return false;
    }
}

// Leaves pending time texts unmade, which lets setMd5 store a digest without converting any time.
File::Texts& File::storedTexts() {
    attributesSet = true;
    if (!texts)
        texts = std::make_unique<Texts>();
    return *texts;
}

// Setters of single texts come through here too: the pending texts must be made before one is
// replaced, or a later conversion would overwrite the new value.
File::Texts& File::textAttributes() {
    Texts& set = storedTexts();
    if (!textsPending)
        return set;
    // Cleared before the attempt, so a conversion that fails is not repeated on every call.
    textsPending = false;
    try {
        set.modificationUtc = dateTimeText(seconds[0], false);
        set.modificationLocal = dateTimeText(seconds[0], true);
        set.lastAccess = dateTimeText(seconds[1], false);
        if (!creationPending)
            set.creation = dateTimeText(seconds[2], false);
    } catch (const std::exception&) {
        // One failure marks all four texts: for a modification at -1 the UTC text succeeds, but
        // the local one throws. The creation time is then no longer read from the DAO.
        // modificationTold stays set, so comparisons still use the seconds.
        set.modificationUtc = set.modificationLocal = set.lastAccess = set.creation =
            kNotADateTime;
        creationPending = false;
        modificationInSeconds = false;
    }
    return set;
}

File::Texts& File::creationAttributes() {
    // Comes before the test of creationPending, because a failed conversion in it clears that
    // flag.
    Texts& set = textAttributes();
    if (!creationPending)
        return set;
    // Cleared before the read, so the DAO is asked at most once for each setTimes, even when the
    // read throws.
    creationPending = false;
    try {
        // Without a DAO, or when the read throws, the time counts as second 0 and the text becomes
        // "19700101T000000".
        seconds[2] = getDao() != nullptr ? getDao()->readCreationTime(path) : 0;
    } catch (const std::exception&) {
        seconds[2] = 0;
    }
    try {
        set.creation = dateTimeText(seconds[2], false);
    } catch (const std::exception&) {
        set.creation = kNotADateTime;
    }
    return set;
}

// textAttributes runs first: were the texts still pending, making them later would replace this
// one with that of seconds[2].
void File::setCreationTime(const std::string& text) {
    Texts& set = textAttributes();
    creationPending = false;
    set.creation = text;
}

// An empty digest is still stored when texts exist, since it must replace an earlier one.
void File::setMd5(const std::string& text) {
    attributesSet = true;
    // Most loads tell no digest: an empty one reads back as none.
    if (text.empty() && !texts)
        return;
    storedTexts().md5 = text;
}

// Replaces all that was known of the times, including texts set singly; the digest and the size
// stay.
void File::setTimes(std::int64_t modification, std::int64_t access,
                    std::optional<std::int64_t> creation) {
    attributesSet = true;
    seconds[0] = modification;
    seconds[1] = access;
    seconds[2] = creation.value_or(0);
    textsPending = true;
    creationPending = !creation;
    const auto convertible = [](std::int64_t value) {
        return value > -kConvertibleSeconds && value < kConvertibleSeconds;
    };
    // The other two times count as well, because one that cannot be converted turns the
    // modification text into "not-a-date-time" too. A modification at 253402300799 passes, and one
    // second more does not.
    modificationInSeconds = modification >= 0 && modification < kFirstUnreadableSecond &&
                            convertible(access) && convertible(seconds[2]);
    modificationTold = true;
    modificationNanoseconds = -1;
    changedAfterMilliseconds = kUntold;
}

// From here on the UTC text is the modification time: both flags are cleared so that comparisons
// parse it instead of using seconds[0]. Pending access and creation texts are made first, from the
// seconds they were set with.
void File::setLastModificationTime(const std::string& utc, const std::string& local) {
    Texts& set = textAttributes();
    set.modificationUtc = utc;
    set.modificationLocal = local;
    modificationInSeconds = false;
    modificationTold = false;
    modificationNanoseconds = -1;
    changedAfterMilliseconds = kUntold;
}

// Gives the seconds directly when the text would read back as them, which saves making and parsing
// it.
std::optional<std::int64_t> File::getLastModificationSeconds() {
    ensureLoaded();
    if (attributesSet && modificationInSeconds)
        return seconds[0];
    return parseTime(getLastModificationTimeUtc());
}

std::optional<std::int64_t> File::modificationSeconds() {
    ensureLoaded();
    // A time before 1970 has no text to read back, yet is a time to compare.
    if (attributesSet && modificationTold)
        return seconds[0];
    return getLastModificationSeconds();
}

// Empty when nothing was set, even after a load; the test also avoids allocating Texts for such a
// file.
std::string File::getLastModificationTime() {
    ensureLoaded();
    return attributesSet ? textAttributes().modificationLocal : std::string();
}

std::string File::getLastModificationTimeUtc() {
    ensureLoaded();
    return attributesSet ? textAttributes().modificationUtc : std::string();
}

std::string File::getLastAccessTime() {
    ensureLoaded();
    return attributesSet ? textAttributes().lastAccess : std::string();
}

std::string File::getCreationTime() {
    ensureLoaded();
    return attributesSet ? creationAttributes().creation : std::string();
}

// setFileSize does not mark attributesSet, so 0 stands both for an empty file and for a size never
// set.
std::uint64_t File::getFileSize() {
    ensureLoaded();
    return fileSize;
}

FileRevision::FileRevision(std::u16string name, IFileDao* dao, std::string id,
                           std::u16string path, const dao::BusinessObject& owner)
    : File(std::move(name), dao, std::move(id), std::move(path)), owner(owner) {}

std::string FileRevision::getUri() {
    // The locked pointer keeps the owner alive until its uri has been returned.
    const dao::BusinessObject current = owner.lock();
    return current ? current->getUri() : std::string();
}

std::size_t VirtualFile::getRevisionCount() {
    ensureLoaded();
    return revisions.size();
}

// Unlike popOldestRevision this does not load, so on a lazy file it sees only the revisions added
// so far.
std::shared_ptr<FileRevision> VirtualFile::getOldestRevision() const {
    return revisions.empty() ? nullptr : revisions.back();
}

// The revision must not be null. Asking for its time loads it if it is lazy, so a failing load
// throws before the list changes. This file itself is not loaded.
void VirtualFile::addRevision(const std::shared_ptr<FileRevision>& revision) {
    dbg::startLogLine("file->getFullId()") << " = " << revision->getFullId();
    dbg::startLogLine("file->getId()") << " = " << revision->getId();
    dbg::startLogLine("file->getLastModificationTime()")
        << " = " << revision->getLastModificationTime();
    revisions.push_back(revision);
    // Texts of the form "YYYYMMDDTHHMMSS" with four-digit years sort as their times do:
    // "20240102T000000" comes before "20231231T235959" here. An empty text goes to the back, as
    // the oldest, and "not-a-date-time" goes ahead of any text starting with a digit.
    std::stable_sort(revisions.begin(), revisions.end(), [](const auto& left, const auto& right) {
        return left->getLastModificationTime() > right->getLastModificationTime();
    });
}

// The list is emptied last, because the loop takes from it the ids to remove from the repository.
void VirtualFile::clearRevisions(BORepository& repository) {
    for (const auto& revision : revisions)
        repository.remove(revision->getId());
    revisions.clear();
}

// Takes the revision off this list only; unlike clearRevisions, it leaves the repository to the
// caller.
std::shared_ptr<FileRevision> VirtualFile::popOldestRevision() {
    ensureLoaded();
    if (revisions.empty())
        return nullptr;
    std::shared_ptr<FileRevision> oldest = revisions.back();
    revisions.pop_back();
    return oldest;
}

// Matches the very object, not its id; a revision not on the list changes nothing.
void VirtualFile::removeRevision(const std::shared_ptr<FileRevision>& revision) {
    revisions.erase(std::remove(revisions.begin(), revisions.end(), revision), revisions.end());
}

// Loads first, as revisionsEnd does, so the two form a valid pair in whichever order they are
// called, provided the file is not invalidated between them. Adding or removing revisions during a
// walk can invalidate the iterators.
VirtualFile::Revisions::const_iterator VirtualFile::revisionsBegin() {
    ensureLoaded();
    return revisions.cbegin();
}

VirtualFile::Revisions::const_iterator VirtualFile::revisionsEnd() {
    ensureLoaded();
    return revisions.cend();
}

} // namespace tvn::filedao
