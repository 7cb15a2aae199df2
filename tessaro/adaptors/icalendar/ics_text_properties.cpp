/*
 * Converts free text, alarm actions, attachments, attendees and numbers between the lines of a
 * calendar file and members that callers can edit. A LoadIndirect first lets the base class fill
 * value_ and the parameters, then takes its own members from them. A SaveToStrings goes the other
 * way: it puts its members back into value_ and the parameters and only then calls the base, which
 * writes them out. Texts are held as UTF-8 and converted at the wide-string accessors.
 */
#include "tessaro/adaptors/icalendar/ics_text_properties.h"

#include "tessaro/toolbox/conversions.h"

#include <array>
#include <cstdlib>

namespace {

int Decimal(const std::string& text) {
    // The starting 0 is what callers get when StringToInt leaves the value alone.
    int value = 0;
    StringToInt(text.c_str(), value);
    return value;
}

// The position is the action type, counted from 0; the Toggle calls in the header pass these
// positions as numbers, so the order must stay.
const std::array<const char*, 4> kActions = {"AUDIO", "DISPLAY", "EMAIL", "PROCEDURE"};
// In this table and the two after it the position plus one is the code that callers get and set.
// Reordering entries would change the meaning of codes they hold.
const std::array<const char*, 5> kUserTypes = {"INDIVIDUAL", "GROUP", "RESOURCE", "ROOM",
                                               "UNKNOWN"};
// Written as the standard has them; the underscore forms of earlier files are read too.
const std::array<const char*, 4> kRoles = {"CHAIR", "REQ-PARTICIPANT", "OPT-PARTICIPANT",
                                           "NON-PARTICIPANT"};
const std::array<const char*, 7> kParticipations = {"NEEDS-ACTION", "ACCEPTED",  "DECLINED",
                                                    "TENTATIVE",    "DELEGATED", "COMPLETED",
                                                    "IN-PROCESS"};

// 1-based code of the text in the table, letter case and "_" for "-" ignored; 0 when absent.
template <std::size_t N>
int CodeOf(const std::string& text, const std::array<const char*, N>& table) {
    // "req_participant" becomes "REQ-PARTICIPANT", which is found at index 1 of kRoles and so
    // gives code 2.
    const std::string wanted = ReplaceAllA(ToUpperA(text), "_", "-");
    for (std::size_t i = 0; i < N; ++i) {
        if (wanted == table[i])
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// The reverse of CodeOf: code 2 in kRoles gives "REQ-PARTICIPANT". Code 0 or one past the table
// gives an empty text.
template <std::size_t N>
std::string TextOf(int code, const std::array<const char*, N>& table) {
    if (code < 1 || code > static_cast<int>(N))
        return {};
    return table[static_cast<std::size_t>(code - 1)];
}

} // namespace

// ---- text

int CICSPropertyLOCATION::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    // Starts from empty texts, so an object loaded a second time keeps no language or alternate
    // from the first.
    texts_ = {};
    texts_.Set(kLanguage, GetParam("LANGUAGE"));
    texts_.Set(kAlternate, GetParam("ALTREP"));
    // The raw text is moved out before value_ is replaced by its unescaped form, because both are
    // compared below.
    std::string read = std::move(value_);
    value_ = ProcessEscapedChars(read, false);
    // Must happen before the early return: a raw text left from a former load would otherwise stay
    // attached to this one.
    asRead_.reset();
    // Only these characters can read otherwise than they are written back.
    if (FindEscapable(read) == std::string::npos)
        return result;
    // The text is not escaped again to learn that: a scan of it tells.
    const bool writtenBackAsRead =
        WritesPlainTexts() ? ProcessEscapedChars(value_, true) == read : IsEscapedAsWritten(read);
    // Both forms are kept: SaveToStrings uses the second to tell whether the text has been changed
    // since, and the first to write it as it came.
    if (!writtenBackAsRead)
        asRead_ = std::make_shared<const std::pair<std::string, std::string>>(std::move(read), value_);
    return result;
}

void CICSPropertyLOCATION::SaveToStrings(ICSLines& out) {
    // Both names are listed for replacement but only LANGUAGE is supplied; ALTREP is inserted by
    // hand below, in quotes, behind LANGUAGE or at the front when there is none.
    ReplaceModelledParameters({{"LANGUAGE", texts_[kLanguage]}}, {"LANGUAGE", "ALTREP"});
    if (!texts_[kAlternate].empty())
        parameters_.insert(parameters_.begin() + (texts_[kLanguage].empty() ? 0 : 1),
                           "ALTREP=\"" + texts_[kAlternate] + "\"");
    // value_ holds the escaped text only while the base class writes it. An unchanged text goes
    // out as it was read, a changed one is escaped afresh.
    std::string unescaped = std::move(value_);
    value_ = asRead_ && asRead_->second == unescaped ? asRead_->first : ProcessEscapedChars(unescaped, true);
    CICSProperty::SaveToStrings(out);
    // Without this, callers would see the escaped text after a save, and the next save would
    // escape it twice.
    value_ = std::move(unescaped);
}

std::u16string CICSPropertyLOCATION::GetValue() const { return WideText(value_); }
void CICSPropertyLOCATION::SetValue(const std::u16string& text) { value_ = Utf8Text(text); }
void CICSPropertyLOCATION::SetAlternate(const std::u16string& text) { texts_.Set(kAlternate, Utf8Text(text)); }
std::u16string CICSPropertyLOCATION::GetAlternate() const { return WideText(texts_[kAlternate]); }
void CICSPropertyLOCATION::SetLanguage(const std::u16string& text) { texts_.Set(kLanguage, Utf8Text(text)); }
std::u16string CICSPropertyLOCATION::GetLanguage() const { return WideText(texts_[kLanguage]); }

// ---- action

int CICSPropertyACTION::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSPropertyLOCATION::LoadIndirect(pIterator, pLines);
    // An action outside the table counts as DISPLAY, but value_ keeps its own text, so a save
    // still writes that. The comparison is case-sensitive.
    actionType_ = 1;
    for (std::size_t i = 0; i < kActions.size(); ++i) {
        if (value_ == kActions[i])
            actionType_ = static_cast<int>(i);
    }
    return result;
}

// Sets the number and the text together, since GetActionType reads one and the save writes the
// other. The type indexes the table unchecked, so it must be 0 to 3.
void CICSPropertyACTION::Toggle(int type) {
    actionType_ = type;
    value_ = kActions[static_cast<std::size_t>(type)];
}

// ---- attachment

int CICSPropertyATTACH::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    formatType_ = GetParam("FMTTYPE");
    // value_ stays in its encoded form; nothing here decodes BASE64.
    if (ToUpperA(GetParam("VALUE")) == "BINARY")
        inline_ = true;
    return result;
}

void CICSPropertyATTACH::SaveToStrings(ICSLines& out) {
    // ENCODING and VALUE depend on inline_ alone, so switching between SetURL and SetBinaryData
    // also switches both parameters at the next save.
    ReplaceModelledParameters({{"FMTTYPE", formatType_},
                               {"ENCODING", inline_ ? "BASE64" : ""},
                               {"VALUE", inline_ ? "BINARY" : ""}},
                              {"FMTTYPE", "ENCODING", "VALUE"});
    CICSProperty::SaveToStrings(out);
}

// The text is stored as given and will be labelled BASE64, so the caller must pass it already
// encoded.
void CICSPropertyATTACH::SetBinaryData(const std::string& text) {
    inline_ = true;
    value_ = text;
}

void CICSPropertyATTACH::SetURL(const std::u16string& url) {
    inline_ = false;
    value_ = Utf8Text(url);
}

void CICSPropertyATTACH::SetFormatType(const std::u16string& type) { formatType_ = Utf8Text(type); }
std::u16string CICSPropertyATTACH::GetFormatType() const { return WideText(formatType_); }

// ---- attendee

int CICSPropertyATTENDEE::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    // The address lives in mail_ from here on; SetMail changes that copy and leaves value_ alone
    // until the save.
    mail_ = value_;
    texts_ = {};
    texts_.Set(kLanguage, GetParam("LANGUAGE"));
    texts_.Set(kMembership, GetParam("MEMBER"));
    texts_.Set(kDelegatees, GetParam("DELEGATED-TO"));
    texts_.Set(kDelegators, GetParam("DELEGATED-FROM"));
    texts_.Set(kSentBy, GetParam("SENT-BY"));
    commonName_ = GetParam("CN");
    texts_.Set(kDirectoryEntry, GetParam("DIR"));
    // A missing or unknown text gives code 0, for the role and participation too.
    calendarUserType_ = CodeOf(GetParam("CUTYPE"), kUserTypes);
    role_ = CodeOf(GetParam("ROLE"), kRoles);
    participation_ = CodeOf(GetParam("PARTSTAT"), kParticipations);
    const std::string rsvp = ToUpperA(GetParam("RSVP"));
    rsvp_ = rsvp == "TRUE";
    // Tells an explicit FALSE from no answer request at all: both leave rsvp_ false, but only the
    // first is written back.
    rsvpSet_ = rsvp == "TRUE" || rsvp == "FALSE";
    return result;
}

void CICSPropertyATTENDEE::SaveToStrings(ICSLines& out) {
    // An empty text stays empty instead of becoming a pair of quotes, which would look like a
    // parameter that has a value.
    const auto quoted = [](const std::string& text) {
        return text.empty() ? text : "\"" + text + "\"";
    };
    ReplaceModelledParameters(
        {{"LANGUAGE", texts_[kLanguage]},
         {"MEMBER", quoted(texts_[kMembership])},
         {"DELEGATED-TO", quoted(texts_[kDelegatees])},
         {"DELEGATED-FROM", quoted(texts_[kDelegators])},
         {"SENT-BY", quoted(texts_[kSentBy])},
         {"CN", commonName_},
         {"DIR", quoted(texts_[kDirectoryEntry])},
         {"RSVP", rsvpSet_ ? (rsvp_ ? "TRUE" : "FALSE") : ""},
         {"CUTYPE", TextOf(calendarUserType_, kUserTypes)},
         {"ROLE", TextOf(role_, kRoles)},
         {"PARTSTAT", TextOf(participation_, kParticipations)}},
        {"LANGUAGE", "MEMBER", "DELEGATED-TO", "DELEGATED-FROM", "SENT-BY", "CN", "DIR", "RSVP",
         "CUTYPE", "ROLE", "PARTSTAT"});
    // Brings value_ up to date with SetMail before the base class writes it.
    value_ = mail_;
    CICSProperty::SaveToStrings(out);
}

void CICSPropertyATTENDEE::SetMail(const std::u16string& text) { mail_ = Utf8Text(text); }
std::u16string CICSPropertyATTENDEE::GetMail() const { return WideText(mail_); }
void CICSPropertyATTENDEE::SetLanguage(const std::u16string& text) { texts_.Set(kLanguage, Utf8Text(text)); }
std::u16string CICSPropertyATTENDEE::GetLanguage() const { return WideText(texts_[kLanguage]); }
void CICSPropertyATTENDEE::SetMembersheep(const std::u16string& text) { texts_.Set(kMembership, Utf8Text(text)); }
std::u16string CICSPropertyATTENDEE::GetMembersheep() const { return WideText(texts_[kMembership]); }
void CICSPropertyATTENDEE::SetDelegatees(const std::u16string& text) { texts_.Set(kDelegatees, Utf8Text(text)); }
std::u16string CICSPropertyATTENDEE::GetDelegatees() const { return WideText(texts_[kDelegatees]); }
void CICSPropertyATTENDEE::SetDelegators(const std::u16string& text) { texts_.Set(kDelegators, Utf8Text(text)); }
std::u16string CICSPropertyATTENDEE::GetDelegators() const { return WideText(texts_[kDelegators]); }
void CICSPropertyATTENDEE::SetSentBy(const std::u16string& text) { texts_.Set(kSentBy, Utf8Text(text)); }
std::u16string CICSPropertyATTENDEE::GetSentBy() const { return WideText(texts_[kSentBy]); }
void CICSPropertyATTENDEE::SetCommonName(const std::u16string& text) { commonName_ = Utf8Text(text); }
std::u16string CICSPropertyATTENDEE::GetCommonName() const { return WideText(commonName_); }
void CICSPropertyATTENDEE::SetDirEntry(const std::u16string& text) { texts_.Set(kDirectoryEntry, Utf8Text(text)); }
std::u16string CICSPropertyATTENDEE::GetDirEntry() const { return WideText(texts_[kDirectoryEntry]); }

// ---- numbers and identifiers

int CICSPropertyPRIORITY::GetPriority() const { return Decimal(value_); }
int CICSPropertyREPEAT::GetRepeat() const { return Decimal(value_); }

int CICSPropertySEQUENCE::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    // As with the attendee's address, edits go to this copy and reach value_ at the save.
    number_ = value_;
    return result;
}

void CICSPropertySEQUENCE::SaveToStrings(ICSLines& out) {
    // number_ is the source, so a text written directly into value_ after loading is overwritten
    // here.
    value_ = number_;
    CICSProperty::SaveToStrings(out);
}

int CICSPropertySEQUENCE::GetNumber() const { return Decimal(number_); }

void CICSPropertyUID::SetID(const std::u16string& id) { value_ = Utf8Text(id); }
