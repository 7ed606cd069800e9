/*
 * Declares one entry point that takes a GatewayRequest and yields a ForwardError.
 */
#pragma once
#include "forward/Forward.h"

ForwardError ForwardOverSocket(const GatewayRequest& request);
