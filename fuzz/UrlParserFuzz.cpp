// The URL parser over any text: what it accepts is well formed, and writing the
// parts back gives a URL that parses to the same parts.
#include "FuzzSupport.h"

#include "lib/text/TextConv.h"
#include "platform/Latin1.h"
#include "platform/TextRules.h"
#include "platform/UrlParser.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace {
// Letters, digits and "-", ".", "_", "~" are the only units a host that is not an IPv6 literal may
// hold.
bool IsHostNameUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' ||
           c == u'_' || c == u'~';
}

bool SameParts(const ParsedUrl& a, const ParsedUrl& b) {
    return a.secure == b.secure && a.scheme == b.scheme && a.host == b.host &&
           a.hostIsIpv6Literal == b.hostIsIpv6Literal && a.port == b.port && a.portGiven == b.portGiven &&
           a.path == b.path;
}

// Anything the parser refuses is skipped; an accepted URL must meet every rule below and parse to
// the same parts when written back.
void Check(std::u16string_view url) {
    const std::optional<ParsedUrl> parsed = ParseHttpUrl(url);
    if (!parsed) return;

    FUZZ_CHECK(std::none_of(url.begin(), url.end(), [](char16_t c) { return c <= u' ' || c == 0x7F; }),
               "a URL with a control character or space was accepted");
    FUZZ_CHECK(parsed->scheme == u"http" || parsed->scheme == u"https", "another scheme");
    FUZZ_CHECK(parsed->secure == (parsed->scheme == u"https"), "secure does not follow the scheme");
    FUZZ_CHECK(EqualsIgnoringAsciiCase(url.substr(0, parsed->scheme.size() + 3), parsed->scheme + u"://"),
               "the scheme is not the URL's own");
    FUZZ_CHECK(!parsed->host.empty(), "an empty host");
    // The host is narrowed one unit per byte before inet_pton must accept it.
    if (parsed->hostIsIpv6Literal) {
        const std::string narrow = WideToLatin1(parsed->host);
        in6_addr address{};
        FUZZ_CHECK(inet_pton(AF_INET6, narrow.c_str(), &address) == 1, "an IPv6 literal inet_pton refuses");
    } else {
        FUZZ_CHECK(std::all_of(parsed->host.begin(), parsed->host.end(), IsHostNameUnit),
                   "a host name with a unit no Host line may carry");
    }
    FUZZ_CHECK(parsed->port != 0, "port 0");
    if (!parsed->portGiven) FUZZ_CHECK(parsed->port == (parsed->secure ? 443 : 80), "not the scheme's default port");
    if (!parsed->path.empty()) {
        FUZZ_CHECK(parsed->path.front() == u'/', "a path that does not begin with /");
        FUZZ_CHECK(parsed->path.find_first_of(u"?#") == std::u16string::npos, "query or fragment in the path");
        // The path must appear verbatim in the input, so the parser may not decode escapes or
        // rewrite it.
        FUZZ_CHECK(url.find(parsed->path) != std::u16string_view::npos, "a path not as written");
    }

    std::u16string rebuilt = parsed->scheme + u"://";
    rebuilt += parsed->hostIsIpv6Literal ? u"[" + parsed->host + u"]" : parsed->host;
    if (parsed->portGiven) rebuilt += u":" + DecimalText(parsed->port);
    rebuilt += parsed->path;
    const std::optional<ParsedUrl> again = ParseHttpUrl(rebuilt);
    FUZZ_CHECK(again && SameParts(*parsed, *again), "the URL written back parses differently");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // As the settings file and environment give it (a byte per unit), and as UTF-8,
    // which reaches units no byte gives.
    Check(Latin1ToWide(bytes));
    std::u16string wide;
    LibTextConv::Utf8ToWide(wide, bytes.data(), bytes.size());
    Check(wide);
    return 0;
}
