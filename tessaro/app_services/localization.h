#pragma once

// The program's current language and everything that hangs on its code: the Windows
// locale id, the file code, the message catalogue, the date formats. Language codes run
// from 1 (English) to 20 (Czech); any other code reads as English.
//
// The program-wide object tells its observers (the open dialogs, the branding) about
// every language set, with a CLocalizationNotification. UI thread only.

#include "tessaro/interfaces/notification.h"
#include "tessaro/interfaces/observable.h"

#include "platform/ui/core/window_types.h"

#include <string>
#include <string_view>

inline constexpr int EVENT_LANGUAGE_CHANGED = 1;

class CLocalizationNotification : public INotification {
public:
    CLocalizationNotification(int event, int language, bool rightToLeftChanged)
        : INotification(event), cLanguage(language), cRightToLeftChanged(rightToLeftChanged) {}

    int GetLanguage() const { return cLanguage; }
    bool HasRightToLeftChanged() const { return cRightToLeftChanged; }

private:
    int cLanguage;
    bool cRightToLeftChanged;
};

// A calendar date and time as the windows hold it; `valid` false for a date that was
// never set or could not be read.
struct LocalDateTime {
    int year = 0;
    int month = 0; // 1-12
    int day = 0;   // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool valid = false;
};

class Localization : public Observable {
public:
    // Starts in the language of the user's locale (DetectLanguageFromLocale).
    Localization();

    int GetLanguage() const { return cLanguage; }
    // Notifies the observers even when the code does not change.
    void SetLanguage(int code);
    int GetLCID(int& lcid) const;
    void GetFileCode(std::u16string& code) const;
    static bool IsRightToLeftLanguage(int code);
    bool IsRightToLeft() const { return IsRightToLeftLanguage(cLanguage); }

    // Years up to 1980 and invalid dates give an empty text, years from 2030 on the
    // catalogue's "None".
    std::u16string LocalizeDateFormat(const LocalDateTime& date, bool dateOnly) const;

private:
    int cLanguage;
};

// The program-wide object, made on first use and kept for the whole run.
Localization& GetLocalization();

// The language of a locale name: the Linux forms of LC_ALL, LC_MESSAGES and LANG
// ("fr_FR.UTF-8", "zh_TW") and the Windows forms ("French_France.1252"); English for
// every other language.
int LanguageFromLocaleName(std::string_view name);
// The language of the user's locale, from LC_ALL, LC_MESSAGES or LANG, the first one set.
int DetectLanguageFromLocale();

// The Windows locale id and the two-letter file code of a language code.
int LanguageLCID(int code);
std::u16string LanguageFileCode(int code);

// The text of a catalogue id in a language, placeholders replaced; "UNKNOWN STRING" for
// an id the catalogue has no text for.
std::u16string LoadCatalogueString(int language, int id);
// The same in the current language; the lookup the windows use.
std::u16string LoadCatalogueString(int id);
std::u16string GetLocalizedString(int id);

// The catalogue's placeholder values: customer name, product name, data-source name and
// key name ("%CUSTOMERNAME%", "%PRODUCTNAME%", "%DATASOURCE%", "%KEYNAME%").
void SetCataloguePlaceholders(const std::u16string& customerName,
                              const std::u16string& productName,
                              const std::u16string& dataSourceName,
                              const std::u16string& keyName);
std::u16string GetDataSourceName();
std::u16string GetPlaceholderValue(const std::u16string& placeholder);

// Sets a date-time picker's display format for the current language; nothing without a control.
void SetDateTimePickerFormat(HWND control);
