/*
 * Feeds whole SOAP answers to CItemResponse and checks the result, the execution error and what
 * reaches the mapper. Answer wraps message fragments such as those of MoveSuccess and Failure in
 * an envelope, Parse stores the text and calls ParseResponse, and RecordingResponseMapper notes
 * what Map was given. Many cases pass no mapper, so that the result comes from the parsing alone.
 * The last test goes one level down and uses CResponseMessages directly.
 */
#include "tessaro/adaptors/exchange/item_response.h"

#include "tessaro/adaptors/exchange/response_helpers.h"
#include "tessaro/adaptors/exchange/response_mapper.h"
#include "tessaro/adaptors/exchange/response_messages.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <vector>

namespace {

// Like the real mappers: maps nothing and answers false for an answer without
// messages. Copies what it saw, since the elements die with the parse.
class RecordingResponseMapper : public IResponseMapper {
public:
    // ParseResponse asks for this flag before it reads the answer and again after a failure, where
    // it decides whether Map is still called.
    explicit RecordingResponseMapper(bool stopOnError) : stopOnError_(stopOnError) {}
    bool Map(CResponseMessages& messages) override {
        // A count of 0 proves that ParseResponse returned before mapping, which its result alone
        // would not show.
        ++calls;
        typesPrefix = messages.GetTypesPrefix();
        for (const auto& message : messages.messages) {
            codes.push_back(message->responseCode);
            kinds.push_back(message->kind);
            // Flattens the lists of all messages into one, in document order within each list. The
            // names keep their prefix, as in t:Message, because TinyXML does not resolve
            // namespaces.
            for (const auto& list : message->nodeLists)
                for (const TiXmlElement* element : list->elements)
                    elementNames.push_back(element->ValueStr());
        }
        return !messages.messages.empty();
    }
    void SetStopOnError(bool stop) override { stopOnError_ = stop; }
    bool GetStopOnError() override { return stopOnError_; }

    int calls = 0;
    std::string typesPrefix;
    std::vector<std::string> codes;
    std::vector<std::string> kinds;
    std::vector<std::string> elementNames;

private:
    bool stopOnError_;
};

// Prefixes are looked up by these URIs, so the tests are free to choose other letters than m and
// t.
const char* const Messages = "http://schemas.microsoft.com/exchange/services/2006/messages";
const char* const Types = "http://schemas.microsoft.com/exchange/services/2006/types";

// An answer in the shape of the published examples, with the server version
// header and the declarations on the response element.
std::string Answer(const std::string& operation, const std::string& messages, const std::string& envelopePrefix = "soap") {
    // Element names need the prefix with its colon, the xmlns declaration the bare prefix.
    const std::string p = envelopePrefix + ":";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<" + p + "Envelope xmlns:" + envelopePrefix +
           "=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n  <" + p + "Header>\r\n    <t:ServerVersionInfo "
           "MajorVersion=\"8\" MinorVersion=\"0\" MajorBuildNumber=\"685\" MinorBuildNumber=\"8\" xmlns:t=\"" + Types +
           "\" />\r\n  </" + p + "Header>\r\n  <" + p + "Body>\r\n    <" + operation + " xmlns:m=\"" + Messages +
           "\" xmlns:t=\"" + Types + "\" xmlns=\"" + Messages + "\">\r\n      <m:ResponseMessages>\r\n" + messages +
           "      </m:ResponseMessages>\r\n    </" + operation + ">\r\n  </" + p + "Body>\r\n</" + p + "Envelope>";
}

// Relies on the prefixes m and t, which Answer declares on the operation element. The collected
// element is the t:Message below m:Items, not the ItemId inside it.
std::string MoveSuccess() {
    return "        <m:MoveItemResponseMessage ResponseClass=\"Success\">\r\n"
           "          <m:ResponseCode>NoError</m:ResponseCode>\r\n"
           "          <m:Items>\r\n            <t:Message>\r\n              <t:ItemId Id=\"AAAtAEFkbWluaX\" "
           "ChangeKey=\"CQAAABYAAAAPxolXAHv3TaHUnjW8wWqXAAAEkbCr\"/>\r\n            </t:Message>\r\n"
           "          </m:Items>\r\n        </m:MoveItemResponseMessage>\r\n";
}

// A failing message carries a text, a code and a link key but no container, so it contributes no
// elements. The same kind must open and close the message, or the XML would be broken.
std::string Failure(const std::string& kind, const std::string& code) {
    return "        <m:" + kind + " ResponseClass=\"Error\">\r\n          <m:MessageText>The specified object was not "
           "found in the store.</m:MessageText>\r\n          <m:ResponseCode>" + code +
           "</m:ResponseCode>\r\n          <m:DescriptiveLinkKey>0</m:DescriptiveLinkKey>\r\n        </m:" + kind + ">\r\n";
}

bool Parse(CItemResponse& response, const std::string& answer, IResponseMapper* mapper) {
    // SetResponseXML gets a copy, so the caller's string stays as it was; the stop-on-error test
    // parses the same answer twice.
    std::string text = answer;
    response.SetResponseXML(text);
    return response.ParseResponse(mapper);
}

TEST(ItemResponseTest, ASuccessfulMoveYieldsItsItem) {
    // The envelope prefix varies, so finding the body must not depend on the letters soap.
    for (const char* prefix : {"soap", "s"}) {
        CItemResponse response;
        RecordingResponseMapper mapper(true);
        EXPECT_TRUE(Parse(response, Answer("m:MoveItemResponse", MoveSuccess(), prefix), &mapper)) << prefix;
        EXPECT_EQ(response.GetExecutionError(), 0);
        EXPECT_EQ(mapper.calls, 1);
        EXPECT_EQ(mapper.typesPrefix, "t");
        EXPECT_EQ(mapper.kinds, std::vector<std::string>{"MoveItemResponseMessage"});
        EXPECT_EQ(mapper.elementNames, std::vector<std::string>{"t:Message"});
    }
}

TEST(ItemResponseTest, WithoutAMapperASuccessIsTrue) {
    CItemResponse response;
    // Without a mapper nothing is mapped, and a good result is returned as true directly.
    EXPECT_TRUE(Parse(response, Answer("m:MoveItemResponse", MoveSuccess()), nullptr));
}

TEST(ItemResponseTest, AFailingMessageGivesTheHashOfItsCode) {
    CItemResponse response;
    RecordingResponseMapper mapper(true);
    EXPECT_FALSE(Parse(response, Answer("m:GetItemResponse", Failure("GetItemResponseMessage", "ErrorItemNotFound")),
                       &mapper));
    // The error is stored as a signed 32-bit number while the hash is unsigned, hence the cast
    // before comparing.
    EXPECT_EQ(static_cast<std::uint32_t>(response.GetExecutionError()), StringHash("ErrorItemNotFound"));
    EXPECT_EQ(mapper.calls, 0);

    // A failing message without a code still has to leave a nonzero error: 0xFFFFFFFF, which is -1
    // in the signed field. The null mapper takes the same early exit as one that stops on errors.
    CItemResponse noCode;
    EXPECT_FALSE(Parse(noCode, Answer("m:DeleteItemResponse",
                                      "<m:DeleteItemResponseMessage ResponseClass=\"Error\"/>"), nullptr));
    EXPECT_EQ(static_cast<std::uint32_t>(noCode.GetExecutionError()), 0xFFFFFFFFu);
}

TEST(ItemResponseTest, StopOnErrorDecidesWhetherLaterMessagesAreRead) {
    const std::string answer =
        Answer("m:MoveItemResponse", Failure("MoveItemResponseMessage", "ErrorMoveCopyFailed") + MoveSuccess());
    // Stops at the first message, so the success behind it never reaches Map.
    CItemResponse stopping;
    RecordingResponseMapper stopper(true);
    EXPECT_FALSE(Parse(stopping, answer, &stopper));
    EXPECT_EQ(stopper.calls, 0);

    CItemResponse going;
    RecordingResponseMapper goer(false);
    // The walk ends on the success of the second message, but the set keeps
    // the error of the first for the execution error.
    EXPECT_TRUE(Parse(going, answer, &goer));
    EXPECT_EQ(goer.codes, (std::vector<std::string>{"ErrorMoveCopyFailed", "NoError"}));
    // The failing message has an empty kind although its element has a name; only the successful
    // one records it.
    EXPECT_EQ(goer.kinds, (std::vector<std::string>{"", "MoveItemResponseMessage"}));
    // The outcome follows the last message read, here a success, and ParseResponse stores the hash
    // only when MessagesResult is false.
    EXPECT_EQ(going.GetExecutionError(), 0);

    // With the order reversed the last message fails, so the hash is stored. The mapper does not
    // stop on errors, so Map still runs and its true is returned: a true result alongside a
    // nonzero error.
    const std::string failingLast =
        Answer("m:MoveItemResponse", MoveSuccess() + Failure("MoveItemResponseMessage", "ErrorMoveCopyFailed"));
    CItemResponse last;
    RecordingResponseMapper lastMapper(false);
    EXPECT_TRUE(Parse(last, failingLast, &lastMapper));
    EXPECT_EQ(static_cast<std::uint32_t>(last.GetExecutionError()), StringHash("ErrorMoveCopyFailed"));
    EXPECT_EQ(lastMapper.calls, 1);
}

TEST(ItemResponseTest, AnswersWithoutAResponseElementGive1111) {
    // Text that is no XML, XML that is no envelope, and an answer cut off after 330 characters,
    // which ends inside the header before any body. All three must give the same error.
    for (const std::string& text : {std::string("not xml"), std::string("<html><body>502</body></html>"),
                                   Answer("m:MoveItemResponse", MoveSuccess()).substr(0, 330)}) {
        CItemResponse response;
        EXPECT_FALSE(Parse(response, text, nullptr));
        EXPECT_EQ(response.GetExecutionError(), NoResponseElementError);
    }
}

TEST(ItemResponseTest, UnreadableMessagesFailWithoutAnError) {
    struct Case {
        const char* name;
        std::string answer;
    };
    // The kinds and classes differ in why they fail: a made-up message name, a real one without a
    // collector, a class other than the known ones, a missing class, an empty message list, and a
    // successful GetItem message that lacks its Items container.
    const Case cases[] = {
        {"unknown kind", Answer("m:X", "<m:FrobnicateResponseMessage ResponseClass=\"Success\"><m:ResponseCode>"
                                       "NoError</m:ResponseCode></m:FrobnicateResponseMessage>")},
        {"unknown class", Answer("m:X", "<m:MoveItemResponseMessage ResponseClass=\"Fine\"><m:ResponseCode>"
                                        "NoError</m:ResponseCode></m:MoveItemResponseMessage>")},
        {"no class", Answer("m:X", "<m:MoveItemResponseMessage><m:ResponseCode>NoError</m:ResponseCode>"
                                   "</m:MoveItemResponseMessage>")},
        {"no messages", Answer("m:X", "")},
        {"kind not handled", Answer("m:X", "<m:ConvertIdResponseMessage ResponseClass=\"Success\"><m:ResponseCode>"
                                           "NoError</m:ResponseCode></m:ConvertIdResponseMessage>")},
        {"container missing", Answer("m:X", "<m:GetItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>"
                                            "NoError</m:ResponseCode></m:GetItemResponseMessage>")},
    };
    for (const Case& c : cases) {
        CItemResponse response;
        EXPECT_FALSE(Parse(response, c.answer, nullptr)) << c.name;
        // An error of 0 together with false leaves one path: MessagesResult is false and
        // GetErrorHash gives 0. A failed read would have set 1111, and a good result without a
        // mapper would have returned true.
        EXPECT_EQ(response.GetExecutionError(), 0) << c.name;
    }
}

TEST(ItemResponseTest, CollectorsTakeTheirContainersElements) {
    struct Case {
        const char* name;
        std::string message;
        std::vector<std::string> elements;
    };
    // The message kind decides where elements are looked for. FindItem and FindFolder go one level
    // deeper, through RootFolder, ExpandDL hands over the DLExpansion element itself instead of
    // its mailboxes, and ItemAttachment is passed over. A DeleteItem message has no container and
    // a Warning is no failure, so that case succeeds with an empty list.
    const Case cases[] = {
        {"attachments keep file attachments only",
         "<m:GetAttachmentResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
         "<m:Attachments><t:ItemAttachment/><t:FileAttachment/></m:Attachments></m:GetAttachmentResponseMessage>",
         {"t:FileAttachment"}},
        {"find item reads the root folder's items",
         "<m:FindItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
         "<m:RootFolder TotalItemsInView=\"2\" IncludesLastItemInRange=\"true\"><t:Items><t:Message/>"
         "<t:CalendarItem/></t:Items></m:RootFolder></m:FindItemResponseMessage>",
         {"t:Message", "t:CalendarItem"}},
        {"find folder reads the root folder's folders",
         "<m:FindFolderResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
         "<m:RootFolder><t:Folders><t:Folder/><t:ContactsFolder/></t:Folders></m:RootFolder>"
         "</m:FindFolderResponseMessage>",
         {"t:Folder", "t:ContactsFolder"}},
        {"get folder",
         "<m:GetFolderResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
         "<m:Folders><t:CalendarFolder/></m:Folders></m:GetFolderResponseMessage>",
         {"t:CalendarFolder"}},
        {"expand list keeps the expansion",
         "<m:ExpandDLResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
         "<m:DLExpansion><t:Mailbox/></m:DLExpansion></m:ExpandDLResponseMessage>",
         {"m:DLExpansion"}},
        {"warning with its code", "<m:DeleteItemResponseMessage ResponseClass=\"Warning\"><m:MessageText>w"
                                  "</m:MessageText><m:ResponseCode>NoError</m:ResponseCode></m:DeleteItemResponseMessage>",
         {}},
    };
    for (const Case& c : cases) {
        CItemResponse response;
        RecordingResponseMapper mapper(true);
        // Map returns false when it sees no messages, so true also shows that the message was
        // kept, even where no elements are expected.
        EXPECT_TRUE(Parse(response, Answer("m:X", c.message), &mapper)) << c.name;
        EXPECT_EQ(mapper.elementNames, c.elements) << c.name;
    }
}

TEST(ItemResponseTest, PrefixesDeclaredOnTheEnvelopeAreFound) {
    // Here the envelope declares both namespaces, under the prefixes a and b, whereas Answer
    // declares them on the operation element. The lookup has to take in the ancestors of the
    // response element as well.
    const std::string answer =
        std::string("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:a=\"") + Messages +
        "\" xmlns:b=\"" + Types + "\"><s:Body><a:GetItemResponse><a:ResponseMessages>"
        "<a:GetItemResponseMessage ResponseClass=\"Success\"><a:ResponseCode>NoError</a:ResponseCode>"
        "<a:Items><b:Contact/></a:Items></a:GetItemResponseMessage></a:ResponseMessages></a:GetItemResponse>"
        "</s:Body></s:Envelope>";
    CItemResponse response;
    RecordingResponseMapper mapper(true);
    EXPECT_TRUE(Parse(response, answer, &mapper));
    EXPECT_EQ(mapper.typesPrefix, "b");
    EXPECT_EQ(mapper.elementNames, std::vector<std::string>{"b:Contact"});
}

TEST(ItemResponseTest, MessageFieldsAreRead) {
    CResponseMessages messages;
    // The messages refer to elements of this tree, as GetBody shows by returning the same pointer,
    // so the document has to live as long as they are used.
    TiXmlDocument document;
    document.Parse(Answer("m:GetItemResponse", Failure("GetItemResponseMessage", "ErrorItemNotFound")).c_str());
    // Parse expects the response element, which is the first element inside soap:Body, not the
    // body element itself.
    const TiXmlElement* body = document.RootElement()->FirstChildElement("soap:Body")->FirstChildElement();
    // False because the message is a failure, yet its fields are filled in and can be read
    // afterwards.
    EXPECT_FALSE(messages.Parse(body));
    EXPECT_EQ(messages.GetBodyName(), "m:GetItemResponse");
    EXPECT_EQ(messages.GetBody(), body);
    EXPECT_EQ(messages.GetMessagesPrefix(), "m");
    EXPECT_EQ(messages.GetErrorCode(), "ErrorItemNotFound");
    ASSERT_EQ(messages.messages.size(), 1u);
    const CResponseMessage& message = *messages.messages.front();
    EXPECT_EQ(message.messageText, "The specified object was not found in the store.");
    EXPECT_EQ(message.descriptiveLinkKey, "0");
    EXPECT_EQ(message.kind, "");
    // A null element is answered with false rather than dereferenced.
    EXPECT_FALSE(messages.Parse(nullptr));
}

} // namespace
