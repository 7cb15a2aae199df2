#include "kessaro_crawler/crawler/queue_state_stream.h"

#include "kessaro_crawler/crawler/crawler_utilities.h"

#include <bit>

namespace tvn::crawler {

static_assert(std::endian::native == std::endian::little, "the stream is little-endian");

void WriteStreamBytes(FlapFiles::CFileBase& file, const void* data, std::uint64_t size) {
    if (file.Write(data, size) != size)
        throw QuillonException(u"Error writing data");
}

void ReadStreamBytes(FlapFiles::CFileBase& file, void* data, std::uint64_t size) {
    if (file.Read(data, size) != size)
        throw QuillonException(u"Error reading data");
}

void WriteString(FlapFiles::CFileBase& file, std::u16string_view text) {
    WriteStreamValue(file, static_cast<std::int32_t>(text.size() + 1));
    WriteStreamBytes(file, text.data(), text.size() * sizeof(char16_t));
    WriteStreamValue(file, char16_t{0});
}

std::u16string ReadString(FlapFiles::CFileBase& file) {
    const auto count = ReadStreamValue<std::int32_t>(file);
    if (count <= 0)
        return {};
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(char16_t);
    // Checked before anything is allocated: a hostile count cannot ask for
    // more memory than the stream holds.
    const std::int64_t remaining = file.GetRemaining();
    if (remaining < 0 || bytes > static_cast<std::uint64_t>(remaining))
        throw QuillonException(u"Error reading data");
    std::u16string text(static_cast<std::size_t>(count), u'\0');
    ReadStreamBytes(file, text.data(), bytes);
    text.resize(text.find(u'\0') == std::u16string::npos ? text.size() : text.find(u'\0'));
    return text;
}

} // namespace tvn::crawler
