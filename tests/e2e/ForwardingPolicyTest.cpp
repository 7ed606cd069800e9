// The request as each real host passes it, through both roads to a strict
// recording peer: whatever framing and Host the web server hands the gateway, the
// map server gets one Host, one Content-Type and one true Content-Length for a
// body, and no Transfer-Encoding. Environments as measured (shared/web-servers.md).
#include "e2e/StrictPeer.h"
#include "support/CgiEnvironment.h"
#include "support/CgiProcess.h"
#include "support/CgiResponse.h"
#include "support/DeployedGateway.h"
#include "support/LoopbackPeer.h"
#include "support/OpensslReference.h"
#include "support/ScriptedAnswers.h"
#include "support/TestBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

const std::string OkAnswer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
const std::string OkOutput = "Status: 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";

// What every host sets for /cgi-bin/wms.cgi?SERVICE=WMS&REQUEST=GetMap on 127.0.0.1:8080.
std::vector<std::string> CgiEnvironment(std::uint16_t serverPort, const std::vector<std::string>& hostEntries) {
    std::vector<std::string> environment{
        "GATEWAY_INTERFACE=CGI/1.1",    "ZEP_SERVER_ADDRESS=http://127.0.0.1:" + std::to_string(serverPort) + "/",
        "SCRIPT_NAME=/cgi-bin/wms.cgi", "QUERY_STRING=SERVICE=WMS&REQUEST=GetMap",
        "SERVER_NAME=127.0.0.1",        "SERVER_PORT=8080",
        "HTTP_USER_AGENT=curl/7.88.1",  "HTTP_ACCEPT=*/*",
    };
    environment.insert(environment.end(), hostEntries.begin(), hostEntries.end());
    return environment;
}

TEST(ForwardingPolicy, EachHostsRequestReachesTheServerWithOneHostAndTheGatewaysOwnFraming) {
    const std::string xml = "<GetMap xmlns=\"http://www.opengis.net/sld\"><Layer>roads</Layer></GetMap>\r\n";
    const std::string binary = PatternBytes(70000, 5);
    const std::string length = std::to_string(xml.size());
    struct HostCase {
        const char* name;
        std::vector<std::string> entries;  // as the host passes them, after the common ones
        std::string input;                 // the body on standard input
        std::string contentType;           // the one the server must get; "" for none
    };
    const std::vector<HostCase> cases = {
        {"Apache POST: no HTTP_CONTENT_*",
         {"REQUEST_METHOD=POST", "SERVER_PROTOCOL=HTTP/1.1", "HTTP_HOST=127.0.0.1:8080", "CONTENT_TYPE=text/xml",
          "CONTENT_LENGTH=" + length},
         xml,
         "text/xml"},
        {"Apache, HTTP/1.0 client without Host", {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.0"}, "", ""},
        {"lighttpd POST: HTTP_CONTENT_LENGTH beside CONTENT_LENGTH",
         {"REQUEST_METHOD=POST", "SERVER_PROTOCOL=HTTP/1.1", "HTTP_HOST=127.0.0.1:8080", "CONTENT_TYPE=text/xml",
          "CONTENT_LENGTH=" + length, "HTTP_CONTENT_LENGTH=" + length},
         xml,
         "text/xml"},
        {"lighttpd GET: CONTENT_LENGTH=0",
         {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.1", "HTTP_HOST=127.0.0.1:8080", "CONTENT_LENGTH=0"},
         "",
         ""},
        {"lighttpd, HTTP/1.0 client without Host",
         {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.0", "CONTENT_LENGTH=0"},
         "",
         ""},
        {"nginx POST: HTTP_CONTENT_LENGTH and HTTP_CONTENT_TYPE, Host without port",
         {"REQUEST_METHOD=POST", "SERVER_PROTOCOL=HTTP/1.1", "HTTP_HOST=127.0.0.1", "CONTENT_TYPE=text/xml",
          "CONTENT_LENGTH=" + length, "HTTP_CONTENT_TYPE=text/xml", "HTTP_CONTENT_LENGTH=" + length},
         xml,
         "text/xml"},
        {"nginx chunked upload: decoded body, empty CONTENT_LENGTH, HTTP_TRANSFER_ENCODING=chunked",
         {"REQUEST_METHOD=POST", "SERVER_PROTOCOL=HTTP/1.1", "HTTP_HOST=127.0.0.1",
          "CONTENT_TYPE=application/octet-stream", "CONTENT_LENGTH=", "HTTP_CONTENT_TYPE=application/octet-stream",
          "HTTP_TRANSFER_ENCODING=chunked"},
         binary,
         "application/octet-stream"},
        {"nginx GET: empty CONTENT_LENGTH and CONTENT_TYPE",
         {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.1", "HTTP_HOST=127.0.0.1", "CONTENT_LENGTH=", "CONTENT_TYPE="},
         "",
         ""},
        {"nginx, HTTP/1.0 client without Host: HTTP_HOST empty",
         {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.0", "HTTP_HOST=", "CONTENT_LENGTH=", "CONTENT_TYPE="},
         "",
         ""},
    };
    for (const Road& road : Roads) {
        for (const HostCase& test : cases) {
            SCOPED_TRACE(std::string(road.name) + ": " + test.name);
            LoopbackPeer peer(StrictAnswer(OkAnswer));
            const DeployedGateway gateway;
            const CgiResult result =
                gateway.Run(With(CgiEnvironment(peer.Port(), test.entries), road.settings), test.input);
            const std::string request = peer.Request();
            EXPECT_EQ(StrictRefusal(request), "");
            EXPECT_EQ(result.output, OkOutput);

            // The socket road passes the client's Host where it sent one; libcurl,
            // and the socket road for a client without one, name the server.
            std::string host = "127.0.0.1:" + std::to_string(peer.Port());
            for (const std::string& entry : test.entries)
                if (entry.starts_with("HTTP_HOST=") && entry.size() > 10 && road.settings.empty())
                    host = entry.substr(10);
            EXPECT_EQ(HeaderValues(request, "Host"), std::vector<std::string>{host}) << request;
            EXPECT_TRUE(HeaderValues(request, "Transfer-Encoding").empty()) << request;
            const std::vector<std::string> types = HeaderValues(request, "Content-Type");
            const std::vector<std::string> lengths = HeaderValues(request, "Content-Length");
            if (test.contentType.empty()) {
                EXPECT_TRUE(types.empty()) << request;
                EXPECT_TRUE(lengths.empty()) << request;
            } else {
                EXPECT_EQ(types, std::vector<std::string>{test.contentType});
                EXPECT_EQ(lengths, std::vector<std::string>{std::to_string(test.input.size())});
                EXPECT_TRUE(RequestBody(request) == test.input) << "the body differs from the client's";
            }
        }
    }
}

TEST(ForwardingPolicy, ClientWithoutHostGetsTheServersOwnOnTheSocketRoad) {
    LoopbackPeer peer(StrictAnswer(OkAnswer));
    const DeployedGateway gateway;
    const CgiResult result =
        gateway.Run(CgiEnvironment(peer.Port(), {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.0", "HTTP_HOST="}));
    EXPECT_EQ(result.output, OkOutput);
    EXPECT_EQ(peer.Request(),
              "GET /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetMap HTTP/1.1\r\n"
              "Connection: Close\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(peer.Port()) +
                  "\r\n"
                  "User-Agent: curl/7.88.1\r\n"
                  "Accept: */*\r\n"
                  "X-Forwarded-Proto: http\r\n"
                  "X-Forwarded-Host: 127.0.0.1\r\n"
                  "X-Forwarded-Port: 8080\r\n"
                  "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
                  "\r\n");
}

TEST(ForwardingPolicy, AConfiguredPublicUrlBeatsTheClientsForwardingHeaders) {
    const std::vector<std::string> client = {"REQUEST_METHOD=GET",          "SERVER_PROTOCOL=HTTP/1.1",
                                             "HTTP_HOST=127.0.0.1:8080",    "HTTP_X_FORWARDED_HOST=evil.example",
                                             "HTTP_X_FORWARDED_PROTO=http", "HTTP_X_FORWARDED_PATH=/evil"};
    struct ConfigCase {
        const char* name;
        std::vector<std::string> entries;
        std::string settingsFile;
    };
    const ConfigCase configs[] = {
        {"ZEP_WS_REQUEST_URL", {"ZEP_WS_REQUEST_URL=https://maps.example.org/ows/wms"}, ""},
        {"the settings file", {}, "ZEP_WS_REQUEST_URL=https://maps.example.org/ows/wms\n"},
    };
    for (const Road& road : Roads) {
        for (const ConfigCase& config : configs) {
            SCOPED_TRACE(std::string(road.name) + ", " + config.name);
            LoopbackPeer peer(StrictAnswer(OkAnswer));
            const DeployedGateway gateway;
            if (!config.settingsFile.empty()) gateway.Folder().Write("wms.ini", config.settingsFile);
            std::vector<std::string> environment = With(CgiEnvironment(peer.Port(), client), road.settings);
            environment = With(environment, config.entries);
            EXPECT_EQ(gateway.Run(environment).output, OkOutput);
            const std::string request = peer.Request();
            EXPECT_EQ(HeaderValues(request, "X-Forwarded-Host"), std::vector<std::string>{"maps.example.org"});
            EXPECT_EQ(HeaderValues(request, "X-Forwarded-Proto"), std::vector<std::string>{"https"});
            EXPECT_EQ(HeaderValues(request, "X-Forwarded-Path"), std::vector<std::string>{"/ows/wms"});
            EXPECT_EQ(request.find("evil"), std::string::npos) << request;
        }
    }
}

TEST(ForwardingPolicy, UserInformationInTheServerAddressIsNeverACredential) {
    for (const Road& road : Roads) {
        SCOPED_TRACE(road.name);
        std::atomic<int> seen{0};
        // The server asks for credentials once: only the configured ones may answer.
        LoopbackPeer peer([&](int fd, const std::string&) {
            if (seen++ == 0)
                LoopbackPeer::SendAll(fd,
                                      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"maps\"\r\n"
                                      "Content-Length: 0\r\n\r\n");
            else
                LoopbackPeer::SendAll(fd, OkAnswer);
        });
        const DeployedGateway gateway;
        gateway.Folder().Write("wms.ini", "LOG_FILE=" + gateway.Folder().File("gateway.log") + "\nLOG_ENV=TRUE\n");
        const std::string address =
            "ZEP_SERVER_ADDRESS=http://intruder:guess@127.0.0.1:" + std::to_string(peer.Port()) + "/";
        const CgiResult result =
            gateway.Run(With(CgiEnvironment(peer.Port(), {"REQUEST_METHOD=GET", "SERVER_PROTOCOL=HTTP/1.1",
                                                          "HTTP_HOST=127.0.0.1:8080", address}),
                             road.settings));
        const std::string intruder = OpensslBase64("intruder:guess");
        for (std::size_t n = 0; n < peer.RequestCount(); ++n) {
            EXPECT_EQ(peer.Request(n).find(intruder), std::string::npos) << peer.Request(n);
            EXPECT_EQ(peer.Request(n).find("intruder"), std::string::npos) << peer.Request(n);
        }
        const std::string log = gateway.Folder().Read("gateway.log");
        EXPECT_EQ(log.find("guess"), std::string::npos) << log;
        EXPECT_NE(log.find("ZEP_SERVER_ADDRESS=http://*****@127.0.0.1:"), std::string::npos) << log;
        if (road.settings.empty()) {
            // The socket road sends the client's request as it is, challenge or not.
            EXPECT_EQ(result.output.rfind("Status: 401 Unauthorized\r\n", 0), 0u) << result.output;
        } else {
            EXPECT_EQ(result.output, OkOutput);
            EXPECT_EQ(HeaderValues(peer.Request(1), "Authorization"),
                      std::vector<std::string>{"Basic " + OpensslBase64("gateway:secret")});
        }
    }
}

}  // namespace
