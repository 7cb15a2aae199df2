/*
 * Checks the English catalogue table against expectations typed by hand, so that a change of the
 * data has to be made in two places. Short texts are compared whole, while four long documents are
 * held by their length, line breaks, tabs and a few telling passages. Two further tests turn the
 * search around: they look for a placeholder or a conversion and compare the ids found with a
 * fixed list. All of them read EnglishCatalogueTable directly, so placeholders appear by name and
 * no values need to be set first. Ids are written in decimal here.
 */
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "catalogue/test_support/language_texts.h"
#include "catalogue/test_support/text_counts.h"

namespace {

using catalogue_test::CountOccurrences;
using catalogue_test::QuotedText;

// Every English text the catalogue's own descriptions quote, typed from them once and
// kept apart from the data file, so that an edit of the data that changes one shows here.
const QuotedText kQuotedTexts[] = {
    {0, u"%PRODUCTNAME% cannot perform this action on a nonsynchronized folder. Please select this "
        u"folder for synchronization by selecting it in the 'Options'/'Files Options' menu."},
    {2, u"You do not have enough space left on your mobile storage device to add this file in "
        u"%PRODUCTNAME%.\r\n\r\nPlease select a smaller file."},
    {3, u"Add members..."},
    {5, u"After this month"},
    {6, u"%PRODUCTNAME% is already installed on this drive.\r\nYou can launch %PRODUCTNAME% "
        u"directly through Windows Explorer. \r\n\r\nDo you want to overwrite?"},
    {7, u"%PRODUCTNAME%"},
    {8, u"%PRODUCTNAME% will now close. \r\nPlease restart %PRODUCTNAME%"},
    {9, u"Sorry, this attachment cannot be open because  \t %PRODUCTNAME% failed to synchronize it "
        u"from %DATASOURCE%®."},
    {16, u"Sorry, this attachment is too big to be opened."},
    {17, u"Back"},
    {18, u"Search"},
    {19, u"Next"},
    {20, u"Refresh"},
    {21, u"This calendar event is recurrent and cannot be edited."},
    {22, u"CD-ROM Drive"},
    {24, u"Update"},
    {25, u"Change Password"},
    {34, u"Are you sure you want to remove these items ?"},
    {35, u"Are you sure you want to remove this item ?"},
    {36, u"You cannot copy items into a nonsynchronized folder.\r\nPlease select this folder for "
         u"synchronization by selecting it in the 'Options'/'Files Options' menu."},
    {38, u"Desktop Synchronization"},
    {39, u"%PRODUCTNAME% can not read the content of this folder. To do so, please upgrade your %s "
         u"version."},
    {40, u"Your data have been successfully initialized.\r\nPlease restart %PRODUCTNAME%."},
    {41, u"MyProfile"},
    {48, u"Sorry, %PRODUCTNAME% cannot delete this folder and its content. "},
    {49, u"%PRODUCTNAME% can not delete this folder and its content.\r\n\r\nOne of its file is "
         u"being used by another person or program. \r\n\r\nPlease close all programs that might "
         u"be using this file and try again."},
    {51, u"Action"},
    {54, u"Moved"},
    {56, u"Update"},
    {57, u"Enter the folder's new name :"},
    {64, u"%PRODUCTNAME% could not download the required file. \r\n\r\nPlease check your Internet "
         u"connection and try again later."},
    {67, u"An item with this name already exists. \r\nPlease use another name"},
    {69, u"%PRODUCTNAME% could not access this file. \r\n\r\nPlease make sure no other program is "
         u"currently using this file."},
    {72, u"The connection with the server failed. Please check your network connection."},
    {73, u"%PRODUCTNAME%™ encountered a problem accessing its database.\r\n\r\nYour %CUSTOMERNAME% "
         u"%KEYNAME% may be full or unplugged."},
    {86, u"The downloaded archive is not valid. The server may be loaded or under maintenance. "
         u"Please try again later."},
    {87, u"The file name you specified is not valid (/,*,! etc. characters are not allowed) or too "
         u"long (255 characters max).\r\n\r\nPlease specify a different file name."},
    {88, u"%PRODUCTNAME% could not access %DATASOURCE%®."},
    {97,
     u"%PRODUCTNAME% could not connect to %DATASOURCE%®. \r\n\r\nPlease check if %DATASOURCE%® is "
     u"installed on your PC and is set to be your default email program. \r\n\r\nTo set "
     u"%DATASOURCE%® to be your default email program, please launch Internet Explorer, click on "
     u"Tools / Internet Options / Programs and select %DATASOURCE%® in the 'Email' section."},
    {101, u"The email could not be sent."},
    {102, u"The sender's address is not valid."},
    {103, u"The SMTP server's address you've entered is incorrect."},
    {104, u"The recipient email address is not valid."},
    {105, u"Sorry but %PRODUCTNAME% could not synchronize your data.\r\nPlease close "
          u"%PRODUCTNAME%, open it and try to synchronize again."},
    {115, u"%PRODUCTNAME% could not create its database.\r\nPlease check that your mobile storage "
          u"device or the folder '%PRODUCTNAME%Data' are not set in 'read only'."},
    {116, u"The path you are trying to access is not available."},
    {117, u"An item could not be found"},
    {120, u"Copied data"},
    {129, u"Your files will be copied in : %s"},
    {145,
     u"This file could not be opened for update. \r\nAn other program may be still using it or the "
     u"file may have been removed. \r\n\r\nPlease close all applications using this file."},
    {147, u"My Computer"},
    {149, u"My Drive"},
    {152, u"Warning: there is not enough space on your device. \r\nPlease change your "
          u"synchronization options."},
    {153, u"Warning: there may not be enough space on your device. Are you sure you want to "
          u"synchronize with these settings?"},
    {256, u"FW:"},
    {257, u"%PRODUCTNAME% could not access your mobile storage device. Your mobile storage device "
          u"may be full or disconnected.\r\n\r\nPlease verify that your mobile storage device is "
          u"plugged in and synchronize again."},
    {258, u"There is not enough space available on your %CUSTOMERNAME% external device. "
          u"\r\n\r\nPlease change your synchronization settings in the 'Options' panel or remove "
          u"some files from your %CUSTOMERNAME% external device and synchronize again."},
    {259, u"An error occured."},
    {260, u"%PRODUCTNAME% could not access your %DATASOURCE% address book."},
    {261, u"After next month"},
    {263, u"Last month"},
    {264, u"Last week"},
    {276, u"Three weeks ago"},
    {278, u"Tomorrow"},
    {281, u"Yesterday"},
    {295, u"%PRODUCTNAME% is already open.\r\n\r\nTo view your current session, please click on "
          u"the current %PRODUCTNAME% window."},
    {296, u"%PRODUCTNAME% is already receiving emails from %s.\r\nDo you want to continue "
          u"receiving emails."},
    {305, u"Attachment not viewable. \r\n\r\nPlease change your synchronization settings, allow "
          u"attachments to be synchronized and synchronize again in order to view it."},
    {312, u"Browse"},
    {313, u"Activate\r\n'Secure Browsing'"},
    {320, u"Deactivate 'Secure Browsing'"},
    {336, u"Today"},
    {403, u"The name of this contact already exists in your contacts. \r\n\r\nDo you want to "
          u"update this contact anyway?"},
    {519, u"You changed this item.\r\nDo you want to save these changes?"},
    {545, u"Cancel"},
    {546, u"Close"},
    {550, u"Brightel USB Flash Drive."},
    {551, u"%d items"},
    {553, u"%d / %d unread."},
    {560, u"No"},
    {566, u"Yes"},
    {568, u"This item cannot be edited.\r\nYour changes will not be saved."},
    {577, u"The end date you entered occurs before the start date."},
    {583, u"Firefox"},
    {595, u"Internet Explorer"},
    {612, u"Login"},
    {615, u"Lost and Found info"},
    {625, u"This message was sent with a high importance on "},
    {632, u" in your Drafts folder"},
    {640, u"Manage contacts"},
    {642, u"%d is not a valid phone number. "},
    {649,
     u"Applying your new options may take some time. \r\nIt may be faster to reset all your data: "
     u"Use the 'File Menu' / 'Reset Data'. \r\nAre you sure you want to apply these settings?"},
    {665, u"Password"},
    {773, u"Sorry, your old password is incorrect."},
    {785, u"Please wait while %PRODUCTNAME%™ loads %DATASOURCE%® settings... \r\nThis process may "
          u"take a few moments.\r\nThanks for being patient."},
    {790, u"Receiving emails from : %s %d%%."},
    {803, u"Remaining characters"},
    {816, u"Send"},
    {817, u"Sent"},
    {818, u"Messages are limited to 160 characters."},
    {820, u"Minimize to system tray"},
    {821, u"% Complete"},
    {837, u"Deferred"},
    {838, u"Completed"},
    {839, u"In Progress"},
    {840, u"Not Started"},
    {841, u"Waiting on someone else"},
    {852, u"User ID"},
    {854, u"Warning: The operating system of this PC may not support your language settings. Some "
          u"characters may not be visible.\r\n\r\nTo fix this problem, please visit this web page: "
          u"%s and follow Microsoft 'how to install language files instructions'.\r\n\r\nYou still "
          u"have the option to use %PRODUCTNAME% in English. Do you want to do so?"},
    {856, u"Exit"},
    {857, u"Welcome to %PRODUCTNAME%™."},
    {864, u"WARNING: All your %PRODUCTNAME% data for this profile will be deleted. Are you REALLY "
          u"sure you want to continue?"},
    {866, u"Do you want to delete all your %PRODUCTNAME% data ?"},
    {882, u"The email address you have entered has an invalid format."},
    {883, u"These phone numbers are not valid. Please use international formating. They should "
          u"respect this format: + [country code] [phone number] ; "},
    {897, u"You are logged under %s"},
    {899, u"%PRODUCTNAME% could not open its database.\r\nPlease close %PRODUCTNAME% and try "
          u"launching it again."},
    {901, u"Your password is invalid. \r\n\r\nPlease enter a valid password or click on 'Forgot "
          u"your password'."},
    {902, u"Sorry, your password is not long enough. \r\nPlease use a password at least 4 "
          u"characters long."},
    {904, u"Warning: The two passwords entered are not the same. \r\n\r\nPlease retype them."},
    {914, u"%PRODUCTNAME%™"},
    {916, u"%PRODUCTNAME%™ has been developed exclusively for %CUSTOMERNAME%."},
    {919, u"Add"},
    {1024, u"Cut"},
    {1027, u"Explore"},
    {1029, u"Move to folder"},
    {1031, u"Rename"},
    {1040, u"Restore deleted"},
    {1042, u"Set as Read"},
    {1045, u"Open"},
    {1057, u"Help"},
    {1063, u"File Extensions"},
    {1065, u"Calendar"},
    {1075, u"Copy %DATASOURCE% data"},
    {1091, u"Install Tolvane Pingrel"},
    {1109, u"%DATASOURCE% Options"},
    {1110, u"Paste"},
    {1112, u"Synchronize"},
    {1122, u"%PRODUCTNAME% Skins"},
    {1123, u"Chili"},
    {1124, u"Sunrise"},
    {1125, u"Silver"},
    {1126, u"XP Steel"},
    {1127, u"Robotic"},
    {1128, u"Default"},
    {1154, u"Can't move the item. A folder cannot be moved into one of its subfolders."},
    {1169, u"April"},
    {1170, u"August"},
    {1171, u"December"},
    {1172, u"February"},
    {1173, u"January"},
    {1174, u"July"},
    {1175, u"June"},
    {1176, u"March"},
    {1177, u"May"},
    {1280, u"November"},
    {1281, u"October"},
    {1282, u"September"},
    {1286, u"Do you want to continue anyway ?"},
    {1288,
     u"Your new synchronization settings are now saved.\r\n\r\nTo apply your new synchronization "
     u"settings, please synchronize your data by clicking on the 'Synchronize' button."},
    {1297, u"Warning: there is not enough space on the destination drive. %PRODUCTNAME% will stop "
           u"the current operation."},
    {1299,
     u"This version of %PRODUCTNAME% is not compatible with the data you are trying to "
     u"use.\r\n\r\nPlease remove the folder '%PRODUCTNAME%Data' and setup %PRODUCTNAME% again."},
    {1303, u"Operation successfully completed."},
    {1313, u"Start synchronization automatically every time %PRODUCTNAME% is launched."},
    {1318, u"%PRODUCTNAME% will use about %d MB"},
    {1319, u"%PRODUCTNAME% is expected to use between %d MB and %d MB"},
    {1321, u"%PRODUCTNAME% uses about %d MB"},
    {1332, u"This option is not available. Your network configuration may not allow it. \r\nYour "
           u"Internet connection may be down or you may be behind a firewall."},
    {1337, u"You are about to cancel this operation. \r\nAre you sure you want to stop it?"},
    {1345, u"Warning: by clicking here, you will stop the download of emails. You may not receive "
           u"all your emails. \r\n\r\nAre you sure you want to stop this operation? "},
    {1349, u"This account already exists.\r\nDo you want to update this account settings?"},
    {1351, u"The user aborted this action"},
    {1363, u"The user name or password is invalid."},
    {1392, u"Warning: This profile already exists.\r\n \r\nIf you continue, you will loose all "
           u"previous data on this profile. \r\n\r\nAre you sure you want to continue?"},
    {1399, u"RE:"},
    {1400, u"Failed to enter in 'Secured Browsing' mode. \r\n\r\nYou may not have administrator "
           u"rights on this computer."},
    {1410, u"Internet Explorer is running. Please close Internet Explorer to exit 'Secure "
           u"Browsing' mode."},
    {1424, u"Queryng email servers. Please wait..."},
    {1426, u"Sending email to "},
    {1431, u"A new version of %PRODUCTNAME% is available. \r\nDo you want to update your program "
           u"to the new version?"},
    {1432, u"SMS"},
    {1539, u"Friday"},
    {1543, u"Monday"},
    {1544, u"You have never synchronized your data with this computer."},
    {1554, u"Tolvane Pingrel™"},
    {1555, u"Saturday"},
    {1556, u"Launch this reminder on startup"},
    {1557, u"Sunday"},
    {1559, u"Thursday"},
    {1560, u"Tuesday"},
    {1569, u"You should synchronize your data with this computer."},
    {1570, u"Warn me"},
    {1571, u"Wednesday"},
    {1572, u"You are about to stop synchronization.\r\nNote that %PRODUCTNAME% might not retrieve "
           u"all your data.\r\n\r\nAre you sure you want to stop synchronization?"},
    {1575, u"Warning: This is not the computer from which you synchronized your data. \r\n\r\nTo "
           u"synchronize with this new computer, please click on 'File' / 'Reset Data' menu and "
           u"launch %PRODUCTNAME% again."},
    {1576, u"Synchronization completed."},
    {1590, u"%PRODUCTNAME%™ is about to be uninstalled. Would you like to remove all data "
           u"generated by %PRODUCTNAME%?"},
    {1591, u"This email address seems to be invalid. \r\n\r\nAre you sure you still want to send "
           u"this message to this address?"},
    {1592,
     u"Your email is larger than %d MB. \r\n\r\nWe do not recommend sending an email so large as "
     u"it could take a long time. \r\n\r\nAre you sure you still want to send this email?"},
    {1605,
     u"Warning: This new version of %PRODUCTNAME% does not support your old data format. "
     u"\r\n\r\nTo proceed, you will need to reset your settings and synchronize your data again. "
     u"Do you want to proceed? \r\n \r\nIf you answer YES then the %PRODUCTNAME% data on the "
     u"device will be erased, but the data on the PC will NOT be affected. \r\n \r\nAll profiles "
     u"will be reset and %PRODUCTNAME% will ask you to go through a complete set up again."},
    {1617, u"Some email addresses are not valid.\r\n\r\nPlease note that X400 addresses are not "
           u"compatible with SMTP send function.\r\n\r\nPlease manually type the email addresses "
           u"for your recipients."},
    {1625, u"Bring your entire PC with you using %PRODUCTNAME%™:\r\n\r\n- Save your files, Outlook "
           u"email, contacts, calendar, etc., to your %KEYNAME% USB drive.\r\n\r\n- Work via "
           u"%PRODUCTNAME%™ on any PC, anywhere in the world.\r\n\r\n- Synchronize everything when "
           u"you get back to your PC."},
    {1633, u"Personal Files"},
    {1650, u"Warning : You need to restart %PRODUCTNAME% to apply these modifications."},
    {1651, u"The connection to the exchange server failed."},
    {1655, u"Outlook Express is not supported by this version of Windows. "},
    {1669, u"Synchronize multiple PCs by creating different profiles"},
    {1682, u"Disk Storage"},
    {1795, u"Profile could not be created. Please check if you have an active AntiVirus preventing "
           u"%PRODUCTNAME% from accessing your external device."},
    {1799, u"Your password is too long. Please choose a password with less than 16 characters."},
    {1812, u"Exchange"},
    {1813, u"%PRODUCTNAME% has detected that your PC has been formated.In order to protect your "
           u"data, you are not allowed to sync with your existing profile. To do so, Restore your "
           u"data on your PC and create a new profile in %PRODUCTNAME%."},
    {4229, u"Outlook account not found. Do you want to synchronize directly with Exchange?"},
    {4244, u"Microsoft Exchange 2003 is not yet supported by %PRODUCTNAME%."},
    {4356,
     u"%s is a recurring appointment. Do you want to open only this occurrence or the series?"},
    {4357, u"Open this occurrence."},
    {4358, u"Open the series."},
    {4360,
     u"Do you want to delete all occurrences of the recurring appointment %s, or just this one?"},
    {4361, u"Delete this occurrence."},
    {4368, u"Delete the series."},
    {4372, u"Start:"},
    {4376, u"Daily"},
    {4384, u"Monthly"},
    {4386, u"every %d days"},
    {4387, u"every weekday"},
    {4388, u"every %d weeks"},
    {4390, u"Tolvane Online"},
    {4405, u"Account created successfully!"},
    {4418, u"Do you want to send your data to Tolvane Online?"},
    {4419, u"Verifying credentials..."},
    {4420, u"Login successful."},
    {4421, u"Connection to server lost."},
    {4423, u"Error establishing connection to Online service."},
    {4433, u"Invalid Account"},
    {4439, u"Days must be between 1 and 31"},
    {4453, u"The recurrence pattern is not valid."},
    {4456, u"Login"},
    {4457, u"Tolvane Online is not available or Nubilo.dll is missing."},
    {4466, u"Backup complete. "},
    {4467, u"Loading configuration - Please Wait..."},
    {4471, u"Destination folder access denied"},
    {4480, u"Sorry this item can not be restored."},
    {4497, u"Activate Online"},
    {4499, u"Invalid account. Please change the password first on the web site."},
    {4611, u"Backup Online"},
    {4626, u"Install Skype on my USB device"},
    {4644, u"Install Corel Home Office on my USB device"},
    {4691, u"Make a second copy of your data online, for free. Incredibly simple and completely "
           u"secure, you can access your data from any web browser."},
    {4692, u"Maximize Window"},
};

// Blanks, tabs and line breaks count as text: id 9 has two blanks, a tab and another blank before
// the product name, 632 begins with a blank, and 1655 ends with one. Such places look like slips
// but must be the same in the table and in the data, so change both together or neither.
TEST(EnglishTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(EnglishCatalogueTable, kQuotedTexts);
}

// Gives the ids of the texts that contain the token as a plain run of characters, in whatever
// place. It knows nothing of placeholders or conversions, so a short token such as %d matches
// wherever those two characters meet. Both tests that compare id lists go through it.
std::set<std::uint32_t> EnglishIdsHolding(std::u16string_view token) {
    return catalogue_test::IdsHolding(EnglishCatalogueTable, token);
}

// The licence agreement of the program names the product as well; it is not one of
// the short texts these lists count.
TEST(EnglishTexts, PlaceholdersStandInExactlyTheListedTexts) {
    // The ids are decimal, while the German test writes the same ids in hexadecimal, so the digits
    // must not be copied across: the key name stands in 73, 1625 and 1681 here, which are 0x0049,
    // 0x0659 and 0x0691 there. The id 0x0073 is a different text, 115.
    const struct {
        // Written with both percent signs, so that a placeholder whose closing sign was lost in
        // the data drops out of the result and fails the comparison.
        std::u16string token;
        // The complete set of texts that hold the token, not a sample. A text may stand in several
        // rows: 73 names the product, the customer and the key. An empty set is a real expectation
        // too, namely that no English text holds the token.
        std::set<std::uint32_t> ids;
    } cases[] = {
        {u"%PRODUCTNAME%",
         {0,    2,    6,    7,    8,    9,    39,   40,   48,   49,   64,   69,   71,   73,
          80,   81,   82,   83,   88,   96,   97,   98,   99,   100,  105,  114,  115,  134,
          137,  257,  260,  295,  296,  563,  579,  785,  786,  787,  800,  808,  809,  854,
          857,  864,  865,  866,  867,  868,  887,  899,  914,  916,  1122, 1155, 1283, 1287,
          1297, 1299, 1301, 1304, 1312, 1313, 1315, 1318, 1319, 1320, 1321, 1336, 1347, 1369,
          1381, 1393, 1398, 1415, 1429, 1431, 1572, 1575, 1590, 1601, 1602, 1605, 1625, 1637,
          1638, 1650, 1681, 1795, 1813, 4244, 4624, 4643}},
        {u"%DATASOURCE%", {9, 88, 96, 97, 134, 260, 785, 786, 1075, 1095, 1109, 1120}},
        {u"%KEYNAME%", {73, 1625, 1681}},
        {u"%CUSTOMERNAME%", {73, 258, 916}},
        {u"%TOLVANE_CONTACT_LINK%", {}},
    };
    for (const auto& each : cases) {
        // Adding a placeholder to a text, or taking one out, means changing the row for it here.
        // How often a text uses the placeholder makes no difference: 1605 names the product
        // several times and is listed once.
        EXPECT_EQ(EnglishIdsHolding(each.token), each.ids);
    }
}

// Other languages show these documents as the English text or shortened from it, by length.
TEST(EnglishTexts, LongDocumentsKeepTheirMeasures) {
    // The same four documents as in the German test, with ids in decimal: 887 is 0x0377, 4481 is
    // 0x1181, 4676 is 0x1244 and 4689 is 0x1251. The measures stand in for the full wording, which
    // would be too long to quote, so an edit that keeps all three numbers can pass unless one of
    // the passages checked below the loop is touched.
    const struct {
        std::uint32_t id;
        // UTF-16 code units, not bytes or visible characters: the trademark sign counts as one,
        // and a line break as two.
        std::size_t length;
        // Pairs of carriage return and line feed. A lone line feed is not counted, so converting
        // the line ends of the data brings this to zero and also shortens the text.
        std::size_t lineBreaks;
        // Kept apart from the length because swapping a tab for a single blank leaves the length
        // as it was.
        std::size_t tabs;
    } cases[] = {
        {887, 8210, 60, 6},
        {4481, 7169, 103, 17},
        {4676, 16976, 64, 0},
        {4689, 13870, 49, 3},
    };
    for (const auto& each : cases) {
        // Takes the text into a string of its own, so that the three measures below are taken from
        // one and the same lookup.
        const std::u16string text = EnglishCatalogueTable(each.id);
        // The id is added to the message because the loop goes on after a failure, and the bare
        // numbers would not tell which document is meant.
        EXPECT_EQ(text.size(), each.length) << each.id;
        EXPECT_EQ(CountOccurrences(text, u"\r\n"), each.lineBreaks) << each.id;
        EXPECT_EQ(CountOccurrences(text, u"\t"), each.tabs) << each.id;
    }
    // Both uses must keep the trademark sign directly after the placeholder; a blank between them
    // would lower the count.
    EXPECT_EQ(CountOccurrences(EnglishCatalogueTable(887), u"%PRODUCTNAME%\u2122"), 2u);
    // The document stops at this heading, without a line break or a blank behind it. The German
    // text of the same id ends on its own heading in the same way.
    EXPECT_TRUE(EnglishCatalogueTable(4676).ends_with(u"GOVERNING LAW"));
    // A line break and then a single blank close this document. Trimming the end of the data would
    // remove all three characters, and the length 13870 above would fail with it.
    EXPECT_TRUE(EnglishCatalogueTable(4689).ends_with(u"\r\n "));
    // A percent sign followed by a blank is ordinary wording here. It belongs to no placeholder
    // and to none of the conversions listed in the last test, so the document is to be shown as it
    // is and not used as a format string.
    EXPECT_NE(EnglishCatalogueTable(4481).find(u"99% "), std::u16string::npos);
}

// The shortened form of the online licence agreement is the English one with each run
// of blanks cut to one: 15 runs, 17 characters.
TEST(EnglishTexts, OnlineLicenceShortensByItsRunsOfBlanks) {
    // The same document as in the measures above, 7169 code units long before shortening.
    const std::u16string text = EnglishCatalogueTable(4481);
    std::u16string shortened;
    // Counts runs of two or more blanks. A single blank is never a repeated one, so it adds
    // nothing here and is copied as it stands.
    int runs = 0;
    // The first blank of a run is kept and the later ones are dropped. Take three blanks at
    // positions 10 to 12: 10 follows a letter and is copied, 11 is repeated and starts the count
    // of this run, 12 is repeated but belongs to the run already counted. One run, two characters
    // removed.
    for (std::size_t at = 0; at < text.size(); ++at) {
        // The position must be tested before looking back: at is unsigned, so at - 1 would wrap
        // round at the start of the text. Only the plain blank is compared; tabs and line breaks
        // are copied, and they end a run.
        const bool repeatedBlank = text[at] == u' ' && at > 0 && text[at - 1] == u' ';
        // True only at the second blank of a run, where the character two places back is not a
        // blank. A text that opened with two blanks has no such character at position 1, and at <
        // 2 lets that run count without reading before the start.
        if (repeatedBlank && (at < 2 || text[at - 2] != u' '))
            ++runs;
        // The look back is into the original text and not into the shortened one, so what has been
        // dropped so far does not disturb the test for the next character.
        if (!repeatedBlank)
            shortened += text[at];
    }

    // The number of runs and the number of dropped characters differ because some runs are longer
    // than two blanks: 15 runs of exactly two would remove only 15 characters, not 17.
    EXPECT_EQ(runs, 15);
    // This is 7169 - 17. If the document is edited, the length in the measures, the number of runs
    // and this value have to be worked out again together.
    EXPECT_EQ(shortened.size(), 7152u);
}

// Callers pass arguments to match these conversions, so one added to or lost from a text would no
// longer fit the arguments it is given. The order inside a text is not checked here, only that the
// conversion is present.
TEST(EnglishTexts, ConversionsStandInExactlyTheListedTexts) {
    const struct {
        // Searched as plain characters and with regard to case. The closing sign of a placeholder
        // can therefore meet the next letter: %PRODUCTNAME%Data in 115 and 1299 does not count as
        // %d only because its D is a capital. In the same way, two placeholders written without a
        // gap would match %%.
        std::u16string conversion;
        // Id 790 stands in all three rows, since its text holds %s %d%%: a name, a number and a
        // literal percent sign. Id 1319 uses %d twice and still appears once. Id 821 begins with a
        // lone percent sign before a blank, so it belongs to none of the rows.
        std::set<std::uint32_t> ids;
    } cases[] = {
        {u"%s", {33, 39, 129, 296, 790, 854, 897, 1287, 4356, 4360}},
        {u"%d", {551, 553, 642, 790, 1318, 1319, 1321, 1592, 4386, 4388}},
        {u"%%", {790}},
    };
    for (const auto& each : cases) {
        // Both sides are sets ordered by id, so the order in which ids are typed in the rows does
        // not matter, but each id must be there.
        EXPECT_EQ(EnglishIdsHolding(each.conversion), each.ids);
    }
}

} // namespace
