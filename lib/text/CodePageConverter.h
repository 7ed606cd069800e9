#pragma once
// The code-page converter under the conversion family: multi-byte text to UTF-16
// and back for code page 0 (ISO-8859-1), 65001 (UTF-8, our own codec) and the
// iconv code pages. Counts are signed 32-bit like the platform's: each call returns
// the units written, or the units needed when `destination` is null, and 0 for an
// unknown code page, a negative length or a destination too small.
#include "lib/text/TextConv.h"

namespace LibTextConv::Detail {

int MultiByteToWide(CodePage codePage, const char* source, int length, char16_t* destination, int capacity);
int WideToMultiByte(CodePage codePage, const char16_t* source, int length, char* destination, int capacity);

// The low 32 bits of a length, as the converter takes it; above 2,147,483,647 units
// this is negative and the converter refuses it.
inline int ConverterLength(std::size_t length) { return static_cast<int>(static_cast<std::uint32_t>(length)); }

}  // namespace LibTextConv::Detail
