/*
 * Keeps one optional text for the process behind a mutex, and both setting and emptying it go
 * through Change, which then tells the observer. Readers get a copy, so no reference outlives the
 * lock.
 */
#include "platform/ui/controls/clipboard.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

struct Clipboard {
    std::mutex mutex;
    std::optional<std::u16string> text;
    std::function<void()> observer;
};

Clipboard& TheClipboard() {
    // Never deleted, so threads still running at process exit can use it.
    static auto* clipboard = new Clipboard;
    return *clipboard;
}

void Change(std::optional<std::u16string> text) {
    // The observer is copied under the lock but called after it is released, because an observer
    // that reads the clipboard would otherwise deadlock on the mutex.
    std::function<void()> observer;
    {
        auto& clipboard = TheClipboard();
        std::lock_guard lock(clipboard.mutex);
        clipboard.text = std::move(text);
        observer = clipboard.observer;
    }
    if (observer)
        observer();
}

} // namespace

void SetClipboardText(std::u16string text) {
    Change(std::move(text));
}

std::optional<std::u16string> ClipboardText() {
    auto& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    return clipboard.text;
}

void EmptyClipboardText() {
    Change(std::nullopt);
}

std::function<void()> SetClipboardObserver(std::function<void()> observer) {
    auto& clipboard = TheClipboard();
    std::lock_guard lock(clipboard.mutex);
    return std::exchange(clipboard.observer, std::move(observer));
}

} // namespace platform
