/*
 * Turns characters into nodes one Read at a time, without building a tree. Next supplies
 * characters from a copied string or a buffer, with one slot for a character given back; the Read
 * helpers consume one node each and fill the public fields. The first Read goes through ReadStart,
 * which finds the first "<" and settles the character width. A zero character means the end of
 * input throughout. A syntax failure clears valid_, after which Read keeps returning false.
 */
#include "tessaro/adaptors/exchange/xml_reader.h"

#include "tessaro/adaptors/exchange/byte_buffer.h"

#include <iterator>

namespace {

bool IsBlank(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

bool IsNameStart(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u':' || c == u'_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF);
}

} // namespace

void XmlReader::SetInputString(const char* text, std::uint32_t size) {
    // The first queued text is the whole input, up to its terminating NUL.
    inputText_ = text ? text : "";
    // Only the source changes here; started_ and valid_ keep their values, so ReadStart runs once
    // per reader, not once per input.
    textPosition_ = 0;
    inputSize_ = size;
    inputBuffer_ = nullptr;
    wideInput_ = false;
    pushedBack_ = 0;
}

void XmlReader::SetInputBuffer(EwsByteBuffer& buffer) {
    inputBuffer_ = &buffer;
    inputText_.clear();
    wideInput_ = false;
    pushedBack_ = 0;
}

char16_t XmlReader::Next() {
    // Zero marks the slot as free, so giving back the end of input stores nothing and the next
    // call meets the end again.
    if (pushedBack_) {
        const char16_t c = pushedBack_;
        pushedBack_ = 0;
        return c;
    }
    if (!inputBuffer_)
        return textPosition_ < inputText_.size() ? static_cast<unsigned char>(inputText_[textPosition_++]) : 0;
    if (inputBuffer_->AtEnd())
        return 0;
    if (!wideInput_)
        return inputBuffer_->ReadByte();
    if (inputBuffer_->GetRemaining() < 2) {
        // A lone last byte cannot form a UTF-16 unit; it is consumed and reads as the end.
        inputBuffer_->Skip(1);
        return 0;
    }
    return inputBuffer_->ReadInt16();
}

bool XmlReader::Fail() {
    valid_ = false;
    return false;
}

void XmlReader::ClearNode() {
    kind = None;
    name.clear();
    text.clear();
    attributes_.clear();
}

char16_t XmlReader::SkipBlanks() {
    char16_t c = Next();
    while (IsBlank(c))
        c = Next();
    return c;
}

// Blanks before a node are dropped, so "<a>  hi</a>" gives the text "hi" and blanks between tags
// give no node. At a normal end it returns false with valid_ still true, which tells the end from
// a failure. End tags are not matched with start tags.
bool XmlReader::Read() {
    if (!started_)
        return ReadStart();
    if (!valid_)
        return false;
    const char16_t c = SkipBlanks();
    if (c == 0) {
        // The input ended between nodes.
        ClearNode();
        return false;
    }
    if (c != u'<')
        return ReadText(c);
    const char16_t second = Next();
    if (second == u'/')
        return ReadEndTag();
    return ReadTag(second);
}

bool XmlReader::ReadStart() {
    started_ = true;
    char16_t c = Next();
    for (; c != 0 && c != u'<'; c = Next()) {
        // Looks for the mark FF FE amid the skipped text. The byte after FF is given back when it
        // is not FE, so FF FF FE is still recognised.
        if (c != 0xFF)
            continue;
        const char16_t second = Next();
        if (second != 0xFE) {
            PushBack(second);
            continue;
        }
        // A text input ends at the mark; a buffer goes on two bytes a character.
        if (!inputBuffer_)
            return Fail();
        wideInput_ = true;
        c = Next();
        if (c != u'<')
            return Fail();
        break;
    }
    if (c == 0)
        return Fail();
    valid_ = true;
    const char16_t second = Next();
    if (second != u'?')
        return ReadTag(second);
    const char* const rest = "xml";
    for (const char* expected = rest; *expected; ++expected) {
        if (Next() != static_cast<char16_t>(*expected))
            return Fail();
    }
    return ReadDeclaration();
}

bool XmlReader::ReadDeclaration() {
    ClearNode();
    if (!ReadAttributes(true))
        return Fail();
    // After "?" everything up to ">" is skipped.
    for (char16_t c = Next(); c != u'>'; c = Next()) {
        if (c == 0)
            return Fail();
    }
    kind = Declaration;
    return true;
}

// Returns false on bad syntax and leaves Fail to the caller. A declaration ends at "?" and needs
// at least one attribute, with version first; a tag's "/" or ">" is given back because ReadTag
// decides the kind from it.
bool XmlReader::ReadAttributes(bool declaration) {
    bool first = true;
    for (;;) {
        char16_t c = SkipBlanks();
        if (declaration && c == u'?')
            return !first;
        if (!declaration && (c == u'>' || c == u'/')) {
            PushBack(c);
            return true;
        }
        if (!IsNameStart(c))
            return false;
        std::string attributeName;
        for (; c != 0 && !IsBlank(c) && c != u'='; c = Next())
            attributeName += static_cast<char>(c & 0xFF);
        if (IsBlank(c))
            c = SkipBlanks();
        if (c != u'=')
            return false;
        const char16_t quote = SkipBlanks();
        if (quote != u'"' && quote != u'\'')
            return false;
        std::u16string value;
        for (c = Next(); c != quote; c = Next()) {
            if (c == 0)
                return false;
            value += c;
        }
        if (!declaration) {
            attributes_[attributeName] = value;
            continue;
        }
        std::string narrow;
        for (char16_t unit : value)
            narrow += static_cast<char>(unit & 0xFF);
        if (first && attributeName != "version")
            return false;
        // The encoding is only recorded; Next does not consult it.
        if (attributeName == "version")
            version = narrow;
        else if (attributeName == "encoding")
            encoding = narrow;
        else if (attributeName != "standalone")
            return false;
        first = false;
    }
}

// For "<a/>" the "/" ends the name, is given back, stops ReadAttributes and is read again here,
// where ">" must follow.
bool XmlReader::ReadTag(char16_t first) {
    if (!IsNameStart(first))
        return Fail();
    ClearNode();
    char16_t c = first;
    for (; c != 0 && !IsBlank(c) && c != u'/' && c != u'>'; c = Next())
        name += static_cast<char>(c & 0xFF);
    if (c == 0)
        return Fail();
    PushBack(c);
    if (!ReadAttributes(false))
        return Fail();
    c = Next();
    if (c == u'/') {
        if (Next() != u'>')
            return Fail();
        kind = EmptyElementTag;
    } else {
        kind = StartTag;
    }
    // Start and empty-element tags both count, and the first of them is the root.
    if (elementCount++ == 0)
        rootName = name;
    return true;
}

bool XmlReader::ReadEndTag() {
    ClearNode();
    for (char16_t c = Next(); c != u'>'; c = Next()) {
        if (c == 0)
            return Fail();
        // Blanks stay in the name: "</x y>" gives "x y".
        name += static_cast<char>(c & 0xFF);
    }
    kind = EndTag;
    return true;
}

bool XmlReader::ReadText(char16_t first) {
    ClearNode();
    char16_t c = first;
    for (; c != 0 && c != u'<'; c = Next())
        text += c;
    // Text must be ended by "<", so input that stops inside text is a failure.
    if (c == 0)
        return Fail();
    PushBack(c);
    kind = Text;
    return true;
}

std::string XmlReader::GetAttributeName(int index) const {
    if (index < 0 || index >= GetAttributeCount())
        return {};
    return std::next(attributes_.begin(), index)->first;
}

std::u16string XmlReader::GetAttributeValue(int index) {
    if (index < 0 || index >= GetAttributeCount())
        return {};
    return std::next(attributes_.begin(), index)->second;
}

std::u16string XmlReader::GetAttributeValue(const std::string& attributeName) {
    // Entering a missing name raises the count and can shift the indexes of names after it.
    return attributes_[attributeName];
}
