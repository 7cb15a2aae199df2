#include "tessaro/adaptors/icalendar/ics_file.h"

#include "platform/files/replacing_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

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
            if ((first == ' ' || first == '\t') && !lines_.empty())
                lines_.back().append(text, start + 1, length - 1);
            else
                lines_.emplace_back(text, start, length);
        }
        start = end + 1;
    }
}

int CICSFile::LoadFile(const std::u16string& path) {
    lines_.clear();
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in)
        return 0;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        lines_.clear();
        return 0;
    }
    AppendLinesOf(text.str());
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

void CICSFile::UnfoldContentLines(ICSLines& out) const {
    const std::size_t width = lineWidth_ > 0 ? static_cast<std::size_t>(lineWidth_) : 0;
    for (const std::string& line : lines_) {
        if (width == 0 || line.size() <= width) {
            out.push_back(line);
            continue;
        }
        out.push_back(line.substr(0, width));
        for (std::size_t start = width; start < line.size(); start += width)
            out.push_back(" " + line.substr(start, width));
    }
}

int CICSFile::SaveFile(const std::u16string& path) {
    if (path.empty())
        return 0;
    ICSLines pieces;
    UnfoldContentLines(pieces);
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
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        block += pieces[i];
        block += "\r\n";
        if (block.size() >= kBlockSize && !writeBlock())
            return 0;
        if (SavedLineObserver())
            SavedLineObserver()(i);
    }
    if (!writeBlock())
        return 0;
    return file.Commit() == platform::ReplacingFile::Outcome::Done ? 1 : 0;
}
