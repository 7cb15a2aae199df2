/*
 * Feeds small XML answers to CXMLParser and checks what its getters hand back. Most tests go
 * through Read, which runs the getters on a fresh parser and gathers values and result codes in
 * one Fields, so a test can compare the whole outcome at once. The others keep the parser to look
 * at single campaigns, the echoed request or values taken from outside entities. Together they fix
 * the rule that a text is either read as a whole or refused as a whole, with CodeAnswerXmlError
 * and empty values.
 */
#include "tessaro/update/update_answer.h"

#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace {

using tvn::loopback::Answer;
using tvn::loopback::HttpServer;
using tvn::testfiles::TemporaryFolder;

// Snapshot of one parsed answer. The defaults are what a test sees when a getter leaves its output
// untouched.
struct Fields {
    int error = 0;
    std::u16string update;
    std::u16string home;
    std::u16string provider;
    int providerResult = 0;
    int campaignsResult = 0;
    std::size_t campaigns = 0;
};

// The error code comes back through a reference, while the provider and the campaign list report
// their own results, because a missing provider can fail in an otherwise good answer.
Fields Read(const std::string& answer) {
    CXMLParser parser(answer);
    Fields fields;
    parser.GetXmlError(fields.error);
    parser.GetUpdateUrl(fields.update);
    parser.GetHomePage(fields.home);
    fields.providerResult = parser.GetOnlineProvider(fields.provider);
    std::list<CMarketingCampain> campaigns;
    fields.campaignsResult = parser.GetMarketingCampainList(campaigns);
    // The count is enough here; the contents of campaigns are compared in a test of their own.
    fields.campaigns = campaigns.size();
    return fields;
}

// Holds two homePage elements, the first nested two levels deeper than the second, and a urlUpdate
// broken by CR, LF and tab. RefusedTextsLeaveEveryValueEmpty also cuts this text short, so a
// change here moves those cuts.
const std::string kFullAnswer =
    "<?xml version=\"1.0\"?>\n"
    "<answer>\n"
    "  <urlUpdate>https://dl.example/new/\r\n\tsetup.zip</urlUpdate>\n"
    "  <deep><deeper><homePage>https://home.example/first</homePage></deeper></deep>\n"
    "  <homePage>https://home.example/second</homePage>\n"
    "  <provider>2</provider>\n"
    "  <campain langCampain=\"fr\"><idCampain>12</idCampain><urlCampain>https://c.example/fr"
    "</urlCampain><titleCampain>Offre</titleCampain></campain>\n"
    "</answer>\n";

TEST(UpdateAnswer, ReadsFieldsFirstInDocumentOrderWithLineBreaksRemoved) {
    const Fields fields = Read(kFullAnswer);
    EXPECT_EQ(fields.error, 0);
    EXPECT_EQ(fields.update, u"https://dl.example/new/setup.zip");
    // Document order decides, not depth: the nested "first" wins over the later "second", although
    // the latter sits directly under the root.
    EXPECT_EQ(fields.home, u"https://home.example/first");
    EXPECT_EQ(fields.provider, u"2");
    EXPECT_EQ(fields.providerResult, 0);
    EXPECT_EQ(fields.campaigns, 1u);
}

TEST(UpdateAnswer, ReadsCampaignsWithTheirLanguageIdAndTexts) {
    // Each campaign differs in one respect: number format, nesting, attribute order, a missing id
    // or an id beyond the signed range. Elements left out, such as the title of the second one,
    // must read as empty text.
    CXMLParser parser("<a>"
                      "<campain langCampain=\"fr\"><idCampain>010</idCampain>"
                      "<urlCampain>u1</urlCampain><titleCampain>t1</titleCampain></campain>"
                      "<x><campain langCampain=\"en\"><idCampain>0x10</idCampain>"
                      "<urlCampain>u2</urlCampain></campain></x>"
                      "<campain about=\"1\" langCampain=\"de\"><idCampain>10</idCampain></campain>"
                      "<campain langCampain=\"it\"><urlCampain>u4</urlCampain></campain>"
                      "<campain langCampain=\"pt\"><idCampain>4294967295</idCampain></campain>"
                      "</a>");
    std::list<CMarketingCampain> campaigns;
    ASSERT_EQ(parser.GetMarketingCampainList(campaigns), 0);
    struct Expected {
        int id;
        std::u16string url, language, title;
    };
    const std::vector<Expected> expected = {
        {8, u"u1", u"fr", u"t1"},  // a leading zero reads as octal
        {16, u"u2", u"en", u""},   // nested at any depth; "0x" is hexadecimal
        {10, u"", u"", u""},       // the language must be the first attribute (the
                                   // parser lists them by name)
        {0, u"u4", u"it", u""},    // no id reads as 0
        {-1, u"", u"pt", u""},     // an unsigned id kept in 32 bits
    };
    // The loop below advances the iterator in step with the expected rows, so a shorter list has
    // to stop the test here before the end iterator is dereferenced.
    ASSERT_EQ(campaigns.size(), expected.size());
    auto campaign = campaigns.begin();
    for (const Expected& want : expected) {
        // Copying 16-bit units into a narrow string works because the language codes are ASCII.
        // The row whose language is expected to be empty gives an empty trace.
        SCOPED_TRACE(std::string(want.language.begin(), want.language.end()));
        EXPECT_EQ(campaign->GetId(), want.id);
        EXPECT_EQ(campaign->GetUrl(), want.url);
        EXPECT_EQ(campaign->GetLanguage(), want.language);
        EXPECT_EQ(campaign->GetTitle(), want.title);
        ++campaign;
    }
}

TEST(UpdateAnswer, RefusedTextsLeaveEveryValueEmpty) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The update address stands before the 100 nested elements, so it would show up if values were
    // kept from the part read before the depth limit was hit.
    const std::string deep = [] {
        std::string text = "<a><urlUpdate>https://x/y</urlUpdate>";
        for (int i = 0; i < 100; ++i)
            text += "<d>";
        for (int i = 0; i < 100; ++i)
            text += "</d>";
        return text + "</a>";
    }();
    // The filler alone is as long as the limit, so the surrounding tags push the text over it. The
    // XML is otherwise well formed, which leaves size as the ground for refusal.
    const std::string huge = "<a><urlUpdate>https://x/y</urlUpdate><p>" +
                             std::string(kMaxUpdateAnswerSize, 'p') + "</p></a>";
    // The HTML page fails as XML because its br element is not closed. The cut in a tag keeps five
    // characters of the closing tag, so that text ends in "</url" after a complete address.
    const std::vector<Case> cases = {
        {"html error page", "<html><body><p>Service down<br></body></html>"},
        {"not xml", "Service temporarily unavailable"},
        {"empty", ""},
        {"truncated", kFullAnswer.substr(0, kFullAnswer.size() / 2)},
        {"truncated in a tag", kFullAnswer.substr(0, kFullAnswer.find("</urlUpdate>") + 5)},
        {"document type without quoted id", "<!DOCTYPE answer><answer><urlUpdate>u</urlUpdate>"
                                            "</answer>"},
        {"too deep", deep},
        {"too large", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fields fields = Read(c.text);
        // The same code must come from the general error and from both getters that return a
        // result, so a caller can test whichever it has at hand.
        EXPECT_EQ(fields.error, CodeAnswerXmlError);
        EXPECT_EQ(fields.update, u"");
        EXPECT_EQ(fields.home, u"");
        EXPECT_EQ(fields.provider, u"");
        EXPECT_EQ(fields.providerResult, CodeAnswerXmlError);
        EXPECT_EQ(fields.campaignsResult, CodeAnswerXmlError);
        EXPECT_EQ(fields.campaigns, 0u);
    }
}

TEST(UpdateAnswer, MissingProviderIsAnErrorOnlyForTheProvider) {
    const Fields fields = Read("<a><urlUpdate>u</urlUpdate><homePage>h</homePage></a>");
    EXPECT_EQ(fields.error, 0);
    EXPECT_EQ(fields.update, u"u");
    EXPECT_EQ(fields.home, u"h");
    // Without a provider element the getter itself reports the error, while the parser's own error
    // stays 0. A missing campaign list, in contrast, is a success with nothing in it.
    EXPECT_EQ(fields.providerResult, CodeAnswerXmlError);
    EXPECT_EQ(fields.provider, u"");
    EXPECT_EQ(fields.campaignsResult, 0);
}

TEST(UpdateAnswer, ValuesPassThroughTheAnsiCodePage) {
    // The bytes are UTF-8 for an accented e, the euro sign and a Chinese character. The first two
    // exist in the code page and survive; the third does not and turns into a question mark.
    const Fields fields = Read("<a><homePage>caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD</homePage></a>");
    EXPECT_EQ(fields.home, u"caf\u00E9 \u20AC ?");
}

// The document type, its external subset and every outside entity stay
// unread: the server that offers them sees no request, and a local file named
// by an entity does not reach any value.
TEST(UpdateAnswer, DocumentTypeAndOutsideEntitiesAreNeverFetched) {
    // A real listener on the loopback address, so that a fetch would succeed and be recorded
    // instead of failing unnoticed.
    HttpServer server;
    server.On("/evil.dtd", Answer("200 OK", "<!ENTITY leak \"LEAKED\">"));
    server.On("/entity", Answer("200 OK", "LEAKED"));
    TemporaryFolder temp;
    // The file holds the same word as the server's replies, so one search below covers both
    // sources.
    const auto secret = temp.Write("secret.txt", "LEAKED");
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    // The five forms are an external subset by system id, one by public id, an entity behind a web
    // address, an entity naming a local file, and a parameter entity that pulls in declarations.
    const std::vector<std::string> answers = {
        "<!DOCTYPE answer SYSTEM \"" + base + "/evil.dtd\"><answer><homePage>h</homePage>"
        "<provider>&leak;</provider></answer>",
        "<!DOCTYPE answer PUBLIC \"-//x//y\" \"" + base + "/evil.dtd\"><answer>"
        "<homePage>h</homePage></answer>",
        "<!DOCTYPE answer [<!ENTITY leak SYSTEM \"" + base + "/entity\">]><answer>"
        "<homePage>&leak;</homePage></answer>",
        "<!DOCTYPE answer [<!ENTITY leak SYSTEM \"file://" + secret.string() + "\">]><answer>"
        "<homePage>&leak;</homePage></answer>",
        "<!DOCTYPE answer [<!ENTITY % p SYSTEM \"" + base + "/evil.dtd\"> %p;]><answer>"
        "<homePage>&leak;</homePage></answer>",
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        CXMLParser parser(answer);
        std::u16string home;
        std::u16string provider;
        // Result codes are left unchecked on purpose: refusing the answer and reading it without
        // the entity are both acceptable, as long as the word stays out.
        parser.GetHomePage(home);
        parser.GetOnlineProvider(provider);
        EXPECT_EQ(home.find(u"LEAKED"), std::u16string::npos);
        EXPECT_EQ(provider.find(u"LEAKED"), std::u16string::npos);
    }
    // Checked once after the loop, since the server's record covers all the answers. The local
    // file leaves no trace there, which is why the values are searched as well.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(UpdateAnswer, DocumentTypeIsCutOutAndTheRestRead) {
    // The quoted system id makes the difference to the refused case above, where the document type
    // has none.
    const Fields fields = Read("<?xml version=\"1.0\"?><!DOCTYPE answer SYSTEM \"answer.dtd\">"
                               "<answer><homePage>h</homePage><provider>1</provider></answer>");
    EXPECT_EQ(fields.error, 0);
    EXPECT_EQ(fields.home, u"h");
    EXPECT_EQ(fields.provider, u"1");
}

TEST(UpdateAnswer, ParameterCheckReadsTheEchoedRequest) {
    CXMLParser parser("<a><protocol>1.8</protocol><product>2</product><version>v9</version>"
                      "<vid>0781</vid><pid>5567</pid><affiliate>aff</affiliate>"
                      "<totalSpace>100</totalSpace><freeSpace>50</freeSpace>"
                      "<language>fr</language></a>");
    CAutoUpdateParameter parameters;
    EXPECT_EQ(parser.GetAutoUpdateParameterCheck(parameters), 0);
    // The leading zero must survive, so the id is kept as text and not as a number.
    EXPECT_EQ(parameters.GetVid(), u"0781");
    EXPECT_EQ(parameters.GetAffiliate(), u"aff");
    EXPECT_EQ(parameters.GetLanguage(), u"fr");
    // The object asked is a fresh one in both calls, so the change from true to false comes from
    // the argument, whose pid was emptied in between.
    EXPECT_TRUE(CAutoUpdateParameter().IsComplete(parameters));
    parameters.SetPid(u"");
    EXPECT_FALSE(CAutoUpdateParameter().IsComplete(parameters));
}

} // namespace
