#pragma once
// Small text rules shared by every floor.
//
// Comparisons that ignore the case of the ASCII letters only: header names, URL
// schemes, settings keys and flag values are ASCII by their protocols, and every
// other unit must compare exactly as it is.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

template <class Char>
constexpr Char AsciiLower(Char c) {
    return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c + ('a' - 'A')) : c;
}

template <class Char>
constexpr Char AsciiUpper(Char c) {
    return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - ('a' - 'A')) : c;
}

namespace AsciiCaseDetail {
template <class Char>
bool Equal(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](Char x, Char y) { return AsciiLower(x) == AsciiLower(y); });
}
}  // namespace AsciiCaseDetail

inline bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    return AsciiCaseDetail::Equal(a, b);
}
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) { return AsciiCaseDetail::Equal(a, b); }

inline bool StartsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}
inline bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Position of the first occurrence of `sought` in `text`, or npos.
inline std::size_t FindIgnoringAsciiCase(std::u16string_view text, std::u16string_view sought) {
    const auto found = std::search(text.begin(), text.end(), sought.begin(), sought.end(),
                                   [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
    if (found == text.end() && !sought.empty()) return std::u16string_view::npos;
    return static_cast<std::size_t>(found - text.begin());
}

inline bool LessIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return AsciiLower(x) < AsciiLower(y); });
}

inline std::u16string AsciiLowerCase(std::u16string_view text) {
    std::u16string lower(text);
    for (char16_t& c : lower)
        c = AsciiLower(c);
    return lower;
}

// HTTP's optional white space (RFC 9110, section 5.6.3): space and horizontal tab
// only. Header values are trimmed by this rule.
constexpr bool IsHttpWhiteSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// The C library's white space (isspace in the "C" locale), which the settings file
// and the time-out setting have always been read with: it also takes CR, LF, VT, FF.
template <class Char>
constexpr bool IsCWhiteSpace(Char c) {
    return c == Char(' ') || (c >= Char('\t') && c <= Char('\r'));
}

inline std::u16string_view TrimmedHttpWhiteSpace(std::u16string_view text) {
    while (!text.empty() && IsHttpWhiteSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsHttpWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// 0..15 for a hexadecimal digit in either case, -1 for anything else.
template <class Char>
constexpr int HexDigitValue(Char c) {
    if (c >= Char('0') && c <= Char('9')) return static_cast<int>(c - Char('0'));
    if (c >= Char('a') && c <= Char('f')) return static_cast<int>(c - Char('a')) + 10;
    if (c >= Char('A') && c <= Char('F')) return static_cast<int>(c - Char('A')) + 10;
    return -1;
}

// Decimal digits of an unsigned number, as text of any character type.
template <class String = std::u16string>
String DecimalText(unsigned long long value) {
    typename String::value_type digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<typename String::value_type>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return String(std::make_reverse_iterator(digits + count), std::make_reverse_iterator(digits));
}
