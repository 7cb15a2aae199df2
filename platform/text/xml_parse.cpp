#include "platform/text/xml_parse.h"

#include "platform/text/xml_nesting.h"

#include <fstream>
#include <iterator>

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

bool LoadXmlFile(TiXmlDocument& document, const std::filesystem::path& file,
                 TiXmlEncoding encoding, std::size_t nestingLimit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        document.Clear();
        document.ClearError();
        document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, encoding);
        return false;
    }
    const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string text;
    text.reserve(raw.size());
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
