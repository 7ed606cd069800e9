#include "response/ResponseHead.h"

#include "platform/Latin1.h"
#include "platform/TextRules.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

namespace {
constexpr std::size_t MinimumFreeBytes = 1024;

// The status code of a status line, or -1 when it has none where the relay
// expects it (after "HTTP/1.1" and white space).
template <class Char>
int StatusCode(const Char* line, std::size_t length) {
    std::size_t at = length < 8 ? length : 8;
    while (at < length && (line[at] == ' ' || line[at] == '\t'))
        ++at;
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
        if (unit != u'\n')
            text[out++] = unit;
        else if (out > 0 && text[out - 1] == u'\r')
            text[out - 1] = u'\0';
        else
            text[out++] = u'\0';
    }
    text.resize(out);
    return text;
}

ResponseLines CleanedResponseLines(const char16_t* headerText) {
    ResponseLines lines;
    const auto cleaned = [](std::u16string_view line) {
        std::u16string text(line);
        for (char16_t& unit : text)
            if (unit == u'\r') unit = u' ';
        return text;
    };
    const std::u16string_view statusLine(headerText);
    lines.statusLine = cleaned(statusLine);
    for (const char16_t* cursor = headerText + statusLine.size() + 1; *cursor;) {
        const std::u16string_view raw(cursor);
        cursor += raw.size() + 1;
        std::u16string line = cleaned(raw);
        if (!IsHttpWhiteSpace(line.front())) {
            lines.headerLines.push_back(std::move(line));
            continue;
        }
        if (lines.headerLines.empty()) continue;
        std::u16string& field = lines.headerLines.back();
        while (!field.empty() && IsHttpWhiteSpace(field.back()))
            field.pop_back();
        field.append(u" ").append(TrimmedHttpWhiteSpace(line));
    }
    return lines;
}

namespace {
// The one length a Content-Length gives: its lines may repeat it, also as a list of
// the same number (RFC 9110, section 8.6); anything else gives none.
std::optional<std::uint64_t> AnnouncedLength(const std::vector<std::u16string>& headerLines) {
    std::optional<std::uint64_t> length;
    for (const std::u16string& line : headerLines) {
        const std::size_t colon = line.find(u':');
        if (colon == std::u16string::npos || !EqualsIgnoringAsciiCase(line.substr(0, colon), u"Content-Length"))
            continue;
        std::u16string_view value = std::u16string_view(line).substr(colon + 1);
        while (true) {
            const std::size_t comma = value.find(u',');
            const std::u16string_view element = TrimmedHttpWhiteSpace(value.substr(0, comma));
            if (element.empty() || element.size() > 19) return std::nullopt;
            std::uint64_t number = 0;
            for (const char16_t c : element) {
                if (c < u'0' || c > u'9') return std::nullopt;
                number = number * 10 + static_cast<std::uint64_t>(c - u'0');
            }
            if (length && *length != number) return std::nullopt;
            length = number;
            if (comma == std::u16string_view::npos) break;
            value = value.substr(comma + 1);
        }
    }
    return length;
}
}  // namespace

BodyFraming FramingOf(std::u16string_view method, const char16_t* headerText) {
    const ResponseLines lines = CleanedResponseLines(headerText);
    const int status = StatusCode(lines.statusLine.data(), lines.statusLine.size());
    if (method == u"HEAD" || status == 204 || status == 304) return {BodyFraming::Kind::None, 0};

    // The Transfer-Encoding lines make one list in order (RFC 9110, section 5.3).
    bool transferCoded = false;
    std::u16string_view lastCoding;
    for (const std::u16string& line : lines.headerLines) {
        const std::size_t colon = line.find(u':');
        if (colon == std::u16string::npos || !EqualsIgnoringAsciiCase(line.substr(0, colon), u"Transfer-Encoding"))
            continue;
        transferCoded = true;
        std::u16string_view value = std::u16string_view(line).substr(colon + 1);
        while (!value.empty()) {
            const std::size_t comma = value.find(u',');
            const std::u16string_view element = TrimmedHttpWhiteSpace(value.substr(0, comma));
            if (!element.empty()) lastCoding = element;  // empty list elements do not count
            value = comma == std::u16string_view::npos ? std::u16string_view() : value.substr(comma + 1);
        }
    }
    // A transfer coding overrides Content-Length; one that does not end in chunked
    // leaves the close to end the body.
    if (transferCoded)
        return {EqualsIgnoringAsciiCase(lastCoding, u"chunked") ? BodyFraming::Kind::Chunked
                                                                : BodyFraming::Kind::UntilClose,
                0};
    if (const std::optional<std::uint64_t> length = AnnouncedLength(lines.headerLines))
        return {BodyFraming::Kind::Length, *length};
    return {};
}
