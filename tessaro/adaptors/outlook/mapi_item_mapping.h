#pragma once

// How the items of the Outlook source travel to and from MAPI messages: mail
// and posts, contacts, appointments, reminders and tasks, notes, distribution
// lists, and a mail's recipients and attachments. The Outlook source derives
// from this class and supplies the session, the opening of objects by id
// text and the resolution of named properties.

#include "platform/mapi/mapi.h"
#include "tessaro/datasources/data_source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tvnItem {
class CAttachedItem;
class CDestItem;
class CMailItem;
} // namespace tvnItem

namespace tvnDB {

// Result codes of the mapping.
inline constexpr int kMappingNoStatus = 0x10004;
inline constexpr int kMappingNotFound = 0x10011;
inline constexpr int kMappingFound = 0x10012;
inline constexpr int kMappingNoMessage = 0x10017;
inline constexpr int kMappingAttachPropsFailed = 0x1001B;
inline constexpr int kMappingAttachStreamFailed = 0x1001C;
inline constexpr int kMappingAttachWriteFailed = 0x10020;
inline constexpr int kMappingAttachOpenFailed = 0x10021;
inline constexpr int kMappingNotAppointment = 0x10027;
inline constexpr int kMappingNotContact = 0x10028;
inline constexpr int kMappingNotNote = 0x10029;
inline constexpr int kMappingNotTaskOrList = 0x1002A;
inline constexpr int kMappingRecipientNoMessage = 0x10040;

// Named-property sets by the first field of their GUID.
inline constexpr ULONG PSETID_Appointment_Data1 = 0x00062002;
inline constexpr ULONG PSETID_Task_Data1 = 0x00062003;
inline constexpr ULONG PSETID_Address_Data1 = 0x00062004;
inline constexpr ULONG PSETID_Common_Data1 = 0x00062008;
inline constexpr ULONG PSETID_Note_Data1 = 0x0006200E;
inline constexpr ULONG PS_PUBLIC_STRINGS_Data1 = 0x00020329;

// The value kinds of SET_MAIL_PROPERTY.
enum MailPropertyKind : int {
    kSetLong = 1,
    kSetString8 = 2,
    kSetUnicode = 3,
    kSetValue = 4,
    kSetTime = 5,
    kSetDouble = 6,
    kSetStream8 = 7,
    kSetStreamUnicode = 8,
    kSetBoolean = 9,
    kSetInt64 = 10,
};

// Placeholder data of attachments whose contents stay in the store.
inline constexpr char kAttachmentTooBig[] = "TooBig";
inline constexpr char kAttachmentUnavailable[] = "Unavailable";
// 15 MiB: contents of this size and more are not loaded.
inline constexpr std::uint64_t kAttachmentLoadLimit = 0xF00000;

class CMAPIDBv2Mapping : public IDB {
public:
    // Supplied by the Outlook source, with the signatures it declares them
    // with. The caller releases what GET_OBJECT_BY_ID returns.
    virtual LPUNKNOWN GET_OBJECT_BY_ID(const std::u16string& pId, ULONG flags,
                                       ULONG* objectType = nullptr) = 0;
    // The tag of a named property for the object's store, with the wanted
    // type; the set is named by the first field of its GUID.
    virtual int TranslateID(const std::u16string& objectId, ULONG propertySet, LONG number,
                            ULONG& outTag, ULONG type, LPMAPIPROP* cache = nullptr) = 0;
    virtual int TranslateName(const std::u16string& objectId, ULONG propertySet,
                              const std::u16string& name, ULONG& outTag, ULONG type) = 0;
    virtual LPMAPISESSION GetSession() const = 0;
    // The profile's stores need not share one width: texts are written in
    // the width of the store that holds the message.
    virtual bool IsUnicodeStore(LPMAPIPROP object) = 0;

    // A message place (IMessage**) lets one operation share one open
    // message: an empty place receives the message the call opens, with a
    // reference the caller releases; a filled one is used and stays the
    // caller's.
    std::u16string GET_MAIL_PROPERTY(const std::u16string& id, ULONG tag, IMessage** place);
    ULONG GET_MAIL_PROPERTY_TAG(const std::u16string& id, ULONG tag, IMessage** place,
                                double* value = nullptr);
    std::int64_t GET_MAIL_PROPERTY_TIME(const std::u16string& id, ULONG tag, IMessage** place);
    // The value is pointer-sized: a pointer to the value for most kinds (a
    // std::string for the 8-bit text kinds, a std::u16string for the wide
    // ones), the value itself for kind 4. A time of 0 (unset) deletes the
    // property; earlier and later times are written as they are.
    int SET_MAIL_PROPERTY(const std::u16string& id, ULONG tag, std::uintptr_t value, int kind,
                          IMessage** place);
    int SET_MAIL_READ(const std::u16string& id, ULONG flags);
    std::u16string FindOneProp(ULONG tag, const SPropValue* properties, ULONG count);

    // Mail and post.
    int GetMailData(ISynchronizableItem* item, int mode);
    int SetMailData(ISynchronizableItem* item, IMessage** place);
    std::u16string GetSenderEmailAddressEX(IMessage* message);

    // Contacts.
    int GetContactData(ISynchronizableItem* item, int mode);
    int SetContactData(ISynchronizableItem* item);
    int SetContactDataA(ISynchronizableItem* item, IMessage* message);
    int SetContactDataW(ISynchronizableItem* item, IMessage* message);

    // Appointments, tasks and their reminders.
    int GetCalendarData(ISynchronizableItem* item, int mode);
    int SetCalendarData(ISynchronizableItem* item, IMessage** place);
    int GetTaskData(ISynchronizableItem* item, int mode);
    int SetTaskData(ISynchronizableItem* item);
    int GetReminderData(ISynchronizableItem* item);
    int SetReminderData(ISynchronizableItem* item);

    // Notes and distribution lists.
    int GetNoteData(ISynchronizableItem* item, int mode);
    int SetNoteData(ISynchronizableItem* item, IMessage** place);
    int GetDListData(ISynchronizableItem* item, int mode);
    int SetDListData(ISynchronizableItem* item, IMessage** place);

    // Recipients.
    int GetDestList(ItemList& list, const std::u16string& id, int mode);
    int GetDestList(ItemList& work, ItemList& result, const std::u16string& parentId, int mode);
    int GetDestData(ISynchronizableItem* item, int* status);
    int AddDest(ISynchronizableItem* item, const std::u16string& id);
    int MAPI_AddDest(const std::u16string& parentId, const std::u16string& address,
                     const std::u16string& addressType, const std::u16string& displayName,
                     const std::u16string& smtpAddress, int recipientType, std::u16string& id);
    int GetDestByAddress(IMessage* message, const std::u16string& parentId,
                         const std::u16string& address, const std::u16string& smtpAddress,
                         std::u16string& id);
    int MAPI_RemoveDest(const std::u16string& parentId, LONG rowId);
    int SetDestToMail(tvnItem::CMailItem* mail);

    // Attachments.
    int GetAttachedList(ItemList& list, const std::u16string& id, int mode);
    int GetAttachedList(ItemList& work, ItemList& result, const std::u16string& parentId, int mode);
    int GetAttachedData(ISynchronizableItem* item, int mode);
    int fGetAttachedData(tvnItem::CAttachedItem* item, IAttach* attachment, ULONG& size,
                         ULONG& method);
    int AddAttached(ISynchronizableItem* item, ULONG number);
    int MAPI_RemoveAttached(const std::u16string& parentId, ULONG number);
    int SetAttachedToMail(tvnItem::CMailItem* mail);
    int UpdateAttached(ISynchronizableItem* item, int kind);

protected:
    // Whether the store of the message of that id takes wide texts; the
    // answer for the last id asked is kept.
    bool UnicodeOf(const std::u16string& id);
    // The string type of that store: PT_UNICODE or PT_STRING8.
    ULONG StringType(const std::u16string& id);
    ULONG StringTag(const std::u16string& id, ULONG tag);
    // A named property's tag for the item's message; 0 when it cannot be had.
    ULONG NamedTag(const std::u16string& id, ULONG set, LONG number, ULONG type);
    // The wide text in the store's form as a property value kind and pointer.
    int SetText(const std::u16string& id, ULONG tag, const std::u16string& text, IMessage** place);

private:
    bool MessageGate(const std::u16string& id, IMessage** place);
    // The A writer (8-bit texts) and the W writer (wide texts) in one.
    int WriteContact(ISynchronizableItem* item, IMessage* given, bool unicode);
    int ReadAttachmentContents(IAttach* attachment, std::uint64_t size,
                               tvnItem::CAttachedItem& item);

    std::u16string widthId_;
    bool widthUnicode_ = false;
};

} // namespace tvnDB
