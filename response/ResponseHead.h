#pragma once
// The server's header part, from received bytes: where it ends, which answer is
// final, and how its body is framed.
#include "platform/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// The most a server's header part may take, interim answers before it included:
// memory must not follow whatever the server sends.
inline constexpr std::size_t LargestHeaderPart = std::size_t{1} << 20;
inline constexpr char16_t HeaderPartTooLargeText[] = u"Header part from Tessarant exceeds 1 MiB.";

struct ReceivedHeaderPart {
    enum class Outcome {
        Whole,     // `end` is the offset just after the final answer's blank line
        Ended,     // the connection ended or the header part is malformed first
        TooLarge,  // more than LargestHeaderPart bytes without the final blank line
    };
    Outcome outcome = Outcome::Ended;
    std::size_t end = 0;
};

// Receives into `buffer` until the final answer's header part is whole. Interim
// answers are dropped from the buffer; `received` counts what the buffer holds,
// body bytes included. The buffer grows to LargestHeaderPart and a little more
// at most.
ReceivedHeaderPart ReceiveHeaderPart(ByteSource& source, std::vector<std::uint8_t>& buffer, std::size_t& received);

// The relay's form: each line end (LF, and a CR just before it) becomes one NUL.
std::u16string ResponseHeaderText(std::span<const std::uint8_t> headerPart);

// The status line and header lines of a response header text in the form a proxy
// may pass them on: a bare CR becomes a space (RFC 9112, section 2.2), and an
// obs-fold continuation line is joined to the line before it with one space
// (section 5.2). A continuation right after the status line has no field to
// belong to and is dropped.
struct ResponseLines {
    std::u16string statusLine;
    std::vector<std::u16string> headerLines;
};
ResponseLines CleanedResponseLines(const char16_t* headerText);

// How the body of the final answer ends (RFC 9112, section 6.3).
struct BodyFraming {
    enum class Kind {
        None,        // an answer to HEAD, a 204 or a 304: no body, whatever the header says
        Chunked,     // the last transfer coding is chunked: the last chunk ends it
        Length,      // Content-Length: after `length` bytes
        UntilClose,  // anything else: when the server closes
    };
    Kind kind = Kind::UntilClose;
    std::uint64_t length = 0;
};
// `method` is the request's; `headerText` the response header text.
BodyFraming FramingOf(std::u16string_view method, const char16_t* headerText);
