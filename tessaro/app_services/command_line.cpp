#include "tessaro/app_services/command_line.h"

#include "tessaro/app_services/build_settings.h"
#include "tessaro/toolbox/crypto/crypto_engine.h"

#include "platform/text/encoding.h"
#include "platform/text/hex_digits.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace {

std::unique_ptr<CommandLine>& Instance() {
    static std::unique_ptr<CommandLine> instance;
    return instance;
}

constexpr auto npos = std::u16string_view::npos;

// Switches whose value follows an "=" (and which are refused without one).
constexpr std::array<std::u16string_view, 13> ValueSwitches = {
    u"--cryptedcmd", u"--moveto",   u"--cl",       u"--datapath", u"--profile",
    u"--pwd",        u"--policy",   u"--newpwd",   u"--oldpwd",   u"--language",
    u"--affiliate",  u"--browser",  u"--browserParameters"};

// Switches without a value, and those accepted that change nothing the program reads
// (the last six, which may carry a value).
constexpr std::array<std::u16string_view, 17> FlagSwitches = {
    u"--start",          u"--u3Uninstall",      u"--u3",
    u"--stop",           u"--donothing",        u"--quickstop",
    u"--reset",          u"--changepassword",   u"--skipSplashscreen",
    u"--skipInstaller",  u"--skipEULA",         u"--skipFirstLogPanel",
    u"--skipAutoUpdate", u"--skipUpdateRestriction", u"--startSecuredBrowsing",
    u"--sameNameOnUpdate", u"--version"};
constexpr std::array<std::u16string_view, 6> IgnoredSwitches = {
    u"--apollo",      u"--useOnlineAccount", u"--skipLanguageSelection",
    u"--emailClient", u"--contactSync",      u"--dataClient"};

template <std::size_t N>
bool IsOneOf(std::u16string_view name, const std::array<std::u16string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n';
}

// One argument of the line: up to the next blank outside double quotes; the bracketed
// command line of a move ("--cl=[...]") is one argument, blanks included.
std::size_t ArgumentEnd(std::u16string_view text, std::size_t start) {
    std::size_t at = start;
    if (text.substr(start).starts_with(u"--cl=[")) {
        const std::size_t close = text.find(u']', start);
        return close == npos ? text.size() : close + 1;
    }
    bool quoted = false;
    for (; at < text.size(); ++at) {
        if (text[at] == u'"')
            quoted = !quoted;
        else if (!quoted && IsBlank(text[at]))
            break;
    }
    return at;
}

// True when every argument is a switch the program knows, with its value where it needs one.
// Only the first bracketed line of a move is taken out for the copy, so a second is refused:
// its switches would act on this start.
bool SwitchesAreWellFormed(std::u16string_view text) {
    std::size_t at = 0;
    bool bracketSeen = false;
    while (true) {
        while (at < text.size() && IsBlank(text[at]))
            ++at;
        if (at == text.size())
            return true;
        const std::size_t end = ArgumentEnd(text, at);
        const std::u16string_view argument = text.substr(at, end - at);
        at = end;
        const std::size_t equals = argument.find(u'=');
        const std::u16string_view name = argument.substr(0, equals);
        if (name == u"--cl" && std::exchange(bracketSeen, true))
            return false;
        if (IsOneOf(name, IgnoredSwitches))
            continue;
        if (IsOneOf(name, FlagSwitches) && equals == npos)
            continue;
        if (!IsOneOf(name, ValueSwitches) || equals == npos || equals + 1 == argument.size())
            return false;
    }
}

// The value of "name=" read between double quotes: from one character after the "="
// (the opening quote, not checked) up to the next double quote or the end.
std::u16string QuotedValueAt(std::u16string_view text, std::size_t start) {
    if (start >= text.size())
        return {};
    const std::size_t close = text.find(u'"', start);
    return std::u16string(text.substr(start, close == npos ? npos : close - start));
}

bool QuotedValue(std::u16string_view text, std::u16string_view nameWithEquals,
                 std::u16string& value) {
    const std::size_t found = text.find(nameWithEquals);
    if (found == npos)
        return false;
    value = QuotedValueAt(text, found + nameWithEquals.size() + 1);
    return true;
}

// The bracketed command line of a move ("--cl=[...]", to its first "]") is for the
// relaunched program only: this start reads the switches around it.
std::u16string WithoutMoveCommandLine(std::u16string_view text, std::u16string& bracketed) {
    const std::size_t found = text.find(u"--cl=[");
    if (found == npos)
        return std::u16string(text);
    const std::size_t start = found + 6;
    const std::size_t close = text.find(u']', start);
    bracketed = text.substr(start, close == npos ? npos : close - start);
    std::u16string rest(text.substr(0, found));
    if (close != npos)
        rest += text.substr(close + 1);
    return rest;
}

bool Has(std::u16string_view text, std::u16string_view name) {
    return text.find(name) != npos;
}

std::u16string BrowserPath(std::u16string_view text, std::size_t start) {
    if (start < text.size() && text[start] == u'"') {
        const std::size_t close = text.find(u'"', start + 1);
        return std::u16string(text.substr(start + 1, close == npos ? npos : close - start - 1));
    }
    std::size_t end = start;
    while (end < text.size() && text[end] != u' ')
        ++end;
    return std::u16string(text.substr(start, end - start));
}

bool HoldsBlank(std::string_view text) {
    return text.find_first_of(" \t\r\n") != std::string_view::npos;
}

bool NeedsQuotes(std::string_view name) {
    static constexpr std::array<std::string_view, 10> quoted = {
        "--moveto", "--datapath", "--profile",  "--pwd",       "--policy",
        "--newpwd", "--oldpwd",   "--language", "--affiliate", "--browserParameters"};
    return std::find(quoted.begin(), quoted.end(), name) != quoted.end();
}

// The parser reads a value up to the next double quote and an argument up to a blank
// outside quotes, so a quote anywhere but around the whole value would cut it or run it
// into the next argument.
bool QuotesAreCarried(std::string_view argument, std::string_view value, bool bracketed) {
    if (bracketed)
        return true;
    if (value.size() >= 2 && value.starts_with('"') && value.ends_with('"'))
        return argument.substr(0, argument.size() - value.size()).find('"') == std::string_view::npos &&
               value.substr(1, value.size() - 2).find('"') == std::string_view::npos;
    return argument.find('"') == std::string_view::npos;
}

template <std::size_t N>
bool HoldsAnyOf(std::u16string_view text, const std::array<std::u16string_view, N>& names) {
    return std::any_of(names.begin(), names.end(), [text](std::u16string_view name) {
        return name != u"--start" && text.find(name) != npos;
    });
}

// The parser finds a switch by its text anywhere in the line, so a value holding a switch's
// name would act as that switch (a password ending in "--reset" would remove the profile).
// "--start" is the action a line has anyway.
bool ActsAsASwitch(std::string_view value) {
    const std::u16string text = platform::Utf8ToUtf16(value);
    return HoldsAnyOf(text, ValueSwitches) || HoldsAnyOf(text, FlagSwitches) ||
           HoldsAnyOf(text, IgnoredSwitches);
}

} // namespace

CommandLine* CommandLine::GetInstance() {
    if (!Instance())
        Instance() = std::make_unique<CommandLine>();
    return Instance().get();
}

void CommandLine::DeleteInstance() {
    Instance().reset();
}

int CommandLine::ParseCommandLine(const std::u16string& text) {
    cCommandeLine = text;
    return Parse();
}

int CommandLine::Parse() {
    std::u16string text = cCommandeLine;
    if (Has(text, u"--cryptedcmd")) {
        const std::size_t found = text.find(u"--cryptedcmd=");
        if (found == npos)
            return CommandLineIncomplete;
        const std::size_t start = found + 13;
        std::size_t end = text.find(u' ', start);
        std::u16string clear;
        if (!SwitchesAreWellFormed(text) ||
            !DecryptCommandLine(std::u16string_view(text).substr(start, end == npos ? npos : end - start),
                                clear))
            return CommandLineIncomplete;
        text = std::move(clear);
    }
    if (!SwitchesAreWellFormed(text))
        return CommandLineIncomplete;
    cCommandeLine = std::move(text);
    return RunTests();
}

int CommandLine::RunTests() {
    std::u16string bracketed;
    const std::u16string own = WithoutMoveCommandLine(cCommandeLine, bracketed);
    const std::u16string_view text = own;
    int result = 0;
    if (Has(text, u"--start"))
        cAction = ACTION_START;
    if (Has(text, u"--moveto")) {
        cAction = ACTION_MOVE;
        QuotedValue(text, u"--moveto=", cMoveTo);
        cMoveToCommandLine = bracketed;
    }
    if (Has(text, u"--datapath") && QuotedValue(text, u"--datapath=", cDataPath))
        cSkipInstaller = true;
    if (Has(text, u"--u3Uninstall"))
        cU3Uninstall = true;
    if (Has(text, u"--u3"))
        cU3 = true;
    if (Has(text, u"--stop"))
        cAction = ACTION_STOP;
    if (Has(text, u"--u3Uninstall"))
        cAction = ACTION_RESET;
    if (Has(text, u"--donothing"))
        cAction = ACTION_DO_NOTHING;
    if (const std::size_t found = text.find(u"--profile"); found != npos)
        cProfile = QuotedValueAt(text, found + 11);
    if (Has(text, u"--pwd"))
        ReadPasswords(text, result);
    if (Has(text, u"--policy"))
        QuotedValue(text, u"--policy=", cPolicy);
    if (Has(text, u"--quickstop"))
        cAction = ACTION_QUICK_STOP;
    if (Has(text, u"--reset"))
        cAction = ACTION_RESET;
    if (Has(text, u"--changepassword"))
        ReadChangePassword(text, result);
    cSkipSplashscreen = cSkipSplashscreen || Has(text, u"--skipSplashscreen");
    cSkipInstaller = cSkipInstaller || Has(text, u"--skipInstaller");
    cSkipUpdateRestriction = cSkipUpdateRestriction || Has(text, u"--skipUpdateRestriction");
    cSkipAutoUpdate = cSkipAutoUpdate || Has(text, u"--skipAutoUpdate");
    cSkipEULA = cSkipEULA || Has(text, u"--skipEULA");
    cSkipFirstLogPanel = cSkipFirstLogPanel || Has(text, u"--skipFirstLogPanel");
    if (Has(text, u"--language"))
        QuotedValue(text, u"--language=", cLanguage);
    if (Has(text, u"--affiliate"))
        QuotedValue(text, u"--affiliate=", cAffiliate);
    cStartSecuredBrowsing = cStartSecuredBrowsing || Has(text, u"--startSecuredBrowsing");
    cSameNameOnUpdate = cSameNameOnUpdate || Has(text, u"--sameNameOnUpdate");
    if (Has(text, u"--version"))
        cAction = ACTION_VERSION;
    if (const std::size_t found = text.find(u"--browser="); found != npos)
        cBrowserPath = BrowserPath(text, found + 10);
    if (Has(text, u"--browserParameters"))
        QuotedValue(text, u"--browserParameters=", browserParameters);
    return result;
}

// Without a profile there is no password to take.
void CommandLine::ReadPasswords(std::u16string_view text, int& result) {
    if (cProfile.empty()) {
        cPassword.clear();
        return;
    }
    if (QuotedValue(text, u"--pwd=", cPassword) && cPassword.size() < 4)
        result = CommandLinePasswordTooShort;
}

void CommandLine::ReadChangePassword(std::u16string_view text, int& result) {
    cAction = ACTION_CHANGE_PASSWORD;
    if (!Has(text, u"--newpwd") || !Has(text, u"--oldpwd")) {
        result = CommandLineIncomplete;
        return;
    }
    QuotedValue(text, u"--newpwd=", cNewPassword);
    QuotedValue(text, u"--oldpwd=", cOldPassword);
    if (cNewPassword.size() < 4 || cOldPassword.size() < 4)
        result = CommandLinePasswordTooShort;
}

bool DecryptCommandLine(std::u16string_view hexadecimal, std::u16string& clear) {
    if (hexadecimal.empty() || hexadecimal.size() % 32 != 0)
        return false;
    std::vector<unsigned char> bytes;
    bytes.reserve(hexadecimal.size() / 2);
    for (std::size_t at = 0; at < hexadecimal.size(); at += 2) {
        const int high = platform::HexDigitValue(hexadecimal[at]);
        const int low = platform::HexDigitValue(hexadecimal[at + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    CryptoEngine engine;
    const auto& key = BuiltInAesKey();
    std::string text;
    if (engine.SetcKey(key.data(), static_cast<int>(key.size())) != 0 ||
        engine.DecodeAES(bytes.data(), static_cast<int>(bytes.size()), text) != 0 ||
        !platform::IsValidUtf8(text))
        return false;
    clear = platform::Utf8ToUtf16(text);
    return true;
}

std::optional<std::u16string> BuildWindowsCommandLine(std::span<const char* const> arguments) {
    std::string line;
    bool bracketSeen = false;
    for (const char* argument : arguments) {
        const std::string_view text = argument ? argument : "";
        if (!line.empty())
            line += ' ';
        const std::size_t equals = text.find('=');
        const std::string_view name = text.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
        const bool bracketed = text.starts_with("--cl=[");
        if (!platform::IsValidUtf8(text) || !QuotesAreCarried(text, value, bracketed) ||
            (!bracketed && ActsAsASwitch(value)))
            return std::nullopt;
        // The parser ends a bracketed line at its first "]": one closed before the argument
        // ends leaves the rest to act as switches, one never closed takes in what follows.
        if (bracketed && (text.find(']') != text.size() - 1 || std::exchange(bracketSeen, true)))
            return std::nullopt;
        // The parser splits at any blank and knows a switch only by its bare name, so a
        // value with a blank is quoted on its own; one quoted whole (checked above) already
        // reads as one argument, blanks and all.
        const bool quotedWhole = equals != std::string_view::npos && value.starts_with('"');
        const bool quoteValue = equals != std::string_view::npos && !quotedWhole &&
                                (NeedsQuotes(name) || (name.starts_with("--") && !HoldsBlank(name) &&
                                                       HoldsBlank(value)));
        if (quoteValue && !text.starts_with("--cl=[")) {
            line.append(text.substr(0, equals + 1)).append("\"").append(value).append("\"");
        } else if (!text.starts_with("--cl=[") && !quotedWhole && HoldsBlank(text)) {
            line.append("\"").append(text).append("\"");
        } else {
            line.append(text);
        }
    }
    return platform::Utf8ToUtf16(line);
}
