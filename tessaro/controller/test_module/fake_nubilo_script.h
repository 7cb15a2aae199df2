#pragma once

// The stand-in plug-in's scripting exports (fake_nubilo.cpp), bound by name from the
// loaded file of a folder, for the tests that script it.

#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

struct FakeNubiloScript {
    explicit FakeNubiloScript(const std::string& folder) {
        handle = dlopen((folder + "/libNubilo.so").c_str(), RTLD_NOW);
        reset = reinterpret_cast<void (*)()>(dlsym(handle, "FakeNubiloReset"));
        set = reinterpret_cast<void (*)(const char*, int)>(dlsym(handle, "FakeNubiloSet"));
        setText = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "FakeNubiloSetText"));
        setWebPage = reinterpret_cast<void (*)(int, const char*)>(dlsym(handle, "FakeNubiloSetWebPage"));
        log = reinterpret_cast<const char* (*)()>(dlsym(handle, "FakeNubiloLog"));
        release = reinterpret_cast<void (*)()>(dlsym(handle, "FakeNubiloRelease"));
        waitForBackup = reinterpret_cast<void (*)()>(dlsym(handle, "FakeNubiloWaitForBackup"));
        waitForInit = reinterpret_cast<void (*)()>(dlsym(handle, "FakeNubiloWaitForInit"));
        setModalPump = reinterpret_cast<void (*)(void (*)())>(dlsym(handle, "FakeNubiloSetModalPump"));
        reset();
    }
    // The calls so far, one a line.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream text(log());
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& line : Lines()) {
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }

    void* handle = nullptr;
    void (*reset)() = nullptr;
    void (*set)(const char*, int) = nullptr;
    void (*setText)(const char*) = nullptr;
    void (*setWebPage)(int, const char*) = nullptr;
    const char* (*log)() = nullptr;
    void (*release)() = nullptr;
    void (*waitForBackup)() = nullptr;
    void (*waitForInit)() = nullptr;
    // The loop the account and migration dialogs run while they show (none: they return at once).
    void (*setModalPump)(void (*)()) = nullptr;
};
