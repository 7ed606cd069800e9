// The managed road against a real Apache httpd: TLS from a private authority,
// Basic and Digest authentication answered with the configured credentials, and
// a refusal relayed as the server sent it.
#include "support/ApacheUpstream.h"
#include "support/CgiEnvironment.h"
#include "support/CgiProcess.h"
#include "support/CgiResponse.h"
#include "support/DeployedGateway.h"
#include "support/TestBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class HttpClientApache : public testing::Test {
protected:
    static void SetUpTestSuite() { apache = std::make_unique<ApacheUpstream>(); }
    static void TearDownTestSuite() { apache.reset(); }

    enum class Port { Plain, Tls, OtherName };
    static std::string Address(Port port, const std::string& prefix) {
        switch (port) {
            case Port::Plain: return "http://127.0.0.1:" + std::to_string(apache->PlainPort()) + prefix;
            case Port::Tls: return "https://127.0.0.1:" + std::to_string(apache->TlsPort()) + prefix;
            case Port::OtherName: return "https://127.0.0.1:" + std::to_string(apache->OtherNamePort()) + prefix;
        }
        return "";
    }

    static std::unique_ptr<ApacheUpstream> apache;
};
std::unique_ptr<ApacheUpstream> HttpClientApache::apache;

// The header part without Date and Server, and with "*" for the value of a
// Digest Authentication-Info line (it holds the client's random nonce).
std::string Stable(const std::string& head) {
    std::string kept;
    for (std::size_t start = 0; start < head.size();) {
        const std::size_t end = head.find("\r\n", start) + 2;
        const std::string line = head.substr(start, end - start);
        if (line.starts_with("Authentication-Info: "))
            kept += "Authentication-Info: *\r\n";
        else if (!line.starts_with("Date: ") && !line.starts_with("Server: "))
            kept += line;
        start = end;
    }
    return kept;
}

TEST_F(HttpClientApache, CredentialsAnswerBasicAndDigestOverHttpAndTls) {
    const std::string body = PatternBytes(3u << 20, 5);
    struct AuthCase {
        const char* name;
        Port port;
        std::string prefix;
        std::optional<std::string> password;  // none: no user name either
        std::string expectedHead;             // Stable()
    };
    const std::string echoed = "X-Content-Length: 3145728\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::vector<AuthCase> cases = {
        {"no authentication over TLS", Port::Tls, "/open/", std::nullopt,
         "Status: 200 OK\r\nX-Method: POST\r\nX-Auth-Type: \r\nX-Remote-User: \r\n" + echoed},
        {"Basic over http", Port::Plain, "/basic/", ApacheUpstream::kPassword,
         "Status: 200 OK\r\nX-Method: POST\r\nX-Auth-Type: Basic\r\nX-Remote-User: alice\r\n" + echoed},
        {"Digest over http", Port::Plain, "/digest/", ApacheUpstream::kPassword,
         "Status: 200 OK\r\nAuthentication-Info: *\r\nX-Method: POST\r\nX-Auth-Type: Digest\r\nX-Remote-User: "
         "alice\r\n" +
             echoed},
        {"Basic over TLS", Port::Tls, "/basic/", ApacheUpstream::kPassword,
         "Status: 200 OK\r\nX-Method: POST\r\nX-Auth-Type: Basic\r\nX-Remote-User: alice\r\n" + echoed},
        {"Digest over TLS", Port::Tls, "/digest/", ApacheUpstream::kPassword,
         "Status: 200 OK\r\nAuthentication-Info: *\r\nX-Method: POST\r\nX-Auth-Type: Digest\r\nX-Remote-User: "
         "alice\r\n" +
             echoed},
    };
    for (const AuthCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> changes = {"ZEP_SERVER_ADDRESS=" + Address(test.port, test.prefix),
                                            "ZEP_CA_FILE=" + apache->Certificates().caCertificate,
                                            "REQUEST_METHOD=POST", "CONTENT_TYPE=image/tiff",
                                            "CONTENT_LENGTH=" + std::to_string(body.size())};
        if (test.password) {
            changes.push_back(std::string("ZEP_USER_NAME=") + ApacheUpstream::kUser);
            changes.push_back("ZEP_PASSWORD=" + *test.password);
        }
        const DeployedGateway gateway;
        const CgiResult result = gateway.Run(With(TypicalEnvironment(0), changes), body);
        const auto [head, received] = SplitCgiResponse(result.output);
        EXPECT_EQ(Stable(head), test.expectedHead) << apache->ErrorLog();
        EXPECT_EQ(received.size(), body.size());
        EXPECT_TRUE(received == body) << "the echoed body differs from the one posted";
    }
}

TEST_F(HttpClientApache, RefusedCredentialsAreRelayedAsTheServersAnswer) {
    const std::vector<std::pair<std::string, std::string>> schemes = {{"/basic/", "Basic"}, {"/digest/", "Digest"}};
    for (const auto& [prefix, scheme] : schemes) {
        SCOPED_TRACE(scheme);
        const DeployedGateway gateway;
        const CgiResult result =
            gateway.Run(With(TypicalEnvironment(0),
                             {"ZEP_SERVER_ADDRESS=" + Address(Port::Plain, prefix),
                              std::string("ZEP_USER_NAME=") + ApacheUpstream::kUser, "ZEP_PASSWORD=not the password"}));
        const auto [head, page] = SplitCgiResponse(result.output);
        EXPECT_TRUE(head.starts_with("Status: 401 Unauthorized\r\n")) << head;
        EXPECT_NE(head.find("\r\nWWW-Authenticate: " + scheme + " realm=\"Map server\""), std::string::npos) << head;
        EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
        EXPECT_NE(page.find("could not verify that you"), std::string::npos) << page;
    }
}

TEST_F(HttpClientApache, AnUntrustedCertificateIsABadGatewayAndNothingElse) {
    struct TlsCase {
        const char* name;
        Port port;
        bool trustPrivateAuthority;
        std::string reason;
    };
    const std::vector<TlsCase> cases = {
        {"a private authority without ZEP_CA_FILE", Port::Tls, false,
         "SSL certificate problem: unable to get local issuer certificate"},
        {"a trusted authority, but a certificate for another name", Port::OtherName, true,
         "no alternative certificate subject name matches target host name '127.0.0.1'"},
    };
    for (const TlsCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> changes = {"ZEP_SERVER_ADDRESS=" + Address(test.port, "/open/")};
        if (test.trustPrivateAuthority) changes.push_back("ZEP_CA_FILE=" + apache->Certificates().caCertificate);
        const DeployedGateway gateway;
        const CgiResult result = gateway.Run(With(TypicalEnvironment(0), changes));
        const auto [head, text] = SplitCgiResponse(result.output);
        EXPECT_EQ(head, "Status: 502 Bad Gateway\r\nContent-Type: text/plain\r\nContent-Length: " +
                            std::to_string(text.size()) + "\r\n\r\n");
        EXPECT_TRUE(text.starts_with("Norvale.OGC.CGI.exe caught CurlError:\r\n")) << text;
        EXPECT_NE(text.find(test.reason), std::string::npos) << text;
    }
}

TEST_F(HttpClientApache, LogShowsTheSecureRequestWithoutAnyCredential) {
    const DeployedGateway gateway;
    const std::string log = gateway.Folder().File("gateway.log");
    gateway.Folder().Write("wms.ini", "LOG_FILE=" + log + "\n");
    const CgiResult result = gateway.Run(With(
        TypicalEnvironment(0),
        {"ZEP_SERVER_ADDRESS=" + Address(Port::Tls, "/digest/"), "ZEP_CA_FILE=" + apache->Certificates().caCertificate,
         std::string("ZEP_USER_NAME=") + ApacheUpstream::kUser,
         std::string("ZEP_PASSWORD=") + ApacheUpstream::kPassword, "HTTP_AUTHORIZATION=Basic dXNlcjpwYXNz"}));
    EXPECT_TRUE(result.output.starts_with("Status: 200 OK\r\n")) << result.output;

    const std::string written = gateway.Folder().Read("gateway.log");
    EXPECT_NE(written.find("\r\nSent to Tessarant (HTTPS):\r\n"
                           "GET /digest/Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
                           "Accept: image/png\r\n"
                           "Host: 192.0.2.10\r\n"
                           "User-Agent: ExampleViewer/2.0\r\n"
                           "X-Forwarded-Proto: http\r\n"
                           "X-Forwarded-Host: 192.0.2.10\r\n"
                           "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
                           "\r\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("\r\nAuthorization: Basic *****\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\r\nReceived from Tessarant:\r\nHTTP/1.1 200 OK\r\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("open sesame"), std::string::npos);
    EXPECT_EQ(written.find("dXNlcjpwYXNz"), std::string::npos);
}

}  // namespace
