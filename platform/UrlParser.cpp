/*
 * ParseHttpUrl checks a URL in a fixed order: control characters and spaces, the scheme, the "//",
 * then the authority, which is cut off at the first "/", "?" or "#". The user information is
 * checked and dropped, then the rest is read as a bracketed IPv6 literal or a name, each with an
 * optional port. The helpers are pure tests on UTF-16 units.
 */
#include "platform/UrlParser.h"

#include "platform/TextRules.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) { return HexDigitValue(c) >= 0; }
// RFC 3986, section 2.3.
bool IsUnreserved(char16_t c) {
    return IsAsciiLetter(c) || IsDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}
bool IsSubDelimiter(char16_t c) { return std::u16string_view(u"!$&'()*+,;=").find(c) != std::u16string_view::npos; }

// userinfo = *( unreserved / pct-encoded / sub-delims / ":" )
bool IsValidUserInfo(std::u16string_view userInfo) {
    for (std::size_t i = 0; i < userInfo.size(); ++i) {
        const char16_t c = userInfo[i];
        if (c == u'%') {
            // A "%" needs two more units after it. In "a%4" the "%" is at 1 and the size is 3, so
            // 3 >= 3 and the text is refused.
            if (i + 2 >= userInfo.size()) return false;
            if (!IsHexDigit(userInfo[i + 1]) || !IsHexDigit(userInfo[i + 2])) return false;
            i += 2;
        } else if (!IsUnreserved(c) && !IsSubDelimiter(c) && c != u':') {
            return false;
        }
    }
    return true;
}

// A name or an IPv4 address. RFC 3986 would also let sub-delimiters and
// percent-encodings through, but no resolver takes them, and a name that reaches
// a Host line must not carry anything that line would misread.
bool IsValidHostName(std::u16string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), IsUnreserved);
}

bool IsValidIpv6Address(std::u16string_view address) {
    if (address.empty() || address.size() > 45) return false;
    std::string narrow;
    for (char16_t c : address) {
        if (!IsHexDigit(c) && c != u':' && c != u'.') return false;
        narrow.push_back(static_cast<char>(c));
    }
    in6_addr parsed{};
    return inet_pton(AF_INET6, narrow.c_str(), &parsed) == 1;
}

std::optional<std::uint16_t> ParsePort(std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char16_t c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - u'0');
        // The check runs after every digit, so a long string of digits cannot overflow the 32-bit
        // value. "65536" fails on its fifth digit, and "0080" gives 80.
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool HoldsControlOrSpace(std::u16string_view url) {
    // The test c <= ' ' catches every C0 control character as well as the space, and 0x7F is DEL.
    // Non-ASCII units pass here and are refused only in the host.
    return std::any_of(url.begin(), url.end(), [](char16_t c) { return c <= u' ' || c == 0x7F; });
}

}  // namespace

std::optional<ParsedUrl> ParseHttpUrl(std::u16string_view url) {
    if (HoldsControlOrSpace(url)) return std::nullopt;

    // The first colon ends the scheme. "mailto:x" is refused because its scheme is neither http
    // nor https.
    const std::size_t colon = url.find(u':');
    if (colon == std::u16string_view::npos) return std::nullopt;
    ParsedUrl result;
    const std::u16string_view scheme = url.substr(0, colon);
    if (EqualsIgnoringAsciiCase(scheme, u"http")) {
        result.scheme = u"http";
        result.port = 80;
    } else if (EqualsIgnoringAsciiCase(scheme, u"https")) {
        result.scheme = u"https";
        result.secure = true;
        result.port = 443;
    } else {
        return std::nullopt;
    }

    std::u16string_view rest = url.substr(colon + 1);
    if (!rest.starts_with(u"//")) return std::nullopt;
    rest.remove_prefix(2);

    const std::size_t authorityEnd = rest.find_first_of(u"/?#");
    std::u16string_view authority = rest.substr(0, authorityEnd);
    if (authorityEnd != std::u16string_view::npos) {
        const std::u16string_view afterAuthority = rest.substr(authorityEnd);
        if (afterAuthority.front() == u'/') result.path = afterAuthority.substr(0, afterAuthority.find_first_of(u"?#"));
    }

    // Split at the first "@": user information cannot hold one unencoded, so any
    // later "@" lands in the host and is refused there.
    if (const std::size_t at = authority.find(u'@'); at != std::u16string_view::npos) {
        if (!IsValidUserInfo(authority.substr(0, at))) return std::nullopt;
        authority.remove_prefix(at + 1);
    }

    std::u16string_view portText;
    bool hasPort = false;
    // For "[::1]:8080" the closing bracket is at 4, the address is "::1" and ":8080" is left.
    // Anything but ":" after "]" is refused.
    if (authority.starts_with(u'[')) {
        const std::size_t close = authority.find(u']');
        if (close == std::u16string_view::npos) return std::nullopt;
        const std::u16string_view address = authority.substr(1, close - 1);
        if (!IsValidIpv6Address(address)) return std::nullopt;
        result.host = address;
        result.hostIsIpv6Literal = true;
        const std::u16string_view afterHost = authority.substr(close + 1);
        if (!afterHost.empty()) {
            if (afterHost.front() != u':') return std::nullopt;
            portText = afterHost.substr(1);
            hasPort = true;
        }
    } else {
        const std::size_t portColon = authority.rfind(u':');
        const std::u16string_view host = authority.substr(0, portColon);
        if (!IsValidHostName(host)) return std::nullopt;
        result.host = host;
        if (portColon != std::u16string_view::npos) {
            portText = authority.substr(portColon + 1);
            hasPort = true;
        }
    }

    if (hasPort) {
        // "host:" with no digits is RFC 3986's empty port, but here it is far more
        // often a mistyped address; refusing it gives a clear error at once.
        const std::optional<std::uint16_t> port = ParsePort(portText);
        if (!port) return std::nullopt;
        result.port = *port;
        result.portGiven = true;
    }
    return result;
}
