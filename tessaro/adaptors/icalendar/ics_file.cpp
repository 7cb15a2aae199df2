#include "tessaro/adaptors/icalendar/ics_file.h"

#include "platform/files/replacing_file.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace {

std::function<void(std::size_t)>& SavedLineObserver() {
    static std::function<void(std::size_t)> observer;
    return observer;
}

std::filesystem::path PathOf(const std::u16string& path) { return std::filesystem::path(path); }

} // namespace

void CICSFile::ObserveSavedLines(std::function<void(std::size_t)> observer) {
    SavedLineObserver() = std::move(observer);
}

// Lines are split, emptied lines dropped and continuations joined in one
// pass: a value folded over millions of lines is then never held as millions
// of strings. Some writers put an empty line between a line and its
// continuation, so a continuation joins the last line that is not empty.
void CICSFile::AppendLinesOf(const std::string& text) {
    // The folded text of the line being continued: found once per line, not
    // once per continuation.
    std::string* folding = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // Everything from the first CR on is the line break (or junk after it).
        const char* cr = static_cast<const char*>(std::memchr(text.data() + start, '\r', end - start));
        const std::size_t length = cr ? static_cast<std::size_t>(cr - (text.data() + start)) : end - start;
        if (length > 0) {
            const char first = text[start];
            if ((first == ' ' || first == '\t') && !lines_.empty()) {
                if (!folding) {
                    folding = &asWritten_[lines_.size() - 1];
                    if (folding->empty())
                        *folding = lines_.back() + "\r\n";
                }
                folding->append(text, start, length).append("\r\n");
                lines_.back().append(text, start + 1, length - 1);
            } else {
                lines_.emplace_back(text, start, length);
                folding = nullptr;
            }
        }
        start = end + 1;
    }
}

int CICSFile::LoadFile(const std::u16string& path) {
    ClearContents();
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in)
        return 0;
    // Read into one text of the file's size: through a string stream the
    // text was copied twice and held twice.
    std::string text;
    std::error_code error;
    if (const std::uintmax_t size = std::filesystem::file_size(PathOf(path), error); !error)
        text.reserve(static_cast<std::size_t>(size));
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return 0;
    AppendLinesOf(text);
    return lines_.empty() ? 0 : 1;
}

// One pass that moves each line into place: erasing every continuation from
// the list took time quadratic in the number of folds.
void CICSFile::FoldContentLines() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::string& line = lines_[i];
        if (kept > 0 && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            lines_[kept - 1].append(line, 1, std::string::npos);
            continue;
        }
        if (kept != i)
            lines_[kept] = std::move(line);
        ++kept;
    }
    lines_.resize(kept);
}

void CICSFile::PackContentLines() {
    std::erase_if(lines_, [](const std::string& line) { return line.empty(); });
}

namespace {

// Each line cut into pieces of the line width, the later ones after a blank.
template <typename Take>
void ForEachPiece(const ICSLines& lines, int lineWidth, Take take) {
    const std::size_t width = lineWidth > 0 ? static_cast<std::size_t>(lineWidth) : 0;
    for (const std::string& line : lines) {
        // A line kept as it was folded holds its line ends: its lines go as they are.
        if (line.find("\r\n") != std::string::npos) {
            for (std::size_t start = 0; start < line.size();) {
                const std::size_t end = line.find("\r\n", start);
                take(std::string_view(line).substr(start, end - start), false);
                start = end + 2;
            }
            continue;
        }
        if (width == 0 || line.size() <= width) {
            take(std::string_view(line), false);
            continue;
        }
        take(std::string_view(line).substr(0, width), false);
        for (std::size_t start = width; start < line.size(); start += width)
            take(std::string_view(line).substr(start, width), true);
    }
}

} // namespace

void CICSFile::UnfoldContentLines(ICSLines& out) const {
    ForEachPiece(lines_, lineWidth_, [&](std::string_view piece, bool continued) {
        out.push_back((continued ? " " : "") + std::string(piece));
    });
}

void CICSFile::AppendPieces(const ICSLines& lines, std::string& out) const {
    ForEachPiece(lines, lineWidth_, [&](std::string_view piece, bool continued) {
        if (continued)
            out += ' ';
        out += piece;
        out += "\r\n";
    });
}

int CICSFile::SaveFile(const std::u16string& path) {
    return SaveFile(path,
                    [this](const std::function<bool(const ICSLines&)>& write) { write(lines_); });
}

// The pieces go to the file as they are cut: a list of them all first
// doubled the memory a save of a large calendar took.
int CICSFile::SaveFile(const std::u16string& path, const LineBatches& batches) {
    if (path.empty())
        return 0;
    platform::ReplacingFile file(PathOf(path));
    if (!file.valid())
        return 0;
    // Lines are gathered into blocks: one write per line costs more than the rest of the save.
    constexpr std::size_t kBlockSize = 64 * 1024;
    std::string block;
    const auto writeBlock = [&] {
        const bool written = file.Write(block.data(), block.size()) == block.size();
        block.clear();
        return written;
    };
    bool failed = false;
    std::size_t index = 0;
    batches([&](const ICSLines& lines) {
        ForEachPiece(lines, lineWidth_, [&](std::string_view piece, bool continued) {
            if (failed)
                return;
            if (continued)
                block += ' ';
            block += piece;
            block += "\r\n";
            if (block.size() >= kBlockSize && !writeBlock())
                failed = true;
            if (SavedLineObserver())
                SavedLineObserver()(index);
            ++index;
        });
        return !failed;
    });
    if (failed)
        return 0;
    if (!writeBlock())
        return 0;
    return file.Commit() == platform::ReplacingFile::Outcome::Done ? 1 : 0;
}
