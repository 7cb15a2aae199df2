/*
 * Builds one XML document from calls made in document order: WriteBom and WriteDeclaration come
 * first, since they do nothing once the state has left Initial, then nested OpenTag and CloseTag
 * calls, with an element's attributes ahead of its text and children. GetXml closes what is open
 * and hands out the bytes. Reset drops the content and readies the writer for another document.
 */
#pragma once

// Streaming writer of the request bodies. Start tags are written lazily: an
// element reaches the output only when something is written inside it (or it
// is opened eagerly), so an element left empty leaves no trace. Misuse throws
// std::invalid_argument or std::runtime_error with fixed texts.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class EwsByteBuffer;

class XmlWriter {
public:
    XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;
    ~XmlWriter();

    void SetDefaultPrefix(std::string_view prefix);

    void OpenTag(std::string_view name, bool eager = false);
    // A prefix needs the third argument too: with two, a literal prefix converts to bool and
    // selects the overload above.
    void OpenTag(std::string_view name, std::string_view prefix, bool eager);
    void CloseTag();
    void CloseTag(std::string_view name, bool collapse = false);
    // With collapse false, an empty name closes the innermost tag unchecked, and a given one must
    // match it, prefix included.
    void CloseTag(std::string_view name, std::string_view prefix, bool collapse);
    void CloseAllTags();

    void AddAttribute(std::string_view name, std::string_view value);
    void AddAttribute(std::string_view name, std::u16string_view value);
    void AddText(std::string_view text, bool skipEmpty = true);
    void AddText(std::u16string_view text, bool skipEmpty = true);
    void AddRaw(std::string_view text);
    void AddComment(std::u16string_view text);

    void WriteBom();
    void WriteDeclaration(std::string_view version, std::string_view encoding, bool standalone);

    std::string GetXml();
    void Reset();

    // Overloads for literals, which would otherwise be ambiguous.
    void AddAttribute(std::string_view name, const char* value) { AddAttribute(name, std::string_view(value)); }
    void AddAttribute(std::string_view name, const std::string& value) { AddAttribute(name, std::string_view(value)); }
    void AddAttribute(std::string_view name, const char16_t* value) { AddAttribute(name, std::u16string_view(value)); }
    void AddAttribute(std::string_view name, const std::u16string& value) { AddAttribute(name, std::u16string_view(value)); }
    void AddText(const char* text, bool skipEmpty = true) { AddText(std::string_view(text), skipEmpty); }
    void AddText(const std::string& text, bool skipEmpty = true) { AddText(std::string_view(text), skipEmpty); }
    void AddText(const char16_t* text, bool skipEmpty = true) { AddText(std::u16string_view(text), skipEmpty); }
    void AddText(const std::u16string& text, bool skipEmpty = true) { AddText(std::u16string_view(text), skipEmpty); }

private:
    // Describes the output, not the stack: a lazily opened tag leaves it unchanged until Flush
    // runs.
    enum class State { Initial, TopLevel, StartTagOpen, InAttributes, InContent };
    struct Tag {
        std::string name;
        // Written tags lie below the unwritten ones, as Flush writes the whole stack.
        bool written = false;
    };

    void Flush(bool completeLast);
    void OpenAttribute(std::string_view name);
    bool OpenText(bool empty, bool skipEmpty);
    void Write(std::string_view bytes);
    void WriteEscaped(std::string_view text);
    void WriteEscaped(std::u16string_view text);
    void CloseTop();

    std::vector<Tag> tags_;
    // A pointer, so that this header needs only the forward declaration.
    std::unique_ptr<EwsByteBuffer> output_;
    std::string defaultPrefix_;
    State state_ = State::Initial;
};
