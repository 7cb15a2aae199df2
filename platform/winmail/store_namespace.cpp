#include "platform/winmail/store_namespace.h"

#include "platform/files/file_stamp.h"
#include "platform/files/file_journal.h"
#include "platform/files/replacing_file.h"
#include "platform/registry/registry.h"
#include "platform/text/encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace platform::winmail {

namespace fs = std::filesystem;

namespace store_namespace_parts {

std::mutex failuresLock;
std::map<std::string, std::pair<HRESULT, unsigned>> failures;

// The error injected for this call, or S_OK.
HRESULT Injected(const char* method) {
    std::lock_guard<std::mutex> guard(failuresLock);
    auto found = failures.find(method);
    if (found == failures.end() || found->second.second == 0)
        return S_OK;
    --found->second.second;
    return found->second.first;
}

std::atomic<std::size_t> bytesRead{0};
std::atomic<std::size_t> fileReads{0};

// A message file open for reading, its kind and size taken from the open
// file: a pass reads every message, and a look at the file before opening it
// cost as much again. Opened without waiting, so that a pipe in a message's
// place cannot hold the reader.
class MessageFile {
public:
    explicit MessageFile(const std::string& path)
        : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        ++fileReads;
        struct stat status {};
        if (descriptor_ >= 0 && ::fstat(descriptor_, &status) == 0) {
            regular_ = S_ISREG(status.st_mode);
            size_ = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
            return;
        }
        // A file that may not be read reads as empty.
        std::error_code error;
        regular_ = descriptor_ < 0 && fs::is_regular_file(path, error);
    }
    ~MessageFile() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    MessageFile(const MessageFile&) = delete;
    MessageFile& operator=(const MessageFile&) = delete;

    bool IsRegular() const { return regular_; }
    std::size_t Size() const { return size_; }
    // Appends up to `count` bytes; false at the end of the file or on an error.
    bool ReadMore(std::string& bytes, std::size_t count) {
        if (descriptor_ < 0 || !regular_)
            return false;
        const std::size_t start = bytes.size();
        bytes.resize(start + count);
        ssize_t read = 0;
        do {
            read = ::read(descriptor_, bytes.data() + start, count);
        } while (read < 0 && errno == EINTR);
        bytes.resize(start + static_cast<std::size_t>(std::max<ssize_t>(read, 0)));
        bytesRead += bytes.size() - start;
        return read > 0;
    }

private:
    int descriptor_;
    bool regular_ = false;
    std::size_t size_ = 0;
};

// The whole file; nothing when no regular file stands there.
std::optional<std::string> ReadMessageFile(const std::string& path) {
    MessageFile file(path);
    if (!file.IsRegular())
        return std::nullopt;
    std::string bytes;
    // Its size and one more byte: the read that finds nothing more ends it.
    while (file.ReadMore(bytes, std::max<std::size_t>(file.Size() + 1 - std::min(bytes.size(), file.Size()), 4096)))
        ;
    return bytes;
}

std::string ReadFile(const fs::path& path) { return ReadMessageFile(path.string()).value_or(std::string()); }

// The file's bytes up to the first empty line, that line included (all of
// them when there is none): the whole header block, whatever ends it.
// Nothing when no regular file stands there.
std::optional<std::string> ReadHeaderBlock(const std::string& path) {
    MessageFile file(path);
    if (!file.IsRegular())
        return std::nullopt;
    std::string bytes;
    std::size_t searched = 0;
    while (file.ReadMore(bytes, 4096)) {
        for (std::size_t at = bytes.find('\n', searched); at != std::string::npos;
             at = bytes.find('\n', at + 1)) {
            std::size_t next = at + 1;
            if (next < bytes.size() && bytes[next] == '\r')
                ++next;
            if (next < bytes.size() && bytes[next] == '\n')
                return bytes.substr(0, next + 1);
            if (next >= bytes.size())
                break;
        }
        // A line end at the chunk's edge is looked at again with the next chunk.
        searched = bytes.size() >= 2 ? bytes.size() - 2 : 0;
    }
    return bytes;
}

// %NAME% references expanded from the environment; backslashes become slashes.
std::string ExpandStoreRoot(const std::u16string& value) {
    std::string text = Utf16ToUtf8(value);
    std::string out;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%') {
            const std::size_t close = text.find('%', index + 1);
            if (close != std::string::npos) {
                const char* variable = std::getenv(text.substr(index + 1, close - index - 1).c_str());
                out += variable ? variable : "";
                index = close;
                continue;
            }
        }
        out += text[index] == '\\' ? '/' : text[index];
    }
    return out;
}

struct Folder {
    STOREFOLDERID id = 0;
    STOREFOLDERID parent = 0;
    LONG special = FOLDER_NOTSPECIAL;
    std::string name; // ANSI
    bool operator==(const Folder&) const = default;
};

struct Message {
    MESSAGEID id = 0;
    STOREFOLDERID folder = 0;
    DWORD state = 0;
    std::string file; // relative to the store's "Local Folders"
};

std::atomic<std::size_t> recordSteps{0};
std::atomic<std::size_t> indexBytesWritten{0};

// The messages by number, with each folder's numbers and unread count kept
// beside them: a folder's figures and listing never walk the whole store.
class MessageTable {
public:
    using Map = std::map<MESSAGEID, Message>;

    Message* Find(MESSAGEID id) {
        auto found = messages_.find(id);
        return found == messages_.end() ? nullptr : &found->second;
    }
    bool Contains(MESSAGEID id) const { return messages_.count(id) != 0; }
    std::size_t size() const { return messages_.size(); }
    // Takes the place of a message of the same number.
    void Put(const Message& message) {
        Erase(message.id);
        changed_.insert(message.id);
        messages_[message.id] = message;
        FolderIndex& index = folders_[message.folder];
        index.ids.insert(message.id);
        index.unread += IsUnread(message.state);
    }
    void Erase(MESSAGEID id) {
        auto found = messages_.find(id);
        if (found == messages_.end())
            return;
        auto index = folders_.find(found->second.folder);
        index->second.ids.erase(id);
        index->second.unread -= IsUnread(found->second.state);
        if (index->second.ids.empty())
            folders_.erase(index);
        messages_.erase(found);
        changed_.insert(id);
    }
    void SetState(Message& message, DWORD state) {
        changed_.insert(message.id);
        FolderIndex& index = folders_[message.folder];
        index.unread = index.unread - IsUnread(message.state) + IsUnread(state);
        message.state = state;
    }
    // The folder's message numbers, in order.
    std::vector<MESSAGEID> IdsOf(STOREFOLDERID folder) const {
        auto index = folders_.find(folder);
        if (index == folders_.end())
            return {};
        recordSteps += index->second.ids.size();
        return {index->second.ids.begin(), index->second.ids.end()};
    }
    DWORD CountIn(STOREFOLDERID folder) const {
        auto index = folders_.find(folder);
        return index == folders_.end() ? 0 : static_cast<DWORD>(index->second.ids.size());
    }
    DWORD UnreadIn(STOREFOLDERID folder) const {
        auto index = folders_.find(folder);
        return index == folders_.end() ? 0 : index->second.unread;
    }
    // The numbers of the messages put, changed or taken out since ForgetChanges.
    const std::set<MESSAGEID>& Changed() const { return changed_; }
    void ForgetChanges() { changed_.clear(); }
    // Every message; through it only a message's file may change.
    Map::iterator begin() { return messages_.begin(); }
    Map::iterator end() { return messages_.end(); }

private:
    static DWORD IsUnread(DWORD state) { return (state & MSG_UNREAD) != 0 ? 1 : 0; }

    struct FolderIndex {
        std::set<MESSAGEID> ids;
        DWORD unread = 0;
    };
    Map messages_;
    std::map<STOREFOLDERID, FolderIndex> folders_;
    std::set<MESSAGEID> changed_;
};

struct Enumeration {
    std::vector<DWORD> ids;
    std::size_t next = 0;
    bool fast = false;
};

// Names a folder cannot take: they would name its parent's directory or the
// store's, or break the index's lines.
bool IsValidFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\\r\n") == std::string::npos;
}

// Tells whether the index file was replaced since it was last read or written.
using IndexStamp = FileStamp;

// Whole seconds, counted toward 1970 as a duration cast counts them.
FILETIME FileTimeOf(const timespec& written) {
    const std::int64_t seconds = written.tv_sec + (written.tv_sec < 0 && written.tv_nsec > 0 ? 1 : 0);
    return mime::FileTimeFromUnixSeconds(seconds);
}

} // namespace store_namespace_parts
using namespace store_namespace_parts;

const StoreLayout& WindowsMailLayout() {
    static const StoreLayout layout{
        u"Software\\Microsoft\\Windows Mail",
        false,
        {{FOLDER_INBOX, "Inbox"},
         {FOLDER_OUTBOX, "Outbox"},
         {FOLDER_SENT, "Sent Items"},
         {FOLDER_DELETED, "Deleted Items"},
         {FOLDER_DRAFT, "Drafts"},
         {FOLDER_JUNK, "Junk E-mail"}}};
    return layout;
}

class MailStore {
public:
    explicit MailStore(const StoreLayout& layout) : layout_(layout) {}
    HRESULT Load(const fs::path& windowsMailFolder);

    // The folder the special folders lie in.
    STOREFOLDERID SpecialsParent() const {
        return layout_.specialsInLocalFolders ? FOLDERID_LOCAL_STORE : FOLDERID_ROOT;
    }
    // Where the special folders lie beside "Local Folders", that folder stands
    // for the local store's top: what is made in it lies directly below folder 0.
    STOREFOLDERID TopOf(STOREFOLDERID parent) const {
        if (layout_.specialsInLocalFolders)
            return parent;
        return parent == FOLDERID_LOCAL_STORE ? FOLDERID_ROOT : parent;
    }
    Folder* FindFolder(STOREFOLDERID id) {
        auto found = folders_.find(id);
        return found == folders_.end() ? nullptr : &found->second;
    }
    // Where a folder's message lies, empty when it has no such message.
    std::string FileOf(STOREFOLDERID folder, MESSAGEID id) {
        const Message* message = FindMessage(folder, id);
        return message == nullptr ? std::string() : PathTextOf(*message);
    }
    Message* FindMessage(STOREFOLDERID folder, MESSAGEID id) {
        Message* found = messages_.Find(id);
        return found == nullptr || found->folder != folder ? nullptr : found;
    }
    Folder* Special(LONG special) {
        for (auto& [id, folder] : folders_)
            if (folder.special == special && folder.parent == SpecialsParent())
                return &folder;
        return nullptr;
    }
    bool IsBelow(STOREFOLDERID folder, STOREFOLDERID ancestor) {
        for (Folder* current = FindFolder(folder); current != nullptr && current->id != 0;
             current = FindFolder(current->parent))
            if (current->id == ancestor)
                return true;
        return false;
    }
    std::vector<STOREFOLDERID> Children(STOREFOLDERID parent) {
        std::vector<STOREFOLDERID> children;
        for (auto& [id, folder] : folders_)
            if (folder.parent == parent && id != parent)
                children.push_back(id);
        return children;
    }
    std::vector<MESSAGEID> MessagesOf(STOREFOLDERID folder) { return messages_.IdsOf(folder); }
    // The folder's directory relative to "Local Folders".
    fs::path RelativeDirectory(STOREFOLDERID id) {
        Folder* folder = FindFolder(id);
        if (folder == nullptr || id == FOLDERID_ROOT || id == FOLDERID_LOCAL_STORE)
            return {};
        std::string name = folder->name;
        std::replace(name.begin(), name.end(), '/', '_');
        const std::string utf8 = Utf16ToUtf8(Windows1252ToUtf16(name));
        // Folders beside "Local Folders" must not share directories with those in it.
        if (folder->parent == FOLDERID_ROOT && layout_.specialsInLocalFolders)
            return fs::path("..") / "Store Folders" / utf8;
        if (folder->parent == FOLDERID_ROOT || folder->parent == FOLDERID_LOCAL_STORE)
            return utf8;
        return RelativeDirectory(folder->parent) / utf8;
    }
    fs::path LocalFolders() const { return root_ / "Local Folders"; }
    fs::path PathOf(const Message& message) const { return LocalFolders() / message.file; }
    // The same as a plain text: a pass looks at every message more than once,
    // and taking the path apart into its parts each time cost more than the look.
    std::string PathTextOf(const Message& message) const { return localFolders_ + '/' + message.file; }

    void FillProps(const Folder& folder, FOLDERPROPS* props) {
        props->dwFolderId = folder.id;
        props->cSubFolders = static_cast<INT>(Children(folder.id).size());
        props->sfType = folder.special;
        props->cMessage = messages_.CountIn(folder.id);
        props->cUnread = messages_.UnreadIn(folder.id);
        std::snprintf(props->szName, sizeof props->szName, "%s", folder.name.c_str());
    }
    void FillProps(const Message& message, MESSAGEPROPS* props, bool fast);

    HRESULT AddFolder(STOREFOLDERID parent, const std::string& name, LONG special,
                      STOREFOLDERID* newId);
    // Without `save` the caller saves the index (and undoes on failure).
    HRESULT StoreMessage(STOREFOLDERID folder, const std::string& bytes, DWORD state,
                         MESSAGEID* newId, bool save = true);
    HRESULT MoveMessage(Message& message, STOREFOLDERID folder);
    void EraseMessage(MESSAGEID id);
    void EraseFolder(STOREFOLDERID id);
    // The files and directories a deletion for good leaves until the index is
    // saved without them: a crash or a full disk in between then leaves files
    // nothing names, never a record naming no file.
    struct Leftovers {
        std::vector<fs::path> files;
        std::vector<fs::path> directories;
        std::vector<Message> messages; // their records, to put back when the save fails
    };
    void ForgetMessage(MESSAGEID id, Leftovers& leftovers);
    void ForgetFolder(STOREFOLDERID id, Leftovers& leftovers);
    void RemoveLeftovers(const Leftovers& leftovers);
    // Takes out of the index what `forget` names, saves it, and only then
    // removes the files; when the save fails the index is as it was.
    HRESULT Purge(const std::function<void(Leftovers&)>& forget);
    HRESULT RenameDirectory(const fs::path& before, const fs::path& after);
    // Saves the index: the changed message records into its journal when the
    // index is large and only messages changed, else the whole index.
    bool Save();
    bool SaveWhole();
    bool SaveToJournal();
    void ApplyJournal();
    // Takes the index whole once more when the journal holds what it lacks.
    ~MailStore();
    // A recorded file must lie inside the store: an index that says otherwise
    // never leads a read, write or delete outside it.
    bool IsInsideStore(const std::string& file) const;
    // What a damaged index left: numbers below those in use, folders whose
    // parents never reach the top.
    void Repair();
    // Another namespace over the same store (another program, say) may have
    // changed the index since: a change made on the old view would drop theirs.
    void Refresh();

    // Whether the index held a line it could not read that may name a message of
    // the folder.
    bool ReadShort(STOREFOLDERID folder) const {
        return damagedEverywhere_ || damagedFolders_.count(folder) != 0;
    }
    // Whether the index held a line it could not read that may name a folder.
    bool FoldersReadShort() const { return foldersDamaged_; }

    std::map<STOREFOLDERID, Folder> folders_;
    MessageTable messages_;

private:
    // Keeps a line the index could not read, as it was, for every later save.
    void KeepUnread(const std::string& line, const std::optional<STOREFOLDERID>& folder) {
        unread_.push_back(line);
        if (folder)
            damagedFolders_.insert(*folder);
        else
            damagedEverywhere_ = true;
    }
    void KeepUnreadFolder(const std::string& line) {
        KeepUnread(line, std::nullopt);
        foldersDamaged_ = true;
    }

    std::vector<std::string> unread_;
    std::set<STOREFOLDERID> damagedFolders_;
    bool damagedEverywhere_ = false;
    bool foldersDamaged_ = false;
    // The index changed since it was read and could not be read again.
    bool behind_ = false;
    StoreLayout layout_;
    fs::path root_;
    std::string localFolders_;
    fs::path index_;
    DWORD nextFolder_ = 2;
    DWORD nextMessage_ = 1;
    IndexStamp stamp_;
    IndexStamp journalStamp_;
    // The folders and number as the index on disk holds them: a folder change
    // goes with the whole index.
    std::map<STOREFOLDERID, Folder> savedFolders_;
    DWORD savedNextFolder_ = 0;
    bool journalled_ = false;
};

HRESULT MailStore::Load(const fs::path& windowsMailFolder) {
    root_ = windowsMailFolder;
    localFolders_ = LocalFolders().string();
    index_ = root_ / "store.index";
    std::error_code error;
    fs::create_directories(LocalFolders(), error);
    if (error)
        return E_FAIL;
    std::ifstream in(index_, std::ios::binary);
    if (!in) {
        folders_[FOLDERID_ROOT] = Folder{FOLDERID_ROOT, FOLDERID_ROOT, FOLDER_NOTSPECIAL, ""};
        folders_[FOLDERID_LOCAL_STORE] =
            Folder{FOLDERID_LOCAL_STORE, FOLDERID_ROOT, FOLDER_NOTSPECIAL, "Local Folders"};
        for (const auto& [special, name] : layout_.specialFolders) {
            STOREFOLDERID id = 0;
            if (HRESULT result = AddFolder(SpecialsParent(), name, special, &id); FAILED(result))
                return result;
        }
        return Save() ? S_OK : E_FAIL;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind.empty())
            continue;
        if (kind == "next") {
            fields >> nextFolder_ >> nextMessage_;
        } else if (kind == "folder") {
            Folder folder;
            if (!(fields >> folder.id >> folder.parent >> folder.special)) {
                KeepUnreadFolder(line);
                continue;
            }
            fields.get();
            std::getline(fields, folder.name);
            folders_[folder.id] = folder;
        } else if (kind == "message") {
            Message message;
            if (!(fields >> message.id >> message.folder)) {
                KeepUnread(line, std::nullopt);
                continue;
            }
            if (!(fields >> message.state)) {
                KeepUnread(line, message.folder);
                continue;
            }
            fields.get();
            std::getline(fields, message.file);
            if (message.file.empty()) {
                KeepUnread(line, message.folder);
                continue;
            }
            // A record whose file is gone (lost, or removed by a process killed
            // before it saved the index) is a message that is gone. One whose file
            // cannot be looked at may be there all the same.
            if (!IsInsideStore(message.file))
                continue;
            const bool present = fs::exists(PathOf(message), error);
            if (error) {
                KeepUnread(line, message.folder);
                continue;
            }
            if (present)
                messages_.Put(message);
        } else {
            KeepUnreadFolder(line);
        }
    }
    if (folders_.count(FOLDERID_ROOT) == 0)
        return E_FAIL;
    ApplyJournal();
    Repair();
    stamp_ = StampOf(index_);
    savedFolders_ = folders_;
    savedNextFolder_ = nextFolder_;
    messages_.ForgetChanges();
    return S_OK;
}

// The journal's blocks: "next <folder> <message>", then "message" records as
// the index writes them and "gone <message>" for those taken out.
void MailStore::ApplyJournal() {
    // Taken before the reading: a block appended meanwhile is read at the next refresh.
    journalStamp_ = StampOf(FileJournal(index_).Path());
    for (const std::string& block : FileJournal(index_).Blocks()) {
        std::istringstream lines(block);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string kind;
            fields >> kind;
            Message message;
            if (kind == "next") {
                fields >> nextFolder_ >> nextMessage_;
            } else if (kind == "gone" && (fields >> message.id)) {
                messages_.Erase(message.id);
            } else if (kind == "message" && (fields >> message.id >> message.folder >> message.state)) {
                fields.get();
                std::getline(fields, message.file);
                std::error_code error;
                if (IsInsideStore(message.file) && fs::exists(PathOf(message), error))
                    messages_.Put(message);
            }
        }
    }
}

void MailStore::Refresh() {
    const IndexStamp now = StampOf(index_);
    if (now.size < 0 || (now == stamp_ && StampOf(FileJournal(index_).Path()) == journalStamp_))
        return;
    MailStore fresh(layout_);
    // Until it reads again, no change is saved over it: the old view would take
    // the place of every line another program wrote.
    behind_ = FAILED(fresh.Load(root_));
    if (behind_)
        return;
    folders_ = std::move(fresh.folders_);
    messages_ = std::move(fresh.messages_);
    nextFolder_ = fresh.nextFolder_;
    nextMessage_ = fresh.nextMessage_;
    unread_ = std::move(fresh.unread_);
    damagedFolders_ = std::move(fresh.damagedFolders_);
    damagedEverywhere_ = fresh.damagedEverywhere_;
    foldersDamaged_ = fresh.foldersDamaged_;
    stamp_ = fresh.stamp_;
    journalStamp_ = fresh.journalStamp_;
    savedFolders_ = std::move(fresh.savedFolders_);
    savedNextFolder_ = fresh.savedNextFolder_;
}

bool MailStore::IsInsideStore(const std::string& file) const {
    const fs::path relative(file);
    if (file.empty() || relative.is_absolute() || relative.extension() != ".eml")
        return false;
    std::string top = root_.lexically_normal().string();
    if (top.empty() || top.back() != '/')
        top += '/';
    return (LocalFolders() / relative).lexically_normal().string().starts_with(top);
}

void MailStore::Repair() {
    for (const auto& [id, folder] : folders_)
        nextFolder_ = std::max(nextFolder_, id + 1);
    for (const auto& [id, message] : messages_)
        nextMessage_ = std::max(nextMessage_, id + 1);
    nextFolder_ = std::max<DWORD>(nextFolder_, 2);
    for (auto& [id, folder] : folders_) {
        if (id == FOLDERID_ROOT)
            continue;
        bool reachesTop = false;
        Folder* current = &folder;
        for (std::size_t steps = 0; current != nullptr && steps <= folders_.size(); ++steps) {
            if (current->parent == FOLDERID_ROOT) {
                reachesTop = true;
                break;
            }
            current = FindFolder(current->parent);
        }
        if (!reachesTop)
            folder.parent = SpecialsParent();
    }
}

// Below this size the index is written whole at every change, as it always
// was: small stores (and the fixtures that read the index) keep one file.
constexpr off_t kJournalFromIndexSize = 16 * 1024;

bool MailStore::Save() {
    if (behind_)
        return false;
    const bool onlyMessages = folders_ == savedFolders_ && nextFolder_ == savedNextFolder_;
    if (onlyMessages && !messages_.Changed().empty() && stamp_.size >= kJournalFromIndexSize &&
        FileJournal(index_).Size() < static_cast<std::uintmax_t>(stamp_.size) && SaveToJournal())
        return true;
    return SaveWhole();
}

bool MailStore::SaveToJournal() {
    std::ostringstream out;
    out << "next " << nextFolder_ << ' ' << nextMessage_ << '\n';
    for (MESSAGEID id : messages_.Changed()) {
        if (const Message* message = messages_.Find(id))
            out << "message " << id << ' ' << message->folder << ' ' << message->state << ' ' << message->file
                << '\n';
        else
            out << "gone " << id << '\n';
    }
    FileJournal journal(index_);
    const IndexStamp before = StampOf(journal.Path());
    const std::size_t written = journal.Append(out.str());
    if (written == 0)
        return false;
    indexBytesWritten += written;
    // Taken as read only when the journal holds no block of another program
    // that this view has not read: else the next refresh reads it again.
    const IndexStamp after = StampOf(journal.Path());
    if (before == journalStamp_ &&
        after.size == std::max<off_t>(before.size, 0) + static_cast<off_t>(written))
        journalStamp_ = after;
    journalled_ = true;
    messages_.ForgetChanges();
    return true;
}

MailStore::~MailStore() {
    if (journalled_ && !behind_) {
        Refresh();
        if (!behind_)
            SaveWhole();
    }
}

bool MailStore::SaveWhole() {
    std::ostringstream out;
    out << "next " << nextFolder_ << ' ' << nextMessage_ << '\n';
    for (auto& [id, folder] : folders_)
        out << "folder " << id << ' ' << folder.parent << ' ' << folder.special << ' ' << folder.name
            << '\n';
    for (auto& [id, message] : messages_)
        out << "message " << id << ' ' << message.folder << ' ' << message.state << ' '
            << message.file << '\n';
    // A line that could not be read may name a message still in the client's
    // folders: dropping it would lose that message for good.
    for (const std::string& line : unread_)
        out << line << '\n';
    if (ReplaceFileContents(index_, out.str()) != ReplacingFile::Outcome::Done)
        return false;
    indexBytesWritten += out.str().size();
    stamp_ = StampOf(index_);
    // The journal left is bound to the index replaced just now: never read
    // again, it goes so that the next change begins a new one.
    FileJournal journal(index_);
    journal.Remove();
    journalStamp_ = StampOf(journal.Path());
    savedFolders_ = folders_;
    savedNextFolder_ = nextFolder_;
    messages_.ForgetChanges();
    journalled_ = false;
    return true;
}

void MailStore::FillProps(const Message& message, MESSAGEPROPS* props, bool fast) {
    props->dwMessageId = message.id;
    props->dwState = message.state;
    props->priority = 3;
    props->pszSubject = nullptr;
    // A listing reads every message: its figures come from one look at the
    // file (its time and size) and its header block, never from the body.
    const std::string path = PathTextOf(message);
    struct stat status {};
    const bool found = ::stat(path.c_str(), &status) == 0;
    props->ftReceived = found ? FileTimeOf(status.st_mtim) : FILETIME{};
    props->cbMessage = found && S_ISREG(status.st_mode)
                           ? static_cast<DWORD>(std::min<std::uintmax_t>(
                                 static_cast<std::uintmax_t>(status.st_size), MESSAGE_SIZE_UNKNOWN))
                           : 0;
    // The fast properties leave the file unopened.
    if (fast)
        return;
    IMimeMessage* parsed = nullptr;
    if (FAILED(mime::LoadMimeHeader(ReadHeaderBlock(path).value_or(std::string()), &parsed)))
        return;
    props->priority = PriorityOf(parsed);
    mime::PROPVARIANT value;
    if (parsed->GetProp("Subject", 0, &value) == S_OK) {
        props->pszSubject = value.pszVal;
        value.vt = mime::VT_EMPTY;
    }
    parsed->Release();
}

HRESULT MailStore::AddFolder(STOREFOLDERID parent, const std::string& name, LONG special,
                             STOREFOLDERID* newId) {
    parent = TopOf(parent);
    if (FindFolder(parent) == nullptr)
        return STORE_E_NOTFOUND;
    if (!IsValidFolderName(name))
        return E_INVALIDARG;
    for (STOREFOLDERID child : Children(parent))
        if (FindFolder(child)->name == name)
            return STORE_E_ALREADYEXISTS;
    const STOREFOLDERID id = nextFolder_++;
    folders_[id] = Folder{id, parent, special, name};
    std::error_code error;
    fs::create_directories(LocalFolders() / RelativeDirectory(id), error);
    if (error) {
        folders_.erase(id);
        return E_FAIL;
    }
    *newId = id;
    return S_OK;
}

HRESULT MailStore::StoreMessage(STOREFOLDERID folder, const std::string& bytes, DWORD state,
                                MESSAGEID* newId, bool save) {
    if (folder == FOLDERID_ROOT)
        return E_INVALIDARG;
    const fs::path directory = RelativeDirectory(folder);
    std::error_code error;
    fs::create_directories(LocalFolders() / directory, error);
    ReplacingFile file(LocalFolders() / directory / "message.eml");
    if (!file.valid() || file.Write(bytes.data(), bytes.size()) != bytes.size())
        return E_FAIL;
    // A number whose file is already there (left by a process killed before
    // its index was saved, or an index that lost records) is skipped: that
    // file is never overwritten.
    for (;;) {
        const MESSAGEID id = nextMessage_++;
        if (id == 0 || id == MESSAGEID_FIRST || messages_.Contains(id))
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "message-%08x.eml", id);
        const ReplacingFile::Outcome placed = file.CommitWithoutReplacing(name);
        if (placed == ReplacingFile::Outcome::NameTaken)
            continue;
        const fs::path relative = directory / name;
        if (placed != ReplacingFile::Outcome::Done) {
            fs::remove(LocalFolders() / relative, error);
            return E_FAIL;
        }
        messages_.Put(Message{id, folder, state, relative.generic_string()});
        // A message the index does not hold is not in the store: the caller
        // is told it failed, so it must not turn up later.
        if (save && !Save()) {
            EraseMessage(id);
            return E_FAIL;
        }
        *newId = id;
        return S_OK;
    }
}

HRESULT MailStore::MoveMessage(Message& message, STOREFOLDERID folder) {
    const std::string bytes = ReadFile(PathOf(message));
    const Message original = message;
    MESSAGEID moved = 0;
    if (HRESULT result = StoreMessage(folder, bytes, original.state, &moved, false); FAILED(result))
        return result;
    // One index change holds both the copy and the original's going, and the
    // original's file goes only once it is saved.
    messages_.Erase(original.id);
    if (!Save()) {
        messages_.Put(original);
        EraseMessage(moved);
        return E_FAIL;
    }
    std::error_code error;
    fs::remove(PathOf(original), error);
    return S_OK;
}

void MailStore::EraseMessage(MESSAGEID id) {
    Message* found = messages_.Find(id);
    if (found == nullptr)
        return;
    std::error_code error;
    fs::remove(PathOf(*found), error);
    messages_.Erase(id);
}

void MailStore::ForgetMessage(MESSAGEID id, Leftovers& leftovers) {
    Message* found = messages_.Find(id);
    if (found == nullptr)
        return;
    leftovers.files.push_back(PathOf(*found));
    leftovers.messages.push_back(*found);
    messages_.Erase(id);
}

void MailStore::ForgetFolder(STOREFOLDERID id, Leftovers& leftovers) {
    for (STOREFOLDERID child : Children(id))
        ForgetFolder(child, leftovers);
    for (MESSAGEID message : MessagesOf(id))
        ForgetMessage(message, leftovers);
    // Only the folder's own files go; its directory goes once empty, so that a
    // directory another folder shares loses nothing.
    if (id != FOLDERID_ROOT && id != FOLDERID_LOCAL_STORE)
        leftovers.directories.push_back(LocalFolders() / RelativeDirectory(id));
    folders_.erase(id);
}

void MailStore::RemoveLeftovers(const Leftovers& leftovers) {
    std::error_code error;
    for (const fs::path& file : leftovers.files)
        fs::remove(file, error);
    for (const fs::path& directory : leftovers.directories)
        fs::remove(directory, error);
}

void MailStore::EraseFolder(STOREFOLDERID id) {
    Leftovers leftovers;
    ForgetFolder(id, leftovers);
    RemoveLeftovers(leftovers);
}

HRESULT MailStore::Purge(const std::function<void(Leftovers&)>& forget) {
    const std::map<STOREFOLDERID, Folder> folders = folders_;
    Leftovers leftovers;
    forget(leftovers);
    if (!Save()) {
        folders_ = folders;
        for (const Message& message : leftovers.messages)
            messages_.Put(message);
        return E_FAIL;
    }
    RemoveLeftovers(leftovers);
    return S_OK;
}

HRESULT MailStore::RenameDirectory(const fs::path& before, const fs::path& after) {
    std::error_code error;
    fs::create_directories((LocalFolders() / after).parent_path(), error);
    // A folder whose directory is gone (never made, or lost) has nothing to move.
    if (!fs::exists(fs::symlink_status(LocalFolders() / before, error)))
        return S_OK;
    const std::string oldPrefix = before.generic_string() + "/";
    const std::string newPrefix = after.generic_string() + "/";
    if (!fs::exists(fs::symlink_status(LocalFolders() / after, error))) {
        fs::rename(LocalFolders() / before, LocalFolders() / after, error);
        if (error)
            return E_FAIL;
        for (auto& [id, message] : messages_)
            if (message.file.compare(0, oldPrefix.size(), oldPrefix) == 0)
                message.file = newPrefix + message.file.substr(oldPrefix.size());
        return S_OK;
    }
    // The directory is already there (another folder shares it, or a deleted
    // folder left it holding their files): the messages move one by one, and
    // never over a file that is there.
    for (auto& [id, message] : messages_) {
        if (message.file.compare(0, oldPrefix.size(), oldPrefix) != 0)
            continue;
        const std::string moved = newPrefix + message.file.substr(oldPrefix.size());
        fs::create_directories((LocalFolders() / moved).parent_path(), error);
        if (::link(PathOf(message).c_str(), (LocalFolders() / moved).c_str()) != 0)
            return E_FAIL;
        ::unlink(PathOf(message).c_str());
        message.file = moved;
    }
    fs::remove(LocalFolders() / before, error);
    return S_OK;
}

// ---------------------------------------------------------------- the namespace

HRESULT CreateStoreNamespace(IStoreNamespace** store) {
    return CreateStoreNamespace(WindowsMailLayout(), store);
}

HRESULT CreateStoreNamespace(const StoreLayout& layout, IStoreNamespace** store) {
    if (store == nullptr)
        return E_POINTER;
    *store = new IStoreNamespace(layout);
    return S_OK;
}

HRESULT IStoreNamespace::Initialize(void*, DWORD) {
    if (HRESULT injected = Injected("Initialize"); injected != S_OK)
        return injected;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, layout_.registryKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return E_FAIL;
    char16_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(char16_t);
    const LONG read = RegQueryValueExW(key, u"Store Root", nullptr, nullptr,
                                       reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS)
        return E_FAIL;
    const std::string root = ExpandStoreRoot(buffer);
    if (root.empty() || root.front() != '/')
        return E_FAIL;
    auto store = std::make_shared<MailStore>(layout_);
    if (HRESULT result = store->Load(root); FAILED(result))
        return result;
    store_ = std::move(store);
    return S_OK;
}

HRESULT IStoreNamespace::OpenSpecialFolder(LONG special, DWORD, IStoreFolder** folder) {
    if (store_)
        store_->Refresh();
    if (!store_ || folder == nullptr)
        return E_UNEXPECTED;
    Folder* found = store_->Special(special);
    if (found == nullptr)
        return STORE_E_NOTFOUND;
    *folder = new IStoreFolder(store_, found->id);
    return S_OK;
}

HRESULT IStoreNamespace::OpenFolder(STOREFOLDERID id, DWORD, IStoreFolder** folder) {
    if (store_)
        store_->Refresh();
    if (!store_ || folder == nullptr)
        return E_UNEXPECTED;
    if (HRESULT injected = Injected("OpenFolder"); injected != S_OK)
        return injected;
    if (store_->FindFolder(id) == nullptr)
        return STORE_E_NOTFOUND;
    *folder = new IStoreFolder(store_, id);
    return S_OK;
}

HRESULT IStoreNamespace::CreateFolder(STOREFOLDERID parent, LPCSTR name, DWORD,
                                      STOREFOLDERID* newId) {
    if (store_)
        store_->Refresh();
    if (!store_ || name == nullptr || newId == nullptr)
        return E_INVALIDARG;
    if (HRESULT injected = Injected("CreateFolder"); injected != S_OK)
        return injected;
    if (HRESULT result = store_->AddFolder(parent, name, FOLDER_NOTSPECIAL, newId); FAILED(result))
        return result;
    if (store_->Save())
        return S_OK;
    store_->EraseFolder(*newId);
    return E_FAIL;
}

HRESULT IStoreNamespace::RenameFolder(STOREFOLDERID id, DWORD, LPCSTR name) {
    if (store_)
        store_->Refresh();
    if (!store_ || name == nullptr || !IsValidFolderName(name))
        return E_INVALIDARG;
    Folder* folder = store_->FindFolder(id);
    if (folder == nullptr)
        return STORE_E_NOTFOUND;
    if (folder->special != FOLDER_NOTSPECIAL || id <= FOLDERID_LOCAL_STORE)
        return E_ACCESSDENIED;
    for (STOREFOLDERID sibling : store_->Children(folder->parent))
        if (sibling != id && store_->FindFolder(sibling)->name == name)
            return STORE_E_ALREADYEXISTS;
    const fs::path before = store_->RelativeDirectory(id);
    const std::string oldName = folder->name;
    folder->name = name;
    const fs::path after = store_->RelativeDirectory(id);
    if (HRESULT result = store_->RenameDirectory(before, after); FAILED(result)) {
        folder->name = oldName;
        return result;
    }
    if (store_->Save())
        return S_OK;
    // The index still names the old directory: the files go back there.
    store_->RenameDirectory(after, before);
    folder->name = oldName;
    return E_FAIL;
}

HRESULT IStoreNamespace::MoveFolder(STOREFOLDERID id, STOREFOLDERID newParent, DWORD) {
    if (store_)
        store_->Refresh();
    if (!store_)
        return E_UNEXPECTED;
    Folder* folder = store_->FindFolder(id);
    if (folder == nullptr || store_->FindFolder(newParent) == nullptr)
        return STORE_E_NOTFOUND;
    if (folder->special != FOLDER_NOTSPECIAL || id <= FOLDERID_LOCAL_STORE)
        return E_ACCESSDENIED;
    if (newParent == id || store_->IsBelow(newParent, id))
        return E_INVALIDARG;
    const fs::path before = store_->RelativeDirectory(id);
    const STOREFOLDERID oldParent = folder->parent;
    folder->parent = store_->TopOf(newParent);
    const fs::path after = store_->RelativeDirectory(id);
    if (HRESULT result = store_->RenameDirectory(before, after); FAILED(result)) {
        folder->parent = oldParent;
        return result;
    }
    if (store_->Save())
        return S_OK;
    store_->RenameDirectory(after, before);
    folder->parent = oldParent;
    return E_FAIL;
}

HRESULT IStoreNamespace::DeleteFolder(STOREFOLDERID id, DWORD) {
    if (store_)
        store_->Refresh();
    if (!store_)
        return E_UNEXPECTED;
    if (HRESULT injected = Injected("DeleteFolder"); injected != S_OK)
        return injected;
    Folder* folder = store_->FindFolder(id);
    if (folder == nullptr)
        return STORE_E_NOTFOUND;
    if (folder->special != FOLDER_NOTSPECIAL || id <= FOLDERID_LOCAL_STORE)
        return E_ACCESSDENIED;
    Folder* deleted = store_->Special(FOLDER_DELETED);
    if (deleted != nullptr && !store_->IsBelow(id, deleted->id)) {
        const std::map<STOREFOLDERID, Folder> folders = store_->folders_;
        const MessageTable messages = store_->messages_;
        MailStore::Leftovers replaced;
        for (STOREFOLDERID sibling : store_->Children(deleted->id))
            if (store_->FindFolder(sibling)->name == folder->name)
                store_->ForgetFolder(sibling, replaced);
        if (HRESULT result = MoveFolder(id, deleted->id, 0); FAILED(result)) {
            store_->folders_ = folders;
            store_->messages_ = messages;
            return result;
        }
        store_->RemoveLeftovers(replaced);
        return S_OK;
    }
    return store_->Purge(
        [&](MailStore::Leftovers& leftovers) { store_->ForgetFolder(id, leftovers); });
}

HRESULT IStoreNamespace::GetFolderProps(STOREFOLDERID id, DWORD, FOLDERPROPS* props) {
    if (store_)
        store_->Refresh();
    if (!store_ || props == nullptr)
        return E_INVALIDARG;
    if (HRESULT injected = Injected("GetFolderProps"); injected != S_OK)
        return injected;
    Folder* folder = store_->FindFolder(id);
    if (folder == nullptr)
        return STORE_E_NOTFOUND;
    store_->FillProps(*folder, props);
    return S_OK;
}

HRESULT IStoreNamespace::GetFirstSubFolder(STOREFOLDERID id, FOLDERPROPS* props,
                                           HENUMSTORE* handle) {
    if (store_)
        store_->Refresh();
    if (!store_ || props == nullptr || handle == nullptr)
        return E_INVALIDARG;
    *handle = nullptr;
    if (store_->FindFolder(id) == nullptr)
        return STORE_E_NOTFOUND;
    auto* enumeration = new Enumeration{store_->Children(id), 0};
    *handle = enumeration;
    return GetNextSubFolder(enumeration, props);
}

HRESULT IStoreNamespace::GetNextSubFolder(HENUMSTORE handle, FOLDERPROPS* props) {
    auto* enumeration = static_cast<Enumeration*>(handle);
    if (enumeration == nullptr || props == nullptr)
        return E_INVALIDARG;
    while (enumeration->next < enumeration->ids.size()) {
        Folder* folder = store_->FindFolder(enumeration->ids[enumeration->next++]);
        if (folder == nullptr)
            continue;
        store_->FillProps(*folder, props);
        return S_OK;
    }
    // A folder the index could not name is missing: the listing is not whole.
    return store_->FoldersReadShort() ? STORE_E_INDEXDAMAGED : S_FALSE;
}

HRESULT IStoreNamespace::GetSubFolderClose(HENUMSTORE handle) {
    delete static_cast<Enumeration*>(handle);
    return S_OK;
}

// ---------------------------------------------------------------- folders

IStoreFolder::IStoreFolder(std::shared_ptr<MailStore> store, STOREFOLDERID folder)
    : store_(std::move(store)), folder_(folder) {}

HRESULT IStoreFolder::GetFolderProps(DWORD, FOLDERPROPS* props) {
    store_->Refresh();
    if (props == nullptr)
        return E_INVALIDARG;
    Folder* folder = store_->FindFolder(folder_);
    if (folder == nullptr)
        return STORE_E_NOTFOUND;
    store_->FillProps(*folder, props);
    return S_OK;
}

HRESULT IStoreFolder::GetMessageProps(MESSAGEID id, DWORD flags, MESSAGEPROPS* props) {
    store_->Refresh();
    if (props == nullptr)
        return E_INVALIDARG;
    Message* message = store_->FindMessage(folder_, id);
    if (message == nullptr)
        return STORE_E_NOTFOUND;
    store_->FillProps(*message, props, (flags & MSGPROPS_FAST) != 0);
    return S_OK;
}

HRESULT IStoreFolder::FreeMessageProps(MESSAGEPROPS* props) {
    if (props == nullptr)
        return E_INVALIDARG;
    CoTaskMemFree(props->pszSubject);
    props->pszSubject = nullptr;
    return S_OK;
}

HRESULT IStoreFolder::DeleteMessages(const MESSAGEIDLIST* list, DWORD, void*) {
    store_->Refresh();
    if (list == nullptr || (list->cMsgs > 0 && list->prgdwMsgId == nullptr))
        return E_INVALIDARG;
    if (HRESULT injected = Injected("DeleteMessages"); injected != S_OK)
        return injected;
    Folder* deleted = store_->Special(FOLDER_DELETED);
    const bool inDeletedItems = deleted != nullptr && store_->IsBelow(folder_, deleted->id);
    std::vector<MESSAGEID> purged;
    HRESULT result = S_OK;
    for (DWORD index = 0; index < list->cMsgs && SUCCEEDED(result); ++index) {
        Message* message = store_->FindMessage(folder_, list->prgdwMsgId[index]);
        if (message == nullptr)
            result = STORE_E_NOTFOUND;
        else if (inDeletedItems || deleted == nullptr)
            purged.push_back(message->id);
        else
            result = store_->MoveMessage(*message, deleted->id);
    }
    if (purged.empty())
        return result;
    // Those named before a failure go as they did before the failure.
    if (HRESULT purging = store_->Purge([&](MailStore::Leftovers& leftovers) {
            for (MESSAGEID id : purged)
                store_->ForgetMessage(id, leftovers);
        });
        FAILED(purging))
        return purging;
    return result;
}

HRESULT IStoreFolder::GetFirstMessage(DWORD flags, DWORD, MESSAGEID first, MESSAGEPROPS* props,
                                      HENUMSTORE* handle) {
    store_->Refresh();
    if (props == nullptr || handle == nullptr)
        return E_INVALIDARG;
    *handle = nullptr;
    std::vector<MESSAGEID> ids = store_->MessagesOf(folder_);
    if (first != MESSAGEID_FIRST)
        ids.erase(ids.begin(), std::lower_bound(ids.begin(), ids.end(), first));
    if (ids.empty())
        return store_->ReadShort(folder_) ? STORE_E_INDEXDAMAGED : E_FAIL;
    // The walk keeps the properties its first call asked for.
    auto* enumeration = new Enumeration{std::move(ids), 0, (flags & MSGPROPS_FAST) != 0};
    *handle = enumeration;
    return GetNextMessage(enumeration, flags, props);
}

HRESULT IStoreFolder::GetNextMessage(HENUMSTORE handle, DWORD flags, MESSAGEPROPS* props) {
    auto* enumeration = static_cast<Enumeration*>(handle);
    if (enumeration == nullptr || props == nullptr)
        return E_INVALIDARG;
    while (enumeration->next < enumeration->ids.size()) {
        Message* message = store_->FindMessage(folder_, enumeration->ids[enumeration->next++]);
        if (message == nullptr)
            continue;
        store_->FillProps(*message, props, enumeration->fast || (flags & MSGPROPS_FAST) != 0);
        return S_OK;
    }
    return store_->ReadShort(folder_) ? STORE_E_INDEXDAMAGED : S_FALSE;
}

HRESULT IStoreFolder::GetMessageClose(HENUMSTORE handle) {
    delete static_cast<Enumeration*>(handle);
    return S_OK;
}

HRESULT IStoreFolder::OpenMessage(MESSAGEID id, const IID& iid, void** object) {
    store_->Refresh();
    if (object == nullptr)
        return E_INVALIDARG;
    const std::string file = store_->FileOf(folder_, id);
    const std::optional<std::string> read = file.empty() ? std::nullopt : ReadMessageFile(file);
    if (!read)
        return STORE_E_NOTFOUND;
    const std::string& bytes = *read;
    if (iid == mime::IID_IStream) {
        *object = new IStream(bytes);
        return S_OK;
    }
    if (!(iid == mime::IID_IMimeMessage))
        return E_NOINTERFACE;
    IMimeMessage* parsed = nullptr;
    if (HRESULT result = mime::LoadMimeMessage(bytes, &parsed); FAILED(result))
        return result;
    // A message changed in place goes back into its file under its number.
    parsed->SetCommitTarget([store = store_, folder = folder_, id](const std::string& changed) {
        Message* stored = store->FindMessage(folder, id);
        if (stored == nullptr)
            return STORE_E_NOTFOUND;
        if (ReplaceFileContents(store->PathOf(*stored), changed) != ReplacingFile::Outcome::Done)
            return E_FAIL;
        return S_OK;
    });
    *object = parsed;
    return S_OK;
}

HRESULT IStoreFolder::OpenMessageHeader(MESSAGEID id, IMimeMessage** header) {
    store_->Refresh();
    if (header == nullptr)
        return E_INVALIDARG;
    *header = nullptr;
    const std::string file = store_->FileOf(folder_, id);
    const std::optional<std::string> block = file.empty() ? std::nullopt : ReadHeaderBlock(file);
    if (!block)
        return STORE_E_NOTFOUND;
    IMimeMessage* parsed = nullptr;
    if (HRESULT result = mime::LoadMimeHeader(*block, &parsed); FAILED(result))
        return result;
    if (!parsed->IsSingleTextPart()) {
        parsed->Release();
        return S_FALSE;
    }
    *header = parsed;
    return S_OK;
}

HRESULT IStoreFolder::SaveMessage(const IID& iid, void* message, DWORD, MESSAGEID* newId) {
    store_->Refresh();
    if (message == nullptr || newId == nullptr || !(iid == mime::IID_IMimeMessage))
        return E_INVALIDARG;
    if (HRESULT injected = Injected("SaveMessage"); injected != S_OK)
        return injected;
    auto* mimeMessage = static_cast<IMimeMessage*>(message);
    if (HRESULT result = mimeMessage->Commit(mime::COMMIT_ONLYIFDIRTY); FAILED(result))
        return result;
    IStream* source = nullptr;
    if (HRESULT result = mimeMessage->GetMessageSource(&source, 0); FAILED(result))
        return result;
    const std::string bytes = source->Bytes();
    source->Release();
    return store_->StoreMessage(folder_, bytes, 0, newId);
}

HRESULT IStoreFolder::MarkMessagesAsRead(BOOL read, DWORD, const MESSAGEIDLIST* list) {
    store_->Refresh();
    if (list == nullptr)
        return E_INVALIDARG;
    for (DWORD index = 0; index < list->cMsgs; ++index) {
        Message* message = store_->FindMessage(folder_, list->prgdwMsgId[index]);
        if (message == nullptr)
            return STORE_E_NOTFOUND;
        store_->messages_.SetState(*message, read ? message->state & ~MSG_UNREAD
                                                  : message->state | MSG_UNREAD);
    }
    return store_->Save() ? S_OK : E_FAIL;
}

HRESULT IStoreFolder::SetFlags(const MESSAGEIDLIST* list, DWORD state, DWORD mask,
                               DWORD* newState) {
    store_->Refresh();
    if (list == nullptr)
        return E_INVALIDARG;
    for (DWORD index = 0; index < list->cMsgs; ++index) {
        Message* message = store_->FindMessage(folder_, list->prgdwMsgId[index]);
        if (message == nullptr)
            return STORE_E_NOTFOUND;
        store_->messages_.SetState(*message, (message->state & ~mask) | (state & mask));
        if (newState != nullptr)
            *newState = message->state;
    }
    return store_->Save() ? S_OK : E_FAIL;
}

void InjectStoreFailure(const std::string& method, HRESULT error, unsigned count) {
    std::lock_guard<std::mutex> guard(failuresLock);
    failures[method] = {error, count};
}

std::size_t MessageRecordSteps() {
    return recordSteps.load();
}

std::size_t MessageBytesRead() {
    return bytesRead.load();
}

DWORD PriorityOf(IMimeMessage* message) {
    mime::PROPVARIANT value;
    if (message == nullptr || message->GetProp("X-Priority", 0, &value) != S_OK)
        return 3;
    const int priority = std::atoi(value.pszVal);
    mime::PropVariantClear(&value);
    return priority <= 2 && priority >= 1 ? 1 : priority >= 4 ? 5 : 3;
}

std::size_t MessageFileReads() {
    return fileReads.load();
}

std::size_t IndexBytesWritten() {
    return indexBytesWritten.load();
}

void ClearStoreFailures() {
    std::lock_guard<std::mutex> guard(failuresLock);
    failures.clear();
}

} // namespace platform::winmail
