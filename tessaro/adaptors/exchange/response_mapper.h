#pragma once

// Turns the elements of a parsed answer into items.

class CResponseMessages;

class IResponseMapper {
public:
    virtual ~IResponseMapper() = default;
    virtual bool Map(CResponseMessages& messages) = 0;
    virtual void SetStopOnError(bool stop) = 0;
    // Whether a failing response message ends the parse.
    virtual bool GetStopOnError() = 0;
};
