/*
 * Exercises the in-memory Outlook profile from both ends: ProfileBuilder puts objects in and reads
 * them back, while MAPI interfaces opened on the same profile act on them in between. The
 * MapiSessionTest cases share the fixture's profile, its Unicode and 8-bit stores and a logged-on
 * session, and release each interface they open. The MapiProfileFile cases need no session: they
 * save a profile or write its text by hand, then check what LoadProfile accepts or turns down. The
 * last case follows the profile's settings into a registry file kept in a temporary folder.
 */
#include "platform/mapi/mapi_test_session.h"

#include "platform/registry/registry.h"
#include "platform/registry/registry_fixture.h"
#include "testing/files/temporary_folder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace platform::mapi;
using platform::mapi::testing::MapiSessionTest;

namespace {

// What RecordMove has heard so far. The call count adds up over all notifications, while the other
// fields hold only the latest one, so they are meaningful once calls is above zero.
struct MovedNotice {
    int calls = 0;
    ULONG event = 0;
    EntryIdBytes newId;
    EntryIdBytes newParent;
    EntryIdBytes oldId;
};

// The advise sink's callback. The context is the MovedNotice pointer given to HrAllocAdviseSink,
// so that object must outlive every notification the connection can still deliver.
LONG RecordMove(LPVOID context, ULONG count, LPNOTIFICATION notifications) {
    auto* notice = static_cast<MovedNotice*>(context);
    for (ULONG i = 0; i < count; ++i) {
        ++notice->calls;
        notice->event = notifications[i].ulEventType;
        // info is a union, and obj is the member that an object event such as a move fills in.
        const auto& object = notifications[i].info.obj;
        // The ids are copied into vectors because the notification's memory belongs to the caller
        // and may be gone once the callback returns.
        notice->newId = ToBytes(object.cbEntryID, object.lpEntryID);
        notice->newParent = ToBytes(object.cbParentID, object.lpParentID);
        notice->oldId = ToBytes(object.cbOldID, object.lpOldID);
    }
    return 0;
}

// Opens a store for a caller who must release it. The id comes by value because OpenMsgStore wants
// a non-const pointer. A function that returns a value can't use ASSERT, so a failure is recorded
// by EXPECT and the caller carries on with whatever was opened.
LPMDB OpenStoreOf(LPMAPISESSION session, EntryIdBytes store) {
    LPMDB opened = nullptr;
    EXPECT_EQ(session->OpenMsgStore(0, static_cast<ULONG>(store.size()),
                                    reinterpret_cast<LPENTRYID>(store.data()), nullptr, MAPI_BEST_ACCESS,
                                    &opened),
              S_OK);
    return opened;
}

// Looks up one named property and returns its tag, or 0 when the name has none. A non-null name
// selects the string form and id is then ignored; a null name selects the numeric form. With flags
// 0 the call only looks up, and with MAPI_CREATE it registers an unknown name.
ULONG ResolveNamed(LPMAPIPROP object, const GUID& set, LONG id, const char16_t* name, ULONG flags) {
    // MAPINAMEID holds non-const pointers to the GUID and the text, so both get local copies that
    // live until the call is done.
    GUID copy = set;
    std::u16string text = name ? name : u"";
    MAPINAMEID named{&copy, name ? MNID_STRING : MNID_ID, {}};
    if (name)
        named.Kind.lpwstrName = text.data();
    else
        named.Kind.lID = id;
    LPMAPINAMEID list[] = {&named};
    LPSPropTagArray tags = nullptr;
    const HRESULT result = object->GetIDsFromNames(1, list, flags, &tags);
    // GetIDsFromNames can succeed with a warning and still hand back an array, whose entry for an
    // unknown name is an error tag. Only a plain S_OK therefore counts as a found name.
    const ULONG tag = tags && result == S_OK ? tags->aulPropTag[0] : 0;
    // MAPIFreeBuffer accepts null, so a call that returned no array needs no branch of its own.
    MAPIFreeBuffer(tags);
    return tag;
}

} // namespace

// Listens on one message through its store, moves the message to the other store and compares the
// notification with what the profile now holds. The same message is then copied back after
// Unadvise, to show that the connection is really closed.
TEST_F(MapiSessionTest, MoveAcrossStoresNotifiesTheNewId) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    const auto archive = profile_.Folder(eightBitStore_, StandardFolder::Inbox);
    // The id is not const because Advise and the SBinary entry both take mutable pointers.
    // TextProperty turns the wide text into 8-bit text because the tag is PR_SUBJECT_A, which is
    // why the subject is read back as std::string further down.
    auto id = profile_.AddMessage(inbox, "IPM.Note", {TextProperty(PR_SUBJECT_A, u"moving")});
    LPMDB store = OpenStoreOf(session_, unicodeStore_);
    MovedNotice notice;
    LPMAPIADVISESINK sink = nullptr;
    ASSERT_EQ(HrAllocAdviseSink(&RecordMove, &notice, &sink), S_OK);
    ULONG connection = 0;
    // The entry id limits the connection to this one message; the sink is not told about the rest
    // of the store.
    ASSERT_EQ(store->Advise(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), 0x7E, sink,
                            &connection),
              S_OK);
    sink->Release(); // the store keeps its own reference

    LPMAPIFOLDER source = Open<IMAPIFolder>(inbox);
    LPMAPIFOLDER target = Open<IMAPIFolder>(archive);
    SBinary entry = AsBinary(id);
    ENTRYLIST list{1, &entry};
    // MESSAGE_MOVE turns the copy into a move. The source folder makes the call and the target is
    // passed as an interface, which lets the two belong to different stores.
    ASSERT_EQ(source->CopyMessages(&list, nullptr, target, 0, nullptr, MESSAGE_MOVE), S_OK);
    EXPECT_EQ(notice.calls, 1);
    EXPECT_EQ(notice.event, fnevObjectMoved);
    EXPECT_EQ(notice.oldId, id);
    EXPECT_EQ(notice.newParent, archive);
    // A message id begins with its folder's part, which carries the store GUID, so the moved
    // message can't keep its id in another store. The old id must stop existing, and the new one
    // must be the archive's only message.
    EXPECT_NE(notice.newId, id);
    EXPECT_FALSE(profile_.Exists(id));
    ASSERT_EQ(profile_.Messages(archive), std::vector<EntryIdBytes>{notice.newId});
    EXPECT_EQ(std::get<std::string>(profile_.Get(notice.newId, PR_SUBJECT_A)), "moving");
    ASSERT_EQ(store->Unadvise(connection), S_OK);
    // The first Unadvise used up the connection number, so a second one finds nothing to close.
    EXPECT_EQ(store->Unadvise(connection), MAPI_E_NOT_FOUND);

    // A copy keeps the original and tells nobody who no longer listens.
    auto copied = notice.newId;
    SBinary copyEntry = AsBinary(copied);
    ENTRYLIST copyList{1, &copyEntry};
    ASSERT_EQ(target->CopyMessages(&copyList, nullptr, source, 0, nullptr, 0), S_OK);
    // The count is still 1 from the move: the copy ran after Unadvise and added nothing.
    EXPECT_EQ(notice.calls, 1);
    EXPECT_TRUE(profile_.Exists(copied));
    // The move had emptied the inbox, so its single message is the copy that just came back.
    EXPECT_EQ(profile_.Messages(inbox).size(), 1u);
    target->Release();
    source->Release();
    store->Release();
}

// The counterpart of an orderly Unadvise: the store is released while a connection is still open,
// and a later move of the watched message must not reach the callback. The notice lives on this
// function's stack, as a real listener's data might, so a late call would write into memory that
// may no longer be valid.
TEST_F(MapiSessionTest, AStoreLetGoCallsNoSinkOfItsConnections) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    const auto sent = profile_.Folder(unicodeStore_, StandardFolder::SentItems);
    auto id = profile_.AddMessage(inbox, "IPM.Note");
    LPMDB store = OpenStoreOf(session_, unicodeStore_);
    MovedNotice notice;
    LPMAPIADVISESINK sink = nullptr;
    ASSERT_EQ(HrAllocAdviseSink(&RecordMove, &notice, &sink), S_OK);
    ULONG connection = 0;
    ASSERT_EQ(store->Advise(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), 0x7E, sink,
                            &connection),
              S_OK);
    sink->Release();
    store->Release(); // without Unadvise: the listener's frame may be gone

    // These folders are opened through the session after the store interface was released. The
    // move therefore happens in the profile, with a live event to report, and only the listener is
    // gone.
    LPMAPIFOLDER source = Open<IMAPIFolder>(inbox);
    LPMAPIFOLDER target = Open<IMAPIFolder>(sent);
    SBinary entry = AsBinary(id);
    ENTRYLIST list{1, &entry};
    ASSERT_EQ(source->CopyMessages(&list, nullptr, target, 0, nullptr, MESSAGE_MOVE), S_OK);
    // Zero rather than one: the sink was dropped along with the store that held it.
    EXPECT_EQ(notice.calls, 0);
    target->Release();
    source->Release();
}

TEST_F(MapiSessionTest, NamedPropertyIdsAreStablePerNameAndPerStore) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    const auto message = profile_.AddMessage(inbox, "IPM.Contact");
    LPMESSAGE opened = Open<IMessage>(message);
    // Flags 0 must not register the name as a side effect. The expected 0 also shows that this
    // property was unknown before the next call creates it.
    EXPECT_EQ(ResolveNamed(opened, PSETID_Address, PidLidEmail1EmailAddress, nullptr, 0), 0u);
    const ULONG email = ResolveNamed(opened, PSETID_Address, PidLidEmail1EmailAddress, nullptr, MAPI_CREATE);
    const ULONG keywords = ResolveNamed(opened, PS_PUBLIC_STRINGS, 0, u"Keywords", MAPI_CREATE);
    // Named properties live in the range from 0x8000 up; ids below it belong to properties with
    // fixed tags.
    EXPECT_GE(PROP_ID(email), 0x8000u);
    EXPECT_NE(PROP_ID(email), PROP_ID(keywords));
    // Asking again must give the same id, both with MAPI_CREATE, which may not make a second entry
    // for a known name, and without it.
    EXPECT_EQ(ResolveNamed(opened, PSETID_Address, PidLidEmail1EmailAddress, nullptr, MAPI_CREATE), email);
    EXPECT_EQ(ResolveNamed(opened, PS_PUBLIC_STRINGS, 0, u"Keywords", 0), keywords);
    // NamedPropertyId returns the bare id while ResolveNamed returns a whole tag, so the tag is
    // cut down with PROP_ID first. The match shows that the builder and the interface share one
    // map.
    EXPECT_EQ(profile_.NamedPropertyId(unicodeStore_, PS_PUBLIC_STRINGS, u"Keywords"), PROP_ID(keywords));

    // The reverse lookup, from id to name. GetNamesFromIDs takes a pointer to the array pointer,
    // so the tag array is allocated with MAPIAllocateBuffer instead of being a local struct.
    LPSPropTagArray tags = nullptr;
    ASSERT_EQ(HRESULT(MAPIAllocateBuffer(CbNewSPropTagArray(1), reinterpret_cast<void**>(&tags))), S_OK);
    tags->cValues = 1;
    // The id alone identifies the name, so the type is left as PT_UNSPECIFIED.
    tags->aulPropTag[0] = PROP_TAG(PT_UNSPECIFIED, PROP_ID(keywords));
    ULONG count = 0;
    LPMAPINAMEID* names = nullptr;
    ASSERT_EQ(opened->GetNamesFromIDs(&tags, nullptr, 0, &count, &names), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(names[0]->ulKind, MNID_STRING);
    EXPECT_EQ(std::u16string(names[0]->Kind.lpwstrName), u"Keywords");
    // The names, with their texts and GUIDs, hang on a single allocation, so one call frees them
    // all. They must be compared before this point.
    MAPIFreeBuffer(names);
    MAPIFreeBuffer(tags);
    opened->Release();

    // Another store keeps its own map.
    const auto other = profile_.AddMessage(profile_.Folder(eightBitStore_, StandardFolder::Inbox), "IPM.Note");
    LPMESSAGE otherMessage = Open<IMessage>(other);
    // The property already has an id in the Unicode store. A lookup without MAPI_CREATE still
    // gives 0 here, because the 8-bit store has never been asked to register it.
    EXPECT_EQ(ResolveNamed(otherMessage, PSETID_Address, PidLidEmail1EmailAddress, nullptr, 0), 0u);
    otherMessage->Release();
}

// Steps through the skip and times counts of injected failures, for returned results and for
// exceptions, on interface methods and on library functions.
TEST_F(MapiSessionTest, InjectedFailuresAndThrowsReachTheCaller) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    LPMAPIFOLDER folder = Open<IMAPIFolder>(inbox);
    // Skip 1 and times 1: the first CreateMessage succeeds, the second returns
    // MAPI_E_NOT_ENOUGH_DISK and the third succeeds again.
    profile_.FailCall("IMAPIFolder::CreateMessage", MAPI_E_NOT_ENOUGH_DISK, 1, 1);
    LPMESSAGE message = nullptr;
    ASSERT_EQ(folder->CreateMessage(nullptr, 0, &message), S_OK); // skipped once
    message->Release();
    EXPECT_EQ(folder->CreateMessage(nullptr, 0, &message), MAPI_E_NOT_ENOUGH_DISK);
    ASSERT_EQ(folder->CreateMessage(nullptr, 0, &message), S_OK); // failed once only
    // The star stands for any interface, so the rule catches SaveChanges on the message without
    // naming IMessage. One save passes first. Times keeps its default of -1, so after that every
    // save would throw until ClearFailures is called.
    profile_.ThrowOnCall("*::SaveChanges", 1);
    EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    EXPECT_THROW(message->SaveChanges(KEEP_OPEN_READWRITE), InjectedFailure);
    profile_.ClearFailures();
    EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    message->Release();
    folder->Release();

    // No skip and no times given: the rule holds from the first call on and stays until it is
    // cleared.
    profile_.FailCall("MAPIInitialize", MAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(MAPIInitialize(nullptr), MAPI_E_NOT_INITIALIZED);
    profile_.ThrowOnCall("MAPILogonEx");
    LPMAPISESSION other = nullptr;
    EXPECT_THROW(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, &other), InjectedFailure);
    // Both rules above have no end of their own, so without this they would still apply to any
    // later call on this profile.
    profile_.ClearFailures();
}

// The log starts only here, after the session was logged on, so its first entry is the call for
// the stores table.
TEST_F(MapiSessionTest, CallLogKeepsTheOrderOfCalls) {
    profile_.StartCallLog();
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(session_->GetMsgStoresTable(0, &table), S_OK);
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows), S_OK);
    FreeProws(rows);
    table->Release();
    // A helper is logged before the interface calls it makes: HrQueryAllRows comes first, then the
    // seek, count and query it runs on the table. FreeProws and Release leave no entry. Changing
    // how the helper reads a table changes this list.
    const std::vector<std::string> expected = {"IMAPISession::GetMsgStoresTable", "HrQueryAllRows",
                                               "IMAPITable::SeekRow", "IMAPITable::GetRowCount",
                                               "IMAPITable::QueryRows"};
    EXPECT_EQ(profile_.CallLog(), expected);
}

// Builds the same one-off recipient through the address book and through MakeOneOffEntryId, once
// wide and once 8-bit, and compares both with the byte layout. The id is then parsed and opened to
// show that the texts survive.
TEST_F(MapiSessionTest, OneOffIdsFollowThePublishedLayoutAndRoundTrip) {
    LPADRBOOK book = nullptr;
    ASSERT_EQ(session_->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &book), S_OK);
    struct Case {
        const char* name;
        bool unicode;
    } cases[] = {{"wide", true}, {"8-bit", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string wideName = u"Z\u00F6e", wideType = u"SMTP", wideAddress = u"zoe@example.org";
        // The literal is split after the escape because a hex escape takes every hex digit that
        // follows: with the e attached, it would be read as part of the character code.
        std::string name = "Z\xF6" "e", type = "SMTP", address = "zoe@example.org";
        ULONG size = 0;
        LPENTRYID id = nullptr;
        // With MAPI_UNICODE the text pointers are taken as wide, and without it as 8-bit. The flag
        // and the kind of pointers must change together, which is why the second branch needs the
        // casts.
        const HRESULT result =
            c.unicode ? book->CreateOneOff(wideName.data(), wideType.data(), wideAddress.data(), MAPI_UNICODE,
                                           &size, &id)
                      : book->CreateOneOff(reinterpret_cast<LPTSTR>(name.data()),
                                           reinterpret_cast<LPTSTR>(type.data()),
                                           reinterpret_cast<LPTSTR>(address.data()), 0, &size, &id);
        ASSERT_EQ(result, S_OK);
        const EntryIdBytes bytes = ToBytes(size, id);
        MAPIFreeBuffer(id);
        EXPECT_EQ(bytes, MakeOneOffEntryId(wideName, wideType, wideAddress, c.unicode));
        // The fixed part is 24 bytes: 4 of flags, 16 of identifier, 2 of version and 2 of the
        // flags word. The word is little-endian, so MAPI_ONE_OFF_UNICODE, 0x8000, shows as 0080 at
        // the end.
        EXPECT_EQ(ToHex(EntryIdBytes(bytes.begin(), bytes.begin() + 24)),
                  c.unicode ? "00000000812B1FA4BEA310199D6E00DD010F540200000080"
                            : "00000000812B1FA4BEA310199D6E00DD010F540200000000");
        // Three texts of 3, 4 and 15 characters, each with a terminator, make 25 units. That is 25
        // bytes in the 8-bit form and 50 in the wide one, so the whole id has 49 or 74 bytes.
        const size_t texts = c.unicode ? 2 * (3 + 1 + 4 + 1 + 15 + 1) : (3 + 1 + 4 + 1 + 15 + 1);
        EXPECT_EQ(bytes.size(), 24 + texts);
        OneOffRecipient parsed;
        ASSERT_TRUE(ParseOneOffEntryId(bytes, parsed));
        EXPECT_EQ(parsed.displayName, wideName);
        EXPECT_EQ(parsed.address, wideAddress);
        EXPECT_EQ(parsed.unicode, c.unicode);

        // A one-off opens as a mail user through the session, as list members are read.
        auto copy = bytes;
        LPUNKNOWN user = nullptr;
        ULONG objectType = 0;
        ASSERT_EQ(session_->OpenEntry(static_cast<ULONG>(copy.size()), reinterpret_cast<LPENTRYID>(copy.data()),
                                      nullptr, MAPI_BEST_ACCESS, &objectType, &user),
                  S_OK);
        EXPECT_EQ(objectType, ULONG(MAPI_MAILUSER));
        // The 8-bit property is read in both rounds, so for the wide id the address has to be
        // converted on the way out.
        EXPECT_EQ(std::get<std::string>(Read(reinterpret_cast<LPMAPIPROP>(user), PR_EMAIL_ADDRESS_A)),
                  "zoe@example.org");
        user->Release();
    }
    // An ordinary address-book id must be refused. The parser needs an OneOffRecipient to write
    // to, and the temporary one lives until the end of the full expression, which is long enough
    // for the call.
    EXPECT_FALSE(ParseOneOffEntryId(profile_.PersonalAddressBook(), *std::make_unique<OneOffRecipient>()));
    book->Release();
}

// Walks the address book from the search path down to single entries: creating from a template,
// the duplicate check, a refusal in a read-only container, the members of a list and the removal
// of one of them. The type and table variables are reused from step to step, so each table is
// released before the next call fills the pointer.
TEST_F(MapiSessionTest, AddressBookCreatesEntriesOnlyInModifiableContainers) {
    const auto readOnly = profile_.AddAddressBookContainer(u"Global list", AB_RECIPIENTS | AB_UNMODIFIABLE);
    const auto contacts = profile_.AddAddressBookContainer(u"Contacts", AB_RECIPIENTS | AB_MODIFIABLE | AB_UNICODE_OK);
    const auto ann = profile_.AddMailUser(contacts, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee"),
                                                     TextProperty(PR_EMAIL_ADDRESS_A, u"ann@example.org"),
                                                     TextProperty(PR_ADDRTYPE_A, u"SMTP")});
    // One member is an entry of the container and the other exists only as a one-off id, so both
    // ways of holding a member are covered.
    const auto team = profile_.AddDistList(contacts, u"Team",
                                           {ann, MakeOneOffEntryId(u"Bo", u"SMTP", u"bo@example.org", true)});
    LPADRBOOK book = nullptr;
    ASSERT_EQ(session_->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &book), S_OK);

    LPSRowSet path = nullptr;
    ASSERT_EQ(book->GetSearchPath(MAPI_UNICODE, &path), S_OK);
    // The personal address book plus the two containers added above. The path keeps the order of
    // adding, so Contacts is the last row.
    ASSERT_EQ(path->cRows, 3u);
    EXPECT_EQ(std::u16string(PpropFindProp(path->aRow[2].lpProps, path->aRow[2].cValues, PR_DISPLAY_NAME_W)->Value.lpszW),
              u"Contacts");
    FreeProws(path);

    ULONG size = 0;
    LPENTRYID pab = nullptr;
    ASSERT_EQ(book->GetPAB(&size, &pab), S_OK);
    EXPECT_EQ(ToBytes(size, pab), profile_.PersonalAddressBook());
    MAPIFreeBuffer(pab);

    ULONG type = 0;
    LPUNKNOWN root = nullptr;
    // An empty entry id opens the root container.
    ASSERT_EQ(book->OpenEntry(0, nullptr, nullptr, 0, &type, &root), S_OK);
    EXPECT_EQ(type, ULONG(MAPI_ABCONT));
    auto* rootContainer = reinterpret_cast<LPABCONT>(root);
    LPMAPITABLE table = nullptr;
    // The root holds containers and no entries of its own, so it has a hierarchy table but refuses
    // a contents table.
    EXPECT_EQ(rootContainer->GetContentsTable(0, &table), MAPI_E_NO_SUPPORT);
    ASSERT_EQ(rootContainer->GetHierarchyTable(0, &table), S_OK);
    EXPECT_EQ(Rows(table, {PR_ENTRYID}).size(), 3u);
    table->Release();
    rootContainer->Release();

    // Takes the id by value to get a mutable copy for OpenEntry. It also overwrites the shared
    // type variable, and the caller must release the container it gets.
    auto openContainer = [&](EntryIdBytes id) {
        LPUNKNOWN object = nullptr;
        EXPECT_EQ(book->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr,
                                  MAPI_BEST_ACCESS, &type, &object),
                  S_OK);
        return reinterpret_cast<LPABCONT>(object);
    };

    // Templates come from the container's PR_CREATE_TEMPLATES table.
    LPABCONT writable = openContainer(contacts);
    LPUNKNOWN templates = nullptr;
    ASSERT_EQ(writable->OpenProperty(PR_CREATE_TEMPLATES, &IID_IMAPITable, 0, 0, &templates), S_OK);
    const auto templateRows = Rows(reinterpret_cast<LPMAPITABLE>(templates), {PR_ENTRYID});
    templates->Release();
    ASSERT_EQ(templateRows.size(), 2u);
    // The mail-user template is the first row and the distribution-list template the second.
    auto userTemplate = std::get<EntryIdBytes>(templateRows[0][0].data);
    LPMAPIPROP created = nullptr;
    // Creating the entry stores nothing yet. The strict duplicate check asked for here runs at
    // SaveChanges, which is where the collision shows up.
    ASSERT_EQ(writable->CreateEntry(static_cast<ULONG>(userTemplate.size()),
                                    reinterpret_cast<LPENTRYID>(userTemplate.data()), CREATE_CHECK_DUP_STRICT,
                                    &created),
              S_OK);
    // The existing entry was given its name as wide text and this one is written as 8-bit text, so
    // the duplicate check has to compare across the two forms.
    ASSERT_EQ(Write(created, PR_DISPLAY_NAME_A, u"Ann Lee"), S_OK);
    EXPECT_EQ(created->SaveChanges(KEEP_OPEN_READWRITE), MAPI_E_COLLISION);
    // The refused save leaves the object usable: a new name on the same entry is enough for the
    // next save to go through.
    ASSERT_EQ(Write(created, PR_DISPLAY_NAME_A, u"Cy Ode"), S_OK);
    ASSERT_EQ(created->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    const auto newId = std::get<EntryIdBytes>(Read(created, PR_ENTRYID));
    EXPECT_EQ(newId.size(), 40u);
    EXPECT_NE(std::get<LONGLONG>(Read(created, PR_LAST_MODIFICATION_TIME)), 0);
    created->Release();
    // Ann, the Team list and the new entry. The save that collided must not have left a fourth one
    // behind.
    EXPECT_EQ(profile_.AddressBookEntries(contacts).size(), 3u);

    LPABCONT locked = openContainer(readOnly);
    // The unmodifiable container refuses at CreateEntry itself, before there is an object to fill
    // in or save, and CREATE_REPLACE makes no difference to that.
    EXPECT_EQ(locked->CreateEntry(static_cast<ULONG>(userTemplate.size()),
                                  reinterpret_cast<LPENTRYID>(userTemplate.data()), CREATE_REPLACE, &created),
              MAPI_E_NO_ACCESS);
    // Index 0 of PropertyData is std::monostate, meaning absent: a container that takes no new
    // entries names no default template.
    EXPECT_EQ(Read(locked, PR_DEF_CREATE_MAILUSER).index(), 0u);
    locked->Release();

    // A list lists its members, the one-off among them.
    LPUNKNOWN listObject = nullptr;
    auto listId = team;
    ASSERT_EQ(book->OpenEntry(static_cast<ULONG>(listId.size()), reinterpret_cast<LPENTRYID>(listId.data()), nullptr,
                              MAPI_BEST_ACCESS, &type, &listObject),
              S_OK);
    EXPECT_EQ(type, ULONG(MAPI_DISTLIST));
    auto* list = reinterpret_cast<LPDISTLIST>(listObject);
    ASSERT_EQ(list->GetContentsTable(0, &table), S_OK);
    const auto members = Rows(table, {PR_DISPLAY_NAME_W, PR_EMAIL_ADDRESS_A, PR_ADDRTYPE_A});
    table->Release();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(std::get<std::u16string>(members[0][0].data), u"Ann Lee");
    // Column 1 is the address. This member has no entry in any container, so its row must be built
    // from the texts inside the one-off id.
    EXPECT_EQ(std::get<std::string>(members[1][1].data), "bo@example.org");
    list->Release();

    // Removing an entry takes it out of the lists as well.
    SBinary annEntry{static_cast<ULONG>(ann.size()), const_cast<BYTE*>(ann.data())};
    ENTRYLIST removal{1, &annEntry};
    ASSERT_EQ(writable->DeleteEntries(&removal, 0), S_OK);
    // Only the one-off is left in the list, since it does not depend on an entry in the container.
    EXPECT_EQ(profile_.AddressBookEntries(team).size(), 1u);
    writable->Release();
    book->Release();
}

// Fills a profile with one of each thing the file form must carry, then compares the loaded copy
// with the original by the same ids. Several checks compare only counts, so a value that is not
// read back explicitly is not covered here.
TEST_F(MapiSessionTest, FileFormKeepsIdsNamedPropertiesAndContents) {
    tvn::testfiles::TemporaryFolder folder;
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    // The id is needed before the message is added, because the property's tag is built from it.
    // The loaded profile must map the same name to the same id, or the stored value could no
    // longer be found by name.
    const ULONG location = profile_.NamedPropertyId(unicodeStore_, PSETID_Appointment, PidLidLocation);
    const auto message = profile_.AddMessage(
        inbox, "IPM.Appointment",
        {TextProperty(PR_SUBJECT_W, u"Review \u20AC"), {PROP_TAG(PT_UNICODE, location), std::u16string(u"Room 1")},
         DoubleProperty(PROP_TAG(PT_DOUBLE, 0x8102), 0.5),
         MultiTextProperty(PROP_TAG(PT_MV_UNICODE, 0x9000), {u"a", u"b"})});
    profile_.AddRecipient(message, {TextProperty(PR_DISPLAY_NAME_W, u"Ann"), LongProperty(PR_RECIPIENT_TYPE, 1)});
    // The length is given because the data begins with a zero byte; a string made from the bare
    // literal would stop there and be empty.
    profile_.AddAttachment(message, {TextProperty(PR_ATTACH_FILENAME_W, u"a.bin")}, std::string("\0\1\2", 3));
    profile_.AddEmbeddedMessage(message, {}, "IPM.Note", {TextProperty(PR_SUBJECT_W, u"inner")});
    const auto contacts = profile_.AddAddressBookContainer(u"Contacts", AB_MODIFIABLE);
    profile_.AddMailUser(contacts, {TextProperty(PR_DISPLAY_NAME_A, u"Ann")});

    const auto file = folder.path() / "profile.txt";
    ASSERT_TRUE(SaveProfile(profile_, file));
    ProfileBuilder loaded(LoadProfile(file));
    EXPECT_EQ(loaded.Stores(), profile_.Stores());
    EXPECT_EQ(loaded.Messages(inbox), std::vector<EntryIdBytes>{message});
    EXPECT_EQ(loaded.Properties(message).size(), profile_.Properties(message).size());
    EXPECT_EQ(std::get<std::u16string>(loaded.Get(message, PROP_TAG(PT_UNICODE, location))), u"Room 1");
    EXPECT_EQ(std::get<double>(loaded.Get(message, PROP_TAG(PT_DOUBLE, 0x8102))), 0.5);
    EXPECT_EQ(loaded.NamedPropertyId(unicodeStore_, PSETID_Appointment, PidLidLocation), location);
    // The file attachment and the embedded message.
    EXPECT_EQ(loaded.Attachments(message).size(), 2u);
    EXPECT_EQ(loaded.Recipients(message).size(), profile_.Recipients(message).size());
    EXPECT_EQ(loaded.AddressBookEntries(contacts).size(), 1u);
    EXPECT_EQ(loaded.Subfolders(profile_.Folder(unicodeStore_, StandardFolder::IpmSubtree)),
              profile_.Subfolders(profile_.Folder(unicodeStore_, StandardFolder::IpmSubtree)));
    // New objects of the loaded profile get ids the saved one never gave.
    const auto next = loaded.AddFolder(inbox, u"After load");
    // The loaded profile has to go on counting from where the saved one stood. An id that the
    // original already knows would mean the counter had been lost.
    EXPECT_FALSE(profile_.Exists(next));
    ASSERT_TRUE(SaveProfile(loaded, folder.path() / "again.txt"));
}

// Starts from a file that SaveProfile wrote and damages it in different ways. Loading is all or
// nothing: the result is null, never a profile holding the part that could still be read.
TEST(MapiProfileFile, MalformedOrCutFilesLoadAsNothing) {
    tvn::testfiles::TemporaryFolder folder;
    auto profile = ProfileBuilder::StandardProfile();
    const auto file = folder.path() / "profile.txt";
    ASSERT_TRUE(SaveProfile(profile, file));
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The bad-hex case finds the name record, steps over the five characters of its keyword and
    // puts two letters that are not hex digits where the encoded name starts.
    const struct {
        const char* name;
        std::string content;
    } cases[] = {{"empty", ""},
                 {"other kind", "something else 1\n"},
                 {"cut", text.substr(0, text.size() / 2)},
                 {"bad hex", std::string(text).replace(text.find("name ") + 5, 2, "zz")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("bad.txt", c.content);
        EXPECT_EQ(LoadProfile(folder.path() / "bad.txt"), nullptr);
    }
    EXPECT_EQ(LoadProfile(folder.path() / "missing.txt"), nullptr);
}

namespace {

// Hex text of an id of `size` bytes, each `fill`.
std::string HostileKey(size_t size, int fill) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[(fill >> 4) & 0xF];
        text += digits[fill & 0xF];
    }
    return text;
}

// A small profile file: one store with its root and top folder, and the
// records given spliced in before the address book.
std::string HostileProfileText(const std::string& records, const std::string& topFolder = HostileKey(46, 2)) {
    const std::string store = HostileKey(36, 0xA);
    return "mapi-profile 1\nname .\nstore " + store + ' ' + HostileKey(16, 0xB) + " 0 1 100 32768 " +
           HostileKey(46, 1) + ' ' + topFolder + " 0 0 0\nfolder " + HostileKey(46, 1) + ' ' + store +
           " . 1 0\nfolder " + HostileKey(46, 2) + ' ' + store + ' ' + HostileKey(46, 1) + " 1 0\n" + records +
           "addressbook 1 . . . . 0\nend\n";
}

// A folder record in store 0xA. The bag is the property count followed by one line for each
// property, and it must bring its own newlines; the default is an empty bag.
std::string HostileFolder(int fill, int parentFill, const std::string& bag = "0\n") {
    return "folder " + HostileKey(46, fill) + ' ' + HostileKey(36, 0xA) + ' ' + HostileKey(46, parentFill) +
           " 0 " + bag;
}

// The key and the store come as finished text rather than fill numbers, so a case can pass an id
// of the wrong length or another store. The data line that must follow the record describes a
// message without contents.
std::string HostileMessage(const std::string& key, const std::string& store, int folderFill) {
    return "message " + key + ' ' + store + ' ' + HostileKey(46, folderFill) + "\ndata 0 0 0 0 0 0\n";
}

} // namespace

// Each case is well-formed text that breaks one rule between records or between a tag and its
// value. Files like these must be turned down at loading, since a folder that is its own child,
// for instance, would send any walk up or down the tree into an endless loop.
TEST(MapiProfileFile, HostileFilesLoadAsNothing) {
    tvn::testfiles::TemporaryFolder folder;
    const std::string store = HostileKey(36, 0xA);
    const std::string otherStore = HostileKey(36, 0xC);
    const std::string message = HostileMessage(HostileKey(70, 7), store, 2);
    // Gives every level its own 46-byte folder id: 44 equal bytes, then the level as four hex
    // digits for the last two. Level 299 ends in 012b.
    auto levelKey = [](int level) {
        char digits[5];
        std::snprintf(digits, sizeof(digits), "%04x", level);
        return HostileKey(44, 0) + digits;
    };
    // A chain of 300 folders, the first under the top folder and each later one under the one
    // before. Every parent exists and comes first in the text, so depth is the only thing wrong
    // with it.
    std::string deep;
    for (int level = 0; level < 300; ++level)
        deep += "folder " + levelKey(level) + ' ' + store + ' ' + (level == 0 ? HostileKey(46, 2) : levelKey(level - 1)) +
                " 0 0\n";
    // A second store with its own root, fill 3. The cases that use it add a folder or a message
    // that claims this store but sits in folder 2, which belongs to the first.
    const std::string otherStoreRecords = "store " + otherStore + ' ' + HostileKey(16, 0xD) + " 0 0 100 32768 " +
                                          HostileKey(46, 3) + " . 0 0 0\nfolder " + HostileKey(46, 3) + ' ' +
                                          otherStore + " . 1 0\n";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"a folder named twice becomes its own child", HostileFolder(2, 2)},
        {"a message named twice", message + message},
        {"a store named twice", "store " + store + ' ' + HostileKey(16, 0xB) + " 0 0 100 32768 " +
                                    HostileKey(46, 1) + " . 0 0 0\n"},
        {"an address-book entry named twice", "ab " + HostileKey(40, 5) + " 0 . 0 0 0 0\nab " +
                                                  HostileKey(40, 5) + " 0 . 0 0 0 0\n"},
        {"a wide text tag holding a number", HostileFolder(4, 2, "1\np 3001001f 1 5\n")},
        {"an 8-bit text tag holding bytes", HostileFolder(4, 2, "1\np 3001001e 7 0102\n")},
        {"a binary tag holding nothing", HostileFolder(4, 2, "1\np 0fff0102 0\n")},
        {"a tag wider than 32 bits", HostileFolder(4, 2, "1\np 13001001f 6 4100\n")},
        {"a folder id too short", "folder " + HostileKey(4, 4) + ' ' + store + ' ' + HostileKey(46, 2) + " 0 0\n"},
        {"a message id too short", HostileMessage(HostileKey(3, 7), store, 2)},
        {"a folder of a store that is not there", "folder " + HostileKey(46, 4) + ' ' + otherStore + ' ' +
                                                      HostileKey(46, 2) + " 0 0\n"},
        {"a folder under a folder of another store",
         otherStoreRecords + "folder " + HostileKey(46, 4) + ' ' + otherStore + ' ' + HostileKey(46, 2) + " 0 0\n"},
        {"a message in a folder of another store", otherStoreRecords + HostileMessage(HostileKey(70, 7), otherStore, 2)},
        {"two names under one named-property id",
         "store " + otherStore + ' ' + HostileKey(16, 0xD) + " 0 0 100 32768 " + HostileKey(46, 3) +
             " . 0 2 0\nnamed 32768 " + HostileKey(16, 0xE) + " 0 1 .\nnamed 32768 " + HostileKey(16, 0xE) +
             " 0 2 .\nfolder " + HostileKey(46, 3) + ' ' + otherStore + " . 1 0\n"},
        {"folders nested deeper than any store keeps", deep},
    };
    // The control: the frame must load without extra records, or every refusal below could come
    // from the frame and prove nothing.
    folder.Write("sound.txt", HostileProfileText(""));
    ASSERT_NE(LoadProfile(folder.path() / "sound.txt"), nullptr);
    // Kept out of the table because the fault is in the store line itself: it names folder 9 as
    // the top folder, and no record defines that folder.
    folder.Write("no-top.txt", HostileProfileText("", HostileKey(46, 9)));
    EXPECT_EQ(LoadProfile(folder.path() / "no-top.txt"), nullptr) << "a store whose top folder is not there";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("hostile.txt", HostileProfileText(c.content));
        EXPECT_EQ(LoadProfile(folder.path() / "hostile.txt"), nullptr);
    }
}

// Rewinds the counters in a saved file, so that they point at ids its objects already use, and
// checks that the loaded profile hands out unused ones. Trusting the counters would let a new
// folder or message take over the id of an existing one.
TEST(MapiProfileFile, CountersBehindTheIdsInUseStillGiveFreshIds) {
    tvn::testfiles::TemporaryFolder folder;
    auto profile = ProfileBuilder::StandardProfile();
    const auto store = profile.Stores()[0];
    const auto inbox = profile.Folder(store, StandardFolder::Inbox);
    const auto mail = profile.AddMessage(inbox, "IPM.Note");
    // Takes a named-property id, so that the rewound counter below points at one already in use.
    const ULONG named = profile.NamedPropertyId(store, PSETID_Appointment, PidLidLocation);
    const auto file = folder.path() / "profile.txt";
    ASSERT_TRUE(SaveProfile(profile, file));
    // Every store record claims its counters never moved.
    std::ifstream in(file, std::ios::binary);
    std::string text, line;
    while (std::getline(in, line)) {
        if (line.rfind("store ", 0) == 0) {
            std::istringstream fields(line);
            std::vector<std::string> tokens;
            for (std::string token; fields >> token;)
                tokens.push_back(token);
            // Token 0 is the word store, so 5 and 6 are the object counter and the next
            // named-property id. 32768 is 0x8000, the start of the named range.
            tokens[5] = "1";
            tokens[6] = "32768";
            line.clear();
            for (const auto& token : tokens)
                line += token + ' ';
        }
        text += line + '\n';
    }
    folder.Write("lagging.txt", text);
    ProfileBuilder loaded(LoadProfile(folder.path() / "lagging.txt"));
    ASSERT_NE(loaded.State(), nullptr);

    // Taken before anything is added, so that a new folder landing on an existing id would show up
    // as a change to this list.
    const auto before = loaded.Subfolders(loaded.Folder(store, StandardFolder::IpmSubtree));
    const auto created = loaded.AddFolder(inbox, u"Fresh");
    EXPECT_EQ(std::count(before.begin(), before.end(), created), 0);
    EXPECT_EQ(loaded.ParentOf(created), inbox);
    EXPECT_EQ(loaded.Subfolders(loaded.Folder(store, StandardFolder::IpmSubtree)), before);
    const auto newMail = loaded.AddMessage(inbox, "IPM.Note");
    EXPECT_NE(newMail, mail);
    // The saved message and the new one. With a reused id there would be only one.
    EXPECT_EQ(loaded.Messages(inbox).size(), 2u);
    // A different name in the same property set: it must get an id of its own, while the old name
    // keeps the one it was saved with.
    const ULONG other = loaded.NamedPropertyId(store, PSETID_Appointment, PidLidLocation + 1);
    EXPECT_NE(other, named);
    EXPECT_EQ(loaded.NamedPropertyId(store, PSETID_Appointment, PidLidLocation), named);
}

// Checks what the profile writes to the registry, partly through the registry calls a client would
// use and partly by searching the text of a dumped key.
TEST(MapiProfileRegistry, DefaultMailClientAndProfileNameGoToTheRegistry) {
    tvn::testfiles::TemporaryFolder folder;
    // Points the registry at a file in the temporary folder before anything is written, so the
    // values below go there.
    platform::UseRegistryFile(folder.path() / "registry.reg");
    ProfileBuilder::SetDefaultMailClient(u"Microsoft Outlook");
    // A throwaway builder is enough, since only its default name, Outlook, reaches the registry.
    ProfileBuilder().RegisterAsDefaultProfile();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Clients\\Mail", 0, KEY_READ, &key), ERROR_SUCCESS);
    char16_t value[64] = {};
    // The size is in bytes, not characters: 128 for the 64 two-byte characters. The buffer starts
    // zeroed, so the text compared below is terminated in any case.
    DWORD size = sizeof(value);
    // A null value name reads the key's default value, which is where the mail client's name is
    // kept.
    ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(value), u"Microsoft Outlook");
    RegCloseKey(key);
    EXPECT_NE(platform::DumpRegistryKey(HKEY_CURRENT_USER,
                                        u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging "
                                        u"Subsystem\\Profiles")
                  .find("\"DefaultProfile\"=\"Outlook\""),
              std::string::npos);

    ProfileBuilder exchange;
    // Nothing has been registered yet, and the missing value must come back as nullopt rather than
    // as a flag word of 0.
    EXPECT_EQ(exchange.ExchangeFlags(), std::nullopt);
    exchange.RegisterExchangeAccount(0x11);
    EXPECT_EQ(exchange.ExchangeFlags(), std::optional<DWORD>(0x11));
    // The account list lies under the profile's own name. This builder is also called Outlook,
    // hence that part of the path.
    const std::string accounts = platform::DumpRegistryKey(
        HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging "
                           u"Subsystem\\Profiles\\Outlook\\9375CFF0413111d3B88A00104B2A6676");
    EXPECT_NE(accounts.find("{ED475414-B0D6-11D2-8C3B-00104B2A6676}"), std::string::npos);
    // The dump writes binary data byte by byte with the lowest byte first, so this is the 32-bit
    // number 2.
    EXPECT_NE(accounts.find("hex:02,00,00,00"), std::string::npos);
    // Replaces the path inside the temporary folder, which goes out of scope next, so that later
    // registry calls don't refer to it.
    platform::UseRegistryFile({});
}
