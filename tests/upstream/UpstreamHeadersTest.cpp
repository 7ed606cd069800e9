#include "upstream/UpstreamHeaders.h"

#include "log/DiagnosticLog.h"
#include "upstream/ProofAttribute.h"
#include "upstream/SocketRequest.h"

#include "support/ScratchLog.h"
#include "support/WideText.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {
constexpr char ConstantText[] = "0123456789abcdefghijklm";
const std::span<const std::uint8_t> Constant(reinterpret_cast<const std::uint8_t*>(ConstantText), 23);

// The records are tested below; elsewhere no log is open.
DiagnosticLog noLog;

const PublicEndpoint TypicalEndpoint{u"http", u"192.0.2.10", u"", u"/cgi-bin/wms.exe"};

TEST(UpstreamHeaders, TypicalBlock) {
    const EnvironmentBlock environment{
        u"HTTP_ACCEPT=image/png",       u"HTTP_CONNECTION=keep-alive",        u"HTTP_HOST=192.0.2.10",
        u"HTTP_KEEP_ALIVE=300",         u"HTTP_USER_AGENT=ExampleViewer/2.0", u"HTTPS=off",
        u"SCRIPT_NAME=/cgi-bin/wms.exe"};
    EXPECT_EQ(Narrow(BuildUpstreamHeaders(noLog, &environment, u"", u"/Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS",
                                          TypicalEndpoint, true, false, Constant)),
              "Accept: image/png\r\n"
              "Host: 192.0.2.10\r\n"
              "User-Agent: ExampleViewer/2.0\r\n"
              "X-Forwarded-Proto: http\r\n"
              "X-Forwarded-Host: 192.0.2.10\r\n"
              "X-Forwarded-Path: /cgi-bin/wms.exe\r\n");
}

TEST(UpstreamHeaders, HeaderNameFromCgi) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"USER_AGENT", u"User-Agent"},
        {u"X_FORWARDED_PROTO", u"X-Forwarded-Proto"},
        {u"CONTENT_MD5", u"Content-Md5"},
        {u"DNT", u"Dnt"},
        {u"A__B", u"A--B"},
        {u"_X_", u"-X-"},
        {u"accept", u"Accept"},
        {u"X_9A", u"X-9a"},
        {u"\u00E9TAG\u00C9", u"\u00E9tag\u00C9"},  // only ASCII letters change case
        {u"", u""},
    };
    for (const auto& [cgi, header] : cases)
        EXPECT_EQ(HeaderNameFromCgi(cgi), header) << Narrow(cgi);
}

TEST(UpstreamHeaders, FoldedLessFoldsToLowerCase) {
    const FoldedLess less;
    EXPECT_FALSE(less(u"CONNECTION", u"connection"));
    EXPECT_FALSE(less(u"connection", u"CONNECTION"));
    EXPECT_TRUE(less(u"Conn", u"connection"));
    // '[' sorts between 'Z' and 'a': folding to lower case puts it before every letter.
    EXPECT_TRUE(less(u"[", u"A"));
    EXPECT_FALSE(less(u"a", u"["));
}

TEST(UpstreamHeaders, AddConnectionTokens) {
    struct Case {
        std::u16string value;
        std::vector<std::u16string> names;  // in the set's order
    };
    const Case cases[] = {
        {u"", {u"Connection"}},
        {u"close", {u"Connection"}},
        {u"  CLOSE  ", {u"Connection"}},
        {u"Keep-Alive, X-Custom", {u"Connection", u"Keep-Alive", u"X-Custom"}},
        {u" \tkeep-alive ,, KEEP-ALIVE ,\r\n", {u"Connection", u"keep-alive"}},
        {u"connection, Upgrade", {u"Connection", u"Upgrade"}},
        {u"Close,TE", {u"Connection", u"TE"}},
        {u"a b , c", {u"a b", u"c", u"Connection"}},
        {u",,,", {u"Connection"}},
        {u"\vX-A\f,\fX-B\v", {u"Connection", u"X-A", u"X-B"}},
    };
    for (const Case& c : cases) {
        HeaderNameSet names;
        AddConnectionTokens(names, c.value);
        EXPECT_EQ(std::vector<std::u16string>(names.begin(), names.end()), c.names) << Narrow(c.value);
    }
}

struct BlockCase {
    const char* name;
    EnvironmentBlock environment;
    PublicEndpoint endpoint;
    bool forwardAuthorization;
    std::u16string extraHeaders;
    std::string block;
};

TEST(UpstreamHeaders, BlockTable) {
    const PublicEndpoint none{};
    const BlockCase cases[] = {
        {"no client headers",
         {u"HTTPS=on", u"SCRIPT_NAME=/w"},
         {u"https", u"h", u"8443", u"/w"},
         true,
         u"Content-Type: text/xml\r\nContent-Length: 3\r\n",
         "X-Forwarded-Proto: https\r\nX-Forwarded-Host: h\r\nX-Forwarded-Port: 8443\r\nX-Forwarded-Path: /w\r\n"
         "Content-Type: text/xml\r\nContent-Length: 3\r\n"},
        {"entries that are no headers",
         {u"HTTP_=x", u"HTTP_FOO", u"HTTPS=on", u"http_lower=x", u"Http_Mixed=x", u"XHTTP_A=1", u"HTTP_OK=1"},
         none,
         true,
         u"",
         "Ok: 1\r\n"},
        {"empty value and value with =",
         {u"HTTP_X_TRACE=", u"HTTP_COOKIE=a=b; c==", u"HTTP_ACCEPT==x"},
         none,
         true,
         u"",
         "X-Trace: \r\nCookie: a=b; c==\r\nAccept: =x\r\n"},
        {"Connection close",
         {u"HTTP_CONNECTION=close", u"HTTP_CLOSE=1", u"HTTP_X_KEEP=5"},
         none,
         true,
         u"",
         "Close: 1\r\nX-Keep: 5\r\n"},
        {"Connection names headers in any case",
         {u"HTTP_KEEP_ALIVE=5", u"HTTP_CONNECTION=kEEP-aLIVE, x-custom", u"HTTP_X_CUSTOM=1", u"HTTP_X_OTHER=2"},
         none,
         true,
         u"",
         "X-Other: 2\r\n"},
        {"Authorization dropped on the managed road",
         {u"HTTP_AUTHORIZATION=Basic YTpi", u"HTTP_X_AUTH=1"},
         none,
         false,
         u"",
         "X-Auth: 1\r\n"},
        {"Basic forwarded unchanged on the socket road",
         {u"HTTP_AUTHORIZATION=Basic YTpi"},
         none,
         true,
         u"",
         "Authorization: Basic YTpi\r\n"},
        {"a client forwarded header suppresses every endpoint line",
         {u"HTTP_X_FORWARDED_HOST=proxy.example"},
         TypicalEndpoint,
         true,
         u"X-Extra: 1\r\n",
         "X-Forwarded-Host: proxy.example\r\nX-Extra: 1\r\n"},
        {"in any case", {u"HTTP_x_forwarded_proto=https"}, TypicalEndpoint, true, u"", "X-Forwarded-Proto: https\r\n"},
        {"unless the client's Connection names it",
         {u"HTTP_X_FORWARDED_PROTO=https", u"HTTP_CONNECTION=X-Forwarded-Proto"},
         TypicalEndpoint,
         true,
         u"",
         "X-Forwarded-Proto: http\r\nX-Forwarded-Host: 192.0.2.10\r\nX-Forwarded-Path: /cgi-bin/wms.exe\r\n"},
        {"other forwarding headers are ordinary",
         {u"HTTP_X_FORWARDED_FOR=198.51.100.7", u"HTTP_X_FORWARDED=1"},
         {u"http", u"h", u"", u""},
         true,
         u"",
         "X-Forwarded-For: 198.51.100.7\r\nX-Forwarded: 1\r\nX-Forwarded-Proto: http\r\nX-Forwarded-Host: h\r\n"},
        {"empty host",
         {},
         {u"http", u"", u"81", u"/p"},
         true,
         u"",
         "X-Forwarded-Proto: http\r\nX-Forwarded-Port: 81\r\nX-Forwarded-Path: /p\r\n"},
        {"empty scheme and path", {}, {u"", u"h", u"", u""}, true, u"", "X-Forwarded-Host: h\r\n"},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Narrow(BuildUpstreamHeaders(noLog, &c.environment, c.extraHeaders, u"/t?q", c.endpoint,
                                              c.forwardAuthorization, false, Constant)),
                  c.block);
    }
}

// What the forwarding policy keeps from the server, whatever the web server passed.
TEST(UpstreamHeaders, ForwardingPolicyTable) {
    const PublicEndpoint none{};
    PublicEndpoint configured{u"https", u"maps.example.org", u"8443", u"/ows"};
    configured.configured = true;
    const std::u16string framing = u"Content-Type: text/xml\r\nContent-Length: 3\r\n";
    struct Case {
        const char* name;
        EnvironmentBlock environment;
        PublicEndpoint endpoint;
        std::u16string extraHeaders;
        std::u16string serverAuthority;
        std::string block;
    };
    const Case cases[] = {
        {"hop-by-hop headers, unnamed by Connection",
         {u"HTTP_KEEP_ALIVE=300", u"HTTP_PROXY_CONNECTION=keep-alive", u"HTTP_TE=trailers", u"HTTP_TRAILER=X-Sum",
          u"HTTP_UPGRADE=h2c", u"HTTP_X_KEPT=1"},
         none,
         u"",
         u"",
         "X-Kept: 1\r\n"},
        {"the client's framing: only the gateway's lines frame the body",
         {u"HTTP_CONTENT_LENGTH=999", u"HTTP_CONTENT_TYPE=text/html", u"HTTP_TRANSFER_ENCODING=chunked",
          u"HTTP_content_length=7", u"HTTP_X_KEPT=1"},
         none,
         framing,
         u"",
         "X-Kept: 1\r\nContent-Type: text/xml\r\nContent-Length: 3\r\n"},
        {"no forwarded body, no framing lines", {u"HTTP_CONTENT_LENGTH=0", u"HTTP_CONTENT_TYPE="}, none, u"", u"", ""},
        {"credentials for a proxy and the httpoxy header",
         {u"HTTP_PROXY_AUTHORIZATION=Basic YTpi", u"HTTP_PROXY=http://evil.example:3128/", u"HTTP_X_KEPT=1"},
         none,
         u"",
         u"",
         "X-Kept: 1\r\n"},
        {"names that are no tokens",
         {u"HTTP_CONNECTION:=x", u"HTTP_X Y=1", u"HTTP_X(1)=1", u"HTTP_\u00E9TAG=1", u"HTTP_X/Y=1", u"HTTP_X_KEPT=1"},
         none,
         u"",
         u"",
         "X-Kept: 1\r\n"},
        {"a variable twice counts once, the first",
         {u"HTTP_X_A=first", u"HTTP_HOST=h1", u"HTTP_X_A=second", u"HTTP_HOST=h2", u"HTTP_x_a=other variable"},
         none,
         u"",
         u"",
         "X-A: first\r\nHost: h1\r\nX-A: other variable\r\n"},
        {"no Host: the server's comes first",
         {u"HTTP_ACCEPT=*/*"},
         none,
         u"",
         u"127.0.0.1:8080",
         "Host: 127.0.0.1:8080\r\nAccept: */*\r\n"},
        {"an empty Host, as nginx passes it, is no Host",
         {u"HTTP_ACCEPT=*/*", u"HTTP_HOST= \t"},
         none,
         u"",
         u"maps",
         "Host: maps\r\nAccept: */*\r\n"},
        {"the client's Host stays",
         {u"HTTP_ACCEPT=*/*", u"HTTP_HOST=gw.example"},
         none,
         u"",
         u"maps",
         "Accept: */*\r\nHost: gw.example\r\n"},
        {"an empty Host without a server name to put (the managed road): none", {u"HTTP_HOST="}, none, u"", u"", ""},
        {"a configured public URL beats the client's forwarding headers",
         {u"HTTP_X_FORWARDED_HOST=evil.example", u"HTTP_x_forwarded_proto=http", u"HTTP_X_FORWARDED_PORT=1",
          u"HTTP_X_FORWARDED_PATH=/evil", u"HTTP_X_FORWARDED_FOR=198.51.100.7"},
         configured,
         u"",
         u"",
         "X-Forwarded-For: 198.51.100.7\r\nX-Forwarded-Proto: https\r\nX-Forwarded-Host: maps.example.org\r\n"
         "X-Forwarded-Port: 8443\r\nX-Forwarded-Path: /ows\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Narrow(BuildUpstreamHeaders(noLog, &c.environment, c.extraHeaders, u"/t?q", c.endpoint, true, false,
                                              Constant, c.serverAuthority)),
                  c.block);
    }
}

TEST(UpstreamHeaders, ServerAuthorityAsAHostLineNamesIt) {
    struct Case {
        std::u16string host;
        std::uint16_t port;
        bool secure;
        std::string authority;
    };
    const Case cases[] = {
        {u"maps.example", 80, false, "maps.example"},      {u"maps.example", 8080, false, "maps.example:8080"},
        {u"maps.example", 443, false, "maps.example:443"}, {u"maps.example", 443, true, "maps.example"},
        {u"2001:db8::1", 80, false, "[2001:db8::1]"},      {u"::1", 8080, false, "[::1]:8080"},
    };
    for (const Case& c : cases) {
        UpstreamRequest upstream;
        upstream.serverHost = c.host;
        upstream.serverPort = c.port;
        upstream.secure = c.secure;
        EXPECT_EQ(Narrow(ServerAuthority(upstream)), c.authority);
    }
}

TEST(UpstreamHeaders, PortLineOnlyForANonDefaultPort) {
    struct Case {
        std::u16string scheme, port;
        bool written;
    };
    const Case cases[] = {
        {u"http", u"80", false},
        {u"https", u"443", false},
        {u"http", u"443", true},
        {u"https", u"80", true},
        {u"http", u"81", true},
        {u"https", u"81", true},
        {u"http", u"", false},
        {u"http", u" +80", false},
        {u"http", u"080", false},
        {u"http", u"80x", false},
        {u"http", u"x80", true},
        {u"https", u"-443", true},
        {u"HTTP", u"80", true},
        {u"HTTP", u"443", false},
        {u"", u"443", false},
        {u"", u"80", true},
        {u"http", u"99999999999999999999999", true},
    };
    const EnvironmentBlock environment;
    for (const Case& c : cases) {
        const PublicEndpoint endpoint{c.scheme, u"", c.port, u""};
        std::string expected = c.scheme.empty() ? "" : "X-Forwarded-Proto: " + Narrow(c.scheme) + "\r\n";
        if (c.written) expected += "X-Forwarded-Port: " + Narrow(c.port) + "\r\n";
        EXPECT_EQ(Narrow(BuildUpstreamHeaders(noLog, &environment, u"", u"/t", endpoint, true, false)), expected)
            << Narrow(c.scheme) << " " << Narrow(c.port);
    }
}

TEST(UpstreamHeaders, AbsentEnvironmentGivesAnEmptyBlock) {
    EXPECT_EQ(BuildUpstreamHeaders(noLog, nullptr, u"X-Extra: 1\r\n", u"/t", TypicalEndpoint, true, false), u"");
}

TEST(UpstreamHeaders, DigestAuthorizationGainsTheProof) {
    // xcga: printf 'a=1/cgi-bin/wms.exe/T/WMS0123456789abcdefghijklm' | openssl md5 -binary | base64
    const std::string proof = ", xcga=\"/5pD6tDDX5qxuT4KBmpGWg==\"";
    struct Case {
        std::u16string value;
        bool forwardAuthorization;
        std::string line;  // empty: not forwarded
    };
    const Case cases[] = {
        {u"Digest a=1", true, "Authorization: Digest a=1" + proof},
        {u"DIGEST a=1", true, "Authorization: DIGEST a=1" + proof},
        {u"digest a=1", true, "Authorization: digest a=1" + proof},
        {u"Digestive a=1", true, "Authorization: Digestive a=1"},
        {u"Digest", true, "Authorization: Digest"},
        {u"Digest\ta=1", true, "Authorization: Digest\ta=1"},
        {u"Basic YTpi", true, "Authorization: Basic YTpi"},
        {u"Digest a=1", false, ""},
    };
    for (const Case& c : cases) {
        const EnvironmentBlock environment{u"SCRIPT_NAME=/cgi-bin/wms.exe", u"HTTP_AUTHORIZATION=" + c.value,
                                           u"HTTP_ACCEPT=*/*"};
        const std::string expected = (c.line.empty() ? "" : c.line + "\r\n") + "Accept: */*\r\n";
        EXPECT_EQ(Narrow(BuildUpstreamHeaders(noLog, &environment, u"", u"/T/WMS?x=1", PublicEndpoint{},
                                              c.forwardAuthorization, false, Constant)),
                  expected)
            << Narrow(c.value);
    }
}

// The log is gathered in memory and written when the run ends; each test opens a
// fresh file and reads what one run would leave in it.
class UpstreamHeadersLog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(log_.Log().IsOpen()); }
    std::string LogText() { return log_.Text(); }

    ScratchLog log_;
};

TEST_F(UpstreamHeadersLog, ClientAndUpstreamRecords) {
    const EnvironmentBlock environment{
        u"REQUEST_METHOD=GET",          u"SCRIPT_NAME=/cgi-bin/wms.exe",
        u"QUERY_STRING=SERVICE=WMS",    u"SERVER_PROTOCOL=HTTP/1.1",
        u"HTTP_HOST=192.0.2.10",        u"HTTP_AUTHORIZATION=Basic YWxhZGRpbjpvcGVuc2VzYW1l",
        u"HTTP_COOKIE=session=42",      u"HTTP_CONNECTION=close",
        u"HTTP_X_NAME=J\u00F6rg \u4E2D"};
    BuildUpstreamHeaders(log_.Log(), &environment, u"Content-Length: 0\r\n", u"/Tessarant/WMS?SERVICE=WMS",
                         TypicalEndpoint, true, false, Constant);
    EXPECT_EQ(LogText(),
              "\r\nReceived from client:\r\n"
              "GET /cgi-bin/wms.exe?SERVICE=WMS HTTP/1.1\r\n"
              "Host: 192.0.2.10\r\n"
              "Authorization: Basic *****\r\n"
              "Cookie: *****\r\n"
              "Connection: close\r\n"
              "X-Name: J\xF6rg ?\r\n"
              "\r\nSent to Tessarant (HTTP):\r\n"
              "GET /Tessarant/WMS?SERVICE=WMS HTTP/1.1\r\n"
              "Host: 192.0.2.10\r\n"
              "Authorization: Basic *****\r\n"
              "Cookie: *****\r\n"
              "X-Name: J\xF6rg ?\r\n"
              "X-Forwarded-Proto: http\r\n"
              "X-Forwarded-Host: 192.0.2.10\r\n"
              "X-Forwarded-Path: /cgi-bin/wms.exe\r\n"
              "Content-Length: 0\r\n"
              "\r\n");
}

TEST_F(UpstreamHeadersLog, WhatIsNeverForwardedShowsOnlyInTheClientRecord) {
    const EnvironmentBlock environment{u"REQUEST_METHOD=POST",
                                       u"SCRIPT_NAME=/w",
                                       u"QUERY_STRING=",
                                       u"SERVER_PROTOCOL=HTTP/1.0",
                                       u"HTTP_CONTENT_LENGTH=3",
                                       u"HTTP_TRANSFER_ENCODING=chunked",
                                       u"HTTP_PROXY=http://evil.example/",
                                       u"HTTP_HOST="};
    BuildUpstreamHeaders(log_.Log(), &environment, u"Content-Length: 3\r\n", u"/T?", PublicEndpoint{}, true, false,
                         Constant, u"maps:8080");
    EXPECT_EQ(LogText(),
              "\r\nReceived from client:\r\n"
              "POST /w? HTTP/1.0\r\n"
              "Content-Length: 3\r\n"
              "Transfer-Encoding: chunked\r\n"
              "Proxy: http://evil.example/\r\n"
              "Host: \r\n"
              "\r\nSent to Tessarant (HTTP):\r\n"
              "POST /T? HTTP/1.1\r\n"
              "Host: maps:8080\r\n"
              "Content-Length: 3\r\n"
              "\r\n");
}

TEST_F(UpstreamHeadersLog, AbsentVariablesAndTheSecureRoad) {
    const EnvironmentBlock environment{u"HTTP_AUTHORIZATION=Basic YTpi"};
    BuildUpstreamHeaders(log_.Log(), &environment, u"", u"/T?", PublicEndpoint{}, false, true);
    EXPECT_EQ(LogText(),
              "\r\nReceived from client:\r\n"
              "(null) (null)?(null) (null)\r\n"
              "Authorization: Basic *****\r\n"
              "\r\nSent to Tessarant (HTTPS):\r\n"
              "(null) /T? HTTP/1.1\r\n"
              "\r\n");
}

TEST_F(UpstreamHeadersLog, AbsentEnvironmentLogsOnlyTheRequestLine) {
    BuildUpstreamHeaders(log_.Log(), nullptr, u"", u"/T", TypicalEndpoint, true, false);
    EXPECT_EQ(LogText(), "\r\nReceived from client:\r\n(null) (null)?(null) (null)\r\n");
}

TEST_F(UpstreamHeadersLog, DigestProofIsLoggedMasked) {
    const EnvironmentBlock environment{u"REQUEST_METHOD=GET", u"SCRIPT_NAME=/cgi-bin/wms.exe", u"QUERY_STRING=",
                                       u"SERVER_PROTOCOL=HTTP/1.0", u"HTTP_AUTHORIZATION=Digest a=1"};
    const std::u16string block =
        BuildUpstreamHeaders(log_.Log(), &environment, u"", u"/T/WMS?x=1", PublicEndpoint{}, true, false, Constant);
    EXPECT_EQ(Narrow(block), "Authorization: Digest a=1, xcga=\"/5pD6tDDX5qxuT4KBmpGWg==\"\r\n");
    EXPECT_EQ(LogText(),
              "\r\nReceived from client:\r\n"
              "GET /cgi-bin/wms.exe? HTTP/1.0\r\n"
              "Authorization: Digest *****\r\n"
              "\r\nSent to Tessarant (HTTP):\r\n"
              "GET /T/WMS?x=1 HTTP/1.1\r\n"
              "Authorization: Digest *****\r\n"
              "\r\n");
}

TEST_F(UpstreamHeadersLog, FailedProofStopsTheRecordAfterTheAuthorizationLine) {
    // Without its proof constant the attribute cannot be computed.
    const EnvironmentBlock environment{u"REQUEST_METHOD=GET",       u"SCRIPT_NAME=/w", u"QUERY_STRING=a",
                                       u"SERVER_PROTOCOL=HTTP/1.1", u"HTTP_HOST=h",    u"HTTP_AUTHORIZATION=digest a=1",
                                       u"HTTP_USER_AGENT=viewer"};
    EXPECT_THROW(BuildUpstreamHeaders(log_.Log(), &environment, u"", u"/T", TypicalEndpoint, true, false, {}),
                 DigestError);
    EXPECT_EQ(LogText(),
              "\r\nReceived from client:\r\n"
              "GET /w?a HTTP/1.1\r\n"
              "Host: h\r\n"
              "Authorization: digest *****\r\n");
}
}  // namespace
