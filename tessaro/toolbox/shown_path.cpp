/*
 * Turns a drive-letter path into Linux text for display, handing back the input when the
 * conversion yields nothing.
 */
#include "tessaro/toolbox/shown_path.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"

std::u16string ShownPath(const std::u16string& windowsPath) {
    if (windowsPath.empty())
        return {};
    const std::string linuxPath = platform::ToLinuxPathText(windowsPath);
    return linuxPath.empty() ? windowsPath : platform::Utf8ToUtf16(linuxPath);
}
