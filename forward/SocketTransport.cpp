#include "forward/SocketTransport.h"

ForwardError ForwardOverSocket(const GatewayRequest&) {
    return ForwardError{u"The socket road to the server is not available in this build.\r\n", 502};
}
