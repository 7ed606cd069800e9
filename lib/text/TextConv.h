#pragma once
// Text conversion between UTF-16 wide strings and 8-bit encodings, UTF-32, and
// encoding detection.
//
// Rules common to every member that writes a string `out`: a null source gives a
// null result and leaves `out` unchanged; a length of WholeText means "up to the
// first NUL unit", any other length is taken as given (NUL units inside it convert
// like any other unit); `out`'s previous content is replaced; the result is
// out's NUL-terminated text. Nothing reports an error: malformed input converts
// leniently, and a conversion that cannot be made gives empty text. Each conversion
// measures first and sizes `out` once.
//
// Code page numbers: 0 is the system's 8-bit code page, ISO-8859-1 (a unit above
// U+00FF becomes "?"); 65001 UTF-8; 1200/1201 (UTF-16) are not 8-bit encodings and
// give empty text; 77000 is 7-bit ASCII (each unit masked with 0x7F); other numbers
// are Windows code page numbers of the iconv table, an unknown one gives empty text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LibTextConv {

using CodePage = unsigned int;

constexpr CodePage CodePageDefault = 0;
constexpr CodePage CodePageUtf16LE = 1200;
constexpr CodePage CodePageUtf16BE = 1201;
constexpr CodePage CodePageUtf8 = 65001;
constexpr CodePage CodePageAscii7 = 77000;

constexpr std::size_t WholeText = static_cast<std::size_t>(-1);

// Bytes to a wide string.
const char16_t* AnsiToWide(std::u16string& out, const char* source, std::size_t length = WholeText);
const char16_t* Utf8ToWide(std::u16string& out, const char* source, std::size_t length = WholeText);
const char16_t* AsciiToWide(std::u16string& out, const char* source, std::size_t length = WholeText);
const char16_t* CodePageToWide(std::u16string& out, const char* source, std::size_t length, CodePage codePage);

// A wide string to bytes.
const char* WideToAnsi(std::string& out, const char16_t* source, std::size_t length = WholeText);
const char* WideToUtf8(std::string& out, const char16_t* source, std::size_t length = WholeText);
const char* WideToAscii(std::string& out, const char16_t* source, std::size_t length = WholeText);
const char* WideToCodePage(std::string& out, const char16_t* source, std::size_t length, CodePage codePage);

// Bytes to bytes, through UTF-16.
const char* CodePageToCodePage(std::string& out, const char* source, std::size_t length, CodePage sourceCodePage,
                               CodePage targetCodePage);
const char* AnsiToUtf8(std::string& out, const char* source, std::size_t length = WholeText);
const char* Utf8ToAnsi(std::string& out, const char* source, std::size_t length = WholeText);
const char* AnsiToCodePage(std::string& out, const char* source, std::size_t length, CodePage targetCodePage);
const char* CodePageToAnsi(std::string& out, const char* source, std::size_t length, CodePage sourceCodePage);
const char* Utf8ToCodePage(std::string& out, const char* source, std::size_t length, CodePage targetCodePage);
const char* CodePageToUtf8(std::string& out, const char* source, std::size_t length, CodePage sourceCodePage);

// A wide string to a byte array without terminator. The array is emptied first and
// stays empty when the source is null or begins with a NUL unit, whatever the length.
std::vector<std::uint8_t>& WideToCodePageBytes(std::vector<std::uint8_t>& out, const char16_t* source,
                                               std::size_t length, CodePage codePage);
std::vector<std::uint8_t>& WideToAnsiBytes(std::vector<std::uint8_t>& out, const char16_t* source,
                                           std::size_t length = WholeText);
std::vector<std::uint8_t>& WideToUtf8Bytes(std::vector<std::uint8_t>& out, const char16_t* source,
                                           std::size_t length = WholeText);
std::vector<std::uint8_t>& WideToAsciiBytes(std::vector<std::uint8_t>& out, const char16_t* source,
                                            std::size_t length = WholeText);

// UTF-16 and UTF-32. Decoding takes a high surrogate and the unit after it as a pair
// whatever that unit is, drops a high surrogate at the end, and passes every other
// unit through; encoding splits every value with a bit of 0x1F0000 set into a pair
// and keeps the low 16 bits of any other.
const char32_t* WideToUtf32(std::u32string& out, const char16_t* source, std::size_t length = WholeText);
const char16_t* Utf32ToWide(std::u16string& out, const char32_t* source, std::size_t length = WholeText);
const char32_t* CodePageToUtf32(std::u32string& out, const char* source, std::size_t length, CodePage codePage);
const char32_t* AnsiToUtf32(std::u32string& out, const char* source, std::size_t length = WholeText);
const char32_t* Utf8ToUtf32(std::u32string& out, const char* source, std::size_t length = WholeText);
const char* Utf32ToCodePage(std::string& out, const char32_t* source, std::size_t length, CodePage codePage);
const char* Utf32ToAnsi(std::string& out, const char32_t* source, std::size_t length = WholeText);
const char* Utf32ToUtf8(std::string& out, const char32_t* source, std::size_t length = WholeText);

// Raw-buffer forms: return the number of destination units written, or needed when
// `destination` is null. Utf32ToUtf16Units stops before a pair that does not fit.
std::size_t Utf16ToUtf32Units(std::size_t count, const char16_t* source, std::size_t capacity, char32_t* destination);
std::size_t Utf32ToUtf16Units(std::size_t count, const char32_t* source, std::size_t capacity, char16_t* destination);

// 0 (8-bit text), 65001 (UTF-8), 1200 (UTF-16 little-endian) or 1201 (big-endian).
int DetectEncoding(const void* source, std::size_t length);

// Conversions from bytes in the detected encoding. A leading byte order mark is
// dropped, except that BytesToNarrow keeps a UTF-8 one when it copies UTF-8 bytes.
const char16_t* BytesToWide(std::u16string& out, const void* source, std::size_t length);
const char32_t* BytesToUtf32(std::u32string& out, const void* source, std::size_t length);
const char* BytesToNarrow(std::string& out, const void* source, std::size_t length, CodePage targetCodePage);
const char* BytesToAnsi(std::string& out, const void* source, std::size_t length);
const char* BytesToUtf8(std::string& out, const void* source, std::size_t length);

// The source pointer itself when it is null, `length` is WholeText or the unit at
// `length` is NUL; otherwise a NUL-terminated copy of `length` units in `out`. With
// an explicit length, the unit at source[length] must be readable.
const char16_t* TerminatedWide(std::u16string& out, const char16_t* source, std::size_t length);

// Stepping over encoded characters. NextUtf16 takes a high surrogate and the unit
// after it as one step, unless that unit is the terminator; NextUtf8 and PrevUtf8
// skip continuation bytes (10xxxxxx), and NextUtf8 stops at a NUL byte.
const char16_t* NextUtf16(const char16_t* position);
const char* NextUtf8(const char* position);
const char* PrevUtf8(const char* begin, const char* position);
// 1 for a high surrogate, 2 for a low surrogate, 0 for any other unit.
int SurrogateKind(char16_t unit);

// Units before the first NUL; 0 for null.
std::size_t TextLength(const char* text);
std::size_t TextLength(const char16_t* text);
std::size_t TextLength(const char32_t* text);

}  // namespace LibTextConv
