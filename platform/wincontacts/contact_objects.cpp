// The contact manager, its collection, the contact object and the file stream.

#include "platform/files/replacing_file.h"
#include "platform/text/encoding.h"
#include "platform/wincontacts/contact_document.h"
#include "platform/wincontacts/contacts.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace platform::wincontacts {

namespace {

namespace fs = std::filesystem;

struct InjectedFailure {
    HRESULT result = S_OK;
    int passes = 0;
};

struct FailureTable {
    std::mutex lock;
    std::map<ContactCall, InjectedFailure> failures;
};

FailureTable& Failures() {
    static FailureTable table;
    return table;
}

std::atomic<std::size_t> fileLoads{0};

// S_OK, or the injected failure of this call when its turn has come.
HRESULT Injected(ContactCall call) {
    FailureTable& table = Failures();
    std::lock_guard guard(table.lock);
    const auto found = table.failures.find(call);
    if (found == table.failures.end())
        return S_OK;
    if (found->second.passes-- > 0)
        return S_OK;
    const HRESULT result = found->second.result;
    table.failures.erase(found);
    return result;
}

// Copies text and its terminating zero into a caller's buffer.
HRESULT CopyOut(const std::u16string& text, LPWSTR buffer, DWORD capacity, DWORD* needed) {
    const DWORD length = static_cast<DWORD>(text.size() + 1);
    if (needed)
        *needed = length;
    if (!buffer || capacity < length)
        return E_CONTACT_BUFFER_TOO_SMALL;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return S_OK;
}

std::u16string TextOf(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

using platform::SingleInterfaceObject;

class FileStream : public SingleInterfaceObject<IStream, IID_IStream> {
public:
    FileStream(fs::path target, bool replace)
        : target_(target), file_(std::move(target)), replace_(replace) {}
    // The file takes its name complete: in place of the old one when asked
    // to replace it, else only when no file took the name meanwhile.
    ~FileStream() override { Commit(0); }

    // Also done by the last Release; a caller that must know the outcome
    // commits first.
    HRESULT Commit(DWORD) override {
        if (committed_)
            return outcome_;
        committed_ = true;
        if (failed_ || !file_.valid())
            return outcome_ = STG_E_WRITEFAULT;
        const ReplacingFile::Outcome placed =
            replace_ ? file_.Commit() : file_.CommitWithoutReplacing(target_);
        if (placed == ReplacingFile::Outcome::NameTaken)
            return outcome_ = E_CONTACT_FILE_EXISTS;
        return outcome_ = placed == ReplacingFile::Outcome::Done ? S_OK : STG_E_WRITEFAULT;
    }

    HRESULT Read(void*, ULONG, ULONG* read) override {
        if (read)
            *read = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
        if (written)
            *written = 0;
        if (const HRESULT injected = Injected(ContactCall::StreamWrite); FAILED(injected)) {
            failed_ = true;
            return injected;
        }
        const std::size_t done = file_.Write(buffer, size);
        if (written)
            *written = static_cast<ULONG>(done);
        if (done != size) {
            failed_ = true;
            return STG_E_WRITEFAULT;
        }
        return S_OK;
    }
    bool valid() const { return file_.valid(); }

private:
    fs::path target_;
    ReplacingFile file_;
    bool replace_ = false;
    bool failed_ = false;
    bool committed_ = false;
    HRESULT outcome_ = S_OK;
};

class PropertyCollection
    : public SingleInterfaceObject<IContactPropertyCollection, IID_IContactPropertyCollection> {
public:
    explicit PropertyCollection(std::vector<ContactProperty> properties)
        : properties_(std::move(properties)) {}

    HRESULT Reset() override {
        position_ = -1;
        return S_OK;
    }
    HRESULT Next() override {
        if (position_ + 1 >= static_cast<int>(properties_.size())) {
            position_ = static_cast<int>(properties_.size());
            return S_FALSE;
        }
        ++position_;
        return S_OK;
    }
    HRESULT GetPropertyName(LPWSTR name, DWORD capacity, DWORD* needed) override {
        if (!Current())
            return E_UNEXPECTED;
        return CopyOut(Current()->name, name, capacity, needed);
    }
    HRESULT GetPropertyType(DWORD* type) override {
        if (!type)
            return E_POINTER;
        if (!Current())
            return E_UNEXPECTED;
        *type = Current()->type;
        return S_OK;
    }

private:
    const ContactProperty* Current() const {
        if (position_ < 0 || position_ >= static_cast<int>(properties_.size()))
            return nullptr;
        return &properties_[static_cast<std::size_t>(position_)];
    }

    std::vector<ContactProperty> properties_;
    int position_ = -1;
};

class ContactObject : public IContact,
                      public IContactProperties,
                      public IPersistFile,
                      public IPersistStreamInit {
public:
    HRESULT QueryInterface(REFGUID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IContact)
            *object = static_cast<IContact*>(this);
        else if (iid == IID_IContactProperties)
            *object = static_cast<IContactProperties*>(this);
        else if (iid == IID_IPersistFile)
            *object = static_cast<IPersistFile*>(this);
        else if (iid == IID_IPersistStreamInit)
            *object = static_cast<IPersistStreamInit*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return references_.Add(); }
    ULONG Release() override {
        const ULONG left = references_.Drop();
        if (left == 0)
            delete this;
        return left;
    }

    // IContact
    HRESULT GetPath(LPWSTR path, DWORD capacity, DWORD* needed) override {
        return CopyOut(path_, path, capacity, needed);
    }
    HRESULT CommitChanges(DWORD) override {
        if (path_.empty() || !writable_)
            return STG_E_ACCESSDENIED;
        if (const HRESULT read = Read(); FAILED(read))
            return read;
        if (const HRESULT injected = Injected(ContactCall::Commit); FAILED(injected))
            return injected;
        // The old file stays whole until the new one is complete.
        const auto outcome = ReplaceFileContents(fs::path(path_), document_.Text());
        return outcome == ReplacingFile::Outcome::Done ? S_OK : STG_E_WRITEFAULT;
    }

    // IContactProperties
    HRESULT GetString(LPCWSTR name, DWORD, LPWSTR value, DWORD capacity, DWORD* needed) override {
        std::u16string text;
        HRESULT result = Read();
        if (SUCCEEDED(result))
            result = document_.GetString(TextOf(name), text);
        if (FAILED(result)) {
            if (needed)
                *needed = 0;
            if (value && capacity > 0)
                value[0] = 0;
            return result;
        }
        return CopyOut(text, value, capacity, needed);
    }
    HRESULT SetString(LPCWSTR name, DWORD, LPCWSTR value) override {
        if (const HRESULT read = Read(); FAILED(read))
            return read;
        return document_.SetString(TextOf(name), TextOf(value));
    }
    HRESULT GetLabels(LPCWSTR node, DWORD, LPWSTR labels, DWORD capacity, DWORD* needed) override {
        if (const HRESULT read = Read(); FAILED(read))
            return read;
        std::vector<std::u16string> list;
        if (const HRESULT result = document_.GetLabels(TextOf(node), list); FAILED(result))
            return result;
        std::u16string joined;
        for (const std::u16string& label : list)
            joined += label + u'\0';
        // CopyOut adds the zero that ends the list.
        return CopyOut(joined, labels, capacity, needed);
    }
    HRESULT SetLabels(LPCWSTR node, DWORD, DWORD count, LPCWSTR* labels) override {
        if (count > 0 && !labels)
            return E_POINTER;
        if (const HRESULT read = Read(); FAILED(read))
            return read;
        std::vector<std::u16string> list;
        for (DWORD i = 0; i < count; ++i)
            list.push_back(TextOf(labels[i]));
        return document_.SetLabels(TextOf(node), list);
    }
    HRESULT CreateArrayNode(LPCWSTR collection, DWORD, BOOL append, LPWSTR node, DWORD capacity,
                            DWORD* needed) override {
        if (!append)
            return E_INVALIDARG; // only appending is offered
        if (const HRESULT read = Read(); FAILED(read))
            return read;
        std::u16string name;
        if (const HRESULT result = document_.CreateArrayNode(TextOf(collection), name);
            FAILED(result))
            return result;
        return node ? CopyOut(name, node, capacity, needed) : S_OK;
    }
    HRESULT DeleteProperty(LPCWSTR name, DWORD) override {
        if (const HRESULT read = Read(); FAILED(read))
            return read;
        return document_.DeleteProperty(TextOf(name));
    }
    HRESULT GetPropertyCollection(IContactPropertyCollection** collection, DWORD, LPCWSTR,
                                  DWORD, LPCWSTR*, BOOL) override {
        if (!collection)
            return E_POINTER;
        *collection = nullptr;
        if (const HRESULT read = Read(); FAILED(read))
            return read;
        *collection = new PropertyCollection(document_.Properties());
        return S_OK;
    }

    // IPersistFile
    HRESULT Load(LPCWSTR path, DWORD mode) override {
        if (const HRESULT injected = Injected(ContactCall::Load); FAILED(injected))
            return injected;
        ++fileLoads;
        const std::u16string file = TextOf(path);
        unread_ = false;
        if (const HRESULT result = document_.LoadFile(fs::path(file)); FAILED(result))
            return result;
        path_ = file;
        writable_ = (mode & (STGM_WRITE | STGM_READWRITE)) != 0;
        return S_OK;
    }

    // A contact of the collection: its file is read when the contact is
    // first looked into, so walking the collection for the contacts of one
    // folder reads no other file. A file that does not read as a contact
    // answers that failure to every call that needs its content.
    void Bind(std::u16string path) {
        path_ = std::move(path);
        writable_ = false;
        unread_ = true;
    }

    // IPersistStreamInit
    HRESULT InitNew() override {
        document_.InitNew();
        unread_ = false;
        path_.clear();
        writable_ = false;
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        if (!stream)
            return E_POINTER;
        if (const HRESULT read = Read(); FAILED(read))
            return read;
        const std::string text = document_.Text();
        ULONG written = 0;
        const HRESULT result =
            stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
        if (FAILED(result))
            return result;
        return written == text.size() ? S_OK : STG_E_WRITEFAULT;
    }

private:
    HRESULT Read() {
        if (!unread_)
            return readResult_;
        unread_ = false;
        ++fileLoads;
        readResult_ = document_.LoadFile(fs::path(path_));
        return readResult_;
    }

    ContactDocument document_;
    std::u16string path_;
    bool writable_ = false;
    bool unread_ = false;
    HRESULT readResult_ = S_OK;
    ComReferenceCount references_;
};

HRESULT MakeContact(REFGUID iid, void** object) {
    if (const HRESULT injected = Injected(ContactCall::ContactCreate); FAILED(injected))
        return injected;
    auto* contact = new ContactObject;
    const HRESULT result = contact->QueryInterface(iid, object);
    contact->Release();
    return result;
}

fs::path ProfileFolder() {
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile)
        return fs::path(profile);
    const char* home = std::getenv("HOME");
    return home ? fs::path(home) : fs::path();
}

class ContactCollection : public SingleInterfaceObject<IContactCollection, IID_IUnknown> {
public:
    explicit ContactCollection(std::vector<fs::path> files) : files_(std::move(files)) {}

    HRESULT Reset() override {
        position_ = -1;
        return S_OK;
    }
    HRESULT Next() override {
        if (position_ + 1 >= static_cast<int>(files_.size()))
            return S_FALSE;
        ++position_;
        return S_OK;
    }
    // The contact of the current file, read when it is first looked into.
    HRESULT GetCurrent(IContact** contact) override {
        if (!contact)
            return E_POINTER;
        *contact = nullptr;
        if (position_ < 0 || position_ >= static_cast<int>(files_.size()))
            return E_UNEXPECTED;
        if (const HRESULT injected = Injected(ContactCall::Load); FAILED(injected))
            return injected;
        auto* object = new ContactObject;
        object->Bind(files_[static_cast<std::size_t>(position_)].u16string());
        *contact = static_cast<IContact*>(object);
        return S_OK;
    }

private:
    std::vector<fs::path> files_;
    int position_ = -1;
};

class ContactManager : public SingleInterfaceObject<IContactManager, IID_IContactManager> {
public:
    HRESULT Initialize(LPCWSTR application, LPCWSTR version) override {
        if (!application || !version || !*application)
            return E_INVALIDARG;
        initialised_ = true;
        return S_OK;
    }
    // Every ".contact" file under the Contacts folder, sub-folders included,
    // in path order; links are not followed.
    HRESULT GetContactCollection(IContactCollection** collection) override {
        if (!collection)
            return E_POINTER;
        *collection = nullptr;
        if (!initialised_)
            return E_UNEXPECTED;
        std::vector<fs::path> files;
        std::error_code error;
        const fs::path root = ProfileFolder() / "Contacts";
        for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_regular_file(error) && it->path().extension() == ".contact")
                files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        *collection = new ContactCollection(std::move(files));
        return S_OK;
    }

private:
    bool initialised_ = false;
};

std::once_flag registered;

} // namespace

void RegisterContactClasses() {
    std::call_once(registered, [] {
        RegisterComClass(CLSID_ContactManager, [](REFGUID iid, void** object) -> HRESULT {
            if (const HRESULT injected = Injected(ContactCall::ManagerCreate); FAILED(injected))
                return injected;
            auto* manager = new ContactManager;
            const HRESULT result = manager->QueryInterface(iid, object);
            manager->Release();
            return result;
        });
        RegisterComClass(CLSID_Contact, MakeContact);
    });
}

std::size_t ContactFileLoads() { return fileLoads; }

void InjectFailure(ContactCall call, HRESULT result, int passes) {
    FailureTable& table = Failures();
    std::lock_guard guard(table.lock);
    table.failures[call] = {result, passes};
}

void ClearInjectedFailures() {
    FailureTable& table = Failures();
    std::lock_guard guard(table.lock);
    table.failures.clear();
}

} // namespace platform::wincontacts

HRESULT SHCreateStreamOnFileEx(LPCWSTR path, DWORD mode, DWORD, BOOL create, IStream*,
                               IStream** stream) {
    using namespace platform::wincontacts;
    if (!stream || !path)
        return E_POINTER;
    *stream = nullptr;
    if ((mode & (STGM_WRITE | STGM_READWRITE)) == 0)
        return E_INVALIDARG; // only writing streams are offered
    if (const HRESULT injected = Injected(ContactCall::StreamCreate); FAILED(injected))
        return injected;
    const std::filesystem::path target{std::u16string(path)};
    std::error_code error;
    if (create && (mode & STGM_CREATE) == 0 && std::filesystem::exists(target, error))
        return E_CONTACT_FILE_EXISTS;
    if (!std::filesystem::is_directory(target.parent_path(), error))
        return E_CONTACT_PATH_NOT_FOUND;
    auto* file = new FileStream(target, (mode & STGM_CREATE) != 0);
    if (!file->valid()) {
        file->Release();
        return STG_E_ACCESSDENIED;
    }
    *stream = file;
    return S_OK;
}

BOOL SHGetSpecialFolderPathW(void*, LPWSTR path, int folder, BOOL) {
    constexpr int kProfile = 0x28;
    if (!path || folder != kProfile)
        return FALSE;
    const std::u16string profile = platform::wincontacts::ProfileFolder().u16string();
    if (profile.empty() || profile.size() >= 260)
        return FALSE;
    std::copy(profile.begin(), profile.end(), path);
    path[profile.size()] = 0;
    return TRUE;
}
