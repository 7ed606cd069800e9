// The built program as a web server runs it: by hand (usage text) and as CGI.
#include "support/CgiProcess.h"
#include "support/DeployedGateway.h"
#include "support/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// The exact text the program prints when run by hand, compared byte for byte with the output, so
// any change to the usage text, including its CRLF line ends and leading tabs, must be made here
// too.
const std::string kUsage =
    "Norvale OGC CGI 9.1.1797.64\r\n"
    "CGI gateway to the Tessarant map server\r\n"
    "Usage:\r\n"
    "\tCopy the application into a web server's virtual directory and rename it\r\n"
    "\tto 'wfs.cgi', 'wms.cgi', etc.\r\n"
    "\r\n"
    "\tThe following environment variables determine how the Tessarant server is contacted:\r\n"
    "\tZEP_SERVER_ADDRESS: HTTP address of the Tessarant server, e.g. 'http://127.0.0.1:8080/'.\r\n"
    "\t                    User information in it ('user:password@') is never used as\r\n"
    "\t                    credentials and never shown.\r\n"
    "\tZEP_USER_NAME:      User name of the Tessarant account to use, e.g. 'ogc-gateway'.\r\n"
    "\tZEP_PASSWORD:       Password for the chosen Tessarant account, e.g. '<password>'.\r\n"
    "\t                    (User name and password are only necessary if Tessarant is set up\r\n"
    "\t                     to use 'Basic' or 'Digest' authentication mode.)\r\n"
    "\tZEP_WS_REQUEST_URL: HTTP address of the web service endpoints which appear in the\r\n"
    "\t                    'Request' section of the capabilities XML document.\r\n"
    "\t                    The default value is the URL specifying this executable,\r\n"
    "\t                    e.g. 'http://www.example.com/cgi-bin/wms.cgi'. This value must be set\r\n"
    "\t                    to the proxy URL if the OGC CGI program is accessed via a proxy.\r\n"
    "\tZEP_FORCE_AUTH:     Set to 'TRUE' if the Tessarant server is using integrated\r\n"
    "\t                    Windows authentication. Default is 'FALSE'.\r\n"
    "\tZEP_CONN_TIMEOUT:   Milliseconds allowed to connect, and to wait for each next byte.\r\n"
    "\t                    Default is 60000 to connect, 300000 to wait (30000 with HTTPS/auth).\r\n"
    "\tZEP_CA_FILE:        CA bundle file (PEM) for checking the Tessarant server's HTTPS\r\n"
    "\t                    certificate, e.g. '/etc/ssl/certs/tessarant-ca.pem'.\r\n"
    "\t                    Default is the system's CA bundle.\r\n"
    "\tZEP_PROOF_CONSTANT: Base64 text of the 23-byte proof constant shared with the\r\n"
    "\t                    Tessarant server. Only necessary if clients use 'Digest'\r\n"
    "\t                    authentication over plain HTTP.\r\n"
    "\r\n"
    "\tAlternatively an .ini file (e.g. wms.ini for wms.cgi) can be put in the same virtual\r\n"
    "\tdirectory as the executable. The .ini file can contain the following entries:\r\n"
    "\tZEP_SERVER_ADDRESS=<value>\r\n"
    "\tZEP_USER_NAME=<value>\r\n"
    "\tZEP_PASSWORD=<value>\r\n"
    "\tZEP_WS_REQUEST_URL=<value>\r\n"
    "\tZEP_FORCE_AUTH={TRUE|FALSE}\r\n"
    "\tZEP_CONN_TIMEOUT=<value>\r\n"
    "\tZEP_CA_FILE=<value>\r\n"
    "\tZEP_PROOF_CONSTANT=<value>\r\n"
    "\tLOOKUP_SERVER_ADDRESS=<env-var>\r\n"
    "\tLOOKUP_USER_NAME=<env-var>\r\n"
    "\tLOOKUP_PASSWORD=<env-var>\r\n"
    "\tLOOKUP_WS_REQUEST_URL=<env-var>\r\n"
    "\tLOOKUP_FORCE_AUTH=<env-var>\r\n"
    "\tLOOKUP_CONN_TIMEOUT=<env-var>\r\n"
    "\tLOOKUP_CA_FILE=<env-var>\r\n"
    "\tLOOKUP_PROOF_CONSTANT=<env-var>\r\n"
    "\tSERVICE=<service-value> or OGC_SERVICE=<service-value>\r\n"
    "\twhere <value> is the same value as in the default environment variables mentioned\r\n"
    "\tabove, <service-value> is one of 'WMS', 'WFS', etc., and <env-var> is the name of\r\n"
    "\tan environment variable, which contains the respective information.\r\n"
    "\tValues specified via the .ini file override values from the default environment\r\n"
    "\tvariables mentioned above and override the service type as derived from the\r\n"
    "\tapplication name.\r\n"
    "\r\n"
    "\tUse e.g. 'http://<your-virtual-directory>/wms.cgi' as the entry point\r\n"
    "\tfor your OGC WMS service.\r\n";

// The CGI reply when no server address is configured, which every run below gets because none sets
// ZEP_SERVER_ADDRESS; its Content-Length of 69 counts the 67 characters of the message plus its
// closing CRLF.
const std::string kUndefinedUrl =
    "Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 69\r\n\r\n"
    "Undefined Tessarant URL. Environment variable or .ini file missing.\r\n";

// Sixty-four dashes and a CRLF open each run's record in the log file; the expected logs below
// start every record with it.
const std::string kSeparator = "----------------------------------------------------------------\r\n";

// The mode depends on whether GATEWAY_INTERFACE is present at all, not on its value: a look-alike
// name such as GATEWAY_INTERFACE_VERSION still gives the usage text, while an empty
// GATEWAY_INTERFACE= already selects CGI mode, and both modes exit with 0 and write nothing to
// stderr.
TEST(EntryTest, ModeFollowsGatewayInterfaceOnly) {
    struct Case {
        std::vector<std::string> environment;
        std::string output;
    };
    const Case cases[] = {
        {{}, kUsage},
        {{"GATEWAY_INTERFACE_VERSION=CGI/1.1", "PATH=/usr/bin:/bin"}, kUsage},
        {{"GATEWAY_INTERFACE=CGI/1.1"}, kUndefinedUrl},
        {{"GATEWAY_INTERFACE="}, kUndefinedUrl},
    };
    for (const Case& c : cases) {
        const CgiResult result = RunCgi(CgiRun{"", "", c.environment, "", ""});
        // The first variable labels a failing case, and "empty" labels the case with no
        // environment, so each failure shows which row broke.
        EXPECT_EQ(result.output, c.output) << (c.environment.empty() ? "empty" : c.environment[0]);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.exitStatus, 0);
    }
}

// Settings come from wms.ini next to the deployed program: LOG_FILE names the log, LOG_ENV=TRUE
// adds an environment dump, and LOOKUP_PASSWORD makes SITE_PASSWORD the variable that holds the
// password.
TEST(EntryTest, SettingsFileBesideTheLinkNameIsRead) {
    TempDir logDir;
    const std::string log = logDir.File("gateway.log");
    const DeployedGateway gateway;
    // The leading '#' line checks that comment lines are skipped rather than read as entries.
    gateway.Folder().Write("wms.ini", "# diagnostic log of every run\nLOG_FILE=" + log +
                                          "\nLOG_ENV=TRUE\nLOOKUP_PASSWORD=SITE_PASSWORD\n");
    // Both secrets here must be masked in the log: the Authorization credentials after the scheme,
    // and the value of the variable that LOOKUP_PASSWORD points to.
    const CgiResult result = gateway.Run({"GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=GET",
                                          "HTTP_AUTHORIZATION=Basic b2djOnNlY3JldA==", "SITE_PASSWORD=hunter2"});
    EXPECT_EQ(result.output, kUndefinedUrl);
    EXPECT_EQ(result.exitStatus, 0);
    // The environment is dumped in the order given, with "Basic" kept and its credentials replaced
    // by five asterisks, and the whole SITE_PASSWORD value replaced the same way; the error then
    // follows as it was sent to the client.
    EXPECT_EQ(logDir.Read("gateway.log"),
              kSeparator +
                  "\r\nEnvironment:\r\n"
                  "GATEWAY_INTERFACE=CGI/1.1\r\n"
                  "REQUEST_METHOD=GET\r\n"
                  "HTTP_AUTHORIZATION=Basic *****\r\n"
                  "SITE_PASSWORD=*****\r\n"
                  "\r\nReceived error from Tessarant:\r\n"
                  "Undefined Tessarant URL. Environment variable or .ini file missing.\r\n\r\n");

    // The next run appends after it.
    const std::string firstRun = logDir.Read("gateway.log");
    // The rewritten settings drop LOG_ENV, so the second record has no Environment section, and
    // comparing against firstRun plus that record proves the file was appended to rather than
    // truncated.
    gateway.Folder().Write("wms.ini", "LOG_FILE=" + log + "\n");
    EXPECT_EQ(gateway.Run({"GATEWAY_INTERFACE=CGI/1.1"}).output, kUndefinedUrl);
    EXPECT_EQ(logDir.Read("gateway.log"),
              firstRun + kSeparator +
                  "\r\nReceived error from Tessarant:\r\n"
                  "Undefined Tessarant URL. Environment variable or .ini file missing.\r\n\r\n");
}

// Without GATEWAY_INTERFACE the program only prints usage and must not create the log file, even
// though the settings name one and ask for the environment.
TEST(EntryTest, UsageModeLeavesTheLogAlone) {
    TempDir logDir;
    const DeployedGateway gateway;
    gateway.Folder().Write("wms.ini", "LOG_FILE=" + logDir.File("gateway.log") + "\nLOG_ENV=1\n");
    const CgiResult result = gateway.Run({});
    EXPECT_EQ(result.output, kUsage);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(logDir.File("gateway.log")));
}

TEST(EntryTest, ARunThatCannotLockTheLogWritesNoLog) {
    // A shared lock (a reader of the log) keeps a run out as well as an exclusive one.
    for (const int lock : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(lock == LOCK_EX ? "exclusive lock" : "shared lock");
        TempDir logDir;
        const std::string log = logDir.File("gateway.log");
        const DeployedGateway gateway;
        gateway.Folder().Write("wms.ini", "LOG_FILE=" + log + "\n");
        // The test takes the lock itself with LOCK_NB, so the ASSERT fails at once instead of
        // hanging if something else already holds it.
        const int holder = open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, lock | LOCK_NB), 0);

        // While the lock is held, the run still answers the client with the usual reply but leaves
        // the file empty.
        const CgiResult blocked = gateway.Run({"GATEWAY_INTERFACE=CGI/1.1"});
        EXPECT_EQ(blocked.output, kUndefinedUrl);
        EXPECT_EQ(logDir.Read("gateway.log"), "");

        // Closing the only descriptor releases the flock, so the next run can take it.
        close(holder);
        const CgiResult logged = gateway.Run({"GATEWAY_INTERFACE=CGI/1.1"});
        EXPECT_EQ(logged.output, kUndefinedUrl);
        // Exactly one record is expected: the blocked run's record was dropped, not held back and
        // written by the next run.
        EXPECT_EQ(logDir.Read("gateway.log"),
                  kSeparator +
                      "\r\nReceived error from Tessarant:\r\n"
                      "Undefined Tessarant URL. Environment variable or .ini file missing.\r\n\r\n");
    }
}

TEST(EntryTest, ShortRequestBodyFromAPipeIsRefused) {
    // The body goes to the server as it arrives; when it ends short, the server is
    // left with an incomplete request (the connection closes without the missing
    // bytes) and the client gets the 400.
    LoopbackPeer peer("");
    // CONTENT_LENGTH announces 10 bytes while stdin carries the 4 bytes of "<a/>" and then ends,
    // leaving the body 6 bytes short.
    const CgiResult result = RunCgi(
        CgiRun{"",
               "/srv/cgi-bin/wms.cgi",
               {"GATEWAY_INTERFACE=CGI/1.1", "ZEP_SERVER_ADDRESS=127.0.0.1:" + std::to_string(peer.Port()),
                "SCRIPT_NAME=/cgi-bin/wms.cgi", "REQUEST_METHOD=POST", "CONTENT_TYPE=text/xml", "CONTENT_LENGTH=10"},
               "<a/>",
               ""});
    // Content-Length 50 is the length of "Incomplete request body: 4 of 10 bytes received." (48
    // characters) plus its CRLF; the run still exits with 0 after answering 400.
    EXPECT_EQ(result.output,
              "Status: 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 50\r\n\r\n"
              "Incomplete request body: 4 of 10 bytes received.\r\n");
    EXPECT_EQ(result.exitStatus, 0);
    // What the server got before the connection ended: the announced length, 4 bytes.
    const std::string received = peer.Request();
    // The forwarded header carries the announced 10, not the 4 that arrived, because the head goes
    // out before the body has been read in full.
    EXPECT_NE(received.find("\r\nContent-Length: 10\r\n"), std::string::npos) << received;
    EXPECT_TRUE(received.ends_with("\r\n\r\n<a/>")) << received;
}

}  // namespace
