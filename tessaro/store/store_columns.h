/*
 * Gives the items of the store their comma-separated column lists, ready to be pasted into a
 * statement's text. A select built on a list returns its columns in the list's order, so a reader
 * that goes by position depends on that order. Each light list is the opening run of its full list
 * and stops before the bodies or data, which keeps the shared positions equal in both.
 */
#pragma once

// Private to the item store: the column lists of its tables, the exact texts
// its statements use (the same texts create the tables), and the stored
// form of an id.

#include <string>

namespace tvnDB::columns {

// The body is at position 11, right after the eleven columns of mailLight; a column added before
// it has to go into both lists at the same place.
inline constexpr const char* mail =
    "id, state, dateModif, idParent,  read, subject, dateRecept,dateSend, fromName, nbattached, "
    "internetid, body, fromAdress, importance, relayState, HTMLbody";
inline constexpr const char* mailLight =
    "id, state, dateModif, idParent,  read, subject, dateRecept,dateSend, fromName, nbattached, "
    "internetid";
// Not an opening run of mail: dateModif and idParent are left out, so read is at position 2 here
// and at 4 there.
inline constexpr const char* mailListRow =
    "id, state, read, subject, dateRecept, dateSend, fromName, nbattached";
inline constexpr const char* attachment =
    "id, state, idParent, displayName, name, size, truesize, data";
inline constexpr const char* attachmentLight =
    "id, state, idParent, displayName, name, size, truesize";
// Here idParent is at position 1 and state at 3; the other lists have state at 1.
inline constexpr const char* dest =
    "id, idParent, dateModif, state, adress, SMTPAdress, displayName, adressType, flag, mobile";
inline constexpr const char* folder =
    "id, state, dateModif, idParent, name, cSync, cItemType, cSubFolders, cSize, cNbSubItems";
inline constexpr const char* file =
    "id, state, dateModif, idParent,cFlagSecu,cSize , cDateCreat,cDateAcces, cName , cData";
inline constexpr const char* fileLight =
    "id, state, dateModif, idParent,cFlagSecu,cSize , cDateCreat,cDateAcces, cName";
inline constexpr const char* notes = "id, state, dateModif, idParent, dateCreation, data";
inline constexpr const char* bookmark = "id, state, dateModif, idParent, name, webLink";
// The three address types close the list at positions 39 to 41, away from their addresses at 14 to
// 16.
inline constexpr const char* contact =
    "id, state, dateModif, idParent, subject, body, fromName, fromAdress, importance, "
    "relayState, read, dateRecept, firstName, lastName, email1, email2, email3, cellularPhone, "
    "officePhone, adress, entreprise, post, homeTelephone, fax, homeStreet, homeZipCode, "
    "homeCity, homeState, homeCountry, officeStreet, officeZipCode, officeCity, officeState, "
    "officeCountry, title, webPage, company, category, HTMLbody , email1Type, email2Type, "
    "email3Type";
inline constexpr const char* calendar =
    "id, state, dateModif, idParent, subject, body, fromName, fromAdress, importance, "
    "relayState, read, dateRecept, date1, date2, dateR1, dateR2, isRecurring, recurrencyData, "
    "HTMLbody, isallday, location, cDateReminder, cReminderSet, cReminderMinutesBeforeStart";
// The bodies are at positions 15 and 16, not at 5 as in contact and calendar, so that taskLight
// can stop after advance at 14.
inline constexpr const char* task =
    "id, state, dateModif, idParent, subject, fromName, fromAdress, importance, relayState, "
    "read, dateRecept, date1, date2, status, advance, body, HTMLbody, cDateReminder, "
    "cReminderSet, cReminderMinutesBeforeStart";
inline constexpr const char* taskLight =
    "id, state, dateModif, idParent, subject, fromName, fromAdress, importance, relayState, "
    "read, dateRecept, date1, date2, status, advance";
// The name comes before the parent, which puts idParent at position 4 instead of 3.
inline constexpr const char* distributionList = "id, state, dateModif, cName, idParent";
inline constexpr const char* sms = "id, state, dateModif, idParent, body, fromName, cost";

} // namespace tvnDB::columns

namespace tvnDB {

// The id as a row keeps it: a special id reduced to its stored folder id, a
// plain id unchanged.
std::u16string StoredId(const std::u16string& id);

} // namespace tvnDB
