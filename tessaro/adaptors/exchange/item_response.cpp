#include "tessaro/adaptors/exchange/item_response.h"

#include "tessaro/adaptors/exchange/response_mapper.h"
#include "tessaro/adaptors/exchange/response_messages.h"
#include "tessaro/adaptors/exchange/xpath_document.h"

bool CItemResponse::ParseResponse(IResponseMapper* mapper) {
    SetExecutionError(0);
    XPathQuery query;
    query.Load(GetResponseXML());
    const TiXmlElement* body = query.SelectFirstElement(SoapBodyElementPath);
    if (!body) {
        SetExecutionError(NoResponseElementError);
        return false;
    }
    CResponseMessages messages;
    if (mapper)
        messages.SetStopOnError(mapper->GetStopOnError());
    if (!messages.Parse(body)) {
        SetExecutionError(static_cast<std::int32_t>(messages.GetErrorHash()));
        if (!mapper || mapper->GetStopOnError())
            return false;
    }
    return mapper ? mapper->Map(messages) : true;
}
