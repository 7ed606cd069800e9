#include "gateway/Run.h"

#include "dispatch/Dispatch.h"
#include "gateway/Deploy.h"
#include "gateway/SettingsFile.h"
#include "gateway/Usage.h"
#include "log/RunContext.h"
#include "platform/Environment.h"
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
    const ForwardError error = ConfigurationError(u"Unable to start \"" + Latin1ToWide(path) + u"\": " +
                                                  Latin1ToWide(reason) + u".\r\n");
    LogReceivedError(run.log, error.text);
    run.output.WriteText(u"Status: " + std::u16string(StatusText(error.status)) +
                         u"\r\nContent-Type: text/plain\r\nContent-Length: " + DecimalText(error.text.size()) +
                         u"\r\n\r\n" + error.text);
}

}  // namespace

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
    if (!LookupCgiVariable(&environment, u"GATEWAY_INTERFACE")) {
        // A command word only when started by hand: a web server may pass the words
        // of an indexed query (a query without "=") as arguments to a CGI program.
        if (argc >= 2 && std::string_view(argv[1]) == "deploy") return DeployService(argc - 2, argv + 2);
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
    LogStartOfRun(log, &environment, settings.logEnvironment, SecretVariableNames(settings));

    const RunContext run{output, log};
    const GatewayRequest request(settings, &environment);
    if (handOver && handOver->needed(request)) {
        // Nothing has been read, written or logged yet: the log's records are only
        // in memory and its file closes (and unlocks) on exec, so the other program
        // starts this run over as if it had been started itself.
        std::string path;
        const std::string reason = handOver->start(argv, path);
        AnswerFailedHandOver(run, path, reason);
    } else {
        DispatchRequest(run, request, roads, StandardInputReader());
    }
    // The response first, so the client is not kept waiting for the log.
    output.Flush();
    log.Flush();
    return 0;
}
