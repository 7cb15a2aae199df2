#include "tessaro/adaptors/icalendar/ics_text_properties.h"

#include "tessaro/toolbox/conversions.h"

#include <array>
#include <cstdlib>

namespace {

int Decimal(const std::string& text) {
    int value = 0;
    StringToInt(text.c_str(), value);
    return value;
}

const std::array<const char*, 4> kActions = {"AUDIO", "DISPLAY", "EMAIL", "PROCEDURE"};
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
    const std::string wanted = ReplaceAllA(ToUpperA(text), "_", "-");
    for (std::size_t i = 0; i < N; ++i) {
        if (wanted == table[i])
            return static_cast<int>(i) + 1;
    }
    return 0;
}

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
    language_ = GetParam("LANGUAGE");
    alternate_ = GetParam("ALTREP");
    std::string read = std::move(value_);
    value_ = ProcessEscapedChars(read, false);
    asRead_.reset();
    // Only these characters can read otherwise than they are written back.
    if (read.find_first_of("\\,;\t\r\n") == std::string::npos)
        return result;
    // The text is not escaped again to learn that: a scan of it tells.
    const bool writtenBackAsRead =
        WritesPlainTexts() ? ProcessEscapedChars(value_, true) == read : IsEscapedAsWritten(read);
    if (!writtenBackAsRead)
        asRead_ = std::make_shared<const std::pair<std::string, std::string>>(std::move(read), value_);
    return result;
}

void CICSPropertyLOCATION::SaveToStrings(ICSLines& out) {
    ReplaceModelledParameters({{"LANGUAGE", language_}}, {"LANGUAGE", "ALTREP"});
    if (!alternate_.empty())
        parameters_.insert(parameters_.begin() + (language_.empty() ? 0 : 1),
                           "ALTREP=\"" + alternate_ + "\"");
    std::string unescaped = std::move(value_);
    value_ = asRead_ && asRead_->second == unescaped ? asRead_->first : ProcessEscapedChars(unescaped, true);
    CICSProperty::SaveToStrings(out);
    value_ = std::move(unescaped);
}

std::u16string CICSPropertyLOCATION::GetValue() const { return WideText(value_); }
void CICSPropertyLOCATION::SetValue(const std::u16string& text) { value_ = Utf8Text(text); }
void CICSPropertyLOCATION::SetAlternate(const std::u16string& text) { alternate_ = Utf8Text(text); }
std::u16string CICSPropertyLOCATION::GetAlternate() const { return WideText(alternate_); }
void CICSPropertyLOCATION::SetLanguage(const std::u16string& text) { language_ = Utf8Text(text); }
std::u16string CICSPropertyLOCATION::GetLanguage() const { return WideText(language_); }

// ---- action

int CICSPropertyACTION::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSPropertyLOCATION::LoadIndirect(pIterator, pLines);
    actionType_ = 1;
    for (std::size_t i = 0; i < kActions.size(); ++i) {
        if (value_ == kActions[i])
            actionType_ = static_cast<int>(i);
    }
    return result;
}

void CICSPropertyACTION::Toggle(int type) {
    actionType_ = type;
    value_ = kActions[static_cast<std::size_t>(type)];
}

// ---- attachment

int CICSPropertyATTACH::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    formatType_ = GetParam("FMTTYPE");
    if (ToUpperA(GetParam("VALUE")) == "BINARY")
        inline_ = true;
    return result;
}

void CICSPropertyATTACH::SaveToStrings(ICSLines& out) {
    ReplaceModelledParameters({{"FMTTYPE", formatType_},
                               {"ENCODING", inline_ ? "BASE64" : ""},
                               {"VALUE", inline_ ? "BINARY" : ""}},
                              {"FMTTYPE", "ENCODING", "VALUE"});
    CICSProperty::SaveToStrings(out);
}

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
    mail_ = value_;
    language_ = GetParam("LANGUAGE");
    membership_ = GetParam("MEMBER");
    delegatees_ = GetParam("DELEGATED-TO");
    delegators_ = GetParam("DELEGATED-FROM");
    sentBy_ = GetParam("SENT-BY");
    commonName_ = GetParam("CN");
    directoryEntry_ = GetParam("DIR");
    calendarUserType_ = CodeOf(GetParam("CUTYPE"), kUserTypes);
    role_ = CodeOf(GetParam("ROLE"), kRoles);
    participation_ = CodeOf(GetParam("PARTSTAT"), kParticipations);
    const std::string rsvp = ToUpperA(GetParam("RSVP"));
    rsvp_ = rsvp == "TRUE";
    rsvpSet_ = rsvp == "TRUE" || rsvp == "FALSE";
    return result;
}

void CICSPropertyATTENDEE::SaveToStrings(ICSLines& out) {
    const auto quoted = [](const std::string& text) {
        return text.empty() ? text : "\"" + text + "\"";
    };
    ReplaceModelledParameters(
        {{"LANGUAGE", language_},
         {"MEMBER", quoted(membership_)},
         {"DELEGATED-TO", quoted(delegatees_)},
         {"DELEGATED-FROM", quoted(delegators_)},
         {"SENT-BY", quoted(sentBy_)},
         {"CN", commonName_},
         {"DIR", quoted(directoryEntry_)},
         {"RSVP", rsvpSet_ ? (rsvp_ ? "TRUE" : "FALSE") : ""},
         {"CUTYPE", TextOf(calendarUserType_, kUserTypes)},
         {"ROLE", TextOf(role_, kRoles)},
         {"PARTSTAT", TextOf(participation_, kParticipations)}},
        {"LANGUAGE", "MEMBER", "DELEGATED-TO", "DELEGATED-FROM", "SENT-BY", "CN", "DIR", "RSVP",
         "CUTYPE", "ROLE", "PARTSTAT"});
    value_ = mail_;
    CICSProperty::SaveToStrings(out);
}

void CICSPropertyATTENDEE::SetMail(const std::u16string& text) { mail_ = Utf8Text(text); }
std::u16string CICSPropertyATTENDEE::GetMail() const { return WideText(mail_); }
void CICSPropertyATTENDEE::SetLanguage(const std::u16string& text) { language_ = Utf8Text(text); }
std::u16string CICSPropertyATTENDEE::GetLanguage() const { return WideText(language_); }
void CICSPropertyATTENDEE::SetMembersheep(const std::u16string& text) { membership_ = Utf8Text(text); }
std::u16string CICSPropertyATTENDEE::GetMembersheep() const { return WideText(membership_); }
void CICSPropertyATTENDEE::SetDelegatees(const std::u16string& text) { delegatees_ = Utf8Text(text); }
std::u16string CICSPropertyATTENDEE::GetDelegatees() const { return WideText(delegatees_); }
void CICSPropertyATTENDEE::SetDelegators(const std::u16string& text) { delegators_ = Utf8Text(text); }
std::u16string CICSPropertyATTENDEE::GetDelegators() const { return WideText(delegators_); }
void CICSPropertyATTENDEE::SetSentBy(const std::u16string& text) { sentBy_ = Utf8Text(text); }
std::u16string CICSPropertyATTENDEE::GetSentBy() const { return WideText(sentBy_); }
void CICSPropertyATTENDEE::SetCommonName(const std::u16string& text) { commonName_ = Utf8Text(text); }
std::u16string CICSPropertyATTENDEE::GetCommonName() const { return WideText(commonName_); }
void CICSPropertyATTENDEE::SetDirEntry(const std::u16string& text) { directoryEntry_ = Utf8Text(text); }
std::u16string CICSPropertyATTENDEE::GetDirEntry() const { return WideText(directoryEntry_); }

// ---- numbers and identifiers

int CICSPropertyPRIORITY::GetPriority() const { return Decimal(value_); }
int CICSPropertyREPEAT::GetRepeat() const { return Decimal(value_); }

int CICSPropertySEQUENCE::LoadIndirect(int& pIterator, const ICSLines& pLines) {
    const int result = CICSProperty::LoadIndirect(pIterator, pLines);
    number_ = value_;
    return result;
}

void CICSPropertySEQUENCE::SaveToStrings(ICSLines& out) {
    value_ = number_;
    CICSProperty::SaveToStrings(out);
}

int CICSPropertySEQUENCE::GetNumber() const { return Decimal(number_); }

void CICSPropertyUID::SetID(const std::u16string& id) { value_ = Utf8Text(id); }
