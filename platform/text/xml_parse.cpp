/*
 * Reads XML into a TinyXML document, from a string or from a regular file. LoadXmlFile fetches the
 * bytes, turns the line ends into "\n" and hands the text to ParseXml, which checks the nesting
 * depth before TinyXML's recursive parser runs. Both clear the document and its error first, so a
 * failed call leaves an error set and nothing of what the document held before.
 */
#include "platform/text/xml_parse.h"

#include "platform/text/xml_nesting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace platform {

bool ParseXml(TiXmlDocument& document, const std::string& text, TiXmlEncoding encoding,
              std::size_t nestingLimit) {
    document.Clear();
    document.ClearError();
    if (IsXmlNestedDeeperThan(text, nestingLimit)) {
        document.SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, encoding);
        return false;
    }
    document.Parse(text.c_str(), nullptr, encoding);
    return !document.Error();
}

namespace {

// The whole content of a regular file; nothing else is opened for reading (a pipe nobody
// writes would hold the open for ever, a folder fails its reads).
std::optional<std::string> RegularFileContent(const std::filesystem::path& file) {
    // O_NOCTTY keeps a terminal opened here from becoming the process's controlling terminal.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<std::string> content;
    // The type is asked of the open descriptor, not of the path, so the file checked is the file
    // read even if the path is replaced meanwhile.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        content.emplace();
        char block[1 << 16];
        for (;;) {
            const ssize_t got = ::read(descriptor, block, sizeof block);
            if (got < 0 && errno == EINTR)
                continue;
            // A read that fails midway drops what was gathered, so a caller gets the whole content
            // or nothing; an empty file still gives an empty string.
            if (got < 0)
                content.reset();
            if (got <= 0)
                break;
            content->append(block, static_cast<std::size_t>(got));
        }
    }
    ::close(descriptor);
    return content;
}

} // namespace

bool LoadXmlFile(TiXmlDocument& document, const std::filesystem::path& file,
                 TiXmlEncoding encoding, std::size_t nestingLimit) {
    const std::optional<std::string> content = RegularFileContent(file);
    if (!content) {
        document.Clear();
        document.ClearError();
        document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, encoding);
        return false;
    }
    const std::string& raw = *content;
    std::string text;
    text.reserve(raw.size());
    // Both "\r\n" and a lone "\r" become one "\n": "a\r\n\rb" turns into "a\n\nb". The text never
    // grows, so the reserved size is enough.
    for (std::size_t at = 0; at < raw.size(); ++at) {
        if (raw[at] != '\r') {
            text.push_back(raw[at]);
            continue;
        }
        text.push_back('\n');
        if (at + 1 < raw.size() && raw[at + 1] == '\n')
            ++at;
    }
    return ParseXml(document, text, encoding, nestingLimit);
}

} // namespace platform
