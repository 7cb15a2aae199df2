#pragma once

// Puts new objects on the server: CreateItem (one kind of item per request),
// CreateAttachment (file attachments of an existing item) and CreateFolder,
// each object written field by field from the mapper's values.

#include "tessaro/adaptors/exchange/item_request.h"

#include <map>

class CCreateItemRequest : public CItemRequest {
public:
    CCreateItemRequest();
    const std::string& GetRequestXML() override;

    std::string CreateItem();
    std::string CreateAttachment();
    std::string CreateFolder();

    void GetItemsXML(XmlWriter& writer);
    void GetItemXML(XmlWriter& writer);
    std::string GetItemTypeStr();
    std::string GetFolderTypeStr();
    void GetMessageXML(XmlWriter& writer);
    void GetContactXML(XmlWriter& writer);
    void GetCalendarXML(XmlWriter& writer);
    void GetTaskXML(XmlWriter& writer);
    void GetNoteXML(XmlWriter& writer);
    void GetPostXML(XmlWriter& writer);
    void GetDlistXML(XmlWriter& writer);
    void GetEmailAddressesXML(XmlWriter& writer, IRequestMapper& list);
    void GetPhysicalAddressesXML(XmlWriter& writer);
    void GetPhoneNumbersXML(XmlWriter& writer);

private:
    void Field(XmlWriter& writer, const char* name, int key);
    void Body(XmlWriter& writer);
    void TimeProperties(XmlWriter& writer);
    void Recipients(XmlWriter& writer, const char* name, int key);

    std::map<std::int32_t, std::string> typeNames_;
};
