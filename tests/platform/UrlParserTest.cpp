/*
 * Pins ParseHttpUrl with two tables. Each accepted URL must split into a lower-cased scheme, a
 * host in its written case (an IPv6 literal without its brackets), a port with a flag telling
 * whether it was written, and the path as written up to any query or fragment, with user
 * information checked and dropped. Each rejected URL, from other schemes and empty hosts to bad
 * ports, bad user information and control characters, must give an empty optional. Printable is
 * streamed after each check so a failing row reports its URL.
 */
#include "platform/UrlParser.h"

#include "support/WideText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One accepted URL with every part ParseHttpUrl must return; secure is not listed because it
// follows from the scheme.
struct AcceptedUrl {
    std::u16string_view url;
    std::u16string_view scheme;
    std::u16string_view host;
    // True for a bracketed IPv6 host, which host then holds without the brackets.
    bool ipv6;
    // The written port, else 80 for http and 443 for https.
    std::uint16_t port;
    bool portGiven;
    std::u16string_view path;
};

class UrlParserAccepts : public testing::TestWithParam<AcceptedUrl> {};

TEST_P(UrlParserAccepts, SplitsIntoParts) {
    const AcceptedUrl& expected = GetParam();
    const std::optional<ParsedUrl> parsed = ParseHttpUrl(expected.url);
    ASSERT_TRUE(parsed.has_value()) << Printable(expected.url);
    EXPECT_EQ(parsed->scheme, expected.scheme);
    // Compared against the lower-cased expected scheme, so an upper-case HTTPS must also set
    // secure.
    EXPECT_EQ(parsed->secure, expected.scheme == u"https");
    EXPECT_EQ(parsed->host, expected.host);
    EXPECT_EQ(parsed->hostIsIpv6Literal, expected.ipv6);
    EXPECT_EQ(parsed->port, expected.port);
    EXPECT_EQ(parsed->portGiven, expected.portGiven);
    EXPECT_EQ(parsed->path, expected.path);
}

// Notable rows: :0080 parses to 80 with portGiven true, so leading zeros are accepted; an empty
// user part before @ is allowed; dot segments and %2E are left unresolved; and the path ends at
// the first ? or #, even when that comes straight after the host, giving an empty path.
INSTANTIATE_TEST_SUITE_P(
    Table, UrlParserAccepts,
    testing::Values(AcceptedUrl{u"http://maps.example.com:8080/Tessarant/9.1/Services/OGC/WMS", u"http",
                                u"maps.example.com", false, 8080, true, u"/Tessarant/9.1/Services/OGC/WMS"},
                    AcceptedUrl{u"http://maps.example.com/", u"http", u"maps.example.com", false, 80, false, u"/"},
                    AcceptedUrl{u"https://maps.example.com/a", u"https", u"maps.example.com", false, 443, false, u"/a"},
                    // The scheme in any letter case; the result is lower case.
                    AcceptedUrl{u"HTTPS://Maps.Example.COM/A", u"https", u"Maps.Example.COM", false, 443, false, u"/A"},
                    AcceptedUrl{u"hTtP://h/", u"http", u"h", false, 80, false, u"/"},
                    // No path at all: empty, whatever ends the authority.
                    AcceptedUrl{u"http://h", u"http", u"h", false, 80, false, u""},
                    AcceptedUrl{u"http://h:81?x=/y", u"http", u"h", false, 81, true, u""},
                    AcceptedUrl{u"http://h#/frag", u"http", u"h", false, 80, false, u""},
                    // Query and fragment are cut off; the path is kept as written.
                    AcceptedUrl{u"http://h/a/../b/./c%2E%2E?q=/x#f/g", u"http", u"h", false, 80, false,
                                u"/a/../b/./c%2E%2E"},
                    AcceptedUrl{u"http://h//double//slash", u"http", u"h", false, 80, false, u"//double//slash"},
                    AcceptedUrl{u"http://h/caf\u00e9", u"http", u"h", false, 80, false, u"/caf\u00e9"},
                    AcceptedUrl{u"http://192.0.2.10:8080/x", u"http", u"192.0.2.10", false, 8080, true, u"/x"},
                    AcceptedUrl{u"http://[::1]/x", u"http", u"::1", true, 80, false, u"/x"},
                    AcceptedUrl{u"https://[2001:db8::7]:8443/x", u"https", u"2001:db8::7", true, 8443, true, u"/x"},
                    AcceptedUrl{u"http://[::ffff:192.0.2.1]:1/", u"http", u"::ffff:192.0.2.1", true, 1, true, u"/"},
                    // The port's bounds and a leading zero.
                    AcceptedUrl{u"http://h:65535/", u"http", u"h", false, 65535, true, u"/"},
                    AcceptedUrl{u"http://h:0080/", u"http", u"h", false, 80, true, u"/"},
                    // An explicit default port is still "given".
                    AcceptedUrl{u"https://h:443/", u"https", u"h", false, 443, true, u"/"},
                    // User information is checked and dropped.
                    AcceptedUrl{u"http://user:p%40ss!@h:81/x", u"http", u"h", false, 81, true, u"/x"},
                    AcceptedUrl{u"http://@h/x", u"http", u"h", false, 80, false, u"/x"},
                    AcceptedUrl{u"http://a-b_c~d.e/", u"http", u"a-b_c~d.e", false, 80, false, u"/"}));

// Each parameter must fail to parse outright; no part of a rejected URL is checked.
class UrlParserRejects : public testing::TestWithParam<std::u16string_view> {};

TEST_P(UrlParserRejects, Refuses) { EXPECT_FALSE(ParseHttpUrl(GetParam()).has_value()) << Printable(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, UrlParserRejects,
                         testing::Values(
                             // Not http or https.
                             u"ftp://h/x", u"httpx://h/", u"htt://h/", u"file:///etc/passwd", u"://h/", u"h/x", u"",
                             // No "//" and host.
                             u"http:h/x", u"http:/h/x", u"http:", u"http:/",
                             // An empty host.
                             u"http:///x", u"http://", u"http://:80/x", u"http://user@/x", u"http://?x", u"http://[]/x",
                             // What no host may hold.
                             u"http://h h/", u"http://h%41/", u"http://a@b@h/", u"http://h\u00e9/", u"http://h!/",
                             u"http://h;x/", u"http://a:b:c/",
                             // A server address written with a capital scheme, after normalisation.
                             u"http://HTTP://h:80/Tessarant/9.1/Services/OGC/WMS",
                             // Malformed IPv6 literals.
                             u"http://[::1/x", u"http://[::1]x/", u"http://[::g]/", u"http://[fe80::1%25eth0]/",
                             u"http://[v1.x]/", u"http://[1.2.3.4]/", u"http://::1/",
                             // Ports outside 1..65535, empty or not decimal.
                             u"http://h:0/", u"http://h:65536/", u"http://h:99999999999999999999/", u"http://h:/",
                             u"http://h:8a/", u"http://h:+80/", u"http://h: 80/",
                             // User information outside RFC 3986's characters.
                             u"http://us er@h/", u"http://u%4@h/", u"http://u%zz@h/", u"http://u\"@h/",
                             // Control characters and space anywhere.
                             u" http://h/", u"http://h/ ", u"http://h/a b", u"http://h/a\r\nX: y", u"http://h/\t",
                             u"http://h/\x7f", std::u16string_view(u"http://h/a\0b", 12)));

}  // namespace
