// The front: what the web server starts once per request. It serves the plain
// socket road itself and hands every other request to the whole gateway, so the
// common request pays for nothing it does not use.
#include "gateway/Run.h"
#include "platform/Companion.h"
#include "platform/Latin1.h"
#include "platform/NameService.h"
#include "platform/UrlParser.h"
#include "request/UpstreamRequest.h"
#include "roads/SocketTransport.h"

namespace {

bool NeedsTheWholeGateway(const GatewayRequest& request) {
    if (NeedsManagedRoad(request)) return true;
    const std::optional<ParsedUrl> url = ParseHttpUrl(request.serverUrl);
    return url && NeedsSystemResolver(WideToLatin1(url->host));
}

std::string StartTheWholeGateway(char** argv, std::string& path) {
    path = CompanionPath();
    return ExecCompanion(path, argv);
}

// Never reached: every request for the managed road is handed over before it is
// dispatched. Should that rule ever change, the client is told rather than hung.
ForwardError NoManagedRoadHere(const RunContext&, const GatewayRequest&, const UpstreamRequest&) {
    return ConfigurationError(u"This program does not serve the managed road.\r\n");
}

}  // namespace

int main(int argc, char** argv) {
    const HandOver handOver{NeedsTheWholeGateway, StartTheWholeGateway};
    return RunGateway(argc, argv, Transports{NoManagedRoadHere, ForwardOverSocket}, &handOver);
}
