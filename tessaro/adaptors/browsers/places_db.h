#pragma once

// Firefox's bookmarks as items, read from and written to the places database
// of the user's Firefox profile: every bookmark folder is a CFolder and every
// bookmark a CBookMarkItem. Ids are the decimal row ids of moz_bookmarks,
// handed out with the "FF3_" prefix.
//
// Both shapes of the database are served: the Firefox 3 tables, written as
// they always were, and the current schema, where dates are microseconds and
// new rows get the guid, url_hash, origin and sync columns Firefox relies on.
// Any other schema is refused at Open. Each change runs in one transaction,
// and a database Firefox holds is given up after a bounded wait.

#include "tessaro/datasources/data_source.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tvnItem {
class CBookMarkItem;
} // namespace tvnItem

namespace tvnDB {

inline constexpr int kPlacesHighBit = 0x40000000;
inline constexpr int kNoFirefoxProfile = 0x10010;
inline constexpr int kPlacesException = 0x10013;
inline constexpr int kFolderNotRemovable = 0x1000F;
// The database's schema is neither the Firefox 3 one nor a current one this
// source knows; nothing is read or written.
inline constexpr int kUnknownPlacesSchema = 0x10014;
// Asks the bulk removals to take non-empty folders as well.
inline constexpr DWORD RemoveRecursive = 0x1000000;
inline constexpr int kSourceKindFirefoxPlaces = 4;

// One value for one "?" of a statement. Text is UTF-8 and is copied by the
// library when bound.
struct SqlBindValue {
    enum Kind : std::uint8_t { None = 0, Text = 1, Int32 = 2, Int64 = 4 };
    Kind kind = None;
    std::int32_t int32 = 0;
    std::int64_t int64 = 0;
    std::string text;

    static SqlBindValue Of(std::int32_t value) { return {Int32, value, 0, {}}; }
    static SqlBindValue Of64(std::int64_t value) { return {Int64, 0, value, {}}; }
    static SqlBindValue Of(std::string value) { return {Text, 0, 0, std::move(value)}; }
};
using SqlBindValues = std::vector<SqlBindValue>;

enum class PlacesSchema { None, FirefoxThree, Current };

class CFirefoxDBv3 : public IDB {
public:
    CFirefoxDBv3();
    ~CFirefoxDBv3() override;

    // Finds places.sqlite of the default profile under ~/.mozilla/firefox.
    static int InitProfiles();
    static bool IsPlacesFilePressent();
    static void SetDatabaseFile(std::u16string path);

    int GetFilePath(std::u16string& path) override;
    int GetSupportMask(DWORD& mask) override;
    int InsertItem(ISynchronizableItem* item) override;
    int SearchItem(ISynchronizableItem* item, int& state, int detail) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string targetId, DWORD option) override;
    int Open(DWORD mode, std::u16string path) override;
    int Close() override;
    int GetAllRoot(ItemList& out) override;
    int GetItemList(ItemList& out, std::u16string parentId, int option, DWORD kindMask) override;
    int RemoveItem(ISynchronizableItem* item, DWORD option) override;
    int RemoveItem(std::u16string id, DWORD kind, DWORD option) override;
    int RemoveAllItem(DWORD kindMask, std::u16string parentId) override;
    int RemoveAllFolders(DWORD kindMask) override;
    int GetDefaultFolder(std::u16string& id, int kind) override;
    int SetDefaultFolder(std::u16string id, int kind) override;
    int GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) override;
    int GetInternetIdList(std::set<std::u16string>& out) override;
    int GetInternetIdCount(std::u16string id, std::uint32_t& count) override;
    int MoveTo(ISynchronizableItem* item, std::u16string newParentId) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    int GetDefaultFolderByItem(ISynchronizableItem* item, int& code, std::u16string& id) override;
    int fGetTypedList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;

    int GetType() const { return kSourceKindFirefoxPlaces; }
    int RemoveItemIntern(std::u16string id, std::u16string parentId, DWORD kind, DWORD option);
    int RemoveMe();

    // What went wrong in words a user can act on (Firefox holding the
    // database, an unknown schema); cleared when Open or a change begins.
    const std::u16string& GetLastErrorText() const { return lastError_; }
    PlacesSchema GetSchema() const { return schema_; }
    // How long a statement waits for Firefox to let the database go.
    void SetBusyWaitMilliseconds(int milliseconds);

    static std::u16string AddIdPrefix(const std::u16string& id);
    static std::u16string RemoveIdPrefix(const std::u16string& id);
    static void AddItemIdPrefix(ISynchronizableItem* item);
    static void RemoveItemIdPrefix(ISynchronizableItem* item);
    static std::u16string NormalizeWebLink(const std::u16string& url);
    static std::string RevertString(const std::string& url);

    // Statement runners: rows receives the first column of every row.
    int ExecuteRequest(const std::string& sql, const SqlBindValues* values = nullptr,
                       std::vector<std::string>* rows = nullptr);
    int CountSQLDB(int& count, const std::string& sql, const SqlBindValue& value);

private:
    friend class PlacesTransaction;

    int CloseDB();
    int DetectSchema();
    int Prepare(const std::string& sql, sqlite3_stmt*& statement);
    int Step(sqlite3_stmt* statement);
    int Bind(sqlite3_stmt* statement, const SqlBindValues& values);
    int NoteFailure(int code);

    // Dates as items keep them (seconds) and as the database keeps them.
    std::int64_t ToStoredTime(std::int64_t seconds) const;
    std::int64_t FromStoredTime(std::int64_t stored) const;
    std::int64_t StoredNow() const;

    // Reading.
    int GetFolderList(ItemList& list, const std::u16string& parentId, int option);
    int GetBookMarkList(ItemList& list, const std::u16string& parentId, int option);
    int GetSQLList(ItemList& list, const std::string& sql, DWORD kind, int option,
                   const SqlBindValues& values);
    void FillFolderData(sqlite3_stmt* row, tvnItem::CFolder& folder, int option);
    void FillBookmarkData(sqlite3_stmt* row, tvnItem::CBookMarkItem& bookmark, int option);
    int FinalizeItemFolder(tvnItem::CFolder* folder, int option);
    int FinalizeItemBookmark(tvnItem::CBookMarkItem* bookmark, int option);
    void MakeRootFolder(tvnItem::CFolder& folder);

    // Writing.
    int InsertFolderDB(tvnItem::CFolder* folder);
    int InsertBookMarkDB(tvnItem::CBookMarkItem* bookmark);
    int UpdateFolderDB(tvnItem::CFolder* folder);
    int UpdateBookMarkDB(tvnItem::CBookMarkItem* bookmark);
    int GetWebLinkPlaceID(tvnItem::CBookMarkItem* bookmark, std::int32_t& placeId);
    int InsertPlace(const std::string& url, const std::string& title);
    int FindOrigin(const std::string& url, SqlBindValue& originId);
    int LastPosition(std::int32_t parent, std::int32_t& position);
    int ResolveParent(ISynchronizableItem& item, std::int32_t& parent);
    int MoveToEnd(std::int32_t id, std::int32_t newParent);
    int ChangePlaceReferences(std::int32_t placeId, int delta);
    int TouchFolder(std::int32_t id);
    int RenumberChildren(std::int32_t parent);
    int LastInsertRowId(std::int32_t& id);

    // Removal.
    int RemoveItemFolder(const std::u16string& id, const std::u16string& parentId, DWORD option);
    int RemoveTrees(const std::string& rootsSelect, const SqlBindValues& values);
    int RemoveUnusedPlaces(const std::vector<std::int32_t>& placeIds);
    bool IsTopFolder(std::int32_t id);
    bool HoldsRememberedFolder(std::int32_t id);
    std::string GetFolderIdListToDelete(const std::u16string& parentId, bool includeNonEmpty,
                                        std::vector<std::int32_t>& ids);

    sqlite3* db_ = nullptr;
    std::string defaultFolder13_ = "DEFAULT_FOLDER";
    PlacesSchema schema_ = PlacesSchema::None;
    std::u16string lastError_;
    int busyWaitMs_ = 2000;
    int transactionDepth_ = 0;
};

} // namespace tvnDB
