/*
 * Checks the test hooks against the registry calls they influence. Most tests start from one small
 * seed with a value and a child key, reach it through OpenSeed, then compare return codes or the
 * dumped text. The injection test is driven by a table of operations, while the others cover
 * clearing failures, dumping, partial seeding and resetting.
 */
#include "platform/registry/registry.h"
#include "platform/registry/test_support/scoped_test_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

using platform::RegistryOperation;

// Written exactly as the export writes it, with CRLF line ends and a blank line after each key,
// because the dump test compares it byte for byte.
constexpr std::string_view seedText = "Windows Registry Editor Version 5.00\r\n"
                                      "\r\n"
                                      "[HKEY_CURRENT_USER\\Software\\Seed]\r\n"
                                      "\"Name\"=\"value\"\r\n"
                                      "\r\n"
                                      "[HKEY_CURRENT_USER\\Software\\Seed\\Child]\r\n"
                                      "\r\n";

// This is itself an OpenKey call, so it would use up a pending OpenKey failure; callers open the
// seed before they inject one.
HKEY OpenSeed() {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Seed", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    return key;
}

// One operation and a call that exercises it; the call receives an open handle to the seed key and
// answers the registry's return code.
struct InjectionCase {
    RegistryOperation operation;
    std::function<LONG(HKEY)> call;
};

// Each call succeeds on a fresh seed only if the failed calls before it changed nothing.
const InjectionCase injectionCases[] = {
    {RegistryOperation::OpenKey,
     [](HKEY) {
         HKEY key = nullptr;
         // The narrow open takes its failures from the same OpenKey entry as the wide one.
         const LONG result = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Seed", 0, KEY_READ, &key);
         RegCloseKey(key);
         return result;
     }},
    {RegistryOperation::CreateKey,
     [](HKEY seed) {
         HKEY key = nullptr;
         DWORD disposition = 0;
         const LONG result = RegCreateKeyExW(seed, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, &disposition);
         RegCloseKey(key);
         // If a failed call had created the key after all, the later success would report an
         // existing key; -1 turns that into a test failure.
         return result == ERROR_SUCCESS && disposition != REG_CREATED_NEW_KEY ? -1 : result;
     }},
    {RegistryOperation::QueryValue,
     [](HKEY seed) {
         DWORD size = 0;
         return RegQueryValueExW(seed, u"Name", nullptr, nullptr, nullptr, &size);
     }},
    {RegistryOperation::SetValue,
     [](HKEY seed) {
         DWORD size = 0;
         // Only SetValue failures are pending here, so this query runs normally. Finding the value
         // already there means a failed call stored it.
         if (RegQueryValueExW(seed, u"Other", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS)
             return LONG{-1};
         const BYTE data[] = {1, 0, 0, 0};
         return RegSetValueExW(seed, u"Other", 0, REG_DWORD, data, 4);
     }},
    {RegistryOperation::DeleteValue, [](HKEY seed) { return RegDeleteValueW(seed, u"Name"); }},
    {RegistryOperation::DeleteKey, [](HKEY seed) { return RegDeleteKeyW(seed, u"Child"); }},
    {RegistryOperation::EnumKey,
     [](HKEY seed) {
         char16_t name[32];
         DWORD size = 32;
         return RegEnumKeyExW(seed, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
     }},
    {RegistryOperation::EnumValue,
     [](HKEY seed) {
         char16_t name[32];
         DWORD size = 32;
         return RegEnumValueW(seed, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
     }},
    {RegistryOperation::QueryInfoKey,
     [](HKEY seed) {
         DWORD count = 0;
         return RegQueryInfoKeyW(seed, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
     }},
    {RegistryOperation::FlushKey, [](HKEY seed) { return RegFlushKey(seed); }},
};

TEST(RegistryFixtureTest, InjectedFailuresHitTheNextCallsAndChangeNothing) {
    for (const InjectionCase& c : injectionCases) {
        SCOPED_TRACE("operation " + std::to_string(static_cast<int>(c.operation)));
        // A new registry for every case, since several of the calls delete or add something that
        // the next case expects in its seeded state.
        platform::ScopedTestRegistry registry(seedText);
        HKEY seed = OpenSeed();
        // A count of 2 gives exactly two failures: the second one removes the entry, so the third
        // call does the real work.
        platform::InjectRegistryFailure(c.operation, ERROR_ACCESS_DENIED, 2);
        EXPECT_EQ(c.call(seed), ERROR_ACCESS_DENIED);
        EXPECT_EQ(c.call(seed), ERROR_ACCESS_DENIED);
        EXPECT_EQ(c.call(seed), ERROR_SUCCESS);
        RegCloseKey(seed);
    }
}

TEST(RegistryFixtureTest, ClearedFailuresNoLongerApply) {
    platform::ScopedTestRegistry registry(seedText);
    // Five failures are far more than the single query below could use up, so its success shows
    // that the clearing removed them.
    platform::InjectRegistryFailure(RegistryOperation::QueryValue, ERROR_ACCESS_DENIED, 5);
    platform::ClearRegistryFailures();
    HKEY seed = OpenSeed();
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(seed, u"Name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(seed);
}

TEST(RegistryFixtureTest, DumpGivesTheKeyAsSeedTextWithItsOwnCase) {
    platform::ScopedTestRegistry registry(seedText);
    // Asked for in another case on purpose: the result must carry the names as seeded.
    const std::string dump = platform::DumpRegistryKey(HKEY_CURRENT_USER, u"SOFTWARE\\seed");
    EXPECT_EQ(dump, std::string(seedText));
    EXPECT_EQ(platform::DumpRegistryKey(HKEY_CURRENT_USER, u"Software\\Missing"), "");
    EXPECT_EQ(platform::DumpRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\Seed"), "");

    // The dump is valid seed text too, so a registry seeded from it must dump the same bytes.
    platform::ScopedTestRegistry other(dump);
    EXPECT_EQ(platform::DumpRegistryKey(HKEY_CURRENT_USER, u"Software\\Seed"), dump);
}

TEST(RegistryFixtureTest, SeedAppliesWhatItUnderstands) {
    platform::ScopedTestRegistry registry;
    // The junk line is skipped without ending the key section, so "b" still lands in Mixed. The
    // short dword:1 is accepted and comes back padded to eight digits.
    EXPECT_FALSE(platform::SeedRegistry("[HKEY_CURRENT_USER\\Software\\Mixed]\n\"a\"=dword:1\n"
                                        "junk\n\"b\"=dword:2\n"));
    const std::string dump = platform::DumpRegistryKey(HKEY_CURRENT_USER, u"Software\\Mixed");
    EXPECT_NE(dump.find("\"a\"=dword:00000001"), std::string::npos);
    EXPECT_NE(dump.find("\"b\"=dword:00000002"), std::string::npos);

    EXPECT_FALSE(platform::SeedRegistryFromFile(registry.Folder() / "missing.reg"));
    EXPECT_THROW(platform::ScopedTestRegistry("not registry text"), std::invalid_argument);
}

TEST(RegistryFixtureTest, ResetReadsTheFileAgainAndLeavesOpenHandlesStale) {
    platform::ScopedTestRegistry registry(seedText);
    HKEY seed = OpenSeed();
    const BYTE data[] = {1, 0, 0, 0};
    // A successful set has already rewritten the file, which is why the value is still there after
    // the reset.
    ASSERT_EQ(RegSetValueExW(seed, u"Saved", 0, REG_DWORD, data, 4), ERROR_SUCCESS);

    platform::ResetRegistry();
    DWORD size = 0;
    // The reset marks the old keys deleted but keeps the handle table. The handle is therefore
    // still known, and answers ERROR_KEY_DELETED instead of ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegQueryValueExW(seed, u"Saved", nullptr, nullptr, nullptr, &size),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(seed), ERROR_SUCCESS);
    seed = OpenSeed();
    EXPECT_EQ(RegQueryValueExW(seed, u"Saved", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(seed);
}

} // namespace
