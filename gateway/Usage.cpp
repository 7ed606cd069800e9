/*
 * Builds the text printed when the program is started by hand rather than by a web server: a
 * banner line carrying kProgramVersion and a one-line description, then the fixed lines of
 * kUsageLines in order. Every line ends in CR LF, so the whole text has the shape of a CGI
 * response body, and the caller writes and flushes it in one piece. The array's size of 56 bounds
 * its initializers: more entries do not compile, and fewer would leave empty views that append
 * nothing.
 */
#include "gateway/Usage.h"

#include <array>
#include <string_view>

namespace {

// The usage text's lines are CR LF terminated whatever the platform: they are
// the same bytes a CGI response would carry.
constexpr std::array<std::u16string_view, 56> kUsageLines = {
    u"Usage:\r\n",
    u"\tCopy the application into a web server's virtual directory and rename it\r\n",
    u"\tto 'wfs.cgi', 'wms.cgi', etc.\r\n",
    u"\r\n",
    u"\tThe following environment variables determine how the Tessarant server is contacted:\r\n",
    u"\tZEP_SERVER_ADDRESS: HTTP address of the Tessarant server, e.g. 'http://127.0.0.1:8080/'.\r\n",
    u"\t                    User information in it ('user:password@') is never used as\r\n",
    u"\t                    credentials and never shown.\r\n",
    u"\tZEP_USER_NAME:      User name of the Tessarant account to use, e.g. 'ogc-gateway'.\r\n",
    u"\tZEP_PASSWORD:       Password for the chosen Tessarant account, e.g. '<password>'.\r\n",
    u"\t                    (User name and password are only necessary if Tessarant is set up\r\n",
    u"\t                     to use 'Basic' or 'Digest' authentication mode.)\r\n",
    u"\tZEP_WS_REQUEST_URL: HTTP address of the web service endpoints which appear in the\r\n",
    u"\t                    'Request' section of the capabilities XML document.\r\n",
    u"\t                    The default value is the URL specifying this executable,\r\n",
    u"\t                    e.g. 'http://www.example.com/cgi-bin/wms.cgi'. This value must be set\r\n",
    u"\t                    to the proxy URL if the OGC CGI program is accessed via a proxy.\r\n",
    u"\tZEP_FORCE_AUTH:     Set to 'TRUE' if the Tessarant server is using integrated\r\n",
    u"\t                    Windows authentication. Default is 'FALSE'.\r\n",
    u"\tZEP_CONN_TIMEOUT:   Milliseconds allowed to connect, and to wait for each next byte.\r\n",
    u"\t                    Default is 60000 to connect, 300000 to wait (30000 with HTTPS/auth).\r\n",
    u"\tZEP_CA_FILE:        CA bundle file (PEM) for checking the Tessarant server's HTTPS\r\n",
    u"\t                    certificate, e.g. '/etc/ssl/certs/tessarant-ca.pem'.\r\n",
    u"\t                    Default is the system's CA bundle.\r\n",
    u"\tZEP_PROOF_CONSTANT: Base64 text of the 23-byte proof constant shared with the\r\n",
    u"\t                    Tessarant server. Only necessary if clients use 'Digest'\r\n",
    u"\t                    authentication over plain HTTP.\r\n",
    u"\r\n",
    u"\tAlternatively an .ini file (e.g. wms.ini for wms.cgi) can be put in the same virtual\r\n",
    u"\tdirectory as the executable. The .ini file can contain the following entries:\r\n",
    u"\tZEP_SERVER_ADDRESS=<value>\r\n",
    u"\tZEP_USER_NAME=<value>\r\n",
    u"\tZEP_PASSWORD=<value>\r\n",
    u"\tZEP_WS_REQUEST_URL=<value>\r\n",
    u"\tZEP_FORCE_AUTH={TRUE|FALSE}\r\n",
    u"\tZEP_CONN_TIMEOUT=<value>\r\n",
    u"\tZEP_CA_FILE=<value>\r\n",
    u"\tZEP_PROOF_CONSTANT=<value>\r\n",
    u"\tLOOKUP_SERVER_ADDRESS=<env-var>\r\n",
    u"\tLOOKUP_USER_NAME=<env-var>\r\n",
    u"\tLOOKUP_PASSWORD=<env-var>\r\n",
    u"\tLOOKUP_WS_REQUEST_URL=<env-var>\r\n",
    u"\tLOOKUP_FORCE_AUTH=<env-var>\r\n",
    u"\tLOOKUP_CONN_TIMEOUT=<env-var>\r\n",
    u"\tLOOKUP_CA_FILE=<env-var>\r\n",
    u"\tLOOKUP_PROOF_CONSTANT=<env-var>\r\n",
    u"\tSERVICE=<service-value> or OGC_SERVICE=<service-value>\r\n",
    u"\twhere <value> is the same value as in the default environment variables mentioned\r\n",
    u"\tabove, <service-value> is one of 'WMS', 'WFS', etc., and <env-var> is the name of\r\n",
    u"\tan environment variable, which contains the respective information.\r\n",
    u"\tValues specified via the .ini file override values from the default environment\r\n",
    u"\tvariables mentioned above and override the service type as derived from the\r\n",
    u"\tapplication name.\r\n",
    u"\r\n",
    u"\tUse e.g. 'http://<your-virtual-directory>/wms.cgi' as the entry point\r\n",
    u"\tfor your OGC WMS service.\r\n",
};

}  // namespace

// Builds a fresh string on each call with nothing cached, so the version shown is always the
// kProgramVersion this unit was built with.
std::u16string UsageText() {
    // Both operands here would otherwise be character arrays, which have no concatenating
    // operator+, so kProgramVersion is wrapped in a std::u16string first. The banner line ends in
    // CR LF like the usage lines after it.
    std::u16string text = u"Norvale OGC CGI " + std::u16string(kProgramVersion) + u"\r\n";
    text += u"CGI gateway to the Tessarant map server\r\n";
    // Each element is a view of a string literal with static storage, so taking it by value per
    // iteration is cheap and the characters it points at stay valid while they are appended.
    for (const std::u16string_view line : kUsageLines)
        text += line;
    // No separator is added between pieces, because each line already carries its own terminator;
    // the length is the sum of the two banner lines and every usage line.
    return text;
}
