/*
 * Gives typed access to the lines of calendar events and alarms. A getter passes a property name
 * to a shared lookup and casts what comes back, so an event holds no field per property. An alarm
 * is a shell around kind objects: loading reads the ACTION line, sets the type number from it and
 * hands the same lines to the kind that number selects, and saving writes that kind alone.
 * Whatever is set on another kind stays out of the saved text.
 */
#pragma once

// Events and alarms with typed accessors that find a property by name and
// create it on request. An alarm is kept as one of four kind objects chosen
// by its ACTION.

#include "tessaro/adaptors/icalendar/ics_line_items.h"
#include "tessaro/adaptors/icalendar/ics_text_properties.h"
#include "tessaro/adaptors/icalendar/ics_time_properties.h"

class CICSVAlarm;

// Accessors shared by the event and the alarm kinds.
class CICSTypedComponent : public CICSComponent {
public:
    using CICSComponent::CICSComponent;

protected:
    // The cast gives null when the lookup returns null or an object that is not a Typed, so the
    // name and the type must be changed together.
    template <typename Typed>
    Typed* TypedProperty(const char* name, bool create, int index = 0) {
        return dynamic_cast<Typed*>(GetPropertyOrCreate(name, create, index));
    }
};

class CICSVEvent : public CICSTypedComponent {
public:
    CICSVEvent() : CICSTypedComponent("VEVENT") {}
    int GetItemType() const override { return 257; }

    CICSPropertyDESCRIPTION* Get_DESCRIPTION(bool create) { return TypedProperty<CICSPropertyDESCRIPTION>("DESCRIPTION", create); }
    CICSPropertyDTSTART* Get_DTSTART(bool create) { return TypedProperty<CICSPropertyDTSTART>("DTSTART", create); }
    CICSPropertyDTSTAMP* Get_DTSTAMP(bool create) { return TypedProperty<CICSPropertyDTSTAMP>("DTSTAMP", create); }
    CICSPropertyLASTMODIFIED* Get_LAST_MOD(bool create) { return TypedProperty<CICSPropertyLASTMODIFIED>("LAST-MODIFIED", create); }
    CICSPropertyLOCATION* Get_LOCATION(bool create) { return TypedProperty<CICSPropertyLOCATION>("LOCATION", create); }
    CICSPropertyPRIORITY* Get_PRIORITY(bool create) { return TypedProperty<CICSPropertyPRIORITY>("PRIORITY", create); }
    CICSPropertySUMMARY* Get_SUMMARY(bool create) { return TypedProperty<CICSPropertySUMMARY>("SUMMARY", create); }
    CICSPropertyUID* Get_UID(bool create) { return TypedProperty<CICSPropertyUID>("UID", create); }
    CICSPropertyURL* Get_URL(bool create) { return TypedProperty<CICSPropertyURL>("URL", create); }
    CICSPropertyDTEND* Get_DTEND(bool create) { return TypedProperty<CICSPropertyDTEND>("DTEND", create); }
    CICSPropertyDURATION* Get_DURATION(bool create) { return TypedProperty<CICSPropertyDURATION>("DURATION", create); }

    // From here the index comes before create, while TypedProperty takes create first. An int and
    // a bool convert silently, so Get_ATTACH(true, 0) would ask for index 1 without creating.
    CICSPropertyATTACH* Get_ATTACH(int index, bool create) { return TypedProperty<CICSPropertyATTACH>("ATTACH", create, index); }
    CICSPropertyATTENDEE* Get_ATTENDEE(int index, bool create) { return TypedProperty<CICSPropertyATTENDEE>("ATTENDEE", create, index); }
    CICSPropertyCONTACT* Get_CONTACT(int index, bool create) { return TypedProperty<CICSPropertyCONTACT>("CONTACT", create, index); }
    CICSPropertyRRULE* Get_RRULE(int index, bool create) { return TypedProperty<CICSPropertyRRULE>("RRULE", create, index); }
    CICSPropertyRECURRENCE_ID* Get_RECURRENCE_ID(int index, bool create) { return TypedProperty<CICSPropertyRECURRENCE_ID>("RECURRENCE-ID", create, index); }
    CICSPropertySEQUENCE* Get_SEQUENCE(int index, bool create) { return TypedProperty<CICSPropertySEQUENCE>("SEQUENCE", create, index); }
    CICSPropertyEXDATE* Get_EXDATE(int index, bool create) { return TypedProperty<CICSPropertyEXDATE>("EXDATE", create, index); }
    // An EXDATE line after the others.
    CICSPropertyEXDATE* Add_EXDATE() { return dynamic_cast<CICSPropertyEXDATE*>(AppendProperty("EXDATE")); }
    // An RDATE line after the others.
    CICSProperty* Add_RDATE() { return AppendProperty("RDATE"); }

    // Not modelled here: kept and written back as generic properties.
    CICSProperty* Get_CLASS(bool) { return nullptr; }
    CICSProperty* Get_CREATED(bool) { return nullptr; }
    CICSProperty* Get_GEO(bool) { return nullptr; }
    CICSProperty* Get_ORGANIZER(bool) { return nullptr; }
    CICSProperty* Get_SEQ(bool) { return nullptr; }
    CICSProperty* Get_STATUS(bool) { return nullptr; }
    CICSProperty* Get_TRANSP(bool) { return nullptr; }
    CICSProperty* Get_CATEGORIES(int, bool) { return nullptr; }
    CICSProperty* Get_COMMENT(int, bool) { return nullptr; }
    CICSProperty* Get_EXRULE(int, bool) { return nullptr; }
    CICSProperty* Get_RSTATUS(int, bool) { return nullptr; }
    CICSProperty* Get_RELATED(int, bool) { return nullptr; }
    CICSProperty* Get_RESOURCES(int, bool) { return nullptr; }
    // Null even after Add_RDATE has appended a line, so a caller that needs the line must keep the
    // pointer Add_RDATE returned.
    CICSProperty* Get_RDATE(int, bool) { return nullptr; }

    // When no alarm is found at the index and create is set, one new alarm goes to the end of the
    // event's items, which own it. The gap is not filled: index 5 in an event with one alarm adds
    // one, not five.
    CICSVAlarm* Get_Alarm(int index, bool create);
};

// A full VALARM component in its own right: it parses and writes the alarm's lines on behalf of
// the CICSVAlarm that holds it.
class CICSVAlarmKind : public CICSTypedComponent {
public:
    CICSVAlarmKind() : CICSTypedComponent("VALARM") {}
    CICSPropertyDURATION* Get_DURATION(bool create) { return TypedProperty<CICSPropertyDURATION>("DURATION", create); }
    CICSPropertyACTION* Get_ACTION(bool create) { return TypedProperty<CICSPropertyACTION>("ACTION", create); }
    CICSPropertyTRIGGER* Get_TRIGGER(bool create) { return TypedProperty<CICSPropertyTRIGGER>("TRIGGER", create); }
    CICSPropertyREPEAT* Get_REPEAT(bool create) { return TypedProperty<CICSPropertyREPEAT>("REPEAT", create); }
};

class CICSVAlarmAudio : public CICSVAlarmKind {
public:
    CICSPropertyATTACH* Get_ATTACH(bool create) { return TypedProperty<CICSPropertyATTACH>("ATTACH", create); }
};

class CICSVAlarmDisplay : public CICSVAlarmKind {
public:
    CICSPropertyDESCRIPTION* Get_DESCRIPTION(bool create) { return TypedProperty<CICSPropertyDESCRIPTION>("DESCRIPTION", create); }
};

class CICSVAlarmEmail : public CICSVAlarmKind {
public:
    CICSPropertyDESCRIPTION* Get_DESCRIPTION(bool create) { return TypedProperty<CICSPropertyDESCRIPTION>("DESCRIPTION", create); }
    CICSPropertySUMMARY* Get_SUMMARY(bool create) { return TypedProperty<CICSPropertySUMMARY>("SUMMARY", create); }
    CICSPropertyATTACH* Get_ATTACH(bool create) { return TypedProperty<CICSPropertyATTACH>("ATTACH", create); }
    CICSPropertyATTENDEE* Get_ATTENDEE(int index, bool create) { return TypedProperty<CICSPropertyATTENDEE>("ATTENDEE", create, index); }
};

class CICSVAlarmProcedure : public CICSVAlarmKind {
public:
    CICSPropertyDESCRIPTION* Get_DESCRIPTION(bool create) { return TypedProperty<CICSPropertyDESCRIPTION>("DESCRIPTION", create); }
    CICSPropertyATTACH* Get_ATTACH(bool create) { return TypedProperty<CICSPropertyATTACH>("ATTACH", create); }
};

class CICSVAlarm : public CICSComponent {
public:
    CICSVAlarm() : CICSComponent("VALARM") {}
    // Looks ahead for ACTION without moving pIterator, so the chosen kind parses from the same
    // BEGIN line. Only an ACTION outside nested components counts: in BEGIN, BEGIN, ACTION, END,
    // ACTION the second one decides. Returns 0 if pIterator is negative, the alarm has no ACTION
    // of its own or that line fails to load; otherwise the kind's result.
    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;
    void SaveToStrings(ICSLines& out) override;
    int GetItemType() const override { return 513; }

    // Makes the kind if needed but leaves the alarm's type alone, so what is set through it is
    // saved only if the type selects it too. The alarm keeps ownership.
    CICSVAlarmAudio* GetAsAudio() { return &Held(audio_); }
    CICSVAlarmDisplay* GetAsDisplay() { return &Held(display_); }
    CICSVAlarmEmail* GetAsEmail() { return &Held(email_); }
    CICSVAlarmProcedure* GetAsProcedure() { return &Held(procedure_); }
    int GetAlarmType() const { return alarmType_; }
    // Changes only the number. Nothing is copied between kinds, and switching to audio and back to
    // display finds the display properties as they were.
    void SetAlarmTypeAudio() { alarmType_ = 0; }
    void SetAlarmTypeDisplay() { alarmType_ = 1; }
    void SetAlarmTypeEmail() { alarmType_ = 2; }
    void SetAlarmTypeProcedure() { alarmType_ = 3; }

private:
    // Any number but 0, 2 and 3 gives the display kind, so there is a kind for every type. The
    // numbers must match both the setters above and what GetActionType returns.
    CICSVAlarmKind& KindOf(int type);
    // A kind is made when first asked for: an alarm is mostly of one kind,
    // and all four made every alarm five times the size of one.
    template <typename Kind>
    static Kind& Held(std::unique_ptr<Kind>& kind) {
        if (!kind)
            kind = std::make_unique<Kind>();
        return *kind;
    }

    // Each stays null until Held fills it, so go through Held or KindOf rather than dereferencing
    // these.
    std::unique_ptr<CICSVAlarmAudio> audio_;
    std::unique_ptr<CICSVAlarmDisplay> display_;
    std::unique_ptr<CICSVAlarmEmail> email_;
    std::unique_ptr<CICSVAlarmProcedure> procedure_;
    // Display, so an alarm saved before its type is set is written as that kind.
    int alarmType_ = 1;
};
