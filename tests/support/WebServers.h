#pragma once
// Real peers for end-to-end runs on 127.0.0.1: the project's sample map server and
// a real lighttpd that runs the built gateway as a CGI program, plus curl as the
// client. Each server runs in a session of its own, so that stopping it also stops
// whatever it started (lighttpd's CGI children).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "support/CgiProcess.h"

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

// lighttpd on a free port, with the built gateway copied to cgi-bin/<scriptName> and
// a settings file beside it naming the map server at `mapServerPort` (lighttpd hands
// its CGI programs none of its own environment).
class LighttpdGateway {
public:
    explicit LighttpdGateway(std::uint16_t mapServerPort, const std::string& scriptName = "wms.cgi");
    std::uint16_t Port() const { return port_; }
    // http://127.0.0.1:<port>/cgi-bin/<scriptName>
    std::string ScriptUrl() const;
    std::string ErrorLog() const;

private:
    TempDir dir_;
    std::string scriptName_;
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
