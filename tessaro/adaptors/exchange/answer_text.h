#pragma once

// An answer's text as the transport hands it over, in blocks of a fixed
// size: a reader that is the text's last user frees each block once it has
// read it, so that a large answer never lives whole beside the items made
// of it.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

class AnswerText {
public:
    // Small beside any answer worth streaming, large beside the transport's
    // pieces (16 KiB at most): a block wastes at most its unfilled tail.
    static constexpr std::size_t BlockBytes = 64 * 1024;

    AnswerText() = default;
    // The whole text as one block, kept and not copied.
    explicit AnswerText(std::string text);

    void Append(std::string_view bytes);

    std::size_t Size() const { return size_; }
    // The first place the bytes start, across blocks too; npos when absent.
    std::size_t Find(std::string_view bytes) const;
    void EraseFront(std::size_t count);
    std::string Joined() const;

    const std::deque<std::string>& Blocks() const { return blocks_; }
    // Frees the first block; the others stay where they are.
    void DropFirstBlock();
    void Clear();

private:
    std::deque<std::string> blocks_;
    std::size_t size_ = 0;
};
