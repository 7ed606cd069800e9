#include "response/ResponseHead.h"

#include "platform/Latin1.h"
#include "platform/TextRules.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {
constexpr std::size_t MinimumFreeBytes = 1024;

// The status code of a status line, or -1 when it has none where the relay
// expects it (after "HTTP/1.1" and white space).
int StatusCode(const std::uint8_t* line, std::size_t length) {
    std::size_t at = length < 8 ? length : 8;
    while (at < length && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (length - at < 3) return -1;
    int code = 0;
    for (std::size_t i = at; i < at + 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return -1;
        code = code * 10 + (line[i] - '0');
    }
    if (length - at > 3 && line[at + 3] != ' ' && line[at + 3] != '\t' && line[at + 3] != '\r') return -1;
    return code;
}

// 1xx answers other than 101 precede the final answer to the same request
// (RFC 9110, section 15.2); a CGI response cannot carry them.
bool IsInterim(const std::uint8_t* head, std::size_t headLength) {
    const void* lineEnd = std::memchr(head, '\n', headLength);
    const std::size_t length = lineEnd ? static_cast<const std::uint8_t*>(lineEnd) - head : headLength;
    const int code = StatusCode(head, length);
    return code >= 100 && code <= 199 && code != 101;
}
}  // namespace

HeadScan ScanResponseHead(std::span<const std::uint8_t> bytes, std::size_t& lineStart) {
    while (lineStart < bytes.size()) {
        const std::uint8_t* from = bytes.data() + lineStart;
        const void* found = std::memchr(from, '\n', bytes.size() - lineStart);
        if (!found) return {};
        const std::size_t lineFeed = static_cast<const std::uint8_t*>(found) - bytes.data();
        const std::size_t lineLength = lineFeed - lineStart;
        if (std::memchr(from, '\0', lineLength)) return {HeadScan::Kind::Malformed, 0};
        lineStart = lineFeed + 1;
        if (lineLength == 0 || (lineLength == 1 && *from == '\r')) {
            const HeadScan::Kind kind =
                IsInterim(bytes.data(), lineStart) ? HeadScan::Kind::Interim : HeadScan::Kind::Final;
            return {kind, lineStart};
        }
    }
    return {};
}

ReceivedHeaderPart ReceiveHeaderPart(ByteSource& source, std::vector<std::uint8_t>& buffer, std::size_t& received) {
    using Outcome = ReceivedHeaderPart::Outcome;
    std::size_t lineStart = 0;
    std::size_t interimBytes = 0;  // dropped already, but counted: 1xx answers may not go on without end
    for (;;) {
        const HeadScan scan = ScanResponseHead(std::span(buffer.data(), received), lineStart);
        if (scan.kind == HeadScan::Kind::Final) {
            if (interimBytes + scan.end > LargestHeaderPart) return {Outcome::TooLarge};
            return {Outcome::Whole, scan.end};
        }
        if (scan.kind == HeadScan::Kind::Malformed) return {Outcome::Ended};
        if (scan.kind == HeadScan::Kind::Interim) {
            // The final answer follows; part of it may have come in the same receive.
            interimBytes += scan.end;
            std::memmove(buffer.data(), buffer.data() + scan.end, received - scan.end);
            received -= scan.end;
            lineStart = 0;
            continue;
        }
        if (interimBytes + received > LargestHeaderPart) return {Outcome::TooLarge};
        if (buffer.size() - received < MinimumFreeBytes) {
            // reserve() first: resize() alone may double the capacity past the bound.
            const std::size_t larger = std::min(buffer.size() * 2, LargestHeaderPart + MinimumFreeBytes);
            buffer.reserve(larger);
            buffer.resize(larger);
        }
        const std::ptrdiff_t count = source.Receive(buffer.data() + received, buffer.size() - received);
        if (count <= 0) return {Outcome::Ended};
        received += static_cast<std::size_t>(count);
    }
}

std::u16string ResponseHeaderText(std::span<const std::uint8_t> headerPart) {
    // Converted once, then the line ends are folded in place: a large header part
    // is not held a second time.
    std::u16string text =
        Latin1ToWide(std::string_view(reinterpret_cast<const char*>(headerPart.data()), headerPart.size()));
    std::size_t out = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (unit != u'\n') text[out++] = unit;
        else if (out > 0 && text[out - 1] == u'\r') text[out - 1] = u'\0';
        else text[out++] = u'\0';
    }
    text.resize(out);
    return text;
}

bool LastCodingIsChunked(const std::u16string& headerText) {
    std::u16string_view lastCoding;
    std::size_t lineStart = headerText.find(u'\0');  // the status line is no header line
    while (lineStart != std::u16string::npos && ++lineStart < headerText.size()) {
        const std::size_t lineEnd = headerText.find(u'\0', lineStart);
        const std::u16string_view line = std::u16string_view(headerText).substr(
            lineStart, (lineEnd == std::u16string::npos ? headerText.size() : lineEnd) - lineStart);
        if (line.empty()) break;
        const std::size_t colon = line.find(u':');
        if (colon != std::u16string_view::npos && EqualsIgnoringAsciiCase(line.substr(0, colon), u"Transfer-Encoding")) {
            std::u16string_view value = line.substr(colon + 1);
            while (!value.empty()) {
                const std::size_t comma = value.find(u',');
                const std::u16string_view element = TrimmedHttpWhiteSpace(value.substr(0, comma));
                if (!element.empty()) lastCoding = element;  // empty list elements do not count
                value = comma == std::u16string_view::npos ? std::u16string_view() : value.substr(comma + 1);
            }
        }
        lineStart = lineEnd;
    }
    return EqualsIgnoringAsciiCase(lastCoding, u"chunked");
}
