#include "platform/text/format.h"

#include "platform/text/encoding.h"
#include "platform/text/unicode_units.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace platform {

namespace {

// Keeps a stray width or precision (for example a "*" fed from data) from
// exhausting memory.
constexpr int MaximumWidth = 1 << 20;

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
    PointerSized
};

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
    default:
        return 32;
    }
}

// Narrow text of unknown origin: UTF-8 when it is well formed, else the ANSI code page.
std::u16string NarrowToWide(std::string_view text) {
    return IsValidUtf8(text) ? Utf8ToUtf16(text) : Windows1252ToUtf16(text);
}

// Output text of one width: std::string (UTF-8) or std::u16string.
template <class Text> struct OutputWidth;

template <> struct OutputWidth<std::string> {
    static std::string FromNarrow(std::string_view text) { return std::string(text); }
    static std::string FromWide(std::u16string_view text) { return Utf16ToUtf8(text); }
    static void AppendCodePoint(std::string& out, char32_t codePoint) {
        unicode::AppendUtf8(out, codePoint);
    }
    // A byte that starts a character (not a continuation byte).
    static bool StartsCharacter(const std::string& text, std::size_t index) {
        return (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80;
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
        return !unicode::IsLowSurrogate(text[index]) || index == 0 ||
               !unicode::IsHighSurrogate(text[index - 1]);
    }
};

std::string DigitsOf(std::uint64_t value, unsigned base, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    do {
        text += digits[value % base];
        value /= base;
    } while (value != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

std::int64_t SaturatingInteger(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 9.2233720368547758e18)
        return INT64_MAX;
    if (value <= -9.2233720368547758e18)
        return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

template <class Text> class Formatter {
public:
    using Char = typename Text::value_type;
    using Width = OutputWidth<Text>;

    Formatter(std::basic_string_view<Char> format, std::span<const FormatArg> args)
        : format_(format), args_(args) {}

    Text run() {
        while (position_ < format_.size()) {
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
    Char peek() const { return atEnd() ? Char(0) : format_[position_]; }

    bool accept(Char expected) {
        if (peek() != expected)
            return false;
        ++position_;
        return true;
    }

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
        const FormatArg& arg = nextArg();
        if (arg.kind() != FormatArg::Kind::Signed && arg.kind() != FormatArg::Kind::Unsigned)
            return std::nullopt;
        const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(arg.integerBits()));
        return std::clamp<int>(value, -MaximumWidth, MaximumWidth);
    }

    int parseNumber() {
        int value = 0;
        while (peek() >= '0' && peek() <= '9') {
            value = std::min(MaximumWidth, value * 10 + int(peek() - '0'));
            ++position_;
        }
        return value;
    }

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

    void parseWidth(Directive& directive) {
        if (!accept('*')) {
            directive.width = parseNumber();
            return;
        }
        const int width = starValue().value_or(0);
        if (width < 0)
            directive.leftAlign = true;
        directive.width = width < 0 ? -width : width;
    }

    void parsePrecision(Directive& directive) {
        if (!accept('.'))
            return;
        if (!accept('*')) {
            directive.precision = parseNumber();
            return;
        }
        const auto precision = starValue();
        // A negative precision counts as none.
        if (precision && *precision >= 0)
            directive.precision = precision;
    }

    void parseSize(Directive& directive) {
        if (accept('h')) {
            directive.size = accept('h') ? SizePrefix::Char : SizePrefix::Short;
        } else if (accept('l')) {
            directive.size = accept('l') ? SizePrefix::LongLong : SizePrefix::Long;
        } else if (accept('L')) {
            directive.size = SizePrefix::LongDouble;
        } else if (accept('w')) {
            directive.size = SizePrefix::Wide;
        } else if (accept('j') || accept('z') || accept('t')) {
            directive.size = SizePrefix::PointerSized;
        } else if (accept('I')) {
            directive.size = SizePrefix::PointerSized;
            if (format_.substr(position_, 2) == std::basic_string_view<Char>(sixtyFour)) {
                directive.size = SizePrefix::Int64;
                position_ += 2;
            } else if (format_.substr(position_, 2) == std::basic_string_view<Char>(thirtyTwo)) {
                directive.size = SizePrefix::Int32;
                position_ += 2;
            }
        }
    }

    void convertOne() {
        const std::size_t start = position_ - 1;
        Directive directive;
        parseFlags(directive);
        parseWidth(directive);
        parsePrecision(directive);
        parseSize(directive);
        if (atEnd()) {
            out_.append(format_.substr(start));
            return;
        }
        directive.conversion = static_cast<char>(format_[position_++]);
        if (!dispatch(directive))
            out_.append(format_.substr(start, position_ - start));
    }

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
            formatFloating(directive, nextArg());
            return true;
        case 'n':
            nextArg();
            return true;
        default:
            return false;
        }
    }

    // Pads `body` to the width; zero padding goes between the prefix and the body.
    void emit(const Directive& directive, const Text& prefix, const Text& body, bool zeroPadding) {
        const std::size_t length = prefix.size() + body.size();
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
            out_ += prefix;
            out_.append(padding, Char('0'));
            out_ += body;
            return;
        }
        out_.append(padding, Char(' '));
        out_ += prefix;
        out_ += body;
    }

    static Text Ascii(std::string_view text) { return Text(text.begin(), text.end()); }

    // The width and alignment of a conversion, for printing an argument of the
    // wrong kind as text.
    static Directive AsText(const Directive& directive, bool keepZeroPad) {
        Directive text;
        text.leftAlign = directive.leftAlign;
        text.zeroPad = keepZeroPad && directive.zeroPad;
        text.width = directive.width;
        text.conversion = 's';
        return text;
    }

    void emitText(const Directive& directive, Text text) {
        if (directive.precision && std::size_t(*directive.precision) < text.size()) {
            std::size_t cut = *directive.precision;
            // Never split a character that takes more than one unit.
            while (cut > 0 && !Width::StartsCharacter(text, cut))
                --cut;
            text.resize(cut);
        }
        // The Windows runtime honours the 0 flag for text as well.
        emit(directive, Text(), text, directive.zeroPad && !directive.leftAlign);
    }

    // The argument as text, for a text conversion or an argument of the wrong kind.
    Text textOf(const FormatArg& arg) {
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
            return Ascii(floatingText("g", arg.floatingValue()));
        case FormatArg::Kind::Pointer:
            return Ascii(pointerText(arg.pointerValue()));
        case FormatArg::Kind::Missing:
            break;
        }
        return Text();
    }

    // A character argument, or an integer taken as the character's code.
    Text characterOf(const FormatArg& arg) {
        Text text;
        const auto value = arg.integerBits();
        if (arg.kind() != FormatArg::Kind::NarrowChar) {
            Width::AppendCodePoint(text, value > unicode::MaximumCodePoint
                                             ? unicode::ReplacementCharacter
                                             : static_cast<char32_t>(value));
            return text;
        }
        // A single narrow character cannot be UTF-8 above 0x7F: it is an ANSI byte.
        if constexpr (std::is_same_v<Char, char>)
            text += static_cast<char>(value);
        else
            text = Windows1252ToUtf16(std::string(1, static_cast<char>(value)));
        return text;
    }

    static std::string pointerText(const void* pointer) {
        std::string digits = DigitsOf(reinterpret_cast<std::uintptr_t>(pointer), 16, true);
        return std::string(sizeof(void*) * 2 - digits.size(), '0') + digits;
    }

    void formatText(const Directive& directive, const FormatArg& arg) {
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
            emit(directive, Text(), characterOf(arg), directive.zeroPad && !directive.leftAlign);
            return;
        default:
            emitText(AsText(directive, true), textOf(arg));
        }
    }

    // The integer value an argument stands for, or nothing for text.
    static std::optional<std::uint64_t> integerOf(const FormatArg& arg) {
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
        if (!value) {
            emitText(AsText(directive, false), textOf(arg));
            return;
        }
        const unsigned bits = IntegerBitsFor(directive.size);
        const std::uint64_t mask = bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
        std::uint64_t magnitude = *value & mask;
        const bool isSigned = directive.conversion == 'd' || directive.conversion == 'i';
        bool negative = false;
        if (isSigned && bits < 64 && (magnitude >> (bits - 1)) != 0) {
            negative = true;
            magnitude = (~magnitude + 1) & mask;
        } else if (isSigned && bits == 64 && static_cast<std::int64_t>(magnitude) < 0) {
            negative = true;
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
        if (directive.precision && *directive.precision == 0 && magnitude == 0)
            digits.clear();
        if (directive.precision && digits.size() < std::size_t(*directive.precision))
            digits.insert(0, *directive.precision - digits.size(), '0');
        if (directive.alternate && base == 8 && (digits.empty() || digits[0] != '0'))
            digits.insert(0, "0");
        if (directive.alternate && base == 16 && magnitude != 0)
            prefix = directive.conversion == 'X' ? "0X" : "0x";

        const bool zeroPadding = directive.zeroPad && !directive.leftAlign && !directive.precision;
        emit(directive, Ascii(prefix), Ascii(digits), zeroPadding);
    }

    void formatPointer(const Directive& directive, const FormatArg& arg) {
        if (arg.kind() == FormatArg::Kind::Missing)
            return;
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

    static std::string floatingText(const std::string& conversionAndFlags, double value) {
        const std::string format = "%" + conversionAndFlags;
        const int length = std::snprintf(nullptr, 0, format.c_str(), value);
        if (length <= 0)
            return std::string();
        std::string text(std::size_t(length) + 1, '\0');
        std::snprintf(text.data(), text.size(), format.c_str(), value);
        text.resize(length);
        return text;
    }

    // The Windows runtime's names for infinities and NaNs.
    static std::string nonFiniteText(double value, bool upperCase) {
        std::string text;
        if (std::isinf(value)) {
            text = "inf";
        } else {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            const std::uint64_t mantissa = bits & 0x000FFFFFFFFFFFFFull;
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

        if (!std::isfinite(value)) {
            std::string prefix = std::signbit(value)   ? "-"
                                 : directive.plusSign  ? "+"
                                 : directive.spaceSign ? " "
                                                       : "";
            const bool upperCase = directive.conversion == 'E' || directive.conversion == 'F' ||
                                   directive.conversion == 'G';
            emit(directive, Ascii(prefix), Ascii(nonFiniteText(value, upperCase)), false);
            return;
        }

        std::string flags;
        if (directive.plusSign)
            flags += '+';
        if (directive.spaceSign)
            flags += ' ';
        if (directive.alternate)
            flags += '#';
        const int precision = std::min(directive.precision.value_or(6), MaximumWidth);
        const std::string body =
            floatingText(flags + "." + std::to_string(precision) + directive.conversion, value);
        // Split off the sign so that zero padding goes after it.
        const std::size_t signLength =
            !body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ') ? 1 : 0;
        emit(directive, Ascii(body.substr(0, signLength)), Ascii(body.substr(signLength)),
             directive.zeroPad && !directive.leftAlign);
    }

    static constexpr Char sixtyFour[] = {Char('6'), Char('4'), Char(0)};
    static constexpr Char thirtyTwo[] = {Char('3'), Char('2'), Char(0)};

    std::basic_string_view<Char> format_;
    std::span<const FormatArg> args_;
    std::size_t position_ = 0;
    std::size_t nextArg_ = 0;
    Text out_;
};

} // namespace

std::u16string FormatWide(std::u16string_view format, std::span<const FormatArg> args) {
    return Formatter<std::u16string>(format, args).run();
}

std::string FormatNarrow(std::string_view format, std::span<const FormatArg> args) {
    return Formatter<std::string>(format, args).run();
}

} // namespace platform
