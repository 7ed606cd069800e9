#pragma once
// Flags of the base64 encoder and decoder, one 32-bit word for every constructor and
// entry point. The decoder reads only OwnsStream, UrlSafe and WideChars.
#include <cstdint>

namespace LibBase64 {

// The codec destroys its output (encoder) or source (decoder) stream when it closes.
constexpr std::uint32_t OwnsStream = 0x1;
// Marks a stream the caller supplied; changes nothing in the text.
constexpr std::uint32_t CallerStream = 0x2;
// RFC 4648 section 5 alphabet ("-" and "_" for 62 and 63).
constexpr std::uint32_t UrlSafe = 0x4;
// The text side is 16-bit little-endian units, one per character.
constexpr std::uint32_t WideChars = 0x8;
// Encoder only: no "=" after the last group.
constexpr std::uint32_t NoPadding = 0x10;
// Encoder only: no CR LF after every 72 characters.
constexpr std::uint32_t NoLineBreaks = 0x20;

}  // namespace LibBase64
