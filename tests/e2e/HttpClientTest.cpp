// The managed road (libcurl) against loopback peers: what the map server receives,
// what the client gets back, and how failures end the run.
#include "support/CgiEnvironment.h"
#include "support/CgiProcess.h"
#include "support/CgiResponse.h"
#include "support/DeployedGateway.h"
#include "support/LoopbackPeer.h"
#include "support/OpensslReference.h"
#include "support/ScriptedAnswers.h"
#include "support/TestBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {

// A configured user name sends the request over the managed road; a server that
// asks for no authentication never sees it.
std::vector<std::string> ManagedEnvironment(std::uint16_t serverPort, const std::vector<std::string>& changes = {}) {
    std::vector<std::string> environment =
        With(TypicalEnvironment(serverPort), {"ZEP_USER_NAME=gateway", "ZEP_PASSWORD=secret"});
    return With(environment, changes);
}

// Holds the connection open without a word until the gateway gives up (or 15 s
// pass), so a stalled run ends by the gateway's own time-out or not at all.
void WaitForTheClientToLeave(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    char byte;
    while (poll(&waiting, 1, 15000) > 0 && recv(fd, &byte, 1, 0) > 0) {}
}

// A listener on 127.0.0.1 that never accepts. Linux drops a SYN while the accept
// queue is full, so once a backlog of 0 holds a connection nobody takes, a new
// connect is never answered and lasts until the connecting side gives up.
class UnansweredListener {
public:
    UnansweredListener() {
        listenFd_ = ListenOnLoopback(port_, 0);
        sockaddr_in address = Loopback(port_);
        for (int attempt = 0; attempt < 16 && !full_; ++attempt) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) return;
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd waiting{fd, POLLOUT, 0};
            if (poll(&waiting, 1, 500) > 0) {
                queued_.push_back(fd);
            } else {
                full_ = true;  // this SYN went unanswered
                close(fd);
            }
        }
    }
    ~UnansweredListener() {
        for (const int fd : queued_)
            close(fd);
        if (listenFd_ >= 0) close(listenFd_);
    }
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;

    std::uint16_t Port() const { return port_; }
    bool Full() const { return full_; }

private:
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    bool full_ = false;
    std::vector<int> queued_;
};

struct RequestCase {
    const char* name;
    std::vector<std::string> changes;  // to the managed environment
    std::string input;
    std::string answer;    // what the peer answers
    std::string expected;  // every byte the server receives, "PORT" for the peer's port
    std::string output;    // the whole CGI response
};

TEST(HttpClientRequest, ServerReceivesTheBlockWithoutLibcurlDefaultsOrClientCredentials) {
    const std::string body = AllByteValues();
    const std::vector<RequestCase> cases = {
        {"GET: Host names the server; the client's Authorization and Proxy headers never reach it; "
         "a header with an empty value is kept; a negative time-out is a very long one",
         {"HTTP_AUTHORIZATION=Basic dXNlcjpwYXNz", "HTTP_PROXY=http://127.0.0.1:9/",
          "HTTP_X_TRACE=", "ZEP_CONN_TIMEOUT=-1"},
         "",
         OkAnswer,
         "GET /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
         "Host: 127.0.0.1:PORT\r\n"
         "Accept: image/png\r\n"
         "User-Agent: ExampleViewer/2.0\r\n"
         "X-Trace:\r\n"
         "X-Forwarded-Proto: http\r\n"
         "X-Forwarded-Host: 192.0.2.10\r\n"
         "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
         "\r\n",
         OkOutput},
        {"GET without Accept or User-Agent: libcurl adds neither; the query passes as written",
         {"HTTP_ACCEPT", "HTTP_USER_AGENT", "QUERY_STRING=a=%2F..%2Fb&c=|{}^'<>\"&d=%E4+x;y"},
         "",
         OkAnswer,
         "GET /Tessarant/9.1/Services/OGC/WMS?a=%2F..%2Fb&c=|{}^'<>\"&d=%E4+x;y HTTP/1.1\r\n"
         "Host: 127.0.0.1:PORT\r\n"
         "X-Forwarded-Proto: http\r\n"
         "X-Forwarded-Host: 192.0.2.10\r\n"
         "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
         "\r\n",
         OkOutput},
        {"HEAD: no body is awaited although the answer announces one",
         {"REQUEST_METHOD=HEAD"},
         "",
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1000\r\n\r\n",
         "HEAD /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
         "Host: 127.0.0.1:PORT\r\n"
         "Accept: image/png\r\n"
         "User-Agent: ExampleViewer/2.0\r\n"
         "X-Forwarded-Proto: http\r\n"
         "X-Forwarded-Host: 192.0.2.10\r\n"
         "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
         "\r\n",
         "Status: 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1000\r\n\r\n"},
        {"POST with every byte value: the client's Content-Type, no Expect",
         {"REQUEST_METHOD=POST", "CONTENT_TYPE=application/octet-stream",
          "CONTENT_LENGTH=" + std::to_string(body.size())},
         body,
         OkAnswer,
         "POST /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
         "Host: 127.0.0.1:PORT\r\n"
         "Accept: image/png\r\n"
         "User-Agent: ExampleViewer/2.0\r\n"
         "X-Forwarded-Proto: http\r\n"
         "X-Forwarded-Host: 192.0.2.10\r\n"
         "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Content-Length: 256\r\n"
         "\r\n" +
             body,
         OkOutput},
        {"POST without a content type and with an empty body: no form content type of libcurl's",
         {"REQUEST_METHOD=POST", "CONTENT_LENGTH=0", "HTTP_ACCEPT"},
         "",
         OkAnswer,
         "POST /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
         "Host: 127.0.0.1:PORT\r\n"
         "User-Agent: ExampleViewer/2.0\r\n"
         "X-Forwarded-Proto: http\r\n"
         "X-Forwarded-Host: 192.0.2.10\r\n"
         "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
         "Content-Length: 0\r\n"
         "\r\n",
         OkOutput},
        {"another method goes out as it is, without a body",
         {"REQUEST_METHOD=DELETE"},
         "",
         OkAnswer,
         "DELETE /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
         "Host: 127.0.0.1:PORT\r\n"
         "Accept: image/png\r\n"
         "User-Agent: ExampleViewer/2.0\r\n"
         "X-Forwarded-Proto: http\r\n"
         "X-Forwarded-Host: 192.0.2.10\r\n"
         "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
         "\r\n",
         OkOutput},
    };
    for (const RequestCase& test : cases) {
        SCOPED_TRACE(test.name);
        LoopbackPeer peer(test.answer);
        const DeployedGateway gateway;
        const CgiResult result = gateway.Run(ManagedEnvironment(peer.Port(), test.changes), test.input);
        EXPECT_EQ(peer.Request(), WithPort(test.expected, peer.Port()));
        EXPECT_EQ(result.output, test.output);
        EXPECT_EQ(result.exitStatus, 0);
    }
}

TEST(HttpClientRequest, OnlyTheWebServersOwnLowerCaseProxyVariablesChooseAProxy) {
    struct ProxyCase {
        const char* name;
        std::vector<std::string> changes;  // "PROXY" stands for the proxy peer's address
        bool throughProxy;
    };
    const std::vector<ProxyCase> cases = {
        {"a client's Proxy: header arrives as HTTP_PROXY and is no setting", {"HTTP_PROXY=PROXY"}, false},
        {"the upper-case spellings libcurl would read itself",
         {"ALL_PROXY=PROXY", "all_proxy=PROXY", "HTTPS_PROXY=PROXY"},
         false},
        {"the web server's http_proxy", {"http_proxy=PROXY"}, true},
        {"the web server's no_proxy exempts the map server", {"http_proxy=PROXY", "no_proxy=127.0.0.1"}, false},
    };
    for (const ProxyCase& test : cases) {
        SCOPED_TRACE(test.name);
        LoopbackPeer server(OkAnswer);
        LoopbackPeer proxy(OkAnswer);
        std::vector<std::string> changes;
        for (const std::string& change : test.changes) {
            const std::size_t at = change.find("=PROXY");
            changes.push_back(at == std::string::npos
                                  ? change
                                  : change.substr(0, at) + "=http://127.0.0.1:" + std::to_string(proxy.Port()));
        }
        const DeployedGateway gateway;
        const CgiResult result = gateway.Run(ManagedEnvironment(server.Port(), changes));
        EXPECT_EQ(result.output, OkOutput);
        const std::string target = "/Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities";
        if (test.throughProxy) {
            EXPECT_EQ(proxy.Request().substr(0, proxy.Request().find("\r\n")),
                      "GET http://127.0.0.1:" + std::to_string(server.Port()) + target + " HTTP/1.1");
            EXPECT_EQ(server.RequestCount(), 0u);
        } else {
            EXPECT_EQ(server.Request().substr(0, server.Request().find("\r\n")), "GET " + target + " HTTP/1.1");
            EXPECT_EQ(proxy.RequestCount(), 0u);
        }
    }
}

TEST(HttpClientResponse, ChunkedAnswerIsRelayedDecodedWithoutTransferEncoding) {
    LoopbackPeer peer(AnswerInPieces(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\nX-After: 1\r\n\r\n" +
            Chunked({"Hello, ", "chunked ", std::string(20000, 'w')}, "0\r\nX-Trailer: t\r\n\r\n"),
        7));
    const DeployedGateway gateway;
    const CgiResult result = gateway.Run(ManagedEnvironment(peer.Port()));
    EXPECT_EQ(result.output, "Status: 200 OK\r\nContent-Type: text/plain\r\nX-After: 1\r\n\r\nHello, chunked " +
                                 std::string(20000, 'w'));
}

TEST(HttpClientResponse, OnlyTheFinalAnswerOfAChallengedPostIsRelayedAndTheBodyGoesTwiceByteForByte) {
    const std::string body = PatternBytes(5u << 20, 11);
    const std::string finalAnswer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/x-test\r\nContent-Length: 4\r\n\r\ndone";
    std::atomic<int> seen{0};
    LoopbackPeer peer([&](int fd, const std::string&) {
        if (seen++ == 0) {
            LoopbackPeer::SendAll(fd,
                                  "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                                  "Content-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\nnope!");
        } else {
            LoopbackPeer::SendAll(fd, "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n" + finalAnswer);
        }
    });
    const DeployedGateway gateway;
    // The password holds a byte above 0x7F: it is sent as the byte the web server gave.
    const CgiResult result =
        gateway.Run(ManagedEnvironment(peer.Port(), {"ZEP_PASSWORD=s\xe4"
                                                     "cret",
                                                     "REQUEST_METHOD=POST", "CONTENT_TYPE=image/tiff",
                                                     "CONTENT_LENGTH=" + std::to_string(body.size())}),
                    body);
    EXPECT_EQ(result.output, "Status: 200 OK\r\nContent-Type: application/x-test\r\nContent-Length: 4\r\n\r\ndone");

    const std::string tail =
        "Accept: image/png\r\n"
        "User-Agent: ExampleViewer/2.0\r\n"
        "X-Forwarded-Proto: http\r\n"
        "X-Forwarded-Host: 192.0.2.10\r\n"
        "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
        "Content-Type: image/tiff\r\n"
        "Content-Length: 5242880\r\n"
        "\r\n";
    const std::string requestLine =
        "POST /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
        "Host: 127.0.0.1:" +
        std::to_string(peer.Port()) + "\r\n";
    const std::string probe = peer.Request(0);
    const std::string answered = peer.Request(1);
    EXPECT_EQ(probe.substr(0, probe.find("\r\n\r\n") + 4), requestLine + tail);
    const std::string head = requestLine + "Authorization: Basic " +
                             OpensslBase64(
                                 "gateway:s\xe4"
                                 "cret") +
                             "\r\n" + tail;
    EXPECT_EQ(answered.substr(0, answered.find("\r\n\r\n") + 4), head);
    EXPECT_TRUE(answered == head + body) << "the answered request differs from head and body";
    EXPECT_EQ(peer.RequestCount(), 2u);
}

TEST(HttpClientResponse, ForcedAuthenticationWithoutCredentialsRelaysARefusal) {
    // No Kerberos ticket here: libcurl cannot answer Negotiate, so the refusal is the answer.
    const std::string refusal =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\nContent-Length: 6\r\n\r\ndenied";
    LoopbackPeer peer(refusal);
    const DeployedGateway gateway;
    const CgiResult result = gateway.Run(With(TypicalEnvironment(peer.Port()), {"ZEP_FORCE_AUTH=true"}));
    EXPECT_EQ(result.output,
              "Status: 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\nContent-Length: 6\r\n\r\ndenied");
    // The socket road would have sent Connection: Close.
    EXPECT_EQ(peer.Request().find("Connection:"), std::string::npos);
}

TEST(HttpClientFailure, AStalledServerEndsTheRunWithATimeOut) {
    const std::string timeOutText =
        "Norvale.OGC.CGI.exe caught CurlError:\r\nTimeout was reached: no byte received or sent for 1000 milliseconds";
    struct StallCase {
        const char* name;
        std::string sentBeforeSilence;
        std::string output;
    };
    const std::vector<StallCase> cases = {
        {"silence after the request", "", ErrorResponse("504 Gateway Timeout", timeOutText)},
        {"silence after the header part: nothing has gone to the client yet",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\n",
         ErrorResponse("504 Gateway Timeout", timeOutText)},
        {"silence within the body: what was relayed stays, nothing is added to it",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\nabcd",
         "Status: 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\nabcd"},
    };
    for (const StallCase& test : cases) {
        SCOPED_TRACE(test.name);
        LoopbackPeer peer([&](int fd, const std::string&) {
            LoopbackPeer::SendAll(fd, test.sentBeforeSilence);
            WaitForTheClientToLeave(fd);
        });
        const DeployedGateway gateway;
        gateway.Folder().Write("wms.ini", "LOG_FILE=" + gateway.Folder().File("gateway.log") + "\n");
        const CgiResult result = gateway.Run(ManagedEnvironment(peer.Port(), {"ZEP_CONN_TIMEOUT=1000"}));
        EXPECT_EQ(result.output, test.output);
        const std::string log = gateway.Folder().Read("gateway.log");
        EXPECT_NE(log.find("\r\nReceived error from Tessarant:\r\n" + timeOutText + "\r\n"), std::string::npos) << log;
    }
}

TEST(HttpClientFailure, AConnectionNeverAcceptedEndsTheRunAtTheConnectTimeOut) {
    const UnansweredListener listener;
    ASSERT_TRUE(listener.Full()) << "the listener's backlog could not be filled";
    const DeployedGateway gateway;
    const auto start = std::chrono::steady_clock::now();
    const CgiResult result = gateway.Run(ManagedEnvironment(listener.Port(), {"ZEP_CONN_TIMEOUT=500"}));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto [head, text] = SplitCgiResponse(result.output);
    EXPECT_EQ(head, "Status: 504 Gateway Timeout\r\nContent-Type: text/plain\r\nContent-Length: " +
                        std::to_string(text.size()) + "\r\n\r\n");
    EXPECT_EQ(text.rfind("Norvale.OGC.CGI.exe caught CurlError:\r\nTimeout was reached", 0), 0u) << text;
    // Far above the half second asked for: it only tells milliseconds from seconds,
    // which would leave the connect to the kernel's own limit of about two minutes.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(HttpClientFailure, ARefusedConnectionIsABadGatewayWithLibcurlsReason) {
    const DeployedGateway gateway;
    const CgiResult result = gateway.Run(ManagedEnvironment(RefusedPort()));
    const auto [head, text] = SplitCgiResponse(result.output);
    EXPECT_EQ(head, "Status: 502 Bad Gateway\r\nContent-Type: text/plain\r\nContent-Length: " +
                        std::to_string(text.size()) + "\r\n\r\n");
    EXPECT_EQ(text.rfind("Norvale.OGC.CGI.exe caught CurlError:\r\nCouldn't connect to server: Failed to connect to "
                         "127.0.0.1 port ",
                         0),
              0u)
        << text;
}

}  // namespace
