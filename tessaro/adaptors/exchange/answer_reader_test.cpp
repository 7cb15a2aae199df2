/*
 * Tests that an answer is read correctly and within bounded memory while it streams. Answers are
 * glued together as text from an envelope head, response messages and a tail, and then run through
 * CItemResponse with a real mapper, or straight through AnswerReader where the taker itself is
 * under test. The memory tests do their reading in a forked child whose address space is capped,
 * so a read that builds too much fails there and is reported as an exit code. The other tests
 * reduce a read to an Outcome, which is compared with a table or with the same answer read in one
 * piece. The helpers free the mapped items, so a test keeps only copied subjects.
 */
#include "tessaro/adaptors/exchange/answer_reader.h"

#include "tessaro/adaptors/exchange/answer_text.h"
#include "tessaro/adaptors/exchange/exchange2007.h"
#include "tessaro/adaptors/exchange/isi_response_mapper.h"
#include "tessaro/adaptors/exchange/item_response.h"
#include "tessaro/adaptors/exchange/response_helpers.h"
#include "tessaro/adaptors/exchange/response_messages.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/pyx_item.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <list>
#include <new>
#include <string>
#include <vector>

namespace {

using tvnItem::ISynchronizableItem;

// Opens everything down to ResponseMessages, and Tail closes the same elements in reverse, so any
// run of messages between the two makes a complete answer. Tests cut and splice at the literal
// texts "<s:Body>" and "<s:Envelope" here and "</s:Body>" in Tail, so these spellings must stay.
const std::string Head =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
    "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<s:Body><m:GetItemResponse "
    "xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
    "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>";
const std::string Tail = "</m:ResponseMessages></m:GetItemResponse></s:Body></s:Envelope>";

// A mail as a GetItem for all properties gives it: most of it is headers,
// rights and reply forms the program does not keep.
std::string MailAfterId() {
    // Starts in the middle of the ItemId tag: the caller has written the Id up to its running
    // number, and the quote and slash here close that attribute and element.
    std::string text =
        "\"/><t:Subject>Quarterly figures</t:Subject><t:Size>4096</t:Size>"
        "<t:DateTimeReceived>2024-05-01T09:30:00Z</t:DateTimeReceived><t:InternetMessageHeaders>";
    for (int header = 0; header < 30; ++header)
        text += "<t:InternetMessageHeader HeaderName=\"X-Header-" + std::to_string(header) +
                "\">value of the header</t:InternetMessageHeader>";
    return text +
           "</t:InternetMessageHeaders><t:EffectiveRights><t:CreateAssociated>false</"
           "t:CreateAssociated>"
           "<t:CreateContents>false</t:CreateContents><t:CreateHierarchy>false</t:CreateHierarchy>"
           "<t:Delete>true</t:Delete><t:Modify>true</t:Modify><t:Read>true</t:Read></"
           "t:EffectiveRights>"
           "<t:ResponseObjects><t:ReplyToItem/><t:ReplyAllToItem/><t:ForwardItem/></"
           "t:ResponseObjects>"
           "<t:Body BodyType=\"Text\">Dear all, the figures are "
           "attached.</t:Body></t:Message></m:Items>"
           "</m:GetItemResponseMessage>";
}

// Repeats numbered mails as long as one more still fits, and reports their count through mails.
// The result stays below the given size, provided Head and Tail alone fit in it.
std::string AnswerOfSize(std::size_t bytes, int* mails) {
    static const std::string before =
        "<m:GetItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError"
        "</m:ResponseCode><m:Items><t:Message><t:ItemId Id=\"AAMkADk0MjA";
    // Built once and reused, since the loop below appends it tens of thousands of times for a
    // large answer.
    static const std::string after = MailAfterId();
    std::string text;
    text.reserve(bytes);
    text += Head;
    *mails = 0;
    // Checks the room before a mail is added, with Tail already counted in. The 16 bytes are for
    // the number in the Id, which as an int never needs more than 11 characters.
    while (text.size() + before.size() + after.size() + 16 + Tail.size() < bytes) {
        text += before;
        text += std::to_string((*mails)++);
        text += after;
    }
    return text + Tail;
}

// Finds one line of the process's status, such as "VmSize:   123456 kB", and turns its kilobytes
// into bytes: 123456 becomes 126418944. Gives -1 when no line has the field.
long StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string name = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        // A match at position 0 only, and the colon in the name keeps a longer field name with the
        // same beginning from matching.
        if (line.rfind(name, 0) == 0)
            return std::stol(line.substr(name.size())) * 1024;
    }
    return -1;
}

// Reads the answer with the real mapper in a child whose address space may
// grow by at most `budget` bytes: 0 when every mail was read.
int ReadInBoundedChild(CItemResponse& response, int mails, long budget) {
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    // The child starts with the parent's memory, the prepared response included, so the budget set
    // below covers only what the reading itself adds.
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        // A failed fork, a failed wait and a child ended by a signal all give -1, which no exit
        // code can be mistaken for.
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }
    // The cap is the child's present address space plus the budget, measured after the fork. Once
    // it is reached, allocations fail and operator new throws bad_alloc, which becomes outcome 2
    // below.
    const rlimit limit{static_cast<rlim_t>(StatusBytes("VmSize") + budget), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    // Exit codes: 0 when the read succeeded with the expected number of items, 1 when it failed or
    // the number differs, 2 when memory ran out, and 3, set here beforehand, for any other
    // exception.
    int outcome = 3;
    try {
        std::list<ISynchronizableItem*> items;
        CISIResponseMapper mapper(&items);
        const bool read = response.ParseResponse(&mapper);
        outcome = read && items.size() == static_cast<std::size_t>(mails) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        outcome = 2;
    } catch (...) {
    }
    // Ends the child without running exit handlers, static destructors or the rest of the test
    // program, which belong to the parent. The mapped items are not deleted, because their memory
    // goes with the process.
    _exit(outcome);
}

TEST(AnswerReaderMemory, AnAnswerJustUnderTheCapIsReadWithinABoundedMemory) {
    int mails = 0;
    std::string small = AnswerOfSize(8192, &mails);
    CItemResponse warmUp;
    warmUp.SetResponseXML(small);
    // The XML library's own set-up happens once, before the child measures.
    ASSERT_TRUE(warmUp.ParseResponse(nullptr));

    // Stays 64 KiB below the largest accepted answer, so the size limit itself does not decide the
    // outcome. The call also replaces the count left by the small warm-up answer.
    std::string answer = AnswerOfSize(CExchange2007::GetMaxAnswerSize() - 64 * 1024, &mails);
    CItemResponse response;
    response.SetResponseXML(answer);
    // Assigning a new string gives up whatever buffer the variable still holds, where clear()
    // could keep its capacity.
    answer = std::string();
    // The answer is 128 MiB and holds about 40,000 mails; the items kept
    // and the messages' codes take about 40 MB. A whole tree of it took
    // more than 2 GB.
    EXPECT_EQ(ReadInBoundedChild(response, mails, 96L << 20), 0) << mails << " mails";
}

// Parts nobody reads (a header, an unknown child of a message, a body part
// after the response) are not built, whatever they hold: half a million tiny
// elements in each took about 80 MB as a tree.
TEST(AnswerReaderMemory, PartsNobodyReadsCostNoMemory) {
    // Half a million elements make only 2,000,000 bytes of text and stay below
    // MaximumLiveElements, so the memory budget is what this test measures.
    std::string tiny;
    for (int i = 0; i < 500000; ++i)
        tiny += "<h/>";
    const std::string mail = "<m:GetItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError"
                             "</m:ResponseCode><m:Items><t:Message><t:Subject>S</t:Subject></t:Message></m:Items>"
                             "</m:GetItemResponseMessage>";
    const std::string envelope = Head.substr(0, Head.find("<s:Body>"));
    // The filler goes into three places in turn: a SOAP header before the body, an unknown child
    // ahead of a message's Items, and a sibling after the response element inside the body.
    const std::string answers[] = {
        envelope + "<s:Header>" + tiny + "</s:Header>" + Head.substr(Head.find("<s:Body>")) + mail + Tail,
        Head + std::string(mail).insert(mail.find("<m:Items>"), "<m:MessageXml>" + tiny + "</m:MessageXml>") + Tail,
        Head + mail + std::string(Tail).insert(Tail.find("</s:Body>"), "<x>" + tiny + "</x>"),
    };
    for (const std::string& answer : answers) {
        std::string text = answer;
        CItemResponse response;
        response.SetResponseXML(text);
        // The budget of 32 MiB is well under the 80 MB such a tree takes, so building the filler
        // would make the child fail. The single mail must still come through.
        EXPECT_EQ(ReadInBoundedChild(response, 1, 32L << 20), 0);
    }
}

// The subject goes in unescaped, so tests can pass markup, entities or raw bytes through it. Every
// mail has the Id "A"; tests tell mails apart by subject.
std::string MailMessage(const std::string& subject) {
    return "<m:GetItemResponseMessage "
           "ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:Items>"
           "<t:Message><t:ItemId Id=\"A\"/><t:Subject>" +
           subject +
           "</t:Subject></t:Message></m:Items>"
           "</m:GetItemResponseMessage>";
}

// The code named here is the one whose hash the tests expect as the execution error.
std::string Failed() {
    return "<m:GetItemResponseMessage ResponseClass=\"Error\"><m:MessageText>gone</m:MessageText>"
           "<m:ResponseCode>ErrorItemNotFound</m:ResponseCode></m:GetItemResponseMessage>";
}

// What a test can see of one read: its result, the response's execution error, and the subjects of
// the mails in the order the mapper listed them.
struct Outcome {
    bool read = false;
    std::int32_t error = 0;
    std::vector<std::u16string> subjects;
};

// Parses with the given mapper, or with a fresh one, and empties the item list into an Outcome. A
// reused mapper must come with the very list it was constructed on: it fills that list, and with
// only one of the two passed, the subjects would be collected from the wrong one.
Outcome ReadResponse(CItemResponse& response, bool stopOnError, CISIResponseMapper* reused,
                     std::list<ISynchronizableItem*>* reusedItems) {
    std::list<ISynchronizableItem*> own;
    std::list<ISynchronizableItem*>& items = reusedItems ? *reusedItems : own;
    CISIResponseMapper fresh(&items);
    CISIResponseMapper& mapper = reused ? *reused : fresh;
    mapper.SetStopOnError(stopOnError);
    Outcome outcome;
    outcome.read = response.ParseResponse(&mapper);
    outcome.error = response.GetExecutionError();
    for (ISynchronizableItem* item : items) {
        // The subject is copied into the outcome before its item is deleted. Items that are not
        // mails are deleted as well but leave no subject.
        if (auto* mail = dynamic_cast<tvnItem::CMailItem*>(item))
            outcome.subjects.push_back(mail->GetcSubject());
        delete item;
    }
    // A reused mapper still points at this list, which must not carry deleted items into its next
    // read.
    items.clear();
    return outcome;
}

Outcome ReadMails(std::string answer, bool stopOnError = true, CISIResponseMapper* reused = nullptr,
                  std::list<ISynchronizableItem*>* reusedItems = nullptr) {
    CItemResponse response;
    response.SetResponseXML(answer);
    return ReadResponse(response, stopOnError, reused, reusedItems);
}

// As the transport hands the answer over: in blocks.
Outcome ReadMailsInBlocks(const std::string& answer) {
    // Uses a fresh mapper that stops on errors, as ReadMails does by default, so the outcomes of
    // both can be compared directly.
    AnswerText text;
    text.Append(answer);
    CItemResponse response;
    response.SetResponseXML(std::move(text));
    return ReadResponse(response, true, nullptr, nullptr);
}

// All levels share one name, so only the depth grows and the bound on distinct names is not
// touched.
std::string Nested(int levels) {
    std::string text;
    for (int level = 0; level < levels; ++level)
        text += "<t:X>";
    for (int level = 0; level < levels; ++level)
        text += "</t:X>";
    return text;
}

TEST(AnswerReaderTest, MailsAreReadInTheirOrderAndRefusedAnswersGiveNone) {
    const std::string two = MailMessage("one") + MailMessage("two");
    // A message that names its code after its items is read from its tree,
    // not as it streams; the order of the mails stays that of the answer.
    const std::string codeLast =
        "<m:GetItemResponseMessage ResponseClass=\"Success\"><m:Items><t:Message>"
        "<t:Subject>late</t:Subject></t:Message></m:Items><m:ResponseCode>NoError"
        "</m:ResponseCode></m:GetItemResponseMessage>";
    const std::string full = Head + two + Tail;
    struct Case {
        const char* name;
        std::string answer;
        bool read;
        std::int32_t error;
        std::vector<std::u16string> subjects;
    };
    // Entity a is 10 characters, b is ten times a and c ten times b, so c would expand to 1000. No
    // subject refers to any of them: declaring them must be enough for refusal. The answer's own
    // XML declaration is cut off, since one already stands in front.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
        "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>" +
        full.substr(full.find("<s:Envelope"));
    // The filler sits inside a t:Message, which is the 7th level counting the envelope as the
    // first. 200 more levels reach 207 and pass MaximumDepth, while the 190 of the next answer
    // reach 197 and stay within it.
    const std::string deep =
        Head + MailMessage("x").insert(MailMessage("x").find("</t:Message>"), Nested(200)) + Tail;
    const std::string deepOk =
        Head + MailMessage("x").insert(MailMessage("x").find("</t:Message>"), Nested(190)) + Tail;
    // Each text breaks one bound only. 5000 distinct names exceed MaximumNames, whether of
    // elements or of attributes, and the latter come one to an element. 65 attributes on one
    // element exceed MaximumAttributes with few names in all.
    std::string distinctNames, distinctAttributes, manyAttributes = "<t:X";
    for (int i = 0; i < 5000; ++i) {
        distinctNames += "<t:N" + std::to_string(i) + "/>";
        distinctAttributes += "<t:X a" + std::to_string(i) + "=\"1\"/>";
    }
    for (int i = 0; i < 65; ++i)
        manyAttributes += " a" + std::to_string(i) + "=\"1\"";
    manyAttributes += "/>";
    // Places the text just before the end of a mail, so it belongs to a listed element, which is
    // built whole before it is handed on.
    const auto inMail = [](const std::string& inside) {
        return Head + MailMessage("x").insert(MailMessage("x").find("</t:Message>"), inside) + Tail;
    };
    // As many elements as may be alive at once, all of one name. Inside a mail, the elements
    // around them already take the count over the bound.
    std::string million;
    for (int i = 0; i < static_cast<int>(AnswerReader::MaximumLiveElements); ++i)
        million += "<h/>";
    // The little-endian byte order mark, then each character followed by a zero byte, which is
    // right only because the text is plain ASCII. The braces make a string of two characters;
    // parentheses would mean a count and a character.
    std::string utf16 = "\xFF\xFE";
    for (char c : full.substr(full.find("<s:Envelope")))
        utf16 += std::string{c, '\0'};
    // A refused answer expects no subjects, even when whole mails came before the fault: cutting
    // 12 bytes leaves just the "<" of the last end tag. In parts that are not kept, the bound on
    // names still holds but the one on depth does not, hence the two Frob rows with different
    // results. The 10 added to a position is the length of "</m:Items>", so the second list
    // follows the first directly.
    const Case cases[] = {
        {"two mails", full, true, 0, {u"one", u"two"}},
        {"distinct names without end", inMail(distinctNames), false, NoResponseElementError, {}},
        {"distinct attribute names without end", inMail(distinctAttributes), false, NoResponseElementError, {}},
        {"an element with too many attributes", inMail(manyAttributes), false, NoResponseElementError, {}},
        {"distinct names where nothing is kept", Head + MailMessage("one") + "<m:Frob ResponseClass=\"Success\">" +
         distinctNames + "</m:Frob>" + Tail, false, NoResponseElementError, {}},
        {"nested deep where nothing is kept", Head + MailMessage("one") + "<m:Frob ResponseClass=\"Success\">" +
         Nested(100000) + "</m:Frob>" + Tail, true, 0, {u"one"}},
        {"UTF-16", utf16, false, NoResponseElementError, {}},
        {"one mail of more elements than ever kept at once", inMail(million + "<h/>"), false, NoResponseElementError,
         {}},
        {"code after the items",
         Head + MailMessage("one") + codeLast + MailMessage("two") + Tail,
         true,
         0,
         {u"one", u"late", u"two"}},
        {"a failed message ends the read",
         Head + MailMessage("one") + Failed() + MailMessage("two") + Tail,
         false,
         static_cast<std::int32_t>(StringHash("ErrorItemNotFound")),
         {}},
        {"an unknown message ends the walk",
         Head + MailMessage("one") + "<m:Frob ResponseClass=\"Success\"/>" + MailMessage("two") +
             Tail,
         true,
         0,
         {u"one"}},
        {"only the first list of a message",
         Head +
             MailMessage("one").insert(
                 MailMessage("one").find("</m:Items>") + 10,
                 "<m:Items><t:Message><t:Subject>second list</t:Subject></t:Message></m:Items>") +
             Tail,
         true,
         0,
         {u"one"}},
        {"cut in the middle of a mail",
         full.substr(0, full.find("two") + 2),
         false,
         NoResponseElementError,
         {}},
        {"cut after the last mail",
         full.substr(0, full.size() - 12),
         false,
         NoResponseElementError,
         {}},
        {"entities declared in a document type", laughs, false, NoResponseElementError, {}},
        {"nested deeper than the bound", deep, false, NoResponseElementError, {}},
        {"nested just within the bound", deepOk, true, 0, {u"x"}},
        {"no envelope",
         "<Envelope><Body>" + two + "</Body></Envelope>",
         false,
         NoResponseElementError,
         {}},
        {"a stray end tag",
         Head + MailMessage("one") + "</t:Message>" + Tail,
         false,
         NoResponseElementError,
         {}},
        {"an undeclared entity",
         Head + MailMessage("a&nbsp;b") + Tail,
         false,
         NoResponseElementError,
         {}},
        {"a NUL byte",
         Head + MailMessage(std::string("a\0b", 3)) + Tail,
         false,
         NoResponseElementError,
         {}},
        {"UTF-8 declared as UTF-16",
         "<?xml version=\"1.0\" encoding=\"utf-16\"?>" +
             full.substr(full.find("<s:Envelope"))
                 .replace(full.find("one") - full.find("<s:Envelope"), 3, "Caf\xC3\xA9"),
         true,
         0,
         {u"Caf\u00e9", u"two"}},
        {"character references beyond ASCII",
         Head + MailMessage("Caf&#233; &#x4E2D; &#x1F600;") + Tail,
         true,
         0,
         {u"Caf\u00e9 \u4e2d \U0001F600"}},
        {"bytes that are not UTF-8 stay as they came",
         Head + MailMessage("Caf\xE9") + Tail,
         true,
         0,
         {u""}},
        {"a byte order mark",
         "\xEF\xBB\xBF" + full.substr(full.find("<s:Envelope")),
         true,
         0,
         {u"one", u"two"}},
        {"CDATA and entities in a subject",
         Head + MailMessage("a &amp; <![CDATA[<b>]]>") + Tail,
         true,
         0,
         {u"a & <b>"}},
    };
    // The error is compared as well as the result, which tells an answer that could not be read
    // from one whose message reported a failure.
    for (const Case& c : cases) {
        const Outcome outcome = ReadMails(c.answer);
        EXPECT_EQ(outcome.read, c.read) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_EQ(outcome.subjects, c.subjects) << c.name;
    }
}

// Whether an answer is UTF-8 is judged before it is read: a sequence cut
// by the end of a block, or a stray byte at one, is judged as in the whole
// (a character reference then comes out in UTF-8 or as the byte it names).
TEST(AnswerReaderTest, AnAnswerInBlocksIsReadAsTheWholeWhereverTheBlocksEnd) {
    // Stands at the start of the subject as a probe: it must come out as U+00E9 when the answer as
    // a whole is UTF-8, though the bytes that decide this come only at the block's end.
    const std::string reference = "&#233;";
    const std::string before =
        Head + MailMessage("").substr(0, MailMessage("").find("</t:Subject>")) + reference;
    struct Case {
        const char* name;
        std::string ending; // the subject's last bytes, placed across the first block's end
        std::u16string subject;
    };
    // An empty subject here means the whole subject is expected to be empty, padding included,
    // because the bytes are not valid UTF-8.
    const Case cases[] = {
        {"a four-byte sequence", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a two-byte sequence", "\xC3\xA9", u"\u00e9"},
        {"a byte that is not UTF-8", "\xE9z", u""},
        {"a sequence cut short by an ASCII byte", "\xE4\xB8z", u""},
    };
    for (const Case& c : cases) {
        // Moves the ending across the boundary byte by byte, from wholly inside the first block
        // (0) to wholly inside the next (its full length).
        for (std::size_t intoNext = 0; intoNext <= c.ending.size(); ++intoNext) {
            // Makes the text before the subject, the padding and the ending's first part fill
            // exactly one block. With a 4-byte ending and intoNext 1, three of its bytes close the
            // first block and one opens the second. The block must be larger than the fixed text,
            // since the subtraction is unsigned.
            const std::size_t padding = AnswerText::BlockBytes - before.size() - (c.ending.size() - intoNext);
            const std::string subject = reference + std::string(padding, 'a') + c.ending;
            const std::string answer = Head + MailMessage(subject) + Tail;
            const Outcome whole = ReadMails(answer);
            const Outcome blocks = ReadMailsInBlocks(answer);
            ASSERT_TRUE(whole.read) << c.name;
            // Ends the test at once on a wrong count, because front() below needs an element.
            ASSERT_EQ(whole.subjects.size(), 1U) << c.name;
            EXPECT_EQ(blocks.read, whole.read) << c.name << ", " << intoNext << " bytes into the next block";
            EXPECT_EQ(blocks.subjects, whole.subjects) << c.name << ", " << intoNext << " bytes into the next block";
            // Checking the whole read against a fixed text matters too: the comparisons above
            // would also pass if both ways were wrong alike.
            const std::u16string expected =
                c.subject.empty() ? u"" : u"\u00e9" + std::u16string(padding, u'a') + c.subject;
            EXPECT_EQ(whole.subjects.front(), expected) << c.name;
        }
    }
}

// What the transport put before the declaration goes, so that the first block may keep a
// few bytes only: the declaration, a tag name or a UTF-8 sequence then runs from that
// short block into the next, and the answer reads as it does whole.
TEST(AnswerReaderTest, AnAnswerWhoseFirstBlockKeepsAFewBytesReadsAsTheWhole) {
    const std::string answer = Head + MailMessage("caf\xC3\xA9 \xF0\x9F\x98\x80") + Tail;
    const Outcome whole = ReadMails(answer);
    ASSERT_TRUE(whole.read);
    ASSERT_EQ(whole.subjects.size(), 1u);
    const std::size_t subject = answer.find("caf");
    // The small numbers split the opening "<?xml ". The declaration is 38 bytes long, so 40 ends
    // the block after "<s" of the envelope's tag. Past "caf", 4 falls between the two bytes of the
    // accented letter, 6 just before the four-byte character, and 7 after its first byte.
    for (const std::size_t kept : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{5}, std::size_t{6},
                                   std::size_t{40}, subject + 4, subject + 6, subject + 7}) {
        // Newlines fill the first block except for its last kept bytes, which are then the first
        // bytes of the answer.
        const std::string before(AnswerText::BlockBytes - kept, '\n');
        const Outcome blocks = ReadMailsInBlocks(before + answer);
        EXPECT_TRUE(blocks.read) << kept;
        EXPECT_EQ(blocks.subjects, whole.subjects) << kept;
    }
    // Nothing before the declaration, and an answer of one block exactly.
    const std::string padded = answer.substr(0, answer.size() - Tail.size()) +
                               std::string(AnswerText::BlockBytes - answer.size(), ' ') + Tail;
    // The spaces stand between the last message and Tail, where they must not count as a message.
    // Their number makes up exactly what the answer lacks to a full block.
    ASSERT_EQ(padded.size(), AnswerText::BlockBytes);
    EXPECT_EQ(ReadMailsInBlocks(padded).subjects, whole.subjects);
}

TEST(AnswerReaderTest, WithoutStoppingTheMailsOnBothSidesOfAFailureAreRead) {
    // The same answer with stopping on ends in failure and gives no mails in the table above; here
    // the failed message is merely passed over.
    const Outcome outcome =
        ReadMails(Head + MailMessage("one") + Failed() + MailMessage("two") + Tail, false);
    EXPECT_TRUE(outcome.read);
    EXPECT_EQ(outcome.subjects, (std::vector<std::u16string>{u"one", u"two"}));
}

TEST(AnswerReaderTest, AMapperUsedAgainAfterARefusedAnswerKeepsNothingOfIt) {
    std::list<ISynchronizableItem*> items;
    CISIResponseMapper mapper(&items);
    const std::string full = Head + MailMessage("one") + MailMessage("two") + Tail;
    // The cut answer holds two whole mails before it breaks off. The helper empties the list after
    // this read, so a subject of theirs in the next outcome could come only from the mapper's own
    // state.
    EXPECT_FALSE(ReadMails(full.substr(0, full.size() - 12), true, &mapper, &items).read);
    const Outcome next = ReadMails(Head + MailMessage("three") + Tail, true, &mapper, &items);
    EXPECT_EQ(next.subjects, std::vector<std::u16string>{u"three"});
}

// The parser is a C library: what a taker throws is carried past it to the
// caller, and the next read starts afresh.
TEST(AnswerReaderTest, WhatATakerThrowsReachesTheCallerAndTheNextReadWorks) {
    const std::string answer = Head + MailMessage("one") + MailMessage("two") + Tail;
    // Declared before both message objects and therefore destroyed after them, as they keep
    // pointers into its tree. The same reader serves both reads, which is what shows that it
    // recovers.
    AnswerReader reader;
    CResponseMessages refused;
    int taken = 0;
    // The return type is spelled out because the body never returns a value, and a Taker must give
    // a bool.
    const AnswerReader::Taker throwing = [&taken](const TiXmlElement&) -> bool {
        ++taken;
        throw std::bad_alloc();
    };
    EXPECT_THROW(reader.Read(answer, refused, throwing), std::bad_alloc);
    EXPECT_EQ(taken, 1) << "nothing is handed on after the throw";
    CResponseMessages messages;
    taken = 0;
    // The count is above zero after each increment, so this taker takes every element offered: one
    // call for each of the two mails.
    EXPECT_TRUE(reader.Read(answer, messages, [&taken](const TiXmlElement&) { return ++taken > 0; }));
    EXPECT_EQ(taken, 2);
    EXPECT_TRUE(reader.MessagesResult());
}

} // namespace

namespace {

// A document type naming a local file or a server, as a hostile server would
// send it, is refused before anything it names is opened, and the XML
// library's own complaints go nowhere near the program's error output.
TEST(AnswerReaderTest, AnswersNamingFilesOrServersAreRefusedWithoutAWordOnTheErrorOutput) {
    const std::string envelope = Head.substr(Head.find("<s:Envelope"));
    // The subject refers to entity e, so answers that declare it would need its content to be
    // read.
    const std::string mail = MailMessage("&e;") + Tail;
    // The last two answers have no document type. They break off or go wrong in a character
    // reference: D800 is a surrogate and no XML character, and the final one lacks both its
    // semicolon and the answer's end.
    const std::string answers[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope SYSTEM \"file:///etc/passwd\">" + envelope + mail,
        "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>" + envelope +
            mail,
        "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY e SYSTEM \"http://127.0.0.1:9/x\">]>" + envelope +
            mail,
        "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY % p SYSTEM \"file:///etc/hostname\">%p;]>" +
            envelope + mail,
        Head + MailMessage("a&#xD800;b") + Tail,
        Head + MailMessage("a&#x4E"),
    };
    for (const std::string& answer : answers) {
        // Capturing covers just this one read and is ended by fetching the text on the next check,
        // before the following round starts a new capture.
        testing::internal::CaptureStderr();
        const Outcome outcome = ReadMails(answer);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(outcome.read) << answer.substr(0, 120);
        EXPECT_TRUE(outcome.subjects.empty());
    }
}

} // namespace
