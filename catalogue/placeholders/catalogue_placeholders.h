#pragma once

// The current values of the message catalogue's placeholders. The application sets them
// once at start (and the data-source name whenever the mail program changes); the
// catalogue reads one per placeholder it replaces. Readers on any thread see each value
// either before or after a change, never half-changed.

#include <string>

// The value of one token, compared exactly: "%CUSTOMERNAME%", "%PRODUCTNAME%",
// "%DATASOURCE%" and "%KEYNAME%" give the last value set (empty before the first set);
// "%TOLVANE_CONTACT_LINK%" gives the maker's contact page, the support host of the build
// followed by "/client/contact.jsp"; anything else gives an empty text.
std::u16string GetCataloguePlaceholderValue(const std::u16string& token);

// The support host of the build (no trailing "/"), for the other addresses on that site.
std::u16string GetSupportHost();

void SetCataloguePlaceholderValues(const std::u16string& customerName,
                                   const std::u16string& productName,
                                   const std::u16string& dataSourceName,
                                   const std::u16string& keyName);

// Replaces the data-source value alone ("Outlook", "Outlook Express", "Windows Mail", "Exchange").
void SetDataSourceName(const std::u16string& name);
