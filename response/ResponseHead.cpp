#include "response/ResponseHead.h"

#include "platform/Latin1.h"
#include "platform/TextRules.h"

#include <cstring>
#include <new>
#include <string_view>

namespace {
constexpr std::size_t MinimumFreeBytes = 1024;
// The header phase counts its bytes in a signed 32-bit value; a header part that
// would need more is treated as exhausted memory.
constexpr std::size_t LargestHeaderBuffer = std::size_t{1} << 30;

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

std::size_t ReceiveHeaderPart(ByteSource& source, std::vector<std::uint8_t>& buffer, std::size_t& received) {
    std::size_t lineStart = 0;
    for (;;) {
        const HeadScan scan = ScanResponseHead(std::span(buffer.data(), received), lineStart);
        if (scan.kind == HeadScan::Kind::Final) return scan.end;
        if (scan.kind == HeadScan::Kind::Malformed) return 0;
        if (scan.kind == HeadScan::Kind::Interim) {
            // The final answer follows; part of it may have come in the same receive.
            std::memmove(buffer.data(), buffer.data() + scan.end, received - scan.end);
            received -= scan.end;
            lineStart = 0;
            continue;
        }
        if (buffer.size() - received < MinimumFreeBytes) {
            if (buffer.size() >= LargestHeaderBuffer) throw std::bad_alloc();
            buffer.resize(buffer.size() * 2);
        }
        const std::ptrdiff_t count = source.Receive(buffer.data() + received, buffer.size() - received);
        if (count <= 0) return 0;
        received += static_cast<std::size_t>(count);
    }
}

std::u16string ResponseHeaderText(std::span<const std::uint8_t> headerPart) {
    std::string bytes;
    bytes.reserve(headerPart.size());
    for (const std::uint8_t byte : headerPart) {
        if (byte != '\n') bytes.push_back(static_cast<char>(byte));
        else if (!bytes.empty() && bytes.back() == '\r') bytes.back() = '\0';
        else bytes.push_back('\0');
    }
    return Latin1ToWide(bytes);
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
