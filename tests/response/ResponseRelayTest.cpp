/*
 * Tests RelayResponseHeader, which turns a server's header text in relay form into the header
 * written to the client. The status line becomes a Status line, and hop-by-hop fields are dropped
 * along with those named by the first Connection line. Folds are joined, bare CRs become spaces
 * and UTF-16 units above 255 become ?. With a log, it also writes a record of what was received
 * and what was sent, masking Set-Cookie values, and both records reach the file before the relay
 * returns.
 */
#include "response/ResponseRelay.h"

#include "support/ScratchLog.h"
#include "support/TestRun.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {
using namespace std::string_literals;

// Each line of a response header text ends with one NUL; an empty line ends it.
std::string Relayed(const std::u16string& text, DiagnosticLog* log = nullptr) {
    // When no log is given, a default-constructed DiagnosticLog is used. The output is whatever
    // the run recorded as written to the client.
    DiagnosticLog noLog;
    TestRun run(log ? *log : noLog);
    RelayResponseHeader(run.Context(), text.c_str());
    return run.Written();
}

struct RelayCase {
    const char* name;
    std::u16string text;
    std::string output;
};

TEST(ResponseRelay, HeaderPartTable) {
    const RelayCase cases[] = {
        {"typical exchange", u"HTTP/1.1 200 OK\0Content-Type: image/png\0Content-Length: 812\0Connection: close\0\0"s,
         "Status: 200 OK\r\nContent-Type: image/png\r\nContent-Length: 812\r\n\r\n"},
        {"HTTP/1.0", u"HTTP/1.0 404 Not Found\0\0"s, "Status: 404 Not Found\r\n\r\n"},
        {"reason copied with its trailing characters", u"HTTP/1.1 \t 302  Found \0\0"s, "Status: 302  Found \r\n\r\n"},
        {"exactly HTTP/1.1", u"HTTP/1.1\0Vary: *\0\0"s, "Status: \r\nVary: *\r\n\r\n"},
        {"shorter than HTTP/1.1", u"HTTP/1\0Vary: *\0\0"s, "Status: \r\nVary: *\r\n\r\n"},
        {"empty status line", u"\0Content-Type: text/plain\0Connection: close\0\0"s, "\r\n"},
        {"hop-by-hop headers are never relayed, named by Connection or not",
         u"HTTP/1.1 200 OK\0Keep-Alive: timeout=5\0Transfer-Encoding: chunked\0upgrade: h2c\0Trailer: X-Sum\0"
         u"TE: trailers\0Proxy-Connection: keep-alive\0Vary: *\0\0"s,
         "Status: 200 OK\r\nVary: *\r\n\r\n"},
        {"the server's Status never joins the gateway's",
         u"HTTP/1.1 200 OK\0Status: 500 Internal Server Error\0status:302\0X-Status: 1\0\0"s,
         "Status: 200 OK\r\nX-Status: 1\r\n\r\n"},
        {"Content-Length beside a transfer coding no longer counts the body",
         u"HTTP/1.1 200 OK\0Content-Length: 21\0Transfer-Encoding: chunked\0Content-Type: text/xml\0\0"s,
         "Status: 200 OK\r\nContent-Type: text/xml\r\n\r\n"},
        {"Content-Length without one is kept", u"HTTP/1.1 200 OK\0Content-Length: 21\0\0"s,
         "Status: 200 OK\r\nContent-Length: 21\r\n\r\n"},
        {"a bare CR becomes a space, so no line of the server's own making reaches the client",
         u"HTTP/1.1 200 OK\0X-A: one\rSet-Cookie: injected=1\0X-B: \r\0\0"s,
         "Status: 200 OK\r\nX-A: one Set-Cookie: injected=1\r\nX-B:  \r\n\r\n"},
        {"a bare CR in the status line too", u"HTTP/1.1 200 OK\rX-Injected: 1\0\0"s,
         "Status: 200 OK X-Injected: 1\r\n\r\n"},
        {"a folded line joins the line before it with one space",
         u"HTTP/1.1 200 OK\0X-Long: a \t\0 \t folded b\0\tc\0Vary: *\0\0"s,
         "Status: 200 OK\r\nX-Long: a folded b c\r\nVary: *\r\n\r\n"},
        {"a folded Connection value names what follows the fold",
         u"HTTP/1.1 200 OK\0Connection: close,\0 X-Hop\0X-Hop: 1\0Vary: *\0\0"s, "Status: 200 OK\r\nVary: *\r\n\r\n"},
        {"a fold right after the status line belongs to no field", u"HTTP/1.1 200 OK\0 Set-Cookie: a=1\0Vary: *\0\0"s,
         "Status: 200 OK\r\nVary: *\r\n\r\n"},
        {"close is no header name", u"HTTP/1.1 200 OK\0Connection: close\0Close: 1\0\0"s,
         "Status: 200 OK\r\nClose: 1\r\n\r\n"},
        {"named headers dropped in any case",
         u"HTTP/1.1 200 OK\0KEEP-ALIVE: 5\0connection: Keep-Alive, X-Trace\0x-trace: 1\0Other: 2\0\0"s,
         "Status: 200 OK\r\nOther: 2\r\n\r\n"},
        {"only the first Connection line is read, every one is dropped",
         u"HTTP/1.1 200 OK\0Connection: X-A\0X-A: 1\0CONNECTION: X-B\0X-B: 2\0\0"s, "Status: 200 OK\r\nX-B: 2\r\n\r\n"},
        {"Conn is not Connection", u"HTTP/1.1 200 OK\0Conn: X-A\0X-A: 1\0\0"s,
         "Status: 200 OK\r\nConn: X-A\r\nX-A: 1\r\n\r\n"},
        {"a leading colon names nothing", u"HTTP/1.1 200 OK\0: Connection\0:X-A\0X-A: 1\0\0"s,
         "Status: 200 OK\r\n: Connection\r\n:X-A\r\nX-A: 1\r\n\r\n"},
        {"a line without a colon passes", u"HTTP/1.1 200 OK\0Connection: close\0X-Long: a\0folded\0\0"s,
         "Status: 200 OK\r\nX-Long: a\r\nfolded\r\n\r\n"},
        {"names are not trimmed", u"HTTP/1.1 200 OK\0Connection: Keep-Alive\0Keep-Alive : 5\0Keep-Alive: 6\0\0"s,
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
        EXPECT_EQ(Relayed(c.text), c.output);
    }
}

TEST(ResponseRelay, TransferEncodingIsNeverRelayed) {
    const std::u16string text =
        u"HTTP/1.1 200 OK\0Transfer-Encoding: chunked\0transfer-encoding: gzip\0Transfer-Encoding : x\0"
        u"Content-Type: image/png\0\0"s;
    // The spaced name "Transfer-Encoding : x" is not the field name Transfer-Encoding and passes,
    // while the other two lines are dropped whatever their case.
    EXPECT_EQ(Relayed(text), "Status: 200 OK\r\nTransfer-Encoding : x\r\nContent-Type: image/png\r\n\r\n");
}

class ResponseRelayLog : public ::testing::Test {
protected:
    // Every record test depends on an open scratch log, so setup stops when the log could not be
    // opened.
    void SetUp() override { ASSERT_TRUE(log_.Log().IsOpen()); }
    std::string LogText() { return log_.Text(); }
    DiagnosticLog* Log() { return &log_.Log(); }

    ScratchLog log_;
};

TEST_F(ResponseRelayLog, ServerAndClientRecords) {
    const std::u16string text =
        u"HTTP/1.1 200 OK\0Content-Type: image/png\0Transfer-Encoding: chunked\0Connection: close, X-Hop\0"
        u"X-Hop: 1\0Vary: \u4E2D\0\0"s;
    EXPECT_EQ(Relayed(text, Log()), "Status: 200 OK\r\nContent-Type: image/png\r\nVary: ?\r\n\r\n");
    // The received record lists every line as it came. The sent record shows the relayed fields
    // under the HTTP/1.1 status line rather than the Status form the client got. Both records show
    // the same ? for the unit above 255, and the log ends with an extra CR LF.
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
    EXPECT_EQ(Relayed(u"\0Content-Type: text/plain\0\0"s, Log()), "\r\n");
    // With an empty status line, neither record holds header lines, matching the bare blank line
    // sent to the client.
    EXPECT_EQ(LogText(),
              "\r\nReceived from Tessarant:\r\n"
              "\r\n"
              "\r\nSent to client:\r\n"
              "\r\n"
              "\r\n\r\n");
}
TEST_F(ResponseRelayLog, SetCookieValuesAreMaskedInBothRecordsAndRelayedInTheClear) {
    const std::u16string text =
        u"HTTP/1.1 200 OK\0Set-Cookie: session=s3cr3t; Path=/\0set-cookie:id=42\0Set-Cookie: a=\0  b-part\0"
        u"X-Fold: x\0 s3cr3t-is-no-cookie\0X-Bare: 1\rSet-Cookie: c=1\0\0"s;
    // The client gets every Set-Cookie value in the clear, with a folded value joined by one
    // space.
    EXPECT_EQ(Relayed(text, Log()),
              "Status: 200 OK\r\nSet-Cookie: session=s3cr3t; Path=/\r\nset-cookie:id=42\r\nSet-Cookie: a= b-part\r\n"
              "X-Fold: x s3cr3t-is-no-cookie\r\nX-Bare: 1 Set-Cookie: c=1\r\n\r\n");
    // In both records, a value is replaced by ***** from just after the colon's whitespace. In the
    // received record, a fold of a Set-Cookie field keeps its leading spaces and is masked too. A
    // Set-Cookie that follows a bare CR is part of another line, so it stays unmasked, and the
    // received record keeps that CR as it came.
    EXPECT_EQ(LogText(),
              "\r\nReceived from Tessarant:\r\n"
              "HTTP/1.1 200 OK\r\n"
              "Set-Cookie: *****\r\n"
              "set-cookie:*****\r\n"
              "Set-Cookie: *****\r\n"
              "  *****\r\n"
              "X-Fold: x\r\n"
              " s3cr3t-is-no-cookie\r\n"
              "X-Bare: 1\rSet-Cookie: c=1\r\n"
              "\r\nSent to client:\r\n"
              "HTTP/1.1 200 OK\r\n"
              "Set-Cookie: *****\r\n"
              "set-cookie:*****\r\n"
              "Set-Cookie: *****\r\n"
              "X-Fold: x s3cr3t-is-no-cookie\r\n"
              "X-Bare: 1 Set-Cookie: c=1\r\n"
              "\r\n\r\n");
}

// A host may end the program once it holds the body: the records of the header
// part are in the file before the relay returns, and later records follow them.
TEST(ResponseRelayFlush, RecordsAreOnDiskBeforeTheBodyIsCopied) {
    const TempDir dir;
    DiagnosticLog log;
    log.Open(Latin1ToWide(dir.File("gateway.log")));
    ASSERT_TRUE(log.IsOpen());
    Relayed(u"HTTP/1.1 200 OK\0Content-Length: 2\0\0"s, &log);
    const std::string onDisk =
        "\r\nReceived from Tessarant:\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n"
        "\r\nSent to client:\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\r\n";
    // Both records are already on disk when the relay returns, without any explicit Flush.
    EXPECT_EQ(dir.Read("gateway.log"), onDisk);
    LogReceivedError(log, u"later");
    log.Flush();
    // A later error record follows the header records after the Flush.
    EXPECT_EQ(dir.Read("gateway.log"), onDisk + "\r\nReceived error from Tessarant:\r\nlater\r\n");
}
}  // namespace
