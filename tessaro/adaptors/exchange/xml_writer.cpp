/*
 * Writes XML through a stack of open tags and a state that tells where the output stands. OpenTag
 * normally only pushes; the first attribute, text, raw piece or comment makes Flush write the
 * waiting tags, outermost first. CloseTop then ends a written tag or drops an unwritten one. For
 * OpenTag a, OpenTag b, AddText "x" and two CloseTag calls the output is "<a><b>x</b></a>";
 * without the text it is empty. Attribute values and text pass through WriteEscaped, while names
 * and raw text go out as given.
 */
#include "tessaro/adaptors/exchange/xml_writer.h"

#include "platform/text/unicode_units.h"
#include "tessaro/adaptors/exchange/byte_buffer.h"

#include <stdexcept>

namespace {

std::string Qualify(std::string_view name, std::string_view prefix) {
    if (prefix.empty())
        return std::string(name);
    std::string qualified(prefix);
    qualified += ':';
    qualified += name;
    return qualified;
}

const char* EntityOf(char32_t c) {
    switch (c) {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    case '\'':
        return "&apos;";
    case '"':
        return "&quot;";
    default:
        return nullptr;
    }
}

// XML 1.0 cannot hold these even as character references; mail from other
// programs may carry them, and one would make the whole request unreadable.
bool IsForbiddenInXml(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

} // namespace

XmlWriter::XmlWriter() : output_(std::make_unique<EwsByteBuffer>()) {}

// Defined here, where EwsByteBuffer is complete, as the unique_ptr must be able to delete it.
XmlWriter::~XmlWriter() = default;

void XmlWriter::SetDefaultPrefix(std::string_view prefix) {
    // Tags opened earlier keep their old prefix, so closing one by name after a change needs the
    // overload that takes a prefix.
    defaultPrefix_ = prefix;
}

void XmlWriter::Write(std::string_view bytes) {
    output_->AppendString(bytes);
}

// Bytes from 0x80 up pass unchanged, so narrow text must already be in the document's encoding.
void XmlWriter::WriteEscaped(std::string_view text) {
    for (char c : text) {
        if (IsForbiddenInXml(static_cast<unsigned char>(c)))
            continue;
        if (const char* entity = EntityOf(static_cast<unsigned char>(c)))
            Write(entity);
        else
            output_->AppendByte(static_cast<unsigned char>(c));
    }
}

void XmlWriter::WriteEscaped(std::u16string_view text) {
    std::size_t position = 0;
    while (position < text.size()) {
        const auto unit = platform::unicode::DecodeUtf16At(text, position);
        if (!unit.wellFormed)
            throw std::runtime_error("UTF8 conversion error");
        // Moved on before the skip below, which would otherwise loop on the same character.
        position += unit.length;
        if (IsForbiddenInXml(unit.codePoint))
            continue;
        if (const char* entity = EntityOf(unit.codePoint)) {
            Write(entity);
            continue;
        }
        std::string bytes;
        platform::unicode::AppendUtf8(bytes, unit.codePoint);
        Write(bytes);
    }
}

// Ends the start tag still pending, then writes the unwritten ones. completeLast says whether the
// innermost gets its ">": text needs it, attributes do not. With a and b waiting, Flush(false)
// gives "<a><b" and Flush(true) gives "<a><b>".
void XmlWriter::Flush(bool completeLast) {
    if (state_ == State::StartTagOpen || state_ == State::InAttributes) {
        Write(">");
        state_ = State::InContent;
    }
    for (std::size_t index = 0; index < tags_.size(); ++index) {
        Tag& tag = tags_[index];
        if (tag.written)
            continue;
        Write("<");
        Write(tag.name);
        if (index + 1 < tags_.size() || completeLast)
            Write(">");
        tag.written = true;
    }
}

void XmlWriter::OpenTag(std::string_view name, bool eager) {
    OpenTag(name, defaultPrefix_, eager);
}

void XmlWriter::OpenTag(std::string_view name, std::string_view prefix, bool eager) {
    if (name.empty())
        throw std::invalid_argument("Empty tags are not allowed");
    tags_.push_back(Tag{Qualify(name, prefix), false});
    if (!eager)
        return;
    Flush(false);
    state_ = State::StartTagOpen;
}

void XmlWriter::CloseTop() {
    Tag& top = tags_.back();
    if (top.written) {
        if (state_ == State::StartTagOpen || state_ == State::InAttributes) {
            Write("/>");
        } else {
            Write("</");
            Write(top.name);
            Write(">");
        }
        tags_.pop_back();
        // The parent of a written tag is itself written, so TopLevel is reached only when the
        // stack is empty.
        state_ = !tags_.empty() && tags_.back().written ? State::InContent : State::TopLevel;
        return;
    }
    // The state stays as it was: a parent open in its attributes can still end as "/>".
    tags_.pop_back();
}

void XmlWriter::CloseTag() {
    if (tags_.empty())
        throw std::runtime_error("No tags are open");
    CloseTop();
}

void XmlWriter::CloseTag(std::string_view name, bool collapse) {
    CloseTag(name, defaultPrefix_, collapse);
}

void XmlWriter::CloseTag(std::string_view name, std::string_view prefix, bool collapse) {
    if (tags_.empty())
        throw std::runtime_error("No tags are open");
    if (collapse && name.empty())
        throw std::invalid_argument("Tag name is required to collapse");
    const std::string qualified = name.empty() ? std::string() : Qualify(name, prefix);
    if (!collapse) {
        if (!qualified.empty() && qualified != tags_.back().name)
            throw std::invalid_argument("Tag name mismatch: [%s vs %s]");
        CloseTop();
        return;
    }
    // Closes inner tags up to and including the named one: with a, b and c open, collapsing to b
    // leaves a. If no tag has the name, the whole stack is closed without an error.
    while (!tags_.empty()) {
        const bool last = tags_.back().name == qualified;
        CloseTop();
        if (last)
            return;
    }
}

void XmlWriter::CloseAllTags() {
    while (!tags_.empty())
        CloseTag();
}

// Ends a start tag still open for attributes and begins the attribute's value.
void XmlWriter::OpenAttribute(std::string_view name) {
    if (tags_.empty())
        throw std::runtime_error("No tag open to place attribute [%s]");
    // If the top tag is unwritten, InAttributes belongs to an outer element, whose start tag Flush
    // must end first.
    if (!tags_.back().written || state_ != State::InAttributes) {
        Flush(false);
        state_ = State::InAttributes;
    }
    Write(" ");
    Write(name);
    Write("=\"");
}

// False when an empty text is to be left out.
bool XmlWriter::OpenText(bool empty, bool skipEmpty) {
    if (tags_.empty())
        throw std::runtime_error("No tag open to place text '%s...'");
    // Tested before Flush, so an empty text leaves a waiting element unwritten; with skipEmpty
    // false it comes out as "<a></a>".
    if (skipEmpty && empty)
        return false;
    if (!tags_.back().written || state_ != State::InContent) {
        Flush(true);
        state_ = State::InContent;
    }
    return true;
}

void XmlWriter::AddAttribute(std::string_view name, std::string_view value) {
    OpenAttribute(name);
    WriteEscaped(value);
    Write("\"");
}

void XmlWriter::AddAttribute(std::string_view name, std::u16string_view value) {
    OpenAttribute(name);
    WriteEscaped(value);
    Write("\"");
}

void XmlWriter::AddText(std::string_view text, bool skipEmpty) {
    if (OpenText(text.empty(), skipEmpty))
        WriteEscaped(text);
}

void XmlWriter::AddText(std::u16string_view text, bool skipEmpty) {
    if (OpenText(text.empty(), skipEmpty))
        WriteEscaped(text);
}

// Needs no open tag and escapes nothing, so the caller supplies finished markup. Even an empty
// text brings out the waiting tags.
void XmlWriter::AddRaw(std::string_view text) {
    if (!tags_.empty() && (!tags_.back().written || state_ != State::InContent)) {
        Flush(true);
        state_ = State::InContent;
    }
    Write(text);
}

void XmlWriter::AddComment(std::u16string_view text) {
    if (!tags_.empty() && (!tags_.back().written || state_ != State::InContent)) {
        Flush(true);
        state_ = State::InContent;
    }
    Write("<!--");
    WriteEscaped(text);
    // "--->" would end the comment badly.
    if (!text.empty() && text.back() == u'-')
        Write(" ");
    Write("-->");
}

void XmlWriter::WriteBom() {
    if (state_ != State::Initial)
        return;
    // The state is left at Initial, so a declaration may follow.
    Write("\xEF\xBB\xBF");
}

void XmlWriter::WriteDeclaration(std::string_view version, std::string_view encoding, bool standalone) {
    if (state_ != State::Initial)
        return;
    Write("<?xml version=\"");
    Write(version);
    Write("\"");
    // The encoding is only named here; wide text is converted to UTF-8 whatever it says.
    if (!encoding.empty()) {
        Write(" encoding=\"");
        Write(encoding);
        Write("\"");
    }
    Write(standalone ? " standalone=\"yes\"" : " standalone=\"no\"");
    Write("?>");
    state_ = State::TopLevel;
}

std::string XmlWriter::GetXml() {
    CloseAllTags();
    return output_->ToString();
}

void XmlWriter::Reset() {
    tags_.clear();
    output_->Free();
    state_ = State::Initial;
    // The default prefix goes too and has to be set again.
    defaultPrefix_.clear();
}
