#pragma once
// The two roads to the server, and the one handler text both use for a raised error.
#include "log/RunContext.h"
#include "request/ForwardError.h"
#include "request/UpstreamRequest.h"

#include <functional>
#include <string_view>

// Passed to the dispatcher so that the choice of road can be tested without either.
struct Transports {
    using Road = std::function<ForwardError(const RunContext& run, const GatewayRequest& request,
                                            const UpstreamRequest& upstream)>;
    Road overHttpClient;
    Road overSocket;
};

// The single catch handler's text for a raised error: "Norvale.OGC.CGI.exe caught "
// + class + ":\r\n" + message (at most 1023 units) for platform errors and
// std::bad_alloc; `unknownText` for anything else. Call from inside a catch block.
ForwardError CaughtErrorText(std::u16string_view unknownText);

// How a road that has relayed the server's answer ends: with success once the
// whole response is out (a header part still pending is written now), else with
// the reason the client took no more, for the log alone: "Client closed the
// connection." or, for a client that stopped reading, the stall limit.
ForwardError DeliveryOutcome(Output& output);
