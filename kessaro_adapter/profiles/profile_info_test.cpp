/*
 * Checks ProfileInfo on its own, with TinyXML elements in memory and no profile files. Most cases
 * write an info into a parent element, or parse a small hand-made one, and read it into another
 * object. They pin down the defaults, the exact round trip of extreme values, and which
 * differences equals reports.
 */
#include "kessaro_adapter/profiles/profile_info.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include <boost/lexical_cast.hpp>
#include <tinyxml.h>

#include "kessaro_adapter/online/account/online_account.h"

namespace tvn::app {
namespace {

// Empty text passes as well, so the caller checks the length separately.
bool isLowerHex(const std::u16string& text) {
    return text.find_first_not_of(u"0123456789abcdef") == std::u16string::npos;
}

ProfileInfo readBack(const ProfileInfo& info) {
    TiXmlElement parent("profile");
    info.write(parent);
    // Starts under another name and with its own uid, so equality with the source can only come
    // from what was read.
    ProfileInfo read(u"other");
    read.read(*parent.FirstChildElement("profileinfo"));
    return read;
}

TEST(ProfileInfoTest, ANewInfoHasItsConstructorValues) {
    const ProfileInfo info(u"A");
    EXPECT_EQ(info.getName(), u"A");
    EXPECT_EQ(info.getHostPlatform(), u"win32");
    EXPECT_FALSE(info.getHostId().empty());
    EXPECT_EQ(info.getFileCount(), 0u);
    EXPECT_FALSE(info.getDoCrypt());
    EXPECT_EQ(info.getUid().size(), 32u);
    EXPECT_TRUE(isLowerHex(info.getUid()));
    EXPECT_EQ(info.getOnlineAccount(), nullptr);
    TiXmlElement parent("p");
    info.write(parent);
    // The creation date has no getter, so it is looked up in the written element. Index 8 is the T
    // after the eight date digits.
    const std::string created = parent.FirstChildElement()->Attribute("creationDate");
    EXPECT_EQ(created.size(), 15u);
    EXPECT_EQ(created[8], 'T');
    EXPECT_THROW(ProfileInfo(u""), std::runtime_error);
}

// A uid told profiles apart by a digest of one of 32768 numbers, drawn after seeding with
// the second: two profiles made in one second shared it.
TEST(ProfileInfoTest, UidsDoNotRepeat) {
    std::set<std::u16string> uids;
    for (int i = 0; i < 2000; ++i)
        uids.insert(ProfileInfo(u"A").getUid());
    EXPECT_EQ(uids.size(), 2000u);
}

TEST(ProfileInfoTest, WritesAndReadsBackEqual) {
    ProfileInfo info(u"Caf\u00e9");
    // The largest 64-bit value, and below it one beyond 32 bits, would expose any narrowing on the
    // way through text.
    info.setFileCount(18446744073709551615u);
    info.setDataSize(5000000000);
    info.setLastBackupDate(u"20240101T000000");
    info.setDoCrypt(true);
    // The length is given because the first byte is zero; without it the literal would make an
    // empty string.
    info.setControl(std::string("\x00\x01\xff", 3));
    info.setControlTest("abc");
    info.setRecovery(u"hint");
    info.setMailerType(u"mbox");
    auto account = std::make_shared<online::OnlineAccount>();
    account->setCredentials(u"bob", u"pw");
    info.setOnlineAccount(account);
    const ProfileInfo read = readBack(info);
    EXPECT_TRUE(read.equals(info));
    EXPECT_EQ(read.getControl(), std::string("\x00\x01\xff", 3));
    EXPECT_EQ(read.getFileCount(), 18446744073709551615u);
    ASSERT_NE(read.getOnlineAccount(), nullptr);
    EXPECT_EQ(read.getOnlineAccount()->getPassword(), u"pw");
}

TEST(ProfileInfoTest, ReadsDefaultsForMissingChildrenAndLowerCasesTheUid) {
    TiXmlDocument document;
    document.Parse("<profileinfo uid=\"ABCDEF\"/>");
    ProfileInfo info(u"A");
    // Crypt flag and account are set beforehand so that the checks below show a reset, not merely
    // a field that was never filled.
    info.setDoCrypt(true);
    info.setOnlineAccount(std::make_shared<online::OnlineAccount>());
    info.read(*document.RootElement());
    EXPECT_EQ(info.getUid(), u"abcdef");
    EXPECT_EQ(info.getName(), u"default");
    EXPECT_EQ(info.getHostPlatform(), u"");
    EXPECT_EQ(info.getHostId(), u"");
    EXPECT_EQ(info.getDataSize(), 0u);
    EXPECT_FALSE(info.getDoCrypt());
    EXPECT_EQ(info.getOnlineAccount(), nullptr);
    TiXmlElement parent("p");
    info.write(parent);
    EXPECT_STREQ(parent.FirstChildElement()->Attribute("uid"), "abcdef");

    TiXmlDocument noUid;
    noUid.Parse("<profileinfo/>");
    info.read(*noUid.RootElement());
    EXPECT_NE(info.getUid(), u"abcdef");
}

TEST(ProfileInfoTest, OddHexReadsAsNoControlAndCountersMustBeNumbers) {
    TiXmlDocument document;
    // 63 digits cannot form whole bytes, and such a value reads as empty without an exception. A
    // malformed counter, tested next, throws.
    document.Parse(("<profileinfo><encryption control=\"" + std::string(63, 'a') +
                    "\"/><stats fileCount=\"12\"/></profileinfo>").c_str());
    ProfileInfo info(u"A");
    info.read(*document.RootElement());
    EXPECT_TRUE(info.getControl().empty());
    EXPECT_EQ(info.getFileCount(), 12u);

    TiXmlDocument letters;
    letters.Parse("<profileinfo><login name=\"X\"/><stats fileCount=\"1a\"/></profileinfo>");
    // The login name is read before the counter fails, so the exception comes with the read half
    // done; the earlier count of 12 must survive it.
    EXPECT_THROW(info.read(*letters.RootElement()), boost::bad_lexical_cast);
    EXPECT_EQ(info.getFileCount(), 12u); // unchanged
}

TEST(ProfileInfoTest, ComparesAllButTheCreationDate) {
    ProfileInfo info(u"A");
    ProfileInfo same = readBack(info);
    EXPECT_TRUE(same.equals(info));
    TiXmlElement parent("p");
    info.write(parent);
    parent.FirstChildElement()->SetAttribute("creationDate", "19990101T000000");
    same.read(*parent.FirstChildElement());
    EXPECT_TRUE(same.equals(info));
    // The default flag has no setter either, so it is changed in the XML and read back.
    parent.FirstChildElement()->FirstChildElement("login")->SetAttribute("isDefault", "true");
    same.read(*parent.FirstChildElement());
    EXPECT_TRUE(same.differs(info));
}

} // namespace
} // namespace tvn::app
