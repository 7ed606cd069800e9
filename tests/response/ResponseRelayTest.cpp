#include "response/ResponseRelay.h"

#include "support/ScratchLog.h"
#include "support/TestRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {
using namespace std::string_literals;

// Each line of a response header text ends with one NUL; an empty line ends it.
std::string Relayed(const std::u16string& text, bool dropTransferEncoding, DiagnosticLog* log = nullptr) {
    DiagnosticLog noLog;
    TestRun run(log ? *log : noLog);
    RelayResponseHeader(run.Context(), text.c_str(), dropTransferEncoding);
    return run.Written();
}

struct RelayCase {
    const char* name;
    std::u16string text;
    std::string output;
};

TEST(ResponseRelay, HeaderPartTable) {
    const RelayCase cases[] = {
        {"typical exchange",
         u"HTTP/1.1 200 OK\0Content-Type: image/png\0Content-Length: 812\0Connection: close\0\0"s,
         "Status: 200 OK\r\nContent-Type: image/png\r\nContent-Length: 812\r\n\r\n"},
        {"HTTP/1.0", u"HTTP/1.0 404 Not Found\0\0"s, "Status: 404 Not Found\r\n\r\n"},
        {"reason copied with its trailing characters", u"HTTP/1.1 \t 302  Found \0\0"s, "Status: 302  Found \r\n\r\n"},
        {"exactly HTTP/1.1", u"HTTP/1.1\0Vary: *\0\0"s, "Status: \r\nVary: *\r\n\r\n"},
        {"shorter than HTTP/1.1", u"HTTP/1\0Vary: *\0\0"s, "Status: \r\nVary: *\r\n\r\n"},
        {"empty status line", u"\0Content-Type: text/plain\0Connection: close\0\0"s, "\r\n"},
        {"no Connection: hop-by-hop headers pass",
         u"HTTP/1.1 200 OK\0Keep-Alive: timeout=5\0Transfer-Encoding: chunked\0\0"s,
         "Status: 200 OK\r\nKeep-Alive: timeout=5\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"close is no header name", u"HTTP/1.1 200 OK\0Connection: close\0Close: 1\0\0"s,
         "Status: 200 OK\r\nClose: 1\r\n\r\n"},
        {"named headers dropped in any case",
         u"HTTP/1.1 200 OK\0KEEP-ALIVE: 5\0connection: Keep-Alive, X-Trace\0x-trace: 1\0Other: 2\0\0"s,
         "Status: 200 OK\r\nOther: 2\r\n\r\n"},
        {"only the first Connection line is read, every one is dropped",
         u"HTTP/1.1 200 OK\0Connection: X-A\0X-A: 1\0CONNECTION: X-B\0X-B: 2\0\0"s,
         "Status: 200 OK\r\nX-B: 2\r\n\r\n"},
        {"Conn is not Connection", u"HTTP/1.1 200 OK\0Conn: X-A\0X-A: 1\0\0"s,
         "Status: 200 OK\r\nConn: X-A\r\nX-A: 1\r\n\r\n"},
        {"a leading colon names nothing", u"HTTP/1.1 200 OK\0: Connection\0:X-A\0X-A: 1\0\0"s,
         "Status: 200 OK\r\n: Connection\r\n:X-A\r\nX-A: 1\r\n\r\n"},
        {"a line without a colon passes", u"HTTP/1.1 200 OK\0Connection: close\0X-Long: a\0 folded b\0\0"s,
         "Status: 200 OK\r\nX-Long: a\r\n folded b\r\n\r\n"},
        {"names are not trimmed",
         u"HTTP/1.1 200 OK\0Connection: Keep-Alive\0Keep-Alive : 5\0Keep-Alive: 6\0\0"s,
         "Status: 200 OK\r\nKeep-Alive : 5\r\n\r\n"},
        {"units above 255 become ?", u"HTTP/1.1 200 \u00C4\u4E2D\0X-Name: J\u00F6rg \U0001F600\0\0"s,
         "Status: 200 \xC4?\r\nX-Name: J\xF6rg ??\r\n\r\n"},
        {"repeated headers all pass", u"HTTP/1.1 200 OK\0Set-Cookie: a=1\0Set-Cookie: b=2\0\0"s,
         "Status: 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n"},
        {"Connection without tokens", u"HTTP/1.1 200 OK\0Connection:\0Vary: *\0\0"s,
         "Status: 200 OK\r\nVary: *\r\n\r\n"},
    };
    for (const RelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Relayed(c.text, false), c.output);
    }
}

TEST(ResponseRelay, TransferEncodingDroppedForADecodedBody) {
    const std::u16string text =
        u"HTTP/1.1 200 OK\0Transfer-Encoding: chunked\0transfer-encoding: gzip\0Transfer-Encoding : x\0"
        u"Content-Type: image/png\0\0"s;
    EXPECT_EQ(Relayed(text, true), "Status: 200 OK\r\nTransfer-Encoding : x\r\nContent-Type: image/png\r\n\r\n");
    EXPECT_EQ(Relayed(text, false),
              "Status: 200 OK\r\nTransfer-Encoding: chunked\r\ntransfer-encoding: gzip\r\nTransfer-Encoding : x\r\n"
              "Content-Type: image/png\r\n\r\n");
}

class ResponseRelayLog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(log_.Log().IsOpen()); }
    std::string LogText() { return log_.Text(); }
    DiagnosticLog* Log() { return &log_.Log(); }

    ScratchLog log_;
};

TEST_F(ResponseRelayLog, ServerAndClientRecords) {
    const std::u16string text =
        u"HTTP/1.1 200 OK\0Content-Type: image/png\0Transfer-Encoding: chunked\0Connection: close, X-Hop\0"
        u"X-Hop: 1\0Vary: \u4E2D\0\0"s;
    EXPECT_EQ(Relayed(text, true, Log()), "Status: 200 OK\r\nContent-Type: image/png\r\nVary: ?\r\n\r\n");
    EXPECT_EQ(LogText(),
              "\r\nReceived from Tessarant:\r\n"
              "HTTP/1.1 200 OK\r\n"
              "Content-Type: image/png\r\n"
              "Transfer-Encoding: chunked\r\n"
              "Connection: close, X-Hop\r\n"
              "X-Hop: 1\r\n"
              "Vary: ?\r\n"
              "\r\nSent to client:\r\n"
              "HTTP/1.1 200 OK\r\n"
              "Content-Type: image/png\r\n"
              "Vary: ?\r\n"
              "\r\n\r\n");
}

TEST_F(ResponseRelayLog, EmptyStatusLineLogsNoHeaderLines) {
    EXPECT_EQ(Relayed(u"\0Content-Type: text/plain\0\0"s, false, Log()), "\r\n");
    EXPECT_EQ(LogText(),
              "\r\nReceived from Tessarant:\r\n"
              "\r\n"
              "\r\nSent to client:\r\n"
              "\r\n"
              "\r\n\r\n");
}
}  // namespace
