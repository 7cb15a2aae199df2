/*
 * Drives the address-book library as a program would, through the WABOpen export of the loaded
 * module, and checks the results through MAPI interfaces and in the files on disk. The fixture
 * holds one open book; its helpers open entries, list tables and create entries from templates,
 * while WabBuilder prepares files and looks into the open state. Changes go to a journal beside
 * the file and the whole file is written at release, so what a test finds on disk depends on
 * whether it closed the book first. The later tests kill processes, limit file sizes and count
 * work per contact.
 */
#include "platform/wab/wab.h"
#include "platform/wab/wab_builder.h"

#include "platform/files/file_journal.h"
#include "platform/files/test_support/child_process.h"
#include "platform/mapi/mapi_profile.h"
#include "platform/registry/registry.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/text/encoding.h"
#include "platform/win32/last_error.h"
#include "platform/win32/modules.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace platform::wab {
namespace {

using mapi::EntryIdBytes;

// The default value of the library's key, as programs read it.
std::optional<std::u16string> RegisteredLibraryPath() {
    HKEY key = nullptr;
    // A missing key gives no value at all, which callers can tell from a key whose value is empty.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWabDllPathKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char16_t buffer[1024] = {};
    // One character less than the buffer holds, 2046 of 2048 bytes. The buffer starts zeroed, so
    // the text read is terminated even if the stored value is not.
    DWORD size = sizeof(buffer) - sizeof(char16_t);
    const LONG result = RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    // Closed before the result is looked at, so that both outcomes give the key back.
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return std::nullopt;
    return std::u16string(buffer);
}

// Loads the module for each test and takes its entry point by name, so nothing here links to
// WABOpen directly. At most one book is held at a time, in book_ and object_, and opening another
// releases it.
class WabOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Puts the default address-book file under the temporary folder, and must be set before a
        // test opens anything.
        environment_.Set("XDG_DATA_HOME", folder_.Narrow("data"));
        WabBuilder::ClearFailures();
        module_ = LoadLibraryW(Utf8ToUtf16(WAB_MODULE_PATH).c_str());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use open_
        // without checking it.
        ASSERT_NE(module_, nullptr);
        open_ = reinterpret_cast<LPWABOPEN>(GetProcAddress(module_, "WABOpen"));
        ASSERT_NE(open_, nullptr);
    }
    void TearDown() override {
        // The objects came from the module, so they are released before it is unloaded.
        Close();
        WabBuilder::ClearFailures();
        FreeLibrary(module_);
    }

    // Releases the earlier book first. A test that reopens a file therefore reads what the release
    // left on disk and does not join a book it still holds.
    HRESULT Open(const std::string& fileName, ULONG flags = WAB_ENABLE_PROFILES) {
        Close();
        // Kept in a member because szFileName needs writable characters that last through the
        // call.
        name_ = fileName;
        WAB_PARAM param{};
        param.cbSize = 32;
        param.szFileName = name_.data();
        param.ulFlags = flags;
        return open_(&book_, &object_, &param, 0);
    }
    // Clears both pointers, so calling it again, as TearDown does, releases nothing twice.
    void Close() {
        if (book_)
            book_->Release();
        if (object_)
            object_->Release();
        book_ = nullptr;
        object_ = nullptr;
    }

    // Opens an entry of the address book; the test releases it.
    template <class Interface> Interface* OpenEntry(const EntryIdBytes& id, ULONG flags = MAPI_BEST_ACCESS,
                                                    ULONG* type = nullptr) {
        // The interface takes a non-const id, hence the copy. An empty id has size 0 and opens the
        // root, which is what the tests mean by {}.
        EntryIdBytes copy = id;
        ULONG objectType = 0;
        LPUNKNOWN object = nullptr;
        EXPECT_EQ(book_->OpenEntry(ULONG(copy.size()), reinterpret_cast<LPENTRYID>(copy.data()), nullptr,
                                   flags, &objectType, &object),
                  S_OK);
        if (type)
            *type = objectType;
        // Only a cast: no other interface is asked for, so the caller must name the one that fits
        // the entry. The single reference passes to the caller.
        return reinterpret_cast<Interface*>(object);
    }

    EntryIdBytes PersonalAddressBookOfBook() {
        ULONG size = 0;
        LPENTRYID id = nullptr;
        EXPECT_EQ(book_->GetPAB(&size, &id), S_OK);
        // The bytes are copied before the buffer the library allocated is freed.
        EntryIdBytes bytes = mapi::ToBytes(size, id);
        MAPIFreeBuffer(id);
        return bytes;
    }

    // The display names of a table's rows, read wide.
    static std::vector<std::u16string> NamesIn(LPMAPITABLE table) {
        // Takes over the caller's reference to the table and releases it at the end, so a table
        // can be passed straight in and forgotten.
        std::vector<std::u16string> names;
        SizedSPropTagArray(1, columns) = {1, {PR_DISPLAY_NAME_W}};
        LPSRowSet rows = nullptr;
        EXPECT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows),
                  S_OK);
        // The expectation above does not stop the function, so rows may still be null here. A row
        // without a wide name is listed as "?", which keeps the number of rows visible.
        for (ULONG i = 0; rows && i < rows->cRows; ++i)
            names.push_back(PROP_TYPE(rows->aRow[i].lpProps[0].ulPropTag) == PT_UNICODE
                                ? std::u16string(rows->aRow[i].lpProps[0].Value.lpszW)
                                : u"?");
        FreeProws(rows);
        table->Release();
        return names;
    }

    // Adds MAPI_UNICODE to the flags, since NamesIn reads wide names. The flags given decide which
    // folders are shown.
    std::vector<std::u16string> Hierarchy(ULONG flags) {
        IABContainer* root = OpenEntry<IABContainer>({});
        LPMAPITABLE table = nullptr;
        EXPECT_EQ(root->GetHierarchyTable(flags | MAPI_UNICODE, &table), S_OK);
        // The table holds its own reference to what it needs, so the container can go before the
        // rows are read.
        root->Release();
        return NamesIn(table);
    }

    // The counterpart of Hierarchy for entries. It opens the container anew on each call, so a
    // list shows the state at that moment.
    std::vector<std::u16string> Contents(const EntryIdBytes& container, ULONG flags) {
        IABContainer* opened = OpenEntry<IABContainer>(container);
        LPMAPITABLE table = nullptr;
        EXPECT_EQ(opened->GetContentsTable(flags | MAPI_UNICODE, &table), S_OK);
        opened->Release();
        return NamesIn(table);
    }

    // A new entry from one of the container's templates, named and saved.
    HRESULT CreateNamed(const EntryIdBytes& container, ULONG templateTag, const std::u16string& name,
                        ULONG createFlags = CREATE_CHECK_DUP_STRICT) {
        // Fetches the template's id from the container, creates an entry from it, names it and
        // saves it. The first step that fails gives the result, so a test sees a collision
        // whichever call reports it.
        IABContainer* opened = OpenEntry<IABContainer>(container);
        ULONG count = 0;
        LPSPropValue value = nullptr;
        SizedSPropTagArray(1, tags) = {1, {templateTag}};
        // Asking for a property the container lacks gives the warning MAPI_W_ERRORS_RETURNED, with
        // an error in the value's place. That value must not be read as an id.
        HRESULT result = opened->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &value);
        if (result == S_OK) {
            LPMAPIPROP entry = nullptr;
            result = opened->CreateEntry(value->Value.bin.cb, reinterpret_cast<LPENTRYID>(value->Value.bin.lpb),
                                         createFlags, &entry);
            if (result == S_OK) {
                SPropValue property{};
                property.ulPropTag = PR_DISPLAY_NAME_W;
                // SetProps only reads the text; the cast is there because the union has no const
                // member.
                property.Value.lpszW = const_cast<LPWSTR>(name.c_str());
                result = entry->SetProps(1, &property, nullptr);
                if (result == S_OK)
                    result = entry->SaveChanges(KEEP_OPEN_READWRITE);
                entry->Release();
            }
        } else if (result == MAPI_W_ERRORS_RETURNED) {
            // The container offers no such template. Turning the warning into an error lets tests
            // tell this from a failed creation.
            result = MAPI_E_NOT_FOUND;
        }
        // Not before this point, since the template id passed to CreateEntry lies in this buffer.
        MAPIFreeBuffer(value);
        opened->Release();
        return result;
    }

    // Declared first and so destroyed last, after the environment and the test registry have been
    // put back.
    tvn::testfiles::TemporaryFolder folder_;
    tvn::testfiles::ScopedEnvironment environment_;
    ScopedTestRegistry registry_;
    HMODULE module_ = nullptr;
    LPWABOPEN open_ = nullptr;
    LPADRBOOK book_ = nullptr;
    LPWABOBJECT object_ = nullptr;
    std::string name_;
};

TEST_F(WabOpenTest, TheRegistryLeadsToTheModuleAndItsExport) {
    EXPECT_FALSE(RegisteredLibraryPath()) << "no key before registering";
    WabBuilder::RegisterLibrary();
    const auto path = RegisteredLibraryPath();
    ASSERT_TRUE(path);
    // Compares the files themselves and not the spelling of their paths.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(*path), std::filesystem::path(WAB_MODULE_PATH)));
    HMODULE module = LoadLibraryW(path->c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "WABOpen"), nullptr);
    FreeLibrary(module);

    // An empty value names the system's library, which is not here.
    WabBuilder::RegisterLibrary(u"");
    EXPECT_EQ(RegisteredLibraryPath(), std::u16string());
    EXPECT_EQ(LoadLibraryW(kWabDefaultLibrary), nullptr);
    // Read directly after the failed load, before another call can set a different error.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));

    // A module without the export: the run-time library itself.
    const std::u16string runtime = (ModulePath().parent_path() / "libtessaro_platform.so").u16string();
    WabBuilder::RegisterLibrary(runtime);
    // This module loads, so the failure comes one step later, when the export is looked up, and
    // with an error code of its own. A program can thus tell a missing library from an unsuitable
    // one.
    HMODULE other = LoadLibraryW(RegisteredLibraryPath()->c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetProcAddress(other, "WABOpen"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    FreeLibrary(other);

    WabBuilder::RemoveLibraryKey();
    EXPECT_FALSE(RegisteredLibraryPath());
}

TEST_F(WabOpenTest, AnEmptyNameOpensTheUsersDefaultFileMadeWithTheRootAndThePersonalAddressBook) {
    const auto file = DefaultAddressBookFile();
    // Shows that the redirected data folder is in effect before anything is opened there.
    EXPECT_EQ(file.parent_path(), folder_.path() / "data" / "Microsoft" / "Address Book");
    ASSERT_EQ(Open(""), S_OK);
    ASSERT_NE(book_, nullptr);
    ASSERT_NE(object_, nullptr);
    EXPECT_TRUE(std::filesystem::exists(file));
    ULONG type = 0;
    // The type is reported apart from the object, so a container is recognised before its
    // interface is used.
    IABContainer* pab = OpenEntry<IABContainer>(PersonalAddressBookOfBook(), MAPI_BEST_ACCESS, &type);
    EXPECT_EQ(type, ULONG(MAPI_ABCONT));
    pab->Release();
    IABContainer* root = OpenEntry<IABContainer>({}, MAPI_BEST_ACCESS, &type);
    EXPECT_EQ(type, ULONG(MAPI_ABCONT));
    root->Release();
    EXPECT_EQ(Contents({}, 0), std::vector<std::u16string>{u"Shared Contacts"});

    // A null parameter opens the same file.
    Close();
    ASSERT_EQ(open_(&book_, &object_, nullptr, 0), S_OK);
    // The open state is found under the default file's name, and its root is the one stored in
    // that file, so a null parameter block led to the same book.
    EXPECT_EQ(WabBuilder(WabBuilder::OpenFile(file)).Root(), WabBuilder::Load(file)->Root());
}

TEST_F(WabOpenTest, FoldersShowByProfileModeAndThePersonalAddressBookHoldsTheWholeProfile) {
    WabBuilder wab;
    // Friends and Work are added in this order, and the listings below expect it. Folders()[0] is
    // Friends and Folders()[1] is Work.
    const EntryIdBytes friends = wab.AddFolder(u"Friends");
    wab.AddFolder(u"Work");
    wab.AddMailUser(wab.PersonalAddressBook(), {mapi::TextProperty(PR_DISPLAY_NAME_W, u"Ann")});
    wab.AddMailUser(friends, {mapi::TextProperty(PR_DISPLAY_NAME_W, u"Bob")});
    const auto file = folder_.path() / "book.wab";
    ASSERT_TRUE(wab.Save(file));

    ASSERT_EQ(Open(file.string()), S_OK);
    const EntryIdBytes pab = PersonalAddressBookOfBook();
    // WAB_LOCAL_CONTAINERS leaves just the user's folders; without it, Shared Contacts comes
    // first.
    EXPECT_EQ(Hierarchy(WAB_LOCAL_CONTAINERS), (std::vector<std::u16string>{u"Friends", u"Work"}));
    EXPECT_EQ(Hierarchy(0), (std::vector<std::u16string>{u"Shared Contacts", u"Friends", u"Work"}));
    EXPECT_EQ(Contents({}, WAB_LOCAL_CONTAINERS),
              (std::vector<std::u16string>{u"Shared Contacts", u"Friends", u"Work"}));
    // By itself the container lists the entry filed in it, Ann. WAB_PROFILE_CONTENTS adds Bob from
    // the Friends folder.
    EXPECT_EQ(Contents(pab, 0), std::vector<std::u16string>{u"Ann"});
    EXPECT_EQ(Contents(pab, WAB_PROFILE_CONTENTS), (std::vector<std::u16string>{u"Ann", u"Bob"}));
    // The flag widens the personal address book and not an ordinary folder, which still lists just
    // its own entry.
    EXPECT_EQ(Contents(friends, WAB_PROFILE_CONTENTS), std::vector<std::u16string>{u"Bob"});

    // A contact shown in a second folder is listed there and once in the whole profile.
    Close();
    // The file is edited with the book closed; a book still open would go on showing the state it
    // had read.
    auto loaded = WabBuilder::Load(file);
    // Shows Bob, the first entry of Friends, in Work as well. It is the same entry in two lists
    // and not a copy, so the whole profile must still name him once.
    loaded->AddToFolder(loaded->Folders()[1], loaded->Entries(friends)[0]);
    ASSERT_TRUE(loaded->Save(file));
    ASSERT_EQ(Open(file.string()), S_OK);
    EXPECT_EQ(Contents(loaded->Folders()[1], 0), std::vector<std::u16string>{u"Bob"});
    EXPECT_EQ(Contents(pab, WAB_PROFILE_CONTENTS), (std::vector<std::u16string>{u"Ann", u"Bob"}));
    IABContainer* work = OpenEntry<IABContainer>(loaded->Folders()[1], MAPI_MODIFY);
    // SBinary points at bytes it does not own, so this copy has to live until DeleteEntries
    // returns.
    EntryIdBytes bob = loaded->Entries(friends)[0];
    SBinary binary{ULONG(bob.size()), bob.data()};
    ENTRYLIST list{1, &binary};
    // Deleting through Work takes Bob out of that list. His own folder, Friends, still has him, as
    // the two checks after it show.
    EXPECT_EQ(work->DeleteEntries(&list, 0), S_OK);
    work->Release();
    EXPECT_TRUE(Contents(loaded->Folders()[1], 0).empty());
    EXPECT_EQ(Contents(friends, 0), std::vector<std::u16string>{u"Bob"}) << "kept where it is";

    // Without WAB_ENABLE_PROFILES the folders are not shown, and the personal address book lists
    // the entries of all of them unasked, so Bob stays within reach.
    ASSERT_EQ(Open(file.string(), 0), S_OK);
    EXPECT_EQ(Hierarchy(WAB_LOCAL_CONTAINERS), std::vector<std::u16string>{u"Shared Contacts"});
    EXPECT_EQ(Contents({}, 0), std::vector<std::u16string>{u"Shared Contacts"});
    EXPECT_EQ(Contents(pab, 0), (std::vector<std::u16string>{u"Ann", u"Bob"}));
}

TEST_F(WabOpenTest, EntriesComeFromTheTemplatesAndTakenNamesCollide) {
    WabBuilder wab;
    // The second argument makes the folder read-only.
    const EntryIdBytes locked = wab.AddFolder(u"Locked", true);
    const auto file = folder_.path() / "book.wab";
    ASSERT_TRUE(wab.Save(file));
    ASSERT_EQ(Open(file.string()), S_OK);
    const EntryIdBytes pab = PersonalAddressBookOfBook();

    // The order matters: "ann" can only collide because "Ann" is already saved, which also shows
    // that names are compared without regard to case.
    EXPECT_EQ(CreateNamed(pab, PR_DEF_CREATE_MAILUSER, u"Ann"), S_OK);
    EXPECT_EQ(CreateNamed(pab, PR_DEF_CREATE_DL, u"Team"), S_OK);
    EXPECT_EQ(CreateNamed(pab, PR_DEF_CREATE_MAILUSER, u"ann"), MAPI_E_COLLISION);
    // CREATE_REPLACE gets past the check for duplicates but replaces nothing here: the list below
    // holds both "Ann" and "ann".
    EXPECT_EQ(CreateNamed(pab, PR_DEF_CREATE_MAILUSER, u"ann", CREATE_REPLACE), S_OK);
    // A read-only folder offers no templates.
    EXPECT_EQ(CreateNamed(locked, PR_DEF_CREATE_MAILUSER, u"Bob"), MAPI_E_NOT_FOUND);
    // The root makes folders only.
    EXPECT_EQ(CreateNamed({}, PR_DEF_CREATE_MAILUSER, u"Carl"), MAPI_E_NOT_FOUND);
    // The root does offer a template under this tag, so the result is not MAPI_E_NOT_FOUND. A name
    // alone does not make the new entry a folder, though; the next test sets the properties that
    // do.
    EXPECT_EQ(CreateNamed({}, PR_DEF_CREATE_DL, u"Not a folder"), MAPI_E_NO_ACCESS);

    EXPECT_EQ(Contents(pab, 0), (std::vector<std::u16string>{u"Ann", u"Team", u"ann"}));
    ULONG type = 0;
    IABContainer* pabContainer = OpenEntry<IABContainer>(pab);
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(pabContainer->GetContentsTable(0, &table), S_OK);
    LPSRowSet rows = nullptr;
    // The order of the columns fixes their places: lpProps[0] is the type and lpProps[1] the id.
    SizedSPropTagArray(2, columns) = {2, {PR_OBJECT_TYPE, PR_ENTRYID}};
    ASSERT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows), S_OK);
    // Fatal, because the rows are indexed directly below.
    ASSERT_EQ(rows->cRows, 3u);
    // Rows follow the order of creation, so row 0 is Ann and row 1 is Team.
    EXPECT_EQ(rows->aRow[0].lpProps[0].Value.l, LONG(MAPI_MAILUSER));
    EXPECT_EQ(rows->aRow[1].lpProps[0].Value.l, LONG(MAPI_DISTLIST));
    // Copied out, because the id's bytes go with the rows when those are freed.
    const EntryIdBytes team = mapi::ToBytes(rows->aRow[1].lpProps[1].Value.bin.cb, rows->aRow[1].lpProps[1].Value.bin.lpb);
    FreeProws(rows);
    table->Release();
    pabContainer->Release();
    IDistList* list = OpenEntry<IDistList>(team, MAPI_BEST_ACCESS, &type);
    EXPECT_EQ(type, ULONG(MAPI_DISTLIST));
    list->Release();
}

TEST_F(WabOpenTest, AFolderMadeAtTheRootWithTheMarkersIsAUserFolder) {
    const auto file = folder_.path() / "book.wab";
    ASSERT_EQ(Open(file.string()), S_OK);
    IABContainer* root = OpenEntry<IABContainer>({}, MAPI_MODIFY);
    ULONG count = 0;
    LPSPropValue value = nullptr;
    // At the root, the template behind this tag makes folders, not distribution lists.
    SizedSPropTagArray(1, tags) = {1, {PR_DEF_CREATE_DL}};
    ASSERT_EQ(root->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &value), S_OK);
    // Both rounds use the same template. CreateEntry succeeds for the second spelling too, and the
    // collision appears when the entry is saved, as the name is not known before.
    for (const std::u16string name : {u"Family", u"family"}) {
        LPMAPIPROP entry = nullptr;
        ASSERT_EQ(root->CreateEntry(value->Value.bin.cb, reinterpret_cast<LPENTRYID>(value->Value.bin.lpb),
                                    CREATE_CHECK_DUP_STRICT, &entry),
                  S_OK);
        // The member list is given as one element of no bytes: present, but naming nobody.
        SBinary empty{0, nullptr};
        // Four properties are set in one call. Besides the name, the member list, the number and
        // the marker text are what make the entry a folder in the root's eyes.
        SPropValue props[4] = {};
        props[0].ulPropTag = PR_DISPLAY_NAME_W;
        props[0].Value.lpszW = const_cast<LPWSTR>(name.c_str());
        props[1].ulPropTag = PR_WAB_FOLDER_MEMBERS;
        props[1].Value.MVbin = {1, &empty};
        props[2].ulPropTag = PR_WAB_FOLDER_NUMBER;
        props[2].Value.l = 0;
        props[3].ulPropTag = PR_WAB_FOLDER_MARKER;
        props[3].Value.lpszW = const_cast<LPWSTR>(kWabFolderMarker);
        ASSERT_EQ(entry->SetProps(4, props, nullptr), S_OK);
        // FORCE_SAVE does not override the check for duplicates asked for at creation, so "family"
        // still collides with "Family".
        EXPECT_EQ(entry->SaveChanges(FORCE_SAVE), name == u"Family" ? S_OK : MAPI_E_COLLISION);
        entry->Release();
    }
    // Freed after the loop, since both rounds read the template id from it.
    MAPIFreeBuffer(value);
    root->Release();
    EXPECT_EQ(Hierarchy(WAB_LOCAL_CONTAINERS), std::vector<std::u16string>{u"Family"});

    // Stored at once: the file has it while the book is still open.
    auto saved = WabBuilder::Load(file);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->Folders().size(), 1u);
    // The id comes from the saved file and is used on the open book next, which works because both
    // hold the same record.
    const EntryIdBytes family = saved->Folders()[0];
    EXPECT_EQ(CreateNamed(family, PR_DEF_CREATE_MAILUSER, u"Dan"), S_OK);

    // Deleting the folder through the root takes its entries with it.
    root = OpenEntry<IABContainer>({}, MAPI_MODIFY);
    EntryIdBytes id = family;
    SBinary binary{ULONG(id.size()), id.data()};
    ENTRYLIST list{1, &binary};
    // Dan lies in the folder at this point, so the deletion has an entry to take along.
    EXPECT_EQ(root->DeleteEntries(&list, 0), S_OK);
    root->Release();
    EXPECT_TRUE(Hierarchy(WAB_LOCAL_CONTAINERS).empty());
    // The listing of the whole profile is empty, so Dan was deleted with the folder and not moved
    // elsewhere.
    EXPECT_TRUE(Contents(PersonalAddressBookOfBook(), WAB_PROFILE_CONTENTS).empty());
}

TEST_F(WabOpenTest, ChangesSurviveClosingAndOpeningAgain) {
    // The folder does not exist yet, so opening has to create it. The ë takes the test beyond
    // plain ASCII names.
    const auto file = folder_.path() / "sub dir" / "Zoë.wab";
    // The name in the parameter block is read as Windows-1252, where ë is the single byte EB;
    // passing it as UTF-8 would name another file.
    ASSERT_EQ(Open(Utf16ToWindows1252(file.u16string())), S_OK);
    const EntryIdBytes pab = PersonalAddressBookOfBook();
    ASSERT_EQ(CreateNamed(pab, PR_DEF_CREATE_MAILUSER, u"Ann"), S_OK);
    Close();
    // An open book is found by its file's name; once the last reference is gone there is none to
    // find. The next opening must therefore read the disk.
    EXPECT_EQ(WabBuilder::OpenFile(file.lexically_normal()), nullptr) << "nothing keeps the book";
    ASSERT_TRUE(std::filesystem::exists(file));
    ASSERT_EQ(Open(Utf16ToWindows1252(file.u16string())), S_OK);
    // The container's id is stored in the file and not made anew at each opening, so ids a program
    // has kept stay valid.
    EXPECT_EQ(PersonalAddressBookOfBook(), pab);
    EXPECT_EQ(Contents(pab, 0), std::vector<std::u16string>{u"Ann"});
}

TEST_F(WabOpenTest, AChangeTheFileCannotTakeIsReportedAndWrittenLater) {
    const auto file = folder_.path() / "gone" / "book.wab";
    ASSERT_EQ(Open(file.string()), S_OK);
    const EntryIdBytes pab = PersonalAddressBookOfBook();
    // With its folder gone, the file can take no write, though the book is still open in memory.
    std::filesystem::remove_all(file.parent_path());
    EXPECT_EQ(CreateNamed(pab, PR_DEF_CREATE_MAILUSER, u"Ann"), MAPI_E_DISK_ERROR);
    // The folder must be back before the release, which is when the write is tried again.
    std::filesystem::create_directories(file.parent_path());
    Close();
    auto saved = WabBuilder::Load(file);
    ASSERT_TRUE(saved) << "written when the book was released";
    // The failed save reported an error but did not drop Ann from memory, so the file written at
    // release has her.
    EXPECT_EQ(saved->Entries(pab).size(), 1u);
}

TEST_F(WabOpenTest, TextsKeepTheirWidthAndConvertOnRead) {
    const auto file = folder_.path() / "book.wab";
    ASSERT_EQ(Open(file.string()), S_OK);
    const EntryIdBytes pab = PersonalAddressBookOfBook();
    // Two characters that Windows-1252 does not have, so a narrow reading has to lose them.
    ASSERT_EQ(CreateNamed(pab, PR_DEF_CREATE_MAILUSER, u"\u65E5\u672C"), S_OK);
    // Wraps the state of the open book and not a copy of the file, so what it sets is seen through
    // the interfaces at once.
    WabBuilder wab(WabBuilder::OpenFile(file));
    const EntryIdBytes entry = wab.Entries(pab).at(0);
    // The tag is the eight-bit one, so this text is stored narrow while the display name above is
    // stored wide. Each can then be read in both widths.
    wab.Profile().SetProperties(entry, {mapi::TextProperty(PR_COMMENT_A, u"Zo\u00EB")});

    IMailUser* user = OpenEntry<IMailUser>(entry);
    // Only the text that matches answeredType is compared; the other stays empty.
    struct Case {
        ULONG tag;
        ULONG flags;
        ULONG answeredType;
        std::string narrow;
        std::u16string wide;
    };
    const Case cases[] = {
        {PR_DISPLAY_NAME_W, MAPI_UNICODE, PT_UNICODE, {}, u"\u65E5\u672C"},
        {PR_DISPLAY_NAME_A, 0, PT_STRING8, "??", {}},
        {PR_COMMENT_W, MAPI_UNICODE, PT_UNICODE, {}, u"Zo\u00EB"},
        {PR_COMMENT_A, 0, PT_STRING8, "Zo\xEB", {}},
    };
    for (const Case& c : cases) {
        SizedSPropTagArray(1, tags) = {1, {c.tag}};
        ULONG count = 0;
        LPSPropValue value = nullptr;
        ASSERT_EQ(user->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), c.flags, &count, &value), S_OK);
        // Checked first and fatally: the type says which member of the union may be read.
        ASSERT_EQ(PROP_TYPE(value->ulPropTag), c.answeredType) << std::hex << c.tag;
        if (c.answeredType == PT_UNICODE)
            EXPECT_EQ(std::u16string(value->Value.lpszW), c.wide);
        else
            EXPECT_EQ(std::string(value->Value.lpszA), c.narrow);
        MAPIFreeBuffer(value);
    }
    user->Release();
}

TEST_F(WabOpenTest, EntriesOfEightBitFoldersRefuseWideTexts) {
    WabBuilder wab;
    // The last argument makes it a folder for eight-bit texts, and the contact added next takes
    // that limit from its folder.
    const EntryIdBytes narrow = wab.AddFolder(u"Narrow", false, false);
    const EntryIdBytes user = wab.AddMailUser(narrow, {mapi::TextProperty(PR_DISPLAY_NAME_A, u"Ann")});
    const auto file = folder_.path() / "book.wab";
    ASSERT_TRUE(wab.Save(file));
    ASSERT_EQ(Open(file.string()), S_OK);
    IMailUser* entry = OpenEntry<IMailUser>(user, MAPI_MODIFY);
    // The same text goes in twice, once in each width, and only the wide one is to be turned down.
    const struct {
        ULONG tag;
        SCODE problem;
    } cases[] = {{PR_COMMENT_W, MAPI_E_BAD_CHARWIDTH}, {PR_COMMENT_A, S_OK}};
    for (const auto& c : cases) {
        SPropValue value{};
        value.ulPropTag = c.tag;
        // The property value just points at these strings, so they are declared outside the
        // branches and live through SetProps.
        std::u16string wide = u"Zo\u00EB";
        std::string narrowText = "Zo\xEB";
        if (PROP_TYPE(c.tag) == PT_UNICODE)
            value.Value.lpszW = reinterpret_cast<LPWSTR>(wide.data());
        else
            value.Value.lpszA = narrowText.data();
        LPSPropProblemArray problems = nullptr;
        // The call as a whole succeeds even when a property is refused. The refusal is reported in
        // the problem array, so a caller who passes null there would not learn of it.
        ASSERT_EQ(entry->SetProps(1, &value, &problems), S_OK);
        // No array and an empty array both mean that nothing was refused.
        EXPECT_EQ(problems && problems->cProblem ? problems->aProblem[0].scode : S_OK, c.problem) << std::hex << c.tag;
        MAPIFreeBuffer(problems);
    }
    // The refused text does not spoil the entry; what was accepted is still saved.
    EXPECT_EQ(entry->SaveChanges(0), S_OK);
    entry->Release();
    // Asking the variant for a std::string also checks the width: it would throw if the text had
    // been stored wide.
    EXPECT_EQ(std::get<std::string>(WabBuilder(WabBuilder::OpenFile(file)).Profile().Get(user, PR_COMMENT_A)),
              "Zo\xEB");
}

TEST_F(WabOpenTest, TheLibraryObjectHandsOutChainedBuffers) {
    ASSERT_EQ(Open((folder_.path() / "book.wab").string()), S_OK);
    void* parent = nullptr;
    void* child = nullptr;
    ASSERT_EQ(object_->AllocateBuffer(16, &parent), S_OK);
    ASSERT_EQ(object_->AllocateMore(32, parent, &child), S_OK);
    // Byte 31 is the last of the 32 asked for, so the zeroes reach the end of the buffer.
    EXPECT_EQ(static_cast<char*>(child)[31], 0) << "zero-filled";
    EXPECT_EQ(object_->AllocateMore(8, nullptr, &child), MAPI_E_INVALID_PARAMETER);
    // Frees the child too, which was chained to it; it needs no call of its own.
    EXPECT_EQ(object_->FreeBuffer(parent), S_OK);
    EXPECT_EQ(object_->FreeBuffer(nullptr), S_OK);
    void* asked = nullptr;
    IWABObject* again = nullptr;
    ASSERT_EQ(object_->QueryInterface(IID_IWABObject, reinterpret_cast<void**>(&again)), S_OK);
    // The count of 1 left is the fixture's own reference, so the query returned the same object
    // with one reference added.
    EXPECT_EQ(again->Release(), 1u);
    EXPECT_EQ(object_->QueryInterface(IID_IAddrBook, &asked), E_NOINTERFACE);
}

TEST_F(WabOpenTest, WrongArgumentsBrokenFilesAndInjectedFailures) {
    WAB_PARAM param{};
    EXPECT_EQ(open_(nullptr, &object_, &param, 0), MAPI_E_INVALID_PARAMETER);
    // The last argument must be zero.
    EXPECT_EQ(open_(&book_, &object_, &param, 1), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(book_, nullptr);

    folder_.Write("broken.wab", "not an address book\n");
    EXPECT_EQ(Open((folder_.path() / "broken.wab").string()), MAPI_E_CORRUPT_DATA);
    EXPECT_EQ(book_, nullptr);
    // A failed opening leaves both outputs null, so there is nothing for the caller to release.
    EXPECT_EQ(object_, nullptr);

    // Set to strike once: the first opening fails and the next one, with the same name, succeeds.
    WabBuilder::FailCall("WABOpen", MAPI_E_CALL_FAILED, 0, 1);
    EXPECT_EQ(Open((folder_.path() / "book.wab").string()), MAPI_E_CALL_FAILED);
    EXPECT_EQ(Open((folder_.path() / "book.wab").string()), S_OK) << "the failure was for once";
    Close();
    WabBuilder::ThrowOnCall("WABOpen", 0, 1);
    // Here the injected failure leaves the call as an exception and not as a result code. Open has
    // already cleared the fixture's pointers, so nothing half-open remains for TearDown.
    EXPECT_THROW(Open((folder_.path() / "book.wab").string()), mapi::InjectedFailure);

    // Failures set before opening reach the address book and the library object.
    WabBuilder::FailCall("IAddrBook::GetPAB", MAPI_E_NOT_FOUND);
    WabBuilder::FailCall("IWABObject::AllocateBuffer", MAPI_E_NOT_ENOUGH_MEMORY);
    // Opening still succeeds: the failures belong to two later calls, one on each of the two
    // objects.
    ASSERT_EQ(Open((folder_.path() / "other.wab").string()), S_OK);
    ULONG size = 0;
    LPENTRYID id = nullptr;
    EXPECT_EQ(book_->GetPAB(&size, &id), MAPI_E_NOT_FOUND);
    void* buffer = nullptr;
    EXPECT_EQ(object_->AllocateBuffer(4, &buffer), MAPI_E_NOT_ENOUGH_MEMORY);
}

TEST_F(WabOpenTest, UseOutlookServesTheInstalledProfilesAddressBook) {
    mapi::ProfileBuilder outlook;
    const EntryIdBytes contact = outlook.AddMailUser(outlook.PersonalAddressBook(),
                                                     {mapi::TextProperty(PR_DISPLAY_NAME_W, u"From Outlook")});
    // The address book now exists in an installed profile and not in any file the test has saved.
    mapi::InstallProfile(outlook.State());
    WabBuilder::SetUseOutlook(1);
    const auto file = folder_.path() / "book.wab";
    ASSERT_EQ(Open(file.string(), 0), S_OK);
    // A file name was given, yet the book opened is the installed profile's: its id and contact
    // appear, and the named file is not even created.
    EXPECT_EQ(PersonalAddressBookOfBook(), outlook.PersonalAddressBook());
    EXPECT_EQ(Contents(outlook.PersonalAddressBook(), 0), std::vector<std::u16string>{u"From Outlook"});
    EXPECT_FALSE(std::filesystem::exists(file));

    // With the setting at 0 the same call goes to the file, which is made new and so holds no
    // contacts.
    WabBuilder::SetUseOutlook(0);
    ASSERT_EQ(Open(file.string(), 0), S_OK);
    EXPECT_TRUE(Contents(PersonalAddressBookOfBook(), 0).empty());
    EXPECT_TRUE(std::filesystem::exists(file));
    WabBuilder::SetUseOutlook(std::nullopt);
    // The book is released before the profile is taken away, so that no open book outlasts it.
    Close();
    mapi::InstallProfile(nullptr);
}

// A book large enough that the journal stays beside it for a few changes:
// twenty colleagues in a folder. Answers its personal address book.
EntryIdBytes SaveBookOfColleagues(const std::filesystem::path& file) {
    // The colleagues go into a folder, so the personal address book itself is still empty, and a
    // test that lists it sees just the contacts it added.
    WabBuilder seeded;
    const EntryIdBytes work = seeded.AddFolder(u"Work");
    for (int i = 0; i < 20; ++i)
        seeded.AddMailUser(work, {mapi::TextProperty(PR_DISPLAY_NAME_W, u"Colleague " + Utf8ToUtf16(std::to_string(i)))});
    EXPECT_TRUE(seeded.Save(file));
    return seeded.PersonalAddressBook();
}

// The display names of the container's entries in the book as loaded.
std::vector<std::u16string> LoadedNamesIn(const std::shared_ptr<mapi::ProfileState>& state, const EntryIdBytes& container) {
    std::vector<std::u16string> found;
    for (const EntryIdBytes& id : WabBuilder(state).Entries(container))
        found.push_back(std::get<std::u16string>(WabBuilder(state).Profile().Get(id, PR_DISPLAY_NAME_W)));
    return found;
}

// Each change is on disk when its call returns: a process that dies with the
// book open leaves the file and its journal, which read together hold every
// change it made; a change cut short is not taken. Released, the file alone
// holds the book, as a whole save of it writes it, and a journal of an older
// version of the file is never applied to it.
TEST_F(WabOpenTest, EveryChangeIsOnDiskWhenItsCallReturnsAndTheReleasedFileHoldsTheWholeBook) {
    const auto file = folder_.path() / "book.wab";
    const auto journal = folder_.path() / "book.wab-journal";
    const EntryIdBytes pab = SaveBookOfColleagues(file);

    // The child gets a copy of the fixture and opens the book for itself, so the parent holds
    // nothing of the file while it checks the disk.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool made = Open(file.string()) == S_OK;
        // Once a step has failed, made stays false and the later creations are skipped; the exit
        // code carries that to the parent.
        for (const std::u16string name : {u"Ann", u"Bob", u"Cy"})
            made = made && CreateNamed(pab, PR_DEF_CREATE_MAILUSER, name) == S_OK;
        // Entries come in the order they were made, so index 1 of Ann, Bob, Cy is Bob.
        EntryIdBytes bob = WabBuilder(WabBuilder::OpenFile(file)).Entries(pab).at(1);
        auto* container = OpenEntry<IABContainer>(pab, MAPI_MODIFY);
        SBinary binary{ULONG(bob.size()), bob.data()};
        ENTRYLIST list{1, &binary};
        made = made && container->DeleteEntries(&list, 0) == S_OK;
        _exit(made ? 0 : 1); // dies with the book open
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Tells an orderly exit with success from a failed step and from a death by signal.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(std::filesystem::exists(journal));

    const auto names = [&pab](const std::shared_ptr<mapi::ProfileState>& state) { return LoadedNamesIn(state, pab); };
    // File and journal read together give the three contacts created less Bob, whose deletion was
    // the last change.
    EXPECT_EQ(names(LoadAddressBookFile(file)), (std::vector<std::u16string>{u"Ann", u"Cy"}));
    const std::string whole = tvn::testfiles::ReadWholeFile(journal);
    // The delete's block cut short: taken back at the next reading.
    tvn::testfiles::WriteWholeFile(journal, whole.substr(0, whole.size() - 3));
    // Without its last three bytes the deletion does not count, so Bob is back, while the
    // creations in the blocks before it still hold.
    EXPECT_EQ(names(LoadAddressBookFile(file)), (std::vector<std::u16string>{u"Ann", u"Bob", u"Cy"}));
    // Reading also trims the journal back to where the torn block began, so that a later block
    // would follow a whole one.
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(journal), whole.substr(0, whole.rfind("block ")));
    // Puts the complete journal back, with the deletion in it, for the opening that follows.
    tvn::testfiles::WriteWholeFile(journal, whole);

    ASSERT_EQ(Open(file.string()), S_OK);
    EXPECT_EQ(Contents(pab, 0), (std::vector<std::u16string>{u"Ann", u"Cy"}));
    ASSERT_EQ(CreateNamed(pab, PR_DEF_CREATE_MAILUSER, u"Dee"), S_OK);
    Close();
    // The release wrote the whole book into the file, so the journal has nothing left to add.
    EXPECT_FALSE(std::filesystem::exists(journal));
    const auto saved = folder_.path() / "saved.wab";
    auto loaded = WabBuilder::Load(file);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->Save(saved));
    // The released file equals, byte for byte, a full save of the same contents, so taking in a
    // journal leaves no trace in it.
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(file), tvn::testfiles::ReadWholeFile(saved));
    // The journal the crash left, beside the file written since.
    tvn::testfiles::WriteWholeFile(journal, whole.substr(0, whole.rfind("block ")));
    // This old journal creates Ann, Bob and Cy and lacks the deletion. Had it been applied, Bob
    // would be listed again; it belongs to an earlier version of the file and is passed over.
    EXPECT_EQ(names(LoadAddressBookFile(file)), (std::vector<std::u16string>{u"Ann", u"Cy", u"Dee"}));
}

// What a pass does to an address book, one contact at a time as the sources
// do: creates each with the library's duplicate check, lists the book, opens
// each by its id and changes it, then deletes each. The records stepped over
// and the bytes written to the file, per contact.
struct WorkPerContact {
    double steps = 0;
    double bytes = 0;
};

// Measures work with counters and not with a clock, so the result does not depend on the speed of
// the machine.
class WabScaling : public WabOpenTest {
protected:
    WorkPerContact PassOverContacts(int count) {
        // A file of its own for each count, so that every pass starts with an empty book.
        const auto file = folder_.path() / ("book " + std::to_string(count) + ".wab");
        EXPECT_EQ(Open(file.string()), S_OK);
        const EntryIdBytes pab = PersonalAddressBookOfBook();
        // The counters run on over the life of the process, so their values are taken here and
        // subtracted at the end. As this comes after Open, creating the file is left out of the
        // sums.
        const std::size_t steps = mapi::AddressBookRecordSteps();
        const std::size_t bytes = WabBuilder::FileBytesWritten();
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(CreateNamed(pab, PR_DEF_CREATE_MAILUSER, u"Contact " + Utf8ToUtf16(std::to_string(i))), S_OK);
        const std::vector<EntryIdBytes> ids = EntryIds(pab);
        // Guards the division below: with entries missing from the list, the pass would do less
        // work than it is charged for.
        EXPECT_EQ(ids.size(), std::size_t(count));
        for (const EntryIdBytes& id : ids) {
            auto* entry = OpenEntry<IMAPIProp>(id, MAPI_MODIFY);
            SPropValue comment{};
            comment.ulPropTag = PR_COMMENT_W;
            comment.Value.lpszW = const_cast<LPWSTR>(u"changed");
            EXPECT_EQ(entry->SetProps(1, &comment, nullptr), S_OK);
            EXPECT_EQ(entry->SaveChanges(FORCE_SAVE), S_OK);
            entry->Release();
        }
        auto* container = OpenEntry<IABContainer>(pab, MAPI_MODIFY);
        // Taken by value, since SBinary needs a pointer to writable bytes.
        for (EntryIdBytes id : ids) {
            SBinary binary{ULONG(id.size()), id.data()};
            ENTRYLIST list{1, &binary};
            EXPECT_EQ(container->DeleteEntries(&list, 0), S_OK);
        }
        container->Release();
        EXPECT_TRUE(Contents(pab, 0).empty());
        // Closed before the counters are read again, so the bytes of the final whole save are
        // counted too.
        Close();
        return {double(mapi::AddressBookRecordSteps() - steps) / count,
                double(WabBuilder::FileBytesWritten() - bytes) / count};
    }

    // The same walk as Contents and NamesIn, but for the ids, which are copied out before the rows
    // are freed.
    std::vector<EntryIdBytes> EntryIds(const EntryIdBytes& container) {
        IABContainer* opened = OpenEntry<IABContainer>(container);
        LPMAPITABLE table = nullptr;
        EXPECT_EQ(opened->GetContentsTable(MAPI_UNICODE, &table), S_OK);
        opened->Release();
        SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
        LPSRowSet rows = nullptr;
        EXPECT_EQ(HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows),
                  S_OK);
        std::vector<EntryIdBytes> ids;
        for (ULONG i = 0; rows && i < rows->cRows; ++i)
            ids.push_back(mapi::ToBytes(rows->aRow[i].lpProps[0].Value.bin.cb, rows->aRow[i].lpProps[0].Value.bin.lpb));
        FreeProws(rows);
        table->Release();
        return ids;
    }
};

TEST_F(WabScaling, APassCostsTheSameStepsAndBytesPerContactAtTenTimesTheContacts) {
    const WorkPerContact few = PassOverContacts(100);
    const WorkPerContact many = PassOverContacts(1000);
    // If each step went through the whole book, ten times the contacts would cost about ten times
    // as much per contact. With 10 steps at the small size the limit is 1.5 * 10 + 1 = 16; the
    // added step keeps a very small count from failing by rounding.
    EXPECT_LE(many.steps, 1.5 * few.steps + 1) << few.steps << " steps per contact at 100, " << many.steps
                                               << " at 1,000";
    // The same bound without the allowance: 200 bytes per contact at 100 permit at most 300 at
    // 1,000. Rewriting the whole file for each change would go far beyond that.
    EXPECT_LE(many.bytes, 1.5 * few.bytes) << few.bytes << " bytes written per contact at 100, " << many.bytes
                                           << " at 1,000";
}

// A disk that fills up: the final whole save fails and leaves the journal
// beside the file, which read together still hold the change; a change whose
// block finds no room fails, and the journal keeps its whole blocks only.
TEST_F(WabOpenTest, ADiskThatFillsUpLosesNoChangeAlreadyMadeAndTearsNoJournal) {
    const auto file = folder_.path() / "book.wab";
    const auto journal = folder_.path() / "book.wab-journal";
    const EntryIdBytes pab = SaveBookOfColleagues(file);
    // Its size serves as the limit below, and its text shows afterwards that the failed save did
    // not touch the file.
    const std::string before = tvn::testfiles::ReadWholeFile(file);
    const auto names = [&pab](const std::shared_ptr<mapi::ProfileState>& state) { return LoadedNamesIn(state, pab); };
    // Room for a journal, none for the book written whole with one more entry.
    EXPECT_EQ(platform::RunWithFileSizeLimit(before.size(), [&] {
                  // The limit is exactly the size of the present file. A small block for Ann fits
                  // into the journal, while the whole book with her in it is larger than the
                  // limit.
                  const bool made = Open(file.string()) == S_OK && CreateNamed(pab, PR_DEF_CREATE_MAILUSER, u"Ann") == S_OK;
                  // The release tries the whole save and fails. The exit code speaks only of the
                  // change, which had succeeded before.
                  Close();
                  return made ? 0 : 1;
              }),
              0);
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(file), before);
    ASSERT_TRUE(std::filesystem::exists(journal));
    EXPECT_EQ(names(LoadAddressBookFile(file)), std::vector<std::u16string>{u"Ann"});
    // The journal with Ann's block, to be compared after the next attempt.
    const std::string kept = tvn::testfiles::ReadWholeFile(journal);
    // No room for the next block either.
    EXPECT_EQ(platform::RunWithFileSizeLimit(kept.size() + 10, [&] {
                  // A code of its own, so that a book that does not open is not taken for the
                  // refused change, which is the expected 1.
                  if (Open(file.string()) != S_OK)
                      return 2;
                  // The limit leaves ten bytes beyond the present journal, too few for Bob's
                  // block. The limit holds for writing, so the larger book file can still be read.
                  const HRESULT made = CreateNamed(pab, PR_DEF_CREATE_MAILUSER, u"Bob");
                  Close();
                  return made == S_OK ? 0 : 1;
              }),
              1);
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(file), before);
    // What part of Bob's block was written has been taken off again, so the journal ends with
    // Ann's block and can still be read.
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(journal), kept);
    EXPECT_EQ(names(LoadAddressBookFile(file)), std::vector<std::u16string>{u"Ann"});
}

// A journal block the book cannot read (a disk's garbage of the right
// length) ends what is taken of the journal: a change made after it goes
// into the file whole, not into a block after it that nobody would read.
TEST_F(WabOpenTest, AChangeMadeAfterAJournalBlockThatDoesNotReadIsKept) {
    const auto file = folder_.path() / "book.wab";
    const EntryIdBytes pab = SaveBookOfColleagues(file);
    // Each child dies with the book open.
    const auto dies = [&](const std::u16string& name) {
        // The child leaves through _exit, so no destructor or TearDown runs in it and the book is
        // never released: its change stays in the journal.
        const pid_t child = fork();
        if (child == 0)
            _exit(Open(file.string()) == S_OK && CreateNamed(pab, PR_DEF_CREATE_MAILUSER, name) == S_OK ? 0 : 1);
        int status = 0;
        // Also false if the fork itself failed, as child is then negative.
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    ASSERT_TRUE(dies(u"Ann"));
    // Appended by the journal's own code, so the block is whole and of the right length; just its
    // content is no record.
    ASSERT_GT(FileJournal(file).Append("ab not a record\n"), 0u);
    // Ann's block comes before the unreadable one and still counts.
    ASSERT_EQ(LoadedNamesIn(LoadAddressBookFile(file), pab), std::vector<std::u16string>{u"Ann"});
    // This process opens the book with the unreadable block still in the journal. A block for Dee
    // placed behind it would never be reached by a reader, so her change has to go into the file.
    ASSERT_TRUE(dies(u"Dee"));
    EXPECT_EQ(LoadedNamesIn(LoadAddressBookFile(file), pab), (std::vector<std::u16string>{u"Ann", u"Dee"}));
}

} // namespace
} // namespace platform::wab
