#pragma once
// One request, from its environment block to its last log record: what a CGI run
// does once, and what a persistent program does for each request it accepts.
#include "log/DiagnosticLog.h"
#include "log/RunContext.h"
#include "platform/Environment.h"
#include "platform/Output.h"
#include "request/GatewayRequest.h"
#include "request/UpstreamRequest.h"
#include "roads/Forward.h"

#include <functional>
#include <string>

// What a program without the managed road does with a request that needs it: the
// front hands such requests, untouched, to the whole gateway beside it.
struct HandOver {
    bool (*needed)(const GatewayRequest& request) = nullptr;
    // Returns only when the other program could not be started: the reason.
    std::string (*start)(char** argv, std::string& path) = nullptr;
};

// Where one request's response, body and log records go and come from.
struct RequestChannels {
    Output& output;
    const BodyReader& readBody;
    DiagnosticLog& log;
};

// The settings of one request: LOOKUP_ lines resolve against its own environment.
using SettingsForRequest = std::function<GatewaySettings(const EnvironmentBlock* environment)>;

// Gives the request to another program before anything of it has been read or
// written, or answers why that failed; false when the request is served here.
using HandOverStep = std::function<bool(const RunContext& run, const GatewayRequest& request)>;

// Serves one request: the same bytes on the output and in the log whoever calls it.
// The log is opened here, from the request's settings, and written at the end.
void ServeRequest(const EnvironmentBlock& environment, const SettingsForRequest& settingsFor,
                  const RequestChannels& channels, const Transports& roads, const HandOverStep& handOver = {});

// One CGI run. Returns the process's exit status. `handOver` is null in the whole gateway.
int RunGateway(int argc, char** argv, const Transports& roads, const HandOver* handOver);
