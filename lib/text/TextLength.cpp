/*
 * Counts the units before the first NUL in 8-, 16- and 32-bit text through one template that gives
 * 0 for a null pointer.
 */
#include "lib/text/TextConv.h"

#include <string_view>

namespace LibTextConv {

namespace {

template <typename Unit>
std::size_t LengthOf(const Unit* text) {
    return text == nullptr ? 0 : std::char_traits<Unit>::length(text);
}

}  // namespace

std::size_t TextLength(const char* text) { return LengthOf(text); }
std::size_t TextLength(const char16_t* text) { return LengthOf(text); }
std::size_t TextLength(const char32_t* text) { return LengthOf(text); }

}  // namespace LibTextConv
