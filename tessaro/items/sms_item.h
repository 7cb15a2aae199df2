/*
 * Declares a record that adds the fields of a text message to the general CPyxItem. The fields are
 * public and each has a virtual setter and getter; the setters and getters report through an int,
 * and values come back through a pointer. Comparison and assignment each exist in two forms, one
 * for the general ISynchronizableItem and one for the concrete class.
 */
#pragma once

// A text message kept in the own store with the parameters of a mobile-network
// short message. The item stores and compares them; it encodes nothing.

#include "tessaro/items/dest_item.h"

#include <cstdint>
#include <vector>

namespace tvnItem {

// Answer of a getter of a text message called without a destination.
inline constexpr int kNoDestination = 0x10004;

// The using-declarations below keep the other overloads of the base visible; declaring functions
// of the same names here would otherwise hide them.
class CSMSItem : public CPyxItem {
public:
    CSMSItem();
    // Declaring the copy constructor suppresses an implicit move constructor, so an rvalue of this
    // type is copied.
    CSMSItem(const CSMSItem& other);

    using CPyxItem::isAllTheSame;
    using CPyxItem::operator=;
    // Answers false when other is not a text message.
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    // Virtual, so code that knows an item only by its base still reaches this class. CSuperItem
    // copies its items that way.
    CSMSItem& operator=(const ISynchronizableItem& other) override;
    int SetDefaultValue(unsigned int n, bool unicode) override;
    // Every field but the phone list back to zero or empty.
    void Reset() override;

    // A separate overload and not an override: the static type of the argument decides which form
    // is called.
    virtual bool isAllTheSame(const CSMSItem* other) const;
    // Being virtual does not stop this from being the copy assignment of the class.
    virtual CSMSItem& operator=(const CSMSItem& other);
    // The getters copy into *out and answer 0x10004 when out is null.
    virtual int SetcCost(float value);
    virtual int GetcCost(float* out) const;
    virtual int SetcPhoneList(const std::vector<CDestItem>& value);
    virtual int GetcPhoneList(std::vector<CDestItem>* out) const;
    virtual int AddcPhoneNumber(const CDestItem& recipient);
    virtual int SetcFrom(const std::u16string& value);
    virtual int GetcFrom(std::u16string* out) const;
    virtual int SetcBody(const std::u16string& value);
    virtual int GetcBody(std::u16string* out) const;
    // The one-byte parameter reduces its argument modulo 256 before the call, so 300 arrives as
    // 44.
    virtual int SetcSmsStatus(std::uint8_t value);
    virtual int GetcSmsStatus(std::uint8_t* out) const;
    virtual int SetcServiceCentreAddress(const std::u16string& value);
    virtual int GetcServiceCentreAddress(std::u16string* out) const;
    virtual int SetcReplyPathIsSet(std::uint8_t value);
    virtual int GetcReplyPathIsSet(std::uint8_t* out) const;
    virtual int SetcUserDataHeaderIndicator(std::uint8_t value);
    virtual int GetcUserDataHeaderIndicator(std::uint8_t* out) const;
    virtual int SetcStatusReportIndicator(const std::u16string& value);
    virtual int GetcStatusReportIndicator(std::u16string* out) const;
    virtual int SetcValidityPeriod(int value);
    virtual int GetcValidityPeriod(int* out) const;
    virtual int SetcMoreMessagestoSend(std::uint8_t value);
    virtual int GetcMoreMessagestoSend(std::uint8_t* out) const;
    virtual int SetcMessageTypeIndicator(const std::u16string& value);
    virtual int GetcMessageTypeIndicator(std::u16string* out) const;
    virtual int SetcProtocolIdentifier(std::uint8_t value);
    virtual int GetcProtocolIdentifier(std::uint8_t* out) const;
    virtual int SetcDataCodingScheme(std::uint8_t value);
    virtual int GetcDataCodingScheme(std::uint8_t* out) const;
    virtual int SetcTimeStamp(const Time64Value& value);
    virtual int GetcTimeStamp(Time64Value* out) const;
    virtual int SetcUserDataLength(std::int16_t value);
    virtual int GetcUserDataLength(std::int16_t* out) const;
    virtual int SetcMessageReference(std::uint8_t value);
    virtual int GetcMessageReference(std::uint8_t* out) const;
    virtual int SetcRelativeTime(std::uint8_t value);
    virtual int GetcRelativeTime(std::uint8_t* out) const;
    virtual int SetcControlInfo(std::uint8_t value);
    virtual int GetcControlInfo(std::uint8_t* out) const;

    // The initializers give the numeric fields 0 before a constructor body runs; strings and the
    // vector start empty by themselves.
    float cCost = 0;
    // Recipients are held by value, so they live as long as the message, and an object derived
    // from CDestItem is cut down to its CDestItem part.
    std::vector<CDestItem> cPhoneList;
    std::u16string cFrom;
    std::u16string cBody;
    std::uint8_t cSmsStatus = 0;
    std::u16string cServiceCentreAddress;
    std::uint8_t cControlInfo = 0;
    std::u16string cMessageTypeIndicator;
    std::uint8_t cMoreMessagestoSend = 0;
    std::u16string cStatusReportIndicator;
    std::uint8_t cUserDataHeaderIndicator = 0;
    std::uint8_t cReplyPathIsSet = 0;
    int cValidityPeriod = 0;
    std::uint8_t cProtocolIdentifier = 0;
    std::uint8_t cDataCodingScheme = 0;
    Time64Value cTimeStamp;
    // Signed 16 bits, so 32767 is the largest length it can hold.
    std::int16_t cUserDataLength = 0;
    std::uint8_t cMessageReference = 0;
    std::uint8_t cRelativeTime = 0;
};

} // namespace tvnItem
