// One run of the gateway: the web server starts this program once per request.
#include "dispatch/Dispatch.h"
#include "gateway/SettingsFile.h"
#include "gateway/Usage.h"
#include "log/RunContext.h"
#include "platform/Environment.h"
#include "request/GatewayRequest.h"

#include <csignal>
#include <string>

namespace {

// There is no application framework to bring up on Linux; the step is kept so
// the start-up sequence and its failure path stay where a port would need them.
bool InitializeApplicationFramework() { return true; }

}  // namespace

int main(int argc, char** argv) {
    // A client that goes away while its answer is written must not end the run
    // before the log is written.
    std::signal(SIGPIPE, SIG_IGN);

    Output output;
    if (!InitializeApplicationFramework()) {
        output.WriteText(u"Fatal Error: MFC initialization failed\r\n");
        output.Flush();
        return 1;
    }

    const EnvironmentBlock environment = ReadProcessEnvironment();
    if (!LookupCgiVariable(&environment, u"GATEWAY_INTERFACE")) {
        output.WriteText(UsageText());
        output.Flush();
        return 0;
    }

    // argv[0] as the web server gave it: a symlink's own name picks its settings
    // file, so one binary can front several services.
    GatewaySettings settings;
    if (argc > 0 && argv[0] && argv[0][0] != '\0')
        settings = ReadSettingsFile(SettingsFileName(argv[0]), &environment);

    DiagnosticLog log;
    for (const std::u16string& path : settings.logFiles) log.Open(path);
    LogStartOfRun(log, &environment, settings.logEnvironment, SecretVariableNames(settings),
                  ServerAddressVariableNames(settings));

    const RunContext run{output, log};
    DispatchRequest(run, GatewayRequest(settings, &environment));
    // The response first, so the client is not kept waiting for the log.
    output.Flush();
    log.Flush();
    return 0;
}
