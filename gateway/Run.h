#pragma once
// One run of either program, from the environment to the last log record.
#include "request/GatewayRequest.h"
#include "roads/Forward.h"

#include <string>

// What a program without the managed road does with a request that needs it: the
// front hands such requests, untouched, to the whole gateway beside it.
struct HandOver {
    bool (*needed)(const GatewayRequest& request) = nullptr;
    // Returns only when the other program could not be started: the reason.
    std::string (*start)(char** argv, std::string& path) = nullptr;
};

// Returns the process's exit status. `handOver` is null in the whole gateway.
int RunGateway(int argc, char** argv, const Transports& roads, const HandOver* handOver);
