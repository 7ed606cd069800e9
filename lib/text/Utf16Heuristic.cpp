#include "lib/text/Utf16Heuristic.h"

#include "lib/text/Utf8Codec.h"

namespace LibTextConv::Detail {

namespace {

struct ByteOrder {
    bool bigEndian;

    char16_t UnitAt(const std::uint8_t* bytes, std::size_t index) const {
        const std::uint8_t first = bytes[2 * index];
        const std::uint8_t second = bytes[2 * index + 1];
        return bigEndian ? static_cast<char16_t>((first << 8) | second) : static_cast<char16_t>((second << 8) | first);
    }
};

bool HasSignature(const std::uint8_t* bytes, std::size_t length, ByteOrder order) {
    return length >= 2 && order.UnitAt(bytes, 0) == 0xFEFF;
}

bool IsAscii16(const std::uint8_t* bytes, std::size_t length, ByteOrder order) {
    if (length < 2 || length % 2 != 0) return false;
    bool hasCharacter = false;
    for (std::size_t i = 0; i < length / 2; ++i) {
        const char16_t unit = order.UnitAt(bytes, i);
        if (unit > 0x7F) return false;
        hasCharacter = hasCharacter || unit != 0;
    }
    return hasCharacter;
}

// A unit that real text holds: no NUL but a terminating one, no control character
// but tab, line feed and carriage return, no noncharacter U+FFFE/U+FFFF, and
// surrogates only as pairs.
bool AreTextUnits(const std::uint8_t* bytes, std::size_t units, ByteOrder order) {
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = order.UnitAt(bytes, i);
        if (unit == 0 && i + 1 == units) continue;
        if ((unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r') || (unit >= 0x7F && unit <= 0x9F) ||
            unit == 0xFFFE || unit == 0xFFFF)
            return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == units) return false;
            const char16_t low = order.UnitAt(bytes, i + 1);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

// Two readings of "text of one script". Alphabetic scripts (Latin, Greek, Cyrillic,
// Hebrew, Arabic, Indic...) and ASCII punctuation have high bytes below 0x20, bytes
// that 8-bit text hardly ever holds. Ideographic and Hangul text has high bytes in
// a band narrower than its low bytes, so the high byte changes less from unit to
// unit; that reading needs a longer sample. Plain ASCII and UTF-8 are ruled out
// first: a buffer without NUL bytes that has UTF-8 structure is taken as 8-bit
// text, the far likelier reading.
bool LooksStatisticallyLikeUtf16(const std::uint8_t* bytes, std::size_t length, ByteOrder order,
                                 bool eightBitReadingFits) {
    constexpr std::size_t MinimumUnits = 2;
    constexpr std::size_t MinimumUnitsForVariation = 8;
    if (length % 2 != 0 || length / 2 < MinimumUnits || eightBitReadingFits) return false;
    const std::size_t units = length / 2;
    if (!AreTextUnits(bytes, units, order)) return false;
    std::size_t smallHighBytes = 0;
    std::size_t wideUnits = 0;  // units beyond U+00FF
    unsigned long long lowChange = 0;
    unsigned long long highChange = 0;
    char16_t previous = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = order.UnitAt(bytes, i);
        if ((unit >> 8) < 0x20) ++smallHighBytes;
        // ASCII spaces and punctuation between ideographs would swing the high byte
        // to zero and back; the variation is taken over the other units only.
        if ((unit >> 8) == 0) continue;
        if (wideUnits++ > 0) {
            const int lowDelta = (unit & 0xFF) - (previous & 0xFF);
            const int highDelta = (unit >> 8) - (previous >> 8);
            lowChange += static_cast<unsigned>(lowDelta < 0 ? -lowDelta : lowDelta);
            highChange += static_cast<unsigned>(highDelta < 0 ? -highDelta : highDelta);
        }
        previous = unit;
    }
    if (smallHighBytes * 2 >= units) return true;
    return wideUnits >= MinimumUnitsForVariation && highChange * 2 < lowChange;
}

bool HasNulByte(const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] == 0) return true;
    return false;
}

}  // namespace

unsigned RunUtf16Tests(const std::uint8_t* bytes, std::size_t length, unsigned tests) {
    if (bytes == nullptr || length == 0) return 0;
    constexpr ByteOrder littleEndian{false};
    constexpr ByteOrder bigEndian{true};
    unsigned passed = 0;
    if ((tests & Utf16Signature) && HasSignature(bytes, length, littleEndian)) passed |= Utf16Signature;
    if ((tests & Utf16ReverseSignature) && HasSignature(bytes, length, bigEndian)) passed |= Utf16ReverseSignature;
    if ((tests & Utf16Ascii16) && IsAscii16(bytes, length, littleEndian)) passed |= Utf16Ascii16;
    if ((tests & Utf16ReverseAscii16) && IsAscii16(bytes, length, bigEndian)) passed |= Utf16ReverseAscii16;
    if (tests & (Utf16Statistics | Utf16ReverseStatistics)) {
        const bool eightBitReadingFits = !HasNulByte(bytes, length) && ScanUtf8Structure(bytes, length).wellFormed;
        if ((tests & Utf16Statistics) && LooksStatisticallyLikeUtf16(bytes, length, littleEndian, eightBitReadingFits))
            passed |= Utf16Statistics;
        if ((tests & Utf16ReverseStatistics) &&
            LooksStatisticallyLikeUtf16(bytes, length, bigEndian, eightBitReadingFits))
            passed |= Utf16ReverseStatistics;
    }
    return passed;
}

}  // namespace LibTextConv::Detail
