// The whole gateway: both roads. The front starts it for the requests it does not
// serve itself; it also runs on its own under a service name, and as a persistent
// FastCGI responder.
#include "gateway/Run.h"
#include "gateway/persistent/Persistent.h"
#include "roads/managed/HttpClientTransport.h"

int main(int argc, char** argv) {
    if (StartedAsFastCgi(argc, argv)) return RunPersistent(argc, argv, BothRoads());
    return RunGateway(argc, argv, BothRoads(), nullptr);
}
