#pragma once
// What the socket road sends: the request head as bytes, and the proof constant a
// forwarded Digest Authorization needs.
#include "request/GatewayRequest.h"
#include "request/UpstreamRequest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whether the header block will add the proof attribute to a client header.
bool ForwardsDigestAuthorization(const EnvironmentBlock* environment);

// The 23 bytes of a ZEP_PROOF_CONSTANT setting, or nothing when it is absent or is
// not base64 of exactly that many bytes.
std::optional<std::vector<std::uint8_t>> DecodedProofConstant(const WideText& text);

// The server as a Host line names it (RFC 9110, section 7.2): an IPv6 literal in
// brackets, and ":port" only when the port is not the scheme's default.
std::u16string ServerAuthority(const UpstreamRequest& upstream);

// Request line, `block` and "Connection: Close", then the blank line, by the
// Latin-1 rule.
std::string RequestHead(const UpstreamRequest& upstream, const std::u16string& block);
