#pragma once

// The content lines of one iCalendar file: read from a file or a buffer
// (continuation lines joined), written back with long lines cut.

#include "tessaro/adaptors/icalendar/ics_line_items.h"

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

class CICSFile {
public:
    // 1 when the file was read and holds at least one line. Lines may end in
    // CR LF or in LF alone.
    int LoadFile(const std::u16string& path);
    // 1 when the whole file reached the disk. The file is replaced only once
    // complete: a failed or killed save leaves the old file as it was.
    int SaveFile(const std::u16string& path);
    // Hands `write` batches of lines in file order; `write` answers false
    // once the lines can no longer be taken.
    using LineBatches = std::function<void(const std::function<bool(const ICSLines&)>& write)>;
    // As above, with the lines `batches` gives, written as they come.
    int SaveFile(const std::u16string& path, const LineBatches& batches);
    void FoldContentLines();
    void PackContentLines();
    void UnfoldContentLines(ICSLines& out) const;
    void SetLineWidth(int width) { lineWidth_ = width; }
    void ClearContents() {
        lines_.clear();
        asWritten_.clear();
    }
    const ICSLines& Lines() const { return lines_; }

    // Test hook: called after each line given to the file being saved.
    static void ObserveSavedLines(std::function<void(std::size_t line)> observer);

protected:
    // Appends the lines of `text`, which end in CR LF or in LF alone, without
    // empty lines and with continuations joined.
    void AppendLinesOf(const std::string& text);
    // The lines cut as a file has them, each ended by CR LF, after `out`.
    void AppendPieces(const ICSLines& lines, std::string& out) const;

    ICSLines lines_;
    // The lines a read line was folded over, by its index, each with its line
    // end: an unchanged property is written back as it was folded.
    std::unordered_map<std::size_t, std::string> asWritten_;
    int lineWidth_ = 75;
};
