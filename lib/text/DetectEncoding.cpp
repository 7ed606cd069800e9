/*
 * Guesses the encoding of a byte buffer by checking, in order, the UTF-16 tests, a UTF-8 signature
 * and a UTF-8 structure scan; it falls back to CodePageDefault when none of them decides.
 */
#include "lib/text/TextConv.h"
#include "lib/text/Utf16Heuristic.h"
#include "lib/text/Utf8Codec.h"

#include <algorithm>

namespace LibTextConv {

int DetectEncoding(const void* source, std::size_t length) {
    if (source == nullptr || length == 0) return CodePageDefault;
    const auto bytes = static_cast<const std::uint8_t*>(source);

    constexpr std::size_t Utf16TestLimit = 2147483647;
    const unsigned passed = Detail::RunUtf16Tests(bytes, std::min(length, Utf16TestLimit), Detail::Utf16AllTests);
    // Any passed reverse-order test means big-endian. The UTF-16 verdict wins over a UTF-8
    // signature because it is checked first.
    if (passed & Detail::Utf16ReverseTests) return CodePageUtf16BE;
    if (passed != 0) return CodePageUtf16LE;

    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return CodePageUtf8;

    const Detail::Utf8Structure structure = Detail::ScanUtf8Structure(bytes, length);
    return structure.wellFormed && structure.hasNonAscii ? static_cast<int>(CodePageUtf8)
                                                         : static_cast<int>(CodePageDefault);
}

}  // namespace LibTextConv
