#pragma once

// Turns the elements of a parsed answer into items.

class CResponseMessages;
class TiXmlElement;

class IResponseMapper {
public:
    virtual ~IResponseMapper() = default;
    virtual bool Map(CResponseMessages& messages) = 0;
    virtual void SetStopOnError(bool stop) = 0;
    // Whether a failing response message ends the parse.
    virtual bool GetStopOnError() = 0;

    // The answer is read as a stream: each listed element of a message that
    // succeeded is offered here once whole, in document order. A mapper that
    // takes it keeps what it needs (the element dies right after) and counts
    // it for Map, where CResponseNodeList::taken says how many of each list
    // it took; one that does not finds it in its list.
    virtual bool Take(const CResponseMessages&, const TiXmlElement&) { return false; }
    // Forgets what was taken: the answer it came from was refused.
    virtual void DropTaken() {}
};
