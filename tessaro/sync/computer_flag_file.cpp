/*
 * Keeps a computer's id in a small XML file, as an element at the top level of the document. Calls
 * that read or change a value load the file anew, so nothing stays in memory between them.
 * SetComputerId creates the file if it cannot be loaded and then leaves the change to
 * SetNodeValue.
 */
#include "tessaro/sync/computer_flag_file.h"

#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/text/xml_parse.h"

#include <tinyxml.h>

#include <fstream>
#include <system_error>

namespace tvnSync {

namespace {

constexpr const char* kComputerIdElement = "ComputerId";

bool Load(const std::filesystem::path& path, TiXmlDocument& document) {
    return platform::LoadXmlFile(document, path);
}

// Looks through the document's direct children and skips declarations and comments; the first
// match wins. The element belongs to the document and must not outlive it.
TiXmlElement* TopLevelElement(TiXmlDocument& document, const std::string& name) {
    for (TiXmlNode* node = document.FirstChild(); node; node = node->NextSibling()) {
        TiXmlElement* element = node->ToElement();
        if (element && element->ValueStr() == name)
            return element;
    }
    return nullptr;
}

void SetText(TiXmlElement& element, const std::string& value) {
    // Existing text is overwritten in place. An element that is still empty, as CreateFlagFile
    // leaves it, has no child and gets a new text node.
    if (TiXmlNode* child = element.FirstChild(); child && child->ToText()) {
        child->SetValue(value);
        return;
    }
    element.InsertEndChild(TiXmlText(value));
}

// Through a temporary file, so a failed save leaves the old file whole.
bool Save(const TiXmlDocument& document, const std::filesystem::path& path) {
    TiXmlPrinter printer;
    document.Accept(&printer);
    const std::string& text = printer.Str();
    platform::ReplacingFile file(path);
    if (!file.valid() || file.Write(text.data(), text.size()) != text.size())
        return false;
    return file.Commit() == platform::ReplacingFile::Outcome::Done;
}

} // namespace

std::filesystem::path ComputerFlagFile::DefaultPath() {
    return platform::KnownPlacePath(platform::KnownPlace::RoamingData) / platform::ProgramName() /
           "ComputerFlag.xml";
}

bool ComputerFlagFile::Exists() const {
    std::ifstream stream(cPath, std::ios::binary);
    // On some platforms a directory can be opened as a stream, so an open stream alone does not
    // prove that there is a file.
    return stream.is_open() && !std::filesystem::is_directory(cPath);
}

bool ComputerFlagFile::IsNewFormat() const {
    TiXmlDocument document;
    return Load(cPath, document) && TopLevelElement(document, kComputerIdElement);
}

int ComputerFlagFile::GetNodeValue(const std::string& name, std::string& value) const {
    TiXmlDocument document;
    if (!Load(cPath, document))
        return FlagFileNoElement;
    const TiXmlElement* element = TopLevelElement(document, name);
    if (!element)
        return FlagFileNoElement;
    // GetText returns null for an empty element, and a std::string must not be built from null.
    value = element->GetText() ? element->GetText() : "";
    return 0;
}

int ComputerFlagFile::SetNodeValue(const std::string& name, const std::string& value) const {
    TiXmlDocument document;
    Load(cPath, document);
    TiXmlElement* element = TopLevelElement(document, name);
    if (element)
        SetText(*element, value);
    Save(document, cPath);
    return element ? 0 : FlagFileNoElement;
}

int ComputerFlagFile::GetComputerId(std::u16string& id) const {
    TiXmlDocument document;
    if (!Load(cPath, document))
        return FlagFileCannotLoad;
    const TiXmlElement* element = TopLevelElement(document, kComputerIdElement);
    if (!element)
        return FlagFileNoElement;
    id = platform::Utf8ToUtf16(element->GetText() ? element->GetText() : "");
    return 0;
}

int ComputerFlagFile::SetComputerId(const std::u16string& id) const {
    TiXmlDocument document;
    // Loading serves only to see whether the file can be read. If not, CreateFlagFile writes an
    // empty ComputerId for SetNodeValue to fill, as that changes elements but does not add them.
    if (!Load(cPath, document) && !CreateFlagFile())
        return FlagFileCannotCreate;
    return SetNodeValue(kComputerIdElement, platform::Utf16ToUtf8(id));
}

bool ComputerFlagFile::CreateFlagFile() const {
    TiXmlDocument document;
    document.InsertEndChild(TiXmlDeclaration("1.0", "", ""));
    document.InsertEndChild(TiXmlElement(kComputerIdElement));
    std::error_code ignored;
    // The folder may not exist yet. Errors from this call and the removal are passed over, since
    // the result rests on Save.
    std::filesystem::create_directories(cPath.parent_path(), ignored);
    std::filesystem::remove(cPath, ignored);
    return Save(document, cPath);
}

} // namespace tvnSync
