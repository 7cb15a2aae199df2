/*
 * Sets up a parent window whose log handler sorts what child controls send it, and offers helpers
 * that create controls and read back their commands, text and drawing. The handler files WM_NOTIFY
 * codes in two lists and passes the message on to the test's own callbacks; WM_COMMAND stays in
 * the log, where Commands looks it up.
 */
#include "platform/ui/controls/test_support/control_fixture.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

namespace platform::testing {

ControlFixture::ControlFixture() {
    // Installed before the parent exists, so messages sent during its creation already pass
    // through it.
    log.handler = [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_NOTIFY) {
            auto& header = *reinterpret_cast<NMHDR*>(lParam);
            // NMHDR is the head of a larger structure; the code tells which one, so the cast is
            // made for custom draw alone.
            if (header.code == NM_CUSTOMDRAW)
                drawStages.push_back(reinterpret_cast<NMCUSTOMDRAW&>(header).dwDrawStage);
            else
                notifyCodes.push_back(header.code);
            // Without a callback the answer is 0, which for custom draw means default drawing.
            return answerNotify ? answerNotify(header) : 0;
        }
        const bool colour = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORSTATIC ||
                            message == WM_CTLCOLORBTN || message == WM_CTLCOLORLISTBOX;
        if (colour && answerColour)
            return answerColour(message, reinterpret_cast<HDC>(wParam));
        return std::nullopt;
    };
    parent = CreateRecordingWindow(log, nullptr, WS_VISIBLE, u"parent");
    MoveWindow(parent, 0, 0, 400, 300, FALSE);
}

ControlFixture::~ControlFixture() {
    // Done here because the handler uses this fixture's members, which are still alive while the
    // destructor body runs.
    DestroyWindow(parent);
    DrainThreadQueue();
}

HWND ControlFixture::Create(LPCWSTR className, DWORD style, const std::u16string& text, int id,
                            RECT rect, DWORD exStyle) {
    // The rectangle's edges become a size: the default 10, 10, 160, 34 gives 150 by 24. For a
    // child window the menu argument carries the control id.
    HWND control = CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                                   rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                   parent, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                                   nullptr, nullptr);
    EXPECT_NE(control, nullptr);
    return control;
}

std::vector<WORD> ControlFixture::Commands(HWND control) const {
    std::vector<WORD> codes;
    for (const ReceivedMessage& message : log.Messages()) {
        // lParam holds the sending control, and the high word of wParam its notification code.
        if (message.message == WM_COMMAND && reinterpret_cast<HWND>(message.lParam) == control)
            codes.push_back(HIWORD(message.wParam));
    }
    return codes;
}

void ControlFixture::ClearNotifications() {
    log.Clear();
    notifyCodes.clear();
    drawStages.clear();
}

DrawLog ControlFixture::Drawing(HWND control) {
    RecordingDc dc;
    // Sent rather than posted, so the drawing is complete when the call returns.
    SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Handle()), PRF_CLIENT);
    return dc.Calls();
}

std::vector<DrawCall> ControlFixture::CallsOf(const DrawLog& log, const std::string& function) {
    std::vector<DrawCall> calls;
    for (const DrawCall& call : log) {
        if (call.function == function)
            calls.push_back(call);
    }
    return calls;
}

std::u16string ControlFixture::TextOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    // One extra unit for the terminating null that GetWindowTextW writes; the resize below drops
    // it again. An empty text thus still has a buffer of one.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

} // namespace platform::testing
