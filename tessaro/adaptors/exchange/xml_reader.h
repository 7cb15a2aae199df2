#pragma once

// A small pull reader for a subset of XML: each Read advances to the next
// declaration, start tag, empty-element tag, end tag or text. Characters are
// read one byte each (UTF-16 little-endian after its byte-order mark in a
// buffer); references are not decoded. Comments, CDATA, document types and
// processing instructions are outside the subset: Read fails on them and the
// reader is no longer valid.

#include <cstdint>
#include <map>
#include <string>

class EwsByteBuffer;

class XmlReader {
public:
    enum NodeKind { None = 0, Declaration = 1, StartTag = 5, EmptyElementTag = 6, EndTag = 7, Text = 8 };

    XmlReader() = default;
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;
    virtual ~XmlReader() = default;

    // Hooks with no use yet: they answer nothing.
    virtual int Reserved(int, int, int) { return 0; }
    virtual std::u16string ReservedText() { return {}; }

    // The text is copied; the size value is kept and not used.
    void SetInputString(const char* text, std::uint32_t size);
    // Read from the buffer's position to its end; the buffer must outlive the reading.
    void SetInputBuffer(EwsByteBuffer& buffer);

    bool Read();
    bool IsValid() const { return valid_; }
    int GetAttributeCount() const { return static_cast<int>(attributes_.size()); }
    std::string GetAttributeName(int index) const;
    std::u16string GetAttributeValue(int index);
    // A missing name reads as "" and is entered with that value.
    std::u16string GetAttributeValue(const std::string& name);
    std::u16string GetAttributeValue(const char* name) { return GetAttributeValue(std::string(name)); }
    bool HasAttribute(const std::string& name) const { return attributes_.count(name) != 0; }

    int kind = None;
    std::string name;
    std::u16string text;
    int elementCount = 0;
    std::string rootName;
    std::string version = "1.0";
    std::string encoding = "UTF-8";

private:
    char16_t Next();
    void PushBack(char16_t c) { pushedBack_ = c; }
    bool Fail();
    bool ReadStart();
    bool ReadDeclaration();
    bool ReadTag(char16_t first);
    bool ReadEndTag();
    bool ReadText(char16_t first);
    bool ReadAttributes(bool declaration);
    char16_t SkipBlanks();
    void ClearNode();

    std::map<std::string, std::u16string> attributes_;
    bool valid_ = false;
    bool started_ = false;
    std::string inputText_;
    std::size_t textPosition_ = 0;
    std::uint32_t inputSize_ = 0;
    EwsByteBuffer* inputBuffer_ = nullptr;
    bool wideInput_ = false;
    char16_t pushedBack_ = 0;
};
