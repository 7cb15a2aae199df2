#pragma once

// Option files: flat files of typed, tagged records, read whole into memory, changed by
// tag and written back whole. The file is UTF-16 little-endian without a byte-order mark:
// fields each ended by ";", three to a record (type, tag, value). Type 1 holds text (a ";"
// inside it written "#semicolon#"), type 2 a signed 32-bit integer; records of other types
// are kept and written back with the value 0. Example: 2;DoNotAskUpdate;1;1;USER_CITY;Paris;
//
// Paths are the program's (Windows-form) paths, converted where they meet the file system.
// A save goes to a temporary file beside the target that replaces it only once complete.
//
// Each save also leaves the same bytes in a copy beside the file (its name and ".bak"),
// the last good copy. A file cut short (a field or record without its end, half a
// character) or holding fewer records than that copy (records are only ever added) is
// damaged: it is reported, the last good copy is read in its place, and without one the
// file is never saved over.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

enum OptionFileResult : int {
    OPTION_OK = 0,
    OPTION_NOT_WRITTEN = 1,
    OPTION_EMPTY_PATH = 4,
    OPTION_BAD_CLOSE_MODE = 5,
    OPTION_ALREADY_OPEN = 6,
    OPTION_NOT_OPEN = 7,
    OPTION_NOT_FOUND = 9,
    OPTION_CANNOT_OPEN = 13,
    // The file was cut short or lost records: what it holds is not all the settings.
    OPTION_DAMAGED = 14,
    // A missing output, or a tag that would break the file's syntax.
    OPTION_BAD_ARGUMENT = 0x10004,
};

inline constexpr int OptionCloseWithoutSaving = 1;
inline constexpr int OptionCloseAfterSaving = 2;

struct OptionRecord {
    std::u16string tag;
    std::u16string text; // escaped form, as in the file
    std::int32_t value = 0;
    int type = 0;
};

class IOptionTolvane {
public:
    virtual ~IOptionTolvane() = default;

    virtual const std::u16string& GetPath() = 0;
    virtual void SetPath(const std::u16string& path) = 0;
    virtual int Open(const std::u16string& path) = 0;
    virtual int Save() = 0;
    virtual int Close(int mode) = 0;
    virtual bool isOpen() = 0;
    virtual int GetOption(const std::u16string& tag, std::int32_t* value) = 0;
    virtual int GetOption(const std::u16string& tag, bool* value) = 0;
    virtual int GetOption(const std::u16string& tag, std::u16string* value) = 0;
    virtual int SetOption(const std::u16string& tag, std::int32_t value) = 0;
    virtual int SetOption(const std::u16string& tag, const std::u16string& value) = 0;

    // The encrypted forms: AES-128 with the given key (or the built-in one) and base64.
    virtual int GetOptionEncrypted(const std::u16string&, std::string*) { return 0; }
    virtual int GetOptionEncrypted(const std::u16string&, std::string*, const unsigned char*, int) {
        return 0;
    }
    virtual int GetOptionEncrypted(const std::u16string&, std::uint32_t*) { return 0; }
    virtual int GetOptionEncrypted(const std::u16string&, std::uint32_t*, const unsigned char*,
                                   int) {
        return 0;
    }
    virtual int SetOptionEncrypted(const std::u16string&, const std::string&) { return 0; }
    virtual int SetOptionEncrypted(const std::u16string&, const std::string&, const unsigned char*,
                                   int) {
        return 0;
    }
    virtual int SetOptionEncrypted(const std::u16string&, std::int32_t) { return 0; }
    virtual int SetOptionEncrypted(const std::u16string&, std::int32_t, const unsigned char*, int) {
        return 0;
    }

    // The integer record widened with a zero upper half.
    int GetOptionInt64(const std::u16string& tag, std::int64_t* value);
    // Wide text through the ANSI code page around the 8-bit encrypted forms.
    int GetOptionEncrypted(const std::u16string& tag, std::u16string* value);
    int GetOptionEncrypted(const std::u16string& tag, std::u16string* value,
                           const unsigned char* key, int keyLength);
    int SetOptionEncrypted(const std::u16string& tag, const std::u16string& value);
    int SetOptionEncrypted(const std::u16string& tag, const std::u16string& value,
                           const unsigned char* key, int keyLength);
};

class COptionTolvane : public IOptionTolvane {
public:
    COptionTolvane() = default;
    // Closes without saving.
    ~COptionTolvane() override;

    using IOptionTolvane::GetOptionEncrypted;
    using IOptionTolvane::SetOptionEncrypted;

    const std::u16string& GetPath() override { return cPath; }
    // Moves an open object to another file without reading it.
    void SetPath(const std::u16string& path) override { cPath = path; }
    // Reads the records; a missing file is created empty. 13 when the file can neither be
    // read nor created: the object is open all the same, without records. 14 when the
    // file is damaged: the object is open with the last good copy's records, or with what
    // the file still held and then refuses to save.
    int Open(const std::u16string& path) override;
    int Save() override;
    int Close(int mode) override;
    bool isOpen() override { return cOpen; }
    // Open found the file damaged and no last good copy to read instead.
    bool IsDamaged() const { return cDamaged; }

    // Reads and writes reach the first record of the tag with the type asked for.
    int GetOption(const std::u16string& tag, std::int32_t* value) override;
    int GetOption(const std::u16string& tag, bool* value) override;
    int GetOption(const std::u16string& tag, std::u16string* value) override;
    int SetOption(const std::u16string& tag, std::int32_t value) override;
    int SetOption(const std::u16string& tag, const std::u16string& value) override;

    int GetOptionEncrypted(const std::u16string& tag, std::string* value) override;
    int GetOptionEncrypted(const std::u16string& tag, std::string* value, const unsigned char* key,
                           int keyLength) override;
    int GetOptionEncrypted(const std::u16string& tag, std::uint32_t* value) override;
    int GetOptionEncrypted(const std::u16string& tag, std::uint32_t* value,
                           const unsigned char* key, int keyLength) override;
    int SetOptionEncrypted(const std::u16string& tag, const std::string& value) override;
    int SetOptionEncrypted(const std::u16string& tag, const std::string& value,
                           const unsigned char* key, int keyLength) override;
    int SetOptionEncrypted(const std::u16string& tag, std::int32_t value) override;
    int SetOptionEncrypted(const std::u16string& tag, std::int32_t value, const unsigned char* key,
                           int keyLength) override;

    // The file's text as Save writes it.
    std::u16string BuildText() const;

private:
    OptionRecord* FindOption(const std::u16string& tag, int type);
    // Replaces the record of the same tag and type, or appends it.
    int StoreOption(OptionRecord stored);
    void ReadRecords(const std::u16string& text);
    int TakeLastGoodCopy(const std::filesystem::path& file, const std::string& bytes);

    bool cOpen = false;
    bool cDamaged = false;
    std::u16string cPath;
    std::vector<OptionRecord> cRecords;
};

// An integer setting of the file that is set above zero; 0 when it is missing, not above
// zero or the file is not open, so that the caller keeps its default.
std::int32_t PositiveOption(IOptionTolvane& options, const char16_t* tag);
