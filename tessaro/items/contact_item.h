/*
 * Holds plain strings for names, e-mails, title, web page, company and category, and four pair
 * lists for everything that has a type or part number. The named phone and address accessors have
 * no field of their own: they reach the same pairs as the by-type and by-part calls, so a change
 * made one way shows in the other. Reference getters on pairs go through one buffer per object,
 * which ties their results to the order of calls. Comparison covers the inherited mail part as
 * well as the contact's own fields, and either part can make two contacts differ.
 */
#pragma once

// The address-book entry: a mail item with names, company, three e-mail
// addresses and their types, and phones and addresses kept as typed pairs.

#include "tessaro/items/mail_item.h"

#include <utility>
#include <vector>

namespace tvnItem {

// A phone type or address part with its text.
using TypedValue = std::pair<int, std::u16string>;
using TypedValueList = std::vector<TypedValue>;

class CContactItem : public CMailItem {
public:
    CContactItem();
    // Copies must carry the inherited mail part, the strings and all four lists, because a copy
    // has to pass isAllTheSame against its source.
    CContactItem(const CContactItem& other);
    CContactItem& operator=(const CContactItem& other);

    using CMailItem::isAllTheSame;
    using CMailItem::operator=;
    // Answers false unless other is a contact; then compares everything.
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    // Declaring this operator would hide the base class overloads of the same name, so the using
    // line above keeps them callable; isAllTheSame needs its using line for the same reason.
    CContactItem& operator=(const ISynchronizableItem& other) override;
    // Fills the fields with sample texts built from n and a unicode marker: with n = 2 and unicode
    // false the first name becomes "SetcFirstName_2 notunicode".
    int SetDefaultValue(unsigned int n, bool unicode) override;
    // Empties the names and the four pair lists.
    void Reset() override;
    // The mail fields a contact inherits but never carries (HTML body,
    // received date, read flag, sender, category) set to the same values in
    // every source, so that they never show as a difference.
    void ClearMailFields();
    // Hands the contact to the visitor's VisitContact and answers what that returns, so callers
    // can dispatch on the item kind without a cast.
    int AcceptVisitor(IItemVisitor& visitor) override;
    // Builds one line from the names, the first e-mail and the low 32 bits of the modification
    // date in hex, for example "Contact's details = A B [x] 0000001f".
    int GetIdentityText(std::u16string& out) const override;

    // Text properties come in threes: a setter, a getter answering a reference and a getter
    // copying into out. Use the copying form when the text must outlive later calls on the
    // contact.
    virtual int SetcFirstName(const std::u16string& value);
    virtual const std::u16string& GetcFirstName() const;
    virtual int GetcFirstName(std::u16string& out) const;
    virtual int SetcCompany(const std::u16string& value);
    virtual const std::u16string& GetcCompany() const;
    virtual int GetcCompany(std::u16string& out) const;
    virtual int SetcLastName(const std::u16string& value);
    virtual const std::u16string& GetcLastName() const;
    virtual int GetcLastName(std::u16string& out) const;
    virtual int SetcEmail1(const std::u16string& value);
    virtual const std::u16string& GetcEmail1() const;
    virtual int GetcEmail1(std::u16string& out) const;
    virtual int SetcEmail2(const std::u16string& value);
    virtual const std::u16string& GetcEmail2() const;
    virtual int GetcEmail2(std::u16string& out) const;
    virtual int SetcEmail3(const std::u16string& value);
    virtual const std::u16string& GetcEmail3() const;
    virtual int GetcEmail3(std::u16string& out) const;
    virtual int SetcEmail1Type(const std::u16string& value);
    virtual const std::u16string& GetcEmail1Type() const;
    virtual int GetcEmail1Type(std::u16string& out) const;
    virtual int SetcEmail2Type(const std::u16string& value);
    virtual const std::u16string& GetcEmail2Type() const;
    virtual int GetcEmail2Type(std::u16string& out) const;
    virtual int SetcEmail3Type(const std::u16string& value);
    virtual const std::u16string& GetcEmail3Type() const;
    virtual int GetcEmail3Type(std::u16string& out) const;
    virtual int SetcTitle(const std::u16string& value);
    virtual const std::u16string& GetcTitle() const;
    virtual int GetcTitle(std::u16string& out) const;
    virtual int SetcWebpage(const std::u16string& value);
    virtual const std::u16string& GetcWebpage() const;
    virtual int GetcWebpage(std::u16string& out) const;
    virtual int SetcCategory(const std::u16string& value);
    virtual const std::u16string& GetcCategory() const;
    virtual int GetcCategory(std::u16string& out) const;
    // From here to the pager the text lives in cPhoneList as one pair per phone type. Setting an
    // empty text removes the pair, and a getter that finds no pair gives an empty text, so
    // "absent" and "empty" are the same state.
    virtual int SetcCellularPhone(const std::u16string& value);
    virtual const std::u16string& GetcCellularPhone() const;
    virtual int GetcCellularPhone(std::u16string& out) const;
    virtual int SetcOfficeTelephone(const std::u16string& value);
    virtual const std::u16string& GetcOfficeTelephone() const;
    virtual int GetcOfficeTelephone(std::u16string& out) const;
    virtual int SetcHomeTelephone(const std::u16string& value);
    virtual const std::u16string& GetcHomeTelephone() const;
    virtual int GetcHomeTelephone(std::u16string& out) const;
    virtual int SetcFax(const std::u16string& value);
    virtual const std::u16string& GetcFax() const;
    virtual int GetcFax(std::u16string& out) const;
    virtual int SetcHomeFax(const std::u16string& value);
    virtual const std::u16string& GetcHomeFax() const;
    virtual int GetcHomeFax(std::u16string& out) const;
    virtual int SetcPager(const std::u16string& value);
    virtual const std::u16string& GetcPager() const;
    virtual int GetcPager(std::u16string& out) const;
    // The street, zip code, city, state and country setters store pairs in cAddressHome, and the
    // office ones below do so in cAddressOffice. All their reference getters use the shared result
    // buffer, so a home city held by reference changes when an office street is read.
    virtual int SetcHomeStreet(const std::u16string& value);
    virtual const std::u16string& GetcHomeStreet() const;
    virtual int GetcHomeStreet(std::u16string& out) const;
    virtual int SetcHomeZipcode(const std::u16string& value);
    virtual const std::u16string& GetcHomeZipcode() const;
    virtual int GetcHomeZipcode(std::u16string& out) const;
    virtual int SetcHomeCity(const std::u16string& value);
    virtual const std::u16string& GetcHomeCity() const;
    virtual int GetcHomeCity(std::u16string& out) const;
    virtual int SetcHomeState(const std::u16string& value);
    virtual const std::u16string& GetcHomeState() const;
    virtual int GetcHomeState(std::u16string& out) const;
    virtual int SetcHomeCountry(const std::u16string& value);
    virtual const std::u16string& GetcHomeCountry() const;
    virtual int GetcHomeCountry(std::u16string& out) const;
    virtual int SetcOfficeStreet(const std::u16string& value);
    virtual const std::u16string& GetcOfficeStreet() const;
    virtual int GetcOfficeStreet(std::u16string& out) const;
    virtual int SetcOfficeZipcode(const std::u16string& value);
    virtual const std::u16string& GetcOfficeZipcode() const;
    virtual int GetcOfficeZipcode(std::u16string& out) const;
    virtual int SetcOfficeCity(const std::u16string& value);
    virtual const std::u16string& GetcOfficeCity() const;
    virtual int GetcOfficeCity(std::u16string& out) const;
    virtual int SetcOfficeState(const std::u16string& value);
    virtual const std::u16string& GetcOfficeState() const;
    virtual int GetcOfficeState(std::u16string& out) const;
    virtual int SetcOfficeCountry(const std::u16string& value);
    virtual const std::u16string& GetcOfficeCountry() const;
    virtual int GetcOfficeCountry(std::u16string& out) const;

    // Setting the empty text removes the pair of that type.
    virtual void SetPhoneByType(const TypedValue& pair);
    // The by-type and by-part getters answer the shared result buffer, which
    // the next such call overwrites: copy the text at once.
    virtual const std::u16string& GetPhoneByType(int type) const;
    // The first member of the pair is the address part and the second its text; the part number is
    // what GetAddressHome later looks up.
    virtual void SetAddressHome(const TypedValue& pair);
    virtual const std::u16string& GetAddressHome(int part) const;
    virtual void SetAddressOffice(const TypedValue& pair);
    virtual const std::u16string& GetAddressOffice(int part) const;
    // The other address has no named accessors, so these two calls and the public list are the
    // ways to reach it.
    virtual void SetAddressOther(const TypedValue& pair);
    virtual const std::u16string& GetAddressOther(int part) const;
    // Changes the list passed in, which lets one routine serve phones and all three addresses.
    virtual void SetPairValue(const TypedValue& pair, TypedValueList& list);
    // Returns its own string rather than a reference, so this result does not depend on the shared
    // buffer.
    virtual std::u16string GetPairValue(int type, const TypedValueList& list) const;

    // Every check runs; pair lists compare without regard to order.
    bool isAllTheSameContact(const CContactItem& other) const;
    // Needs no contact, just two lists. The name goes into the trace as "IN [cPhoneList]" and the
    // like, to tell which of the four lists differed.
    static bool isAllTheSameInTheList(const TypedValueList& first, const TypedValueList& second,
                                      const char16_t* name);

    // The fields are public and can be written without the setters. A new field also has to be
    // covered by copying, Reset and isAllTheSameContact, or a difference in it would be lost or go
    // unnoticed.
    std::u16string cFirstName;
    std::u16string cLastName;
    std::u16string cCompany;
    std::u16string cEmail1;
    std::u16string cEmail2;
    std::u16string cEmail3;
    std::u16string cEmail1Type;
    std::u16string cEmail2Type;
    std::u16string cEmail3Type;
    // Order carries no meaning here: two contacts with the same pairs entered in a different order
    // compare equal. Code that writes to the list directly must itself keep out pairs with empty
    // text, which the setters would have removed.
    TypedValueList cPhoneList;
    std::u16string cTitle;
    std::u16string cWebpage;
    TypedValueList cAddressHome;
    TypedValueList cAddressOffice;
    TypedValueList cAddressOther;
    std::u16string cCategory;

private:
    void AssignContact(const CContactItem& other);

    // Mutable because the const getters write to it. Reading a phone or address by reference
    // therefore changes the object, and two threads reading the same contact need a lock.
    mutable std::u16string resultBuffer_;
};

} // namespace tvnItem
