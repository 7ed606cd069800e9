#pragma once
// Real peers for end-to-end runs on 127.0.0.1: the project's sample map server, and
// curl as the client (support/Hosts.h starts the web servers). Each server runs in a
// session of its own, so that stopping it also stops whatever it started (a web
// server's CGI children).
#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/CgiProcess.h"

// A port on 127.0.0.1 that was free a moment ago, for a server that cannot report
// one the system chose: another process may take it first, which the caller retries.
std::uint16_t FreeLoopbackPort();
bool AcceptsOnLoopback(std::uint16_t port);  // a connection to 127.0.0.1:port succeeds now

// A program started in a new session; its whole process group is stopped (SIGTERM,
// then SIGKILL after a bounded wait) when the object goes.
class ChildProcess {
public:
    // Standard input is /dev/null; -1 for an output leaves it as the test's own.
    ChildProcess(const std::vector<std::string>& argv, int stdoutFd, int stderrFd);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool HasExited();  // without waiting
    int Wait();        // until it ends, for a program that ends by itself; its exit status, -1 when killed
    void Stop();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// tools/sample-map-server.py of the source tree, run with python3 on a port of its choice.
class SampleMapServer {
public:
    explicit SampleMapServer(const std::string& sourceDir);
    std::uint16_t Port() const { return port_; }
    // http://127.0.0.1:<port>/Tessarant/9.1/Services/OGC/WMS
    std::string ServiceUrl() const;
    std::string Log() const;  // the server's standard error so far

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::optional<ChildProcess> process_;
};

struct HttpReply {
    int status = 0;
    std::string headers;  // the final header part, as received
    std::string body;
    std::string Header(std::string_view name) const;  // the first such header's value, "" when absent
};

// One request with curl: a GET, or a POST of `postBody` with that Content-Type.
// `extraHeaders` are "Name: value" lines. Throws when curl fails (no reply, time-out).
HttpReply CurlFetch(const std::string& url, const std::optional<std::string>& postBody = std::nullopt,
                    const std::string& contentType = "application/octet-stream",
                    const std::vector<std::string>& extraHeaders = {});

// The xlink:href of every OnlineResource in a capabilities document, in order.
std::vector<std::string> OnlineResources(const std::string& xml);
