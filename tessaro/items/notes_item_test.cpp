/*
 * Checks note items and SMS items: how a note derives its subject, what copies carry over, which
 * fields a comparison looks at and what it writes to the trace. The SMS cases mostly start from
 * FilledMessage and compare a changed copy with the untouched original. Where a test needs the
 * trace, it creates a TraceCapture just before the comparison and searches the captured text.
 */
#include "tessaro/items/notes_item.h"
#include "tessaro/items/sms_item.h"

#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

namespace tvnItem {
namespace {

// A break at the very start gives an empty subject, and the stored text has to come back uncut in
// each case.
TEST(CNotesItemTest, SubjectIsTheTextUpToTheFirstLineBreak) {
    const struct {
        const char16_t* text;
        const char16_t* subject;
    } cases[] = {
        {u"a\r\nb", u"a"},   {u"single line", u"single line"},
        {u"\r\nlater", u""}, {u"a\nb", u"a\nb"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        CNotesItem note;
        note.SetcData(c.text);
        EXPECT_EQ(note.GetcSubject(), c.subject);
        EXPECT_EQ(note.GetcData(), c.text);
    }
}

TEST(CNotesItemTest, CopyComparesEqualAndChangedFieldsAreTraced) {
    CNotesItem original;
    original.SetDefaultValue(4, true);
    original.SetcData(u"first\r\nsecond");
    original.SetcDateCreation(Time64Value(std::int64_t{1600000000}));
    EXPECT_EQ(original.cObjectType, kKindNotes);
    EXPECT_EQ(original.GetcEditable(), 0x1000u);

    CNotesItem copy(original);
    EXPECT_TRUE(copy.isAllTheSame(&original));

    CNotesItem laterLine = original;
    // The first line stays the same, so the subject is unchanged and the difference has to be
    // found in the text itself.
    laterLine.SetcData(u"first\r\nchanged");
    {
        TraceCapture capture;
        EXPECT_FALSE(laterLine.isAllTheSame(&original));
        EXPECT_NE(capture.Text().find("this->cData!= p->cData"), std::string::npos);
    }
    CNotesItem created = original;
    created.SetcDateCreation(Time64Value(std::int64_t{1}));
    TraceCapture capture;
    EXPECT_FALSE(created.isAllTheSame(&original));
    EXPECT_NE(capture.Text().find("cDateCreation"), std::string::npos);
}

TEST(CNotesItemTest, NoteDiffersFromAnotherKind) {
    const CNotesItem note;
    const CSMSItem message;
    // The casts choose the override that checks the class; a bare nullptr would fit several
    // overloads and not compile.
    EXPECT_FALSE(note.isAllTheSame(static_cast<const ISynchronizableItem*>(&message)));
    EXPECT_FALSE(note.isAllTheSame(static_cast<const ISynchronizableItem*>(nullptr)));
}

// The number doubles as display name, so phones built with equal numbers agree in both fields.
CDestItem Phone(const char16_t* number) {
    CDestItem phone;
    phone.SetcPhoneNumber(number);
    phone.SetcDisplayName(number);
    return phone;
}

// Adds values on top of the sample ones, so that the fields set here hold something a copy could
// lose.
CSMSItem FilledMessage() {
    CSMSItem message;
    message.SetDefaultValue(3, false);
    message.SetcCost(0.15f);
    message.SetcStatusReportIndicator(u"yes");
    message.SetcMessageTypeIndicator(u"deliver");
    message.SetcReplyPathIsSet(1);
    return message;
}

TEST(CSMSItemTest, SampleValuesAndCopyCompareEqual) {
    const CSMSItem original = FilledMessage();
    EXPECT_EQ(original.cObjectType, kKindSms);
    EXPECT_EQ(original.cId, u"idSMS3");
    EXPECT_EQ(original.cBody, u"Coprs de texte du SMS 3");
    // The body above has 23 characters, the final 3 included.
    EXPECT_EQ(original.cUserDataLength, 23);
    // ASSERT stops the test here, since indexing a shorter list below would be undefined.
    ASSERT_EQ(original.cPhoneList.size(), 2u);
    EXPECT_EQ(original.cPhoneList[0].cPhoneNumber, u"+33.00000003");
    EXPECT_EQ(original.cPhoneList[1].cPhoneNumber, u"+1.00000003");
    EXPECT_EQ(original.cPhoneList[1].cIdParent, u"idSMS3");

    CSMSItem copy;
    // Assigned rather than copy-constructed, so this exercises operator=.
    copy = original;
    EXPECT_TRUE(copy.isAllTheSame(&original));
    EXPECT_EQ(copy.cReplyPathIsSet, 1);
}

// Each row changes one thing in a fresh copy. The first string is what the trace must contain; it
// is empty for fields the comparison ignores, where equality is expected and the trace is not
// searched. A new row for a compared field has to set a value other than the one FilledMessage
// leaves, such as 0.16 against 0.15 for the cost.
TEST(CSMSItemTest, EachComparedFieldIsTracedAndIgnoredFieldsAreNot) {
    const CSMSItem original = FilledMessage();
    const struct {
        const char* traced;
        bool same;
        void (*change)(CSMSItem&);
    } changes[] = {
        {"cFrom", false, [](CSMSItem& m) { m.SetcFrom(u"x"); }},
        {"cBody", false, [](CSMSItem& m) { m.SetcBody(u"x"); }},
        {"cCost", false, [](CSMSItem& m) { m.SetcCost(0.16f); }},
        {"cSmsStatus", false, [](CSMSItem& m) { m.SetcSmsStatus(1); }},
        {"cServiceCentreAddress", false, [](CSMSItem& m) { m.SetcServiceCentreAddress(u"9"); }},
        {"cValidityPeriod", false, [](CSMSItem& m) { m.SetcValidityPeriod(99); }},
        {"cProtocolIdentifier", false, [](CSMSItem& m) { m.SetcProtocolIdentifier(1); }},
        {"cDataCodingScheme", false, [](CSMSItem& m) { m.SetcDataCodingScheme(8); }},
        {"cTimeStamp", false, [](CSMSItem& m) { m.SetcTimeStamp(Time64Value(std::int64_t{9})); }},
        {"cUserDataLength", false, [](CSMSItem& m) { m.SetcUserDataLength(1); }},
        {"cControlInfo", false, [](CSMSItem& m) { m.SetcControlInfo(0); }},
        {"cPhoneList size", false, [](CSMSItem& m) { m.AddcPhoneNumber(Phone(u"+49")); }},
        {"not found", false, [](CSMSItem& m) { m.cPhoneList[0].SetcPhoneNumber(u"+44.1"); }},
        {"cDisplayName", false, [](CSMSItem& m) { m.cPhoneList[1].SetcDisplayName(u"z"); }},
        {"", true, [](CSMSItem& m) { m.SetcMessageReference(1); }},
        {"", true, [](CSMSItem& m) { m.SetcRelativeTime(5); }},
        {"", true, [](CSMSItem& m) { m.SetcMoreMessagestoSend(1); }},
    };
    for (const auto& change : changes) {
        CSMSItem changed = original;
        change.change(changed);
        // Created after the change, so text traced by the setter cannot satisfy the search.
        TraceCapture capture;
        EXPECT_EQ(changed.isAllTheSame(&original), change.same) << change.traced;
        if (!change.same) {
            EXPECT_NE(capture.Text().find(change.traced), std::string::npos) << change.traced;
        }
    }
}

// In the last case both lists have two entries and each +1 on the left occurs on the right, so a
// plain lookup would call them equal; the second +1 must find its partner already taken.
TEST(CSMSItemTest, PhoneListsMatchByNumberOneToOne) {
    const CDestItem a = Phone(u"+1");
    const CDestItem b = Phone(u"+2");
    const struct {
        const char* name;
        std::vector<CDestItem> mine;
        std::vector<CDestItem> theirs;
        bool same;
    } cases[] = {
        {"other order", {a, b}, {b, a}, true},
        {"missing number", {a, b}, {a, Phone(u"+3")}, false},
        {"number twice", {a, a}, {a, b}, false},
    };
    for (const auto& c : cases) {
        CSMSItem mine;
        CSMSItem theirs;
        mine.SetcPhoneList(c.mine);
        theirs.SetcPhoneList(c.theirs);
        EXPECT_EQ(mine.isAllTheSame(&theirs), c.same) << c.name;
    }
}

TEST(CSMSItemTest, GettersWithoutDestinationAnswerNoDestination) {
    const CSMSItem message = FilledMessage();
    EXPECT_EQ(message.GetcCost(nullptr), kNoDestination);
    EXPECT_EQ(message.GetcBody(nullptr), kNoDestination);
    EXPECT_EQ(message.GetcPhoneList(nullptr), kNoDestination);
    std::u16string body;
    EXPECT_EQ(message.GetcBody(&body), 0);
    EXPECT_EQ(body, message.cBody);
}

TEST(CSMSItemTest, ResetKeepsThePhoneList) {
    CSMSItem message = FilledMessage();
    message.Reset();
    EXPECT_TRUE(message.cBody.empty());
    EXPECT_EQ(message.cCost, 0.0f);
    EXPECT_EQ(message.cPhoneList.size(), 2u);
}

} // namespace
} // namespace tvnItem
