#pragma once

#include <list>
#include <memory>
#include <string>

namespace tvn::diskfiledao::sqlite {
class database;
class sql_query;
} // namespace tvn::diskfiledao::sqlite

namespace tvn::desktop::profile {

// One row of the desktop catalogue: where a profile's folder lives (backupPath joined
// with the name) and the constant name of the volume that holds it.
class DesktopProfileEntry {
public:
    explicit DesktopProfileEntry(bool isDefault);
    DesktopProfileEntry(const std::u16string& name, const std::u16string& uid,
                        const std::u16string& backupPath, const std::u16string& diskSerial,
                        bool isDefault);
    virtual ~DesktopProfileEntry() = default;

    const std::u16string& getName() const { return name; }
    const std::u16string& getUid() const { return uid; }
    const std::u16string& getBackupPath() const { return backupPath; }
    const std::u16string& getDiskSerial() const { return diskSerial; }
    bool isDefault() const { return defaultFlag; }
    void setName(const std::u16string& value) { name = value; }
    void setUid(const std::u16string& value) { uid = value; }
    void setBackupPath(const std::u16string& value) { backupPath = value; }
    void setDiskSerial(const std::u16string& value) { diskSerial = value; }
    void setDefault(bool value) { defaultFlag = value; }

    bool operator==(const DesktopProfileEntry& other) const;
    bool operator!=(const DesktopProfileEntry& other) const { return !(*this == other); }

private:
    std::u16string name;
    std::u16string uid;
    std::u16string backupPath;
    std::u16string diskSerial;
    bool defaultFlag;
};

// The desktop edition's list of profiles: the table "desktopProfile" of
// "SessionProfile.db" in one folder. Every read goes to the database.
class DesktopProfileCatalog {
public:
    using EntryPtr = std::shared_ptr<DesktopProfileEntry>;

    // Creates the folder and the database with its table when the file is missing; an
    // existing file is used as it is. Throws the wrapper's database_error or
    // std::runtime_error "Can't connect to SQL Database" / "Can't create DB tables".
    explicit DesktopProfileCatalog(const std::u16string& folder);
    virtual ~DesktopProfileCatalog();
    DesktopProfileCatalog(const DesktopProfileCatalog&) = delete;
    DesktopProfileCatalog& operator=(const DesktopProfileCatalog&) = delete;

    // Throws std::runtime_error "sql_constraint_error" when the uid or the name is taken,
    // "sql insert error" for any other failed run.
    bool insert(const DesktopProfileEntry& entry);
    // False when no row carries the entry's uid: a vanished row is not an update.
    bool update(const DesktopProfileEntry& entry);
    // False when no row carries the uid.
    bool removeByUid(const std::u16string& uid);
    // In the table's own order; throws std::runtime_error "Sql error".
    std::list<EntryPtr> selectAll();
    // Throw std::invalid_argument "UID not found" (for names too) or
    // std::runtime_error "Sql Error".
    EntryPtr selectByName(const std::u16string& name);
    EntryPtr selectByUid(const std::u16string& uid);

private:
    EntryPtr selectWhere(const char* column, const std::u16string& value);
    EntryPtr selectOne(diskfiledao::sqlite::sql_query& query);
    bool runChangingOneRow(const std::string& sql, const DesktopProfileEntry* entry,
                           const std::string& uid);

    std::shared_ptr<diskfiledao::sqlite::database> connection;
    std::string tableName = "desktopProfile";
};

} // namespace tvn::desktop::profile
