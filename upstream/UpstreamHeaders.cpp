#include "upstream/UpstreamHeaders.h"

#include "lib/httpproto/AHeaders.h"
#include "log/DiagnosticLog.h"
#include "platform/TextRules.h"
#include "upstream/ForwardingPolicy.h"
#include "upstream/ProofAttribute.h"

#include <algorithm>
#include <array>
#include <climits>
#include <set>

namespace {
// C's isspace() set: a stray CR or LF from a peer is trimmed like a space.
std::u16string_view TrimStart(std::u16string_view text) {
    while (!text.empty() && IsCWhiteSpace(text.front()))
        text.remove_prefix(1);
    return text;
}
std::u16string_view TrimEnd(std::u16string_view text) {
    while (!text.empty() && IsCWhiteSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Read the way atoi reads: leading white space, a sign, digits up to the first
// other character; no digits reads as 0.
long long PortNumber(std::u16string_view text) {
    text = TrimStart(text);
    bool negative = false;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    long long number = 0;
    for (const char16_t unit : text) {
        if (unit < u'0' || unit > u'9') break;
        if (number < LLONG_MAX / 10) number = number * 10 + (unit - u'0');  // saturates: never a default port
    }
    return negative ? -number : number;
}

std::u16string CgiValueOrNull(const EnvironmentBlock* environment, std::u16string_view name) {
    if (!environment) return u"(null)";
    const auto value = LookupCgiVariable(environment, name);
    return value ? std::u16string(*value) : std::u16string(u"(null)");
}

bool IsForwardedName(std::u16string_view name) {
    using LibHttpProto::AHeaders;
    const std::array<std::u16string_view, 4> forwardedNames{AHeaders::XForwardedProto, AHeaders::XForwardedHost,
                                                            AHeaders::XForwardedPort, AHeaders::XForwardedPath};
    return std::any_of(forwardedNames.begin(), forwardedNames.end(),
                       [name](std::u16string_view known) { return EqualsIgnoringAsciiCase(name, known); });
}

void AppendHeaderLine(std::u16string& block, std::u16string_view name, std::u16string_view value) {
    block.append(name).append(u": ").append(value).append(u"\r\n");
}
}  // namespace

bool FoldedLess::operator()(std::u16string_view a, std::u16string_view b) const { return LessIgnoringAsciiCase(a, b); }

void AddConnectionTokens(HeaderNameSet& names, std::u16string_view connectionValue) {
    names.emplace(u"Connection");
    std::u16string_view rest = TrimEnd(TrimStart(connectionValue));
    while (!rest.empty()) {
        std::u16string_view token;
        const std::size_t comma = rest.find(u',');
        if (comma != std::u16string_view::npos) {
            token = rest.substr(0, comma);
            rest = rest.substr(comma + 1);
        } else {
            token = rest;
            rest = {};
        }
        token = TrimEnd(token);
        rest = TrimStart(rest);
        // "close" is the connection option of RFC 9112 section 9.6, not a header name.
        if (!token.empty() && !EqualsIgnoringAsciiCase(token, u"Close")) names.emplace(token);
    }
}

std::u16string HeaderNameFromCgi(std::u16string_view namePart) {
    std::u16string name(namePart);
    bool wordStart = true;
    for (char16_t& unit : name) {
        if (unit == u'_') {
            unit = u'-';
            wordStart = true;
        } else {
            unit = wordStart ? AsciiUpper(unit) : AsciiLower(unit);
            wordStart = false;
        }
    }
    return name;
}

std::optional<ClientHeader> ClientHeaderFromEntry(std::u16string_view entry) {
    constexpr std::u16string_view headerPrefix = u"HTTP_";
    if (!entry.starts_with(headerPrefix)) return std::nullopt;
    const std::size_t equals = entry.find(u'=', headerPrefix.size());
    if (equals == std::u16string_view::npos || equals == headerPrefix.size()) return std::nullopt;
    return ClientHeader{HeaderNameFromCgi(entry.substr(headerPrefix.size(), equals - headerPrefix.size())),
                        entry.substr(equals + 1)};
}

bool IsDigestAuthorization(const ClientHeader& header) {
    return EqualsIgnoringAsciiCase(header.name, u"Authorization") &&
           StartsWithIgnoringAsciiCase(header.value, u"digest ");
}

std::u16string BuildUpstreamHeaders(DiagnosticLog& log, const EnvironmentBlock* environment,
                                    std::u16string_view extraHeaders, std::u16string_view target,
                                    const PublicEndpoint& endpoint, bool forwardAuthorization, bool secure,
                                    std::span<const std::uint8_t> proofConstant, std::u16string_view serverAuthority) {
    if (log.IsOpen()) {
        log.Write(u"\r\nReceived from client:\r\n" + CgiValueOrNull(environment, u"REQUEST_METHOD") + u" " +
                  CgiValueOrNull(environment, u"SCRIPT_NAME") + u"?" + CgiValueOrNull(environment, u"QUERY_STRING") +
                  u" " + CgiValueOrNull(environment, u"SERVER_PROTOCOL") + u"\r\n");
    }
    if (!environment) return {};

    HeaderNameSet excluded;
    AddConnectionTokens(excluded, LookupCgiVariable(environment, u"HTTP_CONNECTION", u""));
    if (!forwardAuthorization) excluded.emplace(u"Authorization");

    std::u16string block;
    bool clientSentForwarded = false;
    bool clientSentHost = false;
    std::set<std::u16string_view> variablesSeen;
    for (const std::u16string& entry : *environment) {
        const std::optional<ClientHeader> header = ClientHeaderFromEntry(entry);
        if (!header) continue;
        // Of two entries with one name, getenv and LookupCgiVariable read the first;
        // the header block must not tell the server something else.
        if (!variablesSeen.insert(std::u16string_view(entry).substr(0, entry.find(u'='))).second) continue;
        const std::u16string& name = header->name;
        std::u16string value(header->value);

        if (log.IsOpen()) log.Write(name + u": " + MaskedHeaderValue(name, value) + u"\r\n");

        // Computed before the exclusion test, so a failing proof stops the request
        // even when the client's Connection header names Authorization.
        if (forwardAuthorization && IsDigestAuthorization(*header))
            value = AppendProofAttribute(value, environment, target, proofConstant);
        if (excluded.contains(name) || IsNeverForwarded(name) || !IsHttpToken(name)) continue;
        if (EqualsIgnoringAsciiCase(name, u"Host")) {
            // nginx passes HTTP_HOST= for a client that sent none; the server's own
            // name stands in for both (below).
            if (TrimmedHttpWhiteSpace(value).empty()) continue;
            clientSentHost = true;
        }
        if (IsForwardedName(name)) {
            // A public URL the administrator configured is not the client's to
            // change: capabilities documents, and shared caches, would carry its URLs.
            if (endpoint.configured) continue;
            // Without one, a client that already says where it came from (a proxy in
            // front of this web server) knows better: its lines are left alone.
            clientSentForwarded = true;
        }
        AppendHeaderLine(block, name, value);
    }
    // Every HTTP/1.1 request carries Host (RFC 9112, section 3.2), also for an
    // HTTP/1.0 client that sent none.
    if (!clientSentHost && !serverAuthority.empty())
        block.insert(0, u"Host: " + std::u16string(serverAuthority) + u"\r\n");

    if (!clientSentForwarded) {
        using LibHttpProto::AHeaders;
        if (!endpoint.scheme.empty()) AppendHeaderLine(block, AHeaders::XForwardedProto, endpoint.scheme);
        if (!endpoint.host.empty()) AppendHeaderLine(block, AHeaders::XForwardedHost, endpoint.host);
        const long long defaultPort = endpoint.scheme == u"http" ? 80 : 443;
        if (!endpoint.port.empty() && PortNumber(endpoint.port) != defaultPort)
            AppendHeaderLine(block, AHeaders::XForwardedPort, endpoint.port);
        if (!endpoint.path.empty()) AppendHeaderLine(block, AHeaders::XForwardedPath, endpoint.path);
    }
    block.append(extraHeaders);

    if (log.IsOpen()) {
        log.Write(std::u16string(u"\r\nSent to Tessarant (HTTP") + (secure ? u"S" : u"") + u"):\r\n" +
                  CgiValueOrNull(environment, u"REQUEST_METHOD") + u" " + std::u16string(target) + u" HTTP/1.1\r\n" +
                  MaskedHeaderBlock(block) + u"\r\n");
    }
    return block;
}
