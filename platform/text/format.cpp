/*
 * Builds a string from a printf-style format and typed arguments, following the conventions of the
 * Windows runtime. One template, Formatter, serves UTF-8 and UTF-16 output, and OutputWidth
 * supplies what differs between them. Plain text is copied; at each "%" a Directive is parsed, the
 * next argument is taken and converted by its stored kind, and the result is padded on its way to
 * the output. The format position, the argument position and the output are shared by all these
 * steps, so flags, width, precision and size must be read in that order. Floating-point text comes
 * from exact decimal digits that are rounded here.
 */
#include "platform/text/format.h"

#include "platform/text/encoding.h"
#include "platform/text/unicode_units.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace platform {

namespace {

// Keeps a stray width or precision (for example a "*" fed from data) from
// exhausting memory.
constexpr int MaximumWidth = 1 << 20;

// Integers take their bit count from this, and characters their choice between narrow and wide.
// Text, pointer and floating-point conversions ignore it, since the argument carries its own kind.
enum class SizePrefix {
    None,
    Char,
    Short,
    Long,
    LongLong,
    LongDouble,
    Wide,
    Int32,
    Int64,
    // Shared by "j", "z", "t" and an "I" without a number, all of them 64 bits.
    PointerSized,
    // "T": the width of the output, for text and characters.
    Natural
};

// One parsed "%" sequence. The precision is optional because none and zero differ: for the value
// 0, "%d" prints "0" and "%.0d" prints nothing. A conversion of 0 stands for a letter that
// dispatch must turn down.
struct Directive {
    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool alternate = false;
    bool zeroPad = false;
    int width = 0;
    std::optional<int> precision;
    SizePrefix size = SizePrefix::None;
    char conversion = 0;
};

unsigned IntegerBitsFor(SizePrefix size) {
    switch (size) {
    case SizePrefix::Char:
        return 8;
    case SizePrefix::Short:
        return 16;
    case SizePrefix::LongLong:
    case SizePrefix::Int64:
    case SizePrefix::PointerSized:
        return 64;
    // Long lands here too, since long has 32 bits on Windows.
    default:
        return 32;
    }
}

// Narrow text of unknown origin: UTF-8 when it is well formed, else the ANSI code page.
std::u16string NarrowToWide(std::string_view text) {
    // The text is judged as a whole, so a single malformed byte sends all of it through the code
    // page.
    return IsValidUtf8(text) ? Utf8ToUtf16(text) : Windows1252ToUtf16(text);
}

std::string NarrowToUtf8(std::string_view text) {
    return IsValidUtf8(text) ? std::string(text) : Utf16ToUtf8(Windows1252ToUtf16(text));
}

// Output text of one width: std::string (UTF-8) or std::u16string.
template <class Text> struct OutputWidth;

template <> struct OutputWidth<std::string> {
    static std::string FromNarrow(std::string_view text) { return NarrowToUtf8(text); }
    static std::string FromWide(std::u16string_view text) { return Utf16ToUtf8(text); }
    static void AppendCodePoint(std::string& out, char32_t codePoint) {
        unicode::AppendUtf8(out, codePoint);
    }
    // A byte that starts a character (not a continuation byte).
    static bool StartsCharacter(const std::string& text, std::size_t index) {
        return (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80;
    }
    // Width and precision count characters, as they do for the ANSI text the
    // Windows runtime prints.
    static std::size_t CharacterCount(const std::string& text) {
        // Counting the bytes that start a character makes "café" four wide though it takes five
        // bytes, so "%5s" adds one space.
        return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    }
    // The length in units of the first `characters` characters.
    static std::size_t PrefixLength(const std::string& text, std::size_t characters) {
        // Stops at the start of the first character too many, so a character is never cut in its
        // middle. For "é€" and one character, the walk ends at index 2. A count beyond the text
        // gives the full length.
        std::size_t index = 0;
        for (std::size_t seen = 0; index < text.size(); ++index) {
            // The order matters: seen may only go up on a byte that starts a character.
            if (StartsCharacter(text, index) && seen++ == characters)
                break;
        }
        return index;
    }
};

template <> struct OutputWidth<std::u16string> {
    static std::u16string FromNarrow(std::string_view text) { return NarrowToWide(text); }
    static std::u16string FromWide(std::u16string_view text) { return std::u16string(text); }
    static void AppendCodePoint(std::u16string& out, char32_t codePoint) {
        // A lone surrogate unit passes through unchanged, as wide text may hold one.
        if (unicode::IsSurrogate(codePoint)) {
            out += static_cast<char16_t>(codePoint);
            return;
        }
        unicode::AppendUtf16(out, codePoint);
    }
    static bool StartsCharacter(const std::u16string& text, std::size_t index) {
        // A low surrogate belongs to the unit before it only if that one is a high surrogate; a
        // lone one counts as a character. The test for index 0 guards the read of the previous
        // unit.
        return !unicode::IsLowSurrogate(text[index]) || index == 0 ||
               !unicode::IsHighSurrogate(text[index - 1]);
    }
    // Wide width and precision count UTF-16 units, as wchar_t counts on Windows.
    static std::size_t CharacterCount(const std::u16string& text) { return text.size(); }
    // Never splits a surrogate pair: the cut moves back to the pair's start.
    static std::size_t PrefixLength(const std::u16string& text, std::size_t units) {
        // Also keeps StartsCharacter from being asked about the position just past the end.
        if (units >= text.size())
            return text.size();
        // For a lone emoji made of two units, a precision of 1 moves back to 0 and prints nothing.
        while (units > 0 && !StartsCharacter(text, units))
            --units;
        return units;
    }
};

std::string DigitsOf(std::uint64_t value, unsigned base, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // The loop runs at least once, so zero gives "0". Digits come out lowest first and are
    // reversed afterwards.
    do {
        text += digits[value % base];
        value /= base;
    } while (value != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

// Converting a double outside the range of the integer type is undefined in C++, so NaN and values
// too large are settled before the cast.
std::int64_t SaturatingInteger(double value) {
    if (std::isnan(value))
        return 0;
    // The constant is 2^63, one more than INT64_MAX, which a double cannot hold. Hence the test is
    // "at least" and not "greater than".
    if (value >= 9.2233720368547758e18)
        return INT64_MAX;
    if (value <= -9.2233720368547758e18)
        return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

// The exact decimal expansion of a finite magnitude: value = 0.digits × 10^point.
// Built with std::to_chars so that the process locale never changes a digit or
// the decimal point (Qt sets the locale from the environment).
struct Decimal {
    // 12.5 is held as "125" with point 2, and 0.0625 as "625" with point -1.
    std::string digits; // no leading or trailing zeros; empty for zero
    int point = 0;
};

Decimal ExactDecimal(double magnitude) {
    // 767 significant digits hold the exact value of every double.
    constexpr int ExactDigits = 770;
    // The longest text is one digit, the point, 770 digits, "e", a sign and three exponent digits,
    // 777 in all, so it fits and the result needs no error check.
    char buffer[ExactDigits + 16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                      std::chars_format::scientific, ExactDigits);
    const std::string_view text(buffer, std::size_t(result.ptr - buffer));
    const std::size_t e = text.find('e');
    Decimal decimal;
    // Joins the digit before the point to those after it, leaving out the point at index 1.
    decimal.digits = std::string(1, text[0]) + std::string(text.substr(2, e - 2));
    int exponent = 0;
    // std::from_chars accepts a minus but not a plus, so a plus is stepped over.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    // Scientific form has one digit before the point and this form has none, hence one more.
    decimal.point = exponent + 1;
    const std::size_t last = decimal.digits.find_last_not_of('0');
    // Zero consists only of "0" digits, so nothing is found and the digits become empty, the mark
    // for zero that the text functions test.
    decimal.digits.resize(last == std::string::npos ? 0 : last + 1);
    return decimal;
}

// Keeps the first `keep` digits, rounding halves away from zero as the Windows
// runtime does (0.5 gives 1, 2.5 gives 3); the digits are exact, so a digit of
// five or more at the cut means at least a half.
void RoundDecimal(Decimal& decimal, int keep) {
    // The cut lies at least one place above the first digit, so the value is below a tenth of the
    // last shown place and rounds to zero. 0.004 with one decimal has point -2 and keep -1.
    if (keep < 0) {
        decimal.digits.clear();
        return;
    }
    // Nothing to drop, and the digit read below would lie past the end.
    if (std::size_t(keep) >= decimal.digits.size())
        return;
    const bool up = decimal.digits[std::size_t(keep)] >= '5';
    decimal.digits.resize(std::size_t(keep));
    if (up) {
        std::size_t index = decimal.digits.size();
        // The carry runs through the nines, which are simply dropped because they would turn into
        // trailing zeros. "196" cut to two digits is "19", then "2".
        while (index > 0 && decimal.digits[index - 1] == '9')
            --index;
        decimal.digits.resize(index);
        if (index == 0) {
            // Either all kept digits were nines or none were kept. "996" with point 1 cut to two
            // digits becomes "1" with point 2, which is 10. 0.0625 with one decimal keeps no
            // digits and becomes "1" with point 0, which is 0.1.
            decimal.digits = "1";
            ++decimal.point;
        } else {
            ++decimal.digits[index - 1];
        }
    }
    // A cut without a carry can end in zeros, as "104" cut to "10" does; they go, to keep the rule
    // of Decimal.
    const std::size_t last = decimal.digits.find_last_not_of('0');
    decimal.digits.resize(last == std::string::npos ? 0 : last + 1);
}

// Positions outside the stored digits read as zero. So callers may ask for the zeros after the
// point, at negative indexes, and for those that fill up the precision.
char DigitAt(const Decimal& decimal, long index) {
    return index >= 0 && std::size_t(index) < decimal.digits.size()
               ? decimal.digits[std::size_t(index)]
               : '0';
}

std::string FixedText(Decimal decimal, int precision, bool alternate) {
    // The precision counts places after the point, so the digits to keep are those before the
    // point plus the precision. The argument is a copy because rounding changes it.
    RoundDecimal(decimal, decimal.point + precision);
    std::string text;
    // Tested after the rounding, which may move the point: 0.96 with no decimals becomes "1" with
    // point 1 and prints "1", not "0".
    if (decimal.digits.empty() || decimal.point <= 0)
        text = "0";
    // 1000 is stored as "1" with point 4, and the missing three digits come from DigitAt. Zero is
    // kept out because its "0" is already there.
    for (long index = 0; !decimal.digits.empty() && index < decimal.point; ++index)
        text += DigitAt(decimal, index);
    if (precision > 0 || alternate)
        text += '.';
    // 0.0625 with four decimals starts at index -1, which gives the "0" before "625".
    for (long index = 0; index < precision; ++index)
        text += DigitAt(decimal, long(decimal.point) + index);
    return text;
}

std::string ExponentText(int exponent, bool upperCase) {
    std::string text(1, upperCase ? 'E' : 'e');
    text += exponent < 0 ? '-' : '+';
    const std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    // The exponent has at least two digits, as in "e+05", and three where needed, as in "e+100".
    if (digits.size() < 2)
        text += '0';
    return text + digits;
}

std::string ExponentialText(Decimal decimal, int precision, bool alternate, bool upperCase) {
    // One digit stands before the point, so one more than the precision is kept.
    RoundDecimal(decimal, precision + 1);
    // Read after the rounding: 9.96 with one decimal becomes "1" with point 2 and prints
    // "1.0e+01". Zero has no digits to take an exponent from, so it gets 0.
    const int exponent = decimal.digits.empty() ? 0 : decimal.point - 1;
    std::string text(1, DigitAt(decimal, 0));
    if (precision > 0 || alternate)
        text += '.';
    for (long index = 1; index <= precision; ++index)
        text += DigitAt(decimal, index);
    return text + ExponentText(exponent, upperCase);
}

std::string GeneralText(Decimal decimal, int precision, bool alternate, bool upperCase) {
    if (precision == 0)
        precision = 1;
    // Rounding comes first because the rounded exponent picks the form. 999999.5 with precision 6
    // rounds up to exponent 6, which is no longer below the precision, so it prints "1e+06".
    RoundDecimal(decimal, precision);
    const int exponent = decimal.digits.empty() ? 0 : decimal.point - 1;
    // Here the precision counts all digits, so the places after the point are what the exponent
    // leaves over: 12.5 with precision 6 has exponent 1 and asks for four, "12.5000". The second
    // rounding inside either function finds nothing left to drop.
    std::string text = exponent < precision && exponent >= -4
                           ? FixedText(decimal, precision - 1 - exponent, alternate)
                           : ExponentialText(decimal, precision - 1, alternate, upperCase);
    // The "#" flag keeps the trailing zeros.
    if (alternate)
        return text;
    // Without an "e" the mantissa runs to the end of the text.
    const std::size_t mantissaEnd = std::min(text.find_first_of("eE"), text.size());
    // With no point find gives npos, which is larger than any position. Leaving here keeps "100"
    // from being trimmed to "1".
    if (text.find('.') > mantissaEnd)
        return text;
    std::size_t cut = mantissaEnd;
    // The loop cannot run into the whole part, because the point stops it.
    while (text[cut - 1] == '0')
        --cut;
    if (text[cut - 1] == '.')
        --cut;
    // Removes only the part before the exponent: "1.50000e+10" becomes "1.5e+10".
    return text.erase(cut, mantissaEnd - cut);
}

// %a as the Windows runtime prints it: "0x1.<13 hex digits>p<exponent>", the
// full mantissa unless a precision cuts it (rounding halves up), subnormals as
// "0x0.<digits>p-1022". Returns the "0x" part and the rest apart, so that zero
// padding goes between them.
std::pair<std::string, std::string> HexFloatText(double magnitude, std::optional<int> precision,
                                                 bool alternate, bool upperCase) {
    constexpr int MantissaDigits = 13;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    // A double holds 52 mantissa bits, then 11 exponent bits. The caller passes a magnitude, so
    // the sign bit is clear.
    const int biasedExponent = int((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & 0x000FFFFFFFFFFFFFull;
    int lead = biasedExponent == 0 ? 0 : 1;
    // Zero is given exponent 0, so it prints as "p+0" and not as a subnormal.
    const int exponent = biasedExponent != 0 ? biasedExponent - 1023 : mantissa != 0 ? -1022 : 0;
    const int digitCount = precision.value_or(MantissaDigits);
    if (digitCount < MantissaDigits) {
        // Each hex digit is four bits. A precision of 0 shifts by 52 and leaves no mantissa at
        // all.
        const int shift = (MantissaDigits - digitCount) * 4;
        // The highest dropped bit says whether at least a half is lost, and it must be read before
        // the shift.
        const bool up = ((mantissa >> (shift - 1)) & 1) != 0;
        mantissa >>= shift;
        // A carry out of the kept digits goes into the leading digit: 1.5 with precision 0 rounds
        // the mantissa from 0 to 1, which equals 1 << 0, so the text is "0x2p+0".
        if (up && ++mantissa == (std::uint64_t(1) << (digitCount * 4))) {
            mantissa = 0;
            ++lead;
        }
    }
    std::string digits = DigitsOf(mantissa, 16, upperCase);
    const int shown = std::min(digitCount, MantissaDigits);
    // DigitsOf drops leading zeros, which count after a point: 1 + 1/256 has the digits
    // "0100000000000" and arrives without the first one.
    digits.insert(0, std::size_t(shown) - std::min<std::size_t>(digits.size(), shown), '0');
    // DigitsOf gives "0" even when no digit is wanted.
    if (shown == 0)
        digits.clear();
    // A precision above 13 is filled with zeros, since the mantissa has no more digits.
    digits.append(std::size_t(std::max(0, digitCount - MantissaDigits)), '0');
    std::string body(1, char('0' + lead));
    if (digitCount > 0 || alternate)
        body += '.';
    body += digits;
    body += upperCase ? 'P' : 'p';
    body += exponent < 0 ? '-' : '+';
    body += std::to_string(exponent < 0 ? -exponent : exponent);
    return {upperCase ? "0X" : "0x", body};
}

// Good for a single run: the positions only move forward and the output is moved out at the end.
// It keeps views of the format and the arguments, so both must outlive it.
template <class Text> class Formatter {
public:
    using Char = typename Text::value_type;
    using Width = OutputWidth<Text>;

    Formatter(std::basic_string_view<Char> format, std::span<const FormatArg> args)
        : format_(format), args_(args) {}

    Text run() {
        while (position_ < format_.size()) {
            // Going unit by unit is enough, since neither UTF-8 nor UTF-16 uses the unit of "%"
            // inside a longer character.
            const Char character = format_[position_++];
            if (character != '%') {
                out_ += character;
                continue;
            }
            convertOne();
        }
        return std::move(out_);
    }

private:
    bool atEnd() const { return position_ >= format_.size(); }
    // The zero at the end matches no expected letter or digit, so the parsers can look ahead
    // without a check of their own.
    Char peek() const { return atEnd() ? Char(0) : format_[position_]; }

    bool accept(Char expected) {
        if (peek() != expected)
            return false;
        ++position_;
        return true;
    }

    // Running out of arguments is no error: the same default argument is returned each time. It is
    // static because the result is a reference.
    const FormatArg& nextArg() {
        static const FormatArg missing;
        if (nextArg_ >= args_.size()) {
            ++nextArg_;
            return missing;
        }
        return args_[nextArg_++];
    }

    // A "*" width or precision; only integer arguments count.
    std::optional<int> starValue() {
        // The argument is taken before its kind is checked, so one of the wrong kind still uses up
        // its place.
        const FormatArg& arg = nextArg();
        if (arg.kind() != FormatArg::Kind::Signed && arg.kind() != FormatArg::Kind::Unsigned)
            return std::nullopt;
        // Reads the low 32 bits as a signed int, so 0xFFFFFFFF counts as -1.
        const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(arg.integerBits()));
        // The limit also makes it possible to negate a negative width without overflow.
        return std::clamp<int>(value, -MaximumWidth, MaximumWidth);
    }

    int parseNumber() {
        int value = 0;
        while (peek() >= '0' && peek() <= '9') {
            // Capping at every digit keeps the next multiplication by ten well inside int, however
            // long the number is.
            value = std::min(MaximumWidth, value * 10 + int(peek() - '0'));
            ++position_;
        }
        return value;
    }

    // Takes the flags in any order and any number of times. It must run before the width is read,
    // so that the "0" of "%05d" becomes a flag and 5 the width.
    void parseFlags(Directive& directive) {
        for (;;) {
            if (accept('-'))
                directive.leftAlign = true;
            else if (accept('+'))
                directive.plusSign = true;
            else if (accept(' '))
                directive.spaceSign = true;
            else if (accept('#'))
                directive.alternate = true;
            else if (accept('0'))
                directive.zeroPad = true;
            else
                return;
        }
    }

    // Digits after a "*" replace the width it read ("%0*2d" is two wide), as
    // the current Windows runtime reads them; the "*" argument is still used up.
    void parseWidth(Directive& directive) {
        if (accept('*')) {
            const int width = starValue().value_or(0);
            // A negative width means left alignment with its magnitude. The alignment stays even
            // if digits follow and replace the width.
            if (width < 0)
                directive.leftAlign = true;
            directive.width = width < 0 ? -width : width;
            if (!isDigit(peek()))
                return;
        }
        // Without digits this is 0, which means no padding.
        directive.width = parseNumber();
    }

    void parsePrecision(Directive& directive) {
        if (!accept('.'))
            return;
        if (accept('*')) {
            const auto precision = starValue();
            // A negative precision counts as none.
            if (precision && *precision >= 0)
                directive.precision = precision;
            if (!isDigit(peek()))
                return;
        }
        // A point without digits, as in "%.d", means a precision of 0. Digits after a "*" replace
        // its value, as they do for the width.
        directive.precision = parseNumber();
    }

    static bool continuesCharacter(Char unit) {
        if constexpr (sizeof(Char) == 1)
            return (static_cast<unsigned char>(unit) & 0xC0) == 0x80;
        else
            return unicode::IsLowSurrogate(unit);
    }

    static bool isDigit(Char character) { return character >= '0' && character <= '9'; }

    static bool isIntegerConversion(Char character) {
        return character == 'd' || character == 'i' || character == 'o' || character == 'u' ||
               character == 'x' || character == 'X';
    }

    // Size prefixes may stack ("%hls"); the last one decides. "z" and "t" are
    // prefixes only before an integer conversion, and so is "I" unless 32 or
    // 64 follow it; otherwise the letter itself is the (unknown) conversion.
    void parseSize(Directive& directive) {
        for (;;) {
            // Looked up before any prefix is taken. A failed accept does not move the position, so
            // this is still the following unit in the later branches.
            const Char next = position_ + 1 < format_.size() ? format_[position_ + 1] : Char(0);
            if (accept('h')) {
                directive.size = accept('h') ? SizePrefix::Char : SizePrefix::Short;
            } else if (accept('l')) {
                directive.size = accept('l') ? SizePrefix::LongLong : SizePrefix::Long;
            } else if (accept('L')) {
                directive.size = SizePrefix::LongDouble;
            } else if (accept('w')) {
                directive.size = SizePrefix::Wide;
            } else if (accept('T')) {
                directive.size = SizePrefix::Natural;
            } else if (accept('j')) {
                directive.size = SizePrefix::PointerSized;
            } else if ((peek() == 'z' || peek() == 't') && isIntegerConversion(next)) {
                ++position_;
                directive.size = SizePrefix::PointerSized;
            } else if (peek() == 'I' && format_.substr(position_ + 1, 2) == sixtyFour) {
                // Steps over the "I" and both digits. Having seen the "I" also means that substr
                // starts no later than the end of the format, beyond which it would throw.
                position_ += 3;
                directive.size = SizePrefix::Int64;
            } else if (peek() == 'I' && format_.substr(position_ + 1, 2) == thirtyTwo) {
                position_ += 3;
                directive.size = SizePrefix::Int32;
            } else if (peek() == 'I' && isIntegerConversion(next)) {
                ++position_;
                directive.size = SizePrefix::PointerSized;
            } else {
                return;
            }
        }
    }

    void convertOne() {
        // Points at the "%", so that an unfinished sequence can be copied out as written.
        const std::size_t start = position_ - 1;
        Directive directive;
        parseFlags(directive);
        parseWidth(directive);
        parsePrecision(directive);
        parseSize(directive);
        if (atEnd()) {
            // A lone size prefix at the end prints nothing; anything else stays as written.
            if (directive.size == SizePrefix::None)
                out_.append(format_.substr(start));
            return;
        }
        const std::size_t letter = position_++;
        // Wide units from 0x80 up must not be cut to a char: U+0164 would turn into 0x64, which is
        // "d".
        directive.conversion = format_[letter] < 0x80 ? static_cast<char>(format_[letter]) : 0;
        // "%%" only without a size prefix: "%l%" is an unknown conversion.
        if (directive.conversion == '%' && directive.size != SizePrefix::None)
            directive.conversion = 0;
        // When dispatch turns a letter down it has taken no argument, so the code below decides
        // alone whether one is used up.
        if (dispatch(directive))
            return;
        // An "I" that starts no size prefix is plain text on Windows: it takes no argument.
        if (directive.conversion == 'I') {
            out_ += Char('I');
            return;
        }
        // An unknown conversion prints its letter and, as on Windows, uses up an
        // argument so that the later ones stay in place.
        nextArg();
        // The unknown letter may take several units; the rest of it is taken along so that the
        // output gets a whole character.
        while (!atEnd() && continuesCharacter(peek()))
            ++position_;
        out_.append(format_.substr(letter, position_ - letter));
    }

    // Takes exactly one argument for every conversion it knows except "%%", which takes none. That
    // keeps the later arguments lined up with their conversions.
    bool dispatch(const Directive& directive) {
        switch (directive.conversion) {
        case '%':
            out_ += Char('%');
            return true;
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            formatInteger(directive, nextArg());
            return true;
        case 'p':
            formatPointer(directive, nextArg());
            return true;
        case 'c':
        case 'C':
            formatCharacter(directive, nextArg());
            return true;
        case 's':
        case 'S':
            formatText(directive, nextArg());
            return true;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            formatFloating(directive, nextArg());
            return true;
        case 'n':
            // The argument is used up, but nothing is printed and nothing is stored through it.
            nextArg();
            return true;
        default:
            return false;
        }
    }

    // Pads `body` to the width; zero padding goes between the prefix and the body.
    void emit(const Directive& directive, const Text& prefix, const Text& body, bool zeroPadding) {
        // Measured in characters and not in units, because the width counts the same way.
        const std::size_t length = Width::CharacterCount(prefix) + Width::CharacterCount(body);
        // The width is compared before the subtraction, which is unsigned and would wrap for a
        // longer text.
        const std::size_t padding = directive.width > 0 && std::size_t(directive.width) > length
                                        ? directive.width - length
                                        : 0;
        if (directive.leftAlign) {
            out_ += prefix;
            out_ += body;
            out_.append(padding, Char(' '));
            return;
        }
        if (zeroPadding) {
            // "%06d" with -42 gives "-", three zeros and "42"; zeros in front of the sign would
            // break the number.
            out_ += prefix;
            out_.append(padding, Char('0'));
            out_ += body;
            return;
        }
        out_.append(padding, Char(' '));
        out_ += prefix;
        out_ += body;
    }

    // Copies each char to one output unit, so it suits ASCII only. Callers pass digits, signs and
    // fixed words; other text goes through OutputWidth.
    static Text Ascii(std::string_view text) { return Text(text.begin(), text.end()); }

    // The width and alignment of a conversion, for printing an argument of the
    // wrong kind as text.
    static Directive AsText(const Directive& directive, bool keepZeroPad) {
        // The precision is left behind on purpose, as it was meant for a number: "%.2d" with a
        // text prints all of it. Only character conversions ask to keep the zero flag.
        Directive text;
        text.leftAlign = directive.leftAlign;
        text.zeroPad = keepZeroPad && directive.zeroPad;
        text.width = directive.width;
        text.conversion = 's';
        return text;
    }

    void emitText(const Directive& directive, Text text) {
        // The cut comes before the padding: "%5.2s" with "abc" gives three spaces and "ab".
        // PrefixLength never exceeds the text, so resize cannot add units.
        if (directive.precision)
            text.resize(Width::PrefixLength(text, std::size_t(*directive.precision)));
        // The Windows runtime honours the 0 flag for text as well.
        emit(directive, Text(), text, directive.zeroPad && !directive.leftAlign);
    }

    // The argument as text, for a text conversion or an argument of the wrong kind.
    Text textOf(const FormatArg& arg) {
        // Goes by the kind of the argument and not by the conversion letter, so "%s" with a number
        // prints the number. Null text data prints "(null)", while a missing argument gives empty
        // text.
        switch (arg.kind()) {
        case FormatArg::Kind::NarrowText:
            if (!arg.narrowData())
                return Ascii("(null)");
            return Width::FromNarrow(std::string_view(arg.narrowData(), arg.textLength()));
        case FormatArg::Kind::WideText:
            if (!arg.wideData())
                return Ascii("(null)");
            return Width::FromWide(std::u16string_view(arg.wideData(), arg.textLength()));
        case FormatArg::Kind::NarrowChar:
        case FormatArg::Kind::Character:
            return characterOf(arg);
        case FormatArg::Kind::Signed:
            return Ascii(std::to_string(static_cast<std::int64_t>(arg.integerBits())));
        case FormatArg::Kind::Unsigned:
            return Ascii(std::to_string(arg.integerBits()));
        case FormatArg::Kind::Floating:
            return Ascii(generalText(arg.floatingValue()));
        case FormatArg::Kind::Pointer:
            return Ascii(pointerText(arg.pointerValue()));
        case FormatArg::Kind::Missing:
            break;
        }
        return Text();
    }

    // A character argument, or an integer taken as the character's code.
    // An integer printed as a narrow character is cut to its low byte, an ANSI
    // byte like any single narrow character.
    Text characterOf(const FormatArg& arg, bool narrowCharacter = false) {
        Text text;
        // Values above the last code point become the replacement character. The test is made on
        // the full 64 bits, before the cast could cut them to a valid one.
        const auto value = arg.integerBits();
        const bool integer =
            arg.kind() == FormatArg::Kind::Signed || arg.kind() == FormatArg::Kind::Unsigned;
        if (arg.kind() != FormatArg::Kind::NarrowChar && !(integer && narrowCharacter)) {
            Width::AppendCodePoint(text, value > unicode::MaximumCodePoint
                                             ? unicode::ReplacementCharacter
                                             : static_cast<char32_t>(value));
            return text;
        }
        // A single narrow character cannot be UTF-8 above 0x7F: it is an ANSI byte.
        return Width::FromWide(Windows1252ToUtf16(std::string(1, static_cast<char>(value))));
    }

    // Whether %c, %C and their prefixed forms take a narrow character here.
    static bool takesNarrowCharacter(const Directive& directive) {
        // An explicit prefix wins over the letter: "h" is narrow, "l" and "w" are wide.
        switch (directive.size) {
        case SizePrefix::Short:
        case SizePrefix::Char:
            return true;
        case SizePrefix::Long:
        case SizePrefix::LongLong:
        case SizePrefix::Wide:
            return false;
        default:
            break;
        }
        // Without such a prefix "%c" has the width of the output and "%C" the opposite one, so
        // "%C" is wide in narrow output and narrow in wide output. "T" gives both letters the
        // width of the output.
        const bool outputWidth =
            directive.conversion == 'c' || directive.size == SizePrefix::Natural;
        return outputWidth == std::is_same_v<Char, char>;
    }

    static std::string pointerText(const void* pointer) {
        // Upper-case digits filled to the full size of a pointer, 16 where it has 64 bits. The
        // value never has more digits than that, so the subtraction cannot wrap.
        std::string digits = DigitsOf(reinterpret_cast<std::uintptr_t>(pointer), 16, true);
        return std::string(sizeof(void*) * 2 - digits.size(), '0') + digits;
    }

    void formatText(const Directive& directive, const FormatArg& arg) {
        // A missing argument prints nothing at all, not even the padding.
        if (arg.kind() == FormatArg::Kind::Missing)
            return;
        emitText(directive, textOf(arg));
    }

    void formatCharacter(const Directive& directive, const FormatArg& arg) {
        switch (arg.kind()) {
        case FormatArg::Kind::Missing:
            return;
        case FormatArg::Kind::NarrowChar:
        case FormatArg::Kind::Character:
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Unsigned:
            // Goes straight to emit, so a precision has no effect on a character.
            emit(directive, Text(), characterOf(arg, takesNarrowCharacter(directive)),
                 directive.zeroPad && !directive.leftAlign);
            return;
        default:
            emitText(AsText(directive, true), textOf(arg));
        }
    }

    // The integer value an argument stands for, or nothing for text.
    static std::optional<std::uint64_t> integerOf(const FormatArg& arg) {
        // Gives the value in 64 bits, with negative numbers in two's complement; formatInteger
        // cuts it to the size asked for. Floating-point values lose their fraction, so 3.9 gives
        // 3.
        switch (arg.kind()) {
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Unsigned:
        case FormatArg::Kind::Character:
            return arg.integerBits();
        case FormatArg::Kind::NarrowChar:
            // char is signed on the Windows compilers.
            return static_cast<std::uint64_t>(
                static_cast<std::int64_t>(static_cast<signed char>(arg.integerBits())));
        case FormatArg::Kind::Floating:
            return static_cast<std::uint64_t>(SaturatingInteger(arg.floatingValue()));
        case FormatArg::Kind::Pointer:
            return reinterpret_cast<std::uintptr_t>(arg.pointerValue());
        default:
            return std::nullopt;
        }
    }

    void formatInteger(const Directive& directive, const FormatArg& arg) {
        if (arg.kind() == FormatArg::Kind::Missing)
            return;
        const auto value = integerOf(arg);
        // Only text arguments get here without a value, and they are printed as text.
        if (!value) {
            emitText(AsText(directive, false), textOf(arg));
            return;
        }
        const unsigned bits = IntegerBitsFor(directive.size);
        // Shifting a 64-bit value by 64 is undefined, so that size has its own case.
        const std::uint64_t mask = bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
        std::uint64_t magnitude = *value & mask;
        const bool isSigned = directive.conversion == 'd' || directive.conversion == 'i';
        bool negative = false;
        // The top bit of the cut value is the sign. "%hhd" with 200 keeps 200 in 8 bits, sees bit
        // 7 set and gets the magnitude 56, so it prints "-56".
        if (isSigned && bits < 64 && (magnitude >> (bits - 1)) != 0) {
            negative = true;
            magnitude = (~magnitude + 1) & mask;
        } else if (isSigned && bits == 64 && static_cast<std::int64_t>(magnitude) < 0) {
            negative = true;
            // Negating as an unsigned number also works for the lowest 64-bit value, whose
            // magnitude 2^63 does not fit the signed type.
            magnitude = ~magnitude + 1;
        }

        std::string prefix;
        if (isSigned && negative)
            prefix = "-";
        else if (isSigned && directive.plusSign)
            prefix = "+";
        else if (isSigned && directive.spaceSign)
            prefix = " ";

        const unsigned base = directive.conversion == 'o'                                    ? 8
                              : (directive.conversion == 'x' || directive.conversion == 'X') ? 16
                                                                                             : 10;
        std::string digits = DigitsOf(magnitude, base, directive.conversion == 'X');
        // Zero with precision 0 has no digits, though its sign and padding are still printed.
        if (directive.precision && *directive.precision == 0 && magnitude == 0)
            digits.clear();
        // For integers the precision is a minimum: "%.5d" with 42 gives "00042".
        if (directive.precision && digits.size() < std::size_t(*directive.precision))
            digits.insert(0, *directive.precision - digits.size(), '0');
        // Runs after the precision has added its zeros, so "%#.5o" with 8 stays "00010". It also
        // brings back the "0" of a zero that was cleared above.
        if (directive.alternate && base == 8 && (digits.empty() || digits[0] != '0'))
            digits.insert(0, "0");
        // Zero gets no "0x". Nothing is lost by replacing the prefix, since hex conversions are
        // unsigned and never have a sign there.
        if (directive.alternate && base == 16 && magnitude != 0)
            prefix = directive.conversion == 'X' ? "0X" : "0x";

        // A precision switches the zero flag off for integers, while text and floating-point
        // conversions keep it.
        const bool zeroPadding = directive.zeroPad && !directive.leftAlign && !directive.precision;
        emit(directive, Ascii(prefix), Ascii(digits), zeroPadding);
    }

    void formatPointer(const Directive& directive, const FormatArg& arg) {
        if (arg.kind() == FormatArg::Kind::Missing)
            return;
        // A text argument prints the address of its text here, and numbers are printed as if they
        // were addresses. The zero flag is ignored, since the digits already fill the size of a
        // pointer.
        std::uintptr_t value = 0;
        if (arg.kind() == FormatArg::Kind::NarrowText || arg.kind() == FormatArg::Kind::WideText ||
            arg.kind() == FormatArg::Kind::Pointer)
            value = reinterpret_cast<std::uintptr_t>(arg.pointerValue());
        else
            value = static_cast<std::uintptr_t>(integerOf(arg).value_or(0));
        const std::string prefix = directive.alternate ? "0X" : "";
        emit(directive, Ascii(prefix), Ascii(pointerText(reinterpret_cast<const void*>(value))),
             false);
    }

    // A finite magnitude in the form the conversion asks for, without a sign.
    static std::string finiteText(const Directive& directive, double magnitude) {
        // Six places is the usual printf default when no precision is given.
        const int precision = std::min(directive.precision.value_or(6), MaximumWidth);
        const Decimal decimal = ExactDecimal(magnitude);
        switch (directive.conversion) {
        case 'f':
        case 'F':
            return FixedText(decimal, precision, directive.alternate);
        case 'e':
        case 'E':
            return ExponentialText(decimal, precision, directive.alternate,
                                   directive.conversion == 'E');
        // Only "g" and "G" get here, as formatFloating handles "a" and "A" itself.
        default:
            return GeneralText(decimal, precision, directive.alternate,
                               directive.conversion == 'G');
        }
    }

    // A floating-point argument printed by a text conversion: "%g".
    static std::string generalText(double value) {
        Directive general;
        general.conversion = 'g';
        // Taken from the sign bit, so negative zero prints as "-0". The digits are made from the
        // magnitude alone.
        const std::string sign = std::signbit(value) ? "-" : "";
        if (!std::isfinite(value))
            return sign + nonFiniteText(value, false);
        return sign + finiteText(general, std::fabs(value));
    }

    // The Windows runtime's names for infinities and NaNs.
    static std::string nonFiniteText(double value, bool upperCase) {
        // Returns the name without a sign; the callers put it in front.
        std::string text;
        if (std::isinf(value)) {
            text = "inf";
        } else {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            const std::uint64_t mantissa = bits & 0x000FFFFFFFFFFFFFull;
            // The top mantissa bit marks a quiet NaN. A negative quiet NaN with no other mantissa
            // bit set is the indefinite one, "nan(ind)".
            const bool quiet = (mantissa & 0x0008000000000000ull) != 0;
            if (!quiet)
                text = "nan(snan)";
            else if (std::signbit(value) && mantissa == 0x0008000000000000ull)
                text = "nan(ind)";
            else
                text = "nan";
        }
        if (upperCase)
            std::transform(text.begin(), text.end(), text.begin(),
                           [](char c) { return char(std::toupper(c)); });
        return text;
    }

    void formatFloating(const Directive& directive, const FormatArg& arg) {
        double value = 0;
        switch (arg.kind()) {
        case FormatArg::Kind::Missing:
            return;
        case FormatArg::Kind::Floating:
            value = arg.floatingValue();
            break;
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::NarrowChar:
            // Goes through the signed type first; otherwise -1 would become about 1.8e19.
            // integerOf has a value for each kind listed here, so it can be read without a check.
            value = static_cast<double>(static_cast<std::int64_t>(*integerOf(arg)));
            break;
        case FormatArg::Kind::Unsigned:
        case FormatArg::Kind::Character:
        case FormatArg::Kind::Pointer:
            value = static_cast<double>(*integerOf(arg));
            break;
        default:
            emitText(AsText(directive, false), textOf(arg));
            return;
        }

        // The sign bit is used rather than a comparison with zero, so that -0.0 prints
        // "-0.000000". A plus wins over a space when both flags are given.
        const std::string sign = std::signbit(value)   ? "-"
                                 : directive.plusSign  ? "+"
                                 : directive.spaceSign ? " "
                                                       : "";
        if (!std::isfinite(value)) {
            const bool upperCase = directive.conversion == 'E' || directive.conversion == 'F' ||
                                   directive.conversion == 'G' || directive.conversion == 'A';
            // Infinities and NaNs are padded with spaces even with the zero flag: "%05f" gives two
            // spaces and "inf".
            emit(directive, Ascii(sign), Ascii(nonFiniteText(value, upperCase)), false);
            return;
        }
        // Unlike for integers, a precision does not cancel the zero flag: "%08.2f" with -3.14159
        // gives "-0003.14".
        const bool zeroPadding = directive.zeroPad && !directive.leftAlign;
        if (directive.conversion == 'a' || directive.conversion == 'A') {
            const auto [hexPrefix, body] =
                HexFloatText(std::fabs(value), directive.precision, directive.alternate,
                             directive.conversion == 'A');
            // The sign and "0x" form one prefix, so the zeros come after both.
            emit(directive, Ascii(sign + hexPrefix), Ascii(body), zeroPadding);
            return;
        }
        emit(directive, Ascii(sign), Ascii(finiteText(directive, std::fabs(value))), zeroPadding);
    }

    // Spelled out unit by unit so that one definition serves both character types; a string
    // literal would have a fixed one.
    static constexpr Char sixtyFourUnits[] = {Char('6'), Char('4')};
    static constexpr Char thirtyTwoUnits[] = {Char('3'), Char('2')};
    static constexpr std::basic_string_view<Char> sixtyFour{sixtyFourUnits, 2};
    static constexpr std::basic_string_view<Char> thirtyTwo{thirtyTwoUnits, 2};

    std::basic_string_view<Char> format_;
    std::span<const FormatArg> args_;
    // The next unread unit of the format. It never passes the end, which the substr calls depend
    // on.
    std::size_t position_ = 0;
    std::size_t nextArg_ = 0;
    Text out_;
};

} // namespace

// Each call makes its own Formatter, so nothing carries over between calls. The result owns its
// text, and the format and arguments need to live only until the call returns.
std::u16string FormatWide(std::u16string_view format, std::span<const FormatArg> args) {
    return Formatter<std::u16string>(format, args).run();
}

std::string FormatNarrow(std::string_view format, std::span<const FormatArg> args) {
    return Formatter<std::string>(format, args).run();
}

} // namespace platform
