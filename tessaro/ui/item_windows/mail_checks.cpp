/*
 * Decides whether a mail may go out, words sizes and line breaks for display, and writes temporary
 * view files. The two checks reach the user only through the function they are given, so they run
 * without a window. Each written file is entered in one list for the whole process, guarded by a
 * mutex, which RemoveHtmlViewFiles works through and empties.
 */
#include "tessaro/ui/item_windows/mail_checks.h"

#include "platform/text/encoding.h"
#include "platform/text/format.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/internet/smtp_pop_translator.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/dest_item.h"
#include "tessaro/items/mail_item.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>

namespace {

// The value of IDYES, which the AskUser function has to return for consent.
constexpr int Yes = 6;

std::mutex& WrittenLock() {
    static std::mutex lock;
    return lock;
}

// Touch this list only while holding WrittenLock. Both live inside functions, so they are built on
// first use, whatever the order of start-up.
std::vector<std::filesystem::path>& Written() {
    static std::vector<std::filesystem::path> files;
    return files;
}

} // namespace

// A mail without recipients passes with 0; CodeNoRecipient is not raised here.
int CheckRecipients(const tvnItem::CMailItem& mail, const AskUser& ask) {
    for (const tvnItem::CDestItem& recipient : mail.GetcTo()) {
        const std::u16string& address = recipient.GetcAdress();
        if (address.empty())
            return CodeEmptyAddress;
        // The validator answers 0 for a good address.
        if (CSMTPPOPTranslator::EmailValidator(address) == 0)
            continue;
        // Yes accepts only this address: the loop goes on, and an empty address further down still
        // stops the check.
        if (ask(address + u": " + GetLocalizedString(1591)) != Yes)
            return CodeInvalidRecipient;
    }
    return 0;
}

int CheckAttachmentSize(const tvnItem::CMailItem& mail, const AskUser& ask) {
    std::vector<tvnItem::CAttachedItem> attachments;
    mail.GetcAttachedFiles(attachments);
    std::uint64_t total = 0;
    for (const tvnItem::CAttachedItem& attachment : attachments)
        total += attachment.GetcSize();
    // Exactly 2097152 bytes still pass without a question.
    if (total <= LargeMailBytes)
        return 0;
    // The 2 is the number of megabytes put into the message and has to follow LargeMailBytes if
    // that changes.
    return ask(platform::Format(GetLocalizedString(1592), 2)) == Yes ? 0 : 1;
}

// Rounds to the nearest unit with an exact half going down: 1536 bytes give 1 and 1537 give 2. The
// unit is chosen before rounding, so 1048575 bytes read as 1024 kilobytes, not 1 megabyte.
// Comparing the remainder avoids adding half a unit to bytes, which could overflow.
std::u16string FormatSize(std::uint64_t bytes, const std::u16string& byteUnit, const std::u16string& kiloUnit,
                          const std::u16string& megaUnit) {
    std::uint64_t value = bytes;
    const std::u16string* unit = &byteUnit;
    if (bytes >= 1048576) {
        value = bytes / 1048576 + (bytes % 1048576 > 524288 ? 1 : 0);
        unit = &megaUnit;
    } else if (bytes >= 1024) {
        value = bytes / 1024 + (bytes % 1024 > 512 ? 1 : 0);
        unit = &kiloUnit;
    }
    return platform::Format(u"%I64u ", value) + *unit;
}

std::u16string WithCarriageReturns(const std::u16string& text) {
    std::u16string shown;
    shown.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks back in the source text, so an existing CR LF stays a single break and two bare
        // line feeds become two pairs.
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            shown.push_back(u'\r');
        shown.push_back(text[i]);
    }
    return shown;
}

std::filesystem::path WriteHtmlViewFile(const std::filesystem::path& folder, const std::u16string& html,
                                        std::uint32_t now) {
    if (html.empty() || folder.empty())
        return {};
    char name[32];
    std::snprintf(name, sizeof name, "tempHTML%.08x", now);
    std::error_code error;
    // The error is not examined: if the folder is missing, the stream below fails to open and the
    // empty path is returned.
    std::filesystem::create_directories(folder, error);
    // Never through a link or over a file already there (a second view in the same second).
    std::filesystem::path path = folder / (std::string(name) + ".html");
    // symlink_status looks at the link itself, so even a link to a missing file counts as taken.
    // The first alternative name ends in _2.
    for (int number = 2; std::filesystem::exists(std::filesystem::symlink_status(path, error)); ++number)
        path = folder / (std::string(name) + "_" + std::to_string(number) + ".html");
    // First in the file: a browser takes the first declaration, and the body may
    // still declare the charset the mail was sent in.
    const std::string bytes = "<meta charset=\"utf-8\">\n" + platform::Utf16ToUtf8(html);
    {
        // The inner block closes the stream, so the content is written out before the caller gets
        // the path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return {};
    }
    RemoveAtExit(path);
    return path;
}

void RemoveAtExit(const std::filesystem::path& path) {
    // The mutex is not recursive, so WriteHtmlViewFile must not hold it when it calls this.
    std::lock_guard guard(WrittenLock());
    Written().push_back(path);
}

int RemoveHtmlViewFiles() {
    std::lock_guard guard(WrittenLock());
    int removed = 0;
    for (const std::filesystem::path& path : Written()) {
        std::error_code error;
        // A file that is already gone or cannot be removed is not counted and does not stop the
        // loop.
        if (std::filesystem::remove(path, error))
            ++removed;
    }
    Written().clear();
    return removed;
}
