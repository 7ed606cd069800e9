// The front serves the socket road and hands every other request to the whole
// gateway beside it: what the companion gets must be what the front got.
#include "support/CgiEnvironment.h"
#include "support/CgiProcess.h"
#include "support/CgiResponse.h"
#include "support/DeployedGateway.h"
#include "support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const std::string OkAnswer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
const std::string OkOutput = "Status: 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(HandOver, TheCompanionReadsTheSettingsOfTheSymlinkAndWritesTheWholeLog) {
    LoopbackPeer peer(OkAnswer);
    const DeployedGateway gateway;
    // Only the settings file beside the symlink names the user that selects the
    // managed road: the companion finds it only through the same argv[0].
    gateway.Folder().Write("wms.ini", "ZEP_USER_NAME=gateway\nZEP_PASSWORD=secret\nLOG_FILE=" +
                                          gateway.Folder().File("gateway.log") + "\n");
    const CgiResult result = gateway.Run(
        With(TypicalEnvironment(peer.Port()), {"REQUEST_METHOD=POST", "CONTENT_LENGTH=5", "CONTENT_TYPE=text/xml"}),
        "<a/>\n");
    EXPECT_EQ(result.output, OkOutput);
    const std::string request = peer.Request();
    // libcurl's request, not the socket road's: no "Connection: Close" of its own.
    EXPECT_EQ(request.find("Connection: Close"), std::string::npos) << request;
    EXPECT_TRUE(request.ends_with("\r\n\r\n<a/>\n")) << request;

    const std::string log = gateway.Folder().Read("gateway.log");
    EXPECT_EQ(Count(log, "----------------------------------------------------------------\r\n"), 1u) << log;
    EXPECT_EQ(Count(log, "\r\nSent to Tessarant (HTTP):\r\n"), 1u) << log;
    EXPECT_EQ(Count(log, "\r\nSent to client:\r\n"), 1u) << log;
}

TEST(HandOver, AMissingCompanionIsAConfigurationErrorNamingItsPath) {
    const TempDir folder;
    // The front alone, without the whole gateway beside it.
    std::filesystem::copy_file(GatewayBinary(), folder.File("ogc-cgi"));
    std::filesystem::permissions(folder.File("ogc-cgi"), std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(folder.File("ogc-cgi"), folder.File("wms.cgi"));
    folder.Write("wms.ini", "LOG_FILE=" + folder.File("gateway.log") + "\n");

    CgiRun run;
    run.program = folder.File("wms.cgi");
    run.environment = With(TypicalEnvironment(9), {"ZEP_USER_NAME=gateway"});
    const CgiResult result = RunCgi(run);

    const std::string text = "Unable to start \"" + folder.File("ogc-cgi-full") + "\": No such file or directory.\r\n";
    EXPECT_EQ(result.output, ErrorResponse("500 Internal Server Error", text));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(folder.Read("gateway.log").find("\r\nReceived error from Tessarant:\r\n" + text), std::string::npos);
}

}  // namespace
