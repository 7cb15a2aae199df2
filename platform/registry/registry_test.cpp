/*
 * Pins down the return codes, sizes and ordering that the registry functions give their callers.
 * Each test gets its own fixture with a ScopedTestRegistry, builds keys through the small helpers,
 * and then checks what the calls report. The tests move from creating and reading values through
 * naming, order, enumeration and deletion to handle lifetime, access rights, bad arguments, narrow
 * text and threads. Sizes need care throughout: data is measured in bytes and names in UTF-16
 * units, and many size arguments are both input and output.
 */
#include "platform/registry/registry.h"
#include "platform/registry/test_support/scoped_test_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class RegistryTest : public ::testing::Test {
protected:
    // GoogleTest constructs a new fixture object for every test, so this member is set up before
    // each test body and torn down after it.
    platform::ScopedTestRegistry registry;

    // Opens the key when it already exists; pass a disposition to tell the two apart. The caller
    // closes the returned handle.
    static HKEY Create(HKEY root, const char16_t* path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, disposition),
                  ERROR_SUCCESS);
        return key;
    }

    static LONG Open(HKEY root, const char16_t* path, REGSAM access, HKEY& key) {
        return RegOpenKeyExW(root, path, 0, access, &key);
    }

    // Counts one unit more than the view holds so that the terminator is stored too: u"abc" is
    // written as (3 + 1) * 2 = 8 bytes. The view must therefore be followed by a null in memory,
    // as string literals are.
    static LONG SetText(HKEY key, const char16_t* name, std::u16string_view text) {
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                              static_cast<DWORD>((text.size() + 1) * 2));
    }

    static LONG SetNumber(HKEY key, const char16_t* name, DWORD number) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    }

    // Any code other than success ends the list, so a handle that may not enumerate gives an empty
    // list and not an error.
    static std::vector<std::u16string> SubKeyNames(HKEY key) {
        std::vector<std::u16string> names;
        char16_t name[256];
        for (DWORD index = 0;; ++index) {
            // Set again for each call, because the call replaces the buffer capacity with the
            // length of the name it returned.
            DWORD size = 256;
            if (RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                return names;
            names.emplace_back(name, size);
        }
    }

    // Works like SubKeyNames, but the names come in the order in which the values were first set.
    // The default value shows up as an empty name.
    static std::vector<std::u16string> ValueNames(HKEY key) {
        std::vector<std::u16string> names;
        char16_t name[256];
        for (DWORD index = 0;; ++index) {
            DWORD size = 256;
            if (RegEnumValueW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                return names;
            names.emplace_back(name, size);
        }
    }
};

TEST_F(RegistryTest, CreateKeyMakesTheWholePathAndThenOpensIt) {
    DWORD disposition = 0;
    HKEY created = Create(HKEY_CURRENT_USER, u"Software\\Tolvane\\Pingrel", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(created);

    // Differs from the first path in case and by a trailing backslash, and must still reach the
    // same key.
    HKEY again = Create(HKEY_CURRENT_USER, u"SOFTWARE\\tolvane\\PINGREL\\", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(again);

    HKEY software = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"software", KEY_READ, software), ERROR_SUCCESS);
    // A single name, in the case of the first call, shows that the second call neither added a key
    // nor renamed the first.
    EXPECT_EQ(SubKeyNames(software), std::vector<std::u16string>{u"Tolvane"});
    RegCloseKey(software);

    HKEY other = nullptr;
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Tolvane", KEY_READ, other),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(other, nullptr);
}

TEST_F(RegistryTest, QueryValueFollowsTheSizeAndBufferRules) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Sizes");
    ASSERT_EQ(SetText(key, u"Name", u"abc"), ERROR_SUCCESS);
    // Three letters and the terminator, two bytes each.
    const DWORD needed = 8;

    // Expected results for one combination of buffer and size pointer. sizeOut is checked only
    // when a size pointer is passed.
    struct Case {
        const char* what;
        bool withBuffer;
        bool withSize;
        DWORD sizeIn;
        LONG expected;
        DWORD sizeOut;
        bool copied;
    };
    const Case cases[] = {
        {"size only", false, true, 0, ERROR_SUCCESS, needed, false},
        {"exact buffer", true, true, needed, ERROR_SUCCESS, needed, true},
        {"large buffer", true, true, 64, ERROR_SUCCESS, needed, true},
        {"short by the terminator", true, true, needed - 2, ERROR_MORE_DATA, needed, false},
        {"empty buffer", true, true, 0, ERROR_MORE_DATA, needed, false},
        {"buffer without size", true, false, 0, ERROR_INVALID_PARAMETER, 0, false},
        {"neither", false, false, 0, ERROR_SUCCESS, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BYTE buffer[64];
        // The fill pattern serves two checks: it cannot be mistaken for u"abc" when nothing should
        // be copied, and it reveals a write past the end of the value.
        std::fill(std::begin(buffer), std::end(buffer), BYTE{0xCC});
        // A start value other than REG_SZ, so the check below proves that the call wrote the type.
        DWORD type = 99;
        DWORD size = c.sizeIn;
        EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, &type, c.withBuffer ? buffer : nullptr,
                                   c.withSize ? &size : nullptr),
                  c.expected);
        if (c.withSize) {
            EXPECT_EQ(size, c.sizeOut);
        }
        // The type is reported even when the buffer is too small; only the refused argument
        // combination is left out.
        if (c.expected != ERROR_INVALID_PARAMETER) {
            EXPECT_EQ(type, REG_SZ);
        }
        // Nothing is copied partially. In the case with 6 bytes, the three letters would fit
        // without their terminator, yet the buffer must stay as it was.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer), 3) == u"abc", c.copied);
        if (c.copied) {
            EXPECT_EQ(buffer[needed], 0xCC) << "wrote past the value";
        }
    }

    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, StoresExactlyTheBytesGivenAndTheDefaultValueHasNoName) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Bytes");
    const std::u16string text = u"WAB32.DLL";
    // A null name addresses the default value. The size leaves the terminator out, so 9 * 2 = 18
    // bytes are stored.
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                             static_cast<DWORD>(text.size() * 2)),
              ERROR_SUCCESS);

    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, text.size() * 2) << "no terminator is added";

    // The empty name reaches the same default value as null does, so this replaces the 18 bytes
    // with 20 and the list below still holds one entry.
    ASSERT_EQ(SetText(key, u"", u"WAB32.DLL"), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, (text.size() + 1) * 2);
    EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u""});

    // Null data is accepted with a size of 0 and stores an empty value; with a size of 4 it is
    // refused, because there is nothing to read the bytes from.
    ASSERT_EQ(RegSetValueExW(key, u"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExW(key, u"Empty", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(RegSetValueExW(key, u"Bad", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheCaseTheyWereCreatedWith) {
    // Uses Latin letters with diacritics and Cyrillic, so folding the case of ASCII letters alone
    // would not pass.
    HKEY key = Create(HKEY_CURRENT_USER,
                      u"Software\\\u00dcberweisung\\\u0416\u0443\u0440\u043d\u0430\u043b");
    ASSERT_EQ(SetNumber(key, u"Wert", 1), ERROR_SUCCESS);
    // Setting a value under another spelling replaces its data but keeps the first name: "Wert"
    // stays in the list and later reads as 2.
    ASSERT_EQ(SetNumber(key, u"WERT", 2), ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(key, u"\u00e9t\u00e9", 3), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"Wert", u"\u00e9t\u00e9"}));
    RegCloseKey(key);

    HKEY same = nullptr;
    // Every letter that follows the first backslash is in the opposite case to the one it was
    // created with.
    ASSERT_EQ(Open(HKEY_CURRENT_USER,
                   u"SOFTWARE\\\u00fcBERWEISUNG\\\u0436\u0443\u0440\u041d\u0410\u041b", KEY_READ,
                   same),
              ERROR_SUCCESS);
    DWORD number = 0;
    DWORD size = sizeof number;
    ASSERT_EQ(
        RegQueryValueExW(same, u"wert", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(number, 2u);
    // The size still holds the 4 bytes reported by the query before, which is the capacity needed
    // here as well.
    ASSERT_EQ(RegQueryValueExW(same, u"\u00c9T\u00c9", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 3u);
    RegCloseKey(same);
}

TEST_F(RegistryTest, SubKeysEnumerateAlphabeticallyWithoutCaseAndValuesInSetOrder) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Order");
    for (const char16_t* name : {u"beta", u"_under", u"Alpha", u"GAMMA", u"alpha2", u"\u00c4rger"})
        RegCloseKey(Create(key, name));
    for (const char16_t* name : {u"zulu", u"Alpha", u"mike"})
        ASSERT_EQ(SetNumber(key, name, 0), ERROR_SUCCESS);
    // Setting an existing value again must not move it to the end, so "zulu" stays first.
    ASSERT_EQ(SetNumber(key, u"ZULU", 1), ERROR_SUCCESS);

    // The place of "_under" shows that names compare as if in upper case: the underscore (0x5F)
    // comes after 'G' (0x47) but would come before 'g' (0x67). By the same comparison "Alpha"
    // precedes "alpha2" as its prefix, and U+00C4 comes last.
    EXPECT_EQ(SubKeyNames(key), (std::vector<std::u16string>{u"Alpha", u"alpha2", u"beta", u"GAMMA",
                                                             u"_under", u"\u00c4rger"}));
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"zulu", u"Alpha", u"mike"}));
    RegCloseKey(key);
}

// Removals keep the others' order and places; a removed name set again goes last, and
// its old data does not come back.
TEST_F(RegistryTest, RemovedValuesLeaveTheOthersInOrderAndComeBackLast) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Removals");
    for (const char16_t* name : {u"a", u"b", u"c", u"d", u"e"})
        ASSERT_EQ(SetNumber(key, name, 1), ERROR_SUCCESS);
    // Deleted from the middle and under another case, so the values behind it have to close up
    // without changing order.
    EXPECT_EQ(RegDeleteValueW(key, u"B"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"d"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"d"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"a", u"c", u"e"}));
    // The list goes from a, c, e to a, c, e, b. Deleting "a" then leaves c, e, b, and setting "c"
    // again changes only its data.
    ASSERT_EQ(SetNumber(key, u"b", 2), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, u"a"), ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(key, u"c", 3), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"c", u"e", u"b"}));
    DWORD value = 0;
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(key, u"b", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 2u);
    // A query with no outputs at all still tells whether the value exists.
    EXPECT_EQ(RegQueryValueExW(key, u"d", nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    RegCloseKey(key);
}

TEST_F(RegistryTest, EnumerationReportsShortNameBuffersAndTheEnd) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Enum");
    RegCloseKey(Create(key, u"Profiles"));
    ASSERT_EQ(SetText(key, u"Account", u"pop"), ERROR_SUCCESS);

    char16_t name[16] = {};
    DWORD size = 8; // "Profiles" needs 9 with its terminator
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // On input the size counts the terminator, 8 + 1 = 9; on success it comes back as 8, without
    // it.
    size = 9;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::u16string(name), u"Profiles");
    // The key has one subkey, so index 1 is the first one past the end.
    size = 16;
    EXPECT_EQ(RegEnumKeyExW(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    size = 7; // "Account" needs 8
    EXPECT_EQ(RegEnumValueW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // The name fits this time but the data does not: "pop" with its terminator takes 8 bytes. The
    // call must still report the type and the size needed, so that a caller can retry with a
    // larger buffer.
    BYTE data[4];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    size = 16;
    EXPECT_EQ(RegEnumValueW(key, 0, name, &size, nullptr, &type, data, &dataSize), ERROR_MORE_DATA);
    EXPECT_EQ(dataSize, 8u);
    EXPECT_EQ(type, REG_SZ);
    size = 16;
    EXPECT_EQ(RegEnumValueW(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, QueryInfoKeyCountsAndMeasuresTheKey) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Info");
    RegCloseKey(Create(key, u"ab"));
    RegCloseKey(Create(key, u"abcde"));
    ASSERT_EQ(SetText(key, u"x", u"0123456789"), ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(key, u"longer", 7), ERROR_SUCCESS);

    DWORD subKeys = 0, longestKey = 0, values = 0, longestName = 0, longestData = 0;
    // Name lengths are in characters without a terminator: 5 for "abcde" and 6 for "longer". Data
    // is in bytes as stored, so the ten digits and their terminator give 11 * 2 = 22, more than
    // the 4 bytes of the number.
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &longestKey, nullptr,
                               &values, &longestName, &longestData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(longestKey, 5u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(longestName, 6u);
    EXPECT_EQ(longestData, 22u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteKeyRefusesKeysWithSubKeysAndHives) {
    // Creates "Del" on the way to "Child", which gives the cases below a parent that still has a
    // subkey.
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Del\\Child");
    ASSERT_EQ(SetText(key, u"v", u"kept"), ERROR_SUCCESS);
    RegCloseKey(key);

    struct Case {
        HKEY root;
        const char16_t* path;
        LONG expected;
    };
    // The order matters, since the cases share one tree. "Del" is refused while "Child" exists,
    // "Child" can be deleted once and is then missing, and only after that does deleting "Del"
    // succeed.
    const Case cases[] = {
        {HKEY_CURRENT_USER, u"Software\\Del", ERROR_ACCESS_DENIED},
        {HKEY_CURRENT_USER, u"", ERROR_ACCESS_DENIED},
        {HKEY_CURRENT_USER, u"Software\\Missing", ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, u"\\Software", ERROR_BAD_PATHNAME},
        {HKEY_CURRENT_USER, u"software\\del\\CHILD", ERROR_SUCCESS}, // values go with the key
        {HKEY_CURRENT_USER, u"Software\\Del\\Child", ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, u"Software\\Del", ERROR_SUCCESS},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index)
        EXPECT_EQ(RegDeleteKeyW(cases[index].root, cases[index].path), cases[index].expected)
            << "case " << index;

    HKEY gone = nullptr;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Del", KEY_READ, gone), ERROR_FILE_NOT_FOUND);

    HKEY self = Create(HKEY_CURRENT_USER, u"Software\\Self");
    // An empty path deletes the key behind the handle itself, whereas the same path on a
    // predefined root is refused in the cases above.
    EXPECT_EQ(RegDeleteKeyW(self, u""), ERROR_SUCCESS);
    RegCloseKey(self);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Self", KEY_READ, gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, HandlesStayValidUntilClosedAndSeeTheirKeyDeleted) {
    HKEY first = Create(HKEY_CURRENT_USER, u"Software\\Handles");
    HKEY second = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Handles", KEY_ALL_ACCESS, second), ERROR_SUCCESS);
    // Each open gives its own handle, even for the same key, so one can be closed without
    // affecting the other.
    EXPECT_NE(first, second);
    // Open handles do not prevent the deletion; they remain known and report it on their next use.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Handles"), ERROR_SUCCESS);

    // A key of the same name made afterwards is another key.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Handles"));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(first, u"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetNumber(second, u"x", 1), ERROR_KEY_DELETED);
    HKEY child = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(second, u"c", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
        ERROR_KEY_DELETED);

    EXPECT_EQ(RegCloseKey(first), ERROR_SUCCESS);
    // Closing forgets the handle, so the answer changes from ERROR_KEY_DELETED to
    // ERROR_INVALID_HANDLE. Handle values are not given out twice, so an old one cannot reach a
    // key opened later.
    EXPECT_EQ(RegCloseKey(first), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetNumber(first, u"x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
    // Closing a predefined root succeeds without any effect, as the write through it on the next
    // line shows.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(SetNumber(HKEY_CURRENT_USER, u"rootValue", 1), ERROR_SUCCESS);
}

TEST_F(RegistryTest, HandlesAllowOnlyTheAccessTheyWereOpenedWith) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Access");
    ASSERT_EQ(SetNumber(key, u"n", 5), ERROR_SUCCESS);
    RegCloseKey(Create(key, u"sub"));
    RegCloseKey(key);

    HKEY reader = nullptr;
    // The 64-bit view flag must be accepted and must not add any rights to the read access.
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Access", KEY_READ | KEY_WOW64_64KEY, reader),
              ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(reader, u"n", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(SubKeyNames(reader).size(), 1u);
    EXPECT_EQ(SetNumber(reader, u"n", 6), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(reader, u"n"), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(reader, u"new", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
        ERROR_ACCESS_DENIED);
    // Create needs the right to make subkeys only when it has something to make; "sub" exists, so
    // the read-only handle is enough.
    EXPECT_EQ(RegCreateKeyExW(reader, u"sub", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr),
              ERROR_SUCCESS)
        << "opening an existing key creates nothing";
    RegCloseKey(child);
    RegCloseKey(reader);

    HKEY writer = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Access", KEY_WRITE, writer), ERROR_SUCCESS);
    EXPECT_EQ(SetNumber(writer, u"n", 6), ERROR_SUCCESS);
    // Write access does not include reading, even for a value that this same handle has just set.
    EXPECT_EQ(RegQueryValueExW(writer, u"n", nullptr, nullptr, nullptr, &size),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(writer, u"n"), ERROR_SUCCESS);
    // The second delete answers "not found" instead of "access denied", which shows that the
    // access check passed and the value was really gone.
    EXPECT_EQ(RegDeleteValueW(writer, u"n"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(writer);
}

TEST_F(RegistryTest, BadArgumentsAreRefused) {
    HKEY key = nullptr;
    struct Case {
        const char* what;
        LONG result;
        LONG expected;
    };
    // The calls run while this array is being built, from top to bottom, and the loop afterwards
    // only compares codes. They can share one output handle because every one of them is expected
    // to fail, leaving nothing to close.
    const Case cases[] = {
        {"open with leading backslash", Open(HKEY_CURRENT_USER, u"\\Software", KEY_READ, key),
         ERROR_BAD_PATHNAME},
        {"create with empty name inside",
         RegCreateKeyExW(HKEY_CURRENT_USER, u"a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                         nullptr),
         ERROR_BAD_PATHNAME},
        {"create without result",
         RegCreateKeyExW(HKEY_CURRENT_USER, u"a", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr,
                         nullptr),
         ERROR_INVALID_PARAMETER},
        {"open without result", RegOpenKeyExW(HKEY_CURRENT_USER, u"a", 0, KEY_READ, nullptr),
         ERROR_INVALID_PARAMETER},
        {"unknown handle", Open(reinterpret_cast<HKEY>(0x42), u"a", KEY_READ, key),
         ERROR_INVALID_HANDLE},
        {"no handle", SetNumber(nullptr, u"a", 1), ERROR_INVALID_HANDLE},
        {"performance data root", Open(platform::PredefinedKey(0x80000004), u"", KEY_READ, key),
         ERROR_INVALID_HANDLE},
        {"enumeration without size",
         RegEnumKeyExW(HKEY_CURRENT_USER, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;

    HKEY root = nullptr;
    // A null path below a predefined root opens the root itself and gives back the same predefined
    // handle, so there is nothing to close.
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, nullptr, KEY_READ, root), ERROR_SUCCESS);
    EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
}

TEST_F(RegistryTest, NarrowCallsUseTheAnsiCodePage) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Caf\u00e9");
    ASSERT_EQ(SetText(key, u"Name", u"caf\u00e9 \u20ac"), ERROR_SUCCESS);
    const BYTE bytes[] = {1, 2, 3, 0};
    ASSERT_EQ(RegSetValueExW(key, u"Raw", 0, REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);
    RegCloseKey(key);

    HKEY narrow = nullptr;
    // The byte 0xC9 is the capital letter in the ANSI code page, so the path needs both conversion
    // to UTF-16 and matching without case to find the key.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\CAF\xC9", 0, KEY_READ, &narrow),
              ERROR_SUCCESS);
    char text[16] = {};
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExA(narrow, "name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // Six characters and the terminator, one byte each after conversion, although the stored
    // UTF-16 text takes 14 bytes. The size query must report the converted length.
    EXPECT_EQ(size, 7u);
    // One byte less than needed: room for the text but not for its terminator.
    size = 6;
    EXPECT_EQ(
        RegQueryValueExA(narrow, "name", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
        ERROR_MORE_DATA);
    size = sizeof text;
    ASSERT_EQ(
        RegQueryValueExA(narrow, "name", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
        ERROR_SUCCESS);
    // The returned size includes the terminator, so the expected string is built with length 7 to
    // take in its final null.
    EXPECT_EQ(std::string(text, size), std::string("caf\xE9 \x80", 7));
    BYTE raw[8] = {};
    size = sizeof raw;
    // Only text is converted; binary data must come back byte for byte, including its trailing
    // zero.
    ASSERT_EQ(RegQueryValueExA(narrow, "Raw", nullptr, nullptr, raw, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(raw, raw + size), std::vector<BYTE>(bytes, bytes + 4));
    RegCloseKey(narrow);
}

TEST_F(RegistryTest, CallsFromManyThreadsAreSerialised) {
    constexpr int threadCount = 8;
    constexpr int valuesPerThread = 50;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        // Captures the number by value, because the loop variable changes while the threads run.
        threads.emplace_back([thread] {
            // All threads ask for the same key; whichever comes first creates it, and each works
            // through a handle of its own.
            HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Threads");
            for (int index = 0; index < valuesPerThread; ++index) {
                const std::string name = std::to_string(thread) + "-" + std::to_string(index);
                // The name holds only digits and a hyphen, so widening each char gives valid
                // UTF-16.
                SetNumber(key, std::u16string(name.begin(), name.end()).c_str(),
                          static_cast<DWORD>(index));
            }
            RegCloseKey(key);
        });
    }
    // Every thread must finish before the reset below, which would otherwise turn their open
    // handles stale in the middle of writing.
    for (std::thread& thread : threads)
        thread.join();

    platform::ResetRegistry(); // read back what reached the file
    HKEY key = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Threads", KEY_READ, key), ERROR_SUCCESS);
    // The names differ by thread and index, so 8 * 50 = 400 values must be found; a smaller number
    // means that a write was lost.
    EXPECT_EQ(ValueNames(key).size(), static_cast<std::size_t>(threadCount * valuesPerThread));
    RegCloseKey(key);
}

} // namespace
