#pragma once
// Conversions through glibc's iconv for the code pages of the iconv table. Lenient
// like the platform converter: an undecodable byte becomes U+FFFD, and a unit the
// target cannot represent becomes the target's own "?".
#include "lib/text/ConverterOutput.h"

#include <cstddef>

namespace LibTextConv::Detail {

// False when iconv does not know `iconvName`.
bool IconvToWide(const char* iconvName, const unsigned char* source, std::size_t length,
                 ConverterOutput<char16_t>& output);
bool WideToIconv(const char* iconvName, const char16_t* source, std::size_t length, ConverterOutput<char>& output);

}  // namespace LibTextConv::Detail
