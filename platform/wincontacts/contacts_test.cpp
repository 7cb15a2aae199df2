/*
 * Exercises the contact classes through their COM interfaces against real files in a temporary
 * profile. A fixture points USERPROFILE at that folder and registers the classes, so the manager,
 * the contacts and the streams work below it. Tests lay out files with ContactFileBuilder, load
 * them through IPersistFile, and read or change them through IContactProperties. What a commit or
 * save did is judged from the file, by a second contact object or by its bytes. Injected failures
 * and the load counter live outside the fixture, so the fixture clears the former and tests
 * compare the latter by difference.
 */
#include "platform/wincontacts/contacts.h"

#include "platform/wincontacts/test_support/contact_file_builder.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::wincontacts::ContactCall;
using tvn::testfiles::ReadWholeFile;
using wincontacts_test::ContactFileBuilder;
namespace fs = std::filesystem;

// Releases a COM object at the end of a scope.
template <typename Interface>
struct Held {
    // Holds one reference and gives it up once. A copy would release the same reference again, so
    // helpers take a Held by reference.
    Interface* object = nullptr;
    ~Held() {
        // Still null where a call was refused, as tests that expect a failure rely on.
        if (object)
            object->Release();
    }
    // Does not check for null: assert that the call filling the object succeeded before using it.
    Interface* operator->() const { return object; }
    // For calls that take an untyped out pointer. It overwrites without releasing, so use a fresh
    // Held for each object; calls with a typed out parameter take the address of `object` instead.
    void** out() { return reinterpret_cast<void**>(&object); }
};

// GoogleTest builds a new fixture for each test, so no test sees another's contact files.
class Contacts : public testing::Test {
protected:
    Contacts() {
        // Comes before any contact call, since the Contacts folder is looked for below this
        // profile. The members are already constructed when this body runs, so the folder's path
        // is known.
        environment.Set("USERPROFILE", profile.Narrow());
        platform::wincontacts::RegisterContactClasses();
    }
    // A failure that a test injected but did not use up would otherwise strike a later test in the
    // same process.
    ~Contacts() override { platform::wincontacts::ClearInjectedFailures(); }

    fs::path InContacts(const std::string& below) const {
        return profile.path() / "Contacts" / below;
    }
    // The sample the tests' expectations are tied to: PhoneNumber[1] carries two labels and
    // PhoneNumber[2] one, Notes holds characters that need escaping, and the raw photo stands for
    // content a commit has to carry through.
    static ContactFileBuilder Ann() {
        ContactFileBuilder builder;
        builder.Name("Ann", "Lee", "Ann Lee")
            .Node("PhoneNumberCollection", "PhoneNumber", {{"Number", "+33 1 23"}},
                  {"Voice", "Personal"})
            .Node("PhoneNumberCollection", "PhoneNumber", {{"Number", "+33 6 54"}}, {"Cellular"})
            .Simple("Notes", "Likes <tea> & cake")
            .Raw("\t<c:PhotoCollection><c:Photo c:ElementID=\"p1\"><c:Url>file:///ann.jpg</c:Url>"
                 "</c:Photo></c:PhotoCollection>\r\n");
        return builder;
    }
    // Returns void because ASSERT macros may only leave a void function. They leave this helper
    // alone: the calling test runs on after a failure here.
    void NewContact(Held<IContact>& contact) {
        ASSERT_EQ(CoCreateInstance(CLSID_Contact, nullptr, CLSCTX_INPROC_SERVER, IID_IContact,
                                   contact.out()),
                  S_OK);
    }
    // `mode` decides more than sharing: without STGM_WRITE the contact loads and reads, but
    // CommitChanges answers STG_E_ACCESSDENIED.
    void Loaded(const fs::path& file, DWORD mode, Held<IContact>& contact,
                Held<IContactProperties>& properties) {
        NewContact(contact);
        // Released when the helper returns; the contact and its properties interface hold
        // references of their own.
        Held<IPersistFile> persist;
        ASSERT_EQ(contact->QueryInterface(IID_IPersistFile, persist.out()), S_OK);
        ASSERT_EQ(persist->Load(file.u16string().c_str(), mode), S_OK);
        ASSERT_EQ(contact->QueryInterface(IID_IContactProperties, properties.out()), S_OK);
    }
    // Returns the text up to its first null. An empty answer may be an empty value or a failed
    // call, so pass `result` where the difference matters.
    static std::u16string String(IContactProperties* properties, const char16_t* name,
                                 HRESULT* result = nullptr) {
        // Zeroed so that a call that fails without writing reads as an empty string, not as stray
        // memory.
        char16_t buffer[260] = {};
        const HRESULT answer = properties->GetString(name, 0, buffer, 260, nullptr);
        if (result)
            *result = answer;
        return buffer;
    }

    tvn::testfiles::ScopedEnvironment environment;
    tvn::testfiles::TemporaryFolder profile;
};

// Lays out three contact files, one of them broken and one two folders down, plus a text file that
// must not be listed. The first walk only takes paths; the second looks into each contact.
TEST_F(Contacts, TheManagerListsEveryContactFileUnderTheContactsFolder) {
    Ann().WriteTo(InContacts("AnnLee.contact"));
    Ann().WriteTo(InContacts("Friends/Old/Bob.contact"));
    tvn::testfiles::WriteWholeFile(InContacts("Friends/readme.txt"), "not a contact");
    // Neither element is closed, so the content cannot be read, yet the file must still appear in
    // the listing.
    tvn::testfiles::WriteWholeFile(InContacts("Broken.contact"), "<c:contact><c:Notes>");
    Held<IContactManager> manager;
    ASSERT_EQ(CoCreateInstance(CLSID_ContactManager, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IContactManager, manager.out()),
              S_OK);
    Held<IContactCollection> refused;
    EXPECT_EQ(manager->GetContactCollection(&refused.object), E_UNEXPECTED) << "not initialised";
    ASSERT_EQ(manager->Initialize(u"CWindowsContactDB", u"1.0"), S_OK);
    Held<IContactCollection> collection;
    ASSERT_EQ(manager->GetContactCollection(&collection.object), S_OK);
    // Stands before the first contact, so the first Next moves onto it.
    ASSERT_EQ(collection->Reset(), S_OK);
    std::vector<std::u16string> paths;
    std::vector<std::u16string> readable;
    // Taken as a starting point, because the counter may already hold loads from earlier tests.
    const std::size_t loads = platform::wincontacts::ContactFileLoads();
    while (collection->Next() == S_OK) {
        Held<IContact> contact;
        ASSERT_EQ(collection->GetCurrent(&contact.object), S_OK);
        DWORD needed = 0;
        // Asks for the size first. The count includes the terminating null, so a path of 30
        // characters needs 31, and the resize below drops the extra one.
        EXPECT_EQ(contact->GetPath(nullptr, 0, &needed), E_CONTACT_BUFFER_TOO_SMALL);
        std::u16string path(needed, u'\0');
        ASSERT_EQ(contact->GetPath(path.data(), needed, &needed), S_OK);
        path.resize(needed - 1);
        paths.push_back(path);
    }
    EXPECT_EQ(platform::wincontacts::ContactFileLoads(), loads) << "walking the collection reads no file";
    // Order counts in this comparison. Bob was written before Broken but is expected after it, so
    // the listing does not follow the order of writing.
    EXPECT_EQ(paths, (std::vector<std::u16string>{InContacts("AnnLee.contact").u16string(),
                                                  InContacts("Broken.contact").u16string(),
                                                  InContacts("Friends/Old/Bob.contact").u16string()}));
    // A contact is read when first looked into; one that does not read fails
    // every call that needs its content, each time.
    ASSERT_EQ(collection->Reset(), S_OK);
    while (collection->Next() == S_OK) {
        Held<IContact> contact;
        ASSERT_EQ(collection->GetCurrent(&contact.object), S_OK);
        Held<IContactProperties> properties;
        ASSERT_EQ(contact->QueryInterface(IID_IContactProperties, properties.out()), S_OK);
        HRESULT first = S_OK;
        const std::u16string given = String(properties.object, u"NameCollection/Name[1]/GivenName", &first);
        if (SUCCEEDED(first)) {
            readable.push_back(given);
            continue;
        }
        // Broken.contact comes here: a write and a walk must fail with the same code as the first
        // read, and the walk must hand out no object.
        EXPECT_EQ(properties->SetString(u"Notes", 0, u"x"), first);
        Held<IContactPropertyCollection> walk;
        EXPECT_EQ(properties->GetPropertyCollection(&walk.object, 0, nullptr, 0, nullptr, FALSE), first);
        EXPECT_EQ(walk.object, nullptr);
    }
    EXPECT_EQ(readable, (std::vector<std::u16string>{u"Ann", u"Ann"}));
    // Three contacts, three loads: the broken file adds one although three calls on it failed, so
    // the failure is remembered, not tried again.
    EXPECT_EQ(platform::wincontacts::ContactFileLoads(), loads + 3) << "each file read once";
}

// A path names a collection, a node with an index counted from 1, and a leaf; simple properties
// stand alone. Each kind of wrong path has its own error code.
TEST_F(Contacts, PropertiesAreReadByPathAndWalkedNodeFirst) {
    const fs::path file = Ann().WriteTo(InContacts("AnnLee.contact"));
    Held<IContact> contact;
    Held<IContactProperties> properties;
    Loaded(file, STGM_SHARE_DENY_NONE, contact, properties);
    EXPECT_EQ(String(properties.object, u"NameCollection/Name[1]/GivenName"), u"Ann");
    // The file holds this text escaped; the reader has to undo it.
    EXPECT_EQ(String(properties.object, u"Notes"), u"Likes <tea> & cake");
    EXPECT_EQ(String(properties.object, u"PhoneNumberCollection/PhoneNumber[2]/Number"),
              u"+33 6 54");
    HRESULT result = S_OK;
    // Only two numbers exist, so the node is missing: a path error, unlike the absent simple
    // property below.
    EXPECT_EQ(String(properties.object, u"PhoneNumberCollection/PhoneNumber[3]/Number", &result),
              u"");
    EXPECT_EQ(result, E_CONTACT_PATH_NOT_FOUND);
    String(properties.object, u"Mailer", &result);
    EXPECT_EQ(result, E_CONTACT_PROPERTY_NOT_FOUND);
    String(properties.object, u"NameCollection/Name/GivenName", &result);
    EXPECT_EQ(result, E_INVALIDARG) << "an array node needs its index";

    DWORD needed = 0;
    ASSERT_EQ(properties->GetLabels(u"PhoneNumberCollection/PhoneNumber[1]", 0, nullptr, 0, &needed),
              E_CONTACT_BUFFER_TOO_SMALL);
    // Filled with a visible character so that the nulls compared below must have come from the
    // call.
    std::u16string labels(needed, u'x');
    ASSERT_EQ(properties->GetLabels(u"PhoneNumberCollection/PhoneNumber[1]", 0, labels.data(),
                                    needed, &needed),
              S_OK);
    // Each label ends in a null and one more ends the list: 5 + 1 + 8 + 1 + 1 = 16. The length is
    // given because a plain literal would stop at the first null.
    EXPECT_EQ(labels, std::u16string(u"Voice\0Personal\0\0", 16));

    Held<IContactPropertyCollection> walk;
    ASSERT_EQ(properties->GetPropertyCollection(&walk.object, 0, nullptr, 0, nullptr, TRUE), S_OK);
    std::vector<std::pair<std::u16string, DWORD>> seen;
    walk->Reset();
    while (walk->Next() == S_OK) {
        char16_t name[260];
        DWORD type = 0;
        ASSERT_EQ(walk->GetPropertyName(name, 260, &needed), S_OK);
        ASSERT_EQ(walk->GetPropertyType(&type), S_OK);
        seen.emplace_back(name, type);
    }
    // Each node comes right before its leaves, with type 8 for nodes and 1 for values. Labels get
    // no row. Notes follows the phone numbers because the builder puts simple properties after its
    // collections.
    const std::vector<std::pair<std::u16string, DWORD>> expected = {
        {u"CreationDate", 1},
        {u"NameCollection/Name[1]", 8},
        {u"NameCollection/Name[1]/FormattedName", 1},
        {u"NameCollection/Name[1]/GivenName", 1},
        {u"NameCollection/Name[1]/FamilyName", 1},
        {u"PhoneNumberCollection/PhoneNumber[1]", 8},
        {u"PhoneNumberCollection/PhoneNumber[1]/Number", 1},
        {u"PhoneNumberCollection/PhoneNumber[2]", 8},
        {u"PhoneNumberCollection/PhoneNumber[2]/Number", 1},
        {u"Notes", 1},
        {u"PhotoCollection/Photo[1]", 8},
        {u"PhotoCollection/Photo[1]/Url", 1},
    };
    EXPECT_EQ(seen, expected);
}

// Makes one change of each kind, commits, and reads the file through a fresh contact.
TEST_F(Contacts, ACommitChangesOnlyWhatWasSetAndKeepsTheRest) {
    const fs::path file = Ann().WriteTo(InContacts("AnnLee.contact"));
    Held<IContact> contact;
    Held<IContactProperties> properties;
    Loaded(file, STGM_SHARE_DENY_NONE | STGM_WRITE, contact, properties);
    EXPECT_EQ(properties->SetString(u"NameCollection/Name[1]/GivenName", 0, u"Anna"), S_OK);
    EXPECT_EQ(properties->SetString(u"UrlCollection/Url[1]/Value", 0, u"x"),
              E_CONTACT_PROPERTY_NOT_FOUND)
        << "the node must be created first";
    char16_t node[260];
    DWORD needed = 0;
    // Ann() has no UrlCollection, so the appended node gets index 1. The returned name serves as
    // the path for the calls that follow.
    ASSERT_EQ(properties->CreateArrayNode(u"UrlCollection", 0, TRUE, node, 260, &needed), S_OK);
    EXPECT_EQ(std::u16string(node), u"UrlCollection/Url[1]");
    LPCWSTR labels[] = {u"Personal"};
    EXPECT_EQ(properties->SetLabels(node, 0, 1, labels), S_OK);
    EXPECT_EQ(properties->SetString(u"UrlCollection/Url[1]/Value", 0, u"https://ann.example"), S_OK);
    // A simple property absent from the file can be set directly; only array nodes must be created
    // first.
    EXPECT_EQ(properties->SetString(u"Mailer", 0, u"ours"), S_OK);
    EXPECT_EQ(properties->DeleteProperty(u"PhoneNumberCollection/PhoneNumber[2]", 0), S_OK);
    ASSERT_EQ(contact->CommitChanges(0), S_OK);

    // A second object is loaded so that the checks see what reached the file, not the first
    // object's memory.
    Held<IContact> again;
    Held<IContactProperties> reread;
    Loaded(file, STGM_SHARE_DENY_NONE, again, reread);
    EXPECT_EQ(String(reread.object, u"NameCollection/Name[1]/GivenName"), u"Anna");
    EXPECT_EQ(String(reread.object, u"UrlCollection/Url[1]/Value"), u"https://ann.example");
    EXPECT_EQ(String(reread.object, u"PhoneNumberCollection/PhoneNumber[2]/Number"), u"");
    EXPECT_EQ(String(reread.object, u"PhotoCollection/Photo[1]/Url"), u"file:///ann.jpg");
    EXPECT_EQ(String(reread.object, u"Notes"), u"Likes <tea> & cake");
    // The attribute is not among the walked properties, so the file's text is searched to show
    // that it survived.
    EXPECT_NE(ReadWholeFile(file).find("c:ElementID=\"p1\""), std::string::npos);
}

// The change is accepted in memory both times; the refusal comes at the commit, once from the load
// mode and once from an injected error.
TEST_F(Contacts, ACommitOfAReadOnlyContactOrAFailedOneLeavesTheFile) {
    const fs::path file = Ann().WriteTo(InContacts("AnnLee.contact"));
    const std::string before = ReadWholeFile(file);
    {
        Held<IContact> contact;
        Held<IContactProperties> properties;
        Loaded(file, STGM_SHARE_DENY_NONE, contact, properties);
        properties->SetString(u"Notes", 0, u"changed");
        EXPECT_EQ(contact->CommitChanges(0), STG_E_ACCESSDENIED);
    }
    {
        Held<IContact> contact;
        Held<IContactProperties> properties;
        Loaded(file, STGM_SHARE_DENY_NONE | STGM_WRITE, contact, properties);
        properties->SetString(u"Notes", 0, u"changed");
        platform::wincontacts::InjectFailure(ContactCall::Commit, STG_E_WRITEFAULT);
        EXPECT_EQ(contact->CommitChanges(0), STG_E_WRITEFAULT);
    }
    // Compared after both contacts are released, so a write made on release would show here too.
    EXPECT_EQ(ReadWholeFile(file), before);
}

// Follows a contact that never had a file through four saves: a plain one, a failed write, a name
// taken before the commit, and a commit after a failed write. All reuse the same `persist` object.
TEST_F(Contacts, ANewContactIsSavedIntoAStreamOnANewFileOnly) {
    fs::create_directories(InContacts(""));
    Held<IContact> contact;
    NewContact(contact);
    Held<IPersistStreamInit> persist;
    ASSERT_EQ(contact->QueryInterface(IID_IPersistStreamInit, persist.out()), S_OK);
    // Takes the place of Load: the contact starts without a file.
    ASSERT_EQ(persist->InitNew(), S_OK);
    Held<IContactProperties> properties;
    ASSERT_EQ(contact->QueryInterface(IID_IContactProperties, properties.out()), S_OK);
    // The returned name is not wanted, since the first node of a new contact is Name[1].
    ASSERT_EQ(properties->CreateArrayNode(u"NameCollection", 0, TRUE, nullptr, 0, nullptr), S_OK);
    ASSERT_EQ(properties->SetString(u"NameCollection/Name[1]/GivenName", 0, u"Zoë"), S_OK);

    const std::u16string taken = Ann().WriteTo(InContacts("Taken.contact")).u16string();
    Held<IStream> refused;
    // A name already in use is refused when the stream is made, before anything is written.
    EXPECT_EQ(SHCreateStreamOnFileEx(taken.c_str(), STGM_WRITE, 0x80, TRUE, nullptr,
                                     &refused.object),
              E_CONTACT_FILE_EXISTS);

    const std::u16string path = InContacts("Zoe.contact").u16string();
    {
        // The block matters: the file takes its name when the stream is released at the closing
        // brace, so it can only be loaded after that.
        Held<IStream> stream;
        ASSERT_EQ(SHCreateStreamOnFileEx(path.c_str(), STGM_WRITE, 0x80, TRUE, nullptr,
                                         &stream.object),
                  S_OK);
        ASSERT_EQ(persist->Save(stream.object, FALSE), S_OK);
        EXPECT_FALSE(fs::exists(fs::path(path))) << "complete only when released";
    }
    Held<IContact> saved;
    Held<IContactProperties> reread;
    Loaded(fs::path(path), STGM_SHARE_DENY_NONE, saved, reread);
    EXPECT_EQ(String(reread.object, u"NameCollection/Name[1]/GivenName"), u"Zoë");

    const std::u16string failing = InContacts("Failing.contact").u16string();
    {
        Held<IStream> stream;
        ASSERT_EQ(SHCreateStreamOnFileEx(failing.c_str(), STGM_WRITE, 0x80, TRUE, nullptr,
                                         &stream.object),
                  S_OK);
        platform::wincontacts::InjectFailure(ContactCall::StreamWrite, STG_E_WRITEFAULT);
        EXPECT_EQ(persist->Save(stream.object, FALSE), STG_E_WRITEFAULT);
    }
    EXPECT_FALSE(fs::exists(fs::path(failing))) << "a failed save leaves no file";

    // The commit tells whether the file took its name: a new file never takes
    // the place of one that appeared meanwhile, and a failed write never commits.
    const std::u16string claimed = InContacts("Claimed.contact").u16string();
    {
        Held<IStream> stream;
        ASSERT_EQ(SHCreateStreamOnFileEx(claimed.c_str(), STGM_WRITE, 0x80, TRUE, nullptr,
                                         &stream.object),
                  S_OK);
        ASSERT_EQ(persist->Save(stream.object, FALSE), S_OK);
        // Another file takes the name between save and commit, which the check made at creation
        // could not see.
        tvn::testfiles::WriteWholeFile(fs::path(claimed), "came first");
        EXPECT_EQ(stream->Commit(0), E_CONTACT_FILE_EXISTS);
        EXPECT_EQ(stream->Commit(0), E_CONTACT_FILE_EXISTS) << "the answer stays";
    }
    // Read after the release as well, which must not put the saved contact over the other file.
    EXPECT_EQ(ReadWholeFile(fs::path(claimed)), "came first");
    {
        Held<IStream> stream;
        // Reuses the name of the earlier failed save; had that left a file, this creation would be
        // refused.
        ASSERT_EQ(SHCreateStreamOnFileEx(failing.c_str(), STGM_WRITE, 0x80, TRUE, nullptr,
                                         &stream.object),
                  S_OK);
        platform::wincontacts::InjectFailure(ContactCall::StreamWrite, STG_E_WRITEFAULT);
        EXPECT_EQ(persist->Save(stream.object, FALSE), STG_E_WRITEFAULT);
        // Only the write was made to fail; the commit has to report that same error.
        EXPECT_EQ(stream->Commit(0), STG_E_WRITEFAULT);
    }
    EXPECT_FALSE(fs::exists(fs::path(failing)));
}

TEST_F(Contacts, FilesThatAreNoContactsDoNotLoad) {
    // Every element is closed, so only the depth can be the reason for the refusal.
    std::string nested = "<c:contact xmlns:c=\"http://schemas.microsoft.com/Contact\">";
    for (int i = 0; i < 100; ++i)
        nested += "<c:X>";
    for (int i = 0; i < 100; ++i)
        nested += "</c:X>";
    nested += "</c:contact>";
    // End tags inside a comment or an attribute value end nothing: they must
    // not let a deeper nesting pass the bound.
    const auto disguised = [](const std::string& opening, const std::string& closing) {
        // A count fooled by the hidden end tags would go from 1 to -199999 and climb back to just
        // 1, while the real depth reaches 200001.
        std::string text = "<c:contact xmlns:c=\"http://schemas.microsoft.com/Contact\">" + opening;
        for (int i = 0; i < 200000; ++i)
            text += "</c:X>";
        text += closing;
        for (int i = 0; i < 200000; ++i)
            text += "<c:X>";
        for (int i = 0; i < 200000; ++i)
            text += "</c:X>";
        return text + "</c:contact>";
    };
    // The first field names the case in a failure message. Some cases have more than one fault,
    // but "another root" differs from a contact only in its root element's name.
    const std::pair<const char*, std::string> cases[] = {
        {"deep behind end tags in a comment", disguised("<!--", "-->")},
        {"deep behind end tags in an attribute", disguised("<c:Notes c:x=\"", "\"/>")},
        {"deep behind end tags in character data", disguised("<![CDATA[", "]]>")},
        {"deep behind end tags quoted in a declaration", [] {
             std::string text = "<c:contact xmlns:c=\"http://schemas.microsoft.com/Contact\">";
             // Each round opens one real element and quotes one end tag. A scan that ended the
             // declaration at the quoted bracket would count one closing per opening and never see
             // the depth grow.
             for (int i = 0; i < 100000; ++i)
                 text += "<c:X><?xml version=\"></x>\"?>";
             return text;
         }()},
        {"empty", ""},
        {"not XML", "hello"},
        {"unclosed", "<c:contact><c:Notes>x</c:Notes>"},
        {"another root", "<c:person xmlns:c=\"http://schemas.microsoft.com/Contact\"/>"},
        {"nested 100 deep", nested},
    };
    // Each case overwrites the same file and loads it into a new contact, so no state carries
    // over. The load is checked with EXPECT, so one wrong answer does not hide the later cases.
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        const fs::path file = InContacts("Bad.contact");
        tvn::testfiles::WriteWholeFile(file, text);
        Held<IContact> contact;
        NewContact(contact);
        Held<IPersistFile> persist;
        ASSERT_EQ(contact->QueryInterface(IID_IPersistFile, persist.out()), S_OK);
        EXPECT_EQ(persist->Load(file.u16string().c_str(), STGM_SHARE_DENY_NONE),
                  E_CONTACT_INVALID_DATA);
    }
    Held<IContact> contact;
    NewContact(contact);
    Held<IPersistFile> persist;
    ASSERT_EQ(contact->QueryInterface(IID_IPersistFile, persist.out()), S_OK);
    // A missing file has its own code, apart from the one for unreadable content.
    EXPECT_EQ(persist->Load(InContacts("Missing.contact").u16string().c_str(), 0),
              E_CONTACT_FILE_NOT_FOUND);
}

TEST_F(Contacts, CreationFailuresCanBeInjected) {
    platform::wincontacts::InjectFailure(ContactCall::ManagerCreate, E_OUTOFMEMORY);
    Held<IContactManager> manager;
    EXPECT_EQ(CoCreateInstance(CLSID_ContactManager, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IContactManager, manager.out()),
              E_OUTOFMEMORY);
    Held<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_Contact, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.out()),
              S_OK);
    // The last argument lets that many calls through first: with 1, the first creation succeeds
    // and the second fails.
    platform::wincontacts::InjectFailure(ContactCall::ContactCreate, E_OUTOFMEMORY, 1);
    Held<IContact> first, second;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IContact, first.out()), S_OK);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IContact, second.out()), E_OUTOFMEMORY);
    char16_t profilePath[260];
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, profilePath, 0x28, FALSE));
    // Shows that the shell's profile folder is the one the fixture set through USERPROFILE.
    EXPECT_EQ(std::u16string(profilePath), profile.path().u16string());
}

} // namespace
