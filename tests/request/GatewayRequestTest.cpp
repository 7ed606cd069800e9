/*
 * Pins how GatewayRequest turns a GatewaySettings value and a CGI environment block into its
 * fields. Each table row pins one rule: building the server URL from an address and a service path
 * picked from the script name, spotting the REST form in QUERY_STRING, taking credentials and
 * options from settings before ZEP_ variables, and choosing the public endpoint. The request keeps
 * a pointer to the environment block, so the block has to outlive it. Separate tests cover a
 * request with no server address, LookupCgiVariable and PublicEndpoint::ParseUrl.
 */
#include "request/GatewayRequest.h"

#include "support/WideText.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

// GCC 12 warns about every member a designated initializer leaves to its
// default, which is what makes these tables short.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Only the fields a case names are checked.
struct Expected {
    // The full URL of the backend call, built in each row with ServerUrl so only the address
    // prefix and the service path vary.
    std::optional<std::u16string> serverUrl;
    // Compared through Describe; Typical expects WideText{} when neither settings nor
    // ZEP_USER_NAME supply a name, and an empty settings user name still beats ZEP_USER_NAME=eu.
    std::optional<WideText> userName;
    std::optional<WideText> password;
    // From the rows: a settings endpoint wins only while hasPublicEndpoint is true; otherwise an
    // http or https ZEP_WS_REQUEST_URL is used, with the scheme lower-cased, brackets kept on an
    // IPv6 host, 80 or 443 filled in as the port, query and fragment cut, and configured set.
    // Failing both, the scheme follows HTTPS being on, the host is HTTP_HOST with an empty port,
    // or SERVER_NAME and SERVER_PORT when HTTP_HOST is empty, and the path is SCRIPT_NAME; in the
    // REST form it is SCRIPT_NAME up to its last slash, so /wmts.exe gives an empty path.
    std::optional<PublicEndpoint> endpoint;
    // Set when REST_REQUEST_URI occurs anywhere in QUERY_STRING in any letter case, even inside a
    // longer name or a value; a REST_REQUEST_URI variable of its own does not count, and neither
    // does a truncated name.
    std::optional<bool> isRest;
    // True when no known service matched, leaving the service path at OGC/; the REST form also
    // stops at OGC/ but counts as defined.
    std::optional<bool> serviceUndefined;
    // In the rows, true, TRUE and 1 turn it on, while yes, 01, an empty value and a leading space
    // leave it off; a settings value of 0 beats ZEP_FORCE_AUTH=1.
    std::optional<bool> forceAuth;
    // Leading blanks and one sign are skipped and digits are read up to the first other character,
    // so 900ms gives 900 and a blank, a tab and +42x give 42; no digit right after the sign gives
    // 0, and values beyond the int32 range are held at its maximum or minimum.
    std::optional<std::int32_t> connTimeout;
    // Taken from settings before ZEP_CA_FILE, like the other credentials.
    std::optional<WideText> caFile;
    // Only the text is compared; settings win over ZEP_PROOF_CONSTANT.
    std::optional<WideText> proofConstant;
};

// One row: a name that also names the generated test, the inputs for the constructor, and the
// fields to check.
struct RequestCase {
    const char* name;
    GatewaySettings settings;
    EnvironmentBlock environment;
    Expected expected;
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const RequestCase& c) { return out << c.name; }

// Fixed middle of every server URL, between the address prefix and the service path.
constexpr std::u16string_view Base = u"Tessarant/9.1/Services/";

std::u16string ServerUrl(std::u16string_view prefix, std::u16string_view servicePath) {
    return std::u16string(prefix) + std::u16string(Base) + std::u16string(servicePath);
}

class GatewayRequestRules : public testing::TestWithParam<RequestCase> {};

TEST_P(GatewayRequestRules, DerivesFields) {
    const RequestCase& c = GetParam();
    const GatewayRequest request(c.settings, &c.environment);
    const Expected& e = c.expected;
    // Checked on every row: the request points at the very block it was handed.
    EXPECT_EQ(request.environment, &c.environment);
    if (e.serverUrl) {
        EXPECT_EQ(Printable(request.serverUrl), Printable(*e.serverUrl));
    }
    if (e.userName) {
        EXPECT_EQ(Describe(request.userName), Describe(*e.userName));
    }
    if (e.password) {
        EXPECT_EQ(Describe(request.password), Describe(*e.password));
    }
    // Each endpoint part is compared on its own, so a failure names the part that differs.
    if (e.endpoint) {
        EXPECT_EQ(Printable(request.publicEndpoint.scheme), Printable(e.endpoint->scheme));
        EXPECT_EQ(Printable(request.publicEndpoint.host), Printable(e.endpoint->host));
        EXPECT_EQ(Printable(request.publicEndpoint.port), Printable(e.endpoint->port));
        EXPECT_EQ(Printable(request.publicEndpoint.path), Printable(e.endpoint->path));
        EXPECT_EQ(request.publicEndpoint.configured, e.endpoint->configured);
    }
    if (e.isRest) {
        EXPECT_EQ(request.isRest, *e.isRest);
    }
    if (e.serviceUndefined) {
        EXPECT_EQ(request.serviceUndefined, *e.serviceUndefined);
    }
    if (e.forceAuth) {
        EXPECT_EQ(request.forceAuth, *e.forceAuth);
    }
    if (e.connTimeout) {
        EXPECT_EQ(request.connTimeout, *e.connTimeout);
    }
    if (e.caFile) {
        EXPECT_EQ(Describe(request.caFile), Describe(*e.caFile));
    }
    if (e.proofConstant) {
        EXPECT_EQ(Describe(request.proofConstant), Describe(*e.proofConstant));
    }
}

const std::u16string Address = u"ZEP_SERVER_ADDRESS=maps:8080";
// The service path comes from the last segment of SCRIPT_NAME, matched without letter case by
// substring in a fixed order: gm before wms, bm before tile, wfs before wms, so /wfswms picks the
// WFS path and wms.exe the WMS path. /wms/other.exe is undefined because only other.exe is looked
// at, and a settings serviceName, even an empty one, replaces the script name.
const std::u16string Wms = u"SCRIPT_NAME=/cgi-bin/wms.exe";

// Rows are grouped by rule, and the lambda at the end names each generated test after its case, so
// every case name must stay a valid gtest name and unique.
INSTANTIATE_TEST_SUITE_P(
    Table, GatewayRequestRules,
    testing::Values(
        // The typical run: host and port from the environment, no settings file.
        RequestCase{"Typical",
                    {},
                    {u"GATEWAY_INTERFACE=CGI/1.1", Address, Wms, u"HTTP_HOST=gw.example.com", u"QUERY_STRING=a=b"},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"OGC/WMS"),
                     .userName = WideText{},
                     .password = WideText{},
                     .endpoint = PublicEndpoint{u"http", u"gw.example.com", u"", u"/cgi-bin/wms.exe"},
                     .isRest = false,
                     .serviceUndefined = false,
                     .forceAuth = false,
                     .connTimeout = 0,
                     .caFile = WideText{},
                     .proofConstant = WideText{}}},

        // Server URL normalisation.
        RequestCase{"SettingsAddressWinsOverVariable",
                    {.serverAddress = u"https://settings.example/"},
                    {Address, Wms},
                    {.serverUrl = ServerUrl(u"https://settings.example/", u"OGC/WMS")}},
        RequestCase{"AddressWithDoubleSlashGetsOnlyScheme",
                    {},
                    {u"ZEP_SERVER_ADDRESS=//maps:81", Wms},
                    {.serverUrl = ServerUrl(u"http://maps:81/", u"OGC/WMS")}},
        RequestCase{"HttpAddressKeptWithItsTrailingSlash",
                    {},
                    {u"ZEP_SERVER_ADDRESS=http://maps/base/", Wms},
                    {.serverUrl = ServerUrl(u"http://maps/base/", u"OGC/WMS")}},
        RequestCase{"HttpsPrefixAloneCountsAsScheme",
                    {},
                    {u"ZEP_SERVER_ADDRESS=https:maps", Wms},
                    {.serverUrl = ServerUrl(u"https:maps/", u"OGC/WMS")}},
        RequestCase{"CapitalSchemeIsNotAScheme",
                    {},
                    {u"ZEP_SERVER_ADDRESS=HTTP://maps:80", Wms},
                    {.serverUrl = ServerUrl(u"http://HTTP://maps:80/", u"OGC/WMS")}},
        RequestCase{"EmptyAddressStillBuildsUrl",
                    {},
                    {u"ZEP_SERVER_ADDRESS=", Wms, u"ZEP_USER_NAME=u"},
                    {.serverUrl = ServerUrl(u"http://", u"OGC/WMS"), .userName = u"u"}},
        RequestCase{"EmptySettingsAddressWinsOverVariable",
                    {.serverAddress = u""},
                    {Address, Wms},
                    {.serverUrl = ServerUrl(u"http://", u"OGC/WMS")}},

        // Service path table.
        RequestCase{"GmBeforeEverything",
                    {},
                    {Address, u"SCRIPT_NAME=/x/gmwms.exe"},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"Google/Maps"), .serviceUndefined = false}},
        RequestCase{"GmlIsGoogle",
                    {},
                    {Address, u"SCRIPT_NAME=/gml.exe"},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"Google/Maps")}},
        RequestCase{"BmBeforeTile",
                    {},
                    {Address, u"SCRIPT_NAME=/bmtile.exe"},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"Bing/Maps")}},
        RequestCase{"Tiles",
                    {},
                    {Address, u"SCRIPT_NAME=/cgi-bin/tiles.exe"},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"Norvale/TileCache"), .serviceUndefined = false}},
        RequestCase{"WfsBeforeWms",
                    {},
                    {Address, u"SCRIPT_NAME=/wfswms"},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"OGC/WFS")}},
        RequestCase{"UpperCaseScriptWithoutSlash",
                    {},
                    {Address, u"SCRIPT_NAME=MYWMS_INTERNAL.EXE"},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"OGC/WMS")}},
        RequestCase{"ServiceNameIsOnlyTheLastSegment",
                    {},
                    {Address, u"SCRIPT_NAME=/wms/other.exe"},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"OGC/"), .serviceUndefined = true}},
        RequestCase{"WmtsWithoutRest",
                    {},
                    {Address, u"SCRIPT_NAME=/wmts.exe", u"QUERY_STRING=SERVICE=WMTS"},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"OGC/WMTS"), .serviceUndefined = false}},
        RequestCase{"WmtsWithRest",
                    {},
                    {Address, u"SCRIPT_NAME=/wmts.exe", u"QUERY_STRING=REST_REQUEST_URI=/1.0.0/WMTSCapabilities.xml"},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"OGC/"), .isRest = true, .serviceUndefined = false}},
        RequestCase{"WcsIsUndefined",
                    {},
                    {Address, u"SCRIPT_NAME=/cgi-bin/wcs.exe"},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"OGC/"), .serviceUndefined = true}},
        RequestCase{"NoScriptNameIsUndefined",
                    {},
                    {Address},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"OGC/"), .serviceUndefined = true}},
        RequestCase{"SettingsServiceWinsOverScript",
                    {.serviceName = u"WFS"},
                    {Address, Wms},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"OGC/WFS")}},
        RequestCase{"EmptySettingsServiceIsUndefined",
                    {.serviceName = u""},
                    {Address, Wms},
                    {.serverUrl = ServerUrl(u"http://maps:8080/", u"OGC/"), .serviceUndefined = true}},

        // REST form detection.
        RequestCase{"RestLowerCase", {}, {Address, Wms, u"QUERY_STRING=rest_request_uri=/x"}, {.isRest = true}},
        RequestCase{
            "RestInsideLongerName", {}, {Address, Wms, u"QUERY_STRING=a=1&XREST_REQUEST_URIX=2"}, {.isRest = true}},
        RequestCase{"RestInsideValue", {}, {Address, Wms, u"QUERY_STRING=a=Rest_Request_Uri"}, {.isRest = true}},
        RequestCase{"RestNeedsWholeName", {}, {Address, Wms, u"QUERY_STRING=REST_REQUEST_UR"}, {.isRest = false}},
        RequestCase{"RestOnlyFromQueryString", {}, {Address, Wms, u"REST_REQUEST_URI=/x"}, {.isRest = false}},

        // Credentials and the other settings: settings, then variable, then absent.
        RequestCase{"SettingsCredentialsWin",
                    {.userName = u"su", .password = u"sp", .caFile = u"/s/ca.pem", .proofConstant = u"c2V0"},
                    {Address, Wms, u"ZEP_USER_NAME=eu", u"ZEP_PASSWORD=ep", u"ZEP_CA_FILE=/e/ca.pem",
                     u"ZEP_PROOF_CONSTANT=ZW52"},
                    {.userName = u"su", .password = u"sp", .caFile = u"/s/ca.pem", .proofConstant = u"c2V0"}},
        RequestCase{"VariableCredentials",
                    {},
                    {Address, Wms, u"ZEP_USER_NAME=eu", u"ZEP_PASSWORD=ep", u"ZEP_CA_FILE=/e/ca.pem",
                     u"ZEP_PROOF_CONSTANT=ZW52"},
                    {.userName = u"eu", .password = u"ep", .caFile = u"/e/ca.pem", .proofConstant = u"ZW52"}},
        RequestCase{"EmptySettingsUserNameStillWins",
                    {.userName = u""},
                    {Address, Wms, u"ZEP_USER_NAME=eu", u"ZEP_PASSWORD="},
                    {.userName = u"", .password = u""}},
        RequestCase{"FirstEntryOfANameCounts",
                    {},
                    {Address, Wms, u"ZEP_USER_NAME_X=no", u"ZEP_USER_NAME=first", u"ZEP_USER_NAME=second"},
                    {.userName = u"first"}},

        // Public endpoint.
        RequestCase{"SettingsEndpointWins",
                    {.publicEndpoint = {u"https", u"pub", u"8443", u"/gw"}, .hasPublicEndpoint = true},
                    {Address, Wms, u"ZEP_WS_REQUEST_URL=http://other/x", u"HTTP_HOST=h"},
                    {.endpoint = PublicEndpoint{u"https", u"pub", u"8443", u"/gw", true}}},
        RequestCase{"SettingsEndpointNotPresentIsIgnored",
                    {.publicEndpoint = {u"https", u"pub", u"8443", u"/gw"}, .hasPublicEndpoint = false},
                    {Address, Wms, u"HTTP_HOST=h"},
                    {.endpoint = PublicEndpoint{u"http", u"h", u"", u"/cgi-bin/wms.exe"}}},
        RequestCase{"VariableEndpoint",
                    {},
                    {Address, Wms, u"ZEP_WS_REQUEST_URL=HTTPS://Pub.Example:8443/gw/wms?x#y", u"HTTP_HOST=h"},
                    {.endpoint = PublicEndpoint{u"https", u"Pub.Example", u"8443", u"/gw/wms", true}}},
        RequestCase{"VariableEndpointDefaultPorts",
                    {},
                    {Address, Wms, u"ZEP_WS_REQUEST_URL=http://pub/gw"},
                    {.endpoint = PublicEndpoint{u"http", u"pub", u"80", u"/gw", true}}},
        RequestCase{"VariableEndpointIpv6KeepsBrackets",
                    {},
                    {Address, Wms, u"ZEP_WS_REQUEST_URL=https://[2001:db8::1]/gw"},
                    {.endpoint = PublicEndpoint{u"https", u"[2001:db8::1]", u"443", u"/gw", true}}},
        RequestCase{"FtpEndpointIgnored",
                    {},
                    {Address, Wms, u"ZEP_WS_REQUEST_URL=ftp://pub/gw", u"HTTP_HOST=h"},
                    {.endpoint = PublicEndpoint{u"http", u"h", u"", u"/cgi-bin/wms.exe"}}},
        RequestCase{"UnparsableEndpointIgnored",
                    {},
                    {Address, Wms, u"ZEP_WS_REQUEST_URL=pub:8080/gw", u"HTTPS=on", u"HTTP_HOST=h"},
                    {.endpoint = PublicEndpoint{u"https", u"h", u"", u"/cgi-bin/wms.exe"}}},
        RequestCase{"HttpsUpperCaseOn",
                    {},
                    {Address, Wms, u"HTTPS=ON", u"HTTP_HOST=h:8443"},
                    {.endpoint = PublicEndpoint{u"https", u"h:8443", u"", u"/cgi-bin/wms.exe"}}},
        RequestCase{"HttpsOff",
                    {},
                    {Address, Wms, u"HTTPS=off", u"HTTP_HOST=h"},
                    {.endpoint = PublicEndpoint{u"http", u"h", u"", u"/cgi-bin/wms.exe"}}},
        RequestCase{"HttpsEmpty",
                    {},
                    {Address, Wms, u"HTTPS=", u"HTTP_HOST=h"},
                    {.endpoint = PublicEndpoint{u"http", u"h", u"", u"/cgi-bin/wms.exe"}}},
        RequestCase{"HttpsOnWithSpaceIsNotOn",
                    {},
                    {Address, Wms, u"HTTPS=on ", u"HTTP_HOST=h"},
                    {.endpoint = PublicEndpoint{u"http", u"h", u"", u"/cgi-bin/wms.exe"}}},
        RequestCase{"EmptyHttpHostFallsBackToServerName",
                    {},
                    {Address, Wms, u"HTTP_HOST=", u"SERVER_NAME=srv", u"SERVER_PORT=8080"},
                    {.endpoint = PublicEndpoint{u"http", u"srv", u"8080", u"/cgi-bin/wms.exe"}}},
        RequestCase{"HttpHostLeavesPortEmpty",
                    {},
                    {Address, Wms, u"HTTP_HOST=h", u"SERVER_NAME=srv", u"SERVER_PORT=8080"},
                    {.endpoint = PublicEndpoint{u"http", u"h", u"", u"/cgi-bin/wms.exe"}}},
        RequestCase{"NothingToDeriveFrom", {}, {Address}, {.endpoint = PublicEndpoint{u"http", u"", u"", u""}}},
        RequestCase{"RestPathIsScriptFolder",
                    {},
                    {Address, u"SCRIPT_NAME=/cgi-bin/wmts.exe", u"QUERY_STRING=REST_REQUEST_URI=/x", u"HTTP_HOST=h"},
                    {.endpoint = PublicEndpoint{u"http", u"h", u"", u"/cgi-bin"}}},
        RequestCase{"RestPathAtRootIsEmpty",
                    {},
                    {Address, u"SCRIPT_NAME=/wmts.exe", u"QUERY_STRING=REST_REQUEST_URI=/x", u"HTTP_HOST=h"},
                    {.endpoint = PublicEndpoint{u"http", u"h", u"", u""}}},
        RequestCase{"RestPathWithoutSlashIsWhole",
                    {},
                    {Address, u"SCRIPT_NAME=wmts.exe", u"QUERY_STRING=REST_REQUEST_URI=/x", u"HTTP_HOST=h"},
                    {.endpoint = PublicEndpoint{u"http", u"h", u"", u"wmts.exe"}}},

        // Forced authentication.
        RequestCase{"ForceAuthTrue", {}, {Address, Wms, u"ZEP_FORCE_AUTH=true"}, {.forceAuth = true}},
        RequestCase{"ForceAuthUpperTrue", {}, {Address, Wms, u"ZEP_FORCE_AUTH=TRUE"}, {.forceAuth = true}},
        RequestCase{"ForceAuthOne", {}, {Address, Wms, u"ZEP_FORCE_AUTH=1"}, {.forceAuth = true}},
        RequestCase{"ForceAuthYes", {}, {Address, Wms, u"ZEP_FORCE_AUTH=yes"}, {.forceAuth = false}},
        RequestCase{"ForceAuthZeroOne", {}, {Address, Wms, u"ZEP_FORCE_AUTH=01"}, {.forceAuth = false}},
        RequestCase{"ForceAuthEmpty", {}, {Address, Wms, u"ZEP_FORCE_AUTH="}, {.forceAuth = false}},
        RequestCase{"ForceAuthTrueWithSpace", {}, {Address, Wms, u"ZEP_FORCE_AUTH= true"}, {.forceAuth = false}},
        RequestCase{
            "ForceAuthSettingsWin", {.forceAuth = u"0"}, {Address, Wms, u"ZEP_FORCE_AUTH=1"}, {.forceAuth = false}},

        // Time-out.
        RequestCase{"TimeoutUnitIgnored", {}, {Address, Wms, u"ZEP_CONN_TIMEOUT=900ms"}, {.connTimeout = 900}},
        RequestCase{"TimeoutNoDigits", {}, {Address, Wms, u"ZEP_CONN_TIMEOUT=abc"}, {.connTimeout = 0}},
        RequestCase{"TimeoutNegative", {}, {Address, Wms, u"ZEP_CONN_TIMEOUT=-5"}, {.connTimeout = -5}},
        RequestCase{"TimeoutSpaceAndPlus", {}, {Address, Wms, u"ZEP_CONN_TIMEOUT= \t+42x"}, {.connTimeout = 42}},
        RequestCase{"TimeoutSignOnly", {}, {Address, Wms, u"ZEP_CONN_TIMEOUT=- 5"}, {.connTimeout = 0}},
        RequestCase{"TimeoutLargest",
                    {},
                    {Address, Wms, u"ZEP_CONN_TIMEOUT=2147483647"},
                    {.connTimeout = std::numeric_limits<std::int32_t>::max()}},
        RequestCase{"TimeoutSmallest",
                    {},
                    {Address, Wms, u"ZEP_CONN_TIMEOUT=-2147483648"},
                    {.connTimeout = std::numeric_limits<std::int32_t>::min()}},
        RequestCase{"TimeoutOverflowHeld",
                    {},
                    {Address, Wms, u"ZEP_CONN_TIMEOUT=2147483648"},
                    {.connTimeout = std::numeric_limits<std::int32_t>::max()}},
        RequestCase{"TimeoutHugeHeld",
                    {},
                    {Address, Wms, u"ZEP_CONN_TIMEOUT=000099999999999999999999999"},
                    {.connTimeout = std::numeric_limits<std::int32_t>::max()}},
        RequestCase{"TimeoutUnderflowHeld",
                    {},
                    {Address, Wms, u"ZEP_CONN_TIMEOUT=-99999999999999999999"},
                    {.connTimeout = std::numeric_limits<std::int32_t>::min()}},
        RequestCase{
            "TimeoutSettingsWin", {.connTimeout = u"7"}, {Address, Wms, u"ZEP_CONN_TIMEOUT=900"}, {.connTimeout = 7}}),
    [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// Without any server address, isRest is still derived, but the other checked fields stay empty,
// unset, false or zero although settings and variables supply them; ZEP_SERVER_ADDRESSX does not
// count as ZEP_SERVER_ADDRESS, which is what leaves the address missing.
TEST(GatewayRequest, WithoutServerAddressOnlyTheRestFormIsSettled) {
    const GatewaySettings settings{.serviceName = u"WMS",
                                   .userName = u"su",
                                   .publicEndpoint = {u"https", u"pub", u"1", u"/p"},
                                   .hasPublicEndpoint = true,
                                   .forceAuth = u"1",
                                   .connTimeout = u"5",
                                   .caFile = u"/ca",
                                   .proofConstant = u"c2V0"};
    // HTTP_HOST and SCRIPT_NAME are present, so the empty endpoint below comes from the missing
    // address, not from missing inputs.
    const EnvironmentBlock environment{u"QUERY_STRING=REST_REQUEST_URI=/x",
                                       u"ZEP_SERVER_ADDRESSX=maps",
                                       u"ZEP_USER_NAME=eu",
                                       u"ZEP_PASSWORD=ep",
                                       u"HTTP_HOST=h",
                                       Wms};
    const GatewayRequest request(settings, &environment);
    EXPECT_TRUE(request.isRest);
    EXPECT_TRUE(request.serverUrl.empty());
    // Unset, not merely empty, even though settings give su.
    EXPECT_FALSE(request.userName.has_value());
    EXPECT_FALSE(request.password.has_value());
    EXPECT_TRUE(request.publicEndpoint.scheme.empty());
    EXPECT_TRUE(request.publicEndpoint.host.empty());
    EXPECT_TRUE(request.publicEndpoint.path.empty());
    EXPECT_FALSE(request.serviceUndefined);
    // Off despite the settings value 1.
    EXPECT_FALSE(request.forceAuth);
    // Zero despite the settings value 5.
    EXPECT_EQ(request.connTimeout, 0);
    EXPECT_FALSE(request.caFile.has_value());
    EXPECT_FALSE(request.proofConstant.has_value());
    EXPECT_EQ(request.environment, &environment);
}

// Names match exactly and with letter case against the text before the first =, and the value is
// everything after it.
TEST(LookupCgiVariable, FindsExactNameOnly) {
    const EnvironmentBlock environment{u"PATH_INFO=/p", u"PATH", u"EMPTY=", u"A=first=x", u"A=second"};
    // An entry without = defines no variable, and PATH does not match PATH_INFO as a prefix.
    EXPECT_EQ(LookupCgiVariable(&environment, u"PATH"), std::nullopt);
    EXPECT_EQ(LookupCgiVariable(&environment, u"PATH_"), std::nullopt);
    EXPECT_EQ(LookupCgiVariable(&environment, u"path_info"), std::nullopt);
    EXPECT_EQ(LookupCgiVariable(&environment, u"PATH_INFO"), u"/p");
    // An empty value is still found, so it wins over any fallback.
    EXPECT_EQ(LookupCgiVariable(&environment, u"EMPTY"), u"");
    EXPECT_EQ(LookupCgiVariable(&environment, u"EMPTY", u"fallback"), u"");
    EXPECT_EQ(LookupCgiVariable(&environment, u"MISSING", u"fallback"), u"fallback");
    // The value keeps any later = signs, and of the two A entries the first wins.
    EXPECT_EQ(LookupCgiVariable(&environment, u"A"), u"first=x");
    // A null block is allowed and yields the fallback.
    EXPECT_EQ(LookupCgiVariable(nullptr, u"A", u"fallback"), u"fallback");
}

// Whether ParseUrl returns true and whether it replaces the endpoint are separate: an ftp scheme
// or an invalid host still returns true but changes nothing, while "not a url" returns false.
TEST(PublicEndpoint, ParseUrlReplacesAllOrNothing) {
    PublicEndpoint endpoint{u"http", u"old", u"1", u"/old"};
    EXPECT_TRUE(endpoint.ParseUrl(u"ftp://new/x"));
    EXPECT_EQ(endpoint.host, u"old");
    EXPECT_TRUE(endpoint.ParseUrl(u"http://bad host/x"));
    EXPECT_EQ(endpoint.path, u"/old");
    // A valid URL replaces all parts together: the scheme is lower-cased, the port is rewritten as
    // a plain number so 0443 gives 443, and a missing path becomes empty.
    EXPECT_TRUE(endpoint.ParseUrl(u"HTTPS://new:0443"));
    EXPECT_EQ(endpoint.scheme, u"https");
    EXPECT_EQ(endpoint.host, u"new");
    EXPECT_EQ(endpoint.port, u"443");
    EXPECT_EQ(endpoint.path, u"");

    // A default PublicEndpoint has an empty scheme, and the failed parse leaves it that way.
    PublicEndpoint empty;
    EXPECT_FALSE(empty.ParseUrl(u"not a url"));
    EXPECT_TRUE(empty.scheme.empty());
}

}  // namespace
