/*
 * Turns numeric result codes, message ids and lists of mail-server results into display text, and
 * holds the one registered provider. GetErrorText splits a code into its low 17 result bits and
 * the context bits above, then passes one ErrorText through a fixed sequence of steps that add to
 * the text, replace it or mark it as chosen, which closes the context steps that check for it.
 * GetErrorReport goes through the virtual GetErrorText, so a provider's class decides the wording
 * while the layout stays in the base.
 */
#include "tessaro/app_services/ressource_allocator.h"

#include "tessaro/app_services/localization.h"

#include "platform/text/encoding.h"

#include <algorithm>
#include <initializer_list>

namespace {

std::unique_ptr<RessourceAllocator>& Registered() {
    static std::unique_ptr<RessourceAllocator> provider;
    return provider;
}

constexpr int ResultBits = 0x1FFFF;

// The text under construction: catalogue texts are added or set, and the first step
// that settles the meaning ends the steps that only apply while nothing is chosen.
class ErrorText {
public:
    void Add(int messageId, bool lineBreak = false) {
        text_ += LoadCatalogueString(messageId);
        if (lineBreak)
            text_ += u"\r\n";
    }
    void Set(int messageId, bool lineBreak = false) {
        text_.clear();
        Add(messageId, lineBreak);
    }
    // Independent of whether there is text: 0x100A2 is chosen with none, so the context steps are
    // skipped and GetErrorText ends on 1302.
    void Choose() { chosen_ = true; }
    bool Chosen() const { return chosen_; }
    std::u16string Take() { return std::move(text_); }
    bool Empty() const { return text_.empty(); }

private:
    std::u16string text_;
    bool chosen_ = false;
};

bool IsOneOf(int value, std::initializer_list<int> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

void ExactResultCode(int r, ErrorText& text) {
    switch (r) {
    case 0: text.Add(1303); break;
    case 0x1005D: text.Add(105); break;
    case 0x1005F: text.Add(69); break;
    case 0x10059: text.Set(905); break;
    case 0x10068: text.Set(112); break;
    case 0x10097: text.Set(72); break;
    case 0x100A2: break;
    case 0x100BF: text.Set(1651); break;
    // Returning before Choose leaves the contexts free to describe the code.
    default: return;
    }
    text.Choose();
}

void StoreFileContext(int r, ErrorText& text) {
    if (r == 0x10010)
        text.Add(116, true);
    else if (r == 0x100E0)
        text.Add(69);
    // Chosen even when neither code matched, so a store-file bit keeps the later contexts out:
    // 0x10001 with it gets no text here and ends on 1302.
    text.Choose();
}

// Does not choose, so a drive or mail context in the same code appends its own text: 0x10015 with
// the data-source and drive bits gives 97, CR LF, 257, CR LF.
void DataSourceContext(int r, ErrorText& text) {
    if (r == 0x10015 || r == 0x10016) {
        text.Add(97, true);
    } else if (r >= 0x10017 && r <= 0x1001C) {
        text.Add(88, true);
        text.Add(89, true);
    } else {
        text.Add(88, true);
    }
}

void DriveContext(int r, ErrorText& text) {
    if (r == 5 || r == 6) {
        // Another instance holds the store: it is whole, and the advice to
        // reset it would wipe the drive.
        text.Add(73, true);
    } else if (IsOneOf(r, {7, 8, 11, 14, 15, 16, 17, 23})) {
        text.Add(80, true);
        text.Add(73, true);
    } else if (r == 10) {
        text.Add(81, true);
        text.Choose();
    } else if (r == 13) {
        text.Add(258, true);
    } else if (r == 18) {
        text.Add(82);
    } else if (r == 0x1000E) {
        text.Set(901, true);
    } else if (r == 0x10010) {
        text.Add(115);
    } else if (r == 0x1005C) {
        text.Add(114);
    } else if (r == 0x1006A) {
        text.Add(1351);
    } else {
        text.Add(257, true);
    }
    // Runs after the chain because 13 and 21 take a second text on a new line: 13 gives 258, CR
    // LF, 8, while 21 has no branch of its own and gives 257, CR LF, 8.
    if (r == 13 || r == 21)
        text.Add(8);
}

// Connection failures of a mail account, by what its user can do about them: the server
// name, the server itself (or its certificate), the network. The general error the other
// codes get stays in English in several languages, and says nothing of the cause.
int PopConnectionMessage(int r) {
    switch (r) {
    case 11001:
    case 0x100A1: return 1384;
    case 0x10068:
    case 0x10083:
    case 0x10086:
    case 0x10087:
    case 0x10088:
    case 0x10089:
    case 0x1008C: return 1382;
    case 0x10052:
    case 0x10097:
    case 10053:
    case 10054:
    case 10060: return 72;
    default: return 0;
    }
}

void PopAccountContext(int r, ErrorText& text) {
    const int connection = PopConnectionMessage(r);
    text.Add(connection != 0 ? connection
             : r == 0x1006A  ? 1351
             : r == 0x1000E  ? 1363
                             : 259);
    text.Choose();
}

void SmtpContext(int r, ErrorText& text) {
    text.Add(r == 0x10047   ? 103
             : r == 0x10048 ? 102
             : r == 0x10049 ? 104
             : r == 0x1004C ? 1384
                            : 72);
    text.Choose();
}

void WholeCode(int code, ErrorText& text) {
    static constexpr std::pair<int, int> messages[] = {
        {5, 4663},      {0x1003F, 4662}, {0x10081, 152},  {0x1008D, 1618},
        {0x100A8, 902}, {0x100C9, 1795}, {0x100D0, 72},   {0x100D1, 1845}};
    // The whole code is compared, context bits included, so 5 alone gives 4663 while 5 with the
    // drive bit keeps the text of DriveContext.
    for (const auto& [whole, message] : messages) {
        if (code == whole)
            text.Set(message);
    }
}

} // namespace

std::u16string RessourceAllocator::GetMessageText(int) {
    return {};
}

std::u16string RessourceAllocator::GetErrorReport(const std::vector<ServerResult>& results) {
    std::string report;
    for (const ServerResult& result : results) {
        report += result.name;
        report += ": ";
        // Brought to the 8-bit code page of the name and answer, so that all three share one
        // buffer, converted back once at the end.
        report += platform::Utf16ToWindows1252(GetErrorText(result.code));
        report += "\r\n";
        if (result.answer.empty()) {
            report += "\r\n";
            continue;
        }
        report += "The server said:\r\n";
        report += result.answer;
        report += "\r\n";
    }
    return platform::Windows1252ToUtf16(report);
}

std::u16string RessourceAllocator::GetErrorText(int) {
    return {};
}

std::u16string RessourceAllocator::GetAddressBookFolderName() {
    return u"Address Book";
}

std::u16string RessourceAllocator::GetSharedContactsFolderName() {
    return u"Contacts partagés";
}

std::u16string LocalizedAllocator::GetMessageText(int messageId) {
    return LoadCatalogueString(messageId);
}

std::u16string LocalizedAllocator::GetErrorText(int code) {
    const int r = code & ResultBits;
    ErrorText text;
    // A mail server that refuses the connection is not the online service's authentication
    // server: the mail contexts below name it.
    const bool mailServer = (code & (ErrorContextPopAccount | ErrorContextSmtp)) != 0;
    // Otherwise ExactResultCode would choose 112 and neither mail context would run; this way
    // 0x10068 gives 1382 for a POP account and 72 for SMTP.
    if (!(mailServer && r == 0x10068))
        ExactResultCode(r, text);
    // Replaces even a chosen text: result 0 with this bit first gets 1303, then only 260.
    if (code & ErrorContextAddressBook) {
        text.Set(260);
        text.Choose();
    }
    if ((code & ErrorContextItemSync) && (r == 0x10038 || r == 0x10026)) {
        text.Set(71);
        text.Choose();
    }
    // Does not look at Chosen, so 117 can follow a text already settled, as after 260 for an
    // address-book code.
    if (r == 0x10011) {
        text.Add(117);
        text.Choose();
    }
    if ((code & ErrorContextStoreFile) && !text.Chosen())
        StoreFileContext(r, text);
    if ((code & ErrorContextItemSync) && !text.Chosen())
        text.Add(105, true);
    if ((code & ErrorContextDataSource) && !text.Chosen())
        DataSourceContext(r, text);
    if ((code & ErrorContextDrive) && !text.Chosen())
        DriveContext(r, text);
    // Must come before the SMTP step: a code can carry both bits, and Choose in PopAccountContext
    // then keeps SmtpContext from appending a second text. With both, 0x1000E gives 1363 alone.
    if ((code & ErrorContextPopAccount) && !text.Chosen())
        PopAccountContext(r, text);
    if ((code & ErrorContextSmtp) && !text.Chosen())
        SmtpContext(r, text);
    WholeCode(code, text);
    if (text.Empty())
        text.Set(1302);
    return text.Take();
}

std::u16string LocalizedAllocator::GetAddressBookFolderName() {
    return LoadCatalogueString(1593);
}

std::u16string LocalizedAllocator::GetSharedContactsFolderName() {
    return LoadCatalogueString(1600);
}

// Takes ownership in either case: a refused provider is destroyed with the parameter. A null
// provider returns 0 and leaves the place free.
int RegisterLocalizedAllocator(std::unique_ptr<RessourceAllocator> provider) {
    if (Registered())
        return AllocatorAlreadyRegistered;
    Registered() = std::move(provider);
    return 0;
}

// The pointer is borrowed and dangles once ReleaseLocalizedAllocator has run.
RessourceAllocator* GetLocalizedAllocator() {
    return Registered().get();
}

void ReleaseLocalizedAllocator() {
    Registered().reset();
}
