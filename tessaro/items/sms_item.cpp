/*
 * Implements a text message item on top of CPyxItem: its starting values, copying, comparison,
 * generated sample content and field accessors. Setters go through StoreField and getters through
 * CopyOut, and both hand back an int result. Copying and comparison each come in two forms, where
 * the one taking ISynchronizableItem checks the dynamic type and forwards to the one taking
 * CSMSItem. Reset, operator= and isAllTheSame each list the fields by hand, so a new field has to
 * be considered in all three.
 */
#include "tessaro/items/sms_item.h"

#include "platform/text/format.h"
#include "tessaro/items/item_trace.h"

namespace tvnItem {

namespace {

// Shared by the getters so that a null destination gives kNoDestination before anything is
// dereferenced; otherwise the result is whatever CopyField returns.
template <class T> int CopyOut(std::u16string_view name, const T& field, T* out) {
    if (out == nullptr)
        return kNoDestination;
    return CopyField(name, field, *out);
}

} // namespace

CSMSItem::CSMSItem() {
    CSMSItem::Reset();
    // CSMSItem::Reset writes neither the kind nor the editable value, so both survive a later call
    // to it.
    cObjectType = kKindSms;
    SetcEditable(0x1000);
}

CSMSItem::CSMSItem(const CSMSItem& other) : CPyxItem(other) {
    // The assignment operator fills the message fields, which keeps the list of copied fields in
    // one place. It assigns the CPyxItem part as well, after the initialiser has already copied
    // it.
    CSMSItem::operator=(other);
}

// A null pointer and an item of another kind both make the cast yield null, so both compare as
// different instead of failing.
bool CSMSItem::isAllTheSame(const ISynchronizableItem* other) const {
    const auto* message = dynamic_cast<const CSMSItem*>(other);
    if (message == nullptr)
        return false;
    // The argument is now a CSMSItem pointer, so overload resolution picks the field-by-field
    // version and this call does not recurse.
    return CSMSItem::isAllTheSame(message);
}

// An item of another kind leaves this one unchanged, and the caller gets no sign of it, because
// the return value is the same reference either way.
CSMSItem& CSMSItem::operator=(const ISynchronizableItem& other) {
    if (const auto* message = dynamic_cast<const CSMSItem*>(&other))
        CSMSItem::operator=(*message);
    return *this;
}

// Gives the message fields listed here their starting values for the constructor: zero for
// numbers, empty for text and a default Time64Value for the time stamp.
void CSMSItem::Reset() {
    cCost = 0;
    cFrom.clear();
    cBody.clear();
    cSmsStatus = 0;
    cServiceCentreAddress.clear();
    cControlInfo = 0;
    cMessageTypeIndicator.clear();
    cMoreMessagestoSend = 0;
    cStatusReportIndicator.clear();
    cUserDataHeaderIndicator = 0;
    cReplyPathIsSet = 0;
    cValidityPeriod = 0;
    cProtocolIdentifier = 0;
    cDataCodingScheme = 0;
    cTimeStamp = Time64Value();
    cUserDataLength = 0;
    cMessageReference = 0;
    cRelativeTime = 0;
}

// Compares the CPyxItem part first and then the message fields. Differences in
// cMessageTypeIndicator, cMoreMessagestoSend, cStatusReportIndicator, cUserDataHeaderIndicator,
// cReplyPathIsSet, cMessageReference and cRelativeTime are not looked at here, so they do not make
// two messages unequal.
bool CSMSItem::isAllTheSame(const CSMSItem* other) const {
    TraceCall trace(kItemInfoLevel, u"CSMSItem::isAllTheSame");
    bool same = CPyxItem::isAllTheSame(static_cast<const CPyxItem*>(other));
    if (other == nullptr)
        return false;
    // Using &= rather than && means that the remaining comparisons still run after a mismatch. One
    // call therefore visits every listed field, and a single false is enough to make the result
    // false.
    same &= SameField(u"CSMSItem::isAllTheSame cFrom", cFrom, other->cFrom);
    same &= SameMaskedText(u"CSMSItem::isAllTheSame cBody", cBody, other->cBody);
    same &= SameField(u"CSMSItem::isAllTheSame cCost", cCost, other->cCost);
    std::vector<CDestItem> mine;
    std::vector<CDestItem> theirs;
    // Both lists are copied into locals, so the matching below works on copies and leaves the two
    // items untouched.
    GetcPhoneList(&mine);
    other->GetcPhoneList(&theirs);
    same &= SameField(u"CSMSItem::isAllTheSame cPhoneList size", mine.size(), theirs.size());
    // Recipients are matched by cPhoneNumber alone, so other differences between two CDestItem
    // entries play no part in this step. The second lambda only writes a trace line naming the
    // number that found no partner.
    same &= MatchRecipientsOneToOne(
        mine, theirs, [](const CDestItem& phone) { return phone.cPhoneNumber; },
        [](const CDestItem& phone) {
            TraceWrite(kItemInfoLevel,
                       u"CMailItem::isAllTheSame cPhoneNumber <%s> not found in the other list",
                       phone.cPhoneNumber);
        });
    same &= SameField(u"CSMSItem::isAllTheSame cSmsStatus", cSmsStatus, other->cSmsStatus);
    same &= SameField(u"CSMSItem::isAllTheSame cServiceCentreAddress", cServiceCentreAddress,
                      other->cServiceCentreAddress);
    same &= SameField(u"CSMSItem::isAllTheSame cValidityPeriod", cValidityPeriod,
                      other->cValidityPeriod);
    same &= SameField(u"CSMSItem::isAllTheSame cProtocolIdentifier", cProtocolIdentifier,
                      other->cProtocolIdentifier);
    same &= SameField(u"CSMSItem::isAllTheSame cDataCodingScheme", cDataCodingScheme,
                      other->cDataCodingScheme);
    // Time stamps are compared by the value Get() returns, not as Time64Value objects.
    same &=
        SameField(u"CSMSItem::isAllTheSame cTimeStamp", cTimeStamp.Get(), other->cTimeStamp.Get());
    same &= SameField(u"CSMSItem::isAllTheSame cUserDataLength", cUserDataLength,
                      other->cUserDataLength);
    same &= SameField(u"CSMSItem::isAllTheSame cControlInfo", cControlInfo, other->cControlInfo);
    return same;
}

CSMSItem& CSMSItem::operator=(const CSMSItem& other) {
    TraceCall trace(kItemDetailLevel, u"CSMSItem::operator=");
    // Self-assignment returns before the base class or any field is written.
    if (this == &other)
        return *this;
    // The base part is assigned by a qualified call with a cast to CPyxItem, so the base operator
    // runs and not one of the overloads in this class.
    CPyxItem::operator=(static_cast<const CPyxItem&>(other));
    cCost = other.cCost;
    cPhoneList = other.cPhoneList;
    cFrom = other.cFrom;
    cBody = other.cBody;
    cSmsStatus = other.cSmsStatus;
    cServiceCentreAddress = other.cServiceCentreAddress;
    cControlInfo = other.cControlInfo;
    cMessageTypeIndicator = other.cMessageTypeIndicator;
    cMoreMessagestoSend = other.cMoreMessagestoSend;
    cStatusReportIndicator = other.cStatusReportIndicator;
    cUserDataHeaderIndicator = other.cUserDataHeaderIndicator;
    cReplyPathIsSet = other.cReplyPathIsSet;
    cValidityPeriod = other.cValidityPeriod;
    cProtocolIdentifier = other.cProtocolIdentifier;
    cDataCodingScheme = other.cDataCodingScheme;
    cTimeStamp = other.cTimeStamp;
    cUserDataLength = other.cUserDataLength;
    cMessageReference = other.cMessageReference;
    cRelativeTime = other.cRelativeTime;
    return *this;
}

// Fills the item with predictable content derived from n, so different numbers give
// distinguishable messages. The unicode flag is only passed on to the base class and the
// recipients. The return value is the base class result alone; the results of the setters called
// here are dropped.
int CSMSItem::SetDefaultValue(unsigned int n, bool unicode) {
    const int result = CPyxItem::SetDefaultValue(n, unicode);
    // The id is set before the recipients are built because each of them takes cId as its parent
    // id. For n = 5 it is idSMS5.
    SetcId(platform::Format(u"idSMS%d", n));
    SetcFrom(platform::Format(u"%d", n));
    const std::u16string body = platform::Format(u"Coprs de texte du SMS %d", n);
    SetcBody(body);
    // The length counts UTF-16 code units of the formatted body, not bytes. For n = 5 the body has
    // 23 units, so 23 is stored.
    SetcUserDataLength(static_cast<std::int16_t>(body.size()));
    // Each pattern yields one recipient, with n padded to eight digits: n = 5 gives +33.00000005
    // and +1.00000005.
    const char16_t* numbers[] = {u"+33.%.08d", u"+1.%.08d"};
    for (const char16_t* number : numbers) {
        CDestItem phone;
        // The recipient's own defaults come first, so that the parent id and phone number set next
        // are the values that remain.
        phone.SetDefaultValue(n, unicode);
        phone.SetcIdParent(cId);
        phone.SetcPhoneNumber(platform::Format(number, n));
        AddcPhoneNumber(phone);
    }
    SetcSmsStatus(7);
    SetcServiceCentreAddress(platform::Format(u"%d", n));
    SetcControlInfo(0x31);
    SetcValidityPeriod(static_cast<int>(n));
    SetcProtocolIdentifier(0);
    SetcDataCodingScheme(0);
    SetcTimeStamp(Time64Value(static_cast<std::int64_t>(n)));
    // 255 is the largest value this one-byte field can hold.
    SetcMessageReference(255);
    SetcRelativeTime(0);
    return result;
}

// Hands the whole new list to StoreField, whereas AddcPhoneNumber extends the list already there.
int CSMSItem::SetcPhoneList(const std::vector<CDestItem>& value) {
    return StoreField(u"CSMSItem::SetcPhoneList", cPhoneList, value);
}
int CSMSItem::GetcPhoneList(std::vector<CDestItem>* out) const {
    return CopyOut(u"CSMSItem::GetcPhoneList", cPhoneList, out);
}
// Appends a copy without looking for an equal number, so duplicates are kept in order of arrival.
// The result is always 0.
int CSMSItem::AddcPhoneNumber(const CDestItem& recipient) {
    TraceCall trace(kItemDetailLevel, u"CSMSItem::AddcPhoneNumber");
    cPhoneList.push_back(recipient);
    return 0;
}

int CSMSItem::SetcCost(float value) {
    return StoreField(u"CSMSItem::SetcCost", cCost, value);
}
int CSMSItem::GetcCost(float* out) const {
    return CopyOut(u"CSMSItem::GetcCost", cCost, out);
}

int CSMSItem::SetcFrom(const std::u16string& value) {
    return StoreField(u"CSMSItem::SetcFrom", cFrom, value);
}
int CSMSItem::GetcFrom(std::u16string* out) const {
    return CopyOut(u"CSMSItem::GetcFrom", cFrom, out);
}

// Does not touch cUserDataLength. A caller that changes the body and wants the length to follow
// must call SetcUserDataLength too, as SetDefaultValue does.
int CSMSItem::SetcBody(const std::u16string& value) {
    return StoreField(u"CSMSItem::SetcBody", cBody, value);
}
int CSMSItem::GetcBody(std::u16string* out) const {
    return CopyOut(u"CSMSItem::GetcBody", cBody, out);
}

int CSMSItem::SetcSmsStatus(std::uint8_t value) {
    return StoreField(u"CSMSItem::SetcSmsStatus", cSmsStatus, value);
}
int CSMSItem::GetcSmsStatus(std::uint8_t* out) const {
    return CopyOut(u"CSMSItem::GetcSmsStatus", cSmsStatus, out);
}

int CSMSItem::SetcServiceCentreAddress(const std::u16string& value) {
    return StoreField(u"CSMSItem::SetcServiceCentreAddress", cServiceCentreAddress, value);
}
int CSMSItem::GetcServiceCentreAddress(std::u16string* out) const {
    return CopyOut(u"CSMSItem::GetcServiceCentreAddress", cServiceCentreAddress, out);
}

int CSMSItem::SetcReplyPathIsSet(std::uint8_t value) {
    return StoreField(u"CSMSItem::SetcReplyPathIsSet", cReplyPathIsSet, value);
}
int CSMSItem::GetcReplyPathIsSet(std::uint8_t* out) const {
    return CopyOut(u"CSMSItem::GetcReplyPathIsSet", cReplyPathIsSet, out);
}

int CSMSItem::SetcUserDataHeaderIndicator(std::uint8_t value) {
    return StoreField(u"CSMSItem::SetcUserDataHeaderIndicator", cUserDataHeaderIndicator, value);
}
int CSMSItem::GetcUserDataHeaderIndicator(std::uint8_t* out) const {
    return CopyOut(u"CSMSItem::GetcUserDataHeaderIndicator", cUserDataHeaderIndicator, out);
}

int CSMSItem::SetcStatusReportIndicator(const std::u16string& value) {
    return StoreField(u"CSMSItem::SetcStatusReportIndicator", cStatusReportIndicator, value);
}
int CSMSItem::GetcStatusReportIndicator(std::u16string* out) const {
    return CopyOut(u"CSMSItem::GetcStatusReportIndicator", cStatusReportIndicator, out);
}

int CSMSItem::SetcValidityPeriod(int value) {
    return StoreField(u"CSMSItem::SetcValidityPeriod", cValidityPeriod, value);
}
int CSMSItem::GetcValidityPeriod(int* out) const {
    return CopyOut(u"CSMSItem::GetcValidityPeriod", cValidityPeriod, out);
}

int CSMSItem::SetcMoreMessagestoSend(std::uint8_t value) {
    return StoreField(u"CSMSItem::SetcMoreMessagestoSend", cMoreMessagestoSend, value);
}
int CSMSItem::GetcMoreMessagestoSend(std::uint8_t* out) const {
    return CopyOut(u"CSMSItem::GetcMoreMessagestoSend", cMoreMessagestoSend, out);
}

int CSMSItem::SetcMessageTypeIndicator(const std::u16string& value) {
    return StoreField(u"CSMSItem::SetcMessageTypeIndicator", cMessageTypeIndicator, value);
}
int CSMSItem::GetcMessageTypeIndicator(std::u16string* out) const {
    return CopyOut(u"CSMSItem::GetcMessageTypeIndicator", cMessageTypeIndicator, out);
}

int CSMSItem::SetcProtocolIdentifier(std::uint8_t value) {
    return StoreField(u"CSMSItem::SetcProtocolIdentifier", cProtocolIdentifier, value);
}
int CSMSItem::GetcProtocolIdentifier(std::uint8_t* out) const {
    return CopyOut(u"CSMSItem::GetcProtocolIdentifier", cProtocolIdentifier, out);
}

int CSMSItem::SetcDataCodingScheme(std::uint8_t value) {
    return StoreField(u"CSMSItem::SetcDataCodingScheme", cDataCodingScheme, value);
}
int CSMSItem::GetcDataCodingScheme(std::uint8_t* out) const {
    return CopyOut(u"CSMSItem::GetcDataCodingScheme", cDataCodingScheme, out);
}

int CSMSItem::SetcTimeStamp(const Time64Value& value) {
    return StoreField(u"CSMSItem::SetcTimeStamp", cTimeStamp, value);
}
int CSMSItem::GetcTimeStamp(Time64Value* out) const {
    return CopyOut(u"CSMSItem::GetcTimeStamp", cTimeStamp, out);
}

// The length is stored as a signed 16-bit value, so a caller holding a size_t has to narrow it
// first; 32767 is the largest length that fits.
int CSMSItem::SetcUserDataLength(std::int16_t value) {
    return StoreField(u"CSMSItem::SetcUserDataLength", cUserDataLength, value);
}
int CSMSItem::GetcUserDataLength(std::int16_t* out) const {
    return CopyOut(u"CSMSItem::GetcUserDataLength", cUserDataLength, out);
}

int CSMSItem::SetcMessageReference(std::uint8_t value) {
    return StoreField(u"CSMSItem::SetcMessageReference", cMessageReference, value);
}
int CSMSItem::GetcMessageReference(std::uint8_t* out) const {
    return CopyOut(u"CSMSItem::GetcMessageReference", cMessageReference, out);
}

int CSMSItem::SetcRelativeTime(std::uint8_t value) {
    return StoreField(u"CSMSItem::SetcRelativeTime", cRelativeTime, value);
}
int CSMSItem::GetcRelativeTime(std::uint8_t* out) const {
    return CopyOut(u"CSMSItem::GetcRelativeTime", cRelativeTime, out);
}

int CSMSItem::SetcControlInfo(std::uint8_t value) {
    return StoreField(u"CSMSItem::SetcControlInfo", cControlInfo, value);
}
int CSMSItem::GetcControlInfo(std::uint8_t* out) const {
    return CopyOut(u"CSMSItem::GetcControlInfo", cControlInfo, out);
}
} // namespace tvnItem
