/*
 * Builds a GetItem or GetFolder request from the collected property paths and ids, and parses its
 * answer. The answer is streamed through AnswerReader, which fills a message collection that the
 * mapper then converts.
 */
#include "tessaro/adaptors/exchange/custom_prop_request.h"

#include "tessaro/adaptors/exchange/answer_reader.h"
#include "tessaro/adaptors/exchange/item_response.h"
#include "tessaro/adaptors/exchange/request_mapper.h"
#include "tessaro/adaptors/exchange/response_mapper.h"
#include "tessaro/adaptors/exchange/response_messages.h"
#include "tessaro/adaptors/exchange/xml_writer.h"
#include "tessaro/toolbox/trace_log.h"

bool CCustomPropResponse::ParseResponse(IResponseMapper* mapper) {
    SetExecutionError(0);
    // Clears what the mapper took from an earlier answer, so that one mapper can serve several
    // parses.
    if (mapper != nullptr)
        mapper->DropTaken();
    CResponseMessages messages;
    AnswerReader reader;
    AnswerReader::Taker taker;
    // The taker refers to messages on this stack frame, so it must not be used after this call
    // returns.
    if (mapper != nullptr)
        taker = [mapper, &messages](const TiXmlElement& element) { return mapper->Take(messages, element); };
    // A text that cannot be read gets a fixed error code, while an answer that reports failure
    // gets the hash of its error.
    if (!reader.ReadAndRelease(ResponseText(), messages, taker)) {
        SetExecutionError(NoResponseElementError);
        return false;
    }
    if (!reader.MessagesResult()) {
        SetExecutionError(static_cast<std::int32_t>(messages.GetErrorHash()));
        return false;
    }
    // Without a mapper, a readable and successful answer is enough.
    return mapper == nullptr ? true : mapper->Map(messages);
}

void CGetCustomPropRequest::AddProperty(IPropertyPath* path) {
    if (path != nullptr)
        properties_.push_back(path->GetCopy());
}

void CGetCustomPropRequest::Reset() {
    SetExecutionError(0);
    response_.Reset();
    properties_.Clear();
    ids_.clear();
}

const std::string& CGetCustomPropRequest::GetRequestXML() {
    TraceWrite(20, u"CGetCustomPropRequest::GetRequestXML IN");
    // One flag picks all the element names, since the folder and item forms have the same
    // structure.
    const bool folders = itemType_ == EwsItemTypeFolder;
    XmlWriter writer;
    writer.OpenTag(folders ? "GetFolder" : "GetItem", "", false);
    AddNamespaces(writer);
    writer.OpenTag(folders ? "FolderShape" : "ItemShape", "", false);
    writer.OpenTag("BaseShape", "t", false);
    writer.AddText("IdOnly");
    writer.CloseTag();
    writer.OpenTag("AdditionalProperties", "t", false);
    for (IPropertyPath* path : properties_)
        path->GetAsXML(writer);
    writer.CloseTag();
    writer.CloseTag();
    writer.OpenTag(folders ? "FolderIds" : "ItemIds", "", false);
    for (const std::string& id : ids_) {
        writer.OpenTag(folders ? "FolderId" : "ItemId", "t", false);
        writer.AddAttribute("Id", id);
        writer.CloseTag();
    }
    writer.CloseTag();
    writer.CloseTag();
    requestXml_ = writer.GetXml();
    TraceWrite(20, u"CGetCustomPropRequest::GetRequestXML OUT");
    return requestXml_;
}
