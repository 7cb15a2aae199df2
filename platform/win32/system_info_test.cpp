/*
 * Checks the system calls' results together with their buffer and size rules. Tests that need
 * variables use the Environment fixture, while the user, host and version tests run against the
 * machine and the stored version. The short-buffer tests pass too small a size and compare the
 * length asked for. The version test changes a value shared by the whole process and therefore
 * restores it.
 */
#include "platform/win32/last_error.h"
#include "platform/win32/system_info.h"
#include "testing/files/scoped_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using tvn::testfiles::ScopedEnvironment;

// Sets environment variables for one test and restores them afterwards.
class Environment : public ::testing::Test {
protected:
    void Set(const char* name, const char* value) { environment_.Set(name, value); }

private:
    // GoogleTest builds a new fixture for each test, so changes made through this member belong to
    // one test only.
    ScopedEnvironment environment_;
};

std::u16string Expand(const std::u16string& source) {
    char16_t buffer[512];
    const DWORD length = ExpandEnvironmentStringsW(source.c_str(), buffer, 512);
    // A result above 512 means the buffer was left unwritten, so a marker is returned instead of
    // reading it.
    if (length == 0 || length > 512)
        return u"<failed>";
    EXPECT_EQ(std::u16string(buffer).size() + 1, length) << "length counts the terminator";
    return buffer;
}

TEST_F(Environment, ExpansionReplacesKnownReferencesAndKeepsTheRest) {
    Set("TESSARO_TEST_ROOT", "/srv/data");
    Set("TESSARO_TEST_EMPTY", "");
    // In the case with two names and three signs, the unset name gives up only its opening sign.
    // The middle sign then opens the second reference, which is replaced.
    const struct {
        std::u16string source;
        std::u16string expected;
    } cases[] = {
        {u"%TESSARO_TEST_ROOT%\\Log", u"/srv/data\\Log"},
        {u"%tessaro_test_root%", u"/srv/data"},
        {u"a%TESSARO_TEST_EMPTY%b", u"ab"},
        {u"%TESSARO_TEST_UNSET%", u"%TESSARO_TEST_UNSET%"},
        {u"%TESSARO_TEST_UNSET%TESSARO_TEST_ROOT%", u"%TESSARO_TEST_UNSET/srv/data"},
        {u"100%", u"100%"},
        {u"%%", u"%%"},
        {u"", u""},
    };
    // The source is narrowed character by character for the message, which suits these cases
    // because they are plain ASCII.
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.source), c.expected) << std::string(c.source.begin(), c.source.end());
}

TEST_F(Environment, ExpansionIntoAShortBufferAnswersTheLengthNeeded) {
    Set("TESSARO_TEST_ROOT", "/srv/data");
    // Filled beforehand, so the unchanged "xxx" shows that a short buffer isn't even partly
    // written. The 10 is the 9 characters of "/srv/data" and the terminator.
    char16_t buffer[4] = {u'x', u'x', u'x', u'\0'};
    EXPECT_EQ(ExpandEnvironmentStringsW(u"%TESSARO_TEST_ROOT%", buffer, 4), 10u);
    EXPECT_EQ(std::u16string(buffer), u"xxx");
    EXPECT_EQ(ExpandEnvironmentStringsW(u"%TESSARO_TEST_ROOT%", nullptr, 0), 10u);
}

TEST_F(Environment, VariableReadFollowsTheBufferRules) {
    Set("TESSARO_TEST_VALUE", "abc");
    char16_t buffer[8];
    EXPECT_EQ(GetEnvironmentVariableW(u"TESSARO_TEST_VALUE", buffer, 8), 3u);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    // Room for the three letters but not for the terminator, so the answer is the 4 needed instead
    // of the 3 copied.
    EXPECT_EQ(GetEnvironmentVariableW(u"TESSARO_TEST_VALUE", buffer, 3), 4u);
    EXPECT_EQ(GetEnvironmentVariableW(u"TESSARO_TEST_UNSET", buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST(SystemInfo, UserNameFollowsTheBufferRules) {
    char16_t buffer[300];
    DWORD size = 300;
    ASSERT_TRUE(GetUserNameW(buffer, &size));
    const std::u16string name(buffer);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(size, name.size() + 1);

    // The largest size that still fails: the name would fit, its terminator wouldn't.
    DWORD tooSmall = static_cast<DWORD>(name.size());
    EXPECT_FALSE(GetUserNameW(buffer, &tooSmall));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(tooSmall, name.size() + 1);
}

TEST(SystemInfo, ComputerNameIsTheUpperCaseShortHostName) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string expected(host);
    // Follows the same order as the code under test: cut at the first dot, then at 15 characters,
    // then upper case.
    expected = expected.substr(0, expected.find('.')).substr(0, MAX_COMPUTERNAME_LENGTH);
    for (char& c : expected)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // Fifteen characters and the terminator, so even the longest name fits exactly.
    char16_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(std::u16string(buffer), std::u16string(expected.begin(), expected.end()));
    EXPECT_EQ(size, expected.size());

    // Fits the terminator alone, and the success above has shown that the name isn't empty.
    DWORD tooSmall = 1;
    EXPECT_FALSE(GetComputerNameW(buffer, &tooSmall));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(tooSmall, expected.size() + 1);
}

TEST(SystemInfo, VersionIsTheNewestClassUnlessATestSetsAnother) {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_GT(info.dwMinorVersion, 0u);

    platform::SetWindowsVersionForTests({5, 1, 2600, VER_PLATFORM_WIN32_NT});
    // Major 5 in the low byte and minor 1 in the next make 0x0105; the mask leaves out the build.
    EXPECT_EQ(GetVersion() & 0xFFFF, 0x0105u);
    OSVERSIONINFOEXW extended{};
    extended.dwOSVersionInfoSize = sizeof extended;
    // The cast hides the larger type, so only dwOSVersionInfoSize tells the call which structure
    // it got.
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&extended)));
    EXPECT_EQ(extended.dwBuildNumber, 2600u);
    // Without this the tests that follow in the same process would see 5.1; the next line confirms
    // that major 6 is back.
    platform::SetWindowsVersionForTests();
    EXPECT_EQ(GetVersion() & 0xFF, 6u);

    // A size of 0 matches neither structure, so the call refuses it.
    OSVERSIONINFOW unsized{};
    EXPECT_FALSE(GetVersionExW(&unsized));
}

} // namespace
