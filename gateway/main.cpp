// One run of the gateway: the web server starts this program once per request.
#include "forward/Dispatch.h"
#include "gateway/DiagnosticLog.h"
#include "gateway/SettingsFile.h"
#include "gateway/Usage.h"
#include "platform/Environment.h"
#include "platform/StdOutput.h"
#include "request/GatewayRequest.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

// There is no application framework to bring up on Linux; the step is kept so
// the start-up sequence and its failure path stay where a port would need them.
bool InitializeApplicationFramework() { return true; }

// The response first, so the client is not kept waiting for the log.
void FlushEverything() {
    FlushOutput();
    FlushDiagnosticLog();
}

}  // namespace

int main(int argc, char** argv) {
    // A client that goes away while its answer is written must not end the run
    // before the log is written.
    std::signal(SIGPIPE, SIG_IGN);
    std::atexit(FlushEverything);

    if (!InitializeApplicationFramework()) {
        WriteOutputText(u"Fatal Error: MFC initialization failed\r\n");
        FlushOutput();
        return 1;
    }

    const EnvironmentBlock environment = ReadProcessEnvironment();
    if (!LookupCgiVariable(&environment, u"GATEWAY_INTERFACE")) {
        PrintUsage();
        FlushOutput();
        return 0;
    }

    // argv[0] as the web server gave it: a symlink's own name picks its settings
    // file, so one binary can front several services.
    GatewaySettings settings;
    if (argc > 0 && argv[0] && argv[0][0] != '\0')
        settings = ReadSettingsFile(SettingsFileName(argv[0]), &environment);
    LogStartOfRun(&environment, settings);
    {
        GatewayRequest request(settings, &environment);
        DispatchRequest(request);
    }
    FlushEverything();
    return 0;
}
