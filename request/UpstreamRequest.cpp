#include "request/UpstreamRequest.h"

#include "log/DiagnosticLog.h"
#include "platform/TextRules.h"
#include "platform/UrlParser.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// The body is held whole and its length travels as a signed 32-bit number.
constexpr std::size_t kMaxBodySize = std::numeric_limits<std::int32_t>::max();
// Read step when the length is not known beforehand.
constexpr std::size_t kUnknownLengthStep = 30000;
// Read step when it is: a client may announce more than it sends, so memory grows
// with what arrives, not with what was promised.
constexpr std::size_t kKnownLengthStep = 65536;

// A CR or LF would end the request line or a header line early and let a client
// write lines of its own into the upstream request; a NUL cuts it short.
bool HoldsLineBreakOrNul(std::u16string_view text) {
    return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

std::optional<ForwardError> RefusedClientText(const EnvironmentBlock* environment, std::u16string_view method,
                                              std::u16string_view query) {
    if (HoldsLineBreakOrNul(method))
        return ClientError(u"Invalid request: the method holds a line break or NUL character.\r\n");
    if (HoldsLineBreakOrNul(query))
        return ClientError(u"Invalid request: the query string holds a line break or NUL character.\r\n");
    if (!environment) return std::nullopt;
    for (const std::u16string& entry : *environment) {
        if (entry.starts_with(u"HTTP_") && HoldsLineBreakOrNul(entry))
            return ClientError(u"Invalid request: a header holds a line break or NUL character.\r\n");
    }
    return std::nullopt;
}

// The path as a server that decodes escapes and takes "\" for "/" would see it.
std::u16string PathAsServerSeesIt(std::u16string_view path) {
    std::u16string seen;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char16_t c = path[i];
        if (c == u'%' && i + 2 < path.size() && HexDigitValue(path[i + 1]) >= 0 && HexDigitValue(path[i + 2]) >= 0) {
            c = static_cast<char16_t>(HexDigitValue(path[i + 1]) * 16 + HexDigitValue(path[i + 2]));
            i += 2;
        }
        seen.push_back(c == u'\\' ? u'/' : c);
    }
    return seen;
}

// The REST path is appended to the service path: a dot segment would climb out
// of it to any other resource of the server.
bool StaysInServicePath(std::u16string_view restPath) {
    if (restPath.empty()) return true;
    // The whole value is checked, query included, with "?" and "#" ending a segment
    // as "/" does: a server that resolves dot segments before it splits off the
    // query must not be led out either.
    const std::u16string seen = PathAsServerSeesIt(restPath);
    if (!seen.starts_with(u'/')) return false;
    std::size_t start = 1;
    while (true) {
        const std::size_t end = seen.find_first_of(u"/?#", start);
        const std::u16string_view segment =
            std::u16string_view(seen).substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (segment == u"." || segment == u"..") return false;
        if (end == std::u16string::npos) return true;
        start = end + 1;
    }
}

// CONTENT_LENGTH as a plain decimal number; nullopt when it is anything else.
std::optional<std::uint64_t> PlainDecimal(std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        if (value <= kMaxBodySize) value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    return value;
}

ForwardError IncompleteBody(std::uint64_t received, std::uint64_t announced) {
    return ClientError(u"Incomplete request body: " + DecimalText(received) + u" of " + DecimalText(announced) +
                       u" bytes received.\r\n");
}

ForwardError TooLarge() {
    return ForwardError{u"Request body too large: more than " + DecimalText(kMaxBodySize) + u" bytes.\r\n", 413};
}

// Reads the body: `expected` bytes when the length is known, else to the end of input.
std::optional<ForwardError> ReadBody(std::vector<std::uint8_t>& body, std::optional<std::uint64_t> expected,
                                     const BodyReader& readBody) {
    body.clear();
    try {
        if (expected) {
            if (*expected > kMaxBodySize) return TooLarge();
            std::size_t count = 0;
            // A pipe hands over what it has: one read may return far less than asked.
            while (count < *expected) {
                const std::size_t step = std::min<std::size_t>(*expected - count, kKnownLengthStep);
                body.resize(count + step);
                const std::size_t delivered = readBody(body.data() + count, step);
                if (delivered == 0) break;
                count += delivered;
            }
            body.resize(count);
            if (count < *expected) return IncompleteBody(count, *expected);
            return std::nullopt;
        }
        std::size_t count = 0;
        while (true) {
            if (count >= kMaxBodySize) {
                body.clear();
                return TooLarge();
            }
            const std::size_t step = std::min(kUnknownLengthStep, kMaxBodySize - count);
            body.resize(count + step);
            const std::size_t delivered = readBody(body.data() + count, step);
            if (delivered == 0) break;
            count += delivered;
        }
        body.resize(count);
        return std::nullopt;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {}
    body.clear();
    body.shrink_to_fit();
    return ForwardError{u"Request body too large: not enough memory to hold it.\r\n", 413};
}

// The client's part of the request: method, target, REST confinement, body.
std::optional<ForwardError> CompleteFromClient(const GatewayRequest& request, const std::u16string& serverPath,
                                               const BodyReader& readBody, bool streamBody, UpstreamRequest& upstream) {
    const EnvironmentBlock* environment = request.environment;
    upstream.method = std::u16string(LookupCgiVariable(environment, u"REQUEST_METHOD", u"GET"));
    upstream.isPost = upstream.method == u"POST";
    upstream.target = std::u16string(LookupCgiVariable(environment, u"QUERY_STRING", u""));
    if (auto refused = RefusedClientText(environment, upstream.method, upstream.target)) return refused;

    if (!request.pathInfo.empty()) {
        // The path after the program's name names the resource under the service
        // path; the query, if any, goes with it.
        if (!StaysInServicePath(request.pathInfo)) {
            return ClientError(
                u"Invalid path after the program's name: it must not hold \".\" or \"..\" segments.\r\n");
        }
        std::u16string_view base = serverPath;
        if (base.ends_with(u'/')) base.remove_suffix(1);
        upstream.publicEndpoint.path += request.pathInfo;
        const std::u16string query = upstream.target;
        upstream.target = std::u16string(base) + request.pathInfo;
        if (!query.empty()) upstream.target += u"?" + query;
    } else if (!request.isRest) {
        upstream.target = serverPath + u"?" + upstream.target;
    } else {
        const std::u16string restPath = QueryParameterValue(upstream.target, u"REST_REQUEST_URI");
        if (!StaysInServicePath(restPath)) {
            return ClientError(
                u"Invalid REST_REQUEST_URI: the path must begin with \"/\" and must not hold \".\" or \"..\" "
                u"segments.\r\n");
        }
        // A request target holds no fragment (RFC 9112, section 3.2): a server that
        // does not stop at a raw "#" would resolve what follows it as path.
        if (restPath.find(u'#') != std::u16string::npos)
            return ClientError(u"Invalid REST_REQUEST_URI: the path must not hold \"#\".\r\n");
        std::u16string_view base = serverPath;
        if (base.ends_with(u'/')) base.remove_suffix(1);
        upstream.publicEndpoint.path += restPath;
        upstream.target = std::u16string(base) + restPath;
        // A server path of "/" (an address with no path of its own before "?" or
        // "#") and an empty REST path leave nothing; a request target is never
        // empty (RFC 9112, section 3.2.1).
        if (upstream.target.empty()) upstream.target = u"/";
    }

    upstream.extraHeaders.clear();
    upstream.body.clear();
    if (!upstream.isPost) return std::nullopt;

    if (const auto contentType = LookupCgiVariable(environment, u"CONTENT_TYPE")) {
        if (HoldsLineBreakOrNul(*contentType))
            return ClientError(u"Invalid request: the content type holds a line break or NUL character.\r\n");
        upstream.extraHeaders += u"Content-Type: " + std::u16string(*contentType) + u"\r\n";
    }
    // An absent or empty CONTENT_LENGTH means a body of unknown length (nginx with
    // fcgiwrap passes an empty one for a chunked request body): read to the end.
    std::optional<std::uint64_t> expected;
    const auto contentLength = LookupCgiVariable(environment, u"CONTENT_LENGTH");
    if (contentLength && !contentLength->empty()) {
        expected = PlainDecimal(*contentLength);
        if (!expected) return ClientError(u"Invalid CONTENT_LENGTH: not a decimal number of 0 or more.\r\n");
    }
    if (streamBody && expected) {
        // Held whole, a 200 MB transaction would cost 200 MB of memory per run.
        if (*expected > kMaxBodySize) return TooLarge();
        upstream.streamedBody = readBody;
        upstream.streamedLength = *expected;
        upstream.extraHeaders += u"Content-Length: " + DecimalText(*expected) + u"\r\n";
        return std::nullopt;
    }
    if (auto failed = ReadBody(upstream.body, expected, readBody)) return failed;
    // The length actually held frames the upstream request, whatever the client
    // announced or left out.
    upstream.extraHeaders += u"Content-Length: " + DecimalText(upstream.body.size()) + u"\r\n";
    return std::nullopt;
}

}  // namespace

std::u16string QueryParameterValue(std::u16string_view query, std::u16string_view name) {
    if (query.empty()) return {};
    const std::size_t found = FindIgnoringAsciiCase(query, name);
    if (found == std::u16string_view::npos) return {};
    // One character, normally the "=", is skipped whatever it is.
    const std::size_t start = found + name.size() + 1;
    if (start >= query.size()) return {};
    const std::size_t end = query.find(u'&', start);
    return std::u16string(
        query.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
}

std::optional<ForwardError> CompleteRequest(const GatewayRequest& request, const BodyReader& readBody,
                                            UpstreamRequest& upstream, bool streamBody) {
    if (request.serverUrl.empty())
        return ConfigurationError(u"Undefined Tessarant URL. Environment variable or .ini file missing.\r\n");
    if (request.serviceUndefined)
        return ConfigurationError(u"Undefined service category. Rename CGI executable or add entry in .ini file.\r\n");
    const std::optional<ParsedUrl> url = ParseHttpUrl(request.serverUrl);
    if (!url) {
        return ConfigurationError(u"Unable to parse Tessarant URL: \"" + MaskedUserInformation(request.serverUrl) +
                                  u"\".\r\n");
    }
    upstream.serverHost = url->host;
    upstream.serverPort = url->port;
    upstream.secure = url->secure;
    upstream.publicEndpoint = request.publicEndpoint;
    // A request target is never empty (RFC 9112, section 3.2.1).
    const std::u16string serverPath = url->path.empty() ? u"/" : url->path;
    return CompleteFromClient(request, serverPath, readBody, streamBody, upstream);
}

std::optional<ForwardError> CopyStreamedBody(const UpstreamRequest& upstream,
                                             const std::function<bool(const std::uint8_t*, std::size_t)>& send) {
    std::vector<std::uint8_t> block(std::min<std::uint64_t>(upstream.streamedLength, kKnownLengthStep));
    std::uint64_t count = 0;
    while (count < upstream.streamedLength) {
        const std::size_t step = std::min<std::uint64_t>(upstream.streamedLength - count, block.size());
        const std::size_t delivered = upstream.streamedBody(block.data(), step);
        if (delivered == 0) return IncompleteBody(count, upstream.streamedLength);
        if (!send(block.data(), delivered)) return std::nullopt;
        count += delivered;
    }
    return std::nullopt;
}

bool NeedsManagedRoad(const GatewayRequest& request) {
    if (request.forceAuth || (request.userName && !request.userName->empty())) return true;
    const std::optional<ParsedUrl> url = ParseHttpUrl(request.serverUrl);
    return url && url->secure;
}

TimeLimits RoadTimeLimits(const GatewayRequest& request) {
    using std::chrono::milliseconds;
    // A negative setting is taken as the unsigned number with the same bits.
    if (request.connTimeout != 0) {
        const milliseconds limit(static_cast<std::uint32_t>(request.connTimeout));
        return {limit, limit};
    }
    // The managed road keeps the limits of the HTTP client the gateway was first
    // built on; the socket road had none, and a long map render must still pass.
    if (NeedsManagedRoad(request)) return {milliseconds(60000), milliseconds(30000)};
    return {milliseconds(60000), milliseconds(300000)};
}
