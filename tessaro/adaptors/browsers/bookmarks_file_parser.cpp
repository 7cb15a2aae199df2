#include "tessaro/adaptors/browsers/bookmarks_file_parser.h"

#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/conversions.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace tvnDB {

using tvnItem::CBookMarkItem;
using tvnItem::CFolder;

namespace {

// Lists nest no deeper than this: a file of endless "<DL>" must not exhaust the stack.
constexpr int kMaxListDepth = 200;
constexpr int kHoldsFavourites = tvnItem::kKindBookmark;

std::u16string FromUtf8(const std::string& text) {
    std::u16string wide;
    Utf8ToWString(text, wide);
    return wide;
}

std::string ToUtf8(const std::u16string& text) {
    std::string narrow;
    WStringToUtf8(text, narrow);
    return narrow;
}

// LAST_MODIFIED is read as a signed 32-bit number.
Time64Value ReadStamp(const std::string& value) {
    return Time64Value(static_cast<std::int64_t>(static_cast<std::int32_t>(std::strtoll(value.c_str(), nullptr, 10))));
}

// The low 32 bits as a signed number; the current time for an item without date.
std::string WriteStamp(const Time64Value& date) {
    std::int64_t seconds = date.Get();
    if (seconds <= 0)
        seconds = static_cast<std::int64_t>(std::time(nullptr));
    return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds)));
}

std::string Indent(int depth) {
    return std::string(static_cast<std::size_t>(depth) * 4, ' ');
}

std::string Attribute(const char* name, const std::string& value) {
    return std::string(name) + "=\"" + value + "\"";
}

std::string WithoutCarriageReturns(const std::string& text) {
    return ReplaceAllA(text, "\r\n", "\n");
}

} // namespace

CFireFoxBParser::CFireFoxBParser()
    : tags_{"!doctype", "!--", "meta", "title", "h1", "h3", "a", "dl", "dt", "p", "hr", "dd", "/dl"} {}

const std::string& CFireFoxBParser::Lowered(const std::string& text) {
    if (loweredOf_ != &text || loweredSize_ != text.size()) {
        lowered_ = ToLowerA(text);
        loweredOf_ = &text;
        loweredSize_ = text.size();
    }
    return lowered_;
}

int CFireFoxBParser::EncodeHTML(std::u16string in, std::u16string* out) {
    in = ReplaceAll(in, u"&", u"&amp;");
    in = ReplaceAll(in, u"<", u"&lt;");
    in = ReplaceAll(in, u">", u"&gt;");
    in = ReplaceAll(in, u"\"", u"&quot;");
    *out = ReplaceAll(in, u"'", u"&#39;");
    return 0;
}

int CFireFoxBParser::DecodeHTML(std::u16string in, std::u16string* out) {
    in = ReplaceAll(in, u"&#39;", u"'");
    in = ReplaceAll(in, u"&quot;", u"\"");
    in = ReplaceAll(in, u"&gt;", u">");
    in = ReplaceAll(in, u"&lt;", u"<");
    *out = ReplaceAll(in, u"&amp;", u"&");
    return 0;
}

int CFireFoxBParser::LoadHTMLFile(const std::u16string& path, ItemList* items) {
    if (items == nullptr || !items->empty())
        return kBookmarksUnreadable;
    // The parser keeps its place in an int; a bookmarks file is a few megabytes.
    std::error_code error;
    const auto size = std::filesystem::file_size(platform::ToLinuxPath(path), error);
    if (!error && size > kMaxBookmarksFileBytes)
        return kBookmarksUnreadable;
    std::ifstream file(platform::ToLinuxPath(path), std::ios::binary);
    if (!file)
        return kBookmarksUnreadable;
    const std::string text = WithoutCarriageReturns(
        std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    const int result = ParseHTMLFile(text, items);
    return result == kBookmarksEnd ? 0 : result;
}

int CFireFoxBParser::SaveHTMLFile(ItemList items, const std::u16string& path) {
    std::string text;
    const int generated = GenerateHTMLFile(std::move(items), &text);
    if (generated != 0)
        return generated | kBookmarksFileBit;
    if (path.empty())
        return kBookmarksNotWritten;
    const auto outcome = platform::ReplaceFileContents(platform::ToLinuxPath(path), ReplaceAllA(text, "\n", "\r\n"));
    return outcome == platform::ReplacingFile::Outcome::Done ? 0 : kBookmarksNotWritten;
}

int CFireFoxBParser::GetTagName(const std::string& text, std::string* tag, int* position) {
    const std::size_t open = text.find('<', static_cast<std::size_t>(*position));
    if (open == std::string::npos)
        return kBookmarksEnd;
    const std::size_t close = text.find('>', open + 1);
    *tag = close == std::string::npos ? std::string() : text.substr(open + 1, close - open - 1);
    *position = static_cast<int>(close == std::string::npos ? open : close);
    return 0;
}

int CFireFoxBParser::ParseFirstTag(const std::string& text, std::string* attributes, std::string* value, int* type) {
    position_ = 0;
    loweredOf_ = nullptr;
    return ParseNextTag(text, attributes, value, type);
}

int CFireFoxBParser::ParseNextTag(const std::string& text, std::string* attributes, std::string* value, int* type) {
    *type = -1;
    if (text.empty() || position_ + 1 >= text.size())
        return kBookmarksEnd;
    const std::size_t open = text.find('<', position_);
    if (open == std::string::npos)
        return kBookmarksEnd;
    const std::size_t close = text.find('>', open + 1);
    const std::string tag = close == std::string::npos ? std::string() : text.substr(open + 1, close - open - 1);
    const std::string lowered = ToLowerA(tag);
    for (std::size_t index = 0; index < tags_.size(); ++index) {
        if (lowered.compare(0, tags_[index].size(), tags_[index]) == 0) {
            *type = static_cast<int>(index);
            break;
        }
    }
    if (*type == -1 && !lowered.empty() && lowered.front() == '/')
        *type = kTagOtherEnd;
    if (*type == -1)
        return kBookmarksUnreadable;

    switch (*type) {
    case kTagTitle: {
        const std::size_t next = text.find('<', close + 1);
        if (next == std::string::npos)
            return kBookmarksEnd;
        *value = text.substr(close + 1, next - close - 1);
        const std::size_t end = text.find('>', next);
        position_ = static_cast<std::uint32_t>(end == std::string::npos ? text.size() : end);
        return 0;
    }
    case kTagH1:
    case kTagH3:
    case kTagA: {
        const std::string& name = tags_[static_cast<std::size_t>(*type)];
        *attributes = tag.substr(name.size());
        int position = static_cast<int>(position_);
        const int extracted = ExtractValueTag(text, name, value, &position);
        if (extracted != 0)
            return extracted;
        position_ = static_cast<std::uint32_t>(position);
        return 0;
    }
    case kTagDlEnd:
        position_ = static_cast<std::uint32_t>(close + 1);
        return lowered == "/dl" ? kBookmarksEnd : 0;
    default:
        position_ = static_cast<std::uint32_t>(close + 1);
        return 0;
    }
}

int CFireFoxBParser::ExtractValueTag(const std::string& text, const std::string& tagName, std::string* value,
                                     int* position) {
    const std::string& lowered = Lowered(text);
    const std::size_t open = lowered.find("<" + tagName, static_cast<std::size_t>(*position));
    if (open == std::string::npos)
        return kBookmarksTagNotClosed;
    const std::size_t close = lowered.find('>', open);
    if (close == std::string::npos)
        return kBookmarksTagNotClosed;
    const std::string closingTag = "</" + tagName + ">";
    const std::size_t end = lowered.find(closingTag, close + 1);
    if (end == std::string::npos)
        return kBookmarksTagNotClosed;
    *value = text.substr(close + 1, end - close - 1);
    *position = static_cast<int>(end + closingTag.size());
    return 0;
}

int CFireFoxBParser::ParseAttribTag(const std::string& attributes, std::list<std::string>* pieces) {
    std::size_t index = 0;
    while (index < attributes.size()) {
        while (index < attributes.size() && (attributes[index] == '"' || attributes[index] == ' '))
            ++index;
        if (index >= attributes.size())
            break;
        const std::size_t end = attributes.find("\" ", index);
        if (end == std::string::npos) {
            pieces->push_back(attributes.substr(index));
            break;
        }
        pieces->push_back(attributes.substr(index, end + 1 - index));
        index = end + 1;
    }
    return 0;
}

int CFireFoxBParser::ExtractAttrib(const std::string& piece, std::string* name, std::string* value) {
    const std::size_t equals = piece.find('=');
    if (equals == std::string::npos) {
        name->clear();
        value->clear();
        return 0;
    }
    *name = ToLowerA(piece.substr(0, equals));
    *value = piece.substr(equals + 1);
    if (!value->empty() && value->front() == '"')
        value->erase(0, 1);
    if (!value->empty() && value->back() == '"')
        value->pop_back();
    return 0;
}

int CFireFoxBParser::FillTagH(const std::string& attributes, const std::string& value, CFolder* folder) {
    std::list<std::string> pieces;
    ParseAttribTag(attributes, &pieces);
    std::u16string id;
    bool toolbar = false;
    for (const std::string& piece : pieces) {
        std::string name, text;
        ExtractAttrib(piece, &name, &text);
        if (name == "last_modified")
            folder->SetcDateModif(ReadStamp(text));
        else if (name == "id")
            DecodeHTML(FromUtf8(text), &id);
        else if (name == "personal_toolbar_folder")
            toolbar = true;
    }
    if (toolbar)
        id += kToolbarMarker;
    std::u16string folderName;
    DecodeHTML(FromUtf8(value), &folderName);
    folder->SetcNom(folderName);
    if (id.empty())
        id = folderName == kTopFolderId ? std::u16string(kTopFolderId) : kRdfPrefix + folderName;
    folder->SetcId(id);
    return 0;
}

int CFireFoxBParser::FillTagA(const std::string& attributes, const std::string& value, CBookMarkItem* bookmark) {
    std::list<std::string> pieces;
    ParseAttribTag(attributes, &pieces);
    std::u16string id;
    for (const std::string& piece : pieces) {
        std::string name, text;
        ExtractAttrib(piece, &name, &text);
        if (name == "last_modified") {
            bookmark->SetcDateModif(ReadStamp(text));
        } else if (name == "id") {
            DecodeHTML(FromUtf8(text), &id);
        } else if (name == "href") {
            std::u16string link;
            DecodeHTML(FromUtf8(text), &link);
            bookmark->SetcWebLink(link);
        }
    }
    std::u16string bookmarkName;
    DecodeHTML(FromUtf8(value), &bookmarkName);
    bookmark->SetcName(bookmarkName);
    bookmark->SetcId(id.empty() ? kRdfPrefix + bookmarkName : id);
    return 0;
}

// The top heading is the top folder: "Bookmarks" unless it carries an ID of
// its own, whatever its name ("Bookmarks Menu" in current exports).
int CFireFoxBParser::ParseTopHeading(const std::string& attributes, const std::string& value, ItemList* items,
                                     std::u16string* listParent) {
    auto* folder = new CFolder();
    FillTagH(attributes, value, folder);
    std::list<std::string> pieces;
    ParseAttribTag(attributes, &pieces);
    bool hasId = false;
    for (const std::string& piece : pieces) {
        std::string name, text;
        ExtractAttrib(piece, &name, &text);
        hasId = hasId || name == "id";
    }
    if (!hasId)
        folder->SetcId(kTopFolderId);
    folder->SetcIdParent(kRootId);
    folder->SetcItemType(kHoldsFavourites);
    MakeIdUnique(*folder);
    items->push_back(folder);
    *listParent = folder->GetcId();
    return 0;
}

void CFireFoxBParser::MakeIdUnique(ISynchronizableItem& item) {
    const std::u16string id = item.GetcId();
    baseIds_.emplace_back(&item, id);
    int& uses = idUses_[id];
    if (++uses == 1)
        return;
    std::u16string distinct;
    do {
        distinct = id + u"#" + FromUtf8(std::to_string(uses++));
    } while (idUses_.contains(distinct));
    idUses_[distinct] = 1;
    item.SetcId(distinct);
}

void CFireFoxBParser::TellRepeatedIdsApart() {
    std::map<std::u16string, int> bearers;
    for (const auto& [item, base] : baseIds_)
        ++bearers[base];
    std::set<std::u16string> taken;
    for (const auto& [item, base] : baseIds_)
        taken.insert(item->GetcId());
    std::map<std::u16string, std::u16string> renamed;
    std::map<std::u16string, int> equals;
    // A folder comes before its content, so its new id is known when a child names it.
    for (const auto& [item, base] : baseIds_) {
        if (const auto parent = renamed.find(item->GetcIdParent()); parent != renamed.end())
            item->SetcIdParent(parent->second);
        if (bearers[base] == 1)
            continue;
        const std::u16string qualifier = item->cObjectType == tvnItem::kKindFolder
                                             ? item->GetcIdParent()
                                             : static_cast<CBookMarkItem*>(item)->GetcWebLink();
        const std::u16string stable = base + u"#" + qualifier;
        int& place = equals[stable];
        std::u16string id = ++place == 1 ? stable : stable + u"#" + FromUtf8(std::to_string(place));
        while (id != item->GetcId() && taken.contains(id))
            id = stable + u"#" + FromUtf8(std::to_string(++place));
        taken.erase(item->GetcId());
        taken.insert(id);
        renamed[item->GetcId()] = id;
        item->SetcId(id);
    }
}

int CFireFoxBParser::ParseHTMLFile(const std::string& text, ItemList* items) {
    idUses_.clear();
    baseIds_.clear();
    const int result = ParseHTMLItems(text, items);
    TellRepeatedIdsApart();
    baseIds_.clear();
    return result;
}

int CFireFoxBParser::ParseHTMLItems(const std::string& text, ItemList* items) {
    std::u16string listParent = kRootId;
    std::string attributes, value;
    int type = -1;
    int result = ParseFirstTag(text, &attributes, &value, &type);
    // Text without a single tag is another kind of file; a save would overwrite it.
    if (result == kBookmarksEnd && type == -1 && text.find_first_not_of(" \t\r\n") != std::string::npos)
        return kBookmarksUnreadable;
    for (;;) {
        if (result == kBookmarksEnd && type != kTagDlEnd)
            return 0;
        if (result != 0 && result != kBookmarksEnd)
            return result;
        if (type == kTagH1)
            ParseTopHeading(attributes, value, items, &listParent);
        if (type == kTagDl) {
            const int listed = ParseList(text, listParent, items, 1);
            if (listed != 0 && listed != kBookmarksEnd)
                return listed;
        }
        result = ParseNextTag(text, &attributes, &value, &type);
    }
}

int CFireFoxBParser::ParseDLTag(const std::string& text, std::u16string parentId, ItemList* items) {
    return ParseList(text, parentId, items, 1);
}

int CFireFoxBParser::ParseList(const std::string& text, const std::u16string& parentId, ItemList* items, int depth) {
    if (depth > kMaxListDepth)
        return kBookmarksUnreadable;
    std::u16string lastHeading;
    std::string attributes, value;
    int type = -1;
    for (;;) {
        const int result = ParseNextTag(text, &attributes, &value, &type);
        if (result == kBookmarksEnd && type == kTagDlEnd) {
            // "</DL>" then "<p>" ends the list; any other tag is read again as part of it.
            const std::uint32_t afterEnd = position_;
            if (ParseNextTag(text, &attributes, &value, &type) == 0 && type == kTagP)
                return 0;
            position_ = afterEnd;
            continue;
        }
        if (result != 0)
            return result;
        if (type == kTagH3) {
            auto* folder = new CFolder();
            FillTagH(attributes, value, folder);
            folder->SetcIdParent(parentId);
            folder->SetcItemType(kHoldsFavourites);
            MakeIdUnique(*folder);
            items->push_back(folder);
            lastHeading = folder->GetcId();
        } else if (type == kTagA) {
            auto* bookmark = new CBookMarkItem();
            FillTagA(attributes, value, bookmark);
            bookmark->SetcIdParent(parentId);
            MakeIdUnique(*bookmark);
            items->push_back(bookmark);
        } else if (type == kTagDl) {
            // A list without a heading of its own holds its items where the heading would have been.
            const int nested = ParseList(text, lastHeading.empty() ? parentId : lastHeading, items, depth + 1);
            if (nested != 0 && nested != kBookmarksEnd)
                return nested;
        }
    }
}

int CFireFoxBParser::GenerateHTMLFile(ItemList items, std::string* text) {
    *text = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
            "<!-- This is an automatically generated file.\n"
            "     It will be read and overwritten.\n"
            "     DO NOT EDIT! -->\n"
            "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n";
    // Each folder's content in list order, looked up once: looking through
    // every item for each folder took time quadratic in their number.
    contents_.clear();
    for (ISynchronizableItem* item : items)
        contents_[item->GetcIdParent()].push_back(item);
    int topItems = 0;
    for (ISynchronizableItem* item : items) {
        if (item->GetcIdParent() != kRootId)
            continue;
        ++topItems;
        if (item->cObjectType != tvnItem::kKindFolder)
            continue;
        const std::string name = ToUtf8(static_cast<CFolder*>(item)->GetcNom());
        *text += "<TITLE>" + name + "</TITLE>\n";
        *text += "<H1 " + Attribute("LAST_MODIFIED", WriteStamp(item->GetcDateModif())) + ">" + name + "</H1>\n";
        *text += "\n<DL><p>\n";
        const int written = Generate_DL_Bloc(items, item->GetcId(), 1, text);
        if (written != 0) {
            contents_.clear();
            return written;
        }
        *text += "</DL><p>\n";
    }
    contents_.clear();
    return topItems > 1 ? kBookmarksManyTopFolders : 0;
}

int CFireFoxBParser::Generate_DL_Bloc(const ItemList& items, std::u16string parentId, int depth, std::string* text) {
    // A folder that names itself, or an ancestor, as its parent would never end; and a
    // list deeper than a read accepts would make the whole file unreadable.
    if (depth > kMaxListDepth)
        return kBookmarksNotWritten;
    const auto content = contents_.find(parentId);
    if (content == contents_.end())
        return 0;
    for (ISynchronizableItem* item : content->second) {
        if (item->cObjectType == tvnItem::kKindFolder) {
            const int written = Generate_DL_Bloc_Folder(items, item, parentId, depth, text);
            if (written != 0)
                return written;
        } else if (item->cObjectType == tvnItem::kKindBookmark) {
            Generate_DL_Bloc_BookMark(item, parentId, depth, text);
        }
    }
    return 0;
}

int CFireFoxBParser::Generate_DL_Bloc_Folder(const ItemList& items, ISynchronizableItem* item, std::u16string,
                                             int depth, std::string* text) {
    auto* folder = static_cast<CFolder*>(item);
    const std::u16string& fullId = folder->GetcId();
    std::u16string writtenId = fullId;
    const std::size_t marker = writtenId.find(kToolbarMarker);
    const bool toolbar = marker != std::u16string::npos;
    if (toolbar)
        writtenId.erase(marker);
    if (writtenId.find(kRdfPrefix) == std::u16string::npos)
        writtenId = kRdfPrefix + writtenId;
    if (folder->GetcNom().empty())
        folder->SetcNom(fullId);
    std::u16string id, name;
    EncodeHTML(writtenId, &id);
    EncodeHTML(folder->GetcNom(), &name);
    std::string line = Indent(depth) + "<DT><H3 " + Attribute("LAST_MODIFIED", WriteStamp(folder->GetcDateModif())) + " ";
    if (toolbar)
        line += Attribute("PERSONAL_TOOLBAR_FOLDER", "true") + " ";
    line += Attribute("ID", ToUtf8(id)) + ">" + ToUtf8(name) + "</H3>\n";
    *text += line;
    *text += Indent(depth) + "<DL><p>\n";
    const int written = Generate_DL_Bloc(items, fullId, depth + 1, text);
    *text += Indent(depth) + "</DL><p>\n";
    return written;
}

int CFireFoxBParser::Generate_DL_Bloc_BookMark(ISynchronizableItem* item, std::u16string, int depth,
                                               std::string* text) {
    auto* bookmark = static_cast<CBookMarkItem*>(item);
    std::u16string writtenId = bookmark->GetcId();
    if (writtenId.find(kRdfPrefix) == std::u16string::npos)
        writtenId = kRdfPrefix + writtenId;
    if (bookmark->GetcName().empty())
        bookmark->SetcName(bookmark->GetcId());
    std::u16string id, link, name;
    EncodeHTML(writtenId, &id);
    EncodeHTML(bookmark->GetcWebLink(), &link);
    EncodeHTML(bookmark->GetcName(), &name);
    *text += Indent(depth) + "<DT><A " + Attribute("HREF", ToUtf8(link)) + " " +
             Attribute("LAST_MODIFIED", WriteStamp(bookmark->GetcDateModif())) + " " +
             Attribute("ID", ToUtf8(id)) + ">" + ToUtf8(name) + "</A>\n";
    return 0;
}

int CFireFoxBParser::GetParserPos(int* position) const {
    *position = static_cast<int>(position_);
    return 0;
}

int CFireFoxBParser::SetParserPos(int position) {
    position_ = static_cast<std::uint32_t>(position);
    return 0;
}

int CFireFoxBParser::UpdateIdH(std::u16string) {
    return 0;
}

} // namespace tvnDB
