// Appointments, tasks and their reminders to and from MAPI messages.

#include "tessaro/adaptors/outlook/mapi_helpers.h"
#include "tessaro/adaptors/outlook/mapi_mapping_internal.h"
#include "tessaro/adaptors/outlook/outlook_item_values.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/task_item.h"
#include "tessaro/toolbox/trace_log.h"

namespace tvnDB {

using tvnItem::CCalendarItem;
using tvnItem::CTaskItem;

namespace {

// Ids of named properties, each meaningful only together with its property set: the 0x82xx ids go
// with PSETID_Appointment_Data1, the 0x85xx ids with PSETID_Common_Data1 and the 0x81xx ids with
// PSETID_Task_Data1. They are not property tags; NamedTag turns set, id and type into the tag to
// use for the item at hand.
constexpr LONG kStartWhole = 0x820D;
constexpr LONG kEndWhole = 0x820E;
constexpr LONG kEndDate = 0x8211;
constexpr LONG kDuration = 0x8213;
constexpr LONG kSubType = 0x8215;
constexpr LONG kRecur = 0x8216;
constexpr LONG kLocation = 0x8208;
constexpr LONG kRecurring = 0x8223;
constexpr LONG kClipStart = 0x8235;
constexpr LONG kClipEnd = 0x8236;
constexpr LONG kReminderDelta = 0x8501;
constexpr LONG kReminderTime = 0x8502;
constexpr LONG kReminderSet = 0x8503;
constexpr LONG kCommonStart = 0x8516;
constexpr LONG kCommonEnd = 0x8517;
constexpr LONG kTaskStatus = 0x8101;
constexpr LONG kTaskPercent = 0x8102;
constexpr LONG kTaskStart = 0x8104;
constexpr LONG kTaskDue = 0x8105;

// Seen as a LONG this value is -1, which is why GetReminderData can recognise it by its sign.
constexpr ULONG kMissing = 0xFFFFFFFF;

// A flag the message lacks reads as 0.
int FlagValue(ULONG value) {
    // The missing value has to be tested first, because it is itself nonzero: 0xFFFFFFFF gives 0,
    // while 1 or 0xFFFF gives 1.
    return value == kMissing ? 0 : (value != 0 ? 1 : 0);
}

// SET_MAIL_PROPERTY receives its value as an address packed into an integer, so the compiler
// cannot check the type behind it. The variable must match the kind passed beside it (std::int64_t
// for kSetTime, LONG for kSetLong, double for kSetDouble, std::string for kSetString8) and must
// outlive the call.
std::uintptr_t Pointer(const void* value) {
    return reinterpret_cast<std::uintptr_t>(value);
}

} // namespace

// Builds on GetMailData, which fills the general mail fields first; its error, or an item that is
// no CCalendarItem or has no id, ends the method with that result. The appointment fields are then
// read one by one from a single open message, and GetReminderData adds the rest.
int CMAPIDBv2Mapping::GetCalendarData(ISynchronizableItem* item, int mode) {
    int result = GetMailData(item, mode);
    auto* entry = dynamic_cast<CCalendarItem*>(item);
    if (entry == nullptr || entry->GetcId().empty() || result != 0)
        return result;
    const std::u16string id = entry->GetcId();
    {
        // The inner block limits the life of the open message: it is given back before
        // GetReminderData opens the message through a place of its own.
        OwnedPlace owned;
        IMessage** place = owned.get();
        // The reads share one place, so the message opened for the first of them serves the later
        // ones too.
        const std::u16string messageClass = GET_MAIL_PROPERTY(id, PR_MESSAGE_CLASS_A, place);
        if (!outlook::IsAppointmentClass(ToAnsi(messageClass)))
            return kMappingNotAppointment;
        auto appointment = [&](LONG number, ULONG type) {
            return NamedTag(id, PSETID_Appointment_Data1, number, type);
        };
        entry->SetcDate1(
            Time64Value(GET_MAIL_PROPERTY_TIME(id, appointment(kStartWhole, PT_SYSTIME), place)));
        entry->SetcDate2(
            Time64Value(GET_MAIL_PROPERTY_TIME(id, appointment(kEndWhole, PT_SYSTIME), place)));
        entry->SetcIsRecurring(
            FlagValue(GET_MAIL_PROPERTY_TAG(id, appointment(kRecurring, PT_BOOLEAN), place)));
        // Mode 3 is the short read: it stops after the two dates and the recurring flag, so clip
        // dates, all-day flag, location, recurrence data and reminder keep whatever the item held
        // before.
        if (mode == 3)
            return result;
        entry->SetcDateR1(
            Time64Value(GET_MAIL_PROPERTY_TIME(id, appointment(kClipStart, PT_SYSTIME), place)));
        entry->SetcDateR2(
            Time64Value(GET_MAIL_PROPERTY_TIME(id, appointment(kClipEnd, PT_SYSTIME), place)));
        entry->SetcIsAllDayEvent(
            FlagValue(GET_MAIL_PROPERTY_TAG(id, appointment(kSubType, PT_BOOLEAN), place)));
        entry->SetcEditable(0x1000);
        entry->SetcRecurrenceStateData(
            ToAnsi(GET_MAIL_PROPERTY(id, appointment(kRecur, PT_BINARY), place)));
        // The string type in the tag depends on the store that holds the item, so it is asked for
        // by id instead of being fixed to one width.
        entry->SetcLocation(GET_MAIL_PROPERTY(id, appointment(kLocation, StringType(id)), place));
    }
    return GetReminderData(entry);
}

// Writes the item, then reads back what the store kept, so that the item ends up with the stored
// dates, size and modification time. A caller that passes a place hands over its message and gets
// an open one back through the same pointer; with a null place the message is released here.
int CMAPIDBv2Mapping::SetCalendarData(ISynchronizableItem* item, IMessage** place) {
    auto* entry = dynamic_cast<CCalendarItem*>(item);
    if (entry == nullptr)
        return 0;
    const std::u16string id = entry->GetcId();
    // The place owns the message it holds, whatever the store throws.
    OwnedPlace owned;
    IMessage** held = owned.get();
    // The caller's pointer is emptied while this method owns the message. If something throws, the
    // message is released once, by the local place, and the caller is not left with a pointer to
    // it.
    if (place != nullptr) {
        *held = *place;
        *place = nullptr;
    }
    SetMailData(entry, held);

    // The values are copied out of the item into locals because the property writes below need an
    // address that stays valid.
    const std::int64_t start = entry->GetcDate1().Get();
    const std::int64_t end = entry->GetcDate2().Get();
    const std::u16string location = entry->GetcLocation();
    int recurring = 0;
    entry->GetcIsRecurring(recurring);
    const int allDay = entry->GetcIsAllDayEvent();
    auto appointment = [&](LONG number, ULONG type) {
        return NamedTag(id, PSETID_Appointment_Data1, number, type);
    };
    auto common = [&](LONG number, ULONG type) {
        return NamedTag(id, PSETID_Common_Data1, number, type);
    };
    SetText(id, appointment(kLocation, StringType(id)), location, held);
    SET_MAIL_PROPERTY(id, appointment(kStartWhole, PT_SYSTIME), Pointer(&start), kSetTime, held);
    // This is only a first value for the reminder time. SetReminderData runs later and writes the
    // same property again, with the item's own reminder time if it has one, so the order of the
    // two must stay.
    SET_MAIL_PROPERTY(id, common(kReminderTime, PT_SYSTIME), Pointer(&start), kSetTime, held);
    SET_MAIL_PROPERTY(id, common(kCommonStart, PT_SYSTIME), Pointer(&start), kSetTime, held);
    // Start and end are each stored under several properties, in the appointment set, the common
    // set and as plain tags. A change to one of them has to be made to its siblings, or readers
    // that look at different properties will see different times.
    SET_MAIL_PROPERTY(id, appointment(kEndDate, PT_SYSTIME), Pointer(&end), kSetTime, held);
    SET_MAIL_PROPERTY(id, appointment(kEndWhole, PT_SYSTIME), Pointer(&end), kSetTime, held);
    SET_MAIL_PROPERTY(id, common(kCommonEnd, PT_SYSTIME), Pointer(&end), kSetTime, held);
    SET_MAIL_PROPERTY(id, PR_START_DATE, Pointer(&start), kSetTime, held);
    SET_MAIL_PROPERTY(id, PR_END_DATE, Pointer(&end), kSetTime, held);
    // The times count in seconds and the duration in whole minutes: a start of 1000 and an end of
    // 6400 give 5400 / 60 = 90. A remainder is cut off, so 5430 seconds also give 90.
    const LONG duration = static_cast<LONG>((end - start) / 60);
    SET_MAIL_PROPERTY(id, appointment(kDuration, PT_LONG), Pointer(&duration), kSetLong, held);
    // kSetLong reads a LONG behind the address, hence the copies of the two int flags.
    const LONG recurringValue = recurring;
    const LONG allDayValue = allDay;
    SET_MAIL_PROPERTY(id, appointment(kRecurring, PT_BOOLEAN), Pointer(&recurringValue), kSetLong,
                      held);
    SET_MAIL_PROPERTY(id, appointment(kSubType, PT_BOOLEAN), Pointer(&allDayValue), kSetLong, held);
    const std::string appointmentClass = "IPM.Appointment";
    SET_MAIL_PROPERTY(id, PR_MESSAGE_CLASS_A, Pointer(&appointmentClass), kSetString8, held);

    // Gives up the message before SetReminderData opens it through its own place. The variable
    // held still points at the same, now empty, place, so the reads that follow open the message
    // afresh.
    owned.clear();
    SetReminderData(entry);

    entry->SetcDateR1(
        Time64Value(GET_MAIL_PROPERTY_TIME(id, appointment(kClipStart, PT_SYSTIME), held)));
    entry->SetcDateR2(
        Time64Value(GET_MAIL_PROPERTY_TIME(id, appointment(kClipEnd, PT_SYSTIME), held)));

    // The recurrence pattern travels through the item as hex text, two digits for each byte, and
    // is turned back into bytes here.
    const std::u16string recurrenceText = FromAnsi(entry->GetcRecurrencyData().c_str());
    const std::vector<BYTE> recurrence = IdTextToBinary(recurrenceText);
    // A text that is no hex would be written as other bytes than it holds:
    // the stored pattern stays rather than be corrupted.
    const bool recurrenceReadable = recurrenceText.empty() || IsEntryIdText(recurrenceText);
    // The message is present only because the clip date reads above opened it again, so they have
    // to come before this test. Empty text counts as readable, so the write is attempted for it as
    // well.
    if (owned.message() != nullptr && recurrenceReadable) {
        SPropValue blob{};
        blob.ulPropTag = appointment(kRecur, PT_BINARY);
        blob.Value.bin.cb = static_cast<ULONG>(recurrence.size());
        // The blob borrows the vector's buffer, so the vector must stay alive and unchanged until
        // HrSetOneProp has returned.
        blob.Value.bin.lpb = const_cast<BYTE*>(recurrence.data());
        if (IsUnresolvedTag(blob.ulPropTag))
            TraceWrite(kMappingTraceError,
                       u"CMAPIDBv2::SetCalendarData Unresolved named property skipped");
        else if (HrSetOneProp(owned.message(), &blob) == 0)
            owned.message()->SaveChanges(KEEP_OPEN_READWRITE);
    }
    entry->SetcRecurrenceStateData(
        ToAnsi(GET_MAIL_PROPERTY(id, appointment(kRecur, PT_BINARY), held)));

    entry->SetcDate1(
        Time64Value(GET_MAIL_PROPERTY_TIME(id, appointment(kStartWhole, PT_SYSTIME), held)));
    entry->SetcDate2(
        Time64Value(GET_MAIL_PROPERTY_TIME(id, appointment(kEndWhole, PT_SYSTIME), held)));
    entry->SetcEditable(0x1000);
    // Size and modification time are read after the last save, since each save can change them.
    entry->SetcSize(GET_MAIL_PROPERTY_TAG(id, PR_MESSAGE_SIZE, held));
    entry->SetcDateModif(Time64Value(GET_MAIL_PROPERTY_TIME(id, PR_LAST_MODIFICATION_TIME, held)));

    if (place != nullptr)
        *place = owned.release();
    return 0;
}

// Takes the same path as GetCalendarData, but mode 3 returns before the message class is checked,
// so in that mode a message of another class is not refused here.
int CMAPIDBv2Mapping::GetTaskData(ISynchronizableItem* item, int mode) {
    int result = GetMailData(item, mode);
    auto* task = dynamic_cast<CTaskItem*>(item);
    if (item == nullptr || item->GetcId().empty() || mode == 3 || task == nullptr || result != 0)
        return result;
    const std::u16string id = task->GetcId();
    {
        OwnedPlace owned;
        IMessage** place = owned.get();
        const std::u16string messageClass = GET_MAIL_PROPERTY(id, PR_MESSAGE_CLASS_A, place);
        // The comparison is exact and case-sensitive: a derived class such as "IPM.Task.Custom" is
        // answered with kMappingNotTaskOrList.
        if (messageClass != u"IPM.Task")
            return kMappingNotTaskOrList;
        auto named = [&](LONG number, ULONG type) {
            return NamedTag(id, PSETID_Task_Data1, number, type);
        };
        task->SetcDate1(
            Time64Value(GET_MAIL_PROPERTY_TIME(id, named(kTaskStart, PT_SYSTIME), place)));
        task->SetcDate2(
            Time64Value(GET_MAIL_PROPERTY_TIME(id, named(kTaskDue, PT_SYSTIME), place)));
        // The cast keeps the missing value visible: a task without a status gets -1, not 0.
        task->SetcStatus(
            static_cast<int>(GET_MAIL_PROPERTY_TAG(id, named(kTaskStatus, PT_LONG), place)));
        double progress = 0.0;
        // A double does not fit the ULONG return value, so it comes back through the extra
        // pointer. The variable starts at 0.0 to have a defined value if nothing is written to it.
        GET_MAIL_PROPERTY_TAG(id, named(kTaskPercent, PT_DOUBLE), place, &progress);
        task->SetcAdvance(progress);
        task->SetcEditable(0x1000);
        task->SetcSize(GET_MAIL_PROPERTY_TAG(id, PR_MESSAGE_SIZE, place));
    }
    return GetReminderData(task);
}

// Writes in three stages, each with its own open message: the mail fields, the task fields, then
// the reminder. The message is opened once more at the end, so that size and modification time are
// read after the last write.
int CMAPIDBv2Mapping::SetTaskData(ISynchronizableItem* item) {
    auto* task = dynamic_cast<CTaskItem*>(item);
    if (task == nullptr)
        return 0;
    const std::u16string id = task->GetcId();
    SetMailData(task, nullptr);
    {
        OwnedPlace owned;
        IMessage** place = owned.get();
        auto named = [&](LONG number, ULONG type) {
            return NamedTag(id, PSETID_Task_Data1, number, type);
        };
        const std::int64_t start = task->GetcDate1().Get();
        const std::int64_t due = task->GetcDate2().Get();
        const double progress = task->GetcAdvance();
        const LONG status = task->GetcStatus();
        SET_MAIL_PROPERTY(id, named(kTaskStart, PT_SYSTIME), Pointer(&start), kSetTime, place);
        SET_MAIL_PROPERTY(id, named(kTaskDue, PT_SYSTIME), Pointer(&due), kSetTime, place);
        SET_MAIL_PROPERTY(id, named(kTaskPercent, PT_DOUBLE), Pointer(&progress), kSetDouble,
                          place);
        SET_MAIL_PROPERTY(id, named(kTaskStatus, PT_LONG), Pointer(&status), kSetLong, place);
        task->SetcDate1(
            Time64Value(GET_MAIL_PROPERTY_TIME(id, named(kTaskStart, PT_SYSTIME), place)));
        task->SetcDate2(
            Time64Value(GET_MAIL_PROPERTY_TIME(id, named(kTaskDue, PT_SYSTIME), place)));
        const std::string taskClass = "IPM.Task";
        SET_MAIL_PROPERTY(id, PR_MESSAGE_CLASS_A, Pointer(&taskClass), kSetString8, place);
        task->SetcEditable(0x1000);
    }
    const int result = SetReminderData(task);
    OwnedPlace owned;
    IMessage** place = owned.get();
    task->SetcSize(GET_MAIL_PROPERTY_TAG(id, PR_MESSAGE_SIZE, place));
    task->SetcDateModif(Time64Value(GET_MAIL_PROPERTY_TIME(id, PR_LAST_MODIFICATION_TIME, place)));
    return result;
}

// Shared by appointments and tasks. The cast goes to CCalendarItem, so a task gets through only
// because its class derives from that one; other items get kMappingNoStatus.
int CMAPIDBv2Mapping::GetReminderData(ISynchronizableItem* item) {
    auto* entry = dynamic_cast<CCalendarItem*>(item);
    if (entry == nullptr)
        return kMappingNoStatus;
    const std::u16string id = entry->GetcId();
    OwnedPlace owned;
    IMessage** place = owned.get();
    auto common = [&](LONG number, ULONG type) {
        return NamedTag(id, PSETID_Common_Data1, number, type);
    };
    const ULONG set = GET_MAIL_PROPERTY_TAG(id, common(kReminderSet, PT_BOOLEAN), place);
    // The sign test filters out the missing value, which is -1 as a LONG and would otherwise count
    // as set.
    entry->SetcReminderSet(static_cast<LONG>(set) >= 0 && set != 0);
    entry->SetcReminderMinutesBeforeStart(
        static_cast<int>(GET_MAIL_PROPERTY_TAG(id, common(kReminderDelta, PT_LONG), place)));
    entry->SetcDateReminder(
        Time64Value(GET_MAIL_PROPERTY_TIME(id, common(kReminderTime, PT_SYSTIME), place)));
    return 0;
}

// Opens the message itself by the item's id, so callers release their own copy first. The stored
// reminder time is read back into the item after the write.
int CMAPIDBv2Mapping::SetReminderData(ISynchronizableItem* item) {
    auto* entry = dynamic_cast<CCalendarItem*>(item);
    if (entry == nullptr)
        return kMappingNoStatus;
    const std::u16string id = entry->GetcId();
    OwnedPlace owned;
    IMessage** place = owned.get();
    auto common = [&](LONG number, ULONG type) {
        return NamedTag(id, PSETID_Common_Data1, number, type);
    };
    const LONG delta = entry->GetcReminderMinutesBeforeStart();
    const unsigned char set = entry->GetcReminderSet() ? 1 : 0;
    // The wrapper is filled through a reference and then unpacked to a plain integer, which the
    // time write needs and which the start time may replace below.
    Time64Value reminder;
    entry->GetcDateReminder(reminder);
    std::int64_t reminderTime = reminder.Get();
    // An appointment without a reminder time keeps its start there, where
    // the appointment writer put it; elsewhere an unset time clears it.
    if (reminderTime == 0 && entry->GetcObjectType() == tvnItem::kKindCalendar)
        reminderTime = entry->GetcDate1().Get();
    SET_MAIL_PROPERTY(id, common(kReminderDelta, PT_LONG), Pointer(&delta), kSetLong, place);
    SET_MAIL_PROPERTY(id, common(kReminderSet, PT_BOOLEAN), Pointer(&set), kSetBoolean, place);
    SET_MAIL_PROPERTY(id, common(kReminderTime, PT_SYSTIME), Pointer(&reminderTime), kSetTime,
                      place);
    entry->SetcDateReminder(
        Time64Value(GET_MAIL_PROPERTY_TIME(id, common(kReminderTime, PT_SYSTIME), place)));
    return 0;
}

} // namespace tvnDB
