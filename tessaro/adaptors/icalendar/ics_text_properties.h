/*
 * Declares the typed properties, which share one cycle: LoadIndirect fills the members, setters
 * change them, SaveToStrings writes them. Some classes edit the inherited value_ directly, while
 * the attendee and the sequence number keep a copy that replaces value_ at the save. Setters do
 * not check their input, so ranges are the caller's concern.
 */
#pragma once

// Typed properties for free text (held unescaped), the alarm action,
// attachments, attendees, numbers and identifiers.

#include "tessaro/adaptors/icalendar/ics_line_items.h"

#include <memory>
#include <string>
#include <utility>

// Base of the free-text properties. value_ holds the unescaped text between load and save, so
// GetValue and SetValue deal in plain text and only SaveToStrings escapes.
class CICSPropertyLOCATION : public CICSProperty {
public:
    explicit CICSPropertyLOCATION(std::string name = "LOCATION") : CICSProperty(std::move(name)) {}
    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;
    void SaveToStrings(ICSLines& out) override;
    std::u16string GetValue() const override;

    void SetValue(const std::u16string& text);
    void SetAlternate(const std::u16string& text);
    std::u16string GetAlternate() const;
    void SetLanguage(const std::u16string& text);
    std::u16string GetLanguage() const;

private:
    // Slots of texts_. ATTENDEE has its own enum with other positions, so the two are not
    // interchangeable.
    enum { kAlternate, kLanguage };
    CICSSparseTexts texts_;
    // A text whose escapes another writer set otherwise (a bare comma): as
    // read, and what it read as; written as read while it stays.
    std::shared_ptr<const std::pair<std::string, std::string>> asRead_;
};

// This class and the three after it differ from the base only in the name they pass up; escaping
// and parameters are handled there.
class CICSPropertyCONTACT : public CICSPropertyLOCATION {
public:
    CICSPropertyCONTACT() : CICSPropertyLOCATION("CONTACT") {}
};
class CICSPropertyDESCRIPTION : public CICSPropertyLOCATION {
public:
    CICSPropertyDESCRIPTION() : CICSPropertyLOCATION("DESCRIPTION") {}
};
class CICSPropertySUMMARY : public CICSPropertyLOCATION {
public:
    CICSPropertySUMMARY() : CICSPropertyLOCATION("SUMMARY") {}
};
class CICSPropertyURL : public CICSPropertyLOCATION {
public:
    CICSPropertyURL() : CICSPropertyLOCATION("URL") {}
};

// value_ and actionType_ describe the same action, so use the Toggle calls rather than SetValue,
// which would change the text alone.
class CICSPropertyACTION : public CICSPropertyLOCATION {
public:
    // Matches the initial actionType_ of 1, so a new alarm action is consistent before any Toggle.
    CICSPropertyACTION() : CICSPropertyLOCATION("ACTION") { value_ = "DISPLAY"; }
    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;

    void ToggleAudio() { Toggle(0); }
    void ToggleDisplay() { Toggle(1); }
    void ToggleEmail() { Toggle(2); }
    void ToggleProcedure() { Toggle(3); }
    int GetActionType() const { return actionType_; }

private:
    void Toggle(int type);
    // Position in the action table: 0 audio, 1 display, 2 email, 3 procedure.
    int actionType_ = 1;
};

// value_ holds either the encoded data or the URL, and inline_ says which.
class CICSPropertyATTACH : public CICSProperty {
public:
    CICSPropertyATTACH() : CICSProperty("ATTACH") {}
    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;
    void SaveToStrings(ICSLines& out) override;

    void SetBinaryData(const std::string& text);
    void SetURL(const std::u16string& url);
    // Empty for a linked attachment, just as GetURL is empty for an inline one, so a caller can't
    // mistake one content for the other.
    std::string GetBinaryData() const { return inline_ ? value_ : std::string(); }
    std::string GetURL() const { return inline_ ? std::string() : value_; }
    void SetFormatType(const std::u16string& type);
    std::u16string GetFormatType() const;
    int IsBinary() const { return inline_ ? 1 : 0; }

private:
    bool inline_ = false;
    std::string formatType_;
};

// An attendee whose address is the property's value and whose other details are parameters.
class CICSPropertyATTENDEE : public CICSProperty {
public:
    CICSPropertyATTENDEE() : CICSProperty("ATTENDEE") {}
    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;
    void SaveToStrings(ICSLines& out) override;

    void SetMail(const std::u16string& text);
    std::u16string GetMail() const;
    void SetLanguage(const std::u16string& text);
    std::u16string GetLanguage() const;
    void SetMembersheep(const std::u16string& text);
    std::u16string GetMembersheep() const;
    void SetDelegatees(const std::u16string& text);
    std::u16string GetDelegatees() const;
    void SetDelegators(const std::u16string& text);
    std::u16string GetDelegators() const;
    void SetSentBy(const std::u16string& text);
    std::u16string GetSentBy() const;
    void SetCommonName(const std::u16string& text);
    std::u16string GetCommonName() const;
    void SetDirEntry(const std::u16string& text);
    std::u16string GetDirEntry() const;

    // Codes count from 1 in the tables of the source file; 0 means not given and yields an empty
    // text at the save.
    void SetCalendarUserType(int code) { calendarUserType_ = code; }
    int GetCalendarUserType() const { return calendarUserType_; }
    void SetRole(int code) { role_ = code; }
    int GetRole() const { return role_; }
    void SetParticipation(int code) { participation_ = code; }
    int GetParticipation() const { return participation_; }
    // Marks the flag as set, so SetRSVP(false) writes RSVP=FALSE while an untouched attendee
    // writes none.
    void SetRSVP(bool flag) { rsvp_ = flag; rsvpSet_ = true; }
    int GetRSVP() const { return rsvp_ ? 1 : 0; }

private:
    enum { kLanguage, kMembership, kDelegatees, kDelegators, kSentBy, kDirectoryEntry };
    std::string mail_, commonName_;
    CICSSparseTexts texts_;
    int calendarUserType_ = 0;
    int role_ = 0;
    int participation_ = 0;
    bool rsvp_ = false;
    // False until a load finds TRUE or FALSE, or SetRSVP is called. GetRSVP returns 0 in that
    // state too.
    bool rsvpSet_ = false;
};

// Keeps no number of its own: the decimal text in value_ is parsed at each GetPriority.
class CICSPropertyPRIORITY : public CICSProperty {
public:
    CICSPropertyPRIORITY() : CICSProperty("PRIORITY") {}
    void SetPriority(int n) { value_ = std::to_string(n); }
    int GetPriority() const;
};

class CICSPropertyREPEAT : public CICSProperty {
public:
    CICSPropertyREPEAT() : CICSProperty("REPEAT") {}
    void SetRepeat(int n) { value_ = std::to_string(n); }
    int GetRepeat() const;
};

class CICSPropertySEQUENCE : public CICSProperty {
public:
    CICSPropertySEQUENCE() : CICSProperty("SEQUENCE") {}
    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;
    void SaveToStrings(ICSLines& out) override;
    void SetNumber(int n) { number_ = std::to_string(n); }
    int GetNumber() const;

private:
    // Decimal text, not an int, so a loaded number goes back exactly as it was spelled.
    std::string number_;
};

class CICSPropertyUID : public CICSProperty {
public:
    CICSPropertyUID() : CICSProperty("UID") {}
    void SetID(const std::u16string& id);
    std::u16string GetID() const { return GetValue(); }
};
