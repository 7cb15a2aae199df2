#pragma once

// What the dialog tests stand on: the catalogue's English texts with the
// product's names for the scope of a test, a plain dialog base made from the
// message box's template, and for windows that need them the repository's
// resources and a real application object whose exit state the test sets.

#include "tessaro/app_services/application.h"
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

class TestApplication : public IApplication {
public:
    void SetState(int state) { cState = state; }
};

// The English texts over the repository's resources, with `application` as the
// program's application object; all put in place for the life of the object.
class EnglishWindows {
public:
    EnglishWindows();
    ~EnglishWindows();
    EnglishWindows(const EnglishWindows&) = delete;
    EnglishWindows& operator=(const EnglishWindows&) = delete;

    TestApplication application;

private:
    bool resources_;
    EnglishTexts texts_;
};

} // namespace tessaro::testing
