/*
 * Checks the mail-client detection, and the question whether a given client is installed, against
 * registries made up for each case. A case builds a scoped registry from the common header and its
 * own text, then runs the code under test while that registry is in place. The second test also
 * sets the Windows version first.
 */
#include "tessaro/controller/mailer_detection.h"

#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/win32/system_info.h"
#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string Header = "Windows Registry Editor Version 5.00\r\n\r\n";

TEST(MailerDetection, TheDefaultMailClientNamesTheKind) {
    struct Case {
        std::string registry;
        int kind;
        int error;
    };
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\Mail]\r\n";
    const Case cases[] = {
        {"", 0, CodeMailerNotReadable},
        {key, 0, CodeMailerNotReadable},
        {key + "@=\"\"\r\n", 0, CodeNoDefaultMailer},
        {key + "@=\"Microsoft Outlook\"\r\n", 1, 0},
        {key + "@=\"Outlook Express\"\r\n", 2, 0},
        {key + "@=\"Windows Mail\"\r\n", 3, 0},
        {key + "@=\"Mozilla Thunderbird\"\r\n", 0, CodeOtherMailer},
        // Under the current user only: not the machine's default.
        {"[HKEY_CURRENT_USER\\SOFTWARE\\Clients\\Mail]\r\n@=\"Windows Mail\"\r\n", 0, CodeMailerNotReadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registry);
        platform::ScopedTestRegistry registry(Header + c.registry);
        // Starts outside the valid kinds, so a getter that left it unwritten on an error would
        // fail the comparison with 0.
        int kind = -1;
        EXPECT_EQ(CMailerDetection().GetMailerKind(kind), c.error);
        EXPECT_EQ(kind, c.kind);
    }
}

TEST(MailerDetection, OutlookExpressIsAskedForOnlyOnOlderSystems) {
    const std::string key =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Active Setup\\Installed Components\\"
        ">{881dd1c5-3dcf-431b-b061-f3f88e8be88a}]\r\n";
    struct Case {
        unsigned major;
        int kind;
        std::string registry;
        bool installed;
    };
    // Only kind 2 on major version 5 depends on the registry here: without the key, or with
    // IsInstalled 0, it is not installed. Version 6 and the kinds 1 and 3 answer true with an
    // empty registry.
    const Case cases[] = {
        {6, 2, "", true},
        {5, 2, "", false},
        {5, 2, key + "\"IsInstalled\"=dword:00000001\r\n", true},
        {5, 2, key + "\"IsInstalled\"=dword:00000000\r\n", false},
        {5, 1, "", true},
        {5, 3, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + " " + std::to_string(c.kind) + " " + c.registry);
        platform::ScopedTestRegistry registry(Header + c.registry);
        platform::WindowsVersion version;
        version.major = c.major;
        platform::SetWindowsVersionForTests(version);
        EXPECT_EQ(tvnDB::CMAPIDBv2::IsMailerInstalled(c.kind), c.installed);
        // Reached after a failed EXPECT too, so the case's version does not stay set for later
        // tests.
        platform::SetWindowsVersionForTests();
    }
}

} // namespace
