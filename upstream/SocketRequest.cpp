/*
 * Builds what the socket road sends to the map server. It checks whether a Digest Authorization
 * will be forwarded, decodes the proof constant that this needs, names the server for a Host line,
 * and turns the header block into request-head bytes with "Connection: Close" inserted.
 */
#include "upstream/SocketRequest.h"

#include "lib/base64/Base64.h"
#include "platform/Latin1.h"
#include "platform/TextRules.h"
#include "upstream/ProofAttribute.h"
#include "upstream/UpstreamHeaders.h"

#include <algorithm>

bool ForwardsDigestAuthorization(const EnvironmentBlock* environment) {
    if (!environment) return false;
    // A null environment gives false; otherwise the first HTTP_ entry that reads as an
    // Authorization header with the "digest " scheme gives true.
    return std::any_of(environment->begin(), environment->end(), [](const std::u16string& entry) {
        const std::optional<ClientHeader> header = ClientHeaderFromEntry(entry);
        return header && IsDigestAuthorization(*header);
    });
}

std::optional<std::vector<std::uint8_t>> DecodedProofConstant(const WideText& text) {
    if (!text) return std::nullopt;
    const std::string base64 = WideToLatin1(*text);
    std::vector<std::uint8_t> bytes;
    // A string that fails to decode and one that decodes to any length but 23 both give nothing.
    if (!LibBase64::DecodeString(bytes, base64.data(), base64.size(), 0) || bytes.size() != ProofConstantSize)
        return std::nullopt;
    return bytes;
}

std::u16string ServerAuthority(const UpstreamRequest& upstream) {
    // No host name holds a colon; the URL parser keeps an IPv6 literal without its brackets.
    const bool ipv6 = upstream.serverHost.find(u':') != std::u16string::npos;
    // For example, "::1" on port 8080 without TLS gives "[::1]:8080", and "maps" on 443 with TLS
    // gives just "maps".
    std::u16string authority = ipv6 ? u"[" + upstream.serverHost + u"]" : upstream.serverHost;
    const std::uint16_t defaultPort = upstream.secure ? 443 : 80;
    if (upstream.serverPort != defaultPort) authority += u":" + DecimalText(upstream.serverPort);
    return authority;
}

// The server learns from "Connection: close" that the end of its answer is the end
// of the connection (RFC 9112, section 9.6). It goes before the Host line, or last.
std::string RequestHead(const UpstreamRequest& upstream, const std::u16string& block) {
    std::u16string text = upstream.method + u" " + upstream.target + u" HTTP/1.1\r\n";
    std::size_t hostLine = std::u16string::npos;
    // Only line starts are tested, so "Host:" inside a value is never taken for the Host line.
    for (std::size_t lineStart = 0; lineStart < block.size();) {
        if (std::u16string_view(block).substr(lineStart).starts_with(u"Host:")) {
            hostLine = lineStart;
            break;
        }
        const std::size_t lineEnd = block.find(u"\r\n", lineStart);
        // A last line without CRLF ends the scan, and Connection then goes last.
        if (lineEnd == std::u16string::npos) break;
        lineStart = lineEnd + 2;
    }
    if (hostLine == std::u16string::npos) {
        text += block;
        text += u"Connection: Close\r\n";
    } else {
        text.append(block, 0, hostLine);
        text += u"Connection: Close\r\n";
        text.append(block, hostLine);
    }
    text += u"\r\n";
    // The whole head, block included, is turned into bytes by the Latin-1 rule.
    return WideToLatin1(text);
}
