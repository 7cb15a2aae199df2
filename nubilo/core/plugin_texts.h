#pragma once

// The plug-in's texts: catalogue texts by id in the plug-in's current language, and the
// user-language string it hands to the engine when that language changes.

#include <string>

namespace nubilo {

// The catalogue text of the id in the current language, placeholders replaced.
std::u16string Text(int id);

// "de-DE" for 7: the language's two letters in lower case, "-", then in upper case;
// English's for a code outside 1 to 20.
std::u16string UserLanguageString(int code);

// Makes the code current and tells the engine (SetUserLanguage), only when it differs
// from the current one.
void ChangeLanguage(int code);

} // namespace nubilo
