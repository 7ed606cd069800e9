// The gateway as deployed: a real lighttpd, configured by deploy/lighttpd.conf, runs
// it as cgi-bin/wms.cgi in front of the sample map server, and curl is the client.
// lighttpd missing is a failure, not a skip: these tests are the only proof that the
// product works behind a real web server.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/Hosts.h"
#include "support/WebServers.h"

namespace {

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::vector<std::string> OnlineResources(const std::string& xml) {
    static const std::regex href(R"re(<OnlineResource[^>]*xlink:href="([^"]*)")re");
    std::vector<std::string> urls;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), href); it != std::sregex_iterator(); ++it)
        urls.push_back((*it)[1]);
    return urls;
}

// Every byte value, CR LF pairs and a blank line included, over more than one
// buffer of every party on the way.
std::string BinaryBody() {
    std::string body;
    for (std::size_t i = 0; i < 300000; ++i) body.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    body.insert(1000, "\r\n\r\n");
    body.insert(2000, std::string(3, '\0'));
    return body;
}

class LighttpdTest : public ::testing::Test {
protected:
    std::string Logs() const {
        return "lighttpd:\n" + lighttpd_.Logs() + "\nmap server:\n" + mapServer_.Log();
    }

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
    for (std::size_t i = 1; i < urls.size(); ++i) EXPECT_EQ(urls[i], publicUrl + "?");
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
    EXPECT_NE(reply.body.find("<ServiceException code=\"OperationNotSupported\">"), std::string::npos)
        << reply.body;
}

}  // namespace
