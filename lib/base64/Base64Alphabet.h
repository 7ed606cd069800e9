#pragma once
// The two RFC 4648 alphabets and the tables that classify a text character for the
// decoder.
#include <array>
#include <cstdint>

namespace LibBase64::Internal {

// Section 4.
constexpr char StandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Section 5, the URL- and filename-safe alphabet.
constexpr char UrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A table entry is the character's value 0 to 63, or one of these.
constexpr std::uint8_t WhiteSpaceClass = 64;
constexpr std::uint8_t PaddingClass = 65;
constexpr std::uint8_t InvalidClass = 255;

using ClassTable = std::array<std::uint8_t, 256>;

constexpr ClassTable MakeClassTable(const char* alphabet) {
    ClassTable table{};
    for (auto& entry : table)
        entry = InvalidClass;
    for (std::uint8_t value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(alphabet[value])] = value;
    // Line breaks and indentation may separate characters (MIME, PEM); vertical tab
    // and form feed may not.
    for (const unsigned char space : {'\t', '\n', '\r', ' '})
        table[space] = WhiteSpaceClass;
    table['='] = PaddingClass;
    return table;
}

constexpr ClassTable StandardClasses = MakeClassTable(StandardAlphabet);
constexpr ClassTable UrlSafeClasses = MakeClassTable(UrlSafeAlphabet);

// White space above U+00FF, for 16-bit text: the Unicode White_Space characters
// that are not no-break spaces.
constexpr bool IsWideWhiteSpace(char32_t character) {
    return character == 0x1680 || (character >= 0x2000 && character <= 0x2006) ||
           (character >= 0x2008 && character <= 0x200A) || character == 0x2028 || character == 0x2029 ||
           character == 0x205F || character == 0x3000;
}

}  // namespace LibBase64::Internal
