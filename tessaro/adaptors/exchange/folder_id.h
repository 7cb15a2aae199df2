#pragma once

// Folder and item ids as ready-made XML fragments with the types prefix "t".
// Id texts are escaped: they may come from packed ids of other sources.

#include "tessaro/adaptors/exchange/web_action.h"

#include <cstdint>
#include <string>

class IFolderId : public IWebAction {
public:
    virtual std::string GetFolderIdXML() = 0;
};

class CFolderId : public IFolderId {
public:
    explicit CFolderId(std::string id) : id_(std::move(id)) {}
    CFolderId(const CFolderId& other) : IFolderId(other), id_(other.id_) {}
    std::string GetFolderIdXML() override;
    const std::string& GetId() const { return id_; }

private:
    std::string id_;
};

enum DistinguishedFolder : std::int32_t {
    DistinguishedFolderCalendar = 0,
    DistinguishedFolderContacts = 1,
    DistinguishedFolderDeletedItems = 2,
    DistinguishedFolderDrafts = 3,
    DistinguishedFolderInbox = 4,
    DistinguishedFolderJournal = 5,
    DistinguishedFolderNotes = 6,
    DistinguishedFolderOutbox = 7,
    DistinguishedFolderSentItems = 8,
    DistinguishedFolderTasks = 9,
    DistinguishedFolderMsgFolderRoot = 10,
    DistinguishedFolderRoot = 11,
    DistinguishedFolderJunkEmail = 12,
    DistinguishedFolderSearchFolders = 13,
    DistinguishedFolderVoiceMail = 14,
};

class CSpecialFolderId : public IFolderId {
public:
    explicit CSpecialFolderId(std::int32_t folder) : folder_(folder) {}
    CSpecialFolderId(const CSpecialFolderId& other) : IFolderId(other), folder_(other.folder_) {}
    std::string GetFolderIdXML() override;
    std::int32_t GetFolder() const { return folder_; }

private:
    std::int32_t folder_;
};

class CItemId : public IWebAction {
public:
    explicit CItemId(std::string id) : id_(std::move(id)) {}
    virtual std::string GetItemXML();

private:
    std::string id_;
};

// The distinguished name of a folder value; "" outside 0-14.
const char* DistinguishedFolderName(std::int32_t folder);
