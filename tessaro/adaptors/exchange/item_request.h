#pragma once

// Base of the requests that act on items, folders and attachments: what they
// act on (a request mapper and target folders), the shape of the answer they
// ask for, the operation options, and the response the transport fills. The
// fragment writers here are what the derived requests compose their bodies of.

#include "tessaro/adaptors/exchange/auto_free_list.h"
#include "tessaro/adaptors/exchange/folder_id.h"
#include "tessaro/adaptors/exchange/item_response.h"
#include "tessaro/adaptors/exchange/request_mapper.h"
#include "tessaro/adaptors/exchange/web_request.h"

#include <string>

class XmlWriter;

class CItemRequest : public IWebRequest {
public:
    explicit CItemRequest(std::int32_t itemType);
    ~CItemRequest() override;

    CItemResponse* GetResponse() override;
    bool HasResponse() override;
    // Keeps the items, the folders and the options.
    void Reset() override;
    // Not owned: the mapper must outlive the request's use.
    virtual void SetItems(IRequestMapper* items);
    virtual void GetXMLBaseShape(XmlWriter& writer);
    virtual void GetAdditionalPropertiesXML(XmlWriter& writer, bool close);
    // 0 IdOnly, 1 Default, 2 AllProperties.
    virtual void SetDetailLevel(std::int32_t level);
    virtual void AddFolderID(const CSpecialFolderId& folder);
    virtual void AddFolderID(const CFolderId& folder);
    virtual void ClearFolderIDs();

    void SetItemType(std::int32_t itemType) { itemType_ = itemType; }
    std::int32_t GetItemType() const { return itemType_; }
    void SetIncludeMIMEContent(bool include) { includeMimeContent_ = include; }
    bool GetIncludeMIMEContent() const { return includeMimeContent_; }
    void SetMessageDisposition(const std::string& value) { messageDisposition_ = value; }
    std::string GetMessageDisposition() const { return messageDisposition_; }
    void SetSendMeetingInvitationTo(const std::string& value) { meetingInvitations_ = value; }
    std::string GetSendMeetingInvitationTo() const { return meetingInvitations_; }
    void SetConflictResolution(const std::string& value) { conflictResolution_ = value; }
    std::string GetConflictResolution() const { return conflictResolution_; }
    IRequestMapper* GetItems() const { return items_; }
    std::int32_t GetDetailLevel() const { return detailLevel_; }

    // An id element per entry whose type lies within the request's item type.
    void GetItemIDsXML(XmlWriter& writer, bool onlyFirst, bool withChangeKey);
    void GetFolderIDXML(XmlWriter& writer, bool onlyFirst);
    // For the entry selected at the time of the call.
    void GetParentItemIDXML(XmlWriter& writer, bool withChangeKey);
    void GetXMLIncludeMIMEContentShape(XmlWriter& writer);
    void AddExtendedProperty(XmlWriter& writer, const std::string& tag, const std::string& type);
    void PutExtendedProperty(XmlWriter& writer, const std::string& tag, const std::string& type,
                             const std::u16string& value);
    // One Mailbox per entry of the list that has an address.
    void GetMailboxesXML(XmlWriter& writer, IRequestMapper& list);
    // The selected entry's recurrence (its keys 190-199) in the form the
    // answers give it, so that it reads back the same; nothing without one.
    void RecurrenceXML(XmlWriter& writer);
    bool HasRecurrence() const;

protected:
    IRequestMapper* items_ = nullptr;
    std::int32_t detailLevel_ = 0;
    CAutoFreeList<IFolderId*> folderIds_;
    CItemResponse response_;
    std::int32_t itemType_;
    std::string requestXml_;
    bool includeMimeContent_ = false;
    std::string messageDisposition_;
    std::string meetingInvitations_;
    std::string conflictResolution_;
};
