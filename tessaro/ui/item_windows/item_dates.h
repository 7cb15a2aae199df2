#pragma once

// The local date-times the item windows show of an item's UTC seconds.

#include "tessaro/app_services/localization.h"
#include "tessaro/items/time64_value.h"

#include <string>

// The date (and time) of UTC seconds in the language's form; empty for a date the form does not cover.
std::u16string LocalDateText(std::int64_t utcSeconds, bool dateOnly);
