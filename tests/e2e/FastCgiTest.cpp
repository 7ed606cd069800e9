// The persistent mode: the gateway as a FastCGI responder behind real nginx
// (fastcgi_pass to the socket systemd would make) and real lighttpd (mod_fastcgi with
// bin-path), each from its recipe in deploy/. One table of cases runs in both modes
// behind each host, and each case's observations (what the map server received, what
// the client got, what the log holds) must be the same bytes in both, the service's
// name and the host's port aside. Then the faults, against the gateway's own socket
// with FastCGI records made by hand.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/FastCgiWire.h"
#include "support/Hosts.h"
#include "support/LoopbackPeer.h"
#include "support/OpensslReference.h"
#include "support/PersistentGateway.h"
#include "support/ScriptedAnswers.h"
#include "support/TestBytes.h"
#include "support/WebServers.h"

namespace {

using namespace std::chrono_literals;

// The three web servers; every case in the table runs behind each of them, once per mode.
enum class Server { Nginx, Lighttpd, Apache };
// Gives the names used in test names and by PrintTo; the final return is reached only for a value
// outside the enum.
const char* ServerName(Server server) {
    switch (server) {
        case Server::Nginx: return "Nginx";
        case Server::Lighttpd: return "Lighttpd";
        case Server::Apache: return "Apache";
    }
    return "";
}
// googletest finds this overload by argument-dependent lookup and prints a Server by name in
// failure messages instead of as raw bytes.
void PrintTo(Server server, std::ostream* out) { *out << ServerName(server); }

// One mode of one server: the host that runs it and the service's URL path.
struct Hosting {
    WebHost host;
    const char* program;  // in the CGI folder
};
// Per-request CGI hosting; the program keeps the .cgi name, and the return after the switch covers
// only out-of-range values.
Hosting CgiHosting(Server server) {
    switch (server) {
        case Server::Nginx: return {WebHost::Nginx, "wms.cgi"};
        case Server::Lighttpd: return {WebHost::Lighttpd, "wms.cgi"};
        case Server::Apache: return {WebHost::Apache, "wms.cgi"};
    }
    return {WebHost::Lighttpd, "wms.cgi"};
}
// FastCGI hosting serves the program as wms.fcgi, a name that shows up in what the map server and
// the log receive, which is why Normalized maps it back to wms.cgi before the two modes are
// compared.
Hosting PersistentHosting(Server server) {
    switch (server) {
        case Server::Nginx: return {WebHost::NginxFastCgi, "wms.fcgi"};
        case Server::Lighttpd: return {WebHost::LighttpdFastCgi, "wms.fcgi"};
        case Server::Apache: return {WebHost::ApacheFastCgi, "wms.fcgi"};
    }
    return {WebHost::LighttpdFastCgi, "wms.fcgi"};
}

// 23 bytes, NUL and bytes above 0x7F among them.
const std::string kProofConstant(
    "\x00\x01\xfe\xff"
    "proof-constant\x80\x90\xa0\xe9\x7f",
    23);
// Sent unchanged as the client's Digest parameters; the gateway must append its proof attribute
// after them, and the check of that case recomputes the proof from these exact bytes.
const std::string kDigestParameters =
    "username=\"Mufasa\", realm=\"maps@example.org\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "uri=\"/cgi-bin/wms?SERVICE=WMS\", response=\"6629fae49393a05397450978507c4ef1\"";
// The exact 504 body expected from a silent map server when ZEP_CONN_TIMEOUT=1000; the 1000
// milliseconds in the text come from that setting.
const std::string kTimeOutText =
    "Norvale.OGC.CGI.exe caught CurlError:\r\nTimeout was reached: no byte received or sent for 1000 milliseconds";

// What one request through one host left behind.
struct Observation {
    std::string scriptName;  // /cgi-bin/wms.cgi or /cgi-bin/wms.fcgi
    // The two ports are kept only so that Normalized can mask them, because each mode gets a fresh
    // host and map server on new ports.
    std::uint16_t hostPort = 0;
    std::uint16_t serverPort = 0;
    std::string upstream;  // the request the map server received ("" when none)
    int status = 0;
    std::string contentType;
    std::string body;
    std::string log;
};

// One row of the table; check runs on each mode's Observation separately, and SameBytesAsACgiRun
// then compares the two Observations with each other.
struct Case {
    const char* name;
    std::string settings;  // wms.ini beside the program; {log} stands for a log file's path
    std::string answer;    // the map server's bytes; STALL: silence until the gateway leaves; none: nobody listens
    std::string query;
    std::vector<std::string> headers;
    std::optional<std::string> postBody;
    // Receives a single Observation; what must hold between the two modes is compared in
    // SameBytesAsACgiRun, not here.
    std::function<void(const Observation&)> check;
};

// Reads and discards one byte at a time, sending nothing back, until recv reports end of
// connection or an error, or 15 seconds pass with no data; so the gateway's own time-out decides
// when the exchange ends.
void HoldUntilTheClientLeaves(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    char byte;
    while (poll(&waiting, 1, 15000) > 0 && recv(fd, &byte, 1, 0) > 0) {}
}

// Function-local statics build the table, and the data its lambdas use without capture, once;
// INSTANTIATE_TEST_SUITE_P calls Cases() for its size and names before any test runs.
const std::vector<Case>& Cases() {
    // 70000 bytes, cut into chunks of 1, 40000 and 29999 bytes (70000 - 40001) for the chunked
    // answer.
    static const std::string chunkedData = PatternBytes(70000, 5);
    static const std::string postBody = AllByteValues(64);
    static const std::vector<Case> cases = {
        {"SocketRoadGet",
         "",
         OkAnswer,
         "SERVICE=WMS&REQUEST=GetCapabilities",
         {"X-Trace: abc"},
         std::nullopt,
         [](const Observation& seen) {
             // The request line is the fixed service path with the client's query copied onto it
             // unchanged.
             EXPECT_EQ(seen.upstream.substr(0, seen.upstream.find("\r\n")),
                       "GET /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1");
             EXPECT_NE(seen.upstream.find("\r\nX-Trace: abc\r\n"), std::string::npos) << seen.upstream;
             // X-Forwarded-Path carries the client-side script name, which differs between modes;
             // Normalized turns wms.fcgi into wms.cgi before comparing.
             EXPECT_NE(seen.upstream.find("\r\nX-Forwarded-Path: " + seen.scriptName + "\r\n"), std::string::npos)
                 << seen.upstream;
             EXPECT_EQ(seen.status, 200);
             EXPECT_EQ(seen.body, "ok");
         }},
        {"ManagedRoadGetWithAUserName",
         "ZEP_USER_NAME=gateway\nZEP_PASSWORD=secret\n",
         OkAnswer,
         "SERVICE=WMS&REQUEST=GetMap",
         {},
         std::nullopt,
         [](const Observation& seen) {
             // libcurl's request: no Connection: Close, which the socket road sends.
             EXPECT_EQ(
                 seen.upstream.rfind("GET /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetMap HTTP/1.1\r\n", 0),
                 0u)
                 << seen.upstream;
             // Setting a user name switches to the libcurl road, whose request lacks the
             // Connection: Close that the socket road sends.
             EXPECT_EQ(seen.upstream.find("Connection: Close"), std::string::npos) << seen.upstream;
             EXPECT_EQ(seen.status, 200);
             EXPECT_EQ(seen.body, "ok");
         }},
        {"DigestGainsTheProofAttribute",
         "ZEP_PROOF_CONSTANT=" + OpensslBase64(kProofConstant) + "\n",
         OkAnswer,
         "SERVICE=WMS",
         {"Authorization: Digest " + kDigestParameters},
         std::nullopt,
         [](const Observation& seen) {
             // The expected proof is an MD5, in Base64, of the Digest parameters, the script name,
             // the upstream path and the raw 23-byte constant, worked out independently with
             // OpenSSL; because it covers the script name it differs by mode, and Normalized masks
             // xcga values.
             const std::string proof = OpensslMd5Base64(kDigestParameters + seen.scriptName +
                                                        "/Tessarant/9.1/Services/OGC/WMS" + kProofConstant);
             EXPECT_NE(
                 seen.upstream.find("\r\nAuthorization: Digest " + kDigestParameters + ", xcga=\"" + proof + "\"\r\n"),
                 std::string::npos)
                 << seen.upstream;
             EXPECT_EQ(seen.status, 200);
         }},
        {"PostOfEveryByteValue",
         "",
         OkAnswer,
         "",
         {},
         postBody,
         [](const Observation& seen) {
             // A present postBody makes CurlFetch send a POST, and an empty query still leaves a
             // bare "?" on the upstream path.
             EXPECT_EQ(seen.upstream.rfind("POST /Tessarant/9.1/Services/OGC/WMS? HTTP/1.1\r\n", 0), 0u);
             EXPECT_NE(seen.upstream.find("\r\nContent-Length: " + std::to_string(postBody.size()) + "\r\n"),
                       std::string::npos);
             // ends_with proves the body reached the map server byte for byte with nothing after
             // it.
             EXPECT_TRUE(seen.upstream.ends_with("\r\n\r\n" + postBody)) << "the body differs";
             EXPECT_EQ(seen.status, 200);
         }},
        {"ChunkedAnswerIsDecoded",
         "",
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n" +
             Chunked({chunkedData.substr(0, 1), chunkedData.substr(1, 40000), chunkedData.substr(40001)}),
         "SERVICE=WMS&REQUEST=GetMap",
         {},
         std::nullopt,
         [](const Observation& seen) {
             // The gateway removes the chunk framing, so the client's body is the original 70000
             // bytes in one piece.
             EXPECT_EQ(seen.status, 200);
             EXPECT_EQ(seen.contentType, "image/png");
             EXPECT_EQ(seen.body.size(), chunkedData.size());
             // Comparing with == inside EXPECT_TRUE keeps googletest from printing 70000 bytes
             // when the bodies differ.
             EXPECT_TRUE(seen.body == chunkedData) << "the decoded body differs";
         }},
        // No Content-Length: lighttpd stops a CGI program once it holds that many body
        // bytes, before the run has written its log.
        {"LogHoldsTheRecordsOfTheRequest",
         "LOG_FILE={log}\n",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: session=1\r\nConnection: close\r\n\r\n<xml/>",
         "SERVICE=WMS&REQUEST=GetCapabilities",
         {"Cookie: secret=1"},
         std::nullopt,
         [](const Observation& seen) {
             // rfind at position 0 checks that the log starts with the separator and the request
             // line as the client sent it, including the script name of the mode.
             EXPECT_EQ(seen.log.rfind("----------------------------------------------------------------\r\n"
                                      "\r\nReceived from client:\r\n"
                                      "GET " +
                                          seen.scriptName + "?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n",
                                      0),
                       0u)
                 << seen.log;
             // The cookie is logged with its value masked, and the next check confirms that
             // "secret=1" appears nowhere in the log.
             EXPECT_NE(seen.log.find("\r\nCookie: *****\r\n"), std::string::npos) << seen.log;
             EXPECT_NE(seen.log.find("\r\nSent to client:\r\nHTTP/1.1 200 OK\r\n"), std::string::npos) << seen.log;
             EXPECT_EQ(seen.log.find("secret=1"), std::string::npos) << seen.log;
             EXPECT_EQ(seen.body, "<xml/>");
         }},
        {"UnreachableServerIsABadGateway",
         "",
         "none",
         "SERVICE=WMS",
         {},
         std::nullopt,
         [](const Observation& seen) {
             // With "none" no peer is started and the gateway is pointed at RefusedPort, so
             // nothing reaches a map server and the client gets 502 with the connect error as
             // plain text.
             EXPECT_EQ(seen.upstream, "");
             EXPECT_EQ(seen.status, 502);
             EXPECT_EQ(seen.contentType, "text/plain");
             EXPECT_EQ(seen.body, "Failed to connect to server socket");
         }},
        {"StalledServerEndsAtTheTimeOut",
         "ZEP_USER_NAME=gateway\nZEP_PASSWORD=secret\nZEP_CONN_TIMEOUT=1000\n",
         "STALL",
         "SERVICE=WMS",
         {},
         std::nullopt,
         [](const Observation& seen) {
             // The STALL peer never answers, and the 1000 ms time-out turns that silence into a
             // 504 carrying kTimeOutText.
             EXPECT_EQ(seen.status, 504);
             EXPECT_EQ(seen.body, kTimeOutText);
         }},
    };
    return cases;
}

// Replaces every occurrence, resuming after the inserted text so the replacement itself is never
// searched again; an empty from is left alone instead of looping forever.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// What may differ between the modes: the service's name, the ports of the host and
// of the map server, and the proof attribute that covers the service's path.
std::string Normalized(const std::string& text, const Observation& seen) {
    static const std::regex proof("xcga=\"[^\"]*\"");
    std::string named = Replaced(text, "wms.fcgi", "wms.cgi");
    // The leading colon limits matches to port numbers in host:port form, so the same digits
    // elsewhere in the text are left alone.
    named = Replaced(named, ":" + std::to_string(seen.hostPort), ":HOST-PORT");
    named = Replaced(named, ":" + std::to_string(seen.serverPort), ":SERVER-PORT");
    return std::regex_replace(named, proof, "xcga=\"...\"");
}

// Starts the map server this case needs, then a host from its recipe pointing at that port,
// installs the settings, fetches through curl and collects what the map server, the client and the
// log saw.
Observation Observe(const Hosting& hosting, const Case& test) {
    std::optional<LoopbackPeer> peer;
    if (test.answer == "STALL") {
        peer.emplace([](int fd, const std::string&) { HoldUntilTheClientLeaves(fd); });
    } else if (test.answer != "none") {
        peer.emplace(test.answer);
    }
    // Without a peer, RefusedPort gives the gateway an address where the connection is refused, as
    // the "none" case expects.
    const std::uint16_t serverPort = peer ? peer->Port() : RefusedPort();
    RecipeHost web(hosting.host, OGC_SOURCE_DIR, serverPort, {{hosting.program, std::nullopt}});
    TempDir scratch;
    // The {log} placeholder in a case's settings becomes this path under the host's tree, and the
    // log is read from here afterwards.
    const std::string logPath = web.CgiBin() + "/../logs/gateway.log";
    scratch.Write("wms.ini", Replaced(test.settings, "{log}", logPath));
    // The host's user reads the settings; written whole, then moved in place.
    std::filesystem::copy_file(scratch.File("wms.ini"), web.CgiBin() + "/wms.ini.new");
    std::filesystem::rename(web.CgiBin() + "/wms.ini.new", web.CgiBin() + "/wms.ini");

    Observation seen;
    seen.scriptName = std::string("/cgi-bin/") + hosting.program;
    seen.hostPort = web.Port();
    seen.serverPort = serverPort;
    const HttpReply reply = CurlFetch(web.Url(seen.scriptName + (test.query.empty() ? "" : "?" + test.query)),
                                      test.postBody, "application/octet-stream", test.headers);
    seen.status = reply.status;
    seen.contentType = reply.Header("Content-Type");
    seen.body = reply.body;
    // Only a peer that answers is asked for its request; with STALL or "none", upstream stays
    // empty.
    if (peer && test.answer != "STALL") seen.upstream = peer->Request(0);
    std::ifstream log(logPath, std::ios::binary);
    seen.log.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    // A status of 0 (no reply) or a 5xx with no body points at the host rather than the gateway,
    // so the host's logs are attached to the failure.
    if (seen.status == 0 || (seen.status >= 500 && seen.body.empty())) ADD_FAILURE() << web.Logs();
    return seen;
}

// Parameters are a server and an index into Cases(), so the table lives in one place and test
// names can be built from it.
class BothModes : public testing::TestWithParam<std::tuple<Server, std::size_t>> {};

// Runs the case in CGI mode and then in persistent mode, checks each, and requires the two to
// match once Normalized has masked names, ports and proofs.
TEST_P(BothModes, SameBytesAsACgiRun) {
    const auto [server, index] = GetParam();
    const Case& test = Cases()[index];
    Observation cgi;
    {
        SCOPED_TRACE("CGI mode");
        cgi = Observe(CgiHosting(server), test);
        test.check(cgi);
    }
    Observation persistent;
    {
        SCOPED_TRACE("persistent mode");
        persistent = Observe(PersistentHosting(server), test);
        test.check(persistent);
    }
    EXPECT_EQ(Normalized(persistent.upstream, persistent), Normalized(cgi.upstream, cgi));
    EXPECT_EQ(persistent.status, cgi.status);
    EXPECT_EQ(persistent.contentType, cgi.contentType);
    // Compared with == so that a large body such as the 70000-byte PNG is not printed on failure.
    EXPECT_TRUE(persistent.body == cgi.body) << "the bodies differ";
    EXPECT_EQ(Normalized(persistent.log, persistent), Normalized(cgi.log, cgi));
}

// Produces one test per server and case, named like Nginx_SocketRoadGet.
INSTANTIATE_TEST_SUITE_P(Hosts, BothModes,
                         testing::Combine(testing::Values(Server::Nginx, Server::Lighttpd, Server::Apache),
                                          testing::Range<std::size_t>(0, Cases().size())),
                         [](const testing::TestParamInfo<BothModes::ParamType>& info) {
                             return std::string(ServerName(std::get<0>(info.param))) + "_" +
                                    Cases()[std::get<1>(info.param)].name;
                         });

// ---- One worker, many requests: nothing of one request reaches the next, and the log
// keeps every request's records whole.

TEST(PersistentRequests, TheSecondRequestCarriesNothingOfTheFirst) {
    LoopbackPeer peer(OkAnswer);
    // "--workers 1" sends both requests through the same process, so anything that survived from
    // the first request would show up in the second.
    RecipeHost web(WebHost::NginxFastCgi, OGC_SOURCE_DIR, peer.Port(), {{"wms.fcgi", std::nullopt}}, "--workers 1");
    const std::string url = web.Url("/cgi-bin/wms.fcgi");

    // The first request carries a body, a content type, Basic credentials, a custom header and a
    // cookie, and the second carries none of them.
    const HttpReply first = CurlFetch(url + "?first=1", std::string("first-body-bytes"), "text/x-first",
                                      {"Authorization: Basic Zmlyc3Q6c2VjcmV0", "X-First: 1", "Cookie: first=1"});
    const HttpReply second = CurlFetch(url + "?second=2");

    ASSERT_EQ(first.status, 200) << web.Logs();
    ASSERT_EQ(second.status, 200) << web.Logs();
    EXPECT_NE(peer.Request(0).find("X-First: 1"), std::string::npos) << peer.Request(0);
    const std::string request = peer.Request(1);
    EXPECT_EQ(request.rfind("GET /Tessarant/9.1/Services/OGC/WMS?second=2 HTTP/1.1\r\n", 0), 0u) << request;
    // None of the first request's traces may appear in the second; Content-Length and Content-Type
    // must be absent because the second is a GET without a body.
    for (const char* trace : {"first", "First", "Authorization", "Cookie", "Content-Length", "Content-Type", "text/x"})
        EXPECT_EQ(request.find(trace), std::string::npos) << trace << " in\n" << request;
}

// Forty requests are spread over four workers, and each pads its request with 3000 copies of the
// letter 'a' + i % 26, so two runs' bytes mixed in the log would show as a wrong letter or a
// cut-off padding.
TEST(PersistentRequests, ConcurrentRequestsLogEveryRecordWhole) {
    constexpr int kRequests = 40;
    PersistentGateway gateway(4, "");
    LoopbackPeer peer(OkAnswer);
    gateway.Folder().Write("wms.ini", "LOG_FILE=" + gateway.Folder().File("gateway.log") + "\n");
    std::vector<std::future<FastCgiWire::Reply>> replies;
    for (int i = 0; i < kRequests; ++i) {
        // launch::async puts every exchange on its own thread, so the requests really overlap.
        replies.push_back(std::async(std::launch::async, [&, i] {
            return FastCgiWire::Exchange(
                gateway.Socket(),
                FastCgiWire::Request({{"GATEWAY_INTERFACE", "CGI/1.1"},
                                      {"ZEP_SERVER_ADDRESS", "127.0.0.1:" + std::to_string(peer.Port())},
                                      {"REQUEST_METHOD", "GET"},
                                      {"QUERY_STRING", "request=" + std::to_string(i)},
                                      {"SCRIPT_NAME", "/cgi-bin/wms.fcgi"},
                                      {"HTTP_X_PADDING", std::string(3000, 'a' + i % 26)}}));
        }));
    }
    for (auto& reply : replies)
        EXPECT_EQ(reply.get().stdoutBytes, OkOutput);

    const std::string log = gateway.Folder().Read("gateway.log");
    const std::string separator = "----------------------------------------------------------------\r\n";
    std::set<int> seen;
    // Walks the log one separator at a time; each stretch up to the next separator must be one
    // run's whole record.
    for (std::size_t at = 0; at < log.size();) {
        ASSERT_EQ(log.compare(at, separator.size(), separator), 0) << "a record does not start a run at " << at;
        const std::size_t next = log.find(separator, at + separator.size());
        const std::string run = log.substr(at, next == std::string::npos ? std::string::npos : next - at);
        std::smatch number;
        // The run's number is read from its request line, for example "?request=7 HTTP/1.1".
        ASSERT_TRUE(std::regex_search(run, number, std::regex("\\?request=([0-9]+) HTTP/1.1"))) << run;
        const int i = std::stoi(number[1]);
        // Whole: the request's own padding, the answer, and nobody else's bytes.
        EXPECT_NE(run.find("X-Padding: " + std::string(3000, 'a' + i % 26) + "\r\n"), std::string::npos) << run;
        EXPECT_NE(run.find("\r\nSent to client:\r\nHTTP/1.1 200 OK\r\n"), std::string::npos) << run;
        seen.insert(i);
        at = next == std::string::npos ? log.size() : next;
    }
    // Forty distinct numbers means every request left exactly one findable record.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRequests)) << "records were lost";
}

// ---- Faults, against the gateway's own socket.

std::vector<std::pair<std::string, std::string>> Parameters(std::uint16_t serverPort, const std::string& query,
                                                            const std::string& contentLength = "") {
    // The minimum a worker needs for one request; a non-empty contentLength turns it into a POST
    // and adds CONTENT_LENGTH.
    std::vector<std::pair<std::string, std::string>> parameters = {
        {"GATEWAY_INTERFACE", "CGI/1.1"},
        {"ZEP_SERVER_ADDRESS", "127.0.0.1:" + std::to_string(serverPort)},
        {"REQUEST_METHOD", contentLength.empty() ? "GET" : "POST"},
        {"QUERY_STRING", query},
        {"SCRIPT_NAME", "/cgi-bin/wms.fcgi"},
        {"HTTP_HOST", "192.0.2.10"}};
    if (!contentLength.empty()) parameters.push_back({"CONTENT_LENGTH", contentLength});
    return parameters;
}

// A good request, answered by a worker that was there before.
void AGoodRequestIsAnsweredBy(const PersistentGateway& gateway, const LoopbackPeer& peer,
                              const std::vector<pid_t>& workersBefore) {
    // Proves the pool survived: the good request is answered in full and the worker PIDs are still
    // the ones recorded before.
    const FastCgiWire::Reply reply =
        FastCgiWire::Exchange(gateway.Socket(), FastCgiWire::Request(Parameters(peer.Port(), "good=1")));
    EXPECT_EQ(reply.stdoutBytes, OkOutput) << gateway.Errors();
    EXPECT_TRUE(reply.ended);
    EXPECT_EQ(gateway.Workers(workersBefore.size()), workersBefore) << "a worker was replaced";
}

// Each malformed start must close the connection without output and without reaching the map
// server, after which a good request must still be answered by the same worker.
TEST(PersistentFaults, MalformedStartsAreRefusedAndTheWorkerLives) {
    using namespace FastCgiWire;
    const std::string parameters = NameValuePairs({{"GATEWAY_INTERFACE", "CGI/1.1"}, {"REQUEST_METHOD", "GET"}});
    struct FaultCase {
        const char* name;
        std::string bytes;
    };
    // In FastCGI's name-value encoding, the bytes \x7f\x05 of the third case announce a 127-byte
    // name and a 5-byte value, but only three bytes follow in the block.
    const std::vector<FaultCase> cases = {
        {"a record of the wrong type where the parameters belong",
         BeginRequest() + Record(kStdout, "Status: 200\r\n\r\n")},
        {"a body record before the parameters", BeginRequest() + Record(kStdin, "") + Record(kParams, parameters)},
        {"a name-value pair longer than its parameter block", BeginRequest() +
                                                                  Record(kParams, std::string("\x7f\x05", 2) + "ABC") +
                                                                  Record(kParams, "") + Record(kStdin, "")},
        {"a parameter block cut off by the end of the connection", BeginRequest() + Record(kParams, parameters)},
    };
    LoopbackPeer peer(OkAnswer);
    PersistentGateway gateway(1, "");
    const std::vector<pid_t> workers = gateway.Workers(1);
    ASSERT_EQ(workers.size(), 1u);
    for (const FaultCase& test : cases) {
        SCOPED_TRACE(test.name);
        const Reply reply = Exchange(gateway.Socket(), test.bytes, true);
        // The gateway closes the connection and writes nothing to stdout.
        EXPECT_TRUE(reply.closed);
        EXPECT_EQ(reply.stdoutBytes, "");
        AGoodRequestIsAnsweredBy(gateway, peer, workers);
    }
    // Exactly one upstream request per case, each from the good request that followed it.
    EXPECT_EQ(peer.RequestCount(), cases.size()) << "a malformed request reached the map server";
}

// The client announces 100000 body bytes, sends 1000, and the connection then closes; only that
// request may fail.
TEST(PersistentFaults, AClientThatLeavesMidBodyCostsOnlyItsRequest) {
    LoopbackPeer peer(OkAnswer);
    PersistentGateway gateway(1, "");
    const std::vector<pid_t> workers = gateway.Workers(1);
    // A body of 100000 bytes announced, 1000 sent, then the web server closes.
    const std::string cut =
        FastCgiWire::BeginRequest() +
        FastCgiWire::Record(FastCgiWire::kParams,
                            FastCgiWire::NameValuePairs(Parameters(peer.Port(), "cut=1", "100000"))) +
        FastCgiWire::Record(FastCgiWire::kParams, "") +
        FastCgiWire::Record(FastCgiWire::kStdin, std::string(1000, 'x'));
    // The reply is ignored; what matters is what the map server saw and that the same worker goes
    // on serving.
    FastCgiWire::Exchange(gateway.Socket(), cut, true);
    AGoodRequestIsAnsweredBy(gateway, peer, workers);
    // The socket road streams the body: the map server got the cut request's head and
    // its 1000 bytes, then the end of the connection, never a complete request.
    ASSERT_EQ(peer.RequestCount(), 2u);
    const std::string cutRequest = peer.Request(0);
    EXPECT_NE(cutRequest.find("cut=1"), std::string::npos);
    EXPECT_TRUE(cutRequest.ends_with("\r\n\r\n" + std::string(1000, 'x'))) << cutRequest.size();
    EXPECT_NE(peer.Request(1).find("good=1"), std::string::npos);
}

// A map server that answers each connection on a thread of its own, and holds every
// answer whose request names "slow" until released.
class HeldAnswers {
public:
    // Listens with a backlog of 64; the acceptor starts a thread per connection and stops when
    // accept fails, which the destructor causes with shutdown.
    HeldAnswers() {
        listenFd_ = ListenOnLoopback(port_, 64);
        acceptor_ = std::thread([this] {
            for (int fd; (fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                // The lock guards connections_ because the acceptor appends to it while other
                // threads touch the shared counters.
                std::lock_guard<std::mutex> lock(mutex_);
                connections_.emplace_back([this, fd] { Answer(fd); });
            }
        });
    }
    // Releases more answers than can be held so every waiting Answer wakes, ends the acceptor by
    // shutting down the listening socket, and only then joins the connection threads, since their
    // list no longer grows.
    ~HeldAnswers() {
        Release(1000);
        shutdown(listenFd_, SHUT_RDWR);
        acceptor_.join();
        for (std::thread& connection : connections_)
            connection.join();
        close(listenFd_);
    }

    std::uint16_t Port() const { return port_; }
    std::size_t RequestCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // True once count answers are held at the same time, false after 10 seconds.
    bool WaitUntilHolding(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return holding_ >= count; });
    }
    // Releases can come before anything is held; they are banked in released_, and the next slow
    // request then goes straight through.
    void Release(int count) {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ += count;
        changed_.notify_all();
    }

private:
    // Reads the whole request and counts it; a request containing "slow" is held until a release
    // is available or 20 seconds pass, then gets OkAnswer like any other.
    void Answer(int fd) {
        const std::string request = LoopbackPeer::ReadRequest(fd);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++requests_;
            if (request.find("slow") != std::string::npos) {
                ++holding_;
                changed_.notify_all();
                // wait_for gives up the mutex while waiting, so other connections can count their
                // requests and Release can get in.
                changed_.wait_for(lock, 20s, [&] { return released_ > 0; });
                --released_;
                --holding_;
            }
        }
        // The answer is sent after the lock is released, so a slow send never holds up other
        // connections.
        LoopbackPeer::SendAll(fd, OkAnswer);
        close(fd);
    }

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t requests_ = 0;
    int holding_ = 0;
    int released_ = 0;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// Captures the gateway by reference, so it must outlive the future; port and query are captured by
// value.
std::future<FastCgiWire::Reply> Send(const PersistentGateway& gateway, std::uint16_t port, const std::string& query) {
    return std::async(std::launch::async, [&gateway, port, query] {
        return FastCgiWire::Exchange(gateway.Socket(), FastCgiWire::Request(Parameters(port, query)));
    });
}

// Kills the worker that holds a request and expects a replacement worker, followed by 100 requests
// in a row that all succeed.
TEST(PersistentFaults, AWorkerKilledMidRequestIsReplacedAndTheNextHundredSucceed) {
    HeldAnswers server;
    PersistentGateway gateway(2, "");
    const std::vector<pid_t> before = gateway.Workers(2);
    ASSERT_EQ(before.size(), 2u);

    auto held = Send(gateway, server.Port(), "slow=1");
    ASSERT_TRUE(server.WaitUntilHolding(1));
    pid_t busy = 0;
    // Each worker holds the listening socket; the busy one holds two more.
    std::size_t most = 0;
    for (const pid_t worker : before) {
        std::size_t sockets = 0;
        for (const auto& link : std::filesystem::directory_iterator("/proc/" + std::to_string(worker) + "/fd")) {
            std::error_code ignored;
            // With an error_code, a descriptor that closes between listing and reading gives an
            // empty path instead of an exception.
            if (std::filesystem::read_symlink(link.path(), ignored).string().starts_with("socket:")) ++sockets;
        }
        // Strict > keeps the first worker on a tie, and busy stays 0 if no worker has a socket,
        // which the ASSERT below catches.
        if (sockets > most) most = sockets, busy = worker;
    }
    ASSERT_NE(busy, 0);
    ASSERT_EQ(kill(busy, SIGKILL), 0);

    // The killed worker's request gets no end record and no output.
    const FastCgiWire::Reply lost = held.get();
    EXPECT_FALSE(lost.ended) << "the killed worker's request was answered";
    EXPECT_EQ(lost.stdoutBytes, "");
    // Frees the held map-server thread so it can finish its answer.
    server.Release(1);
    std::vector<pid_t> after = gateway.Workers(2);
    // Re-reads the workers every 10 ms for up to 10 seconds until the killed PID is gone from the
    // list.
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         std::count(after.begin(), after.end(), busy) > 0 && std::chrono::steady_clock::now() < deadline;
         after = gateway.Workers(2))
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(after.size(), 2u);
    EXPECT_EQ(std::count(after.begin(), after.end(), busy), 0) << "the killed worker was not replaced";

    int answered = 0;
    for (int i = 0; i < 100; ++i) {
        const FastCgiWire::Reply reply = FastCgiWire::Exchange(
            gateway.Socket(), FastCgiWire::Request(Parameters(server.Port(), "n=" + std::to_string(i))));
        answered += reply.ended && reply.stdoutBytes == OkOutput;
    }
    EXPECT_EQ(answered, 100);
}

// Beyond the pool, a connection waits in the socket's queue (the listen backlog) until
// a worker is free; the web server's own read time-out is what bounds that wait.
TEST(PersistentFaults, BeyondThePoolARequestWaitsForAFreeWorker) {
    HeldAnswers server;
    // Eight workers each take one slow request, so the pool is full.
    PersistentGateway gateway(8, "");
    std::vector<std::future<FastCgiWire::Reply>> slow;
    for (int i = 0; i < 8; ++i)
        slow.push_back(Send(gateway, server.Port(), "slow=" + std::to_string(i)));
    ASSERT_TRUE(server.WaitUntilHolding(8)) << "the eight workers did not all take a slow request";

    auto fast = Send(gateway, server.Port(), "fast=1");
    // Every worker is held: the fast request is queued, not refused, not answered.
    EXPECT_EQ(fast.wait_for(500ms), std::future_status::timeout);
    // The map server has still seen only eight requests, so the fast one never reached a worker.
    EXPECT_EQ(server.RequestCount(), 8u);

    // One release frees one worker, which then takes the queued fast request.
    server.Release(1);
    const FastCgiWire::Reply reply = fast.get();
    EXPECT_EQ(reply.stdoutBytes, OkOutput);
    server.Release(7);
    for (auto& answer : slow)
        EXPECT_EQ(answer.get().stdoutBytes, OkOutput);
}

// After SIGTERM the idle worker exits at once, the busy one finishes its request, and the master
// then exits with 0.
TEST(PersistentSignals, SigtermLetsTheRequestInFlightFinish) {
    HeldAnswers server;
    PersistentGateway gateway(2, "");
    auto held = Send(gateway, server.Port(), "slow=1");
    ASSERT_TRUE(server.WaitUntilHolding(1));

    ASSERT_EQ(kill(gateway.Master(), SIGTERM), 0);
    // Gives the idle worker 200 ms to leave before the children are counted.
    std::this_thread::sleep_for(200ms);
    // The idle worker has gone; the busy one waits for its answer.
    EXPECT_EQ(ChildrenOf(gateway.Master()).size(), 1u);
    server.Release(1);
    EXPECT_EQ(held.get().stdoutBytes, OkOutput);
    EXPECT_EQ(gateway.WaitForExit(10s), 0) << gateway.Errors();
}

// After SIGHUP new workers start at once, the old busy worker keeps its request until answered,
// and in the end none of the old PIDs remain.
TEST(PersistentSignals, SighupReplacesTheWorkersAfterTheirRequests) {
    HeldAnswers server;
    PersistentGateway gateway(2, "");
    const std::vector<pid_t> before = gateway.Workers(2);
    auto held = Send(gateway, server.Port(), "slow=1");
    ASSERT_TRUE(server.WaitUntilHolding(1));

    ASSERT_EQ(kill(gateway.Master(), SIGHUP), 0);
    // Two new workers, and the old one that still holds a request.
    const std::vector<pid_t> during = gateway.Workers(3);
    EXPECT_EQ(during.size(), 3u);
    // Answered by one of the new workers while the old one is still held.
    const FastCgiWire::Reply fresh =
        FastCgiWire::Exchange(gateway.Socket(), FastCgiWire::Request(Parameters(server.Port(), "fresh=1")));
    EXPECT_EQ(fresh.stdoutBytes, OkOutput);
    server.Release(1);
    EXPECT_EQ(held.get().stdoutBytes, OkOutput);
    const std::vector<pid_t> after = gateway.Workers(2);
    ASSERT_EQ(after.size(), 2u);
    // Every worker from before the signal has gone, the held one included.
    for (const pid_t worker : before)
        EXPECT_EQ(std::count(after.begin(), after.end(), worker), 0);
}

}  // namespace
