// The recipes of deploy/, each run for real on 127.0.0.1 as an administrator drops it
// in (tools/serve-recipe puts a free port and a scratch folder in place of the
// recipe's paths), with one table of cases run behind each host: Apache with mod_cgid,
// nginx with fcgiwrap, lighttpd. In the CGI folder of each:
//   wms.cgi             in front of the sample map server, whose address the recipe's
//                       own setting gives (SetEnv, fastcgi_param, setenv);
//   wfs.cgi, wmts.cgi   in front of a recording peer, named by settings files made from
//                       deploy/wms.ini.example, which win over the recipe's setting.
// A host missing is a failure, not a skip: the recipes ship in the package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/Hosts.h"
#include "support/LoopbackPeer.h"
#include "support/WebServers.h"

// Names the host in test listings, where gtest would show its bytes.
void PrintTo(WebHost host, std::ostream* out) { *out << HostName(host); }

namespace {

const std::string kRecorderAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: close\r\n\r\nrecorded\n";

struct Scene {
    SampleMapServer& mapServer;
    LoopbackPeer& recorder;
    RecipeHost& web;

    std::string Logs() const { return "\n-- host:\n" + web.Logs() + "\n-- map server:\n" + mapServer.Log(); }
};

// `size` bytes holding every byte value, CR LF pairs and a blank line among them.
std::string BinaryBytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    bytes.replace(1000, 4, "\r\n\r\n");
    return bytes;
}

// The header lines of a recorded request named `name`, in any letter case.
std::vector<std::string> HeaderLines(const std::string& request, const std::string& name) {
    std::vector<std::string> lines;
    const std::string head = request.substr(0, request.find("\r\n\r\n") + 2);
    for (std::size_t start = head.find("\r\n"); start != std::string::npos && start + 2 < head.size();) {
        start += 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end - start);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            std::equal(name.begin(), name.end(), line.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            lines.push_back(line);
        start = end;
    }
    return lines;
}

void CapabilitiesPointBackThroughTheHost(const Scene& scene) {
    const HttpReply reply = CurlFetch(scene.web.Url("/cgi-bin/wms.cgi?SERVICE=WMS&REQUEST=GetCapabilities"));

    ASSERT_EQ(reply.status, 200) << reply.headers << reply.body << scene.Logs();
    // Not port 80: a host that loses the client's port shows here.
    const std::string publicUrl = scene.web.Url("/cgi-bin/wms.cgi");
    const std::vector<std::string> urls = OnlineResources(reply.body);
    ASSERT_EQ(urls.size(), 4u) << reply.body;
    EXPECT_EQ(urls[0], publicUrl);
    for (std::size_t i = 1; i < urls.size(); ++i)
        EXPECT_EQ(urls[i], publicUrl + "?");
}

void MapArrivesAsTheServerSentIt(const Scene& scene) {
    const std::string query =
        "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=gradient&STYLES=&CRS=EPSG:4326"
        "&BBOX=-90,-180,90,180&WIDTH=600&HEIGHT=400&FORMAT=image/png";
    const HttpReply direct = CurlFetch(scene.mapServer.ServiceUrl() + query);
    ASSERT_EQ(direct.status, 200) << direct.body;

    const HttpReply reply = CurlFetch(scene.web.Url("/cgi-bin/wms.cgi" + query));

    ASSERT_EQ(reply.status, 200) << reply.headers << scene.Logs();
    EXPECT_EQ(reply.Header("Content-Type"), "image/png") << reply.headers;
    EXPECT_EQ(reply.body.size(), direct.body.size());
    EXPECT_TRUE(reply.body == direct.body) << "the map's bytes differ";
}

void PostOverOneMebibyteArrivesByteExact(const Scene& scene) {
    // One byte over nginx's default client_max_body_size, which the recipe raises.
    const std::string body = BinaryBytes((1u << 20) + 1);
    const HttpReply direct = CurlFetch(scene.mapServer.ServiceUrl(), body, "application/octet-stream");
    ASSERT_EQ(direct.status, 200) << direct.body;

    const HttpReply reply = CurlFetch(scene.web.Url("/cgi-bin/wms.cgi"), body, "application/octet-stream");

    ASSERT_EQ(reply.status, 200) << reply.headers << reply.body << scene.Logs();
    EXPECT_EQ(reply.Header("X-Body-Length"), std::to_string(body.size())) << reply.headers;
    EXPECT_EQ(reply.Header("X-Body-MD5"), direct.Header("X-Body-MD5")) << reply.headers;
    EXPECT_NE(reply.body.find("contentType=\"application/octet-stream\""), std::string::npos) << reply.body;
}

// The sample server reads the first of two Content-Length lines; a real server may
// refuse the request (RFC 9112, section 6.3), so the recorder counts them.
void PostReachesTheServerWithOneFraming(const Scene& scene) {
    const std::string body = BinaryBytes(100000);

    const HttpReply reply = CurlFetch(scene.web.Url("/cgi-bin/wfs.cgi"), body, "application/xml");

    ASSERT_EQ(reply.status, 200) << reply.headers << reply.body << scene.Logs();
    const std::string request = scene.recorder.Request(0);
    EXPECT_EQ(HeaderLines(request, "Content-Length"),
              std::vector<std::string>{"Content-Length: " + std::to_string(body.size())})
        << request.substr(0, request.find("\r\n\r\n"));
    EXPECT_EQ(HeaderLines(request, "Content-Type"), std::vector<std::string>{"Content-Type: application/xml"})
        << request.substr(0, request.find("\r\n\r\n"));
    EXPECT_TRUE(HeaderLines(request, "Transfer-Encoding").empty());
    EXPECT_TRUE(request.size() > body.size() && request.ends_with(body)) << "the body differs";
}

void ClientAuthorizationReachesTheServer(const Scene& scene) {
    const std::string authorization = "Authorization: Basic YWxpY2U6b3BlbiBzZXNhbWU=";

    const HttpReply reply = CurlFetch(scene.web.Url("/cgi-bin/wfs.cgi?SERVICE=WFS&REQUEST=GetCapabilities"),
                                      std::nullopt, "", {authorization});

    ASSERT_EQ(reply.status, 200) << reply.headers << reply.body << scene.Logs();
    const std::string request = scene.recorder.Request(0);
    EXPECT_EQ(HeaderLines(request, "Authorization"), std::vector<std::string>{authorization}) << request;
}

// "httpoxy": a client's Proxy header must neither route the gateway's request nor
// reach the server in any other form than no header at all would.
void ProxyHeaderChangesNothing(const Scene& scene) {
    const std::string url = scene.web.Url("/cgi-bin/wfs.cgi?SERVICE=WFS&REQUEST=GetCapabilities");
    const std::string proxy = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/";

    const HttpReply plain = CurlFetch(url);
    const HttpReply withProxy = CurlFetch(url, std::nullopt, "", {"Proxy: " + proxy});

    ASSERT_EQ(plain.status, 200) << plain.headers << plain.body << scene.Logs();
    EXPECT_EQ(withProxy.status, 200) << withProxy.headers << withProxy.body;
    EXPECT_EQ(withProxy.body, plain.body);
    ASSERT_EQ(scene.recorder.Request(1).find(proxy), std::string::npos) << scene.recorder.Request(1);
    EXPECT_EQ(scene.recorder.Request(1), scene.recorder.Request(0));
}

// A settings file may hold the map server's password.
void SettingsFileIsNeverServed(const Scene& scene) {
    const HttpReply reply = CurlFetch(scene.web.Url("/cgi-bin/wfs.ini"));

    EXPECT_NE(reply.status, 200) << reply.headers << reply.body;
    EXPECT_EQ(reply.body.find("ZEP_SERVER_ADDRESS"), std::string::npos) << reply.body;
}

// The WMTS resource named by the path after the program: under the REST form's
// service path (OGC/), and the public path is the program's followed by it.
void WmtsRestPathThroughPathInfo(const Scene& scene) {
    const HttpReply reply = CurlFetch(scene.web.Url("/cgi-bin/wmts.cgi/1.0.0/WMTSCapabilities.xml?a=1"));

    ASSERT_EQ(reply.status, 200) << reply.headers << reply.body << scene.Logs();
    const std::string request = scene.recorder.Request(0);
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "GET /Tessarant/9.1/Services/OGC/1.0.0/WMTSCapabilities.xml?a=1 HTTP/1.1");
    EXPECT_NE(request.find("\r\nX-Forwarded-Path: /cgi-bin/wmts.cgi/1.0.0/WMTSCapabilities.xml\r\n"), std::string::npos)
        << request;
}

const std::vector<WebHost> kAllHosts = {WebHost::Apache, WebHost::Nginx, WebHost::Lighttpd};

struct Case {
    const char* name;
    void (*check)(const Scene&);
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"CapabilitiesPointBackThroughTheHost", CapabilitiesPointBackThroughTheHost},
        {"MapArrivesAsTheServerSentIt", MapArrivesAsTheServerSentIt},
        {"PostOverOneMebibyteArrivesByteExact", PostOverOneMebibyteArrivesByteExact},
        // nginx and lighttpd pass HTTP_CONTENT_LENGTH (and nginx HTTP_CONTENT_TYPE) beside
        // CONTENT_LENGTH: the server must still get one framing.
        {"PostReachesTheServerWithOneFraming", PostReachesTheServerWithOneFraming},
        {"ClientAuthorizationReachesTheServer", ClientAuthorizationReachesTheServer},
        {"ProxyHeaderChangesNothing", ProxyHeaderChangesNothing},
        {"SettingsFileIsNeverServed", SettingsFileIsNeverServed},
        {"WmtsRestPathThroughPathInfo", WmtsRestPathThroughPathInfo},
    };
    return cases;
}

class DeployRecipes : public testing::TestWithParam<std::tuple<WebHost, std::size_t>> {};

TEST_P(DeployRecipes, Case) {
    const auto [host, index] = GetParam();
    const Case& test = Cases()[index];

    SampleMapServer mapServer(OGC_SOURCE_DIR);
    LoopbackPeer recorder(kRecorderAnswer);
    RecipeHost web(host, OGC_SOURCE_DIR, mapServer.Port(),
                   {{"wms.cgi", std::nullopt}, {"wfs.cgi", recorder.Port()}, {"wmts.cgi", recorder.Port()}});
    test.check(Scene{mapServer, recorder, web});
}

std::string SourceFile(const std::string& path) {
    std::ifstream file(std::string(OGC_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The example is where an administrator looks for a setting: it names each one of
// README's Settings table, and nothing else (a misspelt key would be ignored silently).
TEST(DeploySettingsExample, NamesEverySettingOfTheReadmeAndNoOther) {
    const std::string readme = SourceFile("README.md");
    const std::size_t tableStart = readme.find("\n## Settings\n");
    ASSERT_NE(tableStart, std::string::npos);
    const std::string table = readme.substr(tableStart, readme.find("\n## ", tableStart + 1) - tableStart);
    std::set<std::string> documented;
    static const std::regex row(R"re(\n\| ([^|]*)\|)re");
    static const std::regex key("`([A-Z_]+)`");
    for (auto rows = std::sregex_iterator(table.begin(), table.end(), row); rows != std::sregex_iterator(); ++rows) {
        const std::string cell = (*rows)[1];
        for (auto keys = std::sregex_iterator(cell.begin(), cell.end(), key); keys != std::sregex_iterator(); ++keys)
            documented.insert((*keys)[1]);
    }
    ASSERT_GE(documented.size(), 20u) << table;

    const std::string example = SourceFile("deploy/wms.ini.example");
    std::set<std::string> named;
    static const std::regex line(R"re((?:^|\n)#?([A-Z_]+)=)re");
    for (auto lines = std::sregex_iterator(example.begin(), example.end(), line); lines != std::sregex_iterator();
         ++lines)
        named.insert((*lines)[1]);
    EXPECT_EQ(named, documented);
}

INSTANTIATE_TEST_SUITE_P(Hosts, DeployRecipes,
                         testing::Combine(testing::ValuesIn(kAllHosts), testing::Range<std::size_t>(0, Cases().size())),
                         [](const testing::TestParamInfo<DeployRecipes::ParamType>& info) {
                             std::string host = HostName(std::get<0>(info.param));
                             host[0] = static_cast<char>(std::toupper(host[0]));
                             return host + "_" + Cases()[std::get<1>(info.param)].name;
                         });

}  // namespace
