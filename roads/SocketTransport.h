/*
 * Declares the road that sends the request over its own TCP connection.
 */
#pragma once
#include "roads/Forward.h"

ForwardError ForwardOverSocket(const RunContext& run, const GatewayRequest& request, const UpstreamRequest& upstream);
