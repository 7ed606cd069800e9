#pragma once
// The FastCGI responder role over libfcgi (the FCGX_ interface): requests accepted on
// a listening socket, one at a time, each with its parameters, its body stream and
// its response stream. Only the whole gateway links it.
#include "platform/Environment.h"
#include "platform/Output.h"

#include <cstddef>
#include <memory>
#include <string>

// The listening socket named by `address`: "unix:/run/ogc-cgi/wms.sock", "host:port"
// or ":port". -1 when it cannot be made; `error` says why.
int OpenFastCgiSocket(const std::string& address, std::string& error);

class FastCgiResponder {
public:
    // `listenFd` is made non-blocking: every worker waits for it with poll, and the
    // one that loses the race for a connection goes back to waiting.
    explicit FastCgiResponder(int listenFd);
    ~FastCgiResponder();
    FastCgiResponder(const FastCgiResponder&) = delete;
    FastCgiResponder& operator=(const FastCgiResponder&) = delete;

    enum class Accepted { Request, Refused, NoneYet, Failed };
    // Takes the next connection's request, once the listening socket is readable. A
    // request that breaks the protocol (a record of the wrong type, a truncated
    // parameter block) is refused: its connection is closed without an answer.
    Accepted Accept();

    // The request's parameters in the order the web server sent them.
    EnvironmentBlock Parameters() const;
    // Up to `size` bytes of the request body; 0 at its end (or when the web server
    // has gone).
    std::size_t ReadBody(void* buffer, std::size_t size);
    // The response stream: every write is sent at once, so an answer streams.
    OutputSink& Response();
    // Ends the request (FCGI_END_REQUEST) and closes its connection.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};
