#pragma once

// The texts the calendar windows show of a recurrence and its times, and the
// reading of times and durations the user types.

#include "tessaro/items/date_time_value.h"

#include <cstdint>
#include <string>

class RecurrencePattern;
class CComboBox;

inline constexpr int EnglishLanguage = 1;
// The text without blanks and line breaks at either end.
std::u16string Trimmed(const std::u16string& text);
// A text written in English where the catalogue has the same words as `message`:
// English keeps the written text, another language takes its catalogue's.
std::u16string InUserLanguage(const char16_t* english, int message);

// "%02d:%02d" of the minutes within their day.
std::u16string FormatTime(std::int64_t minutes);
// "%d.%.2d.%d": 5 March 2010 gives 5.03.2010.
std::u16string FormatDate(const DateValue& date);
// The number and unit word of a duration in minutes ("1,5 hours").
std::u16string FormatDuration(std::int64_t minutes);
// Minutes of the day, or -1.
int ParseTime(const std::u16string& text);
// Minutes, or -1.
std::int64_t ParseDuration(const std::u16string& text);
// "Recurrence: Occurs ..." of a pattern.
std::u16string DescribeRecurrence(const RecurrencePattern& pattern);

void AppendWeekdayList(std::u16string& text, std::uint32_t mask);
void AppendMonthName(std::u16string& text, int month);
void AppendInstanceName(std::u16string& text, int instance);
void AppendDayChoiceName(std::u16string& text, std::uint32_t mask);
// The first day choice with that mask, or -1; the mask of a choice index (0 outside).
int DayChoiceIndex(std::uint32_t mask);
std::uint32_t DayChoiceMask(int index);
inline constexpr int DayChoiceCount = 10;

void FillMonthCombo(CComboBox& combo);
void FillInstanceCombo(CComboBox& combo);
void FillDayChoiceCombo(CComboBox& combo);
// The first entry whose text is exactly `text`, selected; -1 (selection unchanged) when none.
int SelectComboText(CComboBox& combo, const std::u16string& text);
void SetComboDropHeight(CComboBox& combo, int entries);
void ClearCombo(CComboBox& combo);
