/*
 * Converts byte buffers of unknown encoding. DetectEncoding picks UTF-16 LE, UTF-16 BE, UTF-8 or
 * CodePageDefault; UTF-16 is decoded here unit by unit, and everything else goes through the
 * code-page functions. Each entry point returns null for a null source without touching out;
 * otherwise it resolves WholeText, clears out and returns out's buffer.
 */
#include "lib/text/TextConv.h"

namespace LibTextConv {

namespace {

struct ByteSource {
    const char* bytes;
    std::size_t length;
};

// WholeText stands for the bytes before the first NUL here too.
ByteSource Resolve(const void* source, std::size_t length) {
    const auto bytes = static_cast<const char*>(source);
    return {bytes, length == WholeText ? TextLength(bytes) : length};
}

bool IsUtf16CodePage(int codePage) { return codePage == CodePageUtf16LE || codePage == CodePageUtf16BE; }

// UTF-16 bytes in the given order to units, without a leading byte order mark; an
// odd last byte is not part of any unit.
void Utf16BytesToWide(std::u16string& out, ByteSource source, bool bigEndian) {
    const auto bytes = reinterpret_cast<const unsigned char*>(source.bytes);
    const auto unitAt = [&](std::size_t index) {
        const unsigned first = bytes[2 * index];
        const unsigned second = bytes[2 * index + 1];
        return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    // An odd length drops the last byte: five bytes give two units, and the fifth byte is ignored.
    const std::size_t units = source.length / 2;
    // A leading U+FEFF, read in the detected byte order, is dropped: the little-endian bytes FF FE
    // 41 00 give the units FEFF and 0041, so the result is just "A".
    const std::size_t start = units > 0 && unitAt(0) == 0xFEFF ? 1 : 0;
    out.resize(units - start);
    for (std::size_t i = start; i < units; ++i)
        out[i - start] = unitAt(i);
}

ByteSource WithoutUtf8Signature(ByteSource source) {
    const auto bytes = reinterpret_cast<const unsigned char*>(source.bytes);
    // Shorter input, or any other leading bytes, comes back unchanged.
    if (source.length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return {source.bytes + 3, source.length - 3};
    return source;
}

}  // namespace

const char16_t* BytesToWide(std::u16string& out, const void* source, std::size_t length) {
    if (source == nullptr) return nullptr;
    const ByteSource bytes = Resolve(source, length);
    out.clear();
    // An empty buffer gives an empty string without running detection.
    if (bytes.length == 0) return out.c_str();
    const int encoding = DetectEncoding(bytes.bytes, bytes.length);
    if (IsUtf16CodePage(encoding)) {
        Utf16BytesToWide(out, bytes, encoding == CodePageUtf16BE);
        return out.c_str();
    }
    // The UTF-8 signature is stripped only when detection chose UTF-8; for CodePageDefault the
    // bytes pass on as they are.
    const ByteSource text = encoding == CodePageUtf8 ? WithoutUtf8Signature(bytes) : bytes;
    return CodePageToWide(out, text.bytes, text.length, static_cast<CodePage>(encoding));
}

const char32_t* BytesToUtf32(std::u32string& out, const void* source, std::size_t length) {
    if (source == nullptr) return nullptr;
    std::u16string wide;
    // The intermediate UTF-16 string is local; only out is handed back, filled by WideToUtf32.
    BytesToWide(wide, source, length);
    return WideToUtf32(out, wide.data(), wide.size());
}

const char* BytesToNarrow(std::string& out, const void* source, std::size_t length, CodePage targetCodePage) {
    if (source == nullptr) return nullptr;
    const ByteSource bytes = Resolve(source, length);
    out.clear();
    if (bytes.length == 0) return out.c_str();
    const int encoding = DetectEncoding(bytes.bytes, bytes.length);
    if (IsUtf16CodePage(encoding)) {
        std::u16string wide;
        Utf16BytesToWide(wide, bytes, encoding == CodePageUtf16BE);
        return WideToCodePage(out, wide.data(), wide.size(), targetCodePage);
    }
    // When the detected code page is already the target, the bytes are copied unchanged, including
    // any UTF-8 signature.
    if (static_cast<CodePage>(encoding) == targetCodePage) {
        out.assign(bytes.bytes, bytes.length);
        return out.c_str();
    }
    // A UTF-8 byte order mark is converted along with the text here.
    return CodePageToCodePage(out, bytes.bytes, bytes.length, static_cast<CodePage>(encoding), targetCodePage);
}

const char* BytesToAnsi(std::string& out, const void* source, std::size_t length) {
    return BytesToNarrow(out, source, length, CodePageDefault);
}

const char* BytesToUtf8(std::string& out, const void* source, std::size_t length) {
    return BytesToNarrow(out, source, length, CodePageUtf8);
}

}  // namespace LibTextConv
