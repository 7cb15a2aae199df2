#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "kessaro_adapter/dao/file_driver.h"
#include "kessaro_adapter/filedao/cypher.h"
#include "kessaro_adapter/filedao/sqlite.h"

namespace tvn::diskfiledao {

// The device catalogue "database.db": a driver whose folders and files are rows, with
// uris relative to a root folder. With a cypher every stored name and uri is enciphered.
// Every database failure reaches the caller: a catalogue that silently lacks a row would
// let a backup report files it never recorded.
class SQLFileDriver : public filedao::AbstractFileDriver {
public:
    // Opens the catalogue, bringing an older layout to the current one, or creates it. A
    // catalogue whose root row was stored under another key (or none) throws
    // std::invalid_argument "Bad Cypher".
    SQLFileDriver(const std::u16string& catalogPath, const std::u16string& rootPath,
                  std::shared_ptr<dao::ICypher> cypher);
    ~SQLFileDriver() override;

    std::shared_ptr<drivers::DriverCapabilities> getCapabilities() const override;
    bool find(const std::u16string& path) override;
    void interrupt() override {}
    drivers::FileAttributes getFileInfo(const std::u16string& path) override;
    drivers::FileAttributes setFileInfo(const std::u16string& path,
                                        const drivers::FileAttributes& attributes) override;
    std::vector<drivers::LogicalDrive> getDriverInfo() override;
    bool isFolder(const std::u16string& path) override;
    // Refuses (invalid_argument) a stored uri that would lead outside the root.
    std::vector<std::u16string> getChildren(const std::u16string& path) override;
    bool isEmpty(const std::u16string& path) override;
    bool isSamePath(const std::u16string& left, const std::u16string& right) override;
    bool exists(const std::u16string& path) override;
    void touchItem(const drivers::FileAttributes&, const std::u16string&,
                   const std::u16string&) override {}
    void getItemAttributes(const drivers::FileAttributes& attributes, const std::u16string& source,
                           const std::u16string& target) override;
    bool takesSourceAttributes() const override { return false; }
    bool removeFile(const std::u16string& path) override;
    // Removes the rows of everything below the folder too.
    bool removeFolder(const std::u16string& path) override;
    // Keeps the row of a file already catalogued: one row per uri.
    void createFile(const std::u16string& path) override;
    void createFolder(const std::u16string& path) override;
    // False when the target already has a row: a move never makes two rows of one uri.
    bool moveFile(const std::u16string& from, const std::u16string& to) override;
    bool moveFolder(const std::u16string& from, const std::u16string& to) override;
    std::shared_ptr<drivers::ITransaction> beginTransaction() override;
    bool inTransaction() const { return database->in_transaction(); }
    // Runs the step at once outside a transaction, else after the open transaction's
    // commit (a failure of it then leaves what it would have removed); a rollback drops
    // it. Content of a removed row may go only once the removal is final.
    void whenCommitted(std::function<void()> step);

    // The root itself or a path below it (any path with an empty root): only those
    // paths come back from the catalogue as they went in.
    bool isBelowRoot(const std::u16string& path) const;

    virtual std::string encodeValue(const std::string& text);
    virtual std::string decodeValue(const std::string& stored);

private:
    void openCatalog(bool existed);
    void upgradeLayout();
    void refuseAnotherKey();
    void createTables();
    std::int64_t getFileId(const std::u16string& path);
    std::int64_t getFolderId(const std::u16string& path);
    std::int64_t lookUp(const std::string& table, const std::u16string& path);
    std::u16string rootPrefix() const;
    std::u16string toUri(const std::u16string& path) const;
    std::u16string toPath(const std::u16string& uri) const;
    std::int64_t folderIdCreatingParents(const std::u16string& folder, const char* missing);
    void runChecked(sqlite::sql_command& command);
    void onRollback();
    void keepClearOfHeldIds(std::int64_t id);
    void forgetIfChangedElsewhere();

    // What waits for the open transaction's end; shared with its transaction object.
    struct Pending {
        std::vector<std::function<void()>> steps;
        // Ids of file rows removed in the open transaction: their content files wait
        // for the commit, so no new row may take one of them until then.
        std::set<std::int64_t> heldIds;
        void committed();
        void clear();
    };

    std::u16string catalogPath;
    std::u16string rootPath;
    std::shared_ptr<dao::ICypher> cypher;
    std::shared_ptr<sqlite::database> database;
    std::unordered_map<std::u16string, std::int64_t> fileIds;
    std::unordered_map<std::u16string, std::int64_t> folderIds;
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();
    // SQLite's count of other connections' commits when the caches were last valid.
    std::int64_t dataVersion = -1;
};

} // namespace tvn::diskfiledao
