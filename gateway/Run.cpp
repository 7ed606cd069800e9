#include "gateway/Run.h"

#include "dispatch/Dispatch.h"
#include "gateway/Deploy.h"
#include "gateway/SettingsFile.h"
#include "gateway/Usage.h"
#include "platform/Latin1.h"
#include "platform/TextRules.h"

#include <csignal>
#include <string_view>

namespace {

// There is no application framework to bring up on Linux; the step is kept so
// the start-up sequence and its failure path stay where a port would need them.
bool InitializeApplicationFramework() { return true; }

// Answered like any configuration error, so the administrator finds the path
// that is wrong in the response and in the log.
void AnswerFailedHandOver(const RunContext& run, const std::string& path, const std::string& reason) {
    AnswerError(run, ConfigurationError(u"Unable to start \"" + Latin1ToWide(path) + u"\": " + Latin1ToWide(reason) +
                                        u".\r\n"));
}

}  // namespace

void ServeRequest(const EnvironmentBlock& environment, const SettingsForRequest& settingsFor,
                  const RequestChannels& channels, const Transports& roads, const HandOverStep& handOver) {
    if (!LookupCgiVariable(&environment, u"GATEWAY_INTERFACE")) {
        channels.output.WriteText(UsageText());
        channels.output.Flush();
        return;
    }

    const GatewaySettings settings = settingsFor(&environment);
    for (const std::u16string& path : settings.logFiles)
        channels.log.Open(path);
    LogStartOfRun(channels.log, &environment, settings.logEnvironment, SecretVariableNames(settings),
                  ServerAddressVariableNames(settings));

    const RunContext run{channels.output, channels.log};
    const GatewayRequest request(settings, &environment);
    // The client's side waits no longer for a byte than the server's side.
    channels.output.SetStallLimit(RoadTimeLimits(request).stall);
    if (!handOver || !handOver(run, request)) DispatchRequest(run, request, roads, channels.readBody);
    // The response first, so the client is not kept waiting for the log.
    channels.output.Flush();
    channels.log.Flush();
}

int RunGateway(int argc, char** argv, const Transports& roads, const HandOver* handOver) {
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
    // A command word only when started by hand: a web server may pass the words of an
    // indexed query (a query without "=") as arguments to a CGI program.
    if (!LookupCgiVariable(&environment, u"GATEWAY_INTERFACE") && argc >= 2 && std::string_view(argv[1]) == "deploy")
        return DeployService(argc - 2, argv + 2);

    // argv[0] as the web server gave it: a symlink's own name picks its settings
    // file, so one binary can front several services.
    const SettingsForRequest settingsFor = [&](const EnvironmentBlock* requestEnvironment) {
        if (argc > 0 && argv[0] && argv[0][0] != '\0')
            return ReadSettingsFile(SettingsFileName(argv[0]), requestEnvironment);
        return GatewaySettings{};
    };
    HandOverStep handOverStep;
    if (handOver) {
        handOverStep = [&](const RunContext& run, const GatewayRequest& request) {
            if (!handOver->needed(request)) return false;
            // Nothing has been read, written or logged yet: the log's records are only
            // in memory and its file closes (and unlocks) on exec, so the other program
            // starts this run over as if it had been started itself.
            std::string path;
            const std::string reason = handOver->start(argv, path);
            AnswerFailedHandOver(run, path, reason);
            return true;
        };
    }
    DiagnosticLog log;
    const BodyReader readBody = StandardInputReader(output);
    ServeRequest(environment, settingsFor, RequestChannels{output, readBody, log}, roads, handOverStep);
    return 0;
}
