#pragma once

// Values between the item model and the texts of the Exchange web service:
// enumerations, booleans, numbers and date-times. Answer texts are matched
// exactly and case-sensitively, as the service writes them. The mappers pass
// these functions by pointer, so every one keeps the same plain signature.

#include <cstdint>
#include <string>

namespace tvnEws {

// Answer direction: the narrow UTF-8 text of an answer's element.
int ImportanceFromText(const std::string& text);
int TaskStatusFromText(const std::string& text);
double PercentFromText(const std::string& text);
int ItemTypeFromFolderClass(const std::string& text);
int ReadStateFromText(const std::string& text);
int EditableFromDraftText(const std::string& text);
int FlagFromText(const std::string& text);
bool TextToBool(const std::string& text, unsigned char& value);
bool TextToTime(const std::string& text, std::int64_t& value);
bool TextToInt(const std::string& text, std::int32_t& value);
// A count from a peer: saturated at both ends, never below 0.
std::int32_t TextToCount(const std::string& text);
bool TextToSize(const std::string& text, std::uint64_t& value);
bool TextToDouble(const std::string& text, double& value);
bool Utf8TextToWide(const std::string& text, std::u16string& value);
int DayOfWeekBitsFromName(const std::string& text);
int DaysOfWeekMaskFromText(const std::string& text);
int WeekIndexFromText(const std::string& text);
int MonthFromText(const std::string& text);
// The service's names for what the readers above take back: single days
// joined by blanks, "First" to "Last", "January" to "December"; "" otherwise.
std::string DaysOfWeekToText(int mask);
std::string WeekIndexToText(int index);
std::string MonthToText(int month);

// Request direction: each reads the value a getter produced.
std::u16string ImportanceToText(const std::int32_t* value);
std::u16string ReadStateToText(const std::int32_t* value);
std::u16string BoolToText(const std::int32_t* value);
std::u16string BoolToText(const unsigned char* value);
std::u16string FolderClassFromItemType(const std::int32_t* value);
std::u16string PercentToText(const double* value);
std::u16string TaskStatusToText(const std::int32_t* value);
std::u16string DoubleToText(const double* value);
std::u16string TimeToText(const std::int64_t* value);
std::u16string IntToText(const std::int32_t* value);

} // namespace tvnEws
