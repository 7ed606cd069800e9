// The gateway as deployed: a real lighttpd, configured by deploy/lighttpd.conf, runs
// it as cgi-bin/wms.cgi in front of the sample map server, and curl is the client.
// lighttpd missing is a failure, not a skip: these tests are the only proof that the
// product works behind a real web server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/StrictPeer.h"
#include "support/Hosts.h"
#include "support/TestBytes.h"
#include "support/WebServers.h"

namespace {

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Every byte value, CR LF pairs and a blank line included, over more than one
// buffer of every party on the way.
std::string BinaryBody() {
    std::string body;
    for (std::size_t i = 0; i < 300000; ++i)
        body.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    body.insert(1000, "\r\n\r\n");
    body.insert(2000, std::string(3, '\0'));
    return body;
}

class LighttpdTest : public ::testing::Test {
protected:
    std::string Logs() const { return "lighttpd:\n" + lighttpd_.Logs() + "\nmap server:\n" + mapServer_.Log(); }

    SampleMapServer mapServer_{OGC_SOURCE_DIR};
    RecipeHost lighttpd_{WebHost::Lighttpd, OGC_SOURCE_DIR, mapServer_.Port(), {{"wms.cgi"}}};
    const std::string scriptUrl_ = lighttpd_.Url("/cgi-bin/wms.cgi");
};

TEST_F(LighttpdTest, CapabilitiesPointBackThroughTheWebServer) {
    const HttpReply reply = CurlFetch(scriptUrl_ + "?SERVICE=WMS&REQUEST=GetCapabilities");

    ASSERT_EQ(reply.status, 200) << reply.headers << reply.body << Logs();
    EXPECT_EQ(reply.Header("Content-Type").rfind("text/xml", 0), 0u) << reply.headers;
    EXPECT_EQ(reply.Header("Transfer-Encoding"), "") << reply.headers;
    const std::vector<std::string> urls = OnlineResources(reply.body);
    ASSERT_EQ(urls.size(), 4u) << reply.body;
    const std::string publicUrl = "http://127.0.0.1:" + std::to_string(lighttpd_.Port()) + "/cgi-bin/wms.cgi";
    EXPECT_EQ(urls[0], publicUrl);
    for (std::size_t i = 1; i < urls.size(); ++i)
        EXPECT_EQ(urls[i], publicUrl + "?");
}

TEST_F(LighttpdTest, MapArrivesAsTheServerSentIt) {
    const std::string query =
        "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=gradient&STYLES=&CRS=EPSG:4326"
        "&BBOX=-90,-180,90,180&WIDTH=600&HEIGHT=400&FORMAT=image/png";
    const HttpReply direct = CurlFetch(mapServer_.ServiceUrl() + query);
    ASSERT_EQ(direct.status, 200) << direct.body;
    ASSERT_GT(direct.body.size(), 65536u) << "the map should take more than one read on the way";

    const HttpReply reply = CurlFetch(scriptUrl_ + query);

    ASSERT_EQ(reply.status, 200) << reply.headers << reply.body << Logs();
    EXPECT_EQ(reply.Header("Content-Type"), "image/png") << reply.headers;
    EXPECT_EQ(reply.body.substr(0, 8), kPngSignature);
    EXPECT_EQ(reply.body.size(), direct.body.size());
    EXPECT_TRUE(reply.body == direct.body) << "the map's bytes differ";
}

TEST_F(LighttpdTest, PostBodyArrivesByteForByte) {
    const std::string body = BinaryBody();
    const HttpReply direct = CurlFetch(mapServer_.ServiceUrl(), body, "application/octet-stream");
    ASSERT_EQ(direct.status, 200) << direct.body;

    const HttpReply reply = CurlFetch(scriptUrl_, body, "application/octet-stream");

    ASSERT_EQ(reply.status, 200) << reply.headers << reply.body << Logs();
    EXPECT_EQ(reply.Header("X-Body-Length"), std::to_string(body.size())) << reply.headers;
    EXPECT_EQ(reply.Header("X-Body-MD5"), direct.Header("X-Body-MD5")) << reply.headers;
    EXPECT_NE(reply.body.find("contentType=\"application/octet-stream\""), std::string::npos) << reply.body;
}

TEST_F(LighttpdTest, ServerRefusalKeepsItsStatusAndReport) {
    const HttpReply reply = CurlFetch(scriptUrl_ + "?SERVICE=WMS&REQUEST=DescribeNothing");

    ASSERT_EQ(reply.status, 400) << reply.headers << reply.body << Logs();
    EXPECT_NE(reply.body.find("<ServiceException code=\"OperationNotSupported\">"), std::string::npos) << reply.body;
}

// The rows below put a strict recording peer where the map server would be.
const std::string OkAnswer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// One HTTP/1.0 request written by hand (curl always sends Host); the whole reply.
std::string RawExchange(std::uint16_t port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        LoopbackPeer::SendAll(fd, request);
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return reply;
}

// A run that lighttpd has already answered may still hold the log for a moment;
// the next run starts once it has let go (or once 10 s have passed).
void WaitUntilNoRunHoldsTheLog(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
            close(fd);
            if (free) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// nginx passes an empty HTTP_HOST for a client without Host, lighttpd none; nginx and
// lighttpd pass HTTP_CONTENT_LENGTH beside CONTENT_LENGTH, and nginx HTTP_CONTENT_TYPE.
TEST(HostForwarding, AnHttp10RequestWithoutHostIsAnsweredByAServerThatNeedsHost) {
    for (const WebHost host : {WebHost::Lighttpd, WebHost::Nginx}) {
        SCOPED_TRACE(HostName(host));
        LoopbackPeer peer(StrictAnswer(OkAnswer));
        const RecipeHost web(host, OGC_SOURCE_DIR, peer.Port(), {{"wms.cgi"}});
        const std::string reply =
            RawExchange(web.Port(), "GET /cgi-bin/wms.cgi?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.0\r\n\r\n");
        // Each host answers in the client's version or its own: the status is what counts.
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")).substr(8), " 200 OK") << reply << web.Logs();
        EXPECT_TRUE(reply.ends_with("\r\n\r\nok")) << reply;
        EXPECT_EQ(HeaderValues(peer.Request(), "Host"),
                  std::vector<std::string>{"127.0.0.1:" + std::to_string(peer.Port())});
    }
}

TEST(HostForwarding, AOneMebibyteBinaryPostArrivesWithOneFramingEach) {
    for (const WebHost host : {WebHost::Lighttpd, WebHost::Nginx}) {
        SCOPED_TRACE(HostName(host));
        LoopbackPeer peer(StrictAnswer(OkAnswer));
        const RecipeHost web(host, OGC_SOURCE_DIR, peer.Port(), {{"wms.cgi"}});
        const std::string body = PatternBytes(1u << 20, 9);
        const HttpReply reply = CurlFetch(web.Url("/cgi-bin/wms.cgi"), body, "application/octet-stream");
        EXPECT_EQ(reply.status, 200) << reply.headers << reply.body << web.Logs();
        const std::string request = peer.Request();
        EXPECT_EQ(StrictRefusal(request), "");
        EXPECT_EQ(HeaderValues(request, "Content-Length"), std::vector<std::string>{"1048576"});
        EXPECT_EQ(HeaderValues(request, "Content-Type"), std::vector<std::string>{"application/octet-stream"});
        EXPECT_TRUE(HeaderValues(request, "Transfer-Encoding").empty());
        EXPECT_EQ(RequestBody(request).size(), body.size());
        EXPECT_TRUE(RequestBody(request) == body) << "the body differs from the client's";
    }
}

// lighttpd ends its CGI program as soon as it holds the Content-Length bytes of the
// answer: the records written before the body are all a run can count on.
TEST(HostForwarding, FiftySequentialRunsUnderLighttpdAllLeaveTheirRecords) {
    LoopbackPeer peer(StrictAnswer(OkAnswer));
    const RecipeHost lighttpd(WebHost::Lighttpd, OGC_SOURCE_DIR, peer.Port(), {{"wms.cgi"}});
    const std::string folder = lighttpd.Folder();
    const std::string logPath = folder + "/logs/gateway.log";
    {
        std::ofstream settings(folder + "/cgi-bin/wms.ini", std::ios::app);
        settings << "LOG_FILE=" << logPath << "\n";
    }
    constexpr int kRuns = 50;
    for (int run = 0; run < kRuns; ++run) {
        const HttpReply reply = CurlFetch(lighttpd.Url("/cgi-bin/wms.cgi") +
                                          "?SERVICE=WMS&REQUEST=GetCapabilities&run=" + std::to_string(run));
        ASSERT_EQ(reply.status, 200) << reply.headers << reply.body << lighttpd.Logs();
        ASSERT_EQ(reply.body, "ok");
        WaitUntilNoRunHoldsTheLog(logPath);
    }
    const std::string log = ReadWhole(logPath);
    const auto count = [&log](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
            ++n;
        return n;
    };
    EXPECT_EQ(count("----------------------------------------------------------------\r\n"), std::size_t{kRuns});
    EXPECT_EQ(count("\r\nSent to Tessarant (HTTP):\r\n"), std::size_t{kRuns});
    EXPECT_EQ(count("\r\nSent to client:\r\nHTTP/1.1 200 OK\r\n"), std::size_t{kRuns});
    for (int run = 0; run < kRuns; ++run)
        EXPECT_NE(log.find("&run=" + std::to_string(run) + " HTTP/1.1\r\n"), std::string::npos) << "run " << run;
}

}  // namespace
