/*
 * Steps over UTF-16 and UTF-8 characters, classifies surrogates and makes terminated copies of
 * wide text; the steppers share the surrogate and continuation-byte tests.
 */
#include "lib/text/TextConv.h"

namespace LibTextConv {

namespace {

bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

int SurrogateKind(char16_t unit) {
    // Masking keeps the top six bits, so a whole surrogate block maps to one case; for example,
    // 0xDE00 & 0xFC00 = 0xDC00 gives 2.
    switch (unit & 0xFC00) {
        case 0xD800: return 1;
        case 0xDC00: return 2;
        default: return 0;
    }
}

const char16_t* NextUtf16(const char16_t* position) {
    if (position == nullptr) return nullptr;
    // A high surrogate takes the unit after it along, but never the terminator:
    // stepping over it would run off the end of the text.
    if (SurrogateKind(position[0]) == 1 && position[1] != u'\0') return position + 2;
    return position + 1;
}

const char* NextUtf8(const char* position) {
    if (position == nullptr || *position == '\0') return nullptr;
    if (static_cast<unsigned char>(*position) < 0x80) return position + 1;
    // A lead byte, or a stray continuation byte, moves past every continuation byte after it;
    // stopping at NUL keeps a truncated sequence inside the text.
    const char* next = position + 1;
    while (*next != '\0' && IsUtf8Continuation(*next))
        ++next;
    return next;
}

const char* PrevUtf8(const char* begin, const char* position) {
    if (begin == nullptr || position == nullptr || position <= begin) return nullptr;
    const char* previous = position - 1;
    if (static_cast<unsigned char>(*previous) < 0x80) return previous;
    // Text made only of continuation bytes back to begin gives null.
    for (;;) {
        if (!IsUtf8Continuation(*previous)) return previous;
        if (previous == begin) return nullptr;
        --previous;
    }
}

const char16_t* TerminatedWide(std::u16string& out, const char16_t* source, std::size_t length) {
    // The result points either into source or into out, so it stays valid only as long as
    // whichever one it came from.
    if (source == nullptr || length == WholeText || source[length] == u'\0') return source;
    out.assign(source, length);
    return out.c_str();
}

}  // namespace LibTextConv
