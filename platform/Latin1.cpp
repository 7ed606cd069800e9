/*
 * Converts between bytes and 16-bit units, one for one, by the Latin-1 rule.
 */
#include "platform/Latin1.h"

std::u16string Latin1ToWide(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    // Casting through unsigned char makes byte 0xE9 unit U+00E9 rather than a negative value.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text[i] = static_cast<unsigned char>(bytes[i]);
    return text;
}

void AppendWideAsLatin1(std::string& out, std::u16string_view text) {
    const std::size_t start = out.size();
    // Each unit adds exactly one byte, so the buffer grows only once.
    out.resize(start + text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out[start + i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
}

std::string WideToLatin1(std::u16string_view text) {
    std::string out;
    AppendWideAsLatin1(out, text);
    return out;
}
