/*
 * Declares the libcurl road, one of the two in Transports.
 */
#pragma once
#include "roads/Forward.h"

ForwardError ForwardOverHttpClient(const RunContext& run, const GatewayRequest& request,
                                   const UpstreamRequest& upstream);
