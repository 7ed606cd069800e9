// `ogc-cgi deploy SERVICE DIR`, as an administrator runs it by hand.
#include "support/CgiEnvironment.h"
#include "support/CgiProcess.h"
#include "support/LoopbackPeer.h"
#include "support/ScriptedAnswers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

CgiResult Deploy(const std::vector<std::string>& words, std::vector<std::string> environment = {}) {
    CgiRun run;
    run.arguments = words;
    run.environment = std::move(environment);
    return RunCgi(run);
}

std::string FileText(const std::string& path) {
    const TempDir none;
    return none.Read(fs::relative(path, none.Path()).string());
}

TEST(DeployCommand, MakesTheLinkAndTheSettingsFileAndTheServiceAnswers) {
    const TempDir cgiBin;
    const CgiResult made = Deploy({"deploy", "wms", cgiBin.Path()});
    ASSERT_EQ(made.exitStatus, 0) << made.output << made.errors;
    EXPECT_NE(made.output.find("made " + cgiBin.File("wms.cgi") + " -> "), std::string::npos) << made.output;
    EXPECT_NE(made.output.find("next: set ZEP_SERVER_ADDRESS in " + cgiBin.File("wms.ini")), std::string::npos);

    ASSERT_TRUE(fs::is_symlink(cgiBin.File("wms.cgi")));
    EXPECT_EQ(fs::canonical(cgiBin.File("wms.cgi")), fs::canonical(GatewayBinary()));
    const std::string example = FileText(std::string(OGC_SOURCE_DIR) + "/deploy/wms.ini.example");
    ASSERT_FALSE(example.empty());
    EXPECT_EQ(cgiBin.Read("wms.ini"), example);
    // It may come to hold the map server's password.
    EXPECT_EQ(fs::status(cgiBin.File("wms.ini")).permissions() & fs::perms::others_all, fs::perms::none);

    // The administrator's next step, then a request as a web server makes it.
    LoopbackPeer peer(OkAnswer);
    std::string settings = example;
    const std::size_t line = settings.find("\nZEP_SERVER_ADDRESS=");
    ASSERT_NE(line, std::string::npos);
    settings.replace(line + 1, settings.find('\n', line + 1) - line - 1,
                     "ZEP_SERVER_ADDRESS=127.0.0.1:" + std::to_string(peer.Port()));
    cgiBin.Write("wms.ini", settings);
    CgiRun request;
    request.program = cgiBin.File("wms.cgi");
    request.environment = {"GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=GET", "QUERY_STRING=SERVICE=WMS",
                           "SCRIPT_NAME=/cgi-bin/wms.cgi", "HTTP_HOST=maps.example.com"};
    EXPECT_EQ(RunCgi(request).output, OkOutput);
    EXPECT_TRUE(peer.Request().starts_with("GET /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS HTTP/1.1\r\n"));
}

TEST(DeployCommand, RefusesAndChangesNothing) {
    const TempDir cgiBin;
    cgiBin.Write("wfs.ini", "mine\n");
    fs::create_symlink("/elsewhere", cgiBin.File("wmts.cgi"));
    const struct {
        const char* name;
        std::vector<std::string> words;
        int exitStatus;
    } cases[] = {
        {"the settings file exists", {"deploy", "wfs", cgiBin.Path()}, 1},
        {"the link exists, even dangling", {"deploy", "wmts", cgiBin.Path()}, 1},
        {"no such folder", {"deploy", "wms", cgiBin.File("missing")}, 1},
        {"a name that reaches another folder", {"deploy", "../wms", cgiBin.Path()}, 2},
        {"a hidden name", {"deploy", ".wms", cgiBin.Path()}, 2},
        {"a word missing", {"deploy", "wms"}, 2},
    };
    for (const auto& c : cases) {
        const CgiResult refused = Deploy(c.words);
        EXPECT_EQ(refused.exitStatus, c.exitStatus) << c.name << ": " << refused.errors;
        EXPECT_EQ(refused.output, "") << c.name;
        EXPECT_FALSE(refused.errors.empty()) << c.name;
    }
    EXPECT_EQ(cgiBin.Read("wfs.ini"), "mine\n");
    EXPECT_FALSE(fs::exists(cgiBin.File("wfs.cgi")));
    EXPECT_FALSE(fs::exists(cgiBin.File("wmts.ini")));
    EXPECT_FALSE(fs::exists(cgiBin.File("wms.cgi")));
    EXPECT_EQ(fs::read_symlink(cgiBin.File("wmts.cgi")), "/elsewhere");
}

TEST(DeployCommand, UnderAWebServerTheWordIsNoCommand) {
    // An indexed query (/cgi-bin/wms.cgi?deploy+wms+/tmp) arrives as arguments.
    const TempDir cgiBin;
    const CgiResult run = Deploy({"deploy", "wms", cgiBin.Path()}, {"GATEWAY_INTERFACE=CGI/1.1"});
    EXPECT_TRUE(run.output.starts_with("Status: 500 Internal Server Error\r\n")) << run.output;
    EXPECT_TRUE(fs::is_empty(cgiBin.Path()));
    // And started by hand without a word, the usage text as ever.
    EXPECT_TRUE(Deploy({}).output.starts_with("Norvale OGC CGI ")) << Deploy({}).output;
}

}  // namespace
