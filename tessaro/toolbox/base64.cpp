/*
 * Converts between bytes and Base64 text. Encoding walks the input in groups of three bytes and
 * sends each character through a LineWriter, which breaks the lines. Decoding collects four
 * alphabet characters at a time, skips characters outside the alphabet, and handles an incomplete
 * last group according to the given ending.
 */
#include "tessaro/toolbox/base64.h"

#include "tessaro/toolbox/pump_messages.h"

#include <array>

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Long encodings run on the user-interface thread; this keeps its windows answering.
constexpr std::size_t bytesBetweenPumps = 15000;
// Offsets grow by 3, so a distance of 10000 would only be hit at every 30000 bytes.
static_assert(bytesBetweenPumps % 3 == 0, "pumps fall on group starts");

// -1 for every character outside the alphabet.
constexpr std::array<signed char, 256> MakeDecodeTable() {
    std::array<signed char, 256> table{};
    for (auto& value : table)
        value = -1;
    for (std::size_t index = 0; index < alphabet.size(); ++index)
        table[static_cast<unsigned char>(alphabet[index])] = static_cast<signed char>(index);
    return table;
}

constexpr std::array<signed char, 256> decodeTable = MakeDecodeTable();

// Appends output characters and puts a CR LF after every full line.
class LineWriter {
public:
    LineWriter(std::string& out, int lineLength) : out_(out), lineLength_(lineLength) {}

    void Put(char character) {
        out_.push_back(character);
        // The break comes as soon as a line is full, so output whose last line is exactly full
        // also ends in CR LF. A length of 0 or less means no breaks.
        if (lineLength_ <= 0 || ++column_ < lineLength_)
            return;
        out_.append("\r\n");
        column_ = 0;
    }

private:
    std::string& out_;
    int lineLength_;
    int column_ = 0;
};

// Every started group of three takes four characters: 57 bytes give 76, and with lines of 76 one
// CR LF makes 78.
std::size_t EncodedSize(std::size_t count, int lineLength) {
    const std::size_t characters = (count + 2) / 3 * 4;
    if (lineLength <= 0)
        return characters;
    return characters + characters / static_cast<std::size_t>(lineLength) * 2;
}

} // namespace

int Base64Encode(const void* bytes, std::size_t count, std::string& out, int lineLength) {
    const auto* data = static_cast<const unsigned char*>(bytes);
    // The old text goes before the input is read, so bytes must not point into out.
    out.clear();
    out.reserve(EncodedSize(count, lineLength));
    LineWriter writer(out, lineLength);
    for (std::size_t offset = 0; offset < count; offset += 3) {
        if (offset > 0 && offset % bytesBetweenPumps == 0)
            PumpMessages();
        const std::size_t available = count - offset;
        const unsigned first = data[offset];
        const unsigned second = available > 1 ? data[offset + 1] : 0;
        const unsigned third = available > 2 ? data[offset + 2] : 0;
        // The single byte 77 gives indexes 19 and 16, then two padding characters: "TQ==".
        writer.Put(alphabet[first >> 2]);
        writer.Put(alphabet[((first & 0x03) << 4) | (second >> 4)]);
        writer.Put(available > 1 ? alphabet[((second & 0x0F) << 2) | (third >> 6)] : '=');
        writer.Put(available > 2 ? alphabet[third & 0x3F] : '=');
    }
    return 0;
}

// With a null output it only counts, which tells a caller the size to provide. Nothing checks the
// room in output.
std::size_t Base64DecodeBytes(std::string_view text, unsigned char* output, Base64Ending ending) {
    std::size_t count = 0;
    const auto put = [&](unsigned value) {
        if (output)
            output[count] = static_cast<unsigned char>(value);
        ++count;
    };
    unsigned group[4] = {};
    std::size_t filled = 0;
    for (const char character : text) {
        // Body stops at the first '='. Other endings stop only once two characters are waiting;
        // before that, '=' is skipped like any foreign character.
        if (character == '=' && (ending == Base64Ending::Body || filled >= 2))
            break;
        const int value = decodeTable[static_cast<unsigned char>(character)];
        if (value < 0)
            continue;
        group[filled++] = static_cast<unsigned>(value);
        if (filled < 4)
            continue;
        // put keeps the low 8 bits, which drops the bits already written with the previous byte.
        put((group[0] << 2) | (group[1] >> 4));
        put((group[1] << 4) | (group[2] >> 2));
        put((group[2] << 6) | group[3]);
        filled = 0;
    }
    // Under Body a lone last character still yields a byte from its 6 bits: "T" is 19 and gives
    // 76. Other endings drop it.
    if (filled == 1 && ending == Base64Ending::Body)
        put(group[0] << 2);
    // A final group of 2 or 3 characters carries 1 or 2 more bytes.
    if (filled >= 2)
        put((group[0] << 2) | (group[1] >> 4));
    if (filled == 3)
        put((group[1] << 4) | (group[2] >> 2));
    return count;
}

int Base64Decode(std::string_view text, unsigned char* output, std::size_t& count) {
    count = Base64DecodeBytes(text, output, Base64Ending::Body);
    return 0;
}
