#include "upstream/ForwardingPolicy.h"

#include "platform/TextRules.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

// Hop-by-hop fields concern one connection only (RFC 9110, section 7.6.1); the
// framing fields describe the client's body, which the gateway frames anew.
constexpr std::array<std::u16string_view, 11> kNeverForwarded = {
    u"Connection",
    u"Keep-Alive",
    u"Proxy-Connection",  // not standard, but still sent by old clients and proxies
    u"TE",
    u"Trailer",
    // nginx passes a chunked upload's as HTTP_TRANSFER_ENCODING over a body it has
    // already decoded: forwarded, the server would read the body as chunks.
    u"Transfer-Encoding",
    u"Upgrade",
    u"Proxy-Authorization",  // meant for a proxy in front of the web server, not for the map server
    u"Proxy",                // httpoxy: a map server that is itself a CGI program takes it for HTTP_PROXY
    // lighttpd and nginx pass the client's framing as HTTP_CONTENT_LENGTH (and nginx
    // HTTP_CONTENT_TYPE) beside CONTENT_LENGTH and CONTENT_TYPE; the gateway writes
    // one of each from the body it read, and none when it forwards no body.
    u"Content-Length",
    u"Content-Type",
};

constexpr std::array<std::u16string_view, 8> kNeverRelayed = {
    u"Connection", u"Keep-Alive", u"Proxy-Connection", u"TE", u"Trailer", u"Upgrade",
    // A CGI response carries no transfer coding (RFC 3875, section 6.3.4): the body
    // reaches the web server decoded, and web servers treat the header each their own way.
    u"Transfer-Encoding",
    u"Status",  // the relay writes the one Status line; a CGI host takes this name for it
};

bool Holds(std::span<const std::u16string_view> names, std::u16string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [name](std::u16string_view known) { return EqualsIgnoringAsciiCase(name, known); });
}

constexpr bool IsTokenCharacter(char16_t c) {
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
    return std::u16string_view(u"!#$%&'*+-.^_`|~").find(c) != std::u16string_view::npos;
}

}  // namespace

bool IsNeverForwarded(std::u16string_view name) { return Holds(kNeverForwarded, name); }

bool IsNeverRelayed(std::u16string_view name, bool transferCoded) {
    // The transfer coding overrides Content-Length, and an intermediary removes the
    // latter before it passes the message on (RFC 9112, section 6.3).
    if (transferCoded && EqualsIgnoringAsciiCase(name, u"Content-Length")) return true;
    return Holds(kNeverRelayed, name);
}

bool IsHttpToken(std::u16string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), IsTokenCharacter);
}
