/*
 * Routes each conversion by code page: CodePageDefault goes to the built-in Latin-1 codec,
 * CodePageUtf8 to the built-in UTF-8 codec, and any other number goes to iconv under the name the
 * iconv table gives it. Both directions have the same shape. ConverterOutput does the bookkeeping:
 * with a null destination it only counts, so the same call also serves as the measuring pass.
 */
#include "lib/text/CodePageConverter.h"

#include "lib/text/IconvCodePages.h"
#include "lib/text/IconvCodec.h"
#include "lib/text/Latin1Codec.h"
#include "lib/text/Utf8Codec.h"

namespace LibTextConv::Detail {

int MultiByteToWide(CodePage codePage, const char* source, int length, char16_t* destination, int capacity) {
    // A null source, a negative length or a negative capacity gives 0, the same result as a
    // failure.
    if (source == nullptr || length < 0 || capacity < 0) return 0;
    const auto bytes = reinterpret_cast<const unsigned char*>(source);
    ConverterOutput<char16_t> output(destination, static_cast<std::size_t>(capacity));
    switch (codePage) {
        case CodePageDefault: Latin1ToWide(bytes, static_cast<std::size_t>(length), output); return output.Result();
        case CodePageUtf8: Utf8ToWideUnits(bytes, static_cast<std::size_t>(length), output); return output.Result();
        default: break;
    }
    const char* iconvName = IconvNameForCodePage(codePage);
    // A number missing from the table, or an iconv failure, gives 0 even when some units have
    // already reached the destination.
    if (iconvName == nullptr || !IconvToWide(iconvName, bytes, static_cast<std::size_t>(length), output)) return 0;
    return output.Result();
}

int WideToMultiByte(CodePage codePage, const char16_t* source, int length, char* destination, int capacity) {
    if (source == nullptr || length < 0 || capacity < 0) return 0;
    ConverterOutput<char> output(destination, static_cast<std::size_t>(capacity));
    switch (codePage) {
        case CodePageDefault: WideToLatin1(source, static_cast<std::size_t>(length), output); return output.Result();
        case CodePageUtf8: WideToUtf8Units(source, static_cast<std::size_t>(length), output); return output.Result();
        default: break;
    }
    const char* iconvName = IconvNameForCodePage(codePage);
    if (iconvName == nullptr || !WideToIconv(iconvName, source, static_cast<std::size_t>(length), output)) return 0;
    return output.Result();
}

}  // namespace LibTextConv::Detail
