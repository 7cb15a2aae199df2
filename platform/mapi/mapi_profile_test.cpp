#include "platform/mapi/mapi_test_session.h"

#include "platform/registry/registry.h"
#include "platform/registry/registry_fixture.h"
#include "testing/files/temporary_folder.h"

#include <fstream>

using namespace platform::mapi;
using platform::mapi::testing::MapiSessionTest;

namespace {

struct MovedNotice {
    int calls = 0;
    ULONG event = 0;
    EntryIdBytes newId;
    EntryIdBytes newParent;
    EntryIdBytes oldId;
};

LONG RecordMove(LPVOID context, ULONG count, LPNOTIFICATION notifications) {
    auto* notice = static_cast<MovedNotice*>(context);
    for (ULONG i = 0; i < count; ++i) {
        ++notice->calls;
        notice->event = notifications[i].ulEventType;
        const auto& object = notifications[i].info.obj;
        notice->newId = ToBytes(object.cbEntryID, object.lpEntryID);
        notice->newParent = ToBytes(object.cbParentID, object.lpParentID);
        notice->oldId = ToBytes(object.cbOldID, object.lpOldID);
    }
    return 0;
}

LPMDB OpenStoreOf(LPMAPISESSION session, EntryIdBytes store) {
    LPMDB opened = nullptr;
    EXPECT_EQ(session->OpenMsgStore(0, static_cast<ULONG>(store.size()),
                                    reinterpret_cast<LPENTRYID>(store.data()), nullptr, MAPI_BEST_ACCESS,
                                    &opened),
              S_OK);
    return opened;
}

ULONG ResolveNamed(LPMAPIPROP object, const GUID& set, LONG id, const char16_t* name, ULONG flags) {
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
    const ULONG tag = tags && result == S_OK ? tags->aulPropTag[0] : 0;
    MAPIFreeBuffer(tags);
    return tag;
}

} // namespace

TEST_F(MapiSessionTest, MoveAcrossStoresNotifiesTheNewId) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    const auto archive = profile_.Folder(eightBitStore_, StandardFolder::Inbox);
    auto id = profile_.AddMessage(inbox, "IPM.Note", {TextProperty(PR_SUBJECT_A, u"moving")});
    LPMDB store = OpenStoreOf(session_, unicodeStore_);
    MovedNotice notice;
    LPMAPIADVISESINK sink = nullptr;
    ASSERT_EQ(HrAllocAdviseSink(&RecordMove, &notice, &sink), S_OK);
    ULONG connection = 0;
    ASSERT_EQ(store->Advise(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), 0x7E, sink,
                            &connection),
              S_OK);
    sink->Release(); // the store keeps its own reference

    LPMAPIFOLDER source = Open<IMAPIFolder>(inbox);
    LPMAPIFOLDER target = Open<IMAPIFolder>(archive);
    SBinary entry = AsBinary(id);
    ENTRYLIST list{1, &entry};
    ASSERT_EQ(source->CopyMessages(&list, nullptr, target, 0, nullptr, MESSAGE_MOVE), S_OK);
    EXPECT_EQ(notice.calls, 1);
    EXPECT_EQ(notice.event, fnevObjectMoved);
    EXPECT_EQ(notice.oldId, id);
    EXPECT_EQ(notice.newParent, archive);
    EXPECT_NE(notice.newId, id);
    EXPECT_FALSE(profile_.Exists(id));
    ASSERT_EQ(profile_.Messages(archive), std::vector<EntryIdBytes>{notice.newId});
    EXPECT_EQ(std::get<std::string>(profile_.Get(notice.newId, PR_SUBJECT_A)), "moving");
    ASSERT_EQ(store->Unadvise(connection), S_OK);
    EXPECT_EQ(store->Unadvise(connection), MAPI_E_NOT_FOUND);

    // A copy keeps the original and tells nobody who no longer listens.
    auto copied = notice.newId;
    SBinary copyEntry = AsBinary(copied);
    ENTRYLIST copyList{1, &copyEntry};
    ASSERT_EQ(target->CopyMessages(&copyList, nullptr, source, 0, nullptr, 0), S_OK);
    EXPECT_EQ(notice.calls, 1);
    EXPECT_TRUE(profile_.Exists(copied));
    EXPECT_EQ(profile_.Messages(inbox).size(), 1u);
    target->Release();
    source->Release();
    store->Release();
}

TEST_F(MapiSessionTest, NamedPropertyIdsAreStablePerNameAndPerStore) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    const auto message = profile_.AddMessage(inbox, "IPM.Contact");
    LPMESSAGE opened = Open<IMessage>(message);
    EXPECT_EQ(ResolveNamed(opened, PSETID_Address, PidLidEmail1EmailAddress, nullptr, 0), 0u);
    const ULONG email = ResolveNamed(opened, PSETID_Address, PidLidEmail1EmailAddress, nullptr, MAPI_CREATE);
    const ULONG keywords = ResolveNamed(opened, PS_PUBLIC_STRINGS, 0, u"Keywords", MAPI_CREATE);
    EXPECT_GE(PROP_ID(email), 0x8000u);
    EXPECT_NE(PROP_ID(email), PROP_ID(keywords));
    EXPECT_EQ(ResolveNamed(opened, PSETID_Address, PidLidEmail1EmailAddress, nullptr, MAPI_CREATE), email);
    EXPECT_EQ(ResolveNamed(opened, PS_PUBLIC_STRINGS, 0, u"Keywords", 0), keywords);
    EXPECT_EQ(profile_.NamedPropertyId(unicodeStore_, PS_PUBLIC_STRINGS, u"Keywords"), PROP_ID(keywords));

    LPSPropTagArray tags = nullptr;
    ASSERT_EQ(HRESULT(MAPIAllocateBuffer(CbNewSPropTagArray(1), reinterpret_cast<void**>(&tags))), S_OK);
    tags->cValues = 1;
    tags->aulPropTag[0] = PROP_TAG(PT_UNSPECIFIED, PROP_ID(keywords));
    ULONG count = 0;
    LPMAPINAMEID* names = nullptr;
    ASSERT_EQ(opened->GetNamesFromIDs(&tags, nullptr, 0, &count, &names), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(names[0]->ulKind, MNID_STRING);
    EXPECT_EQ(std::u16string(names[0]->Kind.lpwstrName), u"Keywords");
    MAPIFreeBuffer(names);
    MAPIFreeBuffer(tags);
    opened->Release();

    // Another store keeps its own map.
    const auto other = profile_.AddMessage(profile_.Folder(eightBitStore_, StandardFolder::Inbox), "IPM.Note");
    LPMESSAGE otherMessage = Open<IMessage>(other);
    EXPECT_EQ(ResolveNamed(otherMessage, PSETID_Address, PidLidEmail1EmailAddress, nullptr, 0), 0u);
    otherMessage->Release();
}

TEST_F(MapiSessionTest, InjectedFailuresAndThrowsReachTheCaller) {
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    LPMAPIFOLDER folder = Open<IMAPIFolder>(inbox);
    profile_.FailCall("IMAPIFolder::CreateMessage", MAPI_E_NOT_ENOUGH_DISK, 1, 1);
    LPMESSAGE message = nullptr;
    ASSERT_EQ(folder->CreateMessage(nullptr, 0, &message), S_OK); // skipped once
    message->Release();
    EXPECT_EQ(folder->CreateMessage(nullptr, 0, &message), MAPI_E_NOT_ENOUGH_DISK);
    ASSERT_EQ(folder->CreateMessage(nullptr, 0, &message), S_OK); // failed once only
    profile_.ThrowOnCall("*::SaveChanges", 1);
    EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    EXPECT_THROW(message->SaveChanges(KEEP_OPEN_READWRITE), InjectedFailure);
    profile_.ClearFailures();
    EXPECT_EQ(message->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    message->Release();
    folder->Release();

    profile_.FailCall("MAPIInitialize", MAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(MAPIInitialize(nullptr), MAPI_E_NOT_INITIALIZED);
    profile_.ThrowOnCall("MAPILogonEx");
    LPMAPISESSION other = nullptr;
    EXPECT_THROW(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, &other), InjectedFailure);
    profile_.ClearFailures();
}

TEST_F(MapiSessionTest, CallLogKeepsTheOrderOfCalls) {
    profile_.StartCallLog();
    LPMAPITABLE table = nullptr;
    ASSERT_EQ(session_->GetMsgStoresTable(0, &table), S_OK);
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows), S_OK);
    FreeProws(rows);
    table->Release();
    const std::vector<std::string> expected = {"IMAPISession::GetMsgStoresTable", "HrQueryAllRows",
                                               "IMAPITable::SeekRow", "IMAPITable::GetRowCount",
                                               "IMAPITable::QueryRows"};
    EXPECT_EQ(profile_.CallLog(), expected);
}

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
        std::string name = "Z\xF6" "e", type = "SMTP", address = "zoe@example.org";
        ULONG size = 0;
        LPENTRYID id = nullptr;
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
        EXPECT_EQ(ToHex(EntryIdBytes(bytes.begin(), bytes.begin() + 24)),
                  c.unicode ? "00000000812B1FA4BEA310199D6E00DD010F540200000080"
                            : "00000000812B1FA4BEA310199D6E00DD010F540200000000");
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
        EXPECT_EQ(std::get<std::string>(Read(reinterpret_cast<LPMAPIPROP>(user), PR_EMAIL_ADDRESS_A)),
                  "zoe@example.org");
        user->Release();
    }
    EXPECT_FALSE(ParseOneOffEntryId(profile_.PersonalAddressBook(), *std::make_unique<OneOffRecipient>()));
    book->Release();
}

TEST_F(MapiSessionTest, AddressBookCreatesEntriesOnlyInModifiableContainers) {
    const auto readOnly = profile_.AddAddressBookContainer(u"Global list", AB_RECIPIENTS | AB_UNMODIFIABLE);
    const auto contacts = profile_.AddAddressBookContainer(u"Contacts", AB_RECIPIENTS | AB_MODIFIABLE | AB_UNICODE_OK);
    const auto ann = profile_.AddMailUser(contacts, {TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee"),
                                                     TextProperty(PR_EMAIL_ADDRESS_A, u"ann@example.org"),
                                                     TextProperty(PR_ADDRTYPE_A, u"SMTP")});
    const auto team = profile_.AddDistList(contacts, u"Team",
                                           {ann, MakeOneOffEntryId(u"Bo", u"SMTP", u"bo@example.org", true)});
    LPADRBOOK book = nullptr;
    ASSERT_EQ(session_->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &book), S_OK);

    LPSRowSet path = nullptr;
    ASSERT_EQ(book->GetSearchPath(MAPI_UNICODE, &path), S_OK);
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
    ASSERT_EQ(book->OpenEntry(0, nullptr, nullptr, 0, &type, &root), S_OK);
    EXPECT_EQ(type, ULONG(MAPI_ABCONT));
    auto* rootContainer = reinterpret_cast<LPABCONT>(root);
    LPMAPITABLE table = nullptr;
    EXPECT_EQ(rootContainer->GetContentsTable(0, &table), MAPI_E_NO_SUPPORT);
    ASSERT_EQ(rootContainer->GetHierarchyTable(0, &table), S_OK);
    EXPECT_EQ(Rows(table, {PR_ENTRYID}).size(), 3u);
    table->Release();
    rootContainer->Release();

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
    auto userTemplate = std::get<EntryIdBytes>(templateRows[0][0].data);
    LPMAPIPROP created = nullptr;
    ASSERT_EQ(writable->CreateEntry(static_cast<ULONG>(userTemplate.size()),
                                    reinterpret_cast<LPENTRYID>(userTemplate.data()), CREATE_CHECK_DUP_STRICT,
                                    &created),
              S_OK);
    ASSERT_EQ(Write(created, PR_DISPLAY_NAME_A, u"Ann Lee"), S_OK);
    EXPECT_EQ(created->SaveChanges(KEEP_OPEN_READWRITE), MAPI_E_COLLISION);
    ASSERT_EQ(Write(created, PR_DISPLAY_NAME_A, u"Cy Ode"), S_OK);
    ASSERT_EQ(created->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
    const auto newId = std::get<EntryIdBytes>(Read(created, PR_ENTRYID));
    EXPECT_EQ(newId.size(), 40u);
    EXPECT_NE(std::get<LONGLONG>(Read(created, PR_LAST_MODIFICATION_TIME)), 0);
    created->Release();
    EXPECT_EQ(profile_.AddressBookEntries(contacts).size(), 3u);

    LPABCONT locked = openContainer(readOnly);
    EXPECT_EQ(locked->CreateEntry(static_cast<ULONG>(userTemplate.size()),
                                  reinterpret_cast<LPENTRYID>(userTemplate.data()), CREATE_REPLACE, &created),
              MAPI_E_NO_ACCESS);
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
    EXPECT_EQ(std::get<std::string>(members[1][1].data), "bo@example.org");
    list->Release();

    // Removing an entry takes it out of the lists as well.
    SBinary annEntry{static_cast<ULONG>(ann.size()), const_cast<BYTE*>(ann.data())};
    ENTRYLIST removal{1, &annEntry};
    ASSERT_EQ(writable->DeleteEntries(&removal, 0), S_OK);
    EXPECT_EQ(profile_.AddressBookEntries(team).size(), 1u);
    writable->Release();
    book->Release();
}

TEST_F(MapiSessionTest, FileFormKeepsIdsNamedPropertiesAndContents) {
    tvn::testfiles::TemporaryFolder folder;
    const auto inbox = profile_.Folder(unicodeStore_, StandardFolder::Inbox);
    const ULONG location = profile_.NamedPropertyId(unicodeStore_, PSETID_Appointment, PidLidLocation);
    const auto message = profile_.AddMessage(
        inbox, "IPM.Appointment",
        {TextProperty(PR_SUBJECT_W, u"Review \u20AC"), {PROP_TAG(PT_UNICODE, location), std::u16string(u"Room 1")},
         DoubleProperty(PROP_TAG(PT_DOUBLE, 0x8102), 0.5),
         MultiTextProperty(PROP_TAG(PT_MV_UNICODE, 0x9000), {u"a", u"b"})});
    profile_.AddRecipient(message, {TextProperty(PR_DISPLAY_NAME_W, u"Ann"), LongProperty(PR_RECIPIENT_TYPE, 1)});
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
    EXPECT_EQ(loaded.Attachments(message).size(), 2u);
    EXPECT_EQ(loaded.Recipients(message).size(), profile_.Recipients(message).size());
    EXPECT_EQ(loaded.AddressBookEntries(contacts).size(), 1u);
    EXPECT_EQ(loaded.Subfolders(profile_.Folder(unicodeStore_, StandardFolder::IpmSubtree)),
              profile_.Subfolders(profile_.Folder(unicodeStore_, StandardFolder::IpmSubtree)));
    // New objects of the loaded profile get ids the saved one never gave.
    const auto next = loaded.AddFolder(inbox, u"After load");
    EXPECT_FALSE(profile_.Exists(next));
    ASSERT_TRUE(SaveProfile(loaded, folder.path() / "again.txt"));
}

TEST(MapiProfileFile, MalformedOrCutFilesLoadAsNothing) {
    tvn::testfiles::TemporaryFolder folder;
    auto profile = ProfileBuilder::StandardProfile();
    const auto file = folder.path() / "profile.txt";
    ASSERT_TRUE(SaveProfile(profile, file));
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

TEST(MapiProfileRegistry, DefaultMailClientAndProfileNameGoToTheRegistry) {
    tvn::testfiles::TemporaryFolder folder;
    platform::UseRegistryFile(folder.path() / "registry.reg");
    ProfileBuilder::SetDefaultMailClient(u"Microsoft Outlook");
    ProfileBuilder().RegisterAsDefaultProfile();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Clients\\Mail", 0, KEY_READ, &key), ERROR_SUCCESS);
    char16_t value[64] = {};
    DWORD size = sizeof(value);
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
    EXPECT_EQ(exchange.ExchangeFlags(), std::nullopt);
    exchange.RegisterExchangeAccount(0x11);
    EXPECT_EQ(exchange.ExchangeFlags(), std::optional<DWORD>(0x11));
    const std::string accounts = platform::DumpRegistryKey(
        HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging "
                           u"Subsystem\\Profiles\\Outlook\\9375CFF0413111d3B88A00104B2A6676");
    EXPECT_NE(accounts.find("{ED475414-B0D6-11D2-8C3B-00104B2A6676}"), std::string::npos);
    EXPECT_NE(accounts.find("hex:02,00,00,00"), std::string::npos);
    platform::UseRegistryFile({});
}
