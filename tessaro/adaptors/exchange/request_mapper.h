#pragma once

// What a request reads of the items it acts on: entries selected one at a
// time, their values by number as the texts the web service expects, and the
// lists an entry holds as further mappers. Reference-counted, count 1 after
// construction; Release deletes the mapper at 0.

#include <cstdint>
#include <string>

// The item types of the web-service side, one bit each.
enum EwsItemType : std::int32_t {
    EwsItemTypeMessage = 2,
    EwsItemTypeContact = 4,
    EwsItemTypeFolder = 8,
    EwsItemTypeFileAttachment = 16,
    EwsItemTypeNote = 32,
    EwsItemTypeCalendarItem = 64,
    EwsItemTypeTask = 128,
    EwsItemTypeDistributionList = 0x1000000,
    EwsItemTypePost = 0x10000000,
};
inline constexpr std::int32_t AnyItemType = -1;

class IRequestMapper {
public:
    virtual ~IRequestMapper() = default;
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual int GetCount() = 0;
    virtual bool Select(int index) = 0;
    virtual std::int32_t GetItemType() = 0;
    // With a null value only whether the entry has the key.
    virtual bool FindValue(int key, std::u16string* value) = 0;
    virtual std::u16string GetValue(int key) = 0;
    // A new mapper (count 1, released by the caller) over a list the selected
    // entry holds, or null.
    virtual IRequestMapper* GetList(int key) = 0;
};
