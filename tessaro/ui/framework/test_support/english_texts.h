#pragma once

// What the dialog tests stand on: the catalogue's English texts with the
// product's names for the scope of a test, and a plain dialog base made from
// the message box's template.

#include "tessaro/ui/framework/dialog_father.h"

namespace tessaro::testing {

class EnglishTexts {
public:
    EnglishTexts();
    ~EnglishTexts();
    EnglishTexts(const EnglishTexts&) = delete;
    EnglishTexts& operator=(const EnglishTexts&) = delete;

private:
    int savedLanguage_;
};

class PlainDialog : public CDialogFather {
public:
    PlainDialog();
};

} // namespace tessaro::testing
