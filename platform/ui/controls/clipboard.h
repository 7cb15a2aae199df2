#pragma once

// The clipboard the controls cut, copy and paste through: text only, one per
// process, shared by every thread. The presenter may mirror it with the
// desktop's through the observer.

#include <functional>
#include <optional>
#include <string>

namespace platform {

void SetClipboardText(std::u16string text);
// Nullopt when the clipboard holds no text.
std::optional<std::u16string> ClipboardText();
void EmptyClipboardText();
// Called (on the thread that changed it) after every change; answers the
// observer it replaces. An empty function removes it.
std::function<void()> SetClipboardObserver(std::function<void()> observer);

} // namespace platform
