/*
 * Declares the managed road; `secure` comes from the parsed server URL.
 */
#pragma once
#include "forward/Forward.h"

ForwardError ForwardOverHttpClient(const GatewayRequest& request, bool secure);
