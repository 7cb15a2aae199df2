#pragma once

// CSyncOption: the sync options of one profile, kept in the profile's option file
// ("Sync.4.0.option", the profile settings and source-PC keys live there too) with the
// folder selection kept in the profile's store (the sync word of its folders). It also
// tells whether the current PC is the profile's source PC.

#include "tessaro/datasources/cdb.h"
#include "tessaro/sync/file_sync_option.h"

#include <filesystem>

class IOptionTolvane;

namespace tvnSync {

// What saving the options asks of the sync rules that keep the store in step with them.
class IOptionStoreRules {
public:
    virtual ~IOptionStoreRules() = default;
    // Empties the store of every data kind switched on in before and off in after.
    virtual int CleanDeselectedKinds(tvnDB::CDB* store, ISyncOption* before,
                                     ISyncOption* after) = 0;
    // Writes the new folder selection over the old one.
    virtual int UpdateFolderList(tvnDB::CDB* store, tvnDB::SuperItemList& oldSelection,
                                 tvnDB::SuperItemList& newSelection, tvnDB::SuperItemList& visible,
                                 bool removeDeselected) = 0;
};

class CSyncOption : public CFileSyncOption {
public:
    // Neither the option file, the store nor the rules are owned; the file stays open for
    // the life of this object. The store may be none (no folder selection then).
    CSyncOption(IOptionTolvane& optionFile, tvnDB::CDB* store, IOptionStoreRules& rules);
    ~CSyncOption() override;

    // Writes every option and the selection. Answers the store's code, or, when the store
    // succeeded, the option file's when it could not be written.
    int SaveModifications() override;
    // Writes every option into the option file alone, without the selection.
    int WriteOptionFile();
    // Missing keys keep their defaults; every kind with a selected folder ends up on.
    int LoadOptions() override;
    bool isSourcePC() override;
    bool isPCFormatted() override { return cPCFormatted; }
    int SetSourcePC() override;

    // Where the PC's computer flag file is; ComputerFlagFile::DefaultPath until changed.
    void SetComputerFlagFilePath(std::filesystem::path path) { cFlagFilePath = std::move(path); }
    // The case of the source-PC analysis, 0 to 15; false when the option file could not be
    // read for another reason than a missing key.
    bool FindFlagOptionCase(int& flagCase);

    // The current time as eight lower-case hexadecimal digits (its low 32 bits).
    static std::u16string GenerateComputerId();
    static std::u16string GenerateComputerId(std::int64_t secondsSince1970);

private:
    void WriteKeys();
    void ReadKeys();
    void LoadSelectedFolders();
    tvnDB::SuperItemList FolderItems(const ISyncOption& option) const;
    bool NewCheck();
    bool OldCheck();
    void UpgradeWithNewId();
    void UpgradeWithFlagFileId();

    IOptionTolvane& cOptionFile;
    bool cPCFormatted = false;
    tvnDB::CDB* cStore;
    IOptionStoreRules& cRules;
    std::filesystem::path cFlagFilePath;
};

} // namespace tvnSync
