/*
 * Drives the fake Exchange server through a real CExchange2007 provider and checks that it answers
 * valid requests and refuses bad ones with the expected error codes. The fixture starts a server,
 * connects the provider and stores one message in the inbox. Tests write request XML by hand, wrap
 * it in a RawBodyRequest and pass it to Answer, which posts it and waits for either response text
 * or an execution error. They then search that text for a code and often read the server's stored
 * XML directly, so a refusal can also be shown to have changed nothing.
 */
#include "tessaro/adaptors/exchange/test_support/fake_ews_server.h"

#include "tessaro/adaptors/exchange/exchange2007.h"
#include "tessaro/adaptors/exchange/item_response.h"
#include "tessaro/adaptors/exchange/web_request.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using tvn::ewstest::FakeEwsServer;

// Sends a fixed body exactly as given, so a test can post XML that a proper request class would
// not build, such as an unknown operation or a recurrence interval of 0.
class RawBodyRequest : public IWebRequest {
public:
    explicit RawBodyRequest(std::string body) : body_(std::move(body)) {}
    const std::string& GetRequestXML() override { return body_; }
    IWebResponse* GetResponse() override { return &response_; }
    // Answer polls this while it waits, so it has to reflect the response object itself rather
    // than a separate flag.
    bool HasResponse() override { return response_.HasResponse(); }
    // Nothing is rebuilt or cleared, because the body is fixed and Answer makes a new request for
    // each call.
    void Reset() override {}

private:
    std::string body_;
    // GetResponse hands out a pointer to this member, so that pointer is valid only as long as the
    // request lives.
    CItemResponse response_;
};

// Starts with a space so that it can follow an element name or its last attribute directly.
// Messages is the default namespace, so unprefixed elements such as UpdateItem belong to it, while
// types need the t: prefix.
const std::string FakeNamespaces = std::string(" xmlns=\"") + EwsMessagesNamespace + "\" xmlns:t=\"" +
                                   EwsTypesNamespace + "\"";

// The fake must refuse what the real service refuses, or tests above it test a fiction.
class FakeEwsServerContract : public ::testing::Test {
protected:
    // The authority file is set before the provider is created and connected. The port is widened
    // digit by digit into UTF-16, which is exact because the text holds only ASCII digits. If
    // Connect fails, the fatal assertion ends SetUp and GoogleTest skips the test body but still
    // runs TearDown.
    void SetUp() override {
        SetTrustedCertificatesFile(server_.AuthorityFile());
        const std::string port = std::to_string(server_.Port());
        provider_ = std::make_unique<CExchange2007>(ExchangeConnection{
            server_.BaseUrl(), u"tester", u"secret", "", std::u16string(port.begin(), port.end())});
        ASSERT_TRUE(provider_->Connect());
        // This message is the one item that tests start with. Tests that count inbox items must
        // include it.
        itemId_ = server_.AddItem(server_.DistinguishedFolderId("inbox"),
                                  "<t:Message><t:Subject>Kept</t:Subject></t:Message>");
    }
    // The provider goes first, while the server it talks to still runs; server_ is a member and is
    // destroyed only after TearDown. The certificate setting is held outside the provider, so it
    // has to be undone separately or it would carry over to the next test.
    void TearDown() override {
        provider_.reset();
        SetTrustedCertificatesFile({});
    }

    // The answer text, or the execution error as text.
    std::string Answer(const std::string& body) {
        // Posts the body, then checks every millisecond until a response or an execution error
        // appears, for at most ten seconds. An error becomes text such as "error 7", so callers
        // can compare transport failures and XML answers in the same way.
        RawBodyRequest request(body);
        provider_->PostRequest(&request);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!request.HasResponse() && request.GetExecutionError() == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The error is tested before the response is read, so a failed request yields its error
        // number and not an empty or partial answer.
        if (request.GetExecutionError() != 0)
            return "error " + std::to_string(request.GetExecutionError());
        return request.GetResponse()->GetResponseXML();
    }

    // Reads the key from the stored XML, not from an answer. The 11 is the length of ChangeKey="
    // including the quote, so the result runs from there up to the closing quote. The item must
    // exist and carry a key.
    std::string ChangeKeyOf(const std::string& id) {
        const std::string xml = server_.ItemXml(id);
        const std::size_t at = xml.find("ChangeKey=\"");
        return xml.substr(at + 11, xml.find('"', at + 11) - at - 11);
    }

    // Sets the subject of the fixture's message to "New". The caller picks the conflict rule and
    // the key, the two things that decide whether a stale update is refused.
    std::string Update(const std::string& resolution, const std::string& changeKey) {
        return Answer("<UpdateItem ConflictResolution=\"" + resolution + "\"" + FakeNamespaces +
                      "><ItemChanges><t:ItemChange><t:ItemId Id=\"" + itemId_ + "\" ChangeKey=\"" +
                      changeKey + "\"/><t:Updates><t:SetItemField><t:FieldURI FieldURI=\"item:Subject\"/>"
                      "<t:Message><t:Subject>New</t:Subject></t:Message></t:SetItemField></t:Updates>"
                      "</t:ItemChange></ItemChanges></UpdateItem>");
    }

    // Declaration order matters: server_ is built from folder_.path(), so the folder has to be
    // constructed first, and it is then also destroyed after the server.
    tvn::testfiles::TemporaryFolder folder_;
    FakeEwsServer server_{folder_.path()};
    std::unique_ptr<CExchange2007> provider_;
    std::string itemId_;
};

TEST_F(FakeEwsServerContract, AStaleChangeKeyIsRefusedUnlessOverwriting) {
    // Read before the updates, to compare later with the key that a successful update leaves
    // behind.
    const std::string current = ChangeKeyOf(itemId_);
    EXPECT_NE(Update("AutoResolve", "CQAAAstale").find("ErrorIrresolvableConflict"), std::string::npos);
    // The old subject must still be there, which shows that the refused update was not partly
    // applied.
    EXPECT_NE(server_.ItemXml(itemId_).find("Kept"), std::string::npos);
    EXPECT_NE(Update("AutoResolve", current).find("ResponseClass=\"Success\""), std::string::npos);
    // A successful update has to give the item a new key; otherwise a client holding the old one
    // would never be told about a conflict.
    EXPECT_NE(ChangeKeyOf(itemId_), current);
    EXPECT_NE(Update("AlwaysOverwrite", "CQAAAstale").find("ResponseClass=\"Success\""), std::string::npos);
    EXPECT_NE(server_.ItemXml(itemId_).find("<t:Subject>New</t:Subject>"), std::string::npos);
}

TEST_F(FakeEwsServerContract, UnknownIdsDistinguishedFoldersAndUnknownPathsAreRefused) {
    struct Case {
        std::string body;
        std::string code;
    };
    // A calendar item is used so that the first case is refused for its interval of 0 and not for
    // being the wrong kind of item, which the seventh case covers.
    const std::string entry = server_.AddItem(server_.DistinguishedFolderId("calendar"),
                                              "<t:CalendarItem><t:Subject>S</t:Subject></t:CalendarItem>");
    // Each body is meant to break one rule. An interval of 0 is tried through both UpdateItem and
    // CreateItem. The subject update carries Sensitivity as well, two properties for one named
    // path. The recurrence set on the mail has a valid interval of 1, so only the item's kind can
    // be at fault. The unknown operation gets no EWS code; it surfaces as an execution error of
    // ProviderStateHttpStatus plus 500.
    const Case cases[] = {
        {"<UpdateItem ConflictResolution=\"AlwaysOverwrite\"" + FakeNamespaces +
             "><ItemChanges><t:ItemChange><t:ItemId Id=\"" + entry + "\"/><t:Updates><t:SetItemField>"
             "<t:FieldURI FieldURI=\"calendar:Recurrence\"/><t:CalendarItem><t:Recurrence><t:DailyRecurrence>"
             "<t:Interval>0</t:Interval></t:DailyRecurrence><t:NoEndRecurrence><t:StartDate>2027-01-04"
             "</t:StartDate></t:NoEndRecurrence></t:Recurrence></t:CalendarItem></t:SetItemField></t:Updates>"
             "</t:ItemChange></ItemChanges></UpdateItem>",
         "ErrorCalendarInvalidRecurrence"},
        {"<GetItem" + FakeNamespaces + "><ItemShape><t:BaseShape>IdOnly</t:BaseShape></ItemShape>"
                                       "<ItemIds><t:ItemId Id=\"nope\"/></ItemIds></GetItem>",
         "ErrorItemNotFound"},
        {"<DeleteFolder DeleteType=\"HardDelete\"" + FakeNamespaces +
             "><FolderIds><t:DistinguishedFolderId Id=\"inbox\"/></FolderIds></DeleteFolder>",
         "ErrorDeleteDistinguishedFolder"},
        {"<FindItem Traversal=\"Shallow\"" + FakeNamespaces +
             "><ItemShape><t:BaseShape>IdOnly</t:BaseShape></ItemShape><Restriction><t:Contains>"
             "<t:FieldURI FieldURI=\"message:Sensitivity\"/><t:Constant Value=\"x\"/></t:Contains>"
             "</Restriction><ParentFolderIds><t:DistinguishedFolderId Id=\"inbox\"/></ParentFolderIds>"
             "</FindItem>",
         "ErrorUnsupportedPathForQuery"},
        {"<CreateItem SendMeetingInvitations=\"SendToNone\"" + FakeNamespaces +
             "><Items><t:CalendarItem><t:Subject>S</t:Subject><t:Recurrence><t:WeeklyRecurrence>"
             "<t:Interval>0</t:Interval><t:DaysOfWeek>Monday</t:DaysOfWeek></t:WeeklyRecurrence>"
             "<t:NoEndRecurrence><t:StartDate>2027-01-04</t:StartDate></t:NoEndRecurrence></t:Recurrence>"
             "</t:CalendarItem></Items></CreateItem>",
         "ErrorCalendarInvalidRecurrence"},
        {"<UpdateItem ConflictResolution=\"AlwaysOverwrite\"" + FakeNamespaces +
             "><ItemChanges><t:ItemChange><t:ItemId Id=\"" + itemId_ + "\"/><t:Updates><t:SetItemField>"
             "<t:FieldURI FieldURI=\"item:Subject\"/><t:Message><t:Subject>A</t:Subject><t:Sensitivity>Normal"
             "</t:Sensitivity></t:Message></t:SetItemField></t:Updates></t:ItemChange></ItemChanges></UpdateItem>",
         "ErrorIncorrectUpdatePropertyCount"},
        {"<UpdateItem ConflictResolution=\"AlwaysOverwrite\"" + FakeNamespaces +
             "><ItemChanges><t:ItemChange><t:ItemId Id=\"" + itemId_ + "\"/><t:Updates><t:SetItemField>"
             "<t:FieldURI FieldURI=\"calendar:Recurrence\"/><t:CalendarItem><t:Recurrence><t:DailyRecurrence>"
             "<t:Interval>1</t:Interval></t:DailyRecurrence><t:NoEndRecurrence><t:StartDate>2027-01-04"
             "</t:StartDate></t:NoEndRecurrence></t:Recurrence></t:CalendarItem></t:SetItemField></t:Updates>"
             "</t:ItemChange></ItemChanges></UpdateItem>",
         "ErrorInvalidPropertySet"},
        {"<Frobnicate" + FakeNamespaces + "/>", "error " + std::to_string(ProviderStateHttpStatus + 500)},
    };
    for (const Case& test : cases)
        EXPECT_NE(Answer(test.body).find(test.code), std::string::npos) << test.body;
    // Two refused updates name this item and the refused DeleteFolder names the inbox that holds
    // it, so its survival shows that the deletion had no effect.
    EXPECT_TRUE(server_.HasItem(itemId_));
}

// A server cuts long listings at its own limit and says so; a paged view that
// breaks the schema is refused with a fault, not read as no view at all.
TEST_F(FakeEwsServerContract, ListingsAreCutAtTheLimitAndPagedViewsAreChecked) {
    // With the fixture's message the inbox holds five items after the loop, and a limit of 2 then
    // cuts a full listing short.
    const std::string inbox = server_.DistinguishedFolderId("inbox");
    for (int i = 0; i < 4; ++i)
        server_.AddItem(inbox, "<t:Message><t:Subject>More</t:Subject></t:Message>");
    server_.SetListingLimit(2);
    // The view text goes between the shape and the parent folders; an empty string sends no view
    // at all.
    const auto find = [&](const std::string& view) {
        return Answer("<FindItem Traversal=\"Shallow\"" + FakeNamespaces +
                      "><ItemShape><t:BaseShape>IdOnly</t:BaseShape></ItemShape>" + view +
                      "<ParentFolderIds><t:DistinguishedFolderId Id=\"inbox\"/></ParentFolderIds></FindItem>");
    };
    // Counts opening message tags. Searching on from at + 1 moves past the tag just found, so the
    // loop ends once no further tag follows.
    const auto count = [](const std::string& answer) {
        int items = 0;
        for (std::size_t at = answer.find("<t:Message>"); at != std::string::npos; at = answer.find("<t:Message>", at + 1))
            ++items;
        return items;
    };
    // Two of the five items come back although the request set no maximum, and the answer must say
    // that more remain.
    const std::string first = find("");
    EXPECT_EQ(count(first), 2);
    EXPECT_NE(first.find("IncludesLastItemInRange=\"false\""), std::string::npos);
    // Offsets count from 0, so offset 4 is the fifth and last item. One item is returned although
    // ten are allowed, and the range is reported as complete.
    const std::string last = find("<IndexedPageItemView MaxEntriesReturned=\"10\" Offset=\"4\" BasePoint=\"Beginning\"/>");
    EXPECT_EQ(count(last), 1);
    EXPECT_NE(last.find("IncludesLastItemInRange=\"true\""), std::string::npos);
    const std::string fault = "error " + std::to_string(ProviderStateHttpStatus + 500);
    // In turn, these lack a BasePoint, have an offset below 0 and ask for at most 0 entries. The
    // whole answer is compared, because a fault reaches the caller as the error text alone.
    for (const char* broken : {"<IndexedPageItemView Offset=\"0\"/>",
                                      "<IndexedPageItemView Offset=\"-1\" BasePoint=\"Beginning\"/>",
                                      "<IndexedPageItemView MaxEntriesReturned=\"0\" Offset=\"0\" BasePoint=\"End\"/>"})
        EXPECT_EQ(find(broken), fault) << broken;

    // Folder listings have their own view, and each operation refuses the other's.
    for (int i = 0; i < 3; ++i)
        server_.AddFolder(inbox, "Sub " + std::to_string(i), "IPF.Note");
    const auto findFolders = [&](const std::string& view) {
        return Answer("<FindFolder Traversal=\"Shallow\"" + FakeNamespaces +
                      "><FolderShape><t:BaseShape>IdOnly</t:BaseShape></FolderShape>" + view +
                      "<ParentFolderIds><t:DistinguishedFolderId Id=\"inbox\"/></ParentFolderIds></FindFolder>");
    };
    // Folders are counted by their id element; the space after the name keeps longer names such as
    // FolderIds from matching.
    const auto folders = [](const std::string& answer) {
        int found = 0;
        for (std::size_t at = answer.find("<t:FolderId "); at != std::string::npos; at = answer.find("<t:FolderId ", at + 1))
            ++found;
        return found;
    };
    // The listing limit of 2 also applies to folders: two of the three sub-folders are returned,
    // with more to come.
    const std::string firstFolders = findFolders("");
    EXPECT_EQ(folders(firstFolders), 2);
    EXPECT_NE(firstFolders.find("IncludesLastItemInRange=\"false\""), std::string::npos);
    // Offset 2 leaves one of the three folders. The answer also gives the position for the next
    // page, 2 + 1 = 3.
    const std::string lastFolders =
        findFolders("<IndexedPageFolderView MaxEntriesReturned=\"10\" Offset=\"2\" BasePoint=\"Beginning\"/>");
    EXPECT_EQ(folders(lastFolders), 1);
    EXPECT_NE(lastFolders.find("IncludesLastItemInRange=\"true\""), std::string::npos);
    EXPECT_NE(lastFolders.find("IndexedPagingOffset=\"3\""), std::string::npos);
    // This view and the one after it are complete, so only their use with the wrong operation can
    // cause the fault. The last check drops BasePoint from the right view.
    EXPECT_EQ(findFolders("<IndexedPageItemView Offset=\"0\" BasePoint=\"Beginning\"/>"), fault);
    EXPECT_EQ(find("<IndexedPageFolderView Offset=\"0\" BasePoint=\"Beginning\"/>"), fault);
    EXPECT_EQ(findFolders("<IndexedPageFolderView Offset=\"0\"/>"), fault);
}

// A series' occurrences are named by their position in the series the
// pattern makes; the fake walks the pattern, keeps what is done to each
// occurrence, and refuses what the real service refuses.
TEST_F(FakeEwsServerContract, OccurrencesAreNamedByPositionAndRefusedWhereTheServiceRefusesThem) {
    const std::string calendar = server_.DistinguishedFolderId("calendar");
    // Mondays and Wednesdays from Monday 4 January 2027, six times.
    const std::string series = server_.AddItem(
        calendar, "<t:CalendarItem><t:Subject>Series</t:Subject><t:Start>2027-01-04T10:00:00Z</t:Start>"
                  "<t:End>2027-01-04T11:00:00Z</t:End><t:Recurrence><t:WeeklyRecurrence><t:Interval>1"
                  "</t:Interval><t:DaysOfWeek>Monday Wednesday</t:DaysOfWeek></t:WeeklyRecurrence>"
                  "<t:NumberedRecurrence><t:StartDate>2027-01-04</t:StartDate><t:NumberOfOccurrences>6"
                  "</t:NumberOfOccurrences></t:NumberedRecurrence></t:Recurrence></t:CalendarItem>");
    const std::string single = server_.AddItem(
        calendar, "<t:CalendarItem><t:Subject>Once</t:Subject><t:Start>2027-01-04T10:00:00Z</t:Start>"
                  "<t:End>2027-01-04T11:00:00Z</t:End></t:CalendarItem>");
    // The index is passed as text so that a case can send something that is not a number.
    const auto id = [](const std::string& master, const std::string& index) {
        return "<t:OccurrenceItemId RecurringMasterId=\"" + master + "\" InstanceIndex=\"" + index + "\"/>";
    };
    const auto remove = [&](const std::string& occurrence) {
        return Answer("<DeleteItem DeleteType=\"HardDelete\" SendMeetingCancellations=\"SendToNone\"" +
                      FakeNamespaces + "><ItemIds>" + occurrence + "</ItemIds></DeleteItem>");
    };
    // The value is inserted unescaped, so it can be plain text or nested XML such as a whole
    // recurrence pattern.
    const auto set = [](const std::string& field, const std::string& element, const std::string& value) {
        return "<t:SetItemField><t:FieldURI FieldURI=\"" + field + "\"/><t:CalendarItem><t:" + element + ">" +
               value + "</t:" + element + "></t:CalendarItem></t:SetItemField>";
    };
    const auto change = [&](const std::string& occurrence, const std::string& updates) {
        return Answer("<UpdateItem ConflictResolution=\"AlwaysOverwrite\" SendMeetingInvitationsOrCancellations="
                      "\"SendToNone\"" + FakeNamespaces + "><ItemChanges><t:ItemChange>" + occurrence +
                      "<t:Updates>" + updates + "</t:Updates></t:ItemChange></ItemChanges></UpdateItem>");
    };
    // Meant for position 4, which the pattern puts on Wednesday 13 January at 10:00. Start and end
    // travel in one update.
    const std::string moveToThursday = set("calendar:Start", "Start", "2027-01-14T14:00:00Z") +
                                       set("calendar:End", "End", "2027-01-14T15:30:00Z");
    EXPECT_NE(remove(id(series, "1")).find("NoError"), std::string::npos);
    EXPECT_NE(change(id(series, "4"), moveToThursday + set("item:Subject", "Subject", "Moved")).find("NoError"),
              std::string::npos);
    // Taken after one deletion and one change, this text is also the baseline that the refused
    // requests are compared with further down.
    const std::string stored = server_.ItemXml(series);
    // With position 1 deleted, position 2 becomes the first occurrence but keeps its number. An
    // occurrence's id is the series id, a slash and the position.
    EXPECT_NE(stored.find("<t:FirstOccurrence><t:ItemId Id=\"" + series + "/2\" ChangeKey=\"CQAAABYAAADv3\"/>"
                          "<t:Start>2027-01-06T10:00:00Z</t:Start><t:End>2027-01-06T11:00:00Z</t:End>"
                          "<t:OriginalStart>2027-01-06T10:00:00Z</t:OriginalStart></t:FirstOccurrence>"),
              std::string::npos)
        << stored;
    EXPECT_NE(stored.find("<t:LastOccurrence><t:ItemId Id=\"" + series + "/6\" ChangeKey=\"CQAAABYAAADv3\"/>"
                          "<t:Start>2027-01-20T10:00:00Z</t:Start>"),
              std::string::npos)
        << stored;
    // The changed occurrence shows its new times and, as OriginalStart, the 13 January slot the
    // pattern gave it. The deleted one is listed by its start alone.
    EXPECT_NE(stored.find("<t:ModifiedOccurrences><t:Occurrence><t:ItemId Id=\"" + series +
                          "/4\" ChangeKey=\"CQAAABYAAADv3\"/><t:Start>2027-01-14T14:00:00Z</t:Start><t:End>"
                          "2027-01-14T15:30:00Z</t:End><t:OriginalStart>2027-01-13T10:00:00Z</t:OriginalStart>"
                          "</t:Occurrence></t:ModifiedOccurrences><t:DeletedOccurrences><t:DeletedOccurrence>"
                          "<t:Start>2027-01-04T10:00:00Z</t:Start></t:DeletedOccurrence></t:DeletedOccurrences>"),
              std::string::npos)
        << stored;

    // The answer is stored, not the request: the calls run in order while the array is being
    // filled, before the loop checks the first of them.
    struct Case {
        const char* what;
        std::string answer;
        std::string code;
    };
    // Valid positions are 1 to 6, so 0 and 7 are out of range. Moving only the end of position 2
    // to 09:00 puts it before its 10:00 start. Moving position 2 to 11 January at 12:00 passes
    // position 3 at 10:00 that day. Position 5 at 08:00 on 14 January does not overlap position 4,
    // now at 14:00, but is still refused.
    const Case cases[] = {
        {"position 0", remove(id(series, "0")), "ErrorCalendarOccurrenceIndexIsOutOfRecurrenceRange"},
        {"past the last", remove(id(series, "7")), "ErrorCalendarOccurrenceIndexIsOutOfRecurrenceRange"},
        {"no number", change(id(series, "two"), moveToThursday), "ErrorCalendarOccurrenceIndexIsOutOfRecurrenceRange"},
        {"deleted twice", remove(id(series, "1")), "ErrorCalendarOccurrenceIsDeletedFromRecurrence"},
        {"a deleted one changed", change(id(series, "1"), set("item:Subject", "Subject", "Back")),
         "ErrorCalendarOccurrenceIsDeletedFromRecurrence"},
        {"not a series", remove(id(single, "1")), "ErrorCalendarCannotUseIdForRecurringMasterId"},
        {"a mail", change(id(itemId_, "1"), set("item:Subject", "Subject", "X")),
         "ErrorCalendarCannotUseIdForRecurringMasterId"},
        {"no such series", remove(id("AAMkNothing", "1")), "ErrorItemNotFound"},
        {"ends before it starts", change(id(series, "2"), set("calendar:End", "End", "2027-01-06T09:00:00Z")),
         "ErrorCalendarEndDateIsEarlierThanStartDate"},
        {"past the next one", change(id(series, "2"), set("calendar:Start", "Start", "2027-01-11T12:00:00Z") +
                                                          set("calendar:End", "End", "2027-01-11T13:00:00Z")),
         "ErrorOccurrenceCrossingBoundary"},
        {"onto the moved one's day", change(id(series, "5"), set("calendar:Start", "Start", "2027-01-14T08:00:00Z") +
                                                                 set("calendar:End", "End", "2027-01-14T09:00:00Z")),
         "ErrorOccurrenceCrossingBoundary"},
        {"a pattern of its own", change(id(series, "3"), set("calendar:Recurrence", "Recurrence",
                                                             "<t:DailyRecurrence><t:Interval>1</t:Interval>"
                                                             "</t:DailyRecurrence><t:NoEndRecurrence><t:StartDate>"
                                                             "2027-01-04</t:StartDate></t:NoEndRecurrence>")),
         "ErrorInvalidPropertySet"},
    };
    for (const Case& test : cases)
        EXPECT_NE(test.answer.find(test.code), std::string::npos) << test.what << ": " << test.answer;
    // Compares from the list of changed occurrences to the end. The offset found in the baseline
    // is used for both texts, so the part in front must also have kept its length for them to
    // match.
    EXPECT_EQ(server_.ItemXml(series).substr(stored.find("<t:ModifiedOccurrences>")),
              stored.substr(stored.find("<t:ModifiedOccurrences>")))
        << "nothing refused was kept";

    // Into the room a deleted neighbour left is allowed.
    EXPECT_NE(change(id(series, "2"), set("calendar:Start", "Start", "2027-01-04T10:00:00Z") +
                                           set("calendar:End", "End", "2027-01-04T11:00:00Z")).find("NoError"),
              std::string::npos);
    // Setting the pattern again drops the series' own occurrences, as the service does.
    EXPECT_NE(Answer("<UpdateItem ConflictResolution=\"AlwaysOverwrite\"" + FakeNamespaces +
                     "><ItemChanges><t:ItemChange><t:ItemId Id=\"" + series + "\"/><t:Updates>" +
                     set("calendar:Recurrence", "Recurrence",
                         "<t:DailyRecurrence><t:Interval>1</t:Interval></t:DailyRecurrence><t:NumberedRecurrence>"
                         "<t:StartDate>2027-01-04</t:StartDate><t:NumberOfOccurrences>3</t:NumberOfOccurrences>"
                         "</t:NumberedRecurrence>") +
                     "</t:Updates></t:ItemChange></ItemChanges></UpdateItem>").find("NoError"),
              std::string::npos);
    // The new pattern gives 4, 5 and 6 January. The earlier deletion of position 1 and the changes
    // to positions 2 and 4 must all be gone, and the last occurrence is now position 3.
    const std::string reset = server_.ItemXml(series);
    EXPECT_EQ(reset.find("<t:ModifiedOccurrences>"), std::string::npos) << reset;
    EXPECT_EQ(reset.find("<t:DeletedOccurrences>"), std::string::npos) << reset;
    EXPECT_NE(reset.find("<t:LastOccurrence><t:ItemId Id=\"" + series + "/3\""), std::string::npos) << reset;
    // Position 4 existed under the old pattern, so this shows that the range is taken from the new
    // one.
    EXPECT_NE(remove(id(series, "4")).find("ErrorCalendarOccurrenceIndexIsOutOfRecurrenceRange"), std::string::npos);
}

TEST_F(FakeEwsServerContract, AMovedItemGetsANewIdAndKeepsItsSearchKey) {
    // Has to be read before the move, because the old id no longer names an item afterwards.
    const std::string searchKey = server_.SearchKeyHex(itemId_);
    const std::string answer =
        Answer("<MoveItem" + FakeNamespaces + "><ToFolderId><t:DistinguishedFolderId Id=\"drafts\"/>"
               "</ToFolderId><ItemIds><t:ItemId Id=\"" + itemId_ + "\"/></ItemIds></MoveItem>");
    const std::size_t at = answer.find("<t:ItemId Id=\"");
    // Must stop the test here: adding 14 to npos would wrap round and cut the id from an unrelated
    // place.
    ASSERT_NE(at, std::string::npos);
    // The 14 is the length of <t:ItemId Id=" with its quote, so the new id runs from there to the
    // next quote.
    const std::string newId = answer.substr(at + 14, answer.find('"', at + 14) - at - 14);
    EXPECT_NE(newId, itemId_);
    // The old id is gone and drafts holds exactly one item, so the message was moved and not
    // copied.
    EXPECT_FALSE(server_.HasItem(itemId_));
    EXPECT_EQ(server_.SearchKeyHex(newId), searchKey);
    EXPECT_EQ(server_.ItemCount(server_.DistinguishedFolderId("drafts")), 1);
}

} // namespace
