/*
 * Checks how mails are copied, compared, addressed and given bodies. Most comparison tests start
 * from FilledMail, change one thing in a copy and look at the answer or at the captured trace. The
 * matching tests build small mails by hand instead, with equal ids, so that only the lists can
 * differ. The remaining tests compare the generated texts and parent ids with literal values.
 */
#include "tessaro/items/mail_item.h"

#include "tessaro/items/file_item.h"
#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace tvnItem {
namespace {

// The flag is the recipient kind: 1 To, 2 Cc, 3 Bcc.
CDestItem Recipient(const char16_t* address, int flag, const char16_t* name = u"") {
    CDestItem recipient;
    recipient.SetcAdress(address);
    recipient.SetcDisplayName(name);
    recipient.SetcFlag(flag);
    return recipient;
}

// The name is fixed, so two attachments made here differ only in their data. The length excludes
// the terminating zero of the literal.
CAttachedItem Attachment(const char* content) {
    CAttachedItem attachment;
    attachment.SetcName(u"a.txt");
    attachment.SetcRawData(reinterpret_cast<const unsigned char*>(content),
                           std::char_traits<char>::length(content));
    return attachment;
}

CMailItem FilledMail() {
    CMailItem mail;
    mail.SetDefaultValue(2, true);
    // SetDefaultValue takes the receiving date from the clock; fixed dates keep the sample the
    // same from run to run.
    mail.SetcDateSend(Time64Value(std::int64_t{1600000000}));
    mail.SetcDateReciep(Time64Value(std::int64_t{1600000100}));
    // Named objects are needed because AddcTo takes a non-const reference and writes the parent id
    // into it.
    CDestItem to = Recipient(u"a@example.com", 1, u"A");
    CDestItem cc = Recipient(u"b@example.com", 2, u"B");
    mail.AddcTo(to);
    mail.AddcTo(cc);
    CAttachedItem attachment = Attachment("hello");
    mail.AddcAttachedFiles(attachment);
    // Set by hand, since adding an attachment does not change this number.
    mail.SetcHasAttached(1);
    return mail;
}

TEST(CMailItemTest, CopyComparesEqualAndEachChangedFieldIsTraced) {
    const CMailItem original = FilledMail();
    EXPECT_EQ(original.cObjectType, kKindMail);
    EXPECT_EQ(original.GetcEditable(), 0x2000u);
    CMailItem copy(original);
    EXPECT_TRUE(copy.isAllTheSame(&original));

    // Each row pairs a change with a piece of the trace it must cause. The subject row differs
    // only in case, and the flag row keeps two recipients, so that the matching itself has to fail
    // and not the count.
    const struct {
        const char* traced;
        void (*change)(CMailItem&);
    } changes[] = {
        {"this->cBody!=p->cBody", [](CMailItem& m) { m.SetcBody(u"idBody_2"); }},
        {"this->cHTMLBody!=p->cHTMLBody", [](CMailItem& m) { m.SetcHTMLBody(u"<p>other</p>"); }},
        {"this->cTo.size()", [](CMailItem& m) { m.cTo.pop_back(); }},
        {"this->cAttachedFiles.size()", [](CMailItem& m) { m.cAttachedFiles.clear(); }},
        {"this->cDateReciep!=p->cDateReciep",
         [](CMailItem& m) { m.SetcDateReciep(Time64Value(std::int64_t{1})); }},
        {"this->cDateSend!=p->cDateSend",
         [](CMailItem& m) { m.SetcDateSend(Time64Value(std::int64_t{1})); }},
        {"this->cImportance!=p->cImportance", [](CMailItem& m) { m.SetcImportance(2); }},
        {"this->cRelayState!=p->cRelayState", [](CMailItem& m) { m.SetcRelayState(0); }},
        {"this->cRead!=p->cRead", [](CMailItem& m) { m.SetcRead(0); }},
        {"this->cSubject!=p->cSubject", [](CMailItem& m) { m.SetcSubject(u"IDSUBJECT_2"); }},
        {"this->cFrom!=p->cFrom", [](CMailItem& m) { m.SetcFrom(u"x"); }},
        {"this->cFromAdress!=p->cFromAdress", [](CMailItem& m) { m.SetcFromAdress(u"x"); }},
        {"this->cInternetId!=p->cInternetId", [](CMailItem& m) { m.SetcInternetId(u"<x>"); }},
        {"this->cHasAttached!=p->cHasAttached", [](CMailItem& m) { m.SetcHasAttached(0); }},
        {"The dest was not found!", [](CMailItem& m) { m.cTo[1].SetcFlag(3); }},
        {"this->cData != p->cData",
         [](CMailItem& m) {
             CAttachedItem other = Attachment("hellO");
             // The new attachment gets the mail's id as parent, so that "hello" against "hellO" is
             // the intended difference.
             other.SetcIdParent(m.cId);
             m.cAttachedFiles[0] = other;
         }},
    };
    for (const auto& change : changes) {
        CMailItem changed = original;
        change.change(changed);
        // Created after the change, so setter traces cannot satisfy the search.
        TraceCapture capture;
        EXPECT_FALSE(changed.isAllTheSame(&original)) << change.traced;
        EXPECT_NE(capture.Text().find(change.traced), std::string::npos) << change.traced;
    }
}

TEST(CMailItemTest, ComparisonRulesForBodiesAndSenders) {
    const CMailItem original = FilledMail();
    const struct {
        const char* name;
        bool same;
        void (*change)(CMailItem&);
    } cases[] = {
        {"trailing line end", false, [](CMailItem& m) { m.SetcBody(m.cBody + u"\r\n"); }},
        {"markup HtmlToText drops", true,
         [](CMailItem& m) {
             // The title text and the bold tags differ from the sample, but the body text is the
             // same, which is what counts.
             m.SetcHTMLBody(
                 u"<HTML><HEAD><TITLE>other</TITLE></HEAD><BODY><b>idBody_2</b></BODY></HTML>");
         }},
        {"one pair of brackets", true,
         [](CMailItem& m) { m.SetcFromAdress(u"<" + m.cFromAdress + u">"); }},
        {"two pairs of brackets", false,
         [](CMailItem& m) { m.SetcFromAdress(u"<<" + m.cFromAdress + u">>"); }},
        {"recipients in another order", true, [](CMailItem& m) { std::swap(m.cTo[0], m.cTo[1]); }},
        {"same length first character", false, [](CMailItem& m) { m.cBody[0] = u'X'; }},
    };
    for (const auto& c : cases) {
        CMailItem changed = original;
        c.change(changed);
        EXPECT_EQ(changed.isAllTheSame(&original), c.same) << c.name;
    }
}

// Both directions are tested: from twice, the second a finds only b free; from distinct, b finds
// no partner at all. The counts are equal, so they cannot give the answer.
TEST(CMailItemTest, RecipientsAreMatchedOneToOne) {
    CMailItem twice;
    CMailItem distinct;
    // The shared id goes to the recipients as parent id when they are added, so it has to be set
    // before AddcTo.
    for (CMailItem* mail : {&twice, &distinct})
        mail->SetcId(u"m");
    CDestItem a = Recipient(u"a@example.com", 1);
    CDestItem b = Recipient(u"b@example.com", 1);
    twice.AddcTo(a);
    twice.AddcTo(a);
    distinct.AddcTo(a);
    distinct.AddcTo(b);
    EXPECT_FALSE(twice.isAllTheSame(&distinct));
    EXPECT_FALSE(distinct.isAllTheSame(&twice));
}

TEST(CMailItemTest, AttachmentsAreMatchedOneToOneInAnyOrder) {
    CMailItem twice;
    CMailItem distinct;
    CMailItem reversed;
    for (CMailItem* mail : {&twice, &distinct, &reversed})
        mail->SetcId(u"m");
    CAttachedItem a = Attachment("a");
    CAttachedItem b = Attachment("b");
    twice.AddcAttachedFiles(a);
    twice.AddcAttachedFiles(a);
    distinct.AddcAttachedFiles(a);
    distinct.AddcAttachedFiles(b);
    // Holds the same two attachments as distinct in the opposite order, which must still compare
    // equal.
    reversed.AddcAttachedFiles(b);
    reversed.AddcAttachedFiles(a);
    EXPECT_FALSE(twice.isAllTheSame(&distinct));
    EXPECT_FALSE(distinct.isAllTheSame(&twice));
    EXPECT_TRUE(distinct.isAllTheSame(&reversed));
}

TEST(CMailItemTest, OtherKindsCompareByClass) {
    const CMailItem mail = FilledMail();
    CFileItem file;
    // The cast selects the overload that takes any item and looks at its class.
    EXPECT_FALSE(mail.isAllTheSame(static_cast<const ISynchronizableItem*>(&file)));
    CMailItem target;
    // Assigning a file to a mail is accepted but changes nothing, so the kind stays that of a
    // mail.
    target = static_cast<const ISynchronizableItem&>(file);
    EXPECT_EQ(target.cObjectType, kKindMail);
}

TEST(CMailItemTest, RecipientTexts) {
    CMailItem mail;
    // Covers the shapes an entry can take: name with address, address alone, and name alone.
    CDestItem recipients[] = {Recipient(u"a", 1), Recipient(u"b", 1), Recipient(u"x", 2, u"N"),
                              Recipient(u"y", 2), Recipient(u"", 3, u"Only")};
    for (CDestItem& recipient : recipients)
        mail.AddcTo(recipient);
    std::u16string to;
    mail.GetString_To(to);
    EXPECT_EQ(to, u"a;b;");
    // The earlier content shows that GetString_To appends, while the "dropped" below shows that
    // the display form starts afresh.
    std::u16string kept = u"x";
    mail.GetString_To(kept);
    EXPECT_EQ(kept, u"xa;b;");
    std::u16string cc = u"dropped";
    mail.GetDisplayNames_Cc(cc);
    EXPECT_EQ(cc, u"N <x>; <y>");
    std::u16string bcc;
    mail.GetDisplayNames_Bcc(bcc);
    EXPECT_EQ(bcc, u"Only");
}

// The plain body keeps the markup characters and gains a final "\r\n", while the HTML has them
// escaped and no closing <BR>.
TEST(CMailItemTest, BodyWithHtmlEscapesSubjectAndText) {
    CMailItem mail;
    mail.SetcSubject(u"S & <b>");
    mail.SetcBodyWithHTML(u"L1\r\n<script>\u4ECA");
    EXPECT_EQ(mail.cBody, u"L1\r\n<script>\u4ECA\r\n");
    EXPECT_EQ(mail.cHTMLBody,
              u"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\"><HTML>"
              u"<HEAD><TITLE>S &amp; &lt;b&gt;</TITLE></HEAD>"
              u"<BODY>L1<BR>&lt;script&gt;\u4ECA</BODY></HTML>");
}

TEST(CMailItemTest, MailIdIsTheParentOfItsRecipientsAndAttachments) {
    CMailItem mail = FilledMail();
    // Goes round the override, so the recipients keep the parent id they got when added.
    mail.CPyxItem::SetcId(u"base only");
    EXPECT_EQ(mail.cTo[0].cIdParent, u"id_Mail2");
    mail.SetcId(u"new");
    EXPECT_EQ(mail.cTo[0].cIdParent, u"new");
    EXPECT_EQ(mail.cTo[1].cIdParent, u"new");
    EXPECT_EQ(mail.cAttachedFiles[0].cIdParent, u"new");

    std::vector<CDestItem> list = {Recipient(u"z", 1)};
    mail.SetcTo(list);
    // SetcTo writes the id into the caller's elements too, and its single entry replaces the two
    // from before.
    EXPECT_EQ(list[0].cIdParent, u"new");
    EXPECT_EQ(mail.cTo.size(), 1u);
}

TEST(CMailItemTest, SampleValuesAndIdentityText) {
    CMailItem mail;
    // The sum of the setter results, so 0 means that none of them failed.
    EXPECT_EQ(mail.SetDefaultValue(3, false), 0);
    EXPECT_EQ(mail.cId, u"id_Mail3");
    EXPECT_EQ(mail.cInternetId, u"<id_Mail3>");
    EXPECT_EQ(mail.cSubject, u"idSubject_3 notunicode");
    std::u16string text;
    mail.GetIdentityText(text);
    EXPECT_EQ(text, u"Email's subject = \"idSubject_3 notunicode\"");
}

} // namespace
} // namespace tvnItem
