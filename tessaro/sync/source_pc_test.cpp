/*
 * Tests how a PC is recognised as the source of a sync profile, from an id in a flag file and the
 * names and id kept in an option file. The fixture puts both files into a temporary folder, fills
 * the keys and only then builds the sync option over them, so each test starts from a chosen
 * state. One table-driven test covers the numbered combinations, and two more follow SetSourcePC
 * to the disk. The last tests use the id generator and the flag file class directly, without the
 * fixture.
 */
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/sync/computer_flag_file.h"
#include "tessaro/sync/profile_sync_option.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/toolbox/conversions.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using namespace tvnSync;
using tvn::testfiles::TemporaryFolder;

using NoStoreRules = RecordingStoreRules;

// Changes only a to z, so a computer name with other letters keeps those as they are. The result
// differs from the real name in case alone.
std::u16string Upper(std::u16string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    });
    return text;
}

// NotXml cannot be parsed, while EmptyId parses and has the element but no text in it. The option
// is expected to tell these apart: with no keys they are cases 5 and 10.
enum class Flag { Missing, NotXml, EmptyId, IdA, IdB };
enum class Keys { None, SameNames, OtherNames, IdASameNames, IdAOtherNames };

class SourcePcTest : public ::testing::Test {
protected:
    // The flag directory is created even for Missing, so only the file itself is absent and a
    // later write of the id finds its directory.
    void Prepare(Flag flag, Keys keys) {
        const auto flagPath = folder.path() / "flag" / "ComputerFlag.xml";
        std::filesystem::create_directories(flagPath.parent_path());
        switch (flag) {
        case Flag::Missing:
            break;
        case Flag::NotXml:
            tvn::testfiles::WriteWholeFile(flagPath, "not xml at all <");
            break;
        case Flag::EmptyId:
            tvn::testfiles::WriteWholeFile(flagPath, "<?xml version=\"1.0\" ?><ComputerId />");
            break;
        case Flag::IdA:
            tvn::testfiles::WriteWholeFile(
                flagPath, "<?xml version=\"1.0\" ?><ComputerId>0000abcd</ComputerId>");
            break;
        case Flag::IdB:
            // Another element stands before the id here, so the reader has to look for ComputerId
            // by name rather than take the first element.
            tvn::testfiles::WriteWholeFile(
                flagPath, "<?xml version=\"1.0\" ?><Other/><ComputerId>ffff0001</ComputerId>");
            break;
        }
        ASSERT_EQ(file.Open(folder.Wide("Sync.4.0.option")), OPTION_OK);
        const bool same = keys == Keys::SameNames || keys == Keys::IdASameNames;
        if (keys != Keys::None) {
            // Names compare without regard to case.
            file.SetOption(u"SOURCE_COMPUTERNAME",
                           same ? Upper(GetTolvaneComputerName()) : u"SOMEWHERE-ELSE");
            file.SetOption(u"SOURCE_USERNAME", same ? Upper(GetTolvaneUserName()) : u"nobody-else");
        }
        // This id equals the one Flag::IdA writes and differs from the ffff0001 of Flag::IdB,
        // which is what separates case 13 from 14 and 15.
        if (keys == Keys::IdASameNames || keys == Keys::IdAOtherNames)
            file.SetOption(u"SOURCE_COMPUTERID", u"0000abcd");
        option = std::make_unique<CSyncOption>(file, nullptr, rules);
        option->SetComputerFlagFilePath(flagPath);
    }
    ComputerFlagFile FlagFile() const {
        return ComputerFlagFile(folder.path() / "flag" / "ComputerFlag.xml");
    }
    std::u16string StoredId() {
        std::u16string id;
        file.GetOption(u"SOURCE_COMPUTERID", &id);
        return id;
    }

    // Members are destroyed in reverse order: option goes before the rules and the file it was
    // built on, and the folder goes last, after the option file object.
    TemporaryFolder folder;
    COptionTolvane file;
    NoStoreRules rules;
    std::unique_ptr<CSyncOption> option;
};

TEST_F(SourcePcTest, EveryCaseOfFlagFileAndSourceKeys) {
    struct Case {
        Flag flag;
        Keys keys;
        int flagCase;
        bool source;
        bool formatted;
    };
    // A stored id outweighs the names. With matching names and no flag file, the PC is the source
    // if no id was stored (case 1) but counts as formatted if one was (case 3). A flag file with a
    // different id gives the same verdict (case 15), while an unreadable one proves neither (case
    // 8).
    const Case cases[] = {
        {Flag::Missing, Keys::None, 0, false, false},
        {Flag::Missing, Keys::SameNames, 1, true, false},
        {Flag::Missing, Keys::OtherNames, 2, false, false},
        {Flag::Missing, Keys::IdASameNames, 3, false, true},
        {Flag::Missing, Keys::IdAOtherNames, 4, false, false},
        {Flag::NotXml, Keys::None, 5, false, false},
        {Flag::NotXml, Keys::SameNames, 6, true, false},
        {Flag::NotXml, Keys::OtherNames, 7, false, false},
        {Flag::NotXml, Keys::IdASameNames, 8, false, false},
        {Flag::NotXml, Keys::IdAOtherNames, 9, false, false},
        {Flag::EmptyId, Keys::None, 10, false, false},
        {Flag::EmptyId, Keys::SameNames, 11, true, false},
        {Flag::EmptyId, Keys::OtherNames, 12, false, false},
        {Flag::IdA, Keys::IdAOtherNames, 13, true, false},
        {Flag::IdB, Keys::IdAOtherNames, 14, false, false},
        {Flag::IdB, Keys::IdASameNames, 15, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flagCase);
        // Drops the previous row's keys before its files are deleted. Saving here would be
        // pointless, and keys left over would turn a Keys::None row into another case.
        file.Close(OptionCloseWithoutSaving);
        std::filesystem::remove_all(folder.path() / "flag");
        std::filesystem::remove(folder.path() / "Sync.4.0.option");
        Prepare(c.flag, c.keys);
        // No row expects -1, so a call that leaves the number unset fails the comparison.
        int found = -1;
        ASSERT_TRUE(option->FindFlagOptionCase(found));
        EXPECT_EQ(found, c.flagCase);
        EXPECT_EQ(option->isSourcePC(), c.source);
        EXPECT_EQ(option->isPCFormatted(), c.formatted);
        if (!c.source)
            continue;
        // A source PC ends up known by the same id on both sides.
        std::u16string flagged;
        ASSERT_EQ(FlagFile().GetComputerId(flagged), 0);
        EXPECT_EQ(flagged.size(), 8U);
        EXPECT_EQ(StoredId(), flagged);
        // Cases 1, 6 and 11 began without a usable id in the flag file. Now that both sides hold
        // the same one, a second look must land in case 13, where the names no longer matter.
        int again = -1;
        option->FindFlagOptionCase(again);
        EXPECT_EQ(again, 13);
        EXPECT_TRUE(option->isSourcePC());
    }
}

// The same option object is asked before and after the deletion, so an answer remembered from the
// first call would fail. The state left behind matches case 3: id and names stored, flag file
// gone.
TEST_F(SourcePcTest, AFlagFileLostAfterTheUpgradeMeansAFormattedPc) {
    Prepare(Flag::Missing, Keys::None);
    ASSERT_EQ(option->SetSourcePC(), 0);
    EXPECT_TRUE(option->isSourcePC());
    EXPECT_FALSE(option->isPCFormatted());
    std::filesystem::remove(folder.path() / "flag" / "ComputerFlag.xml");
    EXPECT_FALSE(option->isSourcePC());
    EXPECT_TRUE(option->isPCFormatted());
}

TEST_F(SourcePcTest, SetSourcePcWritesThisPcsNamesToDisk) {
    Prepare(Flag::Missing, Keys::None);
    ASSERT_EQ(option->SetSourcePC(), 0);
    // A second option object sees only what has reached the disk, so SetSourcePC must have saved
    // by itself. The names are compared exactly here, case included.
    COptionTolvane reread;
    ASSERT_EQ(reread.Open(folder.Wide("Sync.4.0.option")), OPTION_OK);
    std::u16string computer;
    std::u16string user;
    reread.GetOption(u"SOURCE_COMPUTERNAME", &computer);
    reread.GetOption(u"SOURCE_USERNAME", &user);
    EXPECT_EQ(computer, GetTolvaneComputerName());
    EXPECT_EQ(user, GetTolvaneUserName());
}

// Short values are padded with zeros to eight digits. 0x1FEDCBA98 needs 33 bits, so its leading 1
// falls away and fedcba98 remains. The call without an argument has no predictable value, so only
// its length is checked.
TEST(ComputerIdTest, IsEightLowerCaseHexDigitsOfTheLowHalf) {
    EXPECT_EQ(CSyncOption::GenerateComputerId(0), u"00000000");
    EXPECT_EQ(CSyncOption::GenerateComputerId(0xABC), u"00000abc");
    EXPECT_EQ(CSyncOption::GenerateComputerId(0x1FEDCBA98LL), u"fedcba98");
    EXPECT_EQ(CSyncOption::GenerateComputerId().size(), 8U);
}

TEST(ComputerFlagFileTest, KeepsOtherElementsAndRefusesToRepairAFileWithoutTheId) {
    TemporaryFolder folder;
    const auto path = folder.path() / "flag.xml";
    const ComputerFlagFile flag(path);
    std::u16string id;
    EXPECT_EQ(flag.GetComputerId(id), FlagFileCannotLoad);

    ASSERT_EQ(flag.SetComputerId(u"0000beef"), 0) << "a missing file is created";
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(path),
              "<?xml version=\"1.0\" ?>\n<ComputerId>0000beef</ComputerId>\n");

    tvn::testfiles::WriteWholeFile(path, "<?xml version=\"1.0\" ?><Other>x</Other>");
    // Unlike a missing file, one that loads but lacks the element is refused, and the reads below
    // show that its other content survives.
    EXPECT_EQ(flag.SetComputerId(u"00000001"), FlagFileNoElement);
    EXPECT_EQ(flag.GetComputerId(id), FlagFileNoElement);
    std::string other;
    EXPECT_EQ(flag.GetNodeValue("Other", other), 0);
    EXPECT_EQ(other, "x");
}

TEST(ComputerFlagFileTest, AFileNestedTooDeeplyIsUnreadableAndReplacedByANewId) {
    TemporaryFolder folder;
    const auto path = folder.path() / "flag.xml";
    std::string deep;
    // The tags are opened 100,000 deep and never closed, about 1.2 million characters. A reader
    // that recursed once per level without a limit could run out of stack instead of answering
    // FlagFileCannotLoad.
    for (int level = 0; level < 100'000; ++level)
        deep += "<ComputerId>";
    tvn::testfiles::WriteWholeFile(path, deep);
    const ComputerFlagFile flag(path);
    std::u16string id;
    EXPECT_EQ(flag.GetComputerId(id), FlagFileCannotLoad);
    EXPECT_FALSE(flag.IsNewFormat());
    ASSERT_EQ(flag.SetComputerId(u"0000beef"), 0);
    ASSERT_EQ(flag.GetComputerId(id), 0);
    EXPECT_EQ(id, u"0000beef");
}

} // namespace
