#pragma once
// Comparisons that ignore the case of the ASCII letters only: header names, URL
// schemes, settings keys and flag values are ASCII by their protocols, and every
// other unit must compare exactly as it is.
#include <algorithm>
#include <cstddef>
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
    for (char16_t& c : lower) c = AsciiLower(c);
    return lower;
}
