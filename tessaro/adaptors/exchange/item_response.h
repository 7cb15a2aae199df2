#pragma once

// The answer object of every item request: parses the stored SOAP answer into
// response messages and hands them to a response mapper.

#include "tessaro/adaptors/exchange/web_response.h"

// The execution error of an answer without a response element in its body.
inline constexpr std::int32_t NoResponseElementError = 1111;

class CItemResponse : public IWebResponse {
public:
    bool ParseResponse(IResponseMapper* mapper) override;
};
