/*
 * Converts between UTF-16 and UTF-32 by hand and reaches 8-bit encodings through a temporary
 * UTF-16 string. The two raw-buffer routines only count when the destination is null, so each
 * string wrapper calls once to measure, sizes the string, then calls again to fill it. The
 * code-page forms pass the temporary string's data with its explicit size, so NUL units in it
 * convert like any other unit.
 */
#include "lib/text/TextConv.h"

namespace LibTextConv {

namespace {

bool IsHighSurrogate(char16_t unit) { return (unit & 0xFC00) == 0xD800; }

// Values past the Basic Multilingual Plane. Only these bits are looked at, so a
// value above U+10FFFF is encoded from its bits as they are, never rejected.
bool NeedsSurrogatePair(char32_t value) { return (value & 0x1F0000) != 0; }

}  // namespace

std::size_t Utf16ToUtf32Units(std::size_t count, const char16_t* source, std::size_t capacity, char32_t* destination) {
    if (source == nullptr) return 0;
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < count) {
        char32_t value = source[i];
        std::size_t consumed = 1;
        // Whatever unit follows a high surrogate is taken as its partner: D83D DE00 gives ((0x3D
        // << 10) | 0x200) + 0x10000 = 0x1F600.
        if (IsHighSurrogate(source[i])) {
            // This also drops a pair that the caller's count cut in two.
            if (i + 1 >= count) break;  // a high surrogate at the end has no partner and is dropped
            value = (((value & 0x3FF) << 10) | (source[i + 1] & 0x3FF)) + 0x10000;
            consumed = 2;
        }
        if (destination != nullptr) {
            // Capacity is checked only when writing; the counting pass ignores it, which is how
            // the wrappers learn the size to allocate.
            if (written == capacity) break;
            destination[written] = value;
        }
        ++written;
        i += consumed;
    }
    return written;
}

std::size_t Utf32ToUtf16Units(std::size_t count, const char32_t* source, std::size_t capacity, char16_t* destination) {
    if (source == nullptr) return 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t value = source[i];
        const std::size_t needed = NeedsSurrogatePair(value) ? 2 : 1;
        if (destination != nullptr) {
            // A pair that needs two slots when one is left ends the loop, so no half pair is
            // written; written never exceeds capacity here.
            if (capacity - written < needed) break;
            if (needed == 2) {
                // For 0x1F600, (0xF600 >> 10) & 0x3FF = 0x3D gives D83D, and 0x1F600 & 0x3FF =
                // 0x200 gives DE00; subtracting 0x10000 leaves the low ten bits unchanged.
                destination[written] = static_cast<char16_t>(0xD800 | (((value - 0x10000) >> 10) & 0x3FF));
                destination[written + 1] = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
            } else {
                destination[written] = static_cast<char16_t>(value & 0xFFFF);
            }
        }
        written += needed;
    }
    return written;
}

const char32_t* WideToUtf32(std::u32string& out, const char16_t* source, std::size_t length) {
    if (source == nullptr) return nullptr;
    if (length == WholeText) length = TextLength(source);
    // Clearing first means a count of zero leaves out empty, and c_str then returns an empty
    // string, not null.
    out.clear();
    const std::size_t needed = Utf16ToUtf32Units(length, source, 0, nullptr);
    if (needed != 0) {
        out.resize(needed);
        // The buffer is exactly the measured size, so this pass never stops short.
        Utf16ToUtf32Units(length, source, needed, out.data());
    }
    return out.c_str();
}

const char16_t* Utf32ToWide(std::u16string& out, const char32_t* source, std::size_t length) {
    if (source == nullptr) return nullptr;
    if (length == WholeText) length = TextLength(source);
    out.clear();
    const std::size_t needed = Utf32ToUtf16Units(length, source, 0, nullptr);
    if (needed != 0) {
        out.resize(needed);
        Utf32ToUtf16Units(length, source, needed, out.data());
    }
    return out.c_str();
}

const char32_t* CodePageToUtf32(std::u32string& out, const char* source, std::size_t length, CodePage codePage) {
    if (source == nullptr) return nullptr;
    std::u16string wide;
    CodePageToWide(wide, source, length, codePage);
    return WideToUtf32(out, wide.data(), wide.size());
}

const char32_t* AnsiToUtf32(std::u32string& out, const char* source, std::size_t length) {
    return CodePageToUtf32(out, source, length, CodePageDefault);
}

const char32_t* Utf8ToUtf32(std::u32string& out, const char* source, std::size_t length) {
    return CodePageToUtf32(out, source, length, CodePageUtf8);
}

const char* Utf32ToCodePage(std::string& out, const char32_t* source, std::size_t length, CodePage codePage) {
    if (source == nullptr) return nullptr;
    std::u16string wide;
    Utf32ToWide(wide, source, length);
    return WideToCodePage(out, wide.data(), wide.size(), codePage);
}

const char* Utf32ToAnsi(std::string& out, const char32_t* source, std::size_t length) {
    return Utf32ToCodePage(out, source, length, CodePageDefault);
}

const char* Utf32ToUtf8(std::string& out, const char32_t* source, std::size_t length) {
    return Utf32ToCodePage(out, source, length, CodePageUtf8);
}

}  // namespace LibTextConv
