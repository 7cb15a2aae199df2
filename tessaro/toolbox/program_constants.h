#pragma once

// Texts that several sources of the program share. They are compile-time
// constants, so they exist before any static object that reads them; "8-bit"
// texts are in the ANSI code page, which for these ASCII texts is the same as
// UTF-8. Texts that their subsystems fill at run time (the catalogue
// placeholders, the Firefox and Windows Contacts working texts) belong to
// those subsystems.

#include "platform/win32/types.h"

#include <string_view>

namespace program_constants {

// The program version, also sent with the update query.
inline constexpr std::u16string_view ProgramVersion = u"v9.1.18359";

// Exchange Web Services (8-bit).
inline constexpr std::string_view EwsMessagesPrefix = "m"; // 2006 messages namespace
inline constexpr std::string_view EwsTypesPrefix = "t";    // 2006 types namespace
inline constexpr std::string_view EwsDefaultPrefix = "";   // the messages namespace as default
// Extended MAPI property tags as the requests write them.
inline constexpr std::string_view EwsTagEntryId = "0xfff";
inline constexpr std::string_view EwsTagParentEntryId = "0xe09";
inline constexpr std::string_view EwsTagLastModificationTime = "0x3008";
inline constexpr std::string_view EwsTagMessageSize = "0xe08";
inline constexpr std::string_view EwsTagBody = "0x1000";
inline constexpr std::string_view EwsTagBodyHtml = "0x1013";
inline constexpr std::string_view EwsTagSenderName = "0xc1a";
inline constexpr std::string_view EwsTagSenderEmailAddress = "0xc1f";
inline constexpr std::string_view EwsBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view EwsXmlEscapedCharacters = "<>&'\"";

// The own item store (8-bit column lists). Note the two blanks before "read"
// and the irregular blanks elsewhere: statements are built from these texts
// as they stand.
inline constexpr std::string_view MailColumns =
    "id, state, dateModif, idParent,  read, subject, dateRecept,dateSend, fromName, nbattached, "
    "internetid, body, fromAdress, importance, relayState, HTMLbody";
// Posts are kept with the columns of mails.
inline constexpr std::string_view PostColumns = MailColumns;
inline constexpr std::string_view AttachmentColumns =
    "id, state, idParent, displayName, name, size, truesize, data";
inline constexpr std::string_view RecipientColumns =
    "id, idParent, dateModif, state, adress, SMTPAdress, displayName, adressType, flag, mobile";
inline constexpr std::string_view DataColumns = "info";
inline constexpr std::string_view FolderColumns =
    "id, state, dateModif, idParent, name, cSync, cItemType, cSubFolders, cSize, cNbSubItems";
inline constexpr std::string_view FileColumns =
    "id, state, dateModif, idParent,cFlagSecu,cSize , cDateCreat,cDateAcces, cName , cData";
inline constexpr std::string_view NoteColumns =
    "id, state, dateModif, idParent, dateCreation, data";
inline constexpr std::string_view BookmarkColumns = "id, state, dateModif, idParent, name, webLink";
inline constexpr std::string_view ContactColumns =
    "id, state, dateModif, idParent, subject, body, fromName, fromAdress, importance, relayState, "
    "read, dateRecept, firstName, lastName, email1, email2, email3, cellularPhone, officePhone, "
    "adress, entreprise, post, homeTelephone, fax, homeStreet, homeZipCode, homeCity, homeState, "
    "homeCountry, officeStreet, officeZipCode, officeCity, officeState, officeCountry, title, "
    "webPage, company, category, HTMLbody , email1Type, email2Type, email3Type";
inline constexpr std::string_view CalendarColumns =
    "id, state, dateModif, idParent, subject, body, fromName, fromAdress, importance, relayState, "
    "read, dateRecept, date1, date2, dateR1, dateR2, isRecurring, recurrencyData, HTMLbody, "
    "isallday, location, cDateReminder, cReminderSet, cReminderMinutesBeforeStart";
inline constexpr std::string_view TaskColumns =
    "id, state, dateModif, idParent, subject, fromName, fromAdress, importance, relayState, read, "
    "dateRecept, date1, date2, status, advance, body, HTMLbody, cDateReminder, cReminderSet, "
    "cReminderMinutesBeforeStart";
inline constexpr std::string_view DistributionListColumns = "id, state, dateModif, cName, idParent";
inline constexpr std::string_view DefaultFolderColumns = "id, name";
inline constexpr std::string_view PopAccountColumns =
    "name, serveradress, serverport, sslflag, username, password, inboxname, inboxid, "
    "leaveonserver, removeaftertrash, removeafterxday";
inline constexpr std::string_view SmsColumns =
    "id, state, dateModif, idParent, body, fromName, cost";
// The single column of tblIdList, created by a statement of its own.
inline constexpr std::string_view IdListColumn = "id";

struct StoreTable {
    std::string_view name;
    std::string_view columns;
};

// Each table is created, in this order, by "CREATE TABLE <name> (" + columns + ");".
inline constexpr StoreTable StoreTables[] = {
    {"tblMail", MailColumns},
    {"tblPost", PostColumns},
    {"tblAttachments", AttachmentColumns},
    {"tblTo", RecipientColumns},
    {"tblData", DataColumns},
    {"tblFolder", FolderColumns},
    {"tblFile", FileColumns},
    {"tblNotes", NoteColumns},
    {"tblBookMark", BookmarkColumns},
    {"tblContact", ContactColumns},
    {"tblCalendar", CalendarColumns},
    {"tblTask", TaskColumns},
    {"tblDistributionListList", DistributionListColumns},
    {"tblDefaultFolders", DefaultFolderColumns},
    {"tblPOPAccount", PopAccountColumns},
    {"tblSms", SmsColumns},
};

// Summaries without the large columns.
inline constexpr std::string_view MailListColumns =
    "id, state, dateModif, idParent,  read, subject, dateRecept,dateSend, fromName, nbattached, "
    "internetid";
inline constexpr std::string_view PostListColumns = MailListColumns;
inline constexpr std::string_view AttachmentListColumns =
    "id, state, idParent, displayName, name, size, truesize";
inline constexpr std::string_view FileListColumns =
    "id, state, dateModif, idParent,cFlagSecu,cSize , cDateCreat,cDateAcces, cName";
inline constexpr std::string_view TaskListColumns =
    "id, state, dateModif, idParent, subject, fromName, fromAdress, importance, relayState, read, "
    "dateRecept, date1, date2, status, advance";

// Firefox places database (8-bit).
inline constexpr std::string_view FirefoxPlacesTable = "moz_places";
inline constexpr std::string_view FirefoxBookmarksTable = "moz_bookmarks";
inline constexpr std::string_view FirefoxBookmarkColumns =
    "id, type, fk, parent, position, title, keyword_id, folder_type, dateAdded, lastModified";
inline constexpr std::string_view FirefoxBookmarkUpdate = "parent = ?, title = ?, lastModified = ?";
inline constexpr std::string_view FirefoxPlaceColumns =
    "id, url, title, rev_host, visit_count, hidden, typed, favicon_id, frecency";

// Windows Calendar.
inline constexpr std::u16string_view WindowsCalendarAll = u"ALL";
inline constexpr std::u16string_view WindowsCalendarAllMarker = u"*ALL*";
inline constexpr std::u16string_view WindowsCalendarCalendars = u"Calendars";
inline constexpr std::u16string_view WindowsCalendarDisplay = u"Display";
inline constexpr std::u16string_view WindowsCalendarSettingsFile = u"Settings.xml";
inline constexpr std::u16string_view WindowsCalendarRootMarker = u"*ROOT*";
inline constexpr std::u16string_view WindowsCalendarRootFolderMarker = u"*ROOT*";
inline constexpr std::u16string_view WindowsCalendarRoot = u"ROOT";
// Below the user profile.
inline constexpr std::u16string_view WindowsCalendarStoreFolder =
    u"\\AppData\\Local\\Microsoft\\Windows Calendar\\Calendars";
inline constexpr std::u16string_view WindowsCalendarUserProfileVariable = u"USERPROFILE";
inline constexpr std::u16string_view WindowsCalendarUserNameVariable = u"USERNAME";

// Other data sources.
inline constexpr std::u16string_view WindowsMailUserProfileVariable = u"USERPROFILE";
inline constexpr std::u16string_view BookmarksFileRootFolder = u"ROOT";

// Internet Explorer private browsing: the folders moved to the drive, and the
// drive's sub-folder that takes them.
inline constexpr std::u16string_view InternetExplorerCookiesFolder = u"Cookies";
inline constexpr std::u16string_view InternetExplorerHistoryFolder = u"History";
inline constexpr std::u16string_view InternetExplorerTemporaryFilesFolder =
    u"Temporary Internet Files";
inline constexpr std::u16string_view InternetExplorerFavoritesFolder = u"Favorites";
inline constexpr std::u16string_view InternetExplorerDriveFolder = u"SB";

// Portable Skype: the program's and the data's folders on the drive, and the
// switch given to its installer.
inline constexpr std::u16string_view SkypeProgramFolder = u"skype";
inline constexpr std::u16string_view SkypeDataFolder = u"Data";
inline constexpr std::u16string_view SkypeExtractOnlySwitch = u"/EXTRACTONLY=";

// Markers of the parts of a device instance id.
inline constexpr std::u16string_view DeviceIdVendorMarker = u"VEN_";
inline constexpr std::u16string_view DeviceIdUsbVendorMarker = u"VID_";
inline constexpr std::u16string_view DeviceIdProductMarker = u"PROD_";
inline constexpr std::u16string_view DeviceIdUsbProductMarker = u"PID_";
// The prefix of the data-source path ids.
inline constexpr std::u16string_view PathIdPrefix = u"\\??\\";
// Put into the bodies of sample items: 30 characters, runs of blanks included.
inline constexpr std::u16string_view PunctuationSampleText = u" & \"(- _  =)$ * !:,;?./     +\\";

// The message the program's combo box posts to itself when a selection ends,
// registered by name ("ComboSelEndOK") at start.
UINT ComboSelEndOkMessage();

} // namespace program_constants
