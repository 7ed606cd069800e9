#pragma once
// The server's header part, from received bytes: where it ends, which answer is
// final, and how its body is framed.
#include "platform/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Looks for the blank line that ends a header part in `bytes`, resuming at
// `lineStart` (0 for a new header part; updated, so each byte is looked at once).
struct HeadScan {
    enum class Kind {
        NeedMore,   // no blank line yet
        Interim,    // a 1xx answer (101 excepted) ends at `end`; the final one follows
        Final,      // the final answer's header part ends at `end`
        Malformed,  // a NUL inside a line: the header part can never complete
    };
    Kind kind = Kind::NeedMore;
    std::size_t end = 0;
};
HeadScan ScanResponseHead(std::span<const std::uint8_t> bytes, std::size_t& lineStart);

// Receives into `buffer` until the final answer's header part is whole and returns
// the offset just after its blank line, or 0 when the connection ends or the
// header part is malformed first. Interim answers are dropped from the buffer;
// `received` counts what the buffer holds, body bytes included.
std::size_t ReceiveHeaderPart(ByteSource& source, std::vector<std::uint8_t>& buffer, std::size_t& received);

// The relay's form: each line end (LF, and a CR just before it) becomes one NUL.
std::u16string ResponseHeaderText(std::span<const std::uint8_t> headerPart);

// The header lines' Transfer-Encoding values make one list in order (RFC 9110,
// section 5.3); the body is chunked when its last coding is (RFC 9112, section 6.3).
bool LastCodingIsChunked(const std::u16string& headerText);
