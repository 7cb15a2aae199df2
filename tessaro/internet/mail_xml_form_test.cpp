/*
 * Checks BaseXMLConvert on one large form with deliberate irregularities, on a short form that
 * shows which occurrence wins, and on an item that is not a mail. The expected values pin down
 * both what is read and what an absent or unreadable element leaves behind.
 */
#include "tessaro/internet/mail_xml_form.h"

#include "tessaro/internet/raw_message_decoder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/notes_item.h"

#include <gtest/gtest.h>

using tvnItem::CMailItem;

namespace {

// The irregular parts each serve a check: CID in capitals, entities that must stay undecoded, an
// unreadable date, a number with a blank and a letter around it, a lower-case block tag and an
// attachment that is never closed. The subject literal is split before its "e" because that letter
// would otherwise be read as another digit of the hex escape.
const std::string Form =
    "<CMailItem><CID>m1</CID><cInternetId>&lt;x&gt;</cInternetId>"
    "<cSubject>Gr\xc3\xbc\xc3\x9f"
    "e</cSubject><cFromAdress>ann@example.com</cFromAdress>"
    "<cFrom>Ann</cFrom><cBody>text</cBody><cHTMLBody>a\r\nb</cHTMLBody>"
    "<cDateSend>Tue, 01 Jan 2008 12:00:00 +0100</cDateSend><cDateReciep>never</cDateReciep>"
    "<cHasAttached>1</cHasAttached><cImportance> 2x</cImportance>"
    "<cTo><CDestItem><cId>d1</cId><cAdress>bob@example.com</cAdress><cFlag>2</cFlag>"
    "<cDisplayName>Bob</cDisplayName><cAdressType>SMTP</cAdressType></CDestItem>"
    "<CDestItem><cId>d2</cId><cAdress>eve@example.com</cAdress></CDestItem>"
    "<cdestitem><cId>lower</cId></cdestitem></cTo>"
    "<cAttachedFiles><CAttachedItem><cId>a1</cId><cName>f.bin</cName><cSize>3</cSize>"
    "<cDisplayName>F</cDisplayName><cData>YQBi</cData></CAttachedItem>"
    "<CAttachedItem><cId>a2</cId></cAttachedFiles></CMailItem>";

TEST(MailXmlForm, FillsTheMailFromItsElements) {
    CMailItem mail;
    ASSERT_EQ(BaseXMLConvert(Form, mail), 0);
    EXPECT_EQ(mail.GetcId(), u"m1"); // tags in capitals are found
    EXPECT_EQ(mail.GetcInternetId(), u"&lt;x&gt;");
    EXPECT_EQ(mail.GetcSubject(), u"Grüße");
    EXPECT_EQ(mail.GetcFrom(), u"Ann");
    EXPECT_EQ(mail.GetcFromAdress(), u"ann@example.com");
    EXPECT_EQ(mail.GetcBody(), u"text");
    EXPECT_EQ(mail.GetcHTMLBody(), u"a\nb");
    // 12:00 at +0100 is 11:00 UTC: 1199145600 for midnight plus 39600 seconds.
    EXPECT_EQ(mail.GetcDateSend().Get(), 1199185200);
    // "never" cannot be read as a date, so the new mail keeps its 0.
    EXPECT_EQ(mail.GetcDateReciep().Get(), 0);
    EXPECT_EQ(mail.GetcHasAttached(), 1);
    EXPECT_EQ(mail.GetcImportance(), 2);
    // the first block too; a block tag in another case is not one
    ASSERT_EQ(mail.GetcTo().size(), 2u);
    EXPECT_EQ(mail.GetcTo()[0].GetcDisplayName(), u"Bob");
    EXPECT_EQ(mail.GetcTo()[0].GetcFlag(), 2);
    EXPECT_EQ(mail.GetcTo()[0].GetcIdParent(), u"m1");
    EXPECT_EQ(mail.GetcTo()[1].GetcAdress(), u"eve@example.com");
    // a start tag without its end tag ends the walk
    ASSERT_EQ(mail.cAttachedFiles.size(), 1u);
    EXPECT_EQ(mail.cAttachedFiles[0].GetcSize(), 3u);
    std::string bytes(mail.cAttachedFiles[0].GetcDataSize() + 1, '\0');
    std::int64_t length = 0;
    mail.cAttachedFiles[0].GetcRawData(reinterpret_cast<unsigned char*>(bytes.data()), length);
    // "YQBi" decodes to a, zero, b; the explicit length of 3 keeps the expected string from ending
    // at the zero byte.
    EXPECT_EQ(bytes.substr(0, static_cast<std::size_t>(length)), std::string("a\0b", 3));
}

TEST(MailXmlForm, TheFirstOccurrenceInTheWholeTextCounts) {
    CMailItem mail;
    mail.SetcHTMLBody(u"kept");
    mail.SetcBody(u"emptied");
    // The recipient's cId stands before the mail's own and therefore becomes the mail's id. The
    // absent cBody empties its field, while the empty cHTMLBody keeps the old one.
    ASSERT_EQ(BaseXMLConvert("<cTo><CDestItem><cId>dest</cId></CDestItem></cTo><cId>mail</cId>"
                             "<cHTMLBody></cHTMLBody>",
                             mail),
              0);
    EXPECT_EQ(mail.GetcId(), u"dest");
    EXPECT_EQ(mail.GetcHTMLBody(), u"kept");
    EXPECT_EQ(mail.GetcBody(), u"");
}

TEST(MailXmlForm, AnItemThatIsNoMailIsRefused) {
    tvnItem::CNotesItem note;
    EXPECT_EQ(BaseXMLConvert(Form, note), CodeNotMailItem);
    // The form holds the id "m1", so an empty id shows that the refusal came before any field was
    // set.
    EXPECT_EQ(note.GetcId(), u"");
}

} // namespace
