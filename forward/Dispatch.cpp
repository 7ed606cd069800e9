#include "forward/Dispatch.h"

#include "gateway/DiagnosticLog.h"
#include "platform/AsciiCase.h"
#include "platform/StdOutput.h"
#include "platform/UrlParser.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// The body is held whole and its length travels as a signed 32-bit number.
constexpr std::size_t kMaxBodySize = std::numeric_limits<std::int32_t>::max();
// Read step when the length is not known beforehand.
constexpr std::size_t kUnknownLengthStep = 30000;
// Read step when it is: a client may announce more than it sends, so memory grows
// with what arrives, not with what was promised.
constexpr std::size_t kKnownLengthStep = 65536;

ForwardError ConfigurationError(std::u16string text) { return ForwardError{std::move(text), 500}; }
ForwardError ClientError(std::u16string text) { return ForwardError{std::move(text), 400}; }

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

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The path as a server that decodes escapes and takes "\" for "/" would see it.
std::u16string PathAsServerSeesIt(std::u16string_view path) {
    std::u16string seen;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char16_t c = path[i];
        if (c == u'%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 && HexValue(path[i + 2]) >= 0) {
            c = static_cast<char16_t>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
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
    // Only the path part reaches the server's path resolution; what follows a "?"
    // or "#" is query or fragment to it.
    restPath = restPath.substr(0, restPath.find_first_of(u"?#"));
    const std::u16string seen = PathAsServerSeesIt(restPath);
    if (!seen.starts_with(u'/')) return false;
    std::size_t start = 1;
    while (true) {
        const std::size_t end = seen.find(u'/', start);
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

std::u16string DecimalText(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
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
            if (count < *expected) {
                return ClientError(u"Incomplete request body: " + DecimalText(count) + u" of " +
                                   DecimalText(*expected) + u" bytes received.\r\n");
            }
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
    } catch (const std::length_error&) {
    }
    body.clear();
    body.shrink_to_fit();
    return ForwardError{u"Request body too large: not enough memory to hold it.\r\n", 413};
}

// Completes the request; an error means nothing may be forwarded.
std::optional<ForwardError> CompleteRequest(GatewayRequest& request, const std::u16string& serverPath,
                                            const BodyReader& readBody) {
    const EnvironmentBlock* environment = request.environment;
    request.requestMethod = std::u16string(LookupCgiVariable(environment, u"REQUEST_METHOD", u"GET"));
    request.isPost = request.requestMethod == u"POST";
    request.target = std::u16string(LookupCgiVariable(environment, u"QUERY_STRING", u""));
    if (auto refused = RefusedClientText(environment, request.requestMethod, request.target)) return refused;

    if (!request.isRest) {
        request.target = serverPath + u"?" + request.target;
    } else {
        const std::u16string restPath = QueryParameterValue(request.target, u"REST_REQUEST_URI");
        if (!StaysInServicePath(restPath)) {
            return ClientError(
                u"Invalid REST_REQUEST_URI: the path must begin with \"/\" and must not hold \".\" or \"..\" "
                u"segments.\r\n");
        }
        std::u16string_view base = serverPath;
        if (base.ends_with(u'/')) base.remove_suffix(1);
        request.publicEndpoint.path += restPath;
        request.target = std::u16string(base) + restPath;
    }

    request.extraHeaders.clear();
    request.body.clear();
    if (!request.isPost) return std::nullopt;

    if (const auto contentType = LookupCgiVariable(environment, u"CONTENT_TYPE")) {
        if (HoldsLineBreakOrNul(*contentType))
            return ClientError(u"Invalid request: the content type holds a line break or NUL character.\r\n");
        request.extraHeaders += u"Content-Type: " + std::u16string(*contentType) + u"\r\n";
    }
    // An absent or empty CONTENT_LENGTH means a body of unknown length (nginx with
    // fcgiwrap passes an empty one for a chunked request body): read to the end.
    std::optional<std::uint64_t> expected;
    const auto contentLength = LookupCgiVariable(environment, u"CONTENT_LENGTH");
    if (contentLength && !contentLength->empty()) {
        expected = PlainDecimal(*contentLength);
        if (!expected) return ClientError(u"Invalid CONTENT_LENGTH: not a decimal number of 0 or more.\r\n");
    }
    if (auto failed = ReadBody(request.body, expected, readBody)) return failed;
    // The length actually held frames the upstream request, whatever the client
    // announced or left out.
    request.extraHeaders += u"Content-Length: " + DecimalText(request.body.size()) + u"\r\n";
    return std::nullopt;
}

ForwardError Forward(GatewayRequest& request, const Transports& roads, const BodyReader& readBody) {
    if (request.serverUrl.empty())
        return ConfigurationError(u"Undefined Tessarant URL. Environment variable or .ini file missing.\r\n");
    if (request.serviceUndefined)
        return ConfigurationError(u"Undefined service category. Rename CGI executable or add entry in .ini file.\r\n");
    const std::optional<ParsedUrl> url = ParseHttpUrl(request.serverUrl);
    if (!url) return ConfigurationError(u"Unable to parse Tessarant URL: \"" + request.serverUrl + u"\".\r\n");
    request.serverHost = url->host;
    request.serverPort = url->port;
    // A request target is never empty (RFC 9112, section 3.2.1).
    const std::u16string serverPath = url->path.empty() ? u"/" : url->path;
    const bool secure = url->secure;

    if (auto refused = CompleteRequest(request, serverPath, readBody)) return *refused;

    try {
        if (secure || request.forceAuth || (request.userName && !request.userName->empty()))
            return roads.overHttpClient(request, secure);
        return roads.overSocket(request);
    } catch (...) {
        // The roads catch their own errors; this only keeps a stray one from
        // ending the run without an answer.
        return CaughtErrorText(u"Unknown exception caught.\r\n");
    }
}

}  // namespace

BodyReader StandardInputReader() {
    return [](void* buffer, std::size_t size) -> std::size_t {
        while (true) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return 0;
        }
    };
}

std::u16string QueryParameterValue(std::u16string_view query, std::u16string_view name) {
    if (query.empty()) return {};
    const std::size_t found = FindIgnoringAsciiCase(query, name);
    if (found == std::u16string_view::npos) return {};
    // One character, normally the "=", is skipped whatever it is.
    const std::size_t start = found + name.size() + 1;
    if (start >= query.size()) return {};
    const std::size_t end = query.find(u'&', start);
    return std::u16string(query.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
}

void DispatchRequest(GatewayRequest& request, const Transports& roads, const BodyReader& readBody) {
    const ForwardError error = Forward(request, roads, readBody);
    if (!error.Failed()) return;
    LogReceivedError(error.text);
    // Once a header part has gone out, more text would land in the body.
    if (OutputStarted()) return;
    WriteOutputText(u"Status: " + std::u16string(StatusText(error.status)) + u"\r\nContent-Type: text/plain\r\n" +
                    u"Content-Length: " + DecimalText(error.text.size()) + u"\r\n\r\n" + error.text);
}

void DispatchRequest(GatewayRequest& request) { DispatchRequest(request, DefaultTransports(), StandardInputReader()); }
