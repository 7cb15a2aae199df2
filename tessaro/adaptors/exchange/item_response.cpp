/*
 * Reads the stored answer once, offering elements to the mapper on the way, and turns the outcome
 * into an execution error and a final Map call.
 */
#include "tessaro/adaptors/exchange/item_response.h"

#include "tessaro/adaptors/exchange/answer_reader.h"
#include "tessaro/adaptors/exchange/response_mapper.h"
#include "tessaro/adaptors/exchange/response_messages.h"

bool CItemResponse::ParseResponse(IResponseMapper* mapper) {
    SetExecutionError(0);
    if (mapper)
        mapper->DropTaken();
    CResponseMessages messages;
    if (mapper)
        messages.SetStopOnError(mapper->GetStopOnError());
    AnswerReader reader;
    AnswerReader::Taker taker;
    if (mapper)
        taker = [mapper, &messages](const TiXmlElement& element) { return mapper->Take(messages, element); };
    if (!reader.ReadAndRelease(ResponseText(), messages, taker)) {
        // Take may already have run before the read failed, so what it took must go.
        if (mapper)
            mapper->DropTaken();
        SetExecutionError(NoResponseElementError);
        return false;
    }
    if (!reader.MessagesResult()) {
        // Stays set when a mapper that does not stop reaches Map below, so true can come with an
        // error.
        SetExecutionError(static_cast<std::int32_t>(messages.GetErrorHash()));
        if (!mapper || mapper->GetStopOnError()) {
            if (mapper)
                mapper->DropTaken();
            return false;
        }
    }
    return mapper ? mapper->Map(messages) : true;
}
