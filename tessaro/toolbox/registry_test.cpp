/*
 * Exercises CRegistry against a registry loaded from Seed, which gtest sets up again for each test
 * because it builds a new fixture object every time. The fixture's probe starts on Software\Probe;
 * tests that need another path, the bare root or a key that does not open create their own
 * CRegistry. Results are checked mainly through the class itself. The raw registry calls and the
 * injected failures produce states that its own methods would not.
 */
#include "tessaro/toolbox/registry.h"

#include "platform/registry/test_support/scoped_test_registry.h"
#include "testing/files/scoped_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using tvn::testfiles::ScopedEnvironment;

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The counts and names asserted in TypesSizesAndCounts depend on this text: Probe has two direct
// sub-keys, Child and Empty, and six values including the unnamed default. Number is 0x102, which
// is 258. Long has eight bytes, so it exceeds the four-byte reads, while Bytes fits them exactly.
// Sibling lies beside Probe to show what a recursive delete must leave alone.
constexpr std::string_view Seed =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Probe]\r\n"
    "@=\"default text\"\r\n"
    "\"Text\"=\"hello\"\r\n"
    "\"Number\"=dword:00000102\r\n"
    "\"Bytes\"=hex:01,02,03,04\r\n"
    "\"Long\"=hex:01,02,03,04,05,06,07,08\r\n"
    // "%TESSARO_PROBE%\dir"
    "\"Expand\"=hex(2):25,00,54,00,45,00,53,00,53,00,41,00,52,00,4f,00,5f,00,50,00,52,00,4f,00,"
    "42,00,45,00,25,00,5c,00,64,00,69,00,72,00,00,00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Probe\\Child]\r\n"
    "\"Inner\"=\"x\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Probe\\Child\\Grandchild]\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Probe\\Empty]\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Sibling]\r\n"
    "\"Kept\"=\"yes\"\r\n"
    "\r\n";

class RegistryTest : public ::testing::Test {
protected:
    // The key is opened without the create flag, so a seed that did not load fails here, and gtest
    // then skips the test body.
    void SetUp() override { ASSERT_EQ(probe.SetKey(u"Software\\Probe", false), 1); }

    // Declared before probe, so the test registry exists before the object that uses it and is
    // destroyed after it.
    platform::ScopedTestRegistry registry{Seed};
    CRegistry probe;
};

TEST_F(RegistryTest, RootKeysAreLimitedToTheFourHives) {
    CRegistry registryObject;
    // A refused root leaves the previous one in place.
    EXPECT_EQ(registryObject.SetRootKey(HKEY_CURRENT_CONFIG), 0);
    EXPECT_EQ(registryObject.rootKey, HKEY_CURRENT_USER);
    EXPECT_EQ(registryObject.SetRootKey(HKEY_LOCAL_MACHINE), 1);
    EXPECT_EQ(registryObject.rootKey, HKEY_LOCAL_MACHINE);
    registryObject.Close();
    EXPECT_EQ(registryObject.rootKey, HKEY_CURRENT_USER);
}

TEST_F(RegistryTest, SetKeyOpensCreatesOrFails) {
    CRegistry other;
    EXPECT_EQ(other.SetKey(u"Software\\Missing", false), 0);
    EXPECT_EQ(other.lastError, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // A failed SetKey must not leave the missing path as the current one.
    EXPECT_EQ(other.currentPath, u"");
    // Neither Missing nor Deeper exists yet, so this also covers the creation of a parent.
    EXPECT_EQ(other.SetKey(u"Software\\Missing\\Deeper", true), 1);
    EXPECT_EQ(other.currentPath, u"Software\\Missing\\Deeper");
    EXPECT_EQ(other.KeyExists(u"Software\\Missing\\Deeper"), 1);
    // The root argument replaces the object's own root for this check; the key was created under
    // HKEY_CURRENT_USER only.
    EXPECT_EQ(other.KeyExists(u"Software\\Missing\\Deeper", HKEY_LOCAL_MACHINE), 0);
    EXPECT_EQ(other.SetKey(u"", false), 1);
    EXPECT_EQ(other.currentPath, u"");
}

TEST_F(RegistryTest, TypesSizesAndCounts) {
    EXPECT_EQ(probe.GetValueType(u"Text"), static_cast<int>(REG_SZ));
    EXPECT_EQ(probe.GetValueType(u"Expand"), static_cast<int>(REG_EXPAND_SZ));
    EXPECT_EQ(probe.GetValueType(u"Number"), static_cast<int>(REG_DWORD));
    EXPECT_EQ(probe.GetValueType(u"Missing"), CodeRegistryFailed);
    EXPECT_EQ(probe.lastError, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(probe.GetValueSize(u"Long"), 8);
    EXPECT_EQ(probe.GetValueSize(u"Missing"), -1);
    EXPECT_EQ(probe.ValueExists(u"Bytes"), 1);
    EXPECT_EQ(probe.ValueExists(u"Missing"), 0);
    EXPECT_EQ(probe.GetSubKeyCount(), 2);
    EXPECT_EQ(probe.GetValueCount(), 6);

    // The entry already in the list shows that names are appended and the list is not cleared
    // first.
    std::list<std::u16string> names{u"kept"};
    EXPECT_EQ(probe.GetKeyNames(names), 1);
    EXPECT_THAT(names, ElementsAre(u"kept", u"Child", u"Empty"));
    names.clear();
    EXPECT_EQ(probe.GetValueNames(names), 1);
    // The empty name is the key's default value, which counts as one of the six.
    EXPECT_THAT(names, UnorderedElementsAre(u"", u"Text", u"Number", u"Bytes", u"Long", u"Expand"));

    CRegistry missing;
    // The path is assigned directly because SetKey would refuse it; this is how the counting and
    // listing methods come to meet a key that does not open.
    missing.currentPath = u"Software\\Missing";
    EXPECT_EQ(missing.GetSubKeyCount(), -1);
    EXPECT_EQ(missing.GetKeyNames(names), 0);
    EXPECT_EQ(missing.GetValueNames(names), 0);
}

TEST_F(RegistryTest, ReadStringTakesOnlyTextThatFits) {
    ScopedEnvironment environment;
    environment.Set("TESSARO_PROBE", "C:\\Probe");
    ASSERT_EQ(probe.WriteStringValue(u"Fits", std::u16string(254, u'f')), 1);
    // Longer values come from elsewhere; the class never writes them.
    HKEY key = nullptr;
    // The raw call is needed because WriteString refuses more than 254 characters, while
    // ReadString accepts up to 259.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Probe", 0, KEY_WRITE, &key), 0);
    const std::u16string longest(259, u'l');
    const std::u16string tooLong(300, u't');
    // The size is in bytes and includes the terminator: 259 characters take (259 + 1) * 2 = 520
    // bytes, and 300 take 602. Longest is therefore the last length that still reads, and TooLong
    // is well past it.
    RegSetValueExW(key, u"Longest", 0, REG_SZ, reinterpret_cast<const BYTE*>(longest.c_str()),
                   static_cast<DWORD>((longest.size() + 1) * 2));
    RegSetValueExW(key, u"TooLong", 0, REG_SZ, reinterpret_cast<const BYTE*>(tooLong.c_str()),
                   static_cast<DWORD>((tooLong.size() + 1) * 2));
    RegCloseKey(key);

    struct Case {
        const char16_t* name;
        bool expand;
        std::u16string expected;
    };
    // The fallback is expected for a wrong type, a missing value and a text that is too long. The
    // expand flag changes the REG_EXPAND_SZ value but leaves the REG_SZ one as it is.
    const Case cases[] = {
        {u"Text", false, u"hello"},
        {u"", false, u"default text"},
        {u"Number", false, u"fallback"},
        {u"Missing", false, u"fallback"},
        {u"Expand", false, u"%TESSARO_PROBE%\\dir"},
        {u"Expand", true, u"C:\\Probe\\dir"},
        {u"Text", true, u"hello"},
        {u"Fits", false, std::u16string(254, u'f')},
        {u"Longest", false, longest},
        {u"TooLong", false, u"fallback"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(probe.ReadString(c.name, u"fallback", c.expand), c.expected);

    // An expansion that does not fit the buffer gives the default.
    environment.Set("TESSARO_PROBE", std::string(300, 'x'));
    // The stored text is short and reads well unexpanded; it is the expanded form, 300 characters
    // plus \dir, that is too long.
    EXPECT_EQ(probe.ReadString(u"Expand", u"fallback", true), u"fallback");
}

TEST_F(RegistryTest, WriteStringRefusesMoreThan254Characters) {
    EXPECT_EQ(probe.WriteStringValue(u"Text", std::u16string(254, u'a')), 1);
    // 254 characters and the terminator at two bytes each make 255 * 2 = 510.
    EXPECT_EQ(probe.GetValueSize(u"Text"), 510);
    EXPECT_EQ(probe.WriteStringValue(u"Text", std::u16string(255, u'b')), 0);
    // The refused write must leave the earlier text whole, neither cut short nor partly replaced.
    EXPECT_EQ(probe.ReadString(u"Text", u"", false), std::u16string(254, u'a'));
    EXPECT_EQ(probe.WriteExpandStringValue(u"Path", u"%HOME%"), 1);
    EXPECT_EQ(probe.GetValueType(u"Path"), static_cast<int>(REG_EXPAND_SZ));
}

TEST_F(RegistryTest, NumbersReadAtMostFourBytes) {
    EXPECT_EQ(probe.ReadDword(u"Number", 7), 258u);
    // The type is REG_BINARY, yet the bytes 01 02 03 04 are read as a number with the lowest byte
    // first, giving 0x04030201.
    EXPECT_EQ(probe.ReadDword(u"Bytes", 7), 0x04030201u);
    // Eight bytes are too many, so the default comes back and not the first four of them.
    EXPECT_EQ(probe.ReadDword(u"Long", 7), 7u);
    EXPECT_EQ(probe.ReadDword(u"Missing", 7), 7u);
    EXPECT_EQ(probe.WriteBinaryValue(u"Binary", 0xCAFEF00D), 1);
    EXPECT_EQ(probe.GetValueType(u"Binary"), static_cast<int>(REG_BINARY));
    EXPECT_EQ(probe.ReadBinaryValue(u"Binary", 0), 0xCAFEF00Du);
    EXPECT_EQ(probe.WriteDword(u"Word", 42), 1);
    EXPECT_EQ(probe.GetValueType(u"Word"), static_cast<int>(REG_DWORD));
}

TEST_F(RegistryTest, TransformDwordWritesTheResultBack) {
    // Success is 0 here, unlike the 1 of the write methods. The binary bytes read as 0x04030201,
    // and adding one gives 0x04030202, stored as REG_DWORD.
    EXPECT_EQ(probe.TransformDword(u"Bytes", [](DWORD value) { return value + 1; }), 0);
    EXPECT_EQ(probe.ReadDword(u"Bytes", 0), 0x04030202u);
    EXPECT_EQ(probe.GetValueType(u"Bytes"), static_cast<int>(REG_DWORD));
    EXPECT_EQ(probe.TransformDword(u"Long", [](DWORD value) { return value; }), CodeRegistryFailed);
    EXPECT_EQ(probe.TransformDword(u"Missing", [](DWORD value) { return value; }),
              CodeRegistryFailed);
}

TEST_F(RegistryTest, LazyWritesNeverFlush) {
    ASSERT_EQ(probe.lazyWrite, 1u);
    // Only the difference from this count matters, so flushes made before this point do not
    // disturb the test.
    const unsigned long before = platform::RegistryFlushCount();
    probe.WriteDword(u"A", 1);
    probe.WriteStringValue(u"B", u"b");
    // CreateKey also makes the new key current, so the writes that follow go into Lazy and no
    // longer into Probe.
    probe.CreateKey(u"Software\\Probe\\Lazy");
    EXPECT_EQ(platform::RegistryFlushCount(), before);

    probe.lazyWrite = 0;
    probe.WriteDword(u"A", 2);
    probe.WriteStringValue(u"B", u"c");
    probe.CreateKey(u"Software\\Probe\\Eager");
    // One flush for each of the two writes and one for the creation.
    EXPECT_EQ(platform::RegistryFlushCount(), before + 3);
}

TEST_F(RegistryTest, RenameKeepsTypeAndData) {
    EXPECT_EQ(probe.RenameValue(u"Long", u"Renamed"), 0);
    EXPECT_EQ(probe.ValueExists(u"Long"), 0);
    EXPECT_EQ(probe.GetValueType(u"Renamed"), static_cast<int>(REG_BINARY));
    EXPECT_EQ(probe.GetValueSize(u"Renamed"), 8);

    // Names that differ only in case are one value; it must survive.
    EXPECT_EQ(probe.RenameValue(u"Text", u"TEXT"), 0);
    // Writing TEXT and then deleting Text would remove the value just written, since registry
    // names ignore case. Reading it under a third spelling shows that the value is still there.
    EXPECT_EQ(probe.ReadString(u"text", u"lost", false), u"hello");

    EXPECT_EQ(probe.RenameValue(u"Missing", u"Other"), CodeRegistryFailed);
    EXPECT_EQ(probe.ValueExists(u"Other"), 0);
}

TEST_F(RegistryTest, RenameThatCannotWriteKeepsTheOldValue) {
    // The failure hits the write of the new name, the step before the old value is deleted, so the
    // old value must still be readable and no new one may appear.
    platform::InjectRegistryFailure(platform::RegistryOperation::SetValue, ERROR_ACCESS_DENIED);
    EXPECT_EQ(probe.RenameValue(u"Text", u"Renamed"), CodeRegistryFailed);
    EXPECT_EQ(probe.ReadString(u"Text", u"lost", false), u"hello");
    EXPECT_EQ(probe.ValueExists(u"Renamed"), 0);
}

TEST_F(RegistryTest, DeleteKeyTakesOnlyEmptyKeys) {
    CRegistry child;
    // DeleteKey accepts only the current key, so each deletion is preceded by a SetKey to the same
    // path.
    child.SetKey(u"Software\\Probe\\Child\\Grandchild", false);
    EXPECT_EQ(child.DeleteKey(u"Software\\Probe\\Child\\Grandchild"), 1);
    EXPECT_EQ(child.KeyExists(u"Software\\Probe\\Child\\Grandchild"), 0);

    child.SetKey(u"Software\\Probe\\Child", false);
    // Grandchild is gone by now; the value Inner alone is enough to make the key count as not
    // empty.
    EXPECT_EQ(child.DeleteKey(u"Software\\Probe\\Child"), 0);
    EXPECT_EQ(child.ValueExists(u"Inner"), 1);
    EXPECT_EQ(child.DeleteValue(u"Inner"), 1);
    // Deleting a value that is no longer there is a failure.
    EXPECT_EQ(child.DeleteValue(u"Inner"), 0);
    EXPECT_EQ(child.DeleteKey(u"Software\\Probe\\Child"), 1);
}

TEST_F(RegistryTest, RecursiveDeleteRemovesTheWholeTreeOnly) {
    // The empty path stands for the current key, Software\Probe, which still has sub-keys and
    // values.
    EXPECT_EQ(probe.RecursiveDeleteKey(u"Probe", u""), 1);
    EXPECT_EQ(probe.KeyExists(u"Software\\Probe"), 0);
    // The deletion must stop at Probe, sparing its parent and, as checked below, the key beside
    // it.
    EXPECT_EQ(probe.KeyExists(u"Software"), 1);
    CRegistry sibling;
    sibling.SetKey(u"Software\\Sibling", false);
    EXPECT_EQ(sibling.ReadString(u"Kept", u"", false), u"yes");
}

TEST_F(RegistryTest, RecursiveDeleteWithoutAPathDeletesNothing) {
    // A new object has an empty path, which means the root itself. An empty argument would then
    // name the whole of HKEY_CURRENT_USER, so both deletions must refuse it.
    CRegistry atRoot;
    EXPECT_EQ(atRoot.RecursiveDeleteKey(u"root", u""), 0);
    EXPECT_EQ(atRoot.DeleteKey(u""), 0);
    EXPECT_EQ(atRoot.KeyExists(u"Software\\Sibling"), 1);
}

TEST_F(RegistryTest, AFailedSaveReachesTheCallerLazyOrNot) {
    for (const DWORD lazy : {1u, 0u}) {
        SCOPED_TRACE(lazy);
        probe.lazyWrite = lazy;
        // The failure is placed where each mode would meet it: in saving the file when writes are
        // lazy, in the flush when they are not. Either way WriteDword must answer 0.
        platform::InjectRegistryFailure(lazy ? platform::RegistryOperation::SaveFile
                                             : platform::RegistryOperation::FlushKey,
                                        ERROR_DISK_FULL);
        EXPECT_EQ(probe.WriteDword(u"Unsaved", 1), 0);
        // Cleared at the end of each round, so the second one meets only the failure it injects
        // itself.
        platform::ClearRegistryFailures();
    }
}

} // namespace
