#pragma once
// Our own small parser for the absolute http and https URLs the gateway is
// configured with (server address, public endpoint). It splits, it does not
// normalise: the path is kept exactly as written, dot segments and percent-encodings
// included, so what the server is asked for is what the administrator wrote.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ParsedUrl {
    bool secure = false;    // the scheme is https
    std::u16string scheme;  // "http" or "https", lower case whatever the URL wrote
    // Without the brackets of an IPv6 literal, so it can go to getaddrinfo as is;
    // `hostIsIpv6Literal` tells whoever writes it back into a URL or a Host line
    // to bracket it again.
    std::u16string host;
    bool hostIsIpv6Literal = false;
    std::uint16_t port = 0;  // the URL's port, else 80 for http and 443 for https
    bool portGiven = false;  // the URL named a port
    // From the first "/" after the authority up to "?" or "#", as written. Empty
    // for a URL that has no path ("http://host" or "http://host?x"): a request
    // target built from it must use "/" then (RFC 9112, section 3.2.1).
    std::u16string path;
};

// Accepts "scheme://[userinfo@]host[:port][path][?query][#fragment]" where the
// scheme is http or https in any letter case (RFC 3986, section 3.1). Rejects:
// - a URL without "//" and a host, or with an empty host;
// - a host holding anything but letters, digits and "-" "." "_" "~" (so no space,
//   "%", a second "@", or non-ASCII); an IPv6 literal that is not a valid address
//   (zone identifiers and IPvFuture are not taken);
// - a port that is empty, not all digits, 0 or above 65535;
// - user information outside RFC 3986's characters (it is checked, not returned:
//   the gateway's credentials come from its settings);
// - any control character or space anywhere, which no URI holds (RFC 3986,
//   section 2) and which would break the request line.
std::optional<ParsedUrl> ParseHttpUrl(std::u16string_view url);
