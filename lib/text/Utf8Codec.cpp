/*
 * Decodes UTF-8 into UTF-16, encodes UTF-16 into UTF-8, and runs a looser structure scan used for
 * detection. Both converters push units one at a time into a ConverterOutput and do no sizing of
 * their own. Decoding checks the second byte against a range set by the lead and the later bytes
 * only as continuation bytes; encoding joins valid surrogate pairs.
 */
#include "lib/text/Utf8Codec.h"

namespace LibTextConv::Detail {

namespace {

constexpr char16_t ReplacementCharacter = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Range of the second byte of a sequence by its lead byte (RFC 3629 section 4): the
// narrowed ranges exclude overlong forms, surrogates and values above U+10FFFF.
struct LeadRule {
    int continuationCount;
    unsigned char secondLow;
    unsigned char secondHigh;
};

// Lead bytes 80–BF, C0, C1 and F5–FF get the zero rule and each become U+FFFD. ED A0 80 would be
// U+D800, but A0 lies above ED's 9F ceiling.
LeadRule RuleForLead(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
    if (lead == 0xE0) return {2, 0xA0, 0xBF};
    if (lead == 0xED) return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
    if (lead == 0xF0) return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
    if (lead == 0xF4) return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

void PutCodePoint(char32_t value, ConverterOutput<char16_t>& output) {
    if (value < 0x10000) {
        output.Put(static_cast<char16_t>(value));
        return;
    }
    value -= 0x10000;
    output.Put(static_cast<char16_t>(0xD800 | (value >> 10)));
    output.Put(static_cast<char16_t>(0xDC00 | (value & 0x3FF)));
}

}  // namespace

void Utf8ToWideUnits(const unsigned char* source, std::size_t length, ConverterOutput<char16_t>& output) {
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = source[i];
        if (lead < 0x80) {
            output.Put(lead);
            ++i;
            continue;
        }
        const LeadRule rule = RuleForLead(lead);
        if (rule.continuationCount == 0) {
            output.Put(ReplacementCharacter);
            ++i;
            continue;
        }
        // 0x7F >> (n + 1) keeps the lead's payload bits: 0x1F, 0x0F or 0x07. For E2 82 AC, 0xE2 &
        // 0x0F = 2, then (2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
        char32_t value = lead & (0x7F >> (rule.continuationCount + 1));
        std::size_t next = i + 1;
        int taken = 0;
        // The length check also makes a sequence cut short at the end of the buffer give a single
        // U+FFFD.
        while (taken < rule.continuationCount && next < length) {
            const unsigned char byte = source[next];
            const bool fits = taken == 0 ? (byte >= rule.secondLow && byte <= rule.secondHigh) : IsContinuation(byte);
            // The byte that breaks the sequence is not consumed. E2 82 41 gives U+FFFD and then
            // 'A'; E0 80 gives two U+FFFD, because 80 fails E0's range and is then read as a lead
            // on its own.
            if (!fits) break;
            value = (value << 6) | (byte & 0x3F);
            ++next;
            ++taken;
        }
        if (taken == rule.continuationCount)
            PutCodePoint(value, output);
        else
            output.Put(ReplacementCharacter);  // the maximal subpart i..next-1 counts once
        i = next;
    }
}

void WideToUtf8Units(const char16_t* source, std::size_t length, ConverterOutput<char>& output) {
    const auto put = [&output](unsigned value) { output.Put(static_cast<char>(value)); };
    for (std::size_t i = 0; i < length; ++i) {
        char32_t value = source[i];
        // A pair needs a high surrogate followed by a low one; a lone low surrogate, or a high one
        // at the end, becomes U+FFFD.
        if (value >= 0xD800 && value <= 0xDFFF) {
            const bool pairs = value <= 0xDBFF && i + 1 < length && source[i + 1] >= 0xDC00 && source[i + 1] <= 0xDFFF;
            if (pairs) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as F0
                // 9F 98 80.
                value = 0x10000 + ((value - 0xD800) << 10) + (source[i + 1] - 0xDC00);
                ++i;
            } else {
                value = ReplacementCharacter;
            }
        }
        if (value < 0x80) {
            put(value);
        } else if (value < 0x800) {
            put(0xC0 | (value >> 6));
            put(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            put(0xE0 | (value >> 12));
            put(0x80 | ((value >> 6) & 0x3F));
            put(0x80 | (value & 0x3F));
        } else {
            put(0xF0 | (value >> 18));
            put(0x80 | ((value >> 12) & 0x3F));
            put(0x80 | ((value >> 6) & 0x3F));
            put(0x80 | (value & 0x3F));
        }
    }
}

Utf8Structure ScanUtf8Structure(const unsigned char* source, std::size_t length) {
    Utf8Structure result;
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = source[i];
        // Only the lead's bit pattern sets the length, so C0 80 or an encoded surrogate passes as
        // well formed.
        int continuationCount;
        if (lead < 0x80)
            continuationCount = 0;
        else if ((lead & 0xE0) == 0xC0)
            continuationCount = 1;
        else if ((lead & 0xF0) == 0xE0)
            continuationCount = 2;
        else if ((lead & 0xF8) == 0xF0)
            continuationCount = 3;
        else
            return result;  // a continuation byte or 11111xxx in lead position
        // This flag is set before the sequence is checked, so an early return can report it true
        // while wellFormed stays false.
        if (lead >= 0x80) result.hasNonAscii = true;
        // Subtraction rather than addition keeps a truncated sequence from reading past length; i
        // < length keeps it from wrapping.
        if (length - i - 1 < static_cast<std::size_t>(continuationCount)) return result;
        for (int k = 1; k <= continuationCount; ++k)
            if (!IsContinuation(source[i + k])) return result;
        i += 1 + continuationCount;
    }
    // Reached only when the last sequence ends exactly at length; an empty buffer counts as well
    // formed.
    result.wellFormed = true;
    return result;
}

}  // namespace LibTextConv::Detail
