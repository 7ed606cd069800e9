#pragma once
#include "log/DiagnosticLog.h"
#include "request/GatewayRequest.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

// Header names compared with the ASCII letters folded, everything else as is.
struct FoldedLess {
    bool operator()(std::u16string_view a, std::u16string_view b) const;
    using is_transparent = void;
};
using HeaderNameSet = std::set<std::u16string, FoldedLess>;

// Adds "Connection" and every name the Connection value lists ("close" excepted).
void AddConnectionTokens(HeaderNameSet& names, std::u16string_view connectionValue);
// USER_AGENT -> User-Agent
std::u16string HeaderNameFromCgi(std::u16string_view namePart);

// A client header from an environment entry "HTTP_<NAME>=value"; nothing for any
// other entry, nor for one without "=" or with an empty name part.
struct ClientHeader {
    std::u16string name;  // HeaderNameFromCgi of the name part
    std::u16string_view value;
};
std::optional<ClientHeader> ClientHeaderFromEntry(std::u16string_view entry);
// The client header that gains the xcga proof attribute when it is forwarded.
bool IsDigestAuthorization(const ClientHeader& header);

// The client's headers rebuilt from HTTP_* variables, less Connection, what it
// names and what the forwarding policy never forwards, then the X-Forwarded-*
// lines of the public endpoint, then `extraHeaders` (the gateway's own framing of
// a forwarded body). With a non-empty `serverAuthority` ("host[:port]"), a block
// without the client's Host begins with a Host line naming the server.
// Writes the client request and upstream request records when the log is open.
// `proofConstant` is used only for a forwarded Digest Authorization.
std::u16string BuildUpstreamHeaders(DiagnosticLog& log, const EnvironmentBlock* environment,
                                    std::u16string_view extraHeaders, std::u16string_view target,
                                    const PublicEndpoint& endpoint, bool forwardAuthorization, bool secure,
                                    std::span<const std::uint8_t> proofConstant = {},
                                    std::u16string_view serverAuthority = {});
