#pragma once
// The client's request completed into the one the server gets: method, target,
// framing lines and body, after the client-input rules have passed it.
#include "request/ForwardError.h"
#include "request/GatewayRequest.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads up to `size` bytes of the request body; 0 at end of input.
using BodyReader = std::function<std::size_t(void* buffer, std::size_t size)>;

struct UpstreamRequest {
    std::u16string serverHost;
    std::uint16_t serverPort = 0;
    bool secure = false;  // https: only the managed road speaks it
    std::u16string method;
    std::u16string target;
    std::u16string extraHeaders;     // a POST's Content-Type and Content-Length lines
    std::vector<std::uint8_t> body;  // the body, when it is held whole
    // Or the body still on standard input, `streamedLength` bytes announced, for a
    // road that sends it as it arrives; empty when the body is held.
    BodyReader streamedBody;
    std::uint64_t streamedLength = 0;
    bool isPost = false;
    PublicEndpoint publicEndpoint;  // the configured one, with a REST path appended
};

// Value of parameter `name` in `query`: the text after the first case-insensitive
// occurrence of `name`, one character skipped, up to the next "&".
std::u16string QueryParameterValue(std::u16string_view query, std::u16string_view name);

// Checks the configuration and the client's input, reads the body and fills
// `upstream`. An error means nothing may be forwarded. With `streamBody`, a body
// whose length CONTENT_LENGTH announces is left on standard input for the road
// (`streamedBody`); a body of unknown length is read whole, as its length must be
// known before the header.
std::optional<ForwardError> CompleteRequest(const GatewayRequest& request, const BodyReader& readBody,
                                            UpstreamRequest& upstream, bool streamBody = false);

// Hands the streamed body to `send` piece by piece as it arrives, until `send`
// returns false (the server stopped taking it: it may have answered already, which
// is no error of the client's). A body that ends before its announced length is
// the client's error (400), as for a held body.
std::optional<ForwardError> CopyStreamedBody(const UpstreamRequest& upstream,
                                             const std::function<bool(const std::uint8_t*, std::size_t)>& send);

// HTTPS, a user name or forced authentication need the managed road; everything
// else goes over a plain socket. One rule for every place that chooses.
bool NeedsManagedRoad(const GatewayRequest& request);

// How long the chosen road waits: to connect, and for the next byte in either
// direction (to and from the server, from standard input, to standard output).
struct TimeLimits {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds stall;
};
// ZEP_CONN_TIMEOUT for both when set (not 0); else the defaults of the road.
TimeLimits RoadTimeLimits(const GatewayRequest& request);
