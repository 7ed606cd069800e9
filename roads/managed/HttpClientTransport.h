#pragma once
#include "roads/Forward.h"

ForwardError ForwardOverHttpClient(const RunContext& run, const GatewayRequest& request,
                                   const UpstreamRequest& upstream);

// Both roads: what the whole gateway serves.
Transports BothRoads();
