#pragma once

// What the mail window checks before it sends, the size texts of its
// attachment list, and the file its View in HTML writes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tvnItem {
class CMailItem;
}

inline constexpr int CodeNoRecipient = 0x4010049;
inline constexpr int CodeEmptyAddress = 0x10049;
inline constexpr int CodeInvalidRecipient = 0x1004D;
inline constexpr std::uint64_t LargeMailBytes = 0x200000;

// Asks the user a question (message box, Yes and No) and answers the button.
using AskUser = std::function<int(const std::u16string& text)>;

// 0 when every recipient may be sent to: the first recipient without address
// stops the check with CodeEmptyAddress; an invalid address asks message 1591
// and anything but Yes stops with CodeInvalidRecipient.
int CheckRecipients(const tvnItem::CMailItem& mail, const AskUser& ask);
// 0 up to 2 MiB of attachments; above, message 1592 with 2, and 1 unless Yes.
int CheckAttachmentSize(const tvnItem::CMailItem& mail, const AskUser& ask);
// "2 KB", "1 MB", "900 Byte" (units given: French uses "Ko", "Mo", "octet").
std::u16string FormatSize(std::uint64_t bytes, const std::u16string& byteUnit, const std::u16string& kiloUnit,
                          const std::u16string& megaUnit);

// The text with every bare line feed made a carriage return and line feed, the
// line break an edit control shows (mail from Linux folders ends lines with LF).
std::u16string WithCarriageReturns(const std::u16string& text);

// Writes the HTML body as UTF-8 with a charset declaration into the folder as
// "tempHTML<8 hex digits of the time>.html"; the path, or empty on failure.
// The file is listed for RemoveHtmlViewFiles.
std::filesystem::path WriteHtmlViewFile(const std::filesystem::path& folder, const std::u16string& html,
                                        std::uint32_t now);
// A plain copy of stored data written for the user to view (an opened
// attachment): removed with the HTML views.
void RemoveAtExit(const std::filesystem::path& path);
// Removes the files WriteHtmlViewFile wrote and those given to RemoveAtExit
// (at the program's exit); answers how many.
int RemoveHtmlViewFiles();
