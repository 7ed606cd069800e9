#include "lib/text/IconvCodec.h"

#include <iconv.h>
#include <bit>
#include <cerrno>
#include <cstring>

namespace LibTextConv::Detail {

namespace {

// char16_t text in memory, as iconv names it.
constexpr const char* NativeUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

constexpr char16_t ReplacementCharacter = 0xFFFD;

class IconvDescriptor {
public:
    IconvDescriptor(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
    ~IconvDescriptor() {
        if (IsOpen()) iconv_close(descriptor_);
    }
    IconvDescriptor(const IconvDescriptor&) = delete;
    IconvDescriptor& operator=(const IconvDescriptor&) = delete;

    bool IsOpen() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

    // One iconv step; a null `input` writes the sequence that returns a stateful
    // encoding (ISO-2022) to its initial shift state.
    std::size_t Step(const char** input, std::size_t* inputLeft, char** output, std::size_t* outputLeft) {
        return iconv(descriptor_, const_cast<char**>(input), inputLeft, output, outputLeft);
    }

private:
    iconv_t descriptor_;
};

constexpr std::size_t ChunkBytes = 1024;

template <typename Unit>
void PutProduced(const char* chunk, const char* end, ConverterOutput<Unit>& output) {
    for (const char* p = chunk; p < end; p += sizeof(Unit)) {
        Unit unit;
        std::memcpy(&unit, p, sizeof(Unit));
        output.Put(unit);
    }
}

// Runs `input` through the descriptor chunk by chunk, then returns a stateful
// encoding to its initial shift state. At an invalid sequence (EILSEQ) or a
// truncated one at the end (EINVAL), `onInvalid(output, error, inputLeft)` puts a
// replacement and returns how many input bytes to skip. False on any other failure.
template <typename Unit, typename OnInvalid>
bool Pump(IconvDescriptor& descriptor, const char* input, std::size_t inputLeft, ConverterOutput<Unit>& output,
          OnInvalid onInvalid) {
    alignas(char32_t) char chunk[ChunkBytes];
    bool flushing = false;
    for (;;) {
        char* produced = chunk;
        std::size_t room = sizeof(chunk);
        const std::size_t result = flushing ? descriptor.Step(nullptr, nullptr, &produced, &room)
                                            : descriptor.Step(&input, &inputLeft, &produced, &room);
        const int error = errno;
        PutProduced(chunk, produced, output);
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing) return true;
            flushing = inputLeft == 0;
            continue;
        }
        if (error == E2BIG) continue;
        if (flushing || (error != EILSEQ && error != EINVAL)) return false;
        const std::size_t skip = onInvalid(output, error, inputLeft);
        input += skip;
        inputLeft -= skip;
        flushing = inputLeft == 0;
    }
}

}  // namespace

bool IconvToWide(const char* iconvName, const unsigned char* source, std::size_t length,
                 ConverterOutput<char16_t>& output) {
    IconvDescriptor descriptor(NativeUtf16, iconvName);
    if (!descriptor.IsOpen()) return false;
    return Pump(descriptor, reinterpret_cast<const char*>(source), length, output,
                [](ConverterOutput<char16_t>& out, int error, std::size_t inputLeft) -> std::size_t {
                    out.Put(ReplacementCharacter);
                    return error == EINVAL ? inputLeft : 1;
                });
}

bool WideToIconv(const char* iconvName, const char16_t* source, std::size_t length, ConverterOutput<char>& output) {
    IconvDescriptor descriptor(iconvName, NativeUtf16);
    if (!descriptor.IsOpen()) return false;
    return Pump(descriptor, reinterpret_cast<const char*>(source), length * sizeof(char16_t), output,
                [&descriptor](ConverterOutput<char>& out, int error, std::size_t inputLeft) -> std::size_t {
                    // The target's own question mark, through the same descriptor so
                    // that a stateful encoding stays in a valid shift state.
                    const char16_t questionMark = u'?';
                    const char* mark = reinterpret_cast<const char*>(&questionMark);
                    std::size_t markLeft = sizeof(questionMark);
                    alignas(char32_t) char chunk[16];
                    char* produced = chunk;
                    std::size_t room = sizeof(chunk);
                    if (descriptor.Step(&mark, &markLeft, &produced, &room) == static_cast<std::size_t>(-1))
                        produced = chunk;
                    if (produced == chunk)
                        out.Put('?');
                    else
                        PutProduced(chunk, produced, out);
                    return error == EINVAL ? inputLeft : sizeof(char16_t);
                });
}

}  // namespace LibTextConv::Detail
