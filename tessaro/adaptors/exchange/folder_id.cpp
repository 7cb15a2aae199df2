/*
 * Turns folder and item ids into single empty XML elements through one shared helper, which leaves
 * escaping to XmlWriter. Opaque ids are written as held, while a well-known folder is kept as a
 * number and looked up in a name table when its XML is requested.
 */
#include "tessaro/adaptors/exchange/folder_id.h"

#include "tessaro/adaptors/exchange/xml_writer.h"

namespace {

// One empty element with one attribute, escaped by the writer.
std::string IdElement(const char* name, const std::string& id) {
    XmlWriter writer;
    writer.OpenTag(name, "t", false);
    writer.AddAttribute("Id", id);
    writer.CloseTag();
    return writer.GetXml();
}

} // namespace

const char* DistinguishedFolderName(std::int32_t folder) {
    // The position is the folder value, so the order must match the DistinguishedFolder enum: 4
    // gives "inbox", 14 gives "voicemail".
    static const char* const names[] = {"calendar", "contacts",      "deleteditems", "drafts",    "inbox",
                                        "journal",  "notes",         "outbox",       "sentitems", "tasks",
                                        "msgfolderroot", "root",     "junkemail",    "searchfolders", "voicemail"};
    if (folder < 0 || folder >= static_cast<std::int32_t>(std::size(names)))
        return "";
    return names[folder];
}

std::string CFolderId::GetFolderIdXML() {
    return IdElement("FolderId", id_);
}

std::string CSpecialFolderId::GetFolderIdXML() {
    return IdElement("DistinguishedFolderId", DistinguishedFolderName(folder_));
}

std::string CItemId::GetItemXML() {
    return IdElement("ItemId", id_);
}
