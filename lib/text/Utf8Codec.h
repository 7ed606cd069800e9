#pragma once
// UTF-8 (RFC 3629) to and from UTF-16, lenient in both directions: an ill-formed
// sequence becomes one U+FFFD per maximal subpart (Unicode's recommended practice),
// and an unpaired surrogate becomes U+FFFD (bytes EF BF BD).
#include "lib/text/ConverterOutput.h"

#include <cstddef>

namespace LibTextConv::Detail {

void Utf8ToWideUnits(const unsigned char* source, std::size_t length, ConverterOutput<char16_t>& output);
void WideToUtf8Units(const char16_t* source, std::size_t length, ConverterOutput<char>& output);

// The coarse structure check used to recognise UTF-8 text: lead bytes and the count
// of continuation bytes only, no check of overlong forms or of the value range.
struct Utf8Structure {
    bool wellFormed = false;
    bool hasNonAscii = false;
};
Utf8Structure ScanUtf8Structure(const unsigned char* source, std::size_t length);

}  // namespace LibTextConv::Detail
