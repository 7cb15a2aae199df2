#pragma once

// The resource files' text format, shared by dialog templates and menus
// (resources/README.md): one statement a line, words separated by blanks,
// texts in double quotes with \" \\ \n \t and \uXXXX escapes, numbers in
// decimal or 0x hex, style expressions of names and numbers joined by |
// (NOT:<name> removes one), '#' starting a comment line.

#include "platform/win32/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ResourceWord {
    std::string word;      // as written, for keywords, numbers and styles
    std::u16string text;   // a quoted text, unescaped
    bool quoted = false;
};

struct ResourceLine {
    int number = 0; // from 1
    std::vector<ResourceWord> words;
};

// Splits a file into statements; false with `error` ("line N: ...") on a bad quote.
bool SplitResourceText(std::string_view content, std::vector<ResourceLine>& lines,
                       std::string& error);

std::optional<long> ParseResourceNumber(const std::string& word);
// Names from the window, dialog, button, edit and static style tables (and
// those the layers above add), added to (or with NOT: taken from) `style`.
std::optional<DWORD> ParseStyleExpression(const std::string& expression, DWORD style = 0);

struct StyleName {
    const char* name;
    DWORD value;
};
// Lets templates name the styles of further window classes (the controls
// layer's). A name already known keeps its value.
void AddStyleNames(const std::vector<StyleName>& names);

} // namespace platform
