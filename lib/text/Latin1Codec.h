#pragma once
// Code page 0 is ISO-8859-1, so every byte the web server or the map server hands
// over comes back out unchanged: byte b is unit b, and a unit up to U+00FF is its
// byte. Any other unit, each half of a surrogate pair included, becomes "?".
#include "lib/text/ConverterOutput.h"

#include <cstddef>

namespace LibTextConv::Detail {

void Latin1ToWide(const unsigned char* source, std::size_t length, ConverterOutput<char16_t>& output);
void WideToLatin1(const char16_t* source, std::size_t length, ConverterOutput<char>& output);

}  // namespace LibTextConv::Detail
