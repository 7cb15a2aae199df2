#pragma once

// The one engine behind both sets of the stand-in's facade functions: settings, the
// recorder, the scripted answers, the log thread and the crawler process.

#include "platform/partner/stand_in_control.h"

#include <initializer_list>
#include <string>

namespace platform::partner {

// Texts of recorded arguments.
std::string ArgumentText(const char16_t* text);
std::string ArgumentText(const char16_t* const* list, int count);
std::string ArgumentText(bool value);
std::string ArgumentText(std::int64_t value);
std::string ArgumentText(const void* pointer);

void Record(const char* function, std::initializer_list<std::string> arguments = {});

StandInScript CurrentScript();
void SetBaseDomain(const std::u16string& domain);
std::u16string BaseDomain();
void SetLogin(const std::u16string& login);
std::u16string Login();
void SetLanguage(const std::u16string& language);
std::u16string Language();

// Starts the crawler program (bare name: beside the library) and the log thread; false
// when the script or the start refuses.
bool Launch(const std::u16string& crawlerProgram);
// Ends the log thread and the crawler program.
void Stop();
bool IsRunning();

KessaroNative::BackupProgressState NextProgress();
KessaroNative::BoundBackupProgressState NextBoundProgress();
std::pair<std::int64_t, std::int64_t> NextStats();

void Subscribe(KessaroNative::LogNotification* subscriber);
void Unsubscribe();

// Copies the text into the caller's buffer: at most capacity - 1 characters and a NUL;
// a capacity of 0 or less leaves the buffer untouched.
void CopyToBuffer(const std::u16string& text, char16_t* buffer, int capacity);

// The page address of that kind ("search", "purchase", "account", "space") from the
// partner service; empty when the service cannot give one.
std::u16string PageAddress(const char* kind);

KessaroNative::Facade::CheckLogin* NewLoginCheck();

} // namespace platform::partner
