#pragma once

#include <cstdint>

// The Firefox bookmarks file ("bookmarks.html", the Netscape bookmark file):
// read into a flat list of folders and bookmarks, a folder before its
// content, and written back from such a list in a fixed layout. The reader
// knows a fixed table of tags; it passes over separators, descriptions and
// every attribute but LAST_MODIFIED, ID, HREF and PERSONAL_TOOLBAR_FOLDER.
//
// The top heading is the top folder, "Bookmarks" unless the heading carries
// an ID, and the top list hangs under it whatever the heading is named, so
// that a current export keeps its items through a rewrite. Names, links and
// ids are entity-encoded when written and decoded when read. The file is
// replaced through a temporary file; a failed write is reported.
//
// The class derives from the keyed store but never uses the store it
// inherits: callers hand it the list to fill or to write.

#include "tessaro/adaptors/browsers/keyed_source.h"

#include <array>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tvnItem {
class CBookMarkItem;
}

namespace tvnDB {

inline constexpr int kBookmarksFileBit = 0x200000;
// End of the input or of a list; the file readers turn it into 0.
inline constexpr int kBookmarksEnd = 0x200001;
// A heading or link without ">" or closing tag.
inline constexpr int kBookmarksTagNotClosed = 0x200002;
// An unknown tag, "<" without ">", a file that does not open, a list not empty.
inline constexpr int kBookmarksUnreadable = 0x210004;
// More than one item under "ROOT": nothing is written.
inline constexpr int kBookmarksManyTopFolders = 0x1008E;
// The file could not be replaced (or there is no path to write to).
inline constexpr int kBookmarksNotWritten = 0x21000C;
// Larger files are refused unread (kBookmarksUnreadable).
inline constexpr std::uintmax_t kMaxBookmarksFileBytes = 256u << 20;

// Tag types, the tag table's indexes.
enum BookmarksTag : int {
    kTagDoctype = 0,
    kTagComment = 1,
    kTagMeta = 2,
    kTagTitle = 3,
    kTagH1 = 4,
    kTagH3 = 5,
    kTagA = 6,
    kTagDl = 7,
    kTagDt = 8,
    kTagP = 9,
    kTagHr = 10,
    kTagDd = 11,
    kTagDlEnd = 12,
    // A closing tag other than "</DL>" ("</meta>" of current exports): passed over.
    kTagOtherEnd = 13,
};

inline constexpr char16_t kToolbarMarker[] = u"personal_toolbar_folder";
inline constexpr char16_t kRdfPrefix[] = u"rdf:#$";
inline constexpr char16_t kTopFolderId[] = u"Bookmarks";

class CFireFoxBParser : public CKeyDBv2 {
public:
    CFireFoxBParser();

    int LoadHTMLFile(const std::u16string& path, ItemList* items);
    int SaveHTMLFile(ItemList items, const std::u16string& path);

    int ParseHTMLFile(const std::string& text, ItemList* items);
    int ParseDLTag(const std::string& text, std::u16string parentId, ItemList* items);
    int ParseFirstTag(const std::string& text, std::string* attributes, std::string* value, int* type);
    int ParseNextTag(const std::string& text, std::string* attributes, std::string* value, int* type);
    int GetTagName(const std::string& text, std::string* tag, int* position);
    int ParseAttribTag(const std::string& attributes, std::list<std::string>* pieces);
    int ExtractAttrib(const std::string& piece, std::string* name, std::string* value);
    int ExtractValueTag(const std::string& text, const std::string& tagName, std::string* value,
                        int* position);
    int FillTagH(const std::string& attributes, const std::string& value, tvnItem::CFolder* folder);
    int FillTagA(const std::string& attributes, const std::string& value, tvnItem::CBookMarkItem* bookmark);

    int GenerateHTMLFile(ItemList items, std::string* text);
    int Generate_DL_Bloc(const ItemList& items, std::u16string parentId, int depth, std::string* text);
    int Generate_DL_Bloc_Folder(const ItemList& items, ISynchronizableItem* item, std::u16string parentId,
                                int depth, std::string* text);
    int Generate_DL_Bloc_BookMark(ISynchronizableItem* item, std::u16string parentId, int depth,
                                  std::string* text);

    int EncodeHTML(std::u16string in, std::u16string* out);
    int DecodeHTML(std::u16string in, std::u16string* out);

    int GetParserPos(int* position) const;
    int SetParserPos(int position);
    int UpdateIdH(std::u16string id);

private:
    // The text whose lower-case copy is kept, so that each heading does not
    // lower the whole file again.
    const std::string& Lowered(const std::string& text);
    int ParseTopHeading(const std::string& attributes, const std::string& value, ItemList* items,
                        std::u16string* listParent);
    int ParseHTMLItems(const std::string& text, ItemList* items);
    int ParseList(const std::string& text, const std::u16string& parentId, ItemList* items, int depth);
    // Current exports carry no ID, so an id made from a title repeats with
    // the title. While the file is read each item gets a distinct id at once
    // (its content may name it as a parent); the base id is kept for the end.
    void MakeIdUnique(ISynchronizableItem& item);
    // An id that only one item bears stays as it is (stores pair on it). Ids
    // that repeat are told apart by what stays with the item when others of
    // that title come and go: a favourite's link, a folder's parent, then its
    // place among the items equal in that too.
    void TellRepeatedIdsApart();

    std::uint32_t position_ = 0;
    std::array<std::string, 13> tags_;
    const std::string* loweredOf_ = nullptr;
    std::size_t loweredSize_ = 0;
    std::string lowered_;
    std::map<std::u16string, int> idUses_;
    std::vector<std::pair<ISynchronizableItem*, std::u16string>> baseIds_; // in list order
    std::map<std::u16string, std::vector<ISynchronizableItem*>> contents_; // by parent id, while writing
};

} // namespace tvnDB
