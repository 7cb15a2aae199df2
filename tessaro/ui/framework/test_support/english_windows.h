#pragma once

// What a test of the program's windows stands on: the repository's
// resources, the English catalogue texts with the product name "Tolvane
// Sync", and a real application object whose exit state the test sets. Put
// in place for the life of the object.

#include "tessaro/app_services/application.h"

class TestApplication : public IApplication {
public:
    void SetState(int state) { cState = state; }
};

class EnglishWindows {
public:
    EnglishWindows();
    ~EnglishWindows();
    EnglishWindows(const EnglishWindows&) = delete;
    EnglishWindows& operator=(const EnglishWindows&) = delete;

    TestApplication application;

private:
    int savedLanguage_ = 0;
};
