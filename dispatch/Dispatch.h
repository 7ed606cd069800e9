#pragma once
#include "log/RunContext.h"
#include "request/UpstreamRequest.h"
#include "roads/Forward.h"

BodyReader StandardInputReader();

// Completes the request, chooses one road and, when anything fails, answers the
// client with a text/plain error response.
void DispatchRequest(const RunContext& run, const GatewayRequest& request, const Transports& roads,
                     const BodyReader& readBody);
