// What the map server receives over the plain-HTTP road: the gateway runs as a CGI
// process and a loopback peer records the request bytes.
#include "support/CgiEnvironment.h"
#include "support/CgiProcess.h"
#include "support/CgiResponse.h"
#include "support/DeployedGateway.h"
#include "support/LoopbackPeer.h"
#include "support/OpensslReference.h"
#include "support/ScriptedAnswers.h"
#include "support/TestBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the rebuilt-request table: the gateway for serviceFile runs with the typical
// environment after changes, reads input as its standard input, and the peer must record exactly
// expected.
struct RequestCase {
    const char* name;
    std::string serviceFile;
    // An entry with '=' sets a variable; a bare name such as "HTTP_HOST" leaves it out, which is
    // why the rows naming HTTP_HOST expect the fallback Host of the peer's own loopback address.
    std::vector<std::string> changes;  // to the typical environment
    std::string input;
    std::string expected;  // every byte the server receives, "PORT" for the peer's port
};

TEST(SocketRequest, ServerReceivesExactlyTheRebuiltRequest) {
    // The POST row sends CONTENT_LENGTH as body.size() and expects "Content-Length: 512", so that
    // row holds only while this body is 512 bytes long.
    const std::string body = AllByteValues(2);
    // The rows pin the header order: with a client Host, the client's headers keep their order and
    // Connection: Close goes just before Host; without one, Connection: Close and the fallback
    // Host lead. A query holding "Host:" is not taken for a header, an empty QUERY_STRING still
    // leaves the '?', and REST_REQUEST_URI replaces the service path and X-Forwarded-Path.
    const std::vector<RequestCase> cases = {
        {"typical GET: client Connection and what it names left out, Connection: Close before Host",
         "wms.cgi",
         {},
         "",
         "GET /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
         "Accept: image/png\r\n"
         "Connection: Close\r\n"
         "Host: 192.0.2.10\r\n"
         "User-Agent: ExampleViewer/2.0\r\n"
         "X-Forwarded-Proto: http\r\n"
         "X-Forwarded-Host: 192.0.2.10\r\n"
         "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
         "\r\n"},
        {"no Host from the client: the server's first, Connection: Close before it; Basic credentials pass unchanged",
         "wms.cgi",
         {"HTTP_HOST", "SERVER_NAME=maps.example.org", "SERVER_PORT=8080", "HTTP_AUTHORIZATION=Basic dXNlcjpwYXNz",
          "QUERY_STRING=x=Host:y"},
         "",
         "GET /Tessarant/9.1/Services/OGC/WMS?x=Host:y HTTP/1.1\r\n"
         "Connection: Close\r\n"
         "Host: 127.0.0.1:PORT\r\n"
         "Accept: image/png\r\n"
         "User-Agent: ExampleViewer/2.0\r\n"
         "Authorization: Basic dXNlcjpwYXNz\r\n"
         "X-Forwarded-Proto: http\r\n"
         "X-Forwarded-Host: maps.example.org\r\n"
         "X-Forwarded-Port: 8080\r\n"
         "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
         "\r\n"},
        {"POST with every byte value in its body",
         "wms.cgi",
         {"REQUEST_METHOD=POST", "QUERY_STRING=", "CONTENT_TYPE=application/octet-stream",
          "CONTENT_LENGTH=" + std::to_string(body.size())},
         body,
         "POST /Tessarant/9.1/Services/OGC/WMS? HTTP/1.1\r\n"
         "Accept: image/png\r\n"
         "Connection: Close\r\n"
         "Host: 192.0.2.10\r\n"
         "User-Agent: ExampleViewer/2.0\r\n"
         "X-Forwarded-Proto: http\r\n"
         "X-Forwarded-Host: 192.0.2.10\r\n"
         "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Content-Length: 512\r\n"
         "\r\n" +
             body},
        {"POST with an empty body",
         "wms.cgi",
         {"REQUEST_METHOD=POST", "HTTP_HOST", "CONTENT_TYPE=text/xml", "CONTENT_LENGTH=0"},
         "",
         "POST /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
         "Connection: Close\r\n"
         "Host: 127.0.0.1:PORT\r\n"
         "Accept: image/png\r\n"
         "User-Agent: ExampleViewer/2.0\r\n"
         "X-Forwarded-Proto: http\r\n"
         "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
         "Content-Type: text/xml\r\n"
         "Content-Length: 0\r\n"
         "\r\n"},
        {"REST form of a WMTS service",
         "wmts.cgi",
         {"SCRIPT_NAME=/cgi-bin/wmts.cgi", "QUERY_STRING=REST_REQUEST_URI=/1.0.0/WMTSCapabilities.xml"},
         "",
         "GET /Tessarant/9.1/Services/OGC/1.0.0/WMTSCapabilities.xml HTTP/1.1\r\n"
         "Accept: image/png\r\n"
         "Connection: Close\r\n"
         "Host: 192.0.2.10\r\n"
         "User-Agent: ExampleViewer/2.0\r\n"
         "X-Forwarded-Proto: http\r\n"
         "X-Forwarded-Host: 192.0.2.10\r\n"
         "X-Forwarded-Path: /cgi-bin/1.0.0/WMTSCapabilities.xml\r\n"
         "\r\n"},
    };
    for (const RequestCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh peer and gateway for each row, so each Request() holds only that row's bytes.
        LoopbackPeer peer(OkAnswer);
        const DeployedGateway gateway(test.serviceFile);
        const CgiResult result = gateway.Run(With(TypicalEnvironment(peer.Port()), test.changes), test.input);
        // WithPort puts the peer's port where an expectation says "PORT"; only the rows whose Host
        // falls back to the peer's address need it.
        EXPECT_EQ(peer.Request(), WithPort(test.expected, peer.Port()));
        EXPECT_EQ(result.output, OkOutput);
        EXPECT_EQ(result.exitStatus, 0);
    }
}

// The gateway appends an xcga parameter to a Digest Authorization: base64 of an MD5 over the
// parameters as sent, the script path, the server path and the decoded constant, recomputed here
// with OpenSSL, apart from the gateway's own code.
TEST(SocketRequest, DigestAuthorizationGainsTheProofOfGatewayAndPaths) {
    // 23 bytes, NUL and bytes above 0x7F among them: the constant is opaque bytes.
    const std::string constant(
        "\x00\x01\xfe\xff"
        "proof-constant\x80\x90\xa0\xe9\x7f",
        23);
    // The literal holds a NUL, so its length must be given explicitly; this catches a miscounted
    // literal, and the next test shows the gateway refusing 22 and 24 bytes.
    ASSERT_EQ(constant.size(), 23u);
    const std::string parameters =
        "username=\"Mufasa\", realm=\"maps@example.org\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "uri=\"/cgi-bin/wms.cgi?SERVICE=WMS&REQUEST=GetCapabilities\", response=\"6629fae49393a05397450978507c4ef1\"";
    // Parameters as sent, the gateway's script path, the server path, the constant.
    const std::string proof =
        OpensslMd5Base64(parameters + "/cgi-bin/wms.cgi" + "/Tessarant/9.1/Services/OGC/WMS" + constant);
    // An MD5 digest is 16 bytes; base64 writes them as ceil(16 / 3) = 6 groups of four characters,
    // the last padded, so 24.
    ASSERT_EQ(proof.size(), 24u);

    LoopbackPeer peer(OkAnswer);
    const DeployedGateway gateway;
    // The constant travels base64-encoded in ZEP_PROOF_CONSTANT, since its NUL could not sit
    // inside an environment variable's value.
    const CgiResult result =
        gateway.Run(With(TypicalEnvironment(peer.Port()),
                         {"HTTP_AUTHORIZATION=Digest " + parameters, "ZEP_PROOF_CONSTANT=" + OpensslBase64(constant)}));
    // Authorization keeps its place after User-Agent, and the parameters reach the server byte for
    // byte with only ", xcga=" and the quoted proof appended.
    EXPECT_EQ(peer.Request(),
              "GET /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
              "Accept: image/png\r\n"
              "Connection: Close\r\n"
              "Host: 192.0.2.10\r\n"
              "User-Agent: ExampleViewer/2.0\r\n"
              "Authorization: Digest " +
                  parameters + ", xcga=\"" + proof +
                  "\"\r\n"
                  "X-Forwarded-Proto: http\r\n"
                  "X-Forwarded-Host: 192.0.2.10\r\n"
                  "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
                  "\r\n");
    EXPECT_EQ(result.output, OkOutput);
}

// Each row spoils the constant in one way and expects the same 500 response with the whole
// message, found before any connection, so the peer must see nothing.
TEST(SocketRequest, DigestWithoutAUsableProofConstantIsAConfigurationErrorAndNothingIsSent) {
    const std::string message =
        "Digest authorization needs the xcga proof constant: ZEP_PROOF_CONSTANT is missing or is not base64 of "
        "23 bytes.\r\n";
    // 22 and 24 bytes straddle the accepted 23; the bare name leaves the variable out of the
    // environment.
    const std::vector<std::pair<const char*, std::string>> constants = {
        {"absent", "ZEP_PROOF_CONSTANT"},
        {"empty", "ZEP_PROOF_CONSTANT="},
        {"22 bytes", "ZEP_PROOF_CONSTANT=" + OpensslBase64(std::string(22, 'k'))},
        {"24 bytes", "ZEP_PROOF_CONSTANT=" + OpensslBase64(std::string(24, 'k'))},
        {"not base64", "ZEP_PROOF_CONSTANT=not*base64*at*all*here*!"},
    };
    for (const auto& [name, constant] : constants) {
        SCOPED_TRACE(name);
        LoopbackPeer peer(OkAnswer);
        const DeployedGateway gateway;
        // The scheme is spelled "DIGEST" here and the Digest error is still expected, so the
        // scheme is matched without regard to case.
        const CgiResult result =
            gateway.Run(With(TypicalEnvironment(peer.Port()), {"HTTP_AUTHORIZATION=DIGEST username=\"u\"", constant}));
        EXPECT_EQ(result.output, ErrorResponse("500 Internal Server Error", message));
        EXPECT_TRUE(PeerSawNothingBefore(peer));
    }
}

TEST(SocketRequest, EightMebibyteBodyReachesTheServerByteForByte) {
    // 8u << 20 is 8 × 1048576 = 8388608 bytes, the Content-Length the head below expects.
    const std::string body = PatternBytes(8u << 20, 7);
    LoopbackPeer peer(OkAnswer);
    const DeployedGateway gateway;
    const CgiResult result = gateway.Run(
        With(TypicalEnvironment(peer.Port()),
             {"REQUEST_METHOD=POST", "CONTENT_TYPE=image/tiff", "CONTENT_LENGTH=" + std::to_string(body.size())}),
        body);
    const std::string head =
        "POST /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
        "Accept: image/png\r\n"
        "Connection: Close\r\n"
        "Host: 192.0.2.10\r\n"
        "User-Agent: ExampleViewer/2.0\r\n"
        "X-Forwarded-Proto: http\r\n"
        "X-Forwarded-Host: 192.0.2.10\r\n"
        "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
        "Content-Type: image/tiff\r\n"
        "Content-Length: 8388608\r\n"
        "\r\n";
    const std::string received = peer.Request();
    // Sizes first and a bare boolean after, so a failure reports two lengths instead of printing
    // megabytes of bytes.
    EXPECT_EQ(received.size(), head.size() + body.size());
    EXPECT_TRUE(received == head + body) << "the request differs from the head and body sent";
    EXPECT_EQ(result.output, OkOutput);
}

}  // namespace
