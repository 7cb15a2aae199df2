#pragma once

// The bridge between mail items and the mail protocols: writes the message
// text sent after DATA, hands received text to the raw-message decoder, types
// attachment files, checks and finds e-mail addresses, and reads SMTP and
// POP3 answer lines. Every operation is static.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvnItem {
class CMailItem;
class ISynchronizableItem;
} // namespace tvnItem

// An address that is not well formed, or that would break a header line.
inline constexpr int CodeInvalidAddress = 0x1004D;
// A value the message text cannot hold: an id that would break its header
// line, an importance other than low, normal or high.
inline constexpr int CodeBadMailField = 0x10004;
// The attachment file cannot be opened.
inline constexpr int CodeAttachmentNotOpened = 0x10011;
// A POP status line that is neither "+OK" nor "-ERR": the answers are out of
// step with the commands (a body line taken for a status after broken
// dot-stuffing, a peer speaking something else), so nothing more read on the
// connection can be trusted. It carries the connection flag (0x8000000).
inline constexpr int CodePopProtocolError = 0x8000000 | 0x10090;

// False when the text holds a CR, an LF, "<" or ">": such a value would end
// or reshape the header line (or the SMTP command) it is written into.
bool FitsInHeaderLine(std::u16string_view text);

class CSMTPPOPTranslator {
public:
    // Appends the message text to `out`: 0; CodeInvalidAddress or
    // CodeBadMailField (and nothing appended) when an address or the id could
    // break a header line; CodeBadMailField after the text when the importance
    // is none of 0, 1 and 2. A subject of exactly CR LF is emptied in the mail too.
    static int EncodeDATABuffer(tvnItem::CMailItem& mail, std::string& out);
    // RawConvert of the text: 0, or 0x10004 when the item is not a mail.
    static int DecodeDATABuffer(tvnItem::ISynchronizableItem& item, const std::string& text);
    // The content type of an attachment by its name's ending. 0.
    static int DecodeMIMEType(const std::string& fileName, std::string& contentType);
    // 0 when well formed (letters, digits, ".", "-", "_", one at-sign, a
    // dotted domain, a top-level part of 2 to 5 characters), else CodeInvalidAddress.
    static int EmailValidator(const std::u16string& address);
    // The well-formed addresses of the text, in text order, duplicates kept. 0.
    static int EmailExtractor(const std::u16string& text, std::vector<std::u16string>& addresses);
    // True when the character may not stand in an address.
    static bool CheckChar(char16_t character);
    // 0 when the character at the index may stand in an address part (no
    // at-sign); else `badIndex` gets the index and the result is CodeInvalidAddress.
    static int fVerif_Email(const std::u16string& text, std::size_t index, std::size_t& badIndex);
    // fVerif_Email over the whole text: 0, or CodeInvalidAddress for the first failure.
    static int Verif_Email(const std::u16string& text, std::size_t& badIndex);
    // The reply code: the first digits (at most 3) before the first blank; 0 without.
    static int AnalyseSMTPAnswer(const std::string& line);
    // 0 for a line starting with "+OK" (RFC 1939), -1 for one starting with
    // "-", CodePopProtocolError for anything else.
    static int AnalysePOPAnswer(const std::string& line);
};

class CSMTPPOPDB {
public:
    // "+OK <count> <size>": 0 with the count set; 1 (count untouched) otherwise.
    static int AnalysePOPAnswer_STAT(const std::string& line, int& count);
};

// Adds the file as an attachment "Attachment_<n>" named `name`. 0, or
// CodeAttachmentNotOpened (the mail unchanged) when the file cannot be opened.
int AttachFileToMail(const std::u16string& name, const std::u16string& path,
                     tvnItem::CMailItem& mail);

// The file's bytes in the escaped form attachments keep, and its size. 0 or
// CodeAttachmentNotOpened.
int ReadFileForAttachment(const std::u16string& path, std::string& escaped, std::uint64_t& size);

// A process-wide count starting at 0, without a lock.
int GetTranslatorCounter();
int NextTranslatorCounter();
