// The text conversions over any bytes and any 16-bit units: each encoding's round
// trip returns what it can represent, and conversions that go different ways to
// the same target agree.
#include "FuzzSupport.h"

#include "lib/text/TextConv.h"

#include <cstring>
#include <string>

namespace {
using namespace LibTextConv;

// RFC 3629, section 4, written out independently of the library's decoder.
bool IsValidUtf8(std::string_view text) {
    // The checker walks one encoded character per step: the lead byte fixes the length and the
    // allowed range of the second byte, and every later byte must have the form 10xxxxxx.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;
        // Lead bytes C0, C1 and F5 to FF reach the final else and fail. E0 raises the second
        // byte's floor to A0 to refuse overlong forms, ED lowers its ceiling to 9F so ED A0 80,
        // which would be U+D800, is refused, and F0 and F4 keep four-byte forms between U+10000
        // and U+10FFFF.
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead == 0xE0)
            length = 3, low = 0xA0;
        else if (lead == 0xED)
            length = 3, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            length = 3;
        else if (lead == 0xF0)
            length = 4, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3)
            length = 4;
        else if (lead == 0xF4)
            length = 4, high = 0x8F;
        else
            return false;
        // A sequence cut off by the end of the text is invalid, e.g. E2 as the last byte.
        if (text.size() - i < length) return false;
        if (length > 1 && (byte(i + 1) < low || byte(i + 1) > high)) return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((byte(i + k) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The units with every surrogate that is not part of a pair replaced by U+FFFD.
std::u16string WithLoneSurrogatesReplaced(std::u16string_view units) {
    std::u16string result(units);
    for (std::size_t i = 0; i < result.size(); ++i) {
        // A high unit followed by a low unit is a pair, kept by stepping over the low one; any
        // other surrogate is replaced, so {D800, 0041} becomes {FFFD, 0041} and a trailing D800
        // becomes FFFD.
        if (IsHigh(result[i]) && i + 1 < result.size() && IsLow(result[i + 1]))
            ++i;
        else if (IsHigh(result[i]) || IsLow(result[i]))
            result[i] = 0xFFFD;
    }
    return result;
}

// Every byte must become the unit of the same value and come back unchanged, through the Ansi
// path, through code page 28591, and through UTF-8 and back.
void CheckLatin1(std::string_view bytes) {
    std::u16string wide;
    AnsiToWide(wide, bytes.data(), bytes.size());
    FUZZ_CHECK(wide.size() == bytes.size(), "Latin-1 is not one unit per byte");
    for (std::size_t i = 0; i < bytes.size(); ++i)
        FUZZ_CHECK(wide[i] == static_cast<unsigned char>(bytes[i]), "Latin-1 changed a byte's value");
    std::string back;
    WideToAnsi(back, wide.data(), wide.size());
    FUZZ_CHECK(back == bytes, "Latin-1 does not return the bytes");
    std::u16string throughIconv;
    CodePageToWide(throughIconv, bytes.data(), bytes.size(), 28591);
    FUZZ_CHECK(throughIconv == wide, "code page 28591 differs from the system code page");
    std::string utf8, latin1;
    AnsiToUtf8(utf8, bytes.data(), bytes.size());
    Utf8ToAnsi(latin1, utf8.data(), utf8.size());
    FUZZ_CHECK(latin1 == bytes, "Latin-1 through UTF-8 does not return the bytes");
}

// Decoding any bytes must never leave a lone surrogate, and re-encoding must give back the input
// exactly when it was valid UTF-8, so invalid input is always changed and valid input never.
void CheckUtf8(std::string_view bytes) {
    std::u16string wide;
    Utf8ToWide(wide, bytes.data(), bytes.size());
    FUZZ_CHECK(WithLoneSurrogatesReplaced(wide) == wide, "UTF-8 decoded to a lone surrogate");
    std::string back;
    WideToUtf8(back, wide.data(), wide.size());
    FUZZ_CHECK((back == bytes) == IsValidUtf8(bytes), "UTF-8 round trip and validity disagree");
    FUZZ_CHECK(IsValidUtf8(back), "UTF-8 encoding is not valid UTF-8");
}

// Encoding any units must give valid UTF-8 whose decoding differs from the input only where a lone
// surrogate became U+FFFD.
void CheckWide(std::u16string_view units) {
    std::string utf8;
    WideToUtf8(utf8, units.data(), units.size());
    FUZZ_CHECK(IsValidUtf8(utf8), "UTF-8 encoding is not valid UTF-8");
    std::u16string back;
    Utf8ToWide(back, utf8.data(), utf8.size());
    FUZZ_CHECK(back == WithLoneSurrogatesReplaced(units), "UTF-16 through UTF-8 changed more than lone surrogates");

    std::u32string utf32;
    WideToUtf32(utf32, units.data(), units.size());
    // A capacity of zero with a null buffer asks only for the length, which must match the length
    // actually converted.
    FUZZ_CHECK(Utf16ToUtf32Units(units.size(), units.data(), 0, nullptr) == utf32.size(),
               "the measured UTF-32 length differs");
    std::u16string fromUtf32;
    Utf32ToWide(fromUtf32, utf32.data(), utf32.size());
    // Only well-formed UTF-16 must survive the trip through UTF-32 unchanged; lone surrogates may
    // come back altered.
    if (WithLoneSurrogatesReplaced(units) == units)
        FUZZ_CHECK(fromUtf32 == units, "well-formed UTF-16 through UTF-32 changed");
    const std::size_t needed = Utf32ToUtf16Units(utf32.size(), utf32.data(), 0, nullptr);
    FUZZ_CHECK(needed == fromUtf32.size(), "the measured UTF-16 length differs");
    std::u16string limited(needed, u'\0');
    // Half the needed room tests truncation: with 5 needed the capacity is 2, and at most 2 units
    // may be written, each equal to the start of the full result.
    const std::size_t capacity = needed / 2;
    const std::size_t written = Utf32ToUtf16Units(utf32.size(), utf32.data(), capacity, limited.data());
    FUZZ_CHECK(written <= capacity, "more units written than there is room for");
    FUZZ_CHECK(fromUtf32.compare(0, written, limited, 0, written) == 0, "a short buffer got other units");

    std::string ascii;
    WideToAscii(ascii, units.data(), units.size());
    // Each unit gives one byte, its low seven bits, so 0x00E9 becomes 0x69 and 0x0141 becomes
    // 0x41.
    FUZZ_CHECK(ascii.size() == units.size(), "ASCII is not one byte per unit");
    for (std::size_t i = 0; i < units.size(); ++i)
        FUZZ_CHECK(static_cast<unsigned char>(ascii[i]) == (units[i] & 0x7F), "ASCII is not the unit's low 7 bits");

    // Stepping visits every unit once, never past the terminator.
    const std::u16string terminated(units);
    // The length runs only to the first NUL, so units after an embedded NUL are never stepped
    // over.
    const char16_t* end = terminated.c_str() + std::char_traits<char16_t>::length(terminated.c_str());
    for (const char16_t* at = terminated.c_str(); at < end;) {
        at = NextUtf16(at);
        FUZZ_CHECK(at <= end, "NextUtf16 stepped past the terminator");
    }
}

void CheckUtf32(std::u32string_view values) {
    std::u16string wide;
    Utf32ToWide(wide, values.data(), values.size());
    std::u32string back;
    WideToUtf32(back, wide.data(), wide.size());
    // Values above 0x10FFFF or in the surrogate range are not scalar values; only when none is
    // present must the trip through UTF-16 return the input.
    std::u32string scalars;
    for (const char32_t value : values)
        if (value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) scalars.push_back(value);
    if (scalars.size() == values.size()) FUZZ_CHECK(back == values, "Unicode scalar values through UTF-16 changed");
    std::string utf8;
    // The direct UTF-32 to UTF-8 conversion must match going through UTF-16 for every input,
    // invalid values included.
    Utf32ToUtf8(utf8, values.data(), values.size());
    std::string direct;
    WideToUtf8(direct, wide.data(), wide.size());
    FUZZ_CHECK(utf8 == direct, "UTF-32 to UTF-8 differs from the way through UTF-16");
}

// Going straight from the code page to UTF-8, or into CodePageUtf8 as a target, must agree with
// decoding to UTF-16 first; the byte-array and string forms of the reverse conversion are compared
// only when the decoded text is non-empty and does not start with NUL.
void CheckCodePage(std::string_view bytes, CodePage codePage) {
    std::u16string wide;
    CodePageToWide(wide, bytes.data(), bytes.size(), codePage);
    std::string viaWide, direct, narrow;
    WideToUtf8(viaWide, wide.data(), wide.size());
    CodePageToUtf8(direct, bytes.data(), bytes.size(), codePage);
    FUZZ_CHECK(direct == viaWide, "a code page to UTF-8 differs from the way through UTF-16");
    CodePageToCodePage(direct, bytes.data(), bytes.size(), codePage, CodePageUtf8);
    FUZZ_CHECK(direct == viaWide, "code page to code page differs from the way through UTF-16");
    WideToCodePage(narrow, wide.data(), wide.size(), codePage);
    std::vector<std::uint8_t> array;
    WideToCodePageBytes(array, wide.data(), wide.size(), codePage);
    if (!wide.empty() && wide.front() != u'\0')
        FUZZ_CHECK(std::string(array.begin(), array.end()) == narrow, "the byte array differs from the string");
}

// Whatever encoding is detected, converting straight to UTF-32 must equal converting to UTF-16 and
// then widening.
void CheckDetected(std::string_view bytes) {
    DetectEncoding(bytes.data(), bytes.size());
    std::u16string wide;
    BytesToWide(wide, bytes.data(), bytes.size());
    std::u32string utf32, expected;
    BytesToUtf32(utf32, bytes.data(), bytes.size());
    WideToUtf32(expected, wide.data(), wide.size());
    FUZZ_CHECK(utf32 == expected, "detected UTF-32 differs from detected UTF-16");
    std::string narrow;
    BytesToAnsi(narrow, bytes.data(), bytes.size());
    BytesToUtf8(narrow, bytes.data(), bytes.size());
}

// The first input byte picks an entry by its remainder over these 19, so byte 20 gives index 1,
// which is 1250.
constexpr CodePage kCodePages[] = {1252,  1250,  437,   866,   932,  936,   949,   950, 54936, 65000,
                                   50220, 20127, 20866, 28605, 1200, 77000, 65001, 0,   12345};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CheckLatin1(bytes);
    CheckUtf8(bytes);
    // The same bytes are read again as size/2 UTF-16 units and size/4 UTF-32 values in host byte
    // order, leftover bytes dropped: 7 bytes give 3 units and 1 value.
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    CheckWide(units);
    std::u32string values(size / 4, U'\0');
    std::memcpy(values.data(), data, values.size() * 4);
    CheckUtf32(values);
    // The first byte only selects the code page, so conversion starts at the second byte.
    if (size > 0) CheckCodePage(bytes.substr(1), kCodePages[data[0] % std::size(kCodePages)]);
    CheckDetected(bytes);
    // Stepping over 8-bit text stops at its terminator.
    const std::string terminated(bytes);
    const char* end = terminated.c_str() + std::strlen(terminated.c_str());
    // The copy ends at the first NUL, and each step must return a non-null position no further
    // than that NUL.
    for (const char* at = terminated.c_str(); at && at < end;) {
        at = NextUtf8(at);
        FUZZ_CHECK(at && at <= end, "NextUtf8 stepped past the terminator");
    }
    return 0;
}
