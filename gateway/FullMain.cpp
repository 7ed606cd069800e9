// The whole gateway: both roads. The front starts it for the requests it does not
// serve itself; it also runs on its own under a service name.
#include "gateway/Run.h"
#include "roads/managed/HttpClientTransport.h"

int main(int argc, char** argv) { return RunGateway(argc, argv, BothRoads(), nullptr); }
