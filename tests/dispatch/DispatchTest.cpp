#include "dispatch/Dispatch.h"

#include "log/RunContext.h"
#include "platform/Latin1.h"
#include "support/CgiProcess.h"
#include "support/CgiResponse.h"
#include "support/ScratchLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char16_t kWmsUrl[] = u"http://127.0.0.1:8080/Tessarant/9.1/Services/OGC/WMS";

// What a road saw of the completed request.
struct RoadCall {
    std::string road;
    bool secure = false;
    std::string method;
    bool isPost = false;
    std::string target;
    std::string extraHeaders;
    std::string body;
    std::string publicPath;
    std::string serverHost;
    unsigned serverPort = 0;
};

// Hands out `input` in pieces of at most `piece` bytes, as a pipe does.
struct FakeInput {
    std::string input;
    std::size_t piece = 3;
    std::size_t offset = 0;
    int calls = 0;

    BodyReader Reader() {
        return [this](void* buffer, std::size_t size) -> std::size_t {
            ++calls;
            const std::size_t n = std::min({size, piece, input.size() - offset});
            std::memcpy(buffer, input.data() + offset, n);
            offset += n;
            return n;
        };
    }
};

class DispatchTest : public ::testing::Test {
protected:
    // A fresh response for the next case; the log stays.
    void NewRun() {
        output.clear();
        out = std::make_unique<Output>(&output);
    }
    RunContext Context() { return RunContext{*out, log.Log()}; }

    GatewayRequest Request(std::u16string serverUrl = kWmsUrl) {
        GatewayRequest request;
        request.serverUrl = std::move(serverUrl);
        request.environment = &environment;
        request.publicEndpoint = PublicEndpoint{u"http", u"www.example.com", u"", u"/cgi-bin/wms.cgi"};
        return request;
    }

    void SetEnvironment(const std::vector<std::string>& entries) {
        environment.clear();
        for (const std::string& entry : entries)
            environment.push_back(Latin1ToWide(entry));
    }

    Transports Roads() {
        auto record = [this](const char* road, const UpstreamRequest& upstream) {
            std::string body(upstream.body.begin(), upstream.body.end());
            // A streamed body is sent as it arrives, as the socket road does; one that
            // ends short means no complete request reached the server: no call.
            if (upstream.streamedBody) {
                if (auto incomplete = CopyStreamedBody(upstream, [&body](const std::uint8_t* data, std::size_t size) {
                        body.append(reinterpret_cast<const char*>(data), size);
                        return true;
                    }))
                    return *incomplete;
            }
            calls.push_back(RoadCall{road, upstream.secure, WideToLatin1(upstream.method), upstream.isPost,
                                     WideToLatin1(upstream.target), WideToLatin1(upstream.extraHeaders), body,
                                     WideToLatin1(upstream.publicEndpoint.path), WideToLatin1(upstream.serverHost),
                                     upstream.serverPort});
            return roadResult;
        };
        return Transports{[record](const RunContext&, const GatewayRequest&, const UpstreamRequest& upstream) {
                              return record("http-client", upstream);
                          },
                          [record](const RunContext&, const GatewayRequest&, const UpstreamRequest& upstream) {
                              return record("socket", upstream);
                          }};
    }

    void Dispatch(const GatewayRequest& request) { DispatchRequest(Context(), request, Roads(), input.Reader()); }

    EnvironmentBlock environment;
    std::string output;
    std::unique_ptr<Output> out = std::make_unique<Output>(&output);
    ScratchLog log;  // open, so a road's error is seen recorded
    std::vector<RoadCall> calls;
    ForwardError roadResult = Succeeded();
    FakeInput input;
};

TEST(QueryParameterValueTest, FindsTheTextAfterTheFirstOccurrence) {
    struct Case {
        std::u16string query, name, expected;
    };
    const Case cases[] = {
        {u"", u"REST_REQUEST_URI", u""},
        {u"a=1&b=2", u"b", u"2"},
        {u"a=1&b=2", u"c", u""},
        {u"SERVICE=WMS", u"service", u"WMS"},
        {u"foo=bar&rest_request_uri=/x/y&z=1", u"REST_REQUEST_URI", u"/x/y"},
        {u"xa=1&a=2", u"a", u"1"},  // inside a longer name counts
        {u"q=ab", u"b", u""},       // nothing after the skipped character
        {u"a", u"a", u""},
        {u"a=", u"a", u""},
        {u"a:x&y", u"a", u"x"},  // the skipped character need not be "="
        {u"a==b&c", u"a", u"=b"},
        {u"a=%2F x &b", u"a", u"%2F x "},  // neither decoded nor trimmed
        {u"a=&b=2", u"a", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QueryParameterValue(c.query, c.name), c.expected)
            << WideToLatin1(c.query) << " / " << WideToLatin1(c.name);
    }
}

TEST_F(DispatchTest, ConfigurationErrorsAreAnsweredWithoutCallingARoad) {
    struct Case {
        std::u16string serverUrl;
        bool serviceUndefined;
        std::string expected;
    };
    const Case cases[] = {
        {u"", false,
         "Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 69\r\n\r\n"
         "Undefined Tessarant URL. Environment variable or .ini file missing.\r\n"},
        {u"", true,
         "Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 69\r\n\r\n"
         "Undefined Tessarant URL. Environment variable or .ini file missing.\r\n"},
        {u"http://127.0.0.1:8080/Tessarant/9.1/Services/OGC/", true,
         "Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 78\r\n\r\n"
         "Undefined service category. Rename CGI executable or add entry in .ini file.\r\n"},
        {u"http://bad host/Tessarant/9.1/Services/OGC/WMS", false,
         "Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 82\r\n\r\n"
         "Unable to parse Tessarant URL: \"http://bad host/Tessarant/9.1/Services/OGC/WMS\".\r\n"},
        // Any client can read this body: the address's user information is not in it.
        {u"http://ogc:s3cret@bad host/Tessarant/9.1/Services/OGC/WMS", false,
         "Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 88\r\n\r\n"
         "Unable to parse Tessarant URL: \"http://*****@bad host/Tessarant/9.1/Services/OGC/WMS\".\r\n"},
    };
    for (const Case& c : cases) {
        NewRun();
        SetEnvironment({"REQUEST_METHOD=POST", "CONTENT_LENGTH=3"});
        input = FakeInput{"abc"};
        GatewayRequest request = Request(c.serverUrl);
        request.serviceUndefined = c.serviceUndefined;
        Dispatch(request);
        out->Flush();
        EXPECT_EQ(output, c.expected) << WideToLatin1(c.serverUrl);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(input.calls, 0);
    }
}

TEST_F(DispatchTest, RoadErrorsCarryTheRoadsStatus) {
    struct Case {
        ForwardError error;
        std::string expected;
    };
    const Case cases[] = {
        {{u"Norvale.OGC.CGI.exe caught SocketError:\r\nConnection refused", 502},
         "Status: 502 Bad Gateway\r\nContent-Type: text/plain\r\nContent-Length: 59\r\n\r\n"
         "Norvale.OGC.CGI.exe caught SocketError:\r\nConnection refused"},
        {{u"Timed out.\r\n", 504},
         "Status: 504 Gateway Timeout\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n\r\nTimed out.\r\n"},
        // One byte per unit: the count is of units, and a unit above U+00FF is "?".
        {{u"Caf\u00e9 \u20ac\r\n", 502},
         "Status: 502 Bad Gateway\r\nContent-Type: text/plain\r\nContent-Length: 8\r\n\r\nCaf\xe9 ?\r\n"},
    };
    for (const Case& c : cases) {
        NewRun();
        SetEnvironment({});
        roadResult = c.error;
        GatewayRequest request = Request();
        Dispatch(request);
        out->Flush();
        EXPECT_EQ(output, c.expected);
    }
}

TEST_F(DispatchTest, AFailureAfterTheHeaderPartWentOutOnlyReachesTheLog) {
    SetEnvironment({});
    GatewayRequest request = Request();
    Transports roads = Roads();
    roads.overSocket = [](const RunContext& run, const GatewayRequest&, const UpstreamRequest&) {
        run.output.WriteText(u"Status: 200 OK\r\nContent-Type: image/png\r\n\r\n");
        run.output.WriteBytes("\x89PNG", 4);
        return ForwardError{u"Connection reset.\r\n", 502};
    };
    DispatchRequest(Context(), request, roads, input.Reader());
    out->Flush();
    EXPECT_EQ(output, "Status: 200 OK\r\nContent-Type: image/png\r\n\r\n\x89PNG");
    EXPECT_EQ(log.Text(), "\r\nReceived error from Tessarant:\r\nConnection reset.\r\n\r\n");
}

TEST_F(DispatchTest, ChoosesTheRoadByScheme_ForcedAuthenticationAndUserName) {
    struct Case {
        std::u16string serverUrl;
        bool forceAuth;
        WideText userName;
        WideText password;
        std::string road;
        bool secure;
        std::string host;
        unsigned port;
    };
    const Case cases[] = {
        {kWmsUrl, false, std::nullopt, std::nullopt, "socket", false, "127.0.0.1", 8080},
        {u"https://maps.example.com/Tessarant/9.1/Services/OGC/WMS", false, std::nullopt, std::nullopt, "http-client",
         true, "maps.example.com", 443},
        {u"http://maps.example.com/Tessarant/9.1/Services/OGC/WMS", true, std::nullopt, std::nullopt, "http-client",
         false, "maps.example.com", 80},
        {kWmsUrl, false, u"ogc-gateway", std::nullopt, "http-client", false, "127.0.0.1", 8080},
        {kWmsUrl, false, u"", u"secret", "socket", false, "127.0.0.1", 8080},
        {kWmsUrl, false, std::nullopt, u"secret", "socket", false, "127.0.0.1", 8080},
    };
    for (const Case& c : cases) {
        calls.clear();
        SetEnvironment({});
        GatewayRequest request = Request(c.serverUrl);
        request.forceAuth = c.forceAuth;
        request.userName = c.userName;
        request.password = c.password;
        Dispatch(request);
        ASSERT_EQ(calls.size(), 1u) << WideToLatin1(c.serverUrl);
        EXPECT_EQ(calls[0].road, c.road) << WideToLatin1(c.serverUrl);
        EXPECT_EQ(calls[0].secure, c.secure);
        EXPECT_EQ(calls[0].serverHost, c.host);
        EXPECT_EQ(calls[0].serverPort, c.port);
    }
    out->Flush();
    EXPECT_EQ(output, "");
}

TEST_F(DispatchTest, CompletesMethodTargetHeadersAndBody) {
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        std::string input;
        std::size_t piece;
        std::string method;
        bool isPost;
        std::string target;
        std::string extraHeaders;
        std::string body;
        bool inputRead;
    };
    const std::string large(70000, 'x');
    const Case cases[] = {
        {"no method, no query", {}, "ignored", 3, "GET", false, "/Tessarant/9.1/Services/OGC/WMS?", "", "", false},
        {"GET with query",
         {"REQUEST_METHOD=GET", "QUERY_STRING=SERVICE=WMS&REQUEST=GetCapabilities"},
         "ignored",
         3,
         "GET",
         false,
         "/Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities",
         "",
         "",
         false},
        {"lower-case post is no POST",
         {"REQUEST_METHOD=post", "CONTENT_LENGTH=3", "CONTENT_TYPE=text/xml"},
         "abc",
         3,
         "post",
         false,
         "/Tessarant/9.1/Services/OGC/WMS?",
         "",
         "",
         false},
        {"POST read in short pieces",
         {"REQUEST_METHOD=POST", "CONTENT_TYPE=text/xml", "CONTENT_LENGTH=10"},
         "<a>12345</a>",
         3,
         "POST",
         true,
         "/Tessarant/9.1/Services/OGC/WMS?",
         "Content-Type: text/xml\r\nContent-Length: 10\r\n",
         "<a>12345</",
         true},
        {"POST of zero bytes",
         {"REQUEST_METHOD=POST", "CONTENT_LENGTH=0"},
         "",
         3,
         "POST",
         true,
         "/Tessarant/9.1/Services/OGC/WMS?",
         "Content-Length: 0\r\n",
         "",
         false},
        {"POST with leading zeros",
         {"REQUEST_METHOD=POST", "CONTENT_LENGTH=007"},
         "1234567",
         2,
         "POST",
         true,
         "/Tessarant/9.1/Services/OGC/WMS?",
         "Content-Length: 7\r\n",
         "1234567",
         true},
        {"POST without length reads to the end",
         {"REQUEST_METHOD=POST", "CONTENT_TYPE=application/xml"},
         large,
         4096,
         "POST",
         true,
         "/Tessarant/9.1/Services/OGC/WMS?",
         "Content-Type: application/xml\r\nContent-Length: 70000\r\n",
         large,
         true},
        {"POST with empty length reads to the end",
         {"REQUEST_METHOD=POST", "CONTENT_LENGTH=", "CONTENT_TYPE="},
         std::string("a\r\nb\0c", 6),
         1,
         "POST",
         true,
         "/Tessarant/9.1/Services/OGC/WMS?",
         "Content-Type: \r\nContent-Length: 6\r\n",
         std::string("a\r\nb\0c", 6),
         true},
        {"POST without length and without input",
         {"REQUEST_METHOD=POST"},
         "",
         3,
         "POST",
         true,
         "/Tessarant/9.1/Services/OGC/WMS?",
         "Content-Length: 0\r\n",
         "",
         true},
    };
    for (const Case& c : cases) {
        calls.clear();
        SetEnvironment(c.environment);
        input = FakeInput{c.input, c.piece};
        GatewayRequest request = Request();
        Dispatch(request);
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0].method, c.method) << c.what;
        EXPECT_EQ(calls[0].isPost, c.isPost) << c.what;
        EXPECT_EQ(calls[0].target, c.target) << c.what;
        EXPECT_EQ(calls[0].extraHeaders, c.extraHeaders) << c.what;
        EXPECT_EQ(calls[0].body, c.body) << c.what;
        EXPECT_EQ(input.calls > 0, c.inputRead) << c.what;
    }
    out->Flush();
    EXPECT_EQ(output, "");
}

TEST_F(DispatchTest, RestPathIsAppendedToServicePathAndPublicPath) {
    struct Case {
        std::string query;
        std::string target;
        std::string publicPath;
        std::u16string serverUrl = u"http://127.0.0.1:8080/Tessarant/9.1/Services/OGC/";
    };
    const Case cases[] = {
        {"REST_REQUEST_URI=/1.0.0/WMTSCapabilities.xml&SERVICE=WMTS",
         "/Tessarant/9.1/Services/OGC/1.0.0/WMTSCapabilities.xml", "/cgi-bin/1.0.0/WMTSCapabilities.xml"},
        {"rest_request_uri=/layer/default/0/1/2.png", "/Tessarant/9.1/Services/OGC/layer/default/0/1/2.png",
         "/cgi-bin/layer/default/0/1/2.png"},
        {"REST_REQUEST_URI", "/Tessarant/9.1/Services/OGC", "/cgi-bin"},
        // Dots inside names, and escapes that decode to no dot segment, pass as written.
        {"REST_REQUEST_URI=/a..b/c.d/.../%41%2", "/Tessarant/9.1/Services/OGC/a..b/c.d/.../%41%2",
         "/cgi-bin/a..b/c.d/.../%41%2"},
        {"REST_REQUEST_URI=%2Flayer\\tile", "/Tessarant/9.1/Services/OGC%2Flayer\\tile", "/cgi-bin%2Flayer\\tile"},
        // An escaped "#" is a character of the path, and a query passes when it holds no dot segment.
        {"REST_REQUEST_URI=/a%23b?v=1.0.0/x", "/Tessarant/9.1/Services/OGC/a%23b?v=1.0.0/x",
         "/cgi-bin/a%23b?v=1.0.0/x"},
        // A server address whose path is "/" (the rest follows a "?") and an empty
        // REST path: the target is "/", never empty.
        {"REST_REQUEST_URI=", "/", "/cgi-bin", u"http://127.0.0.1:80?y/Tessarant/9.1/Services/OGC/"},
        {"REST_REQUEST_URI=/x", "/x", "/cgi-bin/x", u"http://127.0.0.1:80?y/Tessarant/9.1/Services/OGC/"},
    };
    for (const Case& c : cases) {
        calls.clear();
        SetEnvironment({"QUERY_STRING=" + c.query});
        GatewayRequest request = Request(c.serverUrl);
        request.isRest = true;
        request.publicEndpoint.path = u"/cgi-bin";
        Dispatch(request);
        ASSERT_EQ(calls.size(), 1u) << c.query;
        EXPECT_EQ(calls[0].target, c.target) << c.query;
        EXPECT_EQ(calls[0].publicPath, c.publicPath) << c.query;
    }
}

// A web server passes the path after the program's name (wmts.cgi/1.0.0/...) as
// PATH_INFO, already decoded: it takes the REST form, encoded again for the target.
TEST_F(DispatchTest, PathAfterTheProgramTakesTheRestForm) {
    struct Case {
        std::vector<std::string> environment;
        std::string target;  // empty: refused with 400
        std::string publicPath;
    };
    const Case cases[] = {
        {{"PATH_INFO=/1.0.0/WMTSCapabilities.xml", "QUERY_STRING="},
         "/Tessarant/9.1/Services/OGC/1.0.0/WMTSCapabilities.xml",
         "/cgi-bin/wmts.cgi/1.0.0/WMTSCapabilities.xml"},
        {{"PATH_INFO=/layer/0/1/2.png", "QUERY_STRING=STYLE=default"},
         "/Tessarant/9.1/Services/OGC/layer/0/1/2.png?STYLE=default",
         "/cgi-bin/wmts.cgi/layer/0/1/2.png"},
        // Decoded characters that would end the path, or the line, stay data.
        {{"PATH_INFO=/a b?c#d%e\x01\xE9/\r\n", "QUERY_STRING=q"},
         "/Tessarant/9.1/Services/OGC/a%20b%3Fc%23d%25e%01%E9/%0D%0A?q",
         "/cgi-bin/wmts.cgi/a%20b%3Fc%23d%25e%01%E9/%0D%0A"},
        {{"PATH_INFO=/a/../b"}, "", ""},
        {{"PATH_INFO=/a/."}, "", ""},
        {{"PATH_INFO=a/b"}, "", ""},  // a path after a name begins with "/"
        // The query form wins; an empty PATH_INFO (nginx passes one) changes nothing.
        {{"PATH_INFO=/x", "QUERY_STRING=REST_REQUEST_URI=/y"}, "/Tessarant/9.1/Services/OGC/y", "/cgi-bin/y"},
        {{"PATH_INFO=", "QUERY_STRING=SERVICE=WMTS"},
         "/Tessarant/9.1/Services/OGC/WMTS?SERVICE=WMTS",
         "/cgi-bin/wmts.cgi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment[0]);
        calls.clear();
        NewRun();
        std::vector<std::string> environment = {"ZEP_SERVER_ADDRESS=127.0.0.1:8080", "SCRIPT_NAME=/cgi-bin/wmts.cgi",
                                                "HTTP_HOST=maps.example.com"};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        SetEnvironment(environment);
        Dispatch(GatewayRequest(GatewaySettings{}, &this->environment));
        out->Flush();
        if (c.target.empty()) {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(output, ErrorResponse("400 Bad Request",
                                            "Invalid path after the program's name: it must not hold \".\" or "
                                            "\"..\" segments.\r\n"));
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].target, c.target);
        EXPECT_EQ(calls[0].publicPath, c.publicPath);
    }
}

TEST_F(DispatchTest, RefusesClientRequestsThatCouldEscapeOrSplitTheUpstreamRequest) {
    const std::string badRest =
        "Invalid REST_REQUEST_URI: the path must begin with \"/\" and must not hold \".\" or \"..\" segments.\r\n";
    const std::string badLength = "Invalid CONTENT_LENGTH: not a decimal number of 0 or more.\r\n";
    const std::string lineBreak = " holds a line break or NUL character.\r\n";
    struct Case {
        std::vector<std::string> environment;
        bool isRest;
        std::string status;
        std::string body;
    };
    const std::string nulInHeader = std::string("HTTP_X_NOTE=a") + '\0' + "b";
    const Case cases[] = {
        {{"QUERY_STRING=REST_REQUEST_URI=/a/../b"}, true, "400 Bad Request", badRest},
        {{"QUERY_STRING=REST_REQUEST_URI=/.."}, true, "400 Bad Request", badRest},
        {{"QUERY_STRING=REST_REQUEST_URI=/./a"}, true, "400 Bad Request", badRest},
        {{"QUERY_STRING=REST_REQUEST_URI=/%2e%2E/admin"}, true, "400 Bad Request", badRest},
        {{"QUERY_STRING=REST_REQUEST_URI=/a/.%2e"}, true, "400 Bad Request", badRest},
        {{"QUERY_STRING=REST_REQUEST_URI=%2F..%2Fadmin"}, true, "400 Bad Request", badRest},
        {{"QUERY_STRING=REST_REQUEST_URI=\\..\\admin"}, true, "400 Bad Request", badRest},
        {{"QUERY_STRING=REST_REQUEST_URI=/a/..?x=1"}, true, "400 Bad Request", badRest},
        {{"QUERY_STRING=REST_REQUEST_URI=/a/%2e%2e#top"}, true, "400 Bad Request", badRest},
        {{"QUERY_STRING=REST_REQUEST_URI=layer/tile.png"}, true, "400 Bad Request", badRest},
        // The whole value is checked: what follows a "?" is no safe place for dot segments.
        {{"QUERY_STRING=REST_REQUEST_URI=/a?x=/../b"}, true, "400 Bad Request", badRest},
        {{"QUERY_STRING=REST_REQUEST_URI=/a?%2e%2e/b"}, true, "400 Bad Request", badRest},
        {{"QUERY_STRING=REST_REQUEST_URI=/layer/tile.png#x"},
         true,
         "400 Bad Request",
         "Invalid REST_REQUEST_URI: the path must not hold \"#\".\r\n"},
        {{"QUERY_STRING=REST_REQUEST_URI=/layer#/a"},
         true,
         "400 Bad Request",
         "Invalid REST_REQUEST_URI: the path must not hold \"#\".\r\n"},
        {{"REQUEST_METHOD=GET /admin HTTP/1.1\r\nX:"},
         false,
         "400 Bad Request",
         "Invalid request: the method" + lineBreak},
        {{"QUERY_STRING=a=1\nb"}, true, "400 Bad Request", "Invalid request: the query string" + lineBreak},
        {{"QUERY_STRING=a=1\rb"}, false, "400 Bad Request", "Invalid request: the query string" + lineBreak},
        {{"HTTP_USER_AGENT=x\r\nX-Injected: 1"}, false, "400 Bad Request", "Invalid request: a header" + lineBreak},
        {{"HTTP_X\nY=1"}, false, "400 Bad Request", "Invalid request: a header" + lineBreak},
        {{nulInHeader}, false, "400 Bad Request", "Invalid request: a header" + lineBreak},
        {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=3", "CONTENT_TYPE=text/xml\r\nX-Injected: 1"},
         false,
         "400 Bad Request",
         "Invalid request: the content type" + lineBreak},
        {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=-5"}, false, "400 Bad Request", badLength},
        {{"REQUEST_METHOD=POST", "CONTENT_LENGTH= 3"}, false, "400 Bad Request", badLength},
        {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=3abc"}, false, "400 Bad Request", badLength},
        {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=+3"}, false, "400 Bad Request", badLength},
        {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=99999999999999999999999"},
         false,
         "413 Content Too Large",
         "Request body too large: more than 2147483647 bytes.\r\n"},
        // 2^64: without a guard the digits wrap to 0, and an empty POST would go out.
        {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=18446744073709551616"},
         false,
         "413 Content Too Large",
         "Request body too large: more than 2147483647 bytes.\r\n"},
        {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=2147483648"},
         false,
         "413 Content Too Large",
         "Request body too large: more than 2147483647 bytes.\r\n"},
        // The largest length taken: the body is read, and here it ends short.
        {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=2147483647"},
         false,
         "400 Bad Request",
         "Incomplete request body: 4 of 2147483647 bytes received.\r\n"},
        {{"REQUEST_METHOD=POST", "CONTENT_LENGTH=10"},
         false,
         "400 Bad Request",
         "Incomplete request body: 4 of 10 bytes received.\r\n"},
    };
    for (const Case& c : cases) {
        NewRun();
        calls.clear();
        SetEnvironment(c.environment);
        input = FakeInput{"abcd", 3};
        GatewayRequest request = Request(u"http://127.0.0.1:8080/Tessarant/9.1/Services/OGC/");
        request.isRest = c.isRest;
        Dispatch(request);
        out->Flush();
        EXPECT_EQ(output, ErrorResponse(c.status, c.body)) << c.environment.back();
        EXPECT_TRUE(calls.empty()) << c.environment.back();
    }
}

TEST_F(DispatchTest, AnIncompleteBodyIsLoggedAsTheRunsError) {
    SetEnvironment({"REQUEST_METHOD=POST", "CONTENT_LENGTH=10"});
    input = FakeInput{"abcd", 4};
    GatewayRequest request = Request();
    Dispatch(request);
    out->Flush();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(output,
              "Status: 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 50\r\n\r\n"
              "Incomplete request body: 4 of 10 bytes received.\r\n");
    EXPECT_EQ(log.Text(),
              "\r\nReceived error from Tessarant:\r\nIncomplete request body: 4 of 10 bytes received.\r\n\r\n");
}

}  // namespace
