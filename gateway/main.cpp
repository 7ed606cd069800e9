// The front: what the web server starts once per request. It serves the plain
// socket road itself and hands every other request to the whole gateway, so the
// common request pays for nothing it does not use.
#include "gateway/Run.h"
#include "platform/Companion.h"
#include "platform/Latin1.h"
#include "platform/ListeningSocket.h"
#include "platform/NameService.h"
#include "platform/UrlParser.h"
#include "request/UpstreamRequest.h"
#include "roads/SocketTransport.h"

#include <unistd.h>
#include <cstdlib>
#include <cstring>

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

// Started to serve FastCGI: by name, or by a web server that passes the listening
// socket as standard input. Only the whole gateway speaks it. A CGI run's argv[1]
// can be a client's word (the search form of a query without "=", RFC 3875 section
// 4.4), so the name counts only outside a CGI run.
bool StartedAsFastCgiResponder(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "fastcgi") == 0 && !std::getenv("GATEWAY_INTERFACE")) return true;
    return IsListeningSocket(STDIN_FILENO);
}

}  // namespace

int main(int argc, char** argv) {
    if (StartedAsFastCgiResponder(argc, argv)) {
        const std::string path = CompanionPath();
        const std::string reason = ExecCompanion(path, argv);
        const std::string message = "ogc-cgi: unable to start \"" + path + "\": " + reason + "\n";
        (void)!::write(STDERR_FILENO, message.data(), message.size());
        return 1;
    }
    const HandOver handOver{NeedsTheWholeGateway, StartTheWholeGateway};
    return RunGateway(argc, argv, Transports{NoManagedRoadHere, ForwardOverSocket}, &handOver);
}
