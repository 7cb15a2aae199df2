#pragma once

// The XML of one contact and its properties by path. Elements the property
// calls do not name stay as they were read.

#include "platform/win32/com.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

namespace platform::wincontacts {

struct ContactProperty {
    std::u16string name;
    DWORD type = 0;
};

class ContactDocument {
public:
    ContactDocument();
    ~ContactDocument();
    ContactDocument(const ContactDocument&) = delete;
    ContactDocument& operator=(const ContactDocument&) = delete;

    // An empty contact.
    void InitNew();
    // S_OK, E_CONTACT_FILE_NOT_FOUND, or E_CONTACT_INVALID_DATA for a file
    // that is not a contact (not XML, too deeply nested, another root).
    HRESULT LoadFile(const std::filesystem::path& file);
    HRESULT LoadText(const std::string& text);
    std::string Text() const;

    HRESULT GetString(const std::u16string& path, std::u16string& value) const;
    HRESULT SetString(const std::u16string& path, const std::u16string& value);
    HRESULT GetLabels(const std::u16string& node, std::vector<std::u16string>& labels) const;
    HRESULT SetLabels(const std::u16string& node, const std::vector<std::u16string>& labels);
    HRESULT CreateArrayNode(const std::u16string& collection, std::u16string& node);
    HRESULT DeleteProperty(const std::u16string& path);
    // Array nodes, each followed by its string properties, and the simple
    // properties, in document order.
    std::vector<ContactProperty> Properties() const;

    // Deeper documents are refused before they are parsed.
    static constexpr int kMaxNesting = 32;

private:
    std::string Qualified(const std::string& local) const;
    TiXmlElement* Find(const std::u16string& path, bool createLeaf, HRESULT& result) const;

    std::unique_ptr<TiXmlDocument> document_;
    std::string prefix_;
};

} // namespace platform::wincontacts
