#include "tessaro/app_services/option_tolvane.h"

#include "tessaro/app_services/build_settings.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/crypto/crypto_engine.h"
#include "tessaro/toolbox/trace_log.h"

#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/text/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr std::u16string_view EscapedSemicolon = u"#semicolon#";

int DecimalValue(const std::u16string& text) {
    int value = 0;
    WStringToInt(text, value);
    return value;
}

int DecimalValueA(const std::string& text) {
    int value = 0;
    StringToInt(text.c_str(), value);
    return value;
}

enum class ReadOutcome { Read, Missing, Failed };

// Reads a regular file whole. What is no regular file (a pipe, a folder, a device) is
// never read: a pipe would hold the read for ever.
ReadOutcome ReadWholeFile(const fs::path& file, std::string& bytes, bool followLink = true) {
    bytes.clear();
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC |
                                                    (followLink ? 0 : O_NOFOLLOW));
    if (descriptor < 0) {
        const int error = errno;
        std::error_code status;
        const bool present = fs::exists(fs::symlink_status(file, status));
        errno = error;
        return present ? ReadOutcome::Failed : ReadOutcome::Missing;
    }
    struct stat status {};
    bool read = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (!read)
        errno = EINVAL;
    char buffer[16384];
    while (read) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            read = false;
        else if (got == 0)
            break;
        else
            bytes.append(buffer, static_cast<std::size_t>(got));
    }
    const int error = errno;
    ::close(descriptor);
    errno = error;
    if (!read)
        bytes.clear();
    return read ? ReadOutcome::Read : ReadOutcome::Failed;
}

// A regular file (not a link) whose bytes are these.
bool HoldsExactly(const fs::path& file, const std::string& bytes) {
    std::string held;
    return ReadWholeFile(file, held, false) == ReadOutcome::Read && held == bytes;
}

// Only a missing file is created: one that exists but cannot be read keeps its content.
bool CreateEmptyFile(const fs::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    return static_cast<bool>(out);
}

fs::path LastGoodCopy(const fs::path& file) {
    return file.string() + ".bak";
}

// Whether the bytes end where a save ends: on a whole character, after the last field
// of a whole record.
bool EndsWhole(const std::string& bytes) {
    if (bytes.size() % 2 != 0)
        return false;
    const std::u16string text = platform::LeBytesToUtf16(bytes);
    if (text.empty())
        return true;
    const auto fields = std::count(text.begin(), text.end(), u';');
    return text.back() == u';' && fields % 3 == 0;
}

// Runs a keyed form with the program's built-in key.
template <typename KeyedForm> int WithBuiltInKey(KeyedForm keyed) {
    const auto& key = BuiltInAesKey();
    return keyed(key.data(), static_cast<int>(key.size()));
}

} // namespace

int IOptionTolvane::GetOptionInt64(const std::u16string& tag, std::int64_t* value) {
    if (!value)
        return OPTION_BAD_ARGUMENT;
    std::int32_t narrow = 0;
    const int result = GetOption(tag, &narrow);
    *value = static_cast<std::int64_t>(static_cast<std::uint32_t>(narrow));
    return result;
}

int IOptionTolvane::GetOptionEncrypted(const std::u16string& tag, std::u16string* value) {
    return WithBuiltInKey([&](auto... key) { return GetOptionEncrypted(tag, value, key...); });
}

int IOptionTolvane::GetOptionEncrypted(const std::u16string& tag, std::u16string* value,
                                       const unsigned char* key, int keyLength) {
    if (!value)
        return OPTION_BAD_ARGUMENT;
    std::string clear;
    const int result = GetOptionEncrypted(tag, &clear, key, keyLength);
    *value = platform::Windows1252ToUtf16(clear);
    return result;
}

int IOptionTolvane::SetOptionEncrypted(const std::u16string& tag, const std::u16string& value) {
    return WithBuiltInKey([&](auto... key) { return SetOptionEncrypted(tag, value, key...); });
}

int IOptionTolvane::SetOptionEncrypted(const std::u16string& tag, const std::u16string& value,
                                       const unsigned char* key, int keyLength) {
    // The stored form holds Windows-1252 bytes. A character outside it would be kept as
    // "?", and any secret of the same length with other such characters would then match.
    bool lossy = false;
    const std::string narrow = platform::Utf16ToWindows1252(value, &lossy);
    if (lossy)
        return OPTION_BAD_ARGUMENT;
    return SetOptionEncrypted(tag, narrow, key, keyLength);
}

COptionTolvane::~COptionTolvane() {
    if (cOpen)
        Close(OptionCloseWithoutSaving);
}

int COptionTolvane::Open(const std::u16string& path) {
    if (path.empty())
        return OPTION_EMPTY_PATH;
    if (cOpen)
        return OPTION_ALREADY_OPEN;
    cPath = path;
    const fs::path file = platform::ToLinuxPath(path);
    // A save killed midway leaves its temporary file; the program opens and saves
    // its option files many times in one run.
    platform::RemoveLeftoversBeside(file);
    std::string bytes;
    const ReadOutcome outcome = ReadWholeFile(file, bytes);
    if (outcome == ReadOutcome::Failed || (outcome == ReadOutcome::Missing && !CreateEmptyFile(file))) {
        TraceWriteA(10, "COptionTolvane::Open() cannot open the file: %s", std::strerror(errno));
        cOpen = true;
        return OPTION_CANNOT_OPEN;
    }
    ReadRecords(platform::LeBytesToUtf16(bytes));
    cOpen = true;
    cDamaged = false;
    // A missing file starts the settings afresh: saves replace the file whole, so only a
    // removal takes it away, and what was removed (an account forgotten, settings reset)
    // must not come back from its copy. One that is there may be damaged.
    if (outcome == ReadOutcome::Missing) {
        std::error_code ignored;
        fs::remove(LastGoodCopy(file), ignored);
        return OPTION_OK;
    }
    return TakeLastGoodCopy(file, bytes);
}

// A damaged file gives way to the last good copy; without one its records are all
// there is, and saving them would lose the rest for good.
int COptionTolvane::TakeLastGoodCopy(const fs::path& file, const std::string& bytes) {
    std::string copy;
    // Saves put the copy in place as a file of its own: a link there leads to another
    // file's records, another profile's perhaps.
    const bool copyWhole =
        ReadWholeFile(LastGoodCopy(file), copy, false) == ReadOutcome::Read && EndsWhole(copy);
    COptionTolvane good;
    if (copyWhole)
        good.ReadRecords(platform::LeBytesToUtf16(copy));
    // Records are only ever added, so a whole file that lost some holds the first
    // records of its last good copy and fewer of them; a file put in its place by
    // someone else is left as it is.
    const bool lostRecords =
        good.cRecords.size() > cRecords.size() &&
        std::equal(cRecords.begin(), cRecords.end(), good.cRecords.begin(),
                   [](const OptionRecord& kept, const OptionRecord& saved) {
                       return kept.tag == saved.tag && kept.type == saved.type;
                   });
    if (EndsWhole(bytes) && !lostRecords)
        return OPTION_OK;
    TraceWriteA(10, "COptionTolvane::Open() damaged file, %d records read, last good copy %s",
                static_cast<int>(cRecords.size()), copyWhole ? "read" : "missing");
    if (copyWhole) {
        // The file's whole records are its newest values, whatever the copy says (its
        // last write may have failed); the copy gives back what the file lost.
        for (OptionRecord& saved : good.cRecords) {
            if (FindOption(saved.tag, saved.type) == nullptr)
                cRecords.push_back(std::move(saved));
        }
    } else {
        cDamaged = true;
    }
    return OPTION_DAMAGED;
}

// Fields are taken three by three whatever they hold; a field or record cut short by the
// end of the file is dropped.
void COptionTolvane::ReadRecords(const std::u16string& text) {
    OptionRecord record;
    int position = 0;
    std::size_t start = 0;
    for (std::size_t end = text.find(u';'); end != std::u16string::npos;
         start = end + 1, end = text.find(u';', start)) {
        std::u16string field = text.substr(start, end - start);
        switch (position) {
        case 0:
            record.type = DecimalValue(field);
            break;
        case 1:
            record.tag = std::move(field);
            break;
        default:
            if (record.type == 2) {
                record.value = DecimalValue(field);
            } else {
                record.text = std::move(field);
            }
            cRecords.push_back(std::move(record));
            record = OptionRecord();
            break;
        }
        position = (position + 1) % 3;
    }
}

std::u16string COptionTolvane::BuildText() const {
    std::u16string text;
    for (const OptionRecord& record : cRecords) {
        text += platform::Format(u"%d;", record.type);
        text += record.tag;
        text += u';';
        text += record.type == 1 ? record.text : platform::Format(u"%d", record.value);
        text += u';';
    }
    return text;
}

int COptionTolvane::Save() {
    if (!cOpen)
        return OPTION_NOT_OPEN;
    if (cDamaged) {
        TraceWriteA(10, "COptionTolvane::Save() refused over a damaged file");
        return OPTION_NOT_WRITTEN;
    }
    const std::string bytes = platform::Utf16ToLeBytes(BuildText());
    const fs::path file = platform::ToLinuxPath(cPath);
    platform::RemoveLeftoversBeside(file);
    // Every start saves the program's options: a file that already holds them is left
    // alone, and with it its folder's time.
    const bool fileHoldsThem = HoldsExactly(file, bytes);
    if (!fileHoldsThem && platform::ReplaceFileContents(file, bytes) != platform::ReplacingFile::Outcome::Done)
        return OPTION_NOT_WRITTEN;
    // After the file: a save killed in between leaves both whole.
    if (!HoldsExactly(LastGoodCopy(file), bytes) &&
        platform::ReplaceFileContents(LastGoodCopy(file), bytes) != platform::ReplacingFile::Outcome::Done)
        TraceWriteA(10, "COptionTolvane::Save() the last good copy was not written");
    return OPTION_OK;
}

int COptionTolvane::Close(int mode) {
    if (mode != OptionCloseWithoutSaving && mode != OptionCloseAfterSaving)
        return OPTION_BAD_CLOSE_MODE;
    if (!cOpen)
        return OPTION_NOT_OPEN;
    if (mode == OptionCloseAfterSaving) {
        // On a failed save the object stays open with its records, for a later attempt.
        if (const int result = Save(); result != OPTION_OK)
            return result;
    }
    cRecords.clear();
    cOpen = false;
    cDamaged = false;
    return OPTION_OK;
}

OptionRecord* COptionTolvane::FindOption(const std::u16string& tag, int type) {
    for (OptionRecord& record : cRecords) {
        if (record.type == type && record.tag == tag)
            return &record;
    }
    return nullptr;
}

int COptionTolvane::GetOption(const std::u16string& tag, std::int32_t* value) {
    if (!cOpen)
        return OPTION_NOT_OPEN;
    if (!value)
        return OPTION_BAD_ARGUMENT;
    *value = 0;
    const OptionRecord* record = FindOption(tag, 2);
    if (!record)
        return OPTION_NOT_FOUND;
    *value = record->value;
    return OPTION_OK;
}

// A closed object has no records, so it answers OPTION_NOT_FOUND.
int COptionTolvane::GetOption(const std::u16string& tag, bool* value) {
    if (!value)
        return OPTION_BAD_ARGUMENT;
    const OptionRecord* record = FindOption(tag, 2);
    if (!record)
        return OPTION_NOT_FOUND;
    *value = record->value != 0;
    return OPTION_OK;
}

int COptionTolvane::GetOption(const std::u16string& tag, std::u16string* value) {
    if (!cOpen)
        return OPTION_NOT_OPEN;
    if (!value)
        return OPTION_BAD_ARGUMENT;
    value->clear();
    const OptionRecord* record = FindOption(tag, 1);
    if (!record)
        return OPTION_NOT_FOUND;
    *value = ReplaceAll(record->text, EscapedSemicolon, u";");
    return OPTION_OK;
}

int COptionTolvane::SetOption(const std::u16string& tag, std::int32_t value) {
    return StoreOption({tag, u"", value, 2});
}

int COptionTolvane::SetOption(const std::u16string& tag, const std::u16string& value) {
    return StoreOption({tag, ReplaceAll(value, u";", EscapedSemicolon), 0, 1});
}

// A ";" in a tag would end the field early and shift every following record.
int COptionTolvane::StoreOption(OptionRecord stored) {
    if (!cOpen)
        return OPTION_NOT_OPEN;
    if (stored.tag.find(u';') != std::u16string::npos)
        return OPTION_BAD_ARGUMENT;
    if (OptionRecord* record = FindOption(stored.tag, stored.type)) {
        *record = std::move(stored);
        return OPTION_OK;
    }
    cRecords.push_back(std::move(stored));
    return OPTION_OK;
}

int COptionTolvane::GetOptionEncrypted(const std::u16string& tag, std::string* value) {
    return WithBuiltInKey([&](auto... key) { return GetOptionEncrypted(tag, value, key...); });
}

int COptionTolvane::GetOptionEncrypted(const std::u16string& tag, std::string* value,
                                       const unsigned char* key, int keyLength) {
    if (!value)
        return OPTION_BAD_ARGUMENT;
    value->clear();
    std::u16string stored;
    if (const int result = GetOption(tag, &stored); result != OPTION_OK)
        return result;
    std::string text = platform::Utf16ToWindows1252(stored);
    if (const int result = CryptoEngine::DecodeAESBase64(text, key, keyLength); result != 0)
        return result;
    *value = std::move(text);
    return OPTION_OK;
}

int COptionTolvane::GetOptionEncrypted(const std::u16string& tag, std::uint32_t* value) {
    return WithBuiltInKey([&](auto... key) { return GetOptionEncrypted(tag, value, key...); });
}

int COptionTolvane::GetOptionEncrypted(const std::u16string& tag, std::uint32_t* value,
                                       const unsigned char* key, int keyLength) {
    if (!value)
        return OPTION_BAD_ARGUMENT;
    *value = 0;
    std::string clear;
    const int result = GetOptionEncrypted(tag, &clear, key, keyLength);
    if (result == OPTION_OK)
        *value = static_cast<std::uint32_t>(DecimalValueA(clear));
    return result;
}

int COptionTolvane::SetOptionEncrypted(const std::u16string& tag, const std::string& value) {
    return WithBuiltInKey([&](auto... key) { return SetOptionEncrypted(tag, value, key...); });
}

int COptionTolvane::SetOptionEncrypted(const std::u16string& tag, const std::string& value,
                                       const unsigned char* key, int keyLength) {
    std::string text = value;
    if (!text.empty()) {
        if (const int result = CryptoEngine::EncodeAESBase64(text, key, keyLength); result != 0)
            return result;
    }
    return SetOption(tag, platform::Windows1252ToUtf16(text));
}

int COptionTolvane::SetOptionEncrypted(const std::u16string& tag, std::int32_t value) {
    return WithBuiltInKey([&](auto... key) { return SetOptionEncrypted(tag, value, key...); });
}

int COptionTolvane::SetOptionEncrypted(const std::u16string& tag, std::int32_t value,
                                       const unsigned char* key, int keyLength) {
    return SetOptionEncrypted(tag, std::to_string(value), key, keyLength);
}

std::int32_t PositiveOption(IOptionTolvane& options, const char16_t* tag) {
    std::int32_t value = 0;
    if (!options.isOpen() || options.GetOption(tag, &value) != OPTION_OK)
        return 0;
    return value > 0 ? value : 0;
}
