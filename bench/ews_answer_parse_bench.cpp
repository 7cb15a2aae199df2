// Reading a GetItem answer of 5,000 mails into response messages (bounded
// parse, envelope found by namespace, messages walked, each mail's subject
// read), beside TinyXML alone parsing the same bytes: the ratio is what the
// answer reading adds to the parser it stands on.

#include "tessaro/adaptors/exchange/item_response.h"
#include "tessaro/adaptors/exchange/response_helpers.h"
#include "tessaro/adaptors/exchange/response_mapper.h"
#include "tessaro/adaptors/exchange/response_messages.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <string>

namespace {

constexpr int MailCount = 5000;

std::string GetItemAnswer() {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<s:Body><m:GetItemResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
        "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>";
    for (int i = 0; i < MailCount; ++i) {
        const std::string n = std::to_string(i);
        text += "<m:GetItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
                "<m:Items><t:Message><t:ItemId Id=\"AAMkADk0MjA" + n + "\" ChangeKey=\"CQAAABYAAA" + n +
                "\"/><t:Subject>Quarterly figures " + n + "</t:Subject><t:Body BodyType=\"Text\">Dear all, the "
                "figures are attached; please read them before Monday's meeting.</t:Body>"
                "<t:DateTimeReceived>2024-05-01T09:30:00Z</t:DateTimeReceived><t:Size>4096</t:Size>"
                "<t:ExtendedProperty><t:ExtendedFieldURI PropertyTag=\"0xfff\" PropertyType=\"Binary\"/>"
                "<t:Value>AAAAAB2Gx0Ib9XZOqY5z" + n + "</t:Value></t:ExtendedProperty>"
                "<t:From><t:Mailbox><t:Name>Ann</t:Name><t:EmailAddress>ann@example.org</t:EmailAddress>"
                "</t:Mailbox></t:From><t:IsRead>false</t:IsRead></t:Message></m:Items></m:GetItemResponseMessage>";
    }
    return text + "</m:ResponseMessages></m:GetItemResponse></s:Body></s:Envelope>";
}

class SubjectReader : public IResponseMapper {
public:
    bool Map(CResponseMessages& messages) override {
        const std::string subject = MakeQualifiedName("Subject", messages.GetTypesPrefix());
        for (const auto& message : messages.messages)
            for (const auto& list : message->nodeLists)
                for (const TiXmlElement* mail : list->elements) {
                    std::string text;
                    GetChildText(subject, mail, &text);
                    length += text.size();
                }
        return true;
    }
    void SetStopOnError(bool) override {}
    bool GetStopOnError() override { return true; }
    std::size_t length = 0;
};

void BM_OursReadAnswer(benchmark::State& state) {
    const std::string answer = GetItemAnswer();
    bool read = false;
    for (auto _ : state) {
        CItemResponse response;
        std::string text = answer;
        response.SetResponseXML(text);
        SubjectReader mapper;
        read = response.ParseResponse(&mapper) && mapper.length > 0;
        benchmark::DoNotOptimize(mapper.length);
    }
    if (!read)
        state.SkipWithError("the answer was not read");
}
BENCHMARK(BM_OursReadAnswer)->Unit(benchmark::kMillisecond);

void BM_PeerTinyXmlParse(benchmark::State& state) {
    const std::string answer = GetItemAnswer();
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(answer.c_str());
        benchmark::DoNotOptimize(document.RootElement());
    }
}
BENCHMARK(BM_PeerTinyXmlParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
