/*
 * Splits a header line at its first ": " into a name and a value, both of them views into the
 * caller's line.
 */
#include "lib/httpproto/AHeaders.h"

namespace LibHttpProto {

MissingSeparatorException::MissingSeparatorException()
    : std::runtime_error("LibHttpProto::AHeaders::SplitHeader(): Failed to locate separator \":\"") {}

std::pair<std::u16string_view, std::u16string_view> AHeaders::SplitHeader(std::u16string_view line) {
    const std::size_t separator = line.find(u": ");
    if (separator == std::u16string_view::npos) throw MissingSeparatorException();
    // Both separator units are skipped, so "A: b: c" gives "A" and "b: c".
    return {line.substr(0, separator), line.substr(separator + 2)};
}

}  // namespace LibHttpProto
