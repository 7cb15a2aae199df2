/*
 * Collects an answer's bytes in a queue of blocks, filled at the back and cut or freed at the
 * front. size_ must stay the sum of the block sizes: the methods that change the blocks change it
 * with them, and EraseFront relies on it to stop before the queue runs empty. The search joins no
 * more than a few bytes around each block's end.
 */
#include "tessaro/adaptors/exchange/answer_text.h"

#include <algorithm>

AnswerText::AnswerText(std::string text) {
    // Read before the move, which leaves the length of text unspecified.
    size_ = text.size();
    if (size_ != 0)
        blocks_.push_back(std::move(text));
}

void AnswerText::Append(std::string_view bytes) {
    while (!bytes.empty()) {
        // A first block handed over whole may exceed BlockBytes; it stays as it is and a new one
        // is started.
        if (blocks_.empty() || blocks_.back().size() >= BlockBytes) {
            blocks_.emplace_back();
            blocks_.back().reserve(BlockBytes);
        }
        std::string& last = blocks_.back();
        const std::size_t room = last.size() < BlockBytes ? BlockBytes - last.size() : 0;
        const std::size_t taken = std::min(room, bytes.size());
        last.append(bytes.substr(0, taken));
        size_ += taken;
        bytes.remove_prefix(taken);
    }
}

std::size_t AnswerText::Find(std::string_view bytes) const {
    if (bytes.empty())
        return 0;
    std::size_t blockStart = 0;
    // The last bytes of the blocks before, shorter than the bytes sought:
    // a match may start there and end in the next block.
    std::string carried;
    for (const std::string& block : blocks_) {
        if (!carried.empty()) {
            const std::string joined = carried + block.substr(0, bytes.size() - 1);
            // Both parts are shorter than the bytes sought, so a match here must cross the
            // boundary. It starts before any match inside the block and is therefore tried first.
            const std::size_t found = joined.find(bytes);
            if (found != std::string::npos)
                return blockStart - carried.size() + found;
        }
        const std::size_t found = block.find(bytes);
        if (found != std::string::npos)
            return blockStart + found;
        carried += block;
        // For "<?xml" the last 4 bytes stay. Blocks shorter than that add up, so a match may span
        // several.
        if (carried.size() >= bytes.size())
            carried.erase(0, carried.size() - (bytes.size() - 1));
        blockStart += block.size();
    }
    return std::string::npos;
}

void AnswerText::EraseFront(std::size_t count) {
    count = std::min(count, size_);
    size_ -= count;
    while (count > 0) {
        std::string& first = blocks_.front();
        // A block used up exactly is popped below, so no empty block is left behind.
        if (count < first.size()) {
            first.erase(0, count);
            return;
        }
        count -= first.size();
        blocks_.pop_front();
    }
}

std::string AnswerText::Joined() const {
    std::string text;
    text.reserve(size_);
    for (const std::string& block : blocks_)
        text += block;
    return text;
}

void AnswerText::DropFirstBlock() {
    if (blocks_.empty())
        return;
    size_ -= blocks_.front().size();
    blocks_.pop_front();
}

void AnswerText::Clear() {
    blocks_.clear();
    size_ = 0;
}
