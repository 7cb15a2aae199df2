#pragma once

// printf-style formatting with the Windows rules, type-safe.
//
// Conversions: %d %i %u %o %x %X %c %C %s %S %p %e %E %f %F %g %G %a %A %%
// with the flags - + space # 0, width and precision (also "*"), and the size
// prefixes hh h l ll L w j z t T I I32 I64 (they may stack; the last decides).
//
// - Integers are taken with their real width and then cut to the size the
//   conversion asks for: %d prints the low 32 bits (long is 32 bits on
//   Windows), %I64d, %lld and %Id print all 64.
// - Text arguments print in the width of the output whatever the conversion
//   letter says (%s, %S, %ls, %hs, %ws). Narrow text is read as UTF-8 when it
//   is valid UTF-8 and as Windows-1252 otherwise, so that text the program
//   converted to the ANSI code page also reads right. Narrow output is UTF-8;
//   its width and precision count characters.
// - %c with an integer in narrow output (and %hc) takes its low byte as an
//   ANSI character.
// - A null string pointer prints "(null)"; a missing argument prints nothing;
//   an argument of the wrong kind prints as what it is (text for %d, a number
//   for %s); %n writes nothing. An unknown conversion prints its letter alone
//   and uses up an argument ("%z" gives "z"); a size prefix at the end of the
//   format prints nothing.
// - Floating-point output follows the current Windows C runtime (C99 forms,
//   two-digit exponents; "inf", "nan", "-nan(ind)"; halves rounded away from
//   zero; %a with the full mantissa) and never depends on the process locale.
//
// The format is never handed to the C library.

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

class FormatArg {
public:
    enum class Kind {
        Missing,
        Signed,
        Unsigned,
        Floating,
        NarrowChar,
        Character,
        NarrowText,
        WideText,
        Pointer
    };

    FormatArg() = default;

    template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
             !std::same_as<T, wchar_t> && !std::same_as<T, char8_t>) FormatArg(T value)
        : kind_(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned),
          integer_(static_cast<std::uint64_t>(value)) {}

    template <class E>
    requires std::is_enum_v<E> FormatArg(E value)
        : FormatArg(static_cast<std::underlying_type_t<E>>(value)) {}

    template <std::floating_point T>
    FormatArg(T value) : kind_(Kind::Floating), floating_(static_cast<double>(value)) {}

    FormatArg(char value) : kind_(Kind::NarrowChar), integer_(static_cast<unsigned char>(value)) {}
    FormatArg(char16_t value) : kind_(Kind::Character), integer_(value) {}
    FormatArg(char32_t value) : kind_(Kind::Character), integer_(value) {}

    FormatArg(const char* text) : kind_(Kind::NarrowText), pointer_(text), length_(Unmeasured) {}
    FormatArg(const char16_t* text) : kind_(Kind::WideText), pointer_(text), length_(Unmeasured) {}
    FormatArg(std::string_view text)
        : kind_(Kind::NarrowText), pointer_(text.data() ? text.data() : ""), length_(text.size()) {}
    // Byte and UTF-8 text is narrow text, not a pointer.
    FormatArg(const unsigned char* text) : FormatArg(reinterpret_cast<const char*>(text)) {}
    FormatArg(const char8_t* text) : FormatArg(reinterpret_cast<const char*>(text)) {}
    FormatArg(std::u8string_view text)
        : FormatArg(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())) {}
    FormatArg(const std::u8string& text) : FormatArg(std::u8string_view(text)) {}
    FormatArg(std::u16string_view text)
        : kind_(Kind::WideText), pointer_(text.data() ? text.data() : u""), length_(text.size()) {}
    FormatArg(const std::string& text) : FormatArg(std::string_view(text)) {}
    FormatArg(const std::u16string& text) : FormatArg(std::u16string_view(text)) {}

    FormatArg(const void* pointer) : kind_(Kind::Pointer), pointer_(pointer) {}
    // A bare nullptr is a null string: "(null)" for %s, zero for %p.
    FormatArg(std::nullptr_t) : kind_(Kind::NarrowText) {}

    Kind kind() const { return kind_; }
    // Signed values sign-extended, unsigned zero-extended; for characters the code value.
    std::uint64_t integerBits() const { return integer_; }
    double floatingValue() const { return floating_; }
    const void* pointerValue() const { return pointer_; }
    // Null for a null string pointer.
    const char* narrowData() const { return static_cast<const char*>(pointer_); }
    const char16_t* wideData() const { return static_cast<const char16_t*>(pointer_); }
    // A C string is measured only when it prints as text: a byte buffer
    // passed for %p need not end in a zero.
    std::size_t textLength() const {
        if (length_ != Unmeasured)
            return length_;
        if (pointer_ == nullptr)
            return 0;
        return kind_ == Kind::WideText ? std::char_traits<char16_t>::length(wideData())
                                       : std::char_traits<char>::length(narrowData());
    }

private:
    Kind kind_ = Kind::Missing;
    std::uint64_t integer_ = 0;
    double floating_ = 0;
    const void* pointer_ = nullptr;
    static constexpr std::size_t Unmeasured = ~std::size_t(0);
    std::size_t length_ = 0;
};

std::u16string FormatWide(std::u16string_view format, std::span<const FormatArg> args);
std::string FormatNarrow(std::string_view format, std::span<const FormatArg> args);

template <class... A> std::u16string Format(std::u16string_view format, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return FormatWide(format, std::span<const FormatArg>(list, sizeof...(A)));
}

template <class... A> std::string Format(std::string_view format, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return FormatNarrow(format, std::span<const FormatArg>(list, sizeof...(A)));
}

} // namespace platform
