#pragma once
#include "log/RunContext.h"
#include "request/UpstreamRequest.h"
#include "roads/Forward.h"

// Reads the request body from standard input; a read that would block waits for at
// most the stall limit of `clientSide` (the response to the same client) at the time
// of the read, after which the body ends there.
BodyReader StandardInputReader(const Output& clientSide);

// Answers the client with `error` as a text/plain response and logs it; once a
// header part has gone out, it is only logged.
void AnswerError(const RunContext& run, const ForwardError& error);

// Completes the request, chooses one road and, when anything fails, answers the
// client with a text/plain error response.
void DispatchRequest(const RunContext& run, const GatewayRequest& request, const Transports& roads,
                     const BodyReader& readBody);
