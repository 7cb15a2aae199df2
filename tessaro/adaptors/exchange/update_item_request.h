#pragma once

// Writes the changes of items or folders that exist on the server: for each
// item of the list one change that sets, or deletes, every property the
// program keeps for its kind.

#include "tessaro/adaptors/exchange/item_request.h"

#include <functional>
#include <map>

class CUpdateItemRequest : public CItemRequest {
public:
    CUpdateItemRequest();
    ~CUpdateItemRequest() override;

    const std::string& GetRequestXML() override;
    virtual const std::string& UpdateItem();
    virtual const std::string& UpdateFolder();

    virtual void GetItemChangesXML(XmlWriter& writer);
    void GetFolderChangesXML(XmlWriter& writer);

    // One property change; nothing when the value is empty and it is not to be deleted.
    void SetField(XmlWriter& writer, const std::string& element, const std::string& section,
                  const std::string& field, const std::u16string& value, const std::string& indexName,
                  const std::string& indexValue, bool deleteWhenEmpty);
    // An extended property; an empty value deletes it.
    void SetExtendedField(XmlWriter& writer, const std::string& element, const std::string& firstName,
                          const std::string& firstValue, const std::string& secondName,
                          const std::string& secondValue, const std::u16string& value,
                          const std::string& optionalName = {}, const std::string& optionalValue = {});
    // A recipient list (38 To, 39 Cc, 40 Bcc) of the current item; nothing
    // when it holds no recipient with an address.
    void SetMailBoxes(XmlWriter& writer, int property);

    void GetMessageFieldsXML(XmlWriter& writer);
    void GetContactFieldsXML(XmlWriter& writer);
    void GetCalendarFieldsXML(XmlWriter& writer);
    void GetTaskFieldsXML(XmlWriter& writer);
    void GetNoteFieldsXML(XmlWriter& writer);
    void GetDlistFieldsXML(XmlWriter& writer);

private:
    void SetBody(XmlWriter& writer);
    void SetEmailAddresses(XmlWriter& writer);
    void SetPhysicalAddresses(XmlWriter& writer);
    void SetPhoneNumbers(XmlWriter& writer);
    void WriteFieldChangesOfType(XmlWriter& writer);
    void WriteChanges(XmlWriter& writer, const char* changeTag, const char* idTag,
                      const std::function<void()>& writeUpdates);

    std::map<int, std::string> cMailBoxFields;
};
