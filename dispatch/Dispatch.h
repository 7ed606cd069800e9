#pragma once
#include "log/RunContext.h"
#include "request/UpstreamRequest.h"
#include "roads/Forward.h"

#include <chrono>

// Reads the request body from standard input; a read that would block waits for at
// most `stallLimit`, after which the body ends there.
BodyReader StandardInputReader(std::chrono::milliseconds stallLimit);

// Completes the request, chooses one road and, when anything fails, answers the
// client with a text/plain error response.
void DispatchRequest(const RunContext& run, const GatewayRequest& request, const Transports& roads,
                     const BodyReader& readBody);
void DispatchRequest(const RunContext& run, const GatewayRequest& request);
