// The request model completed from a CGI environment and body: what passes the
// client-input rules is safe to send. Nothing sent breaks a line, the framing line
// tells the body's real length, and a REST path stays under the service path
// however the server decodes it.
//
// Input: environment entries each ended by NUL, an empty entry, then the body.
#include "FuzzSupport.h"

#include "platform/Latin1.h"
#include "platform/TextRules.h"
#include "request/GatewayRequest.h"
#include "request/UpstreamRequest.h"
#include "upstream/ProofAttribute.h"
#include "upstream/SocketRequest.h"
#include "upstream/UpstreamHeaders.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
// Returns the value of one hex digit in either case, or -1 for anything else.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The path as a server resolves it: percent-decoded once, "\" taken for "/" as some
// servers do, then dot segments removed (RFC 3986, section 5.2.4).
std::u16string ResolvedPath(std::u16string_view path) {
    std::u16string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char16_t c = path[i];
        // Only a complete escape is decoded: %2e becomes ".", while a % without two hex digits
        // after it stays as it is.
        if (c == u'%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 && HexValue(path[i + 2]) >= 0) {
            c = static_cast<char16_t>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
            i += 2;
        }
        // A backslash, whether literal or decoded from %5C, also separates segments, so "..%5C"
        // resolves like "../".
        decoded.push_back(c == u'\\' ? u'/' : c);
    }
    std::u16string_view input = decoded;
    std::u16string output;
    const auto dropLastSegment = [&] {
        const std::size_t slash = output.rfind(u'/');
        // Cuts from the last "/" onward, or empties the output when it holds no "/": "/a/b"
        // becomes "/a".
        output.erase(slash == std::u16string::npos ? 0 : slash);
    };
    // Each branch removes at least one unit from the input, so the loop always ends.
    while (!input.empty()) {
        if (input.starts_with(u"../"))
            input.remove_prefix(3);
        else if (input.starts_with(u"./"))
            input.remove_prefix(2);
        else if (input.starts_with(u"/./"))
            input.remove_prefix(2);
        else if (input == u"/.")
            input = u"/";
        else if (input.starts_with(u"/../")) {
            // Drops "/.." but keeps the "/" that follows it, then removes the segment before it:
            // "/a/b/../c" gives "/a/c".
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == u"/..") {
            input = u"/";
            dropLastSegment();
        } else if (input == u"." || input == u"..")
            input = {};
        else {
            // Searching from index 1 takes a leading "/" together with its segment: from "/a/b" it
            // appends "/a" and leaves "/b".
            const std::size_t next = input.find(u'/', 1);
            output.append(input.substr(0, next));
            input = next == std::u16string_view::npos ? std::u16string_view() : input.substr(next);
        }
    }
    return output;
}

// Cuts the target at the first "?" or "#", leaving only the path.
std::u16string PathPart(std::u16string_view target) {
    return std::u16string(target.substr(0, target.find_first_of(u"?#")));
}

std::optional<std::u16string_view> Variable(const EnvironmentBlock& environment, std::u16string_view name) {
    return LookupCgiVariable(&environment, name);
}

// Rebuilds the header block and the request head from the completed request, then checks the head
// line by line.
void CheckHead(const GatewayRequest& request, const UpstreamRequest& upstream) {
    std::vector<std::uint8_t> proofConstant;
    // The proof constant is decoded only when Digest authorization is forwarded; otherwise it
    // stays empty.
    if (ForwardsDigestAuthorization(request.environment)) {
        const std::optional<std::vector<std::uint8_t>> decoded = DecodedProofConstant(request.proofConstant);
        if (!decoded) return;  // the socket road answers 500 before it sends anything
        proofConstant = *decoded;
    }
    DiagnosticLog log;
    std::u16string block;
    try {
        block = BuildUpstreamHeaders(log, request.environment, upstream.extraHeaders, upstream.target,
                                     upstream.publicEndpoint, true, upstream.secure, proofConstant);
    } catch (const DigestError&) {
        return;  // a Digest header whose proof cannot be made stops the request
    }
    const std::string head = RequestHead(upstream, block);
    const std::u16string wideHead = Latin1ToWide(head);
    FUZZ_CHECK(wideHead.ends_with(u"\r\n\r\n"), "the request head has no blank line at its end");
    std::vector<std::u16string_view> lines;
    // The final CR LF is cut off, so every line but the closing empty one must end with its own CR
    // LF and hold no other break.
    FUZZ_CHECK(SplitCrLfLines(std::u16string_view(wideHead).substr(0, wideHead.size() - 2), lines),
               "a line of the request head holds CR, LF or NUL");
    // The first line must be exactly the method, the target and the version joined by single
    // spaces.
    FUZZ_CHECK(lines.front() == upstream.method + u" " + upstream.target + u" HTTP/1.1", "another request line");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body;
    const EnvironmentBlock environment =
        HostEnvironment(SplitEnvironment(std::string_view(reinterpret_cast<const char*>(data), size), body));
    // Seeded from the whole input, so a saved input replays the same read lengths.
    SplitPoints split(std::string_view(reinterpret_cast<const char*>(data), size));

    const GatewayRequest request(GatewaySettings{}, &environment);
    std::size_t delivered = 0;
    // Hands the body out in pieces of 1 up to what is left, never more than room, then 0 once
    // everything is delivered; a 10-byte body may arrive as 3, 1 and 6.
    const BodyReader readBody = [&](void* buffer, std::size_t room) -> std::size_t {
        if (delivered == body.size() || room == 0) return 0;
        const std::size_t length = std::min(room, split.Next(body.size() - delivered));
        std::memcpy(buffer, body.data() + delivered, length);
        delivered += length;
        return length;
    };
    UpstreamRequest upstream;
    // A refused request must answer with 400, 413 or 500, and nothing more is checked for it.
    if (const std::optional<ForwardError> error = CompleteRequest(request, readBody, upstream)) {
        FUZZ_CHECK(error->status == 400 || error->status == 413 || error->status == 500,
                   "a refused request answers with another status");
        return 0;
    }

    FUZZ_CHECK(!HoldsLineBreakOrNul(upstream.method), "the method holds CR, LF or NUL");
    FUZZ_CHECK(!HoldsLineBreakOrNul(upstream.target), "the target holds CR, LF or NUL");
    FUZZ_CHECK(!upstream.target.empty(), "an empty request target");
    std::vector<std::u16string_view> lines;
    // Every extra header must be a CR LF line; an empty block gives no lines and passes.
    FUZZ_CHECK(SplitCrLfLines(upstream.extraHeaders, lines), "a framing line holds CR, LF or NUL");

    if (!upstream.isPost) {
        FUZZ_CHECK(lines.empty() && upstream.body.empty(), "a body or framing lines without POST");
    } else {
        // Without a usable CONTENT_LENGTH, the whole rest of the input is the expected body.
        std::string_view expected = body;
        const auto contentLength = Variable(environment, u"CONTENT_LENGTH");
        if (contentLength && !contentLength->empty()) {
            std::size_t length = 0;
            for (const char16_t c : *contentLength)
                length = std::min<std::size_t>(length * 10 + (c - u'0'), 1u << 30);
            expected = body.substr(0, length);
        }
        FUZZ_CHECK(
            std::string_view(reinterpret_cast<const char*>(upstream.body.data()), upstream.body.size()) == expected,
            "the body is not the bytes the client sent");
        // The last framing line must state the body's actual length in decimal.
        FUZZ_CHECK(!lines.empty() && lines.back() == u"Content-Length: " + DecimalText(upstream.body.size()),
                   "Content-Length is not the body's length");
        const auto contentType = Variable(environment, u"CONTENT_TYPE");
        // There must be one Content-Length line, plus one Content-Type line only when CONTENT_TYPE
        // is set, even if it is empty.
        FUZZ_CHECK(lines.size() == (contentType ? 2u : 1u), "framing lines other than Content-Type and Content-Length");
    }

    if (request.isRest) {
        // The REST path the client asked for, taken from the REST_REQUEST_URI parameter of the
        // query string.
        const std::u16string restPath =
            QueryParameterValue(*Variable(environment, u"QUERY_STRING"), u"REST_REQUEST_URI");
        const std::u16string servicePath =
            ResolvedPath(PathPart(upstream.target.substr(0, upstream.target.size() - restPath.size())));
        const std::u16string resolved = ResolvedPath(PathPart(upstream.target));
        // The resolved target must equal the service path or go on from it at a segment boundary:
        // under "/svc", "/svc/x" passes but "/svcx" fails.
        FUZZ_CHECK(resolved == servicePath || (resolved.starts_with(servicePath) &&
                                               (servicePath.ends_with(u'/') || resolved[servicePath.size()] == u'/')),
                   "a REST target leaves the service path");
    }

    CheckHead(request, upstream);
    return 0;
}
