#pragma once
// Tests whether a byte buffer holds UTF-16 text. Each test runs in the machine's
// little-endian order and in the reversed (big-endian) order; the result is the set
// of tests passed, in the bit values that Windows' IsTextUnicode uses.
#include <cstddef>
#include <cstdint>

namespace LibTextConv::Detail {

enum Utf16Test : unsigned {
    Utf16Ascii16 = 0x1,     // every unit is a 7-bit character with a zero high byte
    Utf16Statistics = 0x2,  // units look like text of one script, high bytes varying little
    Utf16Signature = 0x8,   // begins with the byte order mark FF FE
    Utf16ReverseAscii16 = 0x10,
    Utf16ReverseStatistics = 0x20,
    Utf16ReverseSignature = 0x80,  // begins with FE FF
    Utf16AllTests = 0xBB,
    Utf16ReverseTests = Utf16ReverseAscii16 | Utf16ReverseStatistics | Utf16ReverseSignature,
};

unsigned RunUtf16Tests(const std::uint8_t* bytes, std::size_t length, unsigned tests);

}  // namespace LibTextConv::Detail
