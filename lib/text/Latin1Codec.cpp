/*
 * Converts code page 0 one unit per byte: byte 0xE9 becomes U+00E9 and back, while U+20AC, being
 * above 0xFF, becomes "?".
 */
#include "lib/text/Latin1Codec.h"

namespace LibTextConv::Detail {

void Latin1ToWide(const unsigned char* source, std::size_t length, ConverterOutput<char16_t>& output) {
    for (std::size_t i = 0; i < length; ++i)
        output.Put(static_cast<char16_t>(source[i]));
}

void WideToLatin1(const char16_t* source, std::size_t length, ConverterOutput<char>& output) {
    for (std::size_t i = 0; i < length; ++i)
        output.Put(source[i] <= 0xFF ? static_cast<char>(source[i]) : '?');
}

}  // namespace LibTextConv::Detail
