#pragma once

// The one way the program reaches the browsers: two process-wide slots, the
// browser for ordinary links and the system browser (Internet Explorer,
// which carries the secure state). Both may hold the same object; the facade
// creates and deletes them. With an empty slot each operation gives its
// neutral answer and launches nothing. Called from the UI thread only.

#include "tessaro/adaptors/browsers/browser_launch.h"

#include <string>

class CDefaultBrowser {
public:
    // Clears both slots, then fills them: the system browser always, the
    // browser from the command line's path (the system browser when empty).
    static IBrowser* GetBrowser(const std::u16string& browserPath, const std::u16string& browserParameters);
    // Switches the secure states off and deletes the objects (a shared one once).
    static void ClearBrowsers();

    static void LaunchBrowser(const std::u16string& url);
    static void LaunchSystemBrowser(const std::u16string& url);
    static int EnableSecureState();
    static int DisableSecureState();
    static std::u16string GetFavoritesPath();
    static void SetTempPath(const std::u16string& path);
    static bool IsSecured();
    static bool IsBrowserRunning();
    static bool IsSystemBrowserRunning();
    static int GetBrowserType();
    static int GetSystemBrowserType();
};
