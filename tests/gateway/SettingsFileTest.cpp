/*
 * Tests how ReadSettingsFile turns the bytes of a key=value settings file, plus an environment
 * block for LOOKUP_ keys, into GatewaySettings, and how SettingsFileName finds that file from the
 * program's path. The table cases write each file into a fresh folder, read it back and compare
 * every field through Describe, so each case also proves no other field was set. Later lines
 * override earlier ones, whatever their prefix. The log tests open the settings' logFiles in order
 * on a DiagnosticLog and check which files were created and which one ends up taking records.
 */
#include "gateway/SettingsFile.h"

#include "log/DiagnosticLog.h"
#include "support/CgiProcess.h"
#include "support/WideText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>

// GCC 12 warns about every member a designated initializer leaves to its
// default, which is what makes these tables short.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace std::string_literals;

// The settings' own overload below would hide the shared one for wide text.
using ::Describe;

// Every field, so a case also proves that nothing else was set.
std::string Describe(const GatewaySettings& s) {
    std::ostringstream out;
    // Wide strings go through the shared Describe and endpoint parts through Printable, so a
    // failure prints readable text; hasPublicEndpoint is printed apart from the parts, so a
    // present endpoint and an absent one with equal parts still differ.
    out << "serverAddress=" << Describe(s.serverAddress) << "\nserviceName=" << Describe(s.serviceName)
        << "\nuserName=" << Describe(s.userName) << "\npassword=" << Describe(s.password)
        << "\npublicEndpoint=" << (s.hasPublicEndpoint ? "present " : "absent ") << Printable(s.publicEndpoint.scheme)
        << "|" << Printable(s.publicEndpoint.host) << "|" << Printable(s.publicEndpoint.port) << "|"
        << Printable(s.publicEndpoint.path) << "\nforceAuth=" << Describe(s.forceAuth)
        << "\nconnTimeout=" << Describe(s.connTimeout) << "\nlogEnvironment=" << s.logEnvironment
        << "\npasswordVariable=" << Describe(s.passwordVariable) << "\ncaFile=" << Describe(s.caFile)
        << "\nproofConstant=" << Describe(s.proofConstant)
        << "\nproofConstantVariable=" << Describe(s.proofConstantVariable)
        << "\nserverAddressVariable=" << Describe(s.serverAddressVariable) << "\n";
    return out.str();
}

// The file bytes are written unchanged, so cases can hold NUL, a byte order mark or Latin-1 bytes;
// environment serves the LOOKUP_ keys, and expected leaves every field it does not name at its
// default.
struct SettingsCase {
    const char* name;
    std::string file;
    EnvironmentBlock environment;
    GatewaySettings expected;
};

// Lets gtest print a failing parameter as its name instead of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const SettingsCase& c) { return out << c.name; }

class SettingsFileLines : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFileLines, GiveSettings) {
    const SettingsCase& c = GetParam();
    const TempDir folder;
    folder.Write("wms.ini", c.file);
    // The environment goes in by pointer; the log tests below pass nullptr for files that have no
    // LOOKUP_ lines.
    const GatewaySettings settings = ReadSettingsFile(folder.File("wms.ini"), &c.environment);
    EXPECT_EQ(Describe(settings), Describe(c.expected));
}

// 1023 is the piece size for long lines: "ZEP_PASSWORD=" is 13 characters, so 13 + 1010 = 1023
// fills one piece and "tail" starts the next, which holds no key and is dropped; two Long1023
// pieces put " ZEP_USER_NAME = u" at the start of the third piece.
const std::string Long1023(1023, 'x');

// Case names double as test names, so each must be unique and made of letters, digits and
// underscores. A missing lookup variable gives its own name between percent signs, and NO_SUCH_X
// or NO_ADD do not stand for NO_SUCH or NO_ADDR, so names match whole; an endpoint without a port
// gets 80 or 443 by scheme and loses its query; a NUL ends the scan of its own line only, as
// "ab\0cd" gives "ab" while the next line is still read.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFileLines,
    testing::Values(
        SettingsCase{"Empty", "", {}, {}},
        // Every key, each straight to its field.
        SettingsCase{"EveryDirectKey",
                     "ZEP_SERVER_ADDRESS=http://maps:8080\n"
                     "ZEP_USER_NAME=user\n"
                     "ZEP_PASSWORD=secret\n"
                     "ZEP_WS_REQUEST_URL=https://pub.example:8443/gw\n"
                     "ZEP_FORCE_AUTH=TRUE\n"
                     "ZEP_CONN_TIMEOUT=900\n"
                     "ZEP_CA_FILE=/etc/ca.pem\n"
                     "ZEP_PROOF_CONSTANT=c2VjcmV0\n"
                     "LOG_ENV=1\n"
                     "SERVICE=WMS\n",
                     {},
                     {.serverAddress = u"http://maps:8080",
                      .serviceName = u"WMS",
                      .userName = u"user",
                      .password = u"secret",
                      .publicEndpoint = {u"https", u"pub.example", u"8443", u"/gw"},
                      .hasPublicEndpoint = true,
                      .forceAuth = u"TRUE",
                      .connTimeout = u"900",
                      .logEnvironment = true,
                      .caFile = u"/etc/ca.pem",
                      .proofConstant = u"c2VjcmV0"}},
        SettingsCase{"EveryLookupKey",
                     "LOOKUP_SERVER_ADDRESS=A\n"
                     "LOOKUP_USER_NAME=U\n"
                     "LOOKUP_PASSWORD=P\n"
                     "LOOKUP_WS_REQUEST_URL=W\n"
                     "LOOKUP_FORCE_AUTH=F\n"
                     "LOOKUP_CONN_TIMEOUT=T\n"
                     "LOOKUP_CA_FILE=C\n"
                     "LOOKUP_PROOF_CONSTANT=K\n"
                     "OGC_SERVICE=WFS\n",
                     {u"A=maps:81", u"U=u", u"P=p", u"W=http://pub/gw", u"F=1", u"T=5", u"C=/ca", u"K=a2V5"},
                     {.serverAddress = u"maps:81",
                      .serviceName = u"WFS",
                      .userName = u"u",
                      .password = u"p",
                      .publicEndpoint = {u"http", u"pub", u"80", u"/gw"},
                      .hasPublicEndpoint = true,
                      .forceAuth = u"1",
                      .connTimeout = u"5",
                      .passwordVariable = u"P",
                      .caFile = u"/ca",
                      .proofConstant = u"a2V5",
                      .proofConstantVariable = u"K",
                      .serverAddressVariable = u"A"}},
        SettingsCase{"LookupMissingVariableGivesItsName",
                     "LOOKUP_PASSWORD=NO_SUCH\nLOOKUP_SERVER_ADDRESS=NO_ADDR\nLOOKUP_PROOF_CONSTANT=NO_K\n",
                     {u"NO_SUCH_X=1", u"NO_ADD=2"},
                     {.serverAddress = u"%NO_ADDR%",
                      .password = u"%NO_SUCH%",
                      .passwordVariable = u"NO_SUCH",
                      .proofConstant = u"%NO_K%",
                      .proofConstantVariable = u"NO_K",
                      .serverAddressVariable = u"NO_ADDR"}},
        SettingsCase{"LookupEmptyVariableIsPresentEmpty", "LOOKUP_USER_NAME=EMPTY\n", {u"EMPTY="}, {.userName = u""}},
        SettingsCase{
            "LookupTakesTheFirstEntry", "LOOKUP_USER_NAME=U\n", {u"U=first", u"U=second"}, {.userName = u"first"}},
        SettingsCase{"LookupEndpointMissingVariableHasNoEffect", "LOOKUP_WS_REQUEST_URL=NO_SUCH\n", {}, {}},
        SettingsCase{"LookupEndpointHttpsWithPort",
                     "LOOKUP_WS_REQUEST_URL=W\n",
                     {u"W=https://pub:8443/a/b?q"},
                     {.publicEndpoint = {u"https", u"pub", u"8443", u"/a/b"}, .hasPublicEndpoint = true}},
        SettingsCase{"HttpsEndpointDefaultPort",
                     "ZEP_WS_REQUEST_URL=https://pub\n",
                     {},
                     {.publicEndpoint = {u"https", u"pub", u"443", u""}, .hasPublicEndpoint = true}},
        SettingsCase{"RejectedEndpointKeepsEarlierOne",
                     "ZEP_WS_REQUEST_URL=http://pub/gw\nZEP_WS_REQUEST_URL=ftp://other/x\n"
                     "ZEP_WS_REQUEST_URL=other:80\n",
                     {},
                     {.publicEndpoint = {u"http", u"pub", u"80", u"/gw"}, .hasPublicEndpoint = true}},
        SettingsCase{"RejectedEndpointAloneIsAbsent", "ZEP_WS_REQUEST_URL=ftp://other/x\n", {}, {}},

        // Later lines win, whether ZEP_ or LOOKUP_.
        SettingsCase{"SecondLineWins",
                     "ZEP_SERVER_ADDRESS=first\nZEP_SERVER_ADDRESS=second\n",
                     {},
                     {.serverAddress = u"second"}},
        SettingsCase{"LookupAfterDirectWins",
                     "ZEP_SERVER_ADDRESS=first\nLOOKUP_SERVER_ADDRESS=A\n",
                     {u"A=looked"},
                     {.serverAddress = u"looked", .serverAddressVariable = u"A"}},
        SettingsCase{"DirectAfterLookupWins",
                     "LOOKUP_PASSWORD=P\nZEP_PASSWORD=direct\n",
                     {u"P=looked"},
                     {.password = u"direct", .passwordVariable = u"P"}},
        SettingsCase{"ServiceThenOgcService", "SERVICE=WMS\nOGC_SERVICE=WFS\n", {}, {.serviceName = u"WFS"}},

        // The line syntax.
        SettingsCase{"SpacesAroundEverything",
                     " \t ZEP_USER_NAME \t = \t user \t trailing words\r\n",
                     {},
                     {.userName = u"user"}},
        SettingsCase{
            "ValueCutAtSpace", "ZEP_SERVER_ADDRESS=http://maps/a b\n", {}, {.serverAddress = u"http://maps/a"}},
        SettingsCase{"ValueKeepsEqualsAndQuotes", "ZEP_PASSWORD=\"a=b;#c\"\n", {}, {.password = u"\"a=b;#c\""}},
        SettingsCase{"EmptyValueLeavesEarlierValue",
                     "ZEP_SERVER_ADDRESS=first\nZEP_SERVER_ADDRESS=\n"
                     "ZEP_SERVER_ADDRESS=   \n",
                     {},
                     {.serverAddress = u"first"}},
        SettingsCase{"ValueOnNextLineIsNotTaken", "ZEP_USER_NAME=\nuser\n", {}, {}},
        SettingsCase{"LowerCaseKeyIgnored", "zep_server_address=http://maps\nZep_User_Name=u\n", {}, {}},
        SettingsCase{"DigitBeforeEqualsIgnored", "ZEP_USER_NAME2=u\nSERVICE1=WMS\n", {}, {}},
        SettingsCase{"SpaceInsideKeyIgnored", "ZEP_USER NAME=u\n", {}, {}},
        SettingsCase{"KeyWithoutEqualsIgnored", "ZEP_USER_NAME u\nZEP_USER_NAME\n", {}, {}},
        SettingsCase{"CommentsIgnored", "#ZEP_USER_NAME=a\n  ;ZEP_USER_NAME=b\n\n\t\n", {}, {}},
        SettingsCase{"UnknownKeysIgnored",
                     "ZEP_SERVICE=WMS\nLOOKUP_SERVICE=S\nLOOKUP_LOG_FILE=L\nZEP_=x\nLOG=x\n",
                     {u"S=WMS", u"L=/tmp/x.log"},
                     {}},
        SettingsCase{
            "Utf8ByteOrderMarkLosesFirstLine", "\xEF\xBB\xBFZEP_USER_NAME=u\nZEP_PASSWORD=p\n", {}, {.password = u"p"}},
        SettingsCase{"Utf16FileGivesNothing", "Z\0E\0P\0_\0U\0=\0u\0\n\0"s, {}, {}},
        SettingsCase{"BytesAreLatin1", "ZEP_PASSWORD=p\xE9\xFF\x80\n", {}, {.password = u"p\u00e9\u00ff\u0080"}},
        SettingsCase{
            "ScanStopsAtNul", "ZEP_PASSWORD=ab\0cd\nZEP_USER_NAME=u\0x\n"s, {}, {.userName = u"u", .password = u"ab"}},
        SettingsCase{"LastLineWithoutLineEnd", "ZEP_USER_NAME=u", {}, {.userName = u"u"}},
        SettingsCase{"CrLfAndBareCr",
                     "ZEP_USER_NAME=u\r\nZEP_PASSWORD=p\rZEP_CA_FILE=c\r\n",
                     {},
                     {.userName = u"u", .password = u"p"}},

        // LOG_ENV: TRUE in any case or exactly 1; any other value switches it off.
        SettingsCase{"LogEnvTrueLowerCase", "LOG_ENV=true\n", {}, {.logEnvironment = true}},
        SettingsCase{"LogEnvTrueMixed", "LOG_ENV=tRuE\n", {}, {.logEnvironment = true}},
        SettingsCase{"LogEnvYes", "LOG_ENV=yes\n", {}, {}}, SettingsCase{"LogEnvZeroOne", "LOG_ENV=01\n", {}, {}},
        SettingsCase{"LogEnvOn", "LOG_ENV=on\n", {}, {}},
        SettingsCase{"LogEnvLaterOff", "LOG_ENV=TRUE\nLOG_ENV=0\n", {}, {}},
        SettingsCase{"LogEnvNotFromLookup", "LOG_ENV=1\nLOOKUP_LOG_ENV=V\n", {u"V=0"}, {.logEnvironment = true}},

        // Lines longer than 1023 characters arrive in pieces, each a line of its own.
        SettingsCase{"PieceAfter1023IsALine", Long1023 + "ZEP_USER_NAME=u\n", {}, {.userName = u"u"}},
        SettingsCase{"ValueCutAt1023",
                     "ZEP_PASSWORD=" + std::string(1010, 'p') + "tail\n",
                     {},
                     {.password = std::u16string(1010, u'p')}},
        SettingsCase{"ExactlyOnePiece",
                     "ZEP_PASSWORD=" + std::string(1010, 'p') + "\nZEP_USER_NAME=u\n",
                     {},
                     {.userName = u"u", .password = std::u16string(1010, u'p')}},
        SettingsCase{"ThirdPieceIsALine", Long1023 + Long1023 + " ZEP_USER_NAME = u\n", {}, {.userName = u"u"}}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// The log as the entry opens it: every LOG_FILE line in order, the last one wins.
void OpenLogs(DiagnosticLog& log, const GatewaySettings& settings) {
    // Open runs once per path, so every file named is created in turn, and the last call decides
    // whether the log is open.
    for (const std::u16string& path : settings.logFiles)
        log.Open(path);
}

// ZEP_SERVER_ADDRESS in the environment is not read as a setting: the environment is consulted
// through LOOKUP_ lines, and a missing file has none.
TEST(SettingsFile, MissingFileGivesEmptySettingsAndNoLog) {
    const TempDir folder;
    const EnvironmentBlock environment{u"ZEP_SERVER_ADDRESS=maps"};
    const GatewaySettings settings = ReadSettingsFile(folder.File("missing.ini"), &environment);
    EXPECT_EQ(Describe(settings), Describe(GatewaySettings{}));
    EXPECT_TRUE(settings.logFiles.empty());
}

TEST(SettingsFile, LogFileLinesAreOpenedInOrder) {
    const TempDir folder;
    // The third path lies in a folder that does not exist, so its Open fails after the first two
    // files were already created.
    folder.Write("wms.ini", "LOG_ENV=TRUE\nLOG_FILE=" + folder.File("first.log") + "\nLOG_FILE=" +
                                folder.File("second.log") + "\nLOG_FILE=" + folder.File("no/such/dir.log") + "\n");
    const GatewaySettings settings = ReadSettingsFile(folder.File("wms.ini"), nullptr);
    EXPECT_TRUE(settings.logEnvironment);
    DiagnosticLog log;
    OpenLogs(log, settings);
    // stat only has to succeed: the files exist even though no record was written to them.
    struct stat info {};
    EXPECT_EQ(::stat(folder.File("first.log").c_str(), &info), 0);
    EXPECT_EQ(::stat(folder.File("second.log").c_str(), &info), 0);
    // The last line's file could not be opened, which leaves the run without a log.
    EXPECT_FALSE(log.IsOpen());
}

// first.log is created by its Open but stays empty, because records go to the last file opened;
// Flush comes before reading so the record has reached the file.
TEST(SettingsFile, LogFileLineWithUsableFileLeavesLogOpen) {
    const TempDir folder;
    folder.Write("wms.ini", "LOG_FILE=" + folder.File("first.log") + "\nLOG_FILE=" + folder.File("gw.log") + "\n");
    DiagnosticLog log;
    OpenLogs(log, ReadSettingsFile(folder.File("wms.ini"), nullptr));
    EXPECT_TRUE(log.IsOpen());
    log.Write(u"record\r\n");
    log.Flush();
    EXPECT_EQ(folder.Read("gw.log"), "record\r\n");
    EXPECT_EQ(folder.Read("first.log"), "");
}

// The cut falls at the last '.' anywhere in the path, folder names included: "/srv/gw.d/wms"
// becomes "/srv/gw.ini" and "./wms" becomes ".ini"; a path with no dot, even an empty one, just
// gains ".ini".
TEST(SettingsFile, FileNameReplacesTheLastExtension) {
    const struct {
        std::string programPath;
        std::string settingsFile;
    } cases[] = {
        {"/usr/lib/cgi-bin/wms.cgi", "/usr/lib/cgi-bin/wms.ini"},
        {"/srv/gw/wms.v2.cgi", "/srv/gw/wms.v2.ini"},
        {"/srv/gw/wms", "/srv/gw/wms.ini"},
        {"/srv/gw.d/wms", "/srv/gw.ini"},
        {"./wms", ".ini"},
        {"wms.cgi", "wms.ini"},
        {"", ".ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsFileName(c.programPath), c.settingsFile) << c.programPath;
}

}  // namespace
