#pragma once

// The request form every upload request body is built from: a plain form of
// name=value pairs, or a multipart form closed by one file part. Wire text is
// UTF-8 and carries the terminating zero byte of the conversion.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tvn::crawler {

// A source of boundary characters; tests pass a scripted one.
using RandomCharacter = std::function<char16_t()>;

class PostForm {
public:
    // A plain form; with firstField false even the first field gets an "&".
    static PostForm Plain(bool firstField = true);
    static PostForm Multipart(std::u16string boundary);

    void AddField(std::u16string_view name, std::u16string_view value);
    // Adds the file part and closes the form. Refuses (false, form unchanged)
    // when the boundary occurs in the data or in a field already written: the
    // peer would cut the body there.
    bool AddFilePart(std::u16string_view name, std::string_view data);
    // Fills an empty binary body from the text body.
    void ToBinary();

    std::u16string GetText() const { return text_; }
    const std::string& Bytes() const { return bytes_; }
    const std::u16string& Boundary() const { return boundary_; }

private:
    PostForm() = default;
    void AddMultipartField(std::u16string_view name, std::u16string_view value);
    void AddPartHeader(std::u16string_view name);

    std::u16string boundary_;
    bool firstField_ = true;
    bool multipart_ = false;
    std::size_t parts_ = 0;
    std::string bytes_;
    std::u16string text_;
};

// The fixed base followed by random alphanumeric characters.
void MakeBoundary(std::u16string& boundary, const RandomCharacter& random);
void MakeBoundary(std::u16string& boundary);
// A boundary that occurs in none of the given texts.
std::u16string MakeBoundaryNotIn(std::string_view data, std::u16string_view fields,
                                 const RandomCharacter& random);
char16_t RandomAlphanumeric();

// UTF-8 with one terminating zero byte; no bytes at all for the empty text.
std::string ToUtf8(std::u16string_view text);

std::u16string WebErrorKindToText(int32_t kind);

// A file time (UTC, 100 ns since 1601) as "yyyy-MM-dd hh:mm:ss" with the hour on
// the 12-hour clock and no marker, not converted to local time; empty for a time
// beyond what the system can show.
std::u16string FileTimeToText(int64_t fileTime);

// Removes one backslash of the last doubled pair, unless that pair starts the path.
std::u16string CollapseDoubleBackslash(std::u16string_view path);
std::u16string NormalizeForCompare(std::u16string_view path);
// Only A to Z change, as the service's default locale does.
std::u16string StringToLower(std::u16string_view text);
// The same in place: a text that has its storage already needs no second one.
void LowerInPlace(std::u16string& text);
// Whether `word` occurs in `text`; the fast search the crawl needs for every file's path.
bool ContainsText(std::u16string_view text, std::u16string_view word);

} // namespace tvn::crawler
