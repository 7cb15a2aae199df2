// The address-book library against files and callers that do not play fair:
// broken or hostile files, one file reached by two names, files that are not
// files.

#include "platform/wab/wab.h"
#include "platform/wab/wab_builder.h"

#include "platform/mapi/mapi_profile.h"
#include "platform/mapi/profile_state.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace platform::wab {
namespace {

using mapi::EntryIdBytes;

// Binary mode keeps the bytes as stored, so tests can compare a file before and after with plain
// string equality. A file that cannot be opened reads as an empty string, just as an empty file
// does.
std::string ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ids as the file writes them: lower-case hexadecimal.
std::string FileHex(const EntryIdBytes& id) {
    // The tests search the raw text of a file for these digits and compare them exactly, so an
    // upper-case digit would make a present record look absent.
    std::string text = mapi::ToHex(id);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The last element is the closing record, which WithRecordsBeforeEnd relies on. A newline at the
// end of the text adds no empty line.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Ends the last line with a newline too, so a text that ended in one comes back unchanged from
// LinesOf and Joined.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + '\n';
    return text;
}

// Inserts records before the closing one.
std::string WithRecordsBeforeEnd(const std::string& text, const std::vector<std::string>& records) {
    // The text must hold at least one line, or end() - 1 below points before the start. Lines
    // {head, a, end} with records {x, y} become head, a, x, y, end, so what the reader meets is
    // the added records and not a missing end.
    std::vector<std::string> lines = LinesOf(text);
    lines.insert(lines.end() - 1, records.begin(), records.end());
    return Joined(lines);
}

// A 40-byte address-book id of our own making, unlike any the library gives.
std::string ForeignId(int number) {
    // Two digits for each of the 40 bytes, plus the terminating zero.
    char text[81];
    // Zero-padded to 80 digits, so ForeignId(1) is 76 zeros followed by 7001. Different numbers
    // give different ids, and the same number gives the same id again, which lets one record name
    // another as its parent.
    std::snprintf(text, sizeof(text), "%080x", number + 0x7000);
    return text;
}

// Gives each test a temporary folder, a test registry and a builder holding one contact, Ann, in
// the personal address book. The builder's book reaches the disk only when a test calls Save. Open
// and Close then work on that file through the library, with book_ and object_ holding the
// references.
class WabOpenHostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before any opening: the default address-book file is placed under this folder,
        // which keeps the tests out of the user's own data.
        environment_.Set("XDG_DATA_HOME", folder_.Narrow("data"));
        // Injected failures are set through static calls and so do not end with a fixture.
        // Clearing them here and in TearDown keeps one test's failures out of the next.
        WabBuilder::ClearFailures();
        pab_ = wab_.PersonalAddressBook();
        ann_ = wab_.AddMailUser(pab_, {mapi::TextProperty(PR_DISPLAY_NAME_W, u"Ann")});
    }
    // Releasing the book can write its file. The fixture's members are destroyed after TearDown,
    // so the folder is still there when that happens.
    void TearDown() override {
        Close();
        WabBuilder::ClearFailures();
    }

    // Releases the book opened before, so a test that opens twice in a row never holds two books
    // unless it takes the pointers out of the fixture first.
    HRESULT Open(const std::filesystem::path& file) {
        Close();
        // szFileName is a pointer to writable characters. The member supplies one and outlives the
        // call.
        name_ = file.string();
        WAB_PARAM param{};
        param.cbSize = sizeof(param);
        param.szFileName = name_.data();
        param.ulFlags = WAB_ENABLE_PROFILES;
        return OpenAddressBook(&book_, &object_, &param, 0);
    }
    // Resetting the pointers lets a test call this as often as it likes; TearDown calls it once
    // more in any case.
    void Close() {
        if (book_)
            book_->Release();
        if (object_)
            object_->Release();
        book_ = nullptr;
        object_ = nullptr;
    }

    // The names the personal address book lists for its whole profile.
    static std::vector<std::u16string> Names(LPADRBOOK book, const EntryIdBytes& container) {
        std::vector<std::u16string> names;
        // OpenEntry takes a non-const id, so it gets a copy.
        EntryIdBytes id = container;
        ULONG type = 0;
        LPUNKNOWN opened = nullptr;
        if (book->OpenEntry(ULONG(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr, 0,
                            &type, &opened) != S_OK)
            return names;
        LPMAPITABLE table = nullptr;
        // A cast, not a new reference: folder and opened are the same object, released once
        // through opened.
        auto* folder = reinterpret_cast<IABContainer*>(opened);
        // With WAB_PROFILE_CONTENTS the list goes beyond the container's own entries to those of
        // the profile's folders.
        if (folder->GetContentsTable(MAPI_UNICODE | WAB_PROFILE_CONTENTS, &table) == S_OK) {
            // A single column, so lpProps[0] of each row is the display name. A row without one
            // carries another property type there and is listed as "?", which keeps the count of
            // rows right.
            SizedSPropTagArray(1, columns) = {1, {PR_DISPLAY_NAME_W}};
            LPSRowSet rows = nullptr;
            if (HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                               nullptr, 0, &rows) == S_OK)
                for (ULONG i = 0; i < rows->cRows; ++i)
                    names.push_back(PROP_TYPE(rows->aRow[i].lpProps[0].ulPropTag) == PT_UNICODE
                                        ? rows->aRow[i].lpProps[0].Value.lpszW
                                        : u"?");
            FreeProws(rows);
            table->Release();
        }
        opened->Release();
        // A step that fails leaves the list empty, so the caller's comparison reports it.
        return names;
    }

    // A contact made through the library, saved at once.
    static HRESULT AddContact(LPADRBOOK book, const EntryIdBytes& container,
                              const std::u16string& name) {
        EntryIdBytes id = container;
        ULONG type = 0;
        LPUNKNOWN opened = nullptr;
        // Opened for modification, since an entry is to be created in it.
        HRESULT result = book->OpenEntry(ULONG(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                                         nullptr, MAPI_MODIFY, &type, &opened);
        if (result != S_OK)
            return result;
        auto* folder = reinterpret_cast<IABContainer*>(opened);
        // The container offers the id of its contact template as a property, and CreateEntry below
        // makes the new entry from that template.
        SizedSPropTagArray(1, tags) = {1, {PR_DEF_CREATE_MAILUSER}};
        ULONG count = 0;
        LPSPropValue value = nullptr;
        // A missing template shows as a warning, not S_OK. The steps after this one run only after
        // S_OK, so the first other result is what the caller gets, and the clean-up at the end
        // runs either way.
        result = folder->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &value);
        LPMAPIPROP entry = nullptr;
        if (result == S_OK)
            result = folder->CreateEntry(value->Value.bin.cb,
                                         reinterpret_cast<LPENTRYID>(value->Value.bin.lpb), 0,
                                         &entry);
        if (result == S_OK) {
            SPropValue property{};
            property.ulPropTag = PR_DISPLAY_NAME_W;
            property.Value.lpszW = const_cast<LPWSTR>(name.c_str());
            result = entry->SetProps(1, &property, nullptr);
            if (result == S_OK)
                result = entry->SaveChanges(0);
            entry->Release();
        }
        // Freed only now because the template id given to CreateEntry points into this buffer.
        MAPIFreeBuffer(value);
        folder->Release();
        return result;
    }

    // Declared first and so destroyed last: the environment, the registry and the builder are gone
    // before the folder is.
    tvn::testfiles::TemporaryFolder folder_;
    tvn::testfiles::ScopedEnvironment environment_;
    ScopedTestRegistry registry_;
    WabBuilder wab_;
    // Ids are stored in the file, so those the builder gave out also find the same records in the
    // book once the library has opened it.
    EntryIdBytes pab_;
    EntryIdBytes ann_;
    LPADRBOOK book_ = nullptr;
    LPWABOBJECT object_ = nullptr;
    std::string name_;
};

// Puts one damaged text after another under the same name. Each must be refused with
// MAPI_E_CORRUPT_DATA, give no book, and still be on disk byte for byte afterwards.
TEST_F(WabOpenHostileTest, BrokenFilesAreRefusedAndLeftAsTheyWere) {
    const auto file = folder_.path() / "book.wab";
    ASSERT_TRUE(wab_.Save(file));
    const std::string good = ReadWhole(file);
    const std::string pab = FileHex(pab_);

    std::vector<std::string> chain;
    std::string parent = pab;
    // Record 0 lies in the personal address book, record 1 in record 0, and so on to 299. Every
    // parent named is in the file, so what is wrong with the chain is its depth and not a missing
    // container.
    for (int depth = 0; depth < 300; ++depth) {
        chain.push_back("ab " + ForeignId(depth) + " 0 " + parent + " 0 0 0 0");
        parent = ForeignId(depth);
    }
    std::string pabRecord;
    for (const auto& line : LinesOf(good))
        if (line.rfind("ab " + pab + " ", 0) == 0)
            pabRecord = line;
    ASSERT_FALSE(pabRecord.empty());
    // The same container again, now filed under itself.
    std::string selfParented = pabRecord;
    // Skips "ab ", the id and a space, which lands on the third field; the next space ends that
    // field and the parent starts one further. With an id of 80 digits and a third field of one
    // digit, the search starts at 84, finds the space at 85, and the parent begins at 86.
    const size_t parentAt = selfParented.find(' ', 3 + pab.size() + 1) + 1;
    selfParented.replace(parentAt, selfParented.find(' ', parentAt) - parentAt, pab);

    // Apart from the cut text, each case is the good file with whole, well-spaced lines added
    // before the end, so a refusal comes from what the records say and not from a broken line.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"an entry id too short to be one", WithRecordsBeforeEnd(good, {"ab 0102 1 " + pab + " 0 0 0 0"})},
        {"a container listed twice, once under itself", WithRecordsBeforeEnd(good, {selfParented})},
        {"an entry listed twice", WithRecordsBeforeEnd(good, {"ab " + FileHex(ann_) + " 1 " + pab + " 0 0 0 0"})},
        {"containers nested deeper than any address book", WithRecordsBeforeEnd(good, chain)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder_.Write("book.wab", c.text);
        EXPECT_EQ(Open(file), MAPI_E_CORRUPT_DATA);
        EXPECT_EQ(book_, nullptr);
        // A release is a point where the library may write, so the file is compared after it.
        Close();
        EXPECT_EQ(ReadWhole(file), c.text) << "a refused file is never written";
    }
}

// Keeps just the ids, so that two states can be compared for lost records whatever else changed in
// them.
std::set<mapi::IdKey> RecordsOf(const mapi::ProfileState& state) {
    std::set<mapi::IdKey> keys;
    for (const auto& [key, node] : state.addressBook)
        keys.insert(key);
    return keys;
}

// A record whose container is gone is kept: moved to the personal address book,
// listed as moved, and written with the rest at the next save.
TEST_F(WabOpenHostileTest, ARecordWhoseContainerIsGoneIsMovedToThePersonalAddressBook) {
    const auto file = folder_.path() / "book.wab";
    ASSERT_TRUE(wab_.Save(file));
    // The record's container, ForeignId(2), is nowhere in the file.
    const std::string orphan = ForeignId(1);
    const std::string text = WithRecordsBeforeEnd(ReadWhole(file), {"ab " + orphan + " 1 " + ForeignId(2) + " 0 0 0 0"});
    folder_.Write("book.wab", text);
    ASSERT_EQ(Open(file), S_OK);
    // Answers the state of the book that is open now, which shows the move before anything is
    // saved.
    const auto state = WabBuilder::OpenFile(file);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->rehomedAddressBookEntries.size(), 1U);
    const mapi::IdKey moved = state->rehomedAddressBookEntries.front();
    EXPECT_EQ(FileHex(EntryIdBytes(moved.begin(), moved.end())), orphan);
    EXPECT_EQ(state->addressBook.at(moved).parent, mapi::IdKey(pab_.begin(), pab_.end()));
    Close();
    EXPECT_EQ(ReadWhole(file), text) << "reading changes nothing on disk";
    // Opening alone wrote nothing, so a second opening makes a real change, a contact named Dee,
    // to bring about a save.
    ASSERT_EQ(Open(file), S_OK);
    ASSERT_EQ(AddContact(book_, pab_, u"Dee"), S_OK);
    Close();
    // Reads the file directly and not through the library, so it shows what was written.
    const auto reloaded = mapi::LoadProfile(file);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->addressBook.count(moved), 1U);
    EXPECT_TRUE(reloaded->rehomedAddressBookEntries.empty()) << "saved where it now belongs";
}

// Seeded one-byte edits of a small address book: a file the library refuses is
// left as it was, a file it reads is not written by opening and releasing it,
// and no record read is lost when a change saves it.
TEST_F(WabOpenHostileTest, DamagedFilesAreNeitherRewrittenNorCutShort) {
    // Folders, contacts in two containers and a list with members give the random edits several
    // kinds of record to hit.
    const auto work = wab_.AddFolder(u"Work");
    const auto bob = wab_.AddMailUser(work, {mapi::TextProperty(PR_DISPLAY_NAME_W, u"Bob")});
    wab_.AddMailUser(pab_, {mapi::TextProperty(PR_DISPLAY_NAME_W, u"Cy")});
    wab_.AddDistList(work, u"Team", {bob, ann_});
    const auto file = folder_.path() / "book.wab";
    ASSERT_TRUE(wab_.Save(file));
    const std::string good = ReadWhole(file);
    // Characters that occur in records. An edit drawn from them often leaves a well-formed line
    // that says something else, which tests more than a stray byte does.
    const std::string likely = "0123456789abcdef 0\n";
    // The seed is fixed and the generator's sequence is laid down by the standard, so a failing
    // round fails again in the next run.
    std::mt19937 random(41);
    int refused = 0;
    int read = 0;
    for (int round = 0; round < 200; ++round) {
        std::string damaged = good;
        const std::size_t at = random() % damaged.size();
        // About half the edits come from the likely characters, the rest from all 256 byte values.
        // An edit may hit on the byte already there; the file is then undamaged and counts as
        // read.
        damaged[at] = random() % 2 ? likely[random() % likely.size()] : static_cast<char>(random() % 256);
        folder_.Write("book.wab", damaged);
        if (FAILED(Open(file))) {
            ++refused;
            Close();
            ASSERT_EQ(ReadWhole(file), damaged) << "a refused file is never written, edit at " << at;
            continue;
        }
        ++read;
        const auto state = WabBuilder::OpenFile(file);
        ASSERT_NE(state, nullptr);
        // Taken while the book is open: these are the records the library accepted, and the file
        // saved later must hold them all.
        const std::set<mapi::IdKey> held = RecordsOf(*state);
        // Listing the contents is part of the check, as it must not count as a change either.
        Names(book_, pab_);
        Close();
        ASSERT_EQ(ReadWhole(file), damaged) << "nobody changed it, edit at " << at;
        ASSERT_EQ(Open(file), S_OK);
        // Stands for a change without adding an entry, so the file is saved with the records that
        // were read.
        ASSERT_TRUE(WabBuilder::OpenFile(file)->AddressBookChanged());
        Close();
        const auto reloaded = mapi::LoadProfile(file);
        ASSERT_NE(reloaded, nullptr) << "edit at " << at;
        for (const mapi::IdKey& key : held)
            EXPECT_EQ(reloaded->addressBook.count(key), 1U) << "edit at " << at;
    }
    // Had all 200 files gone one way, the checks of the other branch would never have run.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}

TEST_F(WabOpenHostileTest, ANewEntryNeverTakesTheIdOfOneTheFileHolds) {
    // A file whose counter stands behind its entries, as a file written by
    // an older copy of itself would.
    const auto file = folder_.path() / "book.wab";
    ASSERT_TRUE(wab_.Save(file));
    std::vector<std::string> lines = LinesOf(ReadWhole(file));
    // "addressbook " is 12 characters long, so the field replaced runs from position 12 to the
    // next space. Setting it to 1 makes the counter lag behind the ids in use.
    for (auto& line : lines)
        if (line.rfind("addressbook ", 0) == 0)
            line.replace(12, line.find(' ', 12) - 12, "1");
    folder_.Write("book.wab", Joined(lines));

    ASSERT_EQ(Open(file), S_OK);
    // Eight contacts, "New 0" to "New 7", give a lagging counter several chances to meet an id
    // that is taken.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(AddContact(book_, pab_, u"New " + std::u16string(1, char16_t(u'0' + i))), S_OK);
    const auto names = Names(book_, pab_);
    // Ann and the eight new ones. A new entry stored under an id in use would replace its record
    // and leave fewer.
    EXPECT_EQ(names.size(), 9u);
    EXPECT_EQ(std::count(names.begin(), names.end(), u"Ann"), 1) << "the stored contact kept";
}

TEST_F(WabOpenHostileTest, OneFileReachedThroughALinkedFolderIsOneAddressBook) {
    const auto real = folder_.path() / "real";
    std::filesystem::create_directories(real);
    std::filesystem::create_directory_symlink(real, folder_.path() / "linked");
    ASSERT_TRUE(wab_.Save(real / "book.wab"));

    ASSERT_EQ(Open(real / "book.wab"), S_OK);
    LPADRBOOK first = book_;
    LPWABOBJECT firstObject = object_;
    // Open begins by releasing what the fixture holds. Clearing the members keeps the first book
    // open, to be released by hand below.
    book_ = nullptr;
    object_ = nullptr;
    // Names the same file through the link and a "." step, so comparing the two paths as text
    // would not match them.
    ASSERT_EQ(Open(folder_.path() / "linked" / "." / "book.wab"), S_OK);
    // Both changes are made while both books are open. Were they separate copies, the one written
    // last would drop the other's contact.
    ASSERT_EQ(AddContact(first, pab_, u"Through the folder"), S_OK);
    ASSERT_EQ(AddContact(book_, pab_, u"Through the link"), S_OK);
    first->Release();
    firstObject->Release();
    Close();

    auto saved = WabBuilder::Load(real / "book.wab");
    ASSERT_TRUE(saved);
    // Ann from the builder and one contact through each path.
    EXPECT_EQ(saved->Entries(pab_).size(), 3u) << "neither change was dropped";
}

// Here the link is the file itself, not a folder on the way. Reading follows it to Ann, but the
// save puts a regular file in the link's place and leaves the target's bytes alone.
TEST_F(WabOpenHostileTest, ALinkAtTheFileIsReadButNeverWrittenThrough) {
    const auto target = folder_.path() / "elsewhere.wab";
    ASSERT_TRUE(wab_.Save(target));
    const std::string before = ReadWhole(target);
    const auto link = folder_.path() / "book.wab";
    std::filesystem::create_symlink(target, link);

    ASSERT_EQ(Open(link), S_OK);
    EXPECT_EQ(Names(book_, pab_), std::vector<std::u16string>{u"Ann"});
    ASSERT_EQ(AddContact(book_, pab_, u"Bob"), S_OK);
    Close();
    EXPECT_EQ(ReadWhole(target), before);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    auto saved = WabBuilder::Load(link);
    ASSERT_TRUE(saved);
    // Ann, read through the link, and Bob, added since.
    EXPECT_EQ(saved->Entries(pab_).size(), 2u);
}

TEST_F(WabOpenHostileTest, NamesThatAreNoFilesAreRefused) {
    std::filesystem::create_directories(folder_.path() / "a folder.wab");
    const std::filesystem::path cases[] = {
        folder_.path() / "a folder.wab",
        // Endless: read to its end, it would take all memory.
        "/dev/zero",
    };
    for (const auto& file : cases) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(Open(file), MAPI_E_CORRUPT_DATA);
        EXPECT_EQ(book_, nullptr);
    }
}

TEST_F(WabOpenHostileTest, AParameterBlockIsReadNoFurtherThanItsSize) {
    const auto named = folder_.path() / "named.wab";
    std::string name = named.string();
    // The name counts only if the stated size covers the whole pointer. A size that ends just
    // before szFileName leaves it unread, one that ends just after it suffices, and a size far
    // beyond the structure must not lead to reading past it.
    const struct {
        ULONG size;
        bool nameRead;
    } cases[] = {
        {0, false},
        {ULONG(offsetof(WAB_PARAM, szFileName)), false},
        {ULONG(offsetof(WAB_PARAM, szFileName) + sizeof(LPSTR)), true},
        {0xFFFFFFFF, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        WAB_PARAM param{};
        param.cbSize = c.size;
        param.szFileName = name.data();
        ASSERT_EQ(OpenAddressBook(&book_, &object_, &param, 0), S_OK);
        // Just one of the two files may come into being: the named one if the name was read, the
        // user's default file if not.
        EXPECT_EQ(std::filesystem::exists(named), c.nameRead);
        EXPECT_NE(std::filesystem::exists(DefaultAddressBookFile()), c.nameRead);
        Close();
        // Both go, after the book is released, so that the next case does not find a file left by
        // this one.
        std::filesystem::remove(named);
        std::filesystem::remove(DefaultAddressBookFile());
    }
}

TEST_F(WabOpenHostileTest, BuffersOfNoOneOrFreedAlreadyAreRefusedOrIgnored) {
    ASSERT_EQ(Open(folder_.path() / "book.wab"), S_OK);
    void* parent = nullptr;
    void* child = nullptr;
    ASSERT_EQ(object_->AllocateBuffer(8, &parent), S_OK);
    ASSERT_EQ(object_->AllocateMore(8, parent, &child), S_OK);
    char onStack[16] = {};
    void* more = nullptr;
    // An address that AllocateBuffer never gave out cannot be a parent, and the output stays null.
    EXPECT_EQ(object_->AllocateMore(8, onStack, &more), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(more, nullptr);
    // The call succeeds, but the child remains part of its parent's chain, so freeing the parent
    // next is no second release of it.
    EXPECT_EQ(object_->FreeBuffer(child), S_OK) << "a chained buffer goes with its parent";
    EXPECT_EQ(object_->FreeBuffer(parent), S_OK);
    EXPECT_EQ(object_->FreeBuffer(parent), S_OK) << "freed twice, freed once";
    // Once the parent is freed, neither address is known any longer, and both are refused just as
    // the stack buffer was.
    EXPECT_EQ(object_->AllocateMore(8, parent, &more), MAPI_E_INVALID_PARAMETER);
    EXPECT_EQ(object_->AllocateMore(8, child, &more), MAPI_E_INVALID_PARAMETER);
}

} // namespace
} // namespace platform::wab
