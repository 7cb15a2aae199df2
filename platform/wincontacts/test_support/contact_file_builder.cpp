/*
 * Builds the text of a contact file from chained calls and writes it out. Node and Name gather
 * array nodes by collection, while Simple and Raw append to one tail; Text joins them behind a
 * fixed header, collections first. Calls of the two kinds may therefore be mixed without changing
 * that order.
 */
#include "platform/wincontacts/test_support/contact_file_builder.h"

#include "testing/files/temporary_folder.h"

#include <cstdio>

namespace wincontacts_test {

namespace {

// Looks at each character once, so the ampersand of an added entity is not escaped again. Quotes
// pass through: the result suits element text, not attribute values.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

ContactFileBuilder& ContactFileBuilder::Node(const std::string& collection,
                                             const std::string& node, const Leaves& leaves,
                                             const std::vector<std::string>& labels) {
    char id[64];
    // Numbers count up within one builder, from 1 padded to twelve digits; two builders give the
    // same ids.
    std::snprintf(id, sizeof id, "5f1c1a20-0000-4000-8000-%012d", nextId_++);
    std::string body = "\t\t<c:" + node + " c:ElementID=\"" + id + "\">\r\n";
    for (const auto& [leaf, value] : leaves)
        body += "\t\t\t<c:" + leaf + ">" + Escaped(value) + "</c:" + leaf + ">\r\n";
    if (!labels.empty()) {
        body += "\t\t\t<c:LabelCollection>\r\n";
        for (const std::string& label : labels)
            body += "\t\t\t\t<c:Label>" + Escaped(label) + "</c:Label>\r\n";
        body += "\t\t\t</c:LabelCollection>\r\n";
    }
    body += "\t\t</c:" + node + ">\r\n";
    // A collection already begun is extended, so a second PhoneNumber becomes PhoneNumber[2]
    // instead of opening a second collection.
    for (Collection& existing : collections_) {
        if (existing.name == collection) {
            existing.body += body;
            return *this;
        }
    }
    collections_.push_back({collection, body});
    return *this;
}

ContactFileBuilder& ContactFileBuilder::Name(const std::string& given, const std::string& family,
                                             const std::string& formatted) {
    // Leaves are written in this order, not the parameters' order, and the property walk test
    // expects it.
    return Node("NameCollection", "Name",
                {{"FormattedName", formatted}, {"GivenName", given}, {"FamilyName", family}});
}

ContactFileBuilder& ContactFileBuilder::Simple(const std::string& name, const std::string& value) {
    tail_ += "\t<c:" + name + ">" + Escaped(value) + "</c:" + name + ">\r\n";
    return *this;
}

ContactFileBuilder& ContactFileBuilder::Raw(const std::string& xml) {
    // Not escaped or indented: the caller supplies well-formed XML with its own line end.
    tail_ += xml;
    return *this;
}

std::string ContactFileBuilder::Text() const {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                       "<c:contact c:Version=\"1\" xmlns:c=\"http://schemas.microsoft.com/Contact\" "
                       "xmlns:dt=\"http://schemas.microsoft.com/2004/11/dt\">\r\n"
                       "\t<c:CreationDate>2024-01-10T09:00:00Z</c:CreationDate>\r\n";
    for (const Collection& collection : collections_)
        text += "\t<c:" + collection.name + ">\r\n" + collection.body + "\t</c:" +
                collection.name + ">\r\n";
    text += tail_;
    text += "</c:contact>\r\n";
    return text;
}

std::filesystem::path ContactFileBuilder::WriteTo(const std::filesystem::path& file) const {
    tvn::testfiles::WriteWholeFile(file, Text());
    return file;
}

} // namespace wincontacts_test
