/*
 * Public conversions between byte text in a given code page and UTF-16, plus code page to code
 * page through a UTF-16 intermediate. Each string entry point returns null for a null source;
 * otherwise it resolves WholeText to the length before the first NUL, clears out, converts, and
 * returns out.c_str(), which stays valid until out next changes. Conversions through the converter
 * run twice: first a measuring pass with no destination, then a pass into a buffer of exactly that
 * size. The 7-bit ASCII and UTF-16 code pages are handled here and never reach the converter.
 */
#include "lib/text/CodePageConverter.h"
#include "lib/text/TextConv.h"

namespace LibTextConv {

namespace {

template <typename Unit>
std::size_t ResolveLength(const Unit* source, std::size_t length) {
    return length == WholeText ? TextLength(source) : length;
}

bool IsUtf16CodePage(CodePage codePage) { return codePage == CodePageUtf16LE || codePage == CodePageUtf16BE; }

// Fills the emptied `out` with the conversion of `length` (> 0) bytes: measure,
// size once, convert.
void ConvertBytesToWide(std::u16string& out, const char* source, std::size_t length, CodePage codePage) {
    // A UTF-16 code page gives no units, so out stays empty.
    if (IsUtf16CodePage(codePage)) return;
    if (codePage == CodePageAscii7) {
        out.resize(length);
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<char16_t>(static_cast<unsigned char>(source[i]) & 0x7F);
        return;
    }
    const int count = Detail::ConverterLength(length);
    // A count of zero covers an unknown code page, a refused length and a result too large for int
    // alike; in each case out stays empty.
    const int needed = Detail::MultiByteToWide(codePage, source, count, nullptr, 0);
    if (needed <= 0) return;
    out.resize(static_cast<std::size_t>(needed));
    // The second pass writes into the buffer sized by the first. A result of 0 empties out rather
    // than leaving zero-filled units behind.
    const int written = Detail::MultiByteToWide(codePage, source, count, out.data(), needed);
    out.resize(static_cast<std::size_t>(written > 0 ? written : 0));
}

// The same for wide text to bytes, into a byte string or a byte array.
template <typename ByteContainer>
void ConvertWideToBytes(ByteContainer& out, const char16_t* source, std::size_t length, CodePage codePage) {
    using Byte = typename ByteContainer::value_type;
    if (IsUtf16CodePage(codePage)) return;
    if (codePage == CodePageAscii7) {
        out.resize(length);
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<Byte>(source[i] & 0x7F);
        return;
    }
    const int count = Detail::ConverterLength(length);
    const int needed = Detail::WideToMultiByte(codePage, source, count, nullptr, 0);
    if (needed <= 0) return;
    out.resize(static_cast<std::size_t>(needed));
    // The cast lets the unsigned storage of a byte vector receive the converter's char output.
    const int written = Detail::WideToMultiByte(codePage, source, count, reinterpret_cast<char*>(out.data()), needed);
    out.resize(static_cast<std::size_t>(written > 0 ? written : 0));
}

}  // namespace

const char16_t* CodePageToWide(std::u16string& out, const char* source, std::size_t length, CodePage codePage) {
    // A null source gives null and leaves out as it was.
    if (source == nullptr) return nullptr;
    length = ResolveLength(source, length);
    out.clear();
    if (length != 0) ConvertBytesToWide(out, source, length, codePage);
    return out.c_str();
}

const char16_t* AnsiToWide(std::u16string& out, const char* source, std::size_t length) {
    return CodePageToWide(out, source, length, CodePageDefault);
}

const char16_t* Utf8ToWide(std::u16string& out, const char* source, std::size_t length) {
    return CodePageToWide(out, source, length, CodePageUtf8);
}

const char16_t* AsciiToWide(std::u16string& out, const char* source, std::size_t length) {
    return CodePageToWide(out, source, length, CodePageAscii7);
}

const char* WideToCodePage(std::string& out, const char16_t* source, std::size_t length, CodePage codePage) {
    if (source == nullptr) return nullptr;
    length = ResolveLength(source, length);
    out.clear();
    if (length != 0) ConvertWideToBytes(out, source, length, codePage);
    return out.c_str();
}

const char* WideToAnsi(std::string& out, const char16_t* source, std::size_t length) {
    return WideToCodePage(out, source, length, CodePageDefault);
}

const char* WideToUtf8(std::string& out, const char16_t* source, std::size_t length) {
    return WideToCodePage(out, source, length, CodePageUtf8);
}

const char* WideToAscii(std::string& out, const char16_t* source, std::size_t length) {
    return WideToCodePage(out, source, length, CodePageAscii7);
}

const char* CodePageToCodePage(std::string& out, const char* source, std::size_t length, CodePage sourceCodePage,
                               CodePage targetCodePage) {
    if (source == nullptr) return nullptr;
    std::u16string wide;
    // A failed conversion, or a UTF-16 source code page, leaves wide empty, so out ends up empty
    // too.
    CodePageToWide(wide, source, length, sourceCodePage);
    // wide.size() is passed explicitly, so NUL units inside the intermediate text are converted
    // rather than ending it.
    return WideToCodePage(out, wide.data(), wide.size(), targetCodePage);
}

const char* AnsiToUtf8(std::string& out, const char* source, std::size_t length) {
    return CodePageToCodePage(out, source, length, CodePageDefault, CodePageUtf8);
}

const char* Utf8ToAnsi(std::string& out, const char* source, std::size_t length) {
    return CodePageToCodePage(out, source, length, CodePageUtf8, CodePageDefault);
}

const char* AnsiToCodePage(std::string& out, const char* source, std::size_t length, CodePage targetCodePage) {
    return CodePageToCodePage(out, source, length, CodePageDefault, targetCodePage);
}

const char* CodePageToAnsi(std::string& out, const char* source, std::size_t length, CodePage sourceCodePage) {
    return CodePageToCodePage(out, source, length, sourceCodePage, CodePageDefault);
}

const char* Utf8ToCodePage(std::string& out, const char* source, std::size_t length, CodePage targetCodePage) {
    return CodePageToCodePage(out, source, length, CodePageUtf8, targetCodePage);
}

const char* CodePageToUtf8(std::string& out, const char* source, std::size_t length, CodePage sourceCodePage) {
    return CodePageToCodePage(out, source, length, sourceCodePage, CodePageUtf8);
}

std::vector<std::uint8_t>& WideToCodePageBytes(std::vector<std::uint8_t>& out, const char16_t* source,
                                               std::size_t length, CodePage codePage) {
    // Unlike the string versions, a null source gives back out, emptied, rather than null.
    out.clear();
    // A first unit of NUL gives an empty result even when an explicit length is given.
    if (source == nullptr || *source == u'\0') return out;
    ConvertWideToBytes(out, source, ResolveLength(source, length), codePage);
    return out;
}

std::vector<std::uint8_t>& WideToAnsiBytes(std::vector<std::uint8_t>& out, const char16_t* source, std::size_t length) {
    return WideToCodePageBytes(out, source, length, CodePageDefault);
}

std::vector<std::uint8_t>& WideToUtf8Bytes(std::vector<std::uint8_t>& out, const char16_t* source, std::size_t length) {
    return WideToCodePageBytes(out, source, length, CodePageUtf8);
}

std::vector<std::uint8_t>& WideToAsciiBytes(std::vector<std::uint8_t>& out, const char16_t* source,
                                            std::size_t length) {
    return WideToCodePageBytes(out, source, length, CodePageAscii7);
}

}  // namespace LibTextConv
