#pragma once

// A fixture for control tests: a visible parent window that records what its
// controls tell it (WM_COMMAND codes, WM_NOTIFY codes and custom-draw stages)
// and answers WM_NOTIFY as the test says, and a window driver for input.

#include "platform/ui/controls/notifications.h"
#include "platform/ui/controls/test_support/window_driver.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/gdi/recording_dc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

class ControlFixture : public ::testing::Test {
protected:
    ControlFixture();
    ~ControlFixture() override;

    // A child control of the parent; fails the test when it cannot be made.
    HWND Create(LPCWSTR className, DWORD style, const std::u16string& text = u"", int id = 100,
                RECT rect = RECT{10, 10, 160, 34}, DWORD exStyle = 0);

    // The WM_COMMAND codes `control` sent, in order.
    std::vector<WORD> Commands(HWND control) const;
    void ClearNotifications();
    // The WM_NOTIFY codes other than NM_CUSTOMDRAW, and the custom-draw stages, in order.
    std::vector<UINT> notifyCodes;
    std::vector<DWORD> drawStages;
    // Answers a WM_NOTIFY (the head of whatever the control sent).
    std::function<LRESULT(NMHDR&)> answerNotify;
    // Answers WM_CTLCOLOR* messages; null leaves them to the default.
    std::function<LRESULT(UINT message, HDC dc)> answerColour;

    // What the control draws into a recording DC of its own (WM_PRINTCLIENT).
    DrawLog Drawing(HWND control);
    // The calls of one function in a drawing.
    static std::vector<DrawCall> CallsOf(const DrawLog& log, const std::string& function);
    // The text a control's WM_GETTEXT gives.
    static std::u16string TextOf(HWND control);

    WindowDriver driver;
    MessageLog log;
    HWND parent = nullptr;
};

} // namespace platform::testing
