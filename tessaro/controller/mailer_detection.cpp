/*
 * Turns the name of the machine's default mail client into a small kind number. The constructor
 * does all the work: it reads the registry once, compares the name exactly and stores kind and
 * error, so an object keeps the answer of its construction time. A kind other than 0 comes only
 * with error 0.
 */
#include "tessaro/controller/mailer_detection.h"

#include "platform/registry/registry.h"
#include "tessaro/toolbox/trace_log.h"

#include <vector>

namespace {

// The default value's text, or the failure to read it.
int ReadDefaultMailer(std::u16string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Clients\\Mail", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return CodeMailerNotReadable;
    DWORD size = 0;
    // Asks for the size only, in bytes; a missing value already fails here.
    LONG read = RegQueryValueExW(key, u"", nullptr, nullptr, nullptr, &size);
    if (read == ERROR_SUCCESS) {
        // Two characters more, so that a value stored without its terminating zero ends in one.
        std::vector<char16_t> buffer(size / sizeof(char16_t) + 2, u'\0');
        // "Windows Mail" stored without its zero is 24 bytes: 24 / 2 + 2 gives 14 characters, so
        // 28 bytes are offered.
        DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
        read = RegQueryValueExW(key, u"", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
        if (read == ERROR_SUCCESS)
            name.assign(buffer.data());
    }
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? 0 : CodeMailerNotReadable;
}

} // namespace

CMailerDetection::CMailerDetection() {
    std::u16string name;
    cError = ReadDefaultMailer(name);
    if (cError == 0) {
        if (name == u"Microsoft Outlook")
            cKind = 1;
        else if (name == u"Outlook Express")
            cKind = 2;
        else if (name == u"Windows Mail")
            cKind = 3;
        else
            cError = name.empty() ? CodeNoDefaultMailer : CodeOtherMailer;
    }
    TraceWrite(40, u"CMailerDetection detected <%s> code <0x%08x>", name, cError);
}
