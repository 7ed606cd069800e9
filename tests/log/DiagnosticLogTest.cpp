#include "log/DiagnosticLog.h"

#include "platform/Latin1.h"
#include "request/GatewayRequest.h"
#include "support/CgiProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

const std::string kSeparator = "----------------------------------------------------------------\r\n";

class DiagnosticLogTest : public ::testing::Test {
protected:
    // A new run's log; the one before it closes and lets go of its files.
    void Reset() { log = std::make_unique<DiagnosticLog>(); }
    TempDir dir;
    std::unique_ptr<DiagnosticLog> log = std::make_unique<DiagnosticLog>();
};

TEST(MaskedHeaderValueTest, HidesCredentialsAndKeepsTheScheme) {
    struct Case {
        std::u16string name, value, expected;
    };
    const Case cases[] = {
        {u"Authorization", u"Basic b2djOnNlY3JldA==", u"Basic *****"},
        {u"authorization", u"Digest username=\"ogc\", response=\"0a1b\"", u"Digest *****"},
        {u"PROXY-AUTHORIZATION", u"Bearer eyJhbGciOi", u"Bearer *****"},
        {u"Authorization", u"b2djOnNlY3JldA==", u"*****"},
        {u"Authorization", u"", u"*****"},
        {u"Cookie", u"session=abc; theme=dark", u"*****"},
        {u"cookie", u"session", u"*****"},
        {u"User-Agent", u"curl/7.88.1", u"curl/7.88.1"},
        {u"Authorization-Info", u"nextnonce=\"x\"", u"nextnonce=\"x\""},
        {u"X-Cookie", u"a", u"a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskedHeaderValue(c.name, c.value), c.expected) << WideToLatin1(c.name);
}

TEST(MaskedHeaderBlockTest, MasksOnlyCredentialLines) {
    EXPECT_EQ(WideToLatin1(MaskedHeaderBlock(u"Host: 127.0.0.1:8080\r\n"
                                             u"Authorization: Digest username=\"ogc\", xcga=\"00ff\"\r\n"
                                             u"proxy-authorization: Basic Zm9vOmJhcg==\r\n"
                                             u"Cookie: session=abc\r\n"
                                             u"X-Note: Authorization: Basic abc\r\n"
                                             u"Authorization:token\r\n"
                                             u"X-Forwarded-Path: /cgi-bin/wms.cgi\r\n")),
              "Host: 127.0.0.1:8080\r\n"
              "Authorization: Digest *****\r\n"
              "proxy-authorization: Basic *****\r\n"
              "Cookie: *****\r\n"
              "X-Note: Authorization: Basic abc\r\n"
              "Authorization:*****\r\n"
              "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n");
    EXPECT_EQ(MaskedHeaderBlock(u""), u"");
    EXPECT_EQ(WideToLatin1(MaskedHeaderBlock(u"Cookie: a=b")), "Cookie: *****");
}

TEST(MaskedUserInformationTest, HidesUserAndPasswordOfAnAddress) {
    struct Case {
        std::u16string address, expected;
    };
    const Case cases[] = {
        {u"http://user:secret@maps:8080/Tessarant/9.1/Services/OGC/WMS",
         u"http://*****@maps:8080/Tessarant/9.1/Services/OGC/WMS"},
        {u"HTTPS://user@[2001:db8::1]/x", u"HTTPS://*****@[2001:db8::1]/x"},
        {u"user:secret@maps:8080", u"*****@maps:8080"},
        {u"//user:secret@maps", u"//*****@maps"},
        {u"http://maps:8080/a@b/c", u"http://maps:8080/a@b/c"},  // an "@" in a path is no user information
        {u"http://maps/?mail=a@b", u"http://maps/?mail=a@b"},
        {u"http://maps:8080/", u"http://maps:8080/"},
        // Addresses that do not parse keep nothing of a password, whatever it holds.
        {u"http://us er:pa/ss@maps/Tessarant/", u"http://*****@maps/Tessarant/"},
        {u"http://HTTP://user:secret@maps/Tessarant/", u"http://*****@maps/Tessarant/"},
        {u"http://a@b@maps/", u"http://*****@maps/"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WideToLatin1(MaskedUserInformation(c.address)), WideToLatin1(c.expected)) << WideToLatin1(c.address);
}

TEST(MaskedResponseHeaderLineTest, HidesSetCookieValuesOnly) {
    EXPECT_EQ(WideToLatin1(MaskedResponseHeaderLine(u"Set-Cookie: id=1; Secure")), "Set-Cookie: *****");
    EXPECT_EQ(WideToLatin1(MaskedResponseHeaderLine(u"SET-COOKIE :\tid=1")), "SET-COOKIE :\t*****");
    EXPECT_EQ(WideToLatin1(MaskedResponseHeaderLine(u"Set-Cookie2: id=1")), "Set-Cookie2: *****");
    EXPECT_EQ(WideToLatin1(MaskedResponseHeaderLine(u"X-Set-Cookie: id=1")), "X-Set-Cookie: id=1");
    EXPECT_EQ(WideToLatin1(MaskedResponseHeaderLine(u"Cookie: id=1")), "Cookie: id=1");
    EXPECT_EQ(WideToLatin1(MaskedResponseHeaderLine(u"Set-Cookie")), "Set-Cookie");
}

TEST_F(DiagnosticLogTest, NothingIsKeptWithoutALog) {
    EXPECT_FALSE(log->IsOpen());
    log->Write(u"lost\r\n");
    log->Open(Latin1ToWide(dir.File("missing-folder/gateway.log")));
    EXPECT_FALSE(log->IsOpen());
    log->Write(u"lost\r\n");
    LogStartOfRun(*log, nullptr, false, {});
    LogReceivedError(*log, u"lost");
    log->Flush();
    log->Open(Latin1ToWide(dir.File("gateway.log")));
    log->Flush();
    EXPECT_EQ(dir.Read("gateway.log"), "");
}

TEST_F(DiagnosticLogTest, AppendsTheRunsRecordsWithCredentialsMasked) {
    dir.Write("gateway.log", "earlier run\r\n");
    const EnvironmentBlock environment = {
        u"GATEWAY_INTERFACE=CGI/1.1",
        u"HTTP_AUTHORIZATION=Basic b2djOnNlY3JldA==",
        u"HTTP_PROXY_AUTHORIZATION=opaque",
        u"HTTP_COOKIE=session=abc",
        u"ZEP_PASSWORD=secret",
        u"ZEP_PROOF_CONSTANT=AAECAwQFBgcICQoLDA0ODxAREhMUFRY=",
        u"SITE_PASSWORD=other secret",
        u"SITE_PROOF=AAEC",
        u"ZEP_USER_NAME=ogc-gateway",
        u"ZEP_PASSWORD_HINT=not a secret",
        u"HTTP_X_NOTE=caf\u00e9 \u20ac \U0001F600",
        u"NO_EQUALS_SIGN",
        u"EMPTY=",
        u"ZEP_SERVER_ADDRESS=http://ogc:s3cret@maps.example:8080/",
        u"SITE_ADDRESS=ogc:pw@maps:8080",
        u"OTHER_ADDRESS=http://ogc:pw@maps/",
    };
    GatewaySettings settings;
    settings.logEnvironment = true;
    settings.passwordVariable = u"SITE_PASSWORD";
    settings.proofConstantVariable = u"SITE_PROOF";
    settings.serverAddressVariable = u"SITE_ADDRESS";

    log->Open(Latin1ToWide(dir.File("gateway.log")));
    ASSERT_TRUE(log->IsOpen());
    LogStartOfRun(*log, &environment, settings.logEnvironment, SecretVariableNames(settings),
                  ServerAddressVariableNames(settings));
    LogReceivedError(*log, u"Undefined Tessarant URL. Environment variable or .ini file missing.\r\n");
    // Gathered, not yet written: a killed run leaves no half record behind.
    EXPECT_EQ(dir.Read("gateway.log"), "earlier run\r\n");
    log->Flush();
    log->Flush();

    EXPECT_EQ(dir.Read("gateway.log"),
              "earlier run\r\n" + kSeparator +
                  "\r\nEnvironment:\r\n"
                  "GATEWAY_INTERFACE=CGI/1.1\r\n"
                  "HTTP_AUTHORIZATION=Basic *****\r\n"
                  "HTTP_PROXY_AUTHORIZATION=*****\r\n"
                  "HTTP_COOKIE=*****\r\n"
                  "ZEP_PASSWORD=*****\r\n"
                  "ZEP_PROOF_CONSTANT=*****\r\n"
                  "SITE_PASSWORD=*****\r\n"
                  "SITE_PROOF=*****\r\n"
                  "ZEP_USER_NAME=ogc-gateway\r\n"
                  "ZEP_PASSWORD_HINT=not a secret\r\n"
                  "HTTP_X_NOTE=caf\xe9 ? ??\r\n"
                  "NO_EQUALS_SIGN\r\n"
                  "EMPTY=\r\n"
                  "ZEP_SERVER_ADDRESS=http://*****@maps.example:8080/\r\n"
                  "SITE_ADDRESS=*****@maps:8080\r\n"
                  "OTHER_ADDRESS=http://ogc:pw@maps/\r\n"
                  "\r\nReceived error from Tessarant:\r\n"
                  "Undefined Tessarant URL. Environment variable or .ini file missing.\r\n\r\n");
}

TEST_F(DiagnosticLogTest, EnvironmentRecordOnlyWhenAskedFor) {
    const EnvironmentBlock environment = {u"GATEWAY_INTERFACE=CGI/1.1"};
    log->Open(Latin1ToWide(dir.File("gateway.log")));
    LogStartOfRun(*log, &environment, false, {});
    log->Write(u"\r\nReceived from Tessarant:\r\nHTTP/1.1 200 OK\r\n");
    log->Flush();
    EXPECT_EQ(dir.Read("gateway.log"), kSeparator + "\r\nReceived from Tessarant:\r\nHTTP/1.1 200 OK\r\n");
}

TEST_F(DiagnosticLogTest, CreatedReadableByGroupOnly) {
    const mode_t previous = umask(0);
    log->Open(Latin1ToWide(dir.File("gateway.log")));
    umask(previous);
    struct stat status {};
    ASSERT_EQ(stat(dir.File("gateway.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(DiagnosticLogTest, TheLastLogFileLineDecides) {
    log->Open(Latin1ToWide(dir.File("first.log")));
    log->Open(Latin1ToWide(dir.File("second.log")));
    LogStartOfRun(*log, nullptr, false, {});
    log->Flush();
    EXPECT_EQ(dir.Read("first.log"), "");
    EXPECT_EQ(dir.Read("second.log"), kSeparator);

    Reset();
    log->Open(Latin1ToWide(dir.File("third.log")));
    log->Open(Latin1ToWide(dir.File("no-such-folder/fourth.log")));
    EXPECT_FALSE(log->IsOpen());
    LogStartOfRun(*log, nullptr, false, {});
    log->Flush();
    EXPECT_EQ(dir.Read("third.log"), "");

    // The same file named twice: the run must not lock itself out of its own log.
    Reset();
    log->Open(Latin1ToWide(dir.File("same.log")));
    log->Open(Latin1ToWide(dir.File("./same.log")));
    EXPECT_TRUE(log->IsOpen());
    LogStartOfRun(*log, nullptr, false, {});
    log->Flush();
    EXPECT_EQ(dir.Read("same.log"), kSeparator);
}

TEST_F(DiagnosticLogTest, ALogHeldByAnotherWriterIsNotOpened) {
    const std::string path = dir.File("gateway.log");
    const int holder = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    log->Open(Latin1ToWide(path));
    EXPECT_FALSE(log->IsOpen());
    LogStartOfRun(*log, nullptr, false, {});
    log->Flush();
    EXPECT_EQ(dir.Read("gateway.log"), "");

    close(holder);
    log->Open(Latin1ToWide(path));
    EXPECT_TRUE(log->IsOpen());
    LogStartOfRun(*log, nullptr, false, {});
    log->Flush();
    EXPECT_EQ(dir.Read("gateway.log"), kSeparator);
}

TEST_F(DiagnosticLogTest, OnlyARegularFileIsALogAndOpeningNeverWaits) {
    ASSERT_EQ(mkfifo(dir.File("no-reader.fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.File("read.fifo").c_str(), 0600), 0);
    // A reader that is there: open() for writing would succeed even without O_NONBLOCK.
    const int reader = open(dir.File("read.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    dir.Write("target.log", "");
    std::filesystem::create_symlink(dir.File("target.log"), dir.File("link.log"));
    std::filesystem::create_directory(dir.File("folder"));
    struct Case {
        const char* name;
        std::string path;
        bool opened;
    };
    const Case cases[] = {
        {"a FIFO without a reader", dir.File("no-reader.fifo"), false},
        {"a FIFO with a reader", dir.File("read.fifo"), false},
        {"a character device", "/dev/null", false},
        {"a directory", dir.File("folder"), false},
        {"a symbolic link to a regular file, as log rotation leaves it", dir.File("link.log"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        log->Open(Latin1ToWide(c.path));
        EXPECT_EQ(log->IsOpen(), c.opened);
        LogStartOfRun(*log, nullptr, false, {});
        log->Flush();
    }
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0) << "the FIFO got bytes";
    close(reader);
    EXPECT_EQ(dir.Read("target.log"), kSeparator);
}

}  // namespace
