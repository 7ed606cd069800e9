/*
 * Reports the managed road as unavailable with a 502, whatever the request.
 */
#include "forward/HttpClientTransport.h"

ForwardError ForwardOverHttpClient(const GatewayRequest&, bool) {
    return ForwardError{u"The managed HTTP road to the server is not available in this build.\r\n", 502};
}
