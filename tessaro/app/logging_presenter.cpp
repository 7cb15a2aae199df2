/*
 * Turns warnings and questions into single log lines and answers them without waiting for anyone.
 * WarnUser looks up the text for a code and passes it to ShowMessage, which writes the line and
 * returns the default button. Once the application's state is 1 or 2, ShowMessage returns 8
 * instead and logs nothing.
 */
#include "tessaro/app/logging_presenter.h"

#include "platform/text/encoding.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/ressource_allocator.h"

#include <cstdio>
#include <ostream>

namespace {

constexpr int ButtonOk = 1;
constexpr int ButtonYes = 6;
constexpr int EndedByExit = 8;
constexpr int ModeYesNoCancel = 3;
constexpr int ModeYesNo = 4;

// One line per message: the box's line breaks would split it.
std::string OneLine(const std::u16string& text) {
    std::string line = platform::Utf16ToUtf8(text);
    std::string joined;
    for (char c : line) {
        // Dropping the carriage return makes "a\r\nb" come out as "a b", with one space rather
        // than two.
        if (c == '\r')
            continue;
        joined.push_back(c == '\n' ? ' ' : c);
    }
    return joined;
}

} // namespace

LoggingPresenter::LoggingPresenter(std::ostream& log) : cLog(log) {}

int LoggingPresenter::DefaultButton(int mode) {
    return mode == ModeYesNo || mode == ModeYesNoCancel ? ButtonYes : ButtonOk;
}

int LoggingPresenter::WarnUser(int code, int mode) {
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "0x%08x", static_cast<unsigned>(code));
    RessourceAllocator* texts = GetLocalizedAllocator();
    // Without an allocator the message is empty, but the line still carries the code.
    const std::u16string message = texts != nullptr ? texts->GetErrorText(code) : std::u16string();
    const int answer = ShowMessage(message, platform::Utf8ToUtf16(codeText), mode, 1, 0);
    // The codes that end the program end it here too.
    const int low = code & 0x1FFFF;
    // The mask keeps the low 17 bits, so 0x2000D gives 13 and requests the exit. The request
    // follows ShowMessage, which may stay silent once the state changes.
    if ((low == 13 || low == 21) && GetApplication() != nullptr)
        GetApplication()->RequestExit();
    return answer;
}

int LoggingPresenter::ShowMessage(const std::u16string& message, const std::u16string& codeText, int mode, int,
                                  int) {
    if (IApplication* application = GetApplication();
        application != nullptr && (application->GetState() == 1 || application->GetState() == 2))
        return EndedByExit;
    const int answer = DefaultButton(mode);
    // Held until return, so lines from several threads don't mix.
    std::lock_guard guard(cLock);
    cLog << "[message] " << OneLine(message);
    if (!codeText.empty())
        cLog << " (" << OneLine(codeText) << ")";
    // Mode 0 logs no answer, though the caller still gets 1.
    if (mode != 0)
        cLog << " -> " << (answer == ButtonYes ? "Yes" : "OK");
    cLog << std::endl;
    return answer;
}
