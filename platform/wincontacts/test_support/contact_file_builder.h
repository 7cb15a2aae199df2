#pragma once

// Writes ".contact" files as Windows Contacts lays them out, for tests:
// collections of labelled array nodes, simple properties and any other
// element a test wants to see survive.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace wincontacts_test {

class ContactFileBuilder {
public:
    using Leaves = std::vector<std::pair<std::string, std::string>>;

    // One array node of the collection ("PhoneNumberCollection") named
    // `node` ("PhoneNumber"), with its string leaves and labels.
    ContactFileBuilder& Node(const std::string& collection, const std::string& node,
                             const Leaves& leaves, const std::vector<std::string>& labels = {});
    ContactFileBuilder& Name(const std::string& given, const std::string& family,
                             const std::string& formatted);
    ContactFileBuilder& Simple(const std::string& name, const std::string& value);
    // Inserted at the top level exactly as given.
    ContactFileBuilder& Raw(const std::string& xml);

    std::string Text() const;
    std::filesystem::path WriteTo(const std::filesystem::path& file) const;

private:
    struct Collection {
        std::string name;
        std::string body;
    };
    std::vector<Collection> collections_;
    std::string tail_;
    int nextId_ = 1;
};

} // namespace wincontacts_test
