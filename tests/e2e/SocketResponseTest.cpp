// What the client gets over the plain-HTTP road: the map server's answer, scripted
// on a loopback peer, relayed as the CGI response of the gateway process.
#include "support/CgiEnvironment.h"
#include "support/CgiProcess.h"
#include "support/CgiResponse.h"
#include "support/DeployedGateway.h"
#include "support/LoopbackPeer.h"
#include "support/ScriptedAnswers.h"
#include "support/TestBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds lines header lines of exactly lineLength bytes each, CRLF included: "X-Pad-100: " is 11
// bytes, so a 512-byte line carries 512 - 11 - 2 = 499 fill characters. Numbering from 100 keeps
// every name the same length for fewer than 900 lines; lineLength must be at least the name's
// length plus 2.
std::string Padding(char fill, std::size_t lines, std::size_t lineLength) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string name = "X-Pad-" + std::to_string(100 + i) + ": ";
        text += name + std::string(lineLength - name.size() - 2, fill) + "\r\n";
    }
    return text;
}

// A row of the relay table; the gateway runs with the unchanged typical environment, so only the
// server's answer varies.
struct ResponseCase {
    const char* name;
    std::string answer;        // the server's bytes
    std::size_t largestPiece;  // 0: sent at once; else sent in pieces of 1 to this many bytes
    std::string expected;      // the whole CGI response
};

TEST(SocketResponse, AnswerIsRelayedAsTheCgiResponse) {
    const std::string large = PatternBytes(300, 3);
    // The hand-written sizes check out: 0x12 = 18 is the length of "<WMS_Capabilities>" and 0x1A =
    // 26 that of the alphabet. The chunks after the Chunked output still count as body in decoded,
    // so its empty second argument leaves the stream open for the hand-written "0;last" and its
    // two trailer fields to close.
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Upper- and lower-case hex, extensions, trailer fields.
    const std::string chunkedBody = "12;lang=\"en\"\r\n<WMS_Capabilities>\r\n" +
                                    Chunked({large, "</WMS_Capabilities>"}, "") +
                                    "1A ; a=b\r\nabcdefghijklmnopqrstuvwxyz\r\n"
                                    "0;last\r\nX-Checksum: 12ab\r\nX-Other: 1\r\n\r\n";
    // What the client must get: the chunks' data alone, without sizes, extensions, line ends or
    // trailer fields.
    const std::string decoded = "<WMS_Capabilities>" + large + "</WMS_Capabilities>abcdefghijklmnopqrstuvwxyz";
    // 16384 bytes with the blank line: the buffer is exactly full when it arrives whole.
    const std::string statusLine = "HTTP/1.1 200 OK\r\n";
    // 16384 - 17 - 2 = 16365 bytes of header lines: 16365 / 512 = 31 lines of 512, then one 'f'
    // line of 16365 % 512 = 493 bytes; with the 17-byte status line and the blank line that makes
    // 16384.
    const std::string exactHead = statusLine + Padding('e', (16384 - statusLine.size() - 2) / 512, 512) +
                                  Padding('f', 1, (16384 - statusLine.size() - 2) % 512) + "\r\n";
    // 17 + 70 × 1000 + 2 = 70019 bytes, beyond the 65536 of 64 KiB.
    const std::string largeHead = statusLine + Padding('g', 70, 1000) + "\r\n";
    // The status line becomes a Status line and other header lines stay as sent: "X-Trace-Id : 9"
    // survives, space and all, because Connection named X-Trace and names are compared whole. The
    // bare-LF rows show CRLF written only in the header part; body bytes, CRs included, pass
    // unchanged.
    const std::vector<ResponseCase> cases = {
        {"the server's Connection header and the headers it names are dropped, whatever their case",
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nconnection: Keep-Alive, X-Trace\r\nKEEP-ALIVE: timeout=5\r\n"
         "x-trace: abc\r\nContent-Length: 4\r\nX-Trace-Id : 9\r\n\r\n\x89PNG",
         0, "Status: 200 OK\r\nContent-Type: image/png\r\nContent-Length: 4\r\nX-Trace-Id : 9\r\n\r\n\x89PNG"},
        {"lines ended by a bare LF", "HTTP/1.0 404 Not Found\nContent-Type: text/plain\n\nno such layer\n", 0,
         "Status: 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno such layer\n"},
        {"bare-LF header lines, then a blank line of a lone CR",
         "HTTP/1.1 200 OK\nContent-Type: text/plain\n\r\nbody\r\n\r\nmore", 0,
         "Status: 200 OK\r\nContent-Type: text/plain\r\n\r\nbody\r\n\r\nmore"},
        {"no body", "HTTP/1.1 204 No Content\r\nX-Id: 7\r\n\r\n", 0, "Status: 204 No Content\r\nX-Id: 7\r\n\r\n"},
        {"interim answers before the final one are not relayed",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<xml/>",
         0, "Status: 200 OK\r\nContent-Type: text/xml\r\n\r\n<xml/>"},
        // After a 101 the connection carries the new protocol: its bytes go through as the
        // body. Upgrade is hop-by-hop and never relayed; a CGI response cannot switch.
        {"101 Switching Protocols is no interim answer: it is relayed as the final one",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nX-Id: 7\r\n\r\n\x81\x02hi", 0,
         "Status: 101 Switching Protocols\r\nX-Id: 7\r\n\r\n\x81\x02hi"},
        {"chunked body delivered decoded, without Transfer-Encoding", chunkedHead + chunkedBody, 0,
         "Status: 200 OK\r\nContent-Type: text/xml\r\n\r\n" + decoded},
        // Every split of a header part and of a chunked body is tested in memory
        // (ResponseHeadTest, ChunkedDecoderTest); one row keeps the socket's own loop
        // over short receives honest.
        {"chunked body in pieces that cut sizes, data and line ends", chunkedHead + chunkedBody, 7,
         "Status: 200 OK\r\nContent-Type: text/xml\r\n\r\n" + decoded},
        {"chunked with bare LF line ends; bytes after the last chunk are not body",
         "HTTP/1.1 200 OK\ntransfer-encoding:\ntransfer-encoding: , CHUNKED \n\n3\nabc\n0\n\nextra", 0,
         "Status: 200 OK\r\n\r\nabc"},
        {"an empty list element after chunked leaves chunked the last coding",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, \r\n\r\n3\r\nabc\r\n0\r\n\r\n", 0,
         "Status: 200 OK\r\n\r\nabc"},
        {"chunked not the last coding: copied as sent until the server closes, no Transfer-Encoding",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n3\r\nabc\r\n", 0,
         "Status: 200 OK\r\n\r\n3\r\nabc\r\n"},
        {"a header part that fills the first buffer exactly", exactHead + "tail", 0,
         "Status: 200 OK\r\n" + exactHead.substr(statusLine.size()) + "tail"},
        {"a header part over 64 KiB", largeHead + "tail", 0,
         "Status: 200 OK\r\n" + largeHead.substr(statusLine.size()) + "tail"},
    };
    // Checked before the loop, so a miscounted padding stops the test instead of quietly testing a
    // head of another size.
    ASSERT_EQ(exactHead.size(), 16384u);
    for (const ResponseCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The handler captures the row by reference, which stays valid because cases outlives
        // every peer made in the loop.
        LoopbackPeer peer(test.largestPiece == 0 ? LoopbackPeer::Handler([&](int fd, const std::string&) {
            LoopbackPeer::SendAll(fd, test.answer);
        })
                                                 : AnswerInPieces(test.answer, test.largestPiece));
        const DeployedGateway gateway;
        const CgiResult result = gateway.Run(TypicalEnvironment(peer.Port()));
        EXPECT_EQ(result.output, test.expected);
        EXPECT_EQ(result.exitStatus, 0);
    }
}

// Failures before a complete header part give a 502 CGI response while the process still exits 0;
// the text names the step that failed.
TEST(SocketResponse, FailuresBeforeTheHeaderPartAreAnsweredWithBadGateway) {
    struct FailureCase {
        const char* name;
        const char* answer;  // nullptr: nobody listens
        // Both answers are 33 bytes: the 17-byte status line plus "Content-Type: te" (16), or plus
        // "X-A: a", the NUL, "b", two CRLFs and "body" (6 + 1 + 1 + 4 + 4). The explicit size
        // keeps the NUL and what follows it.
        std::size_t answerSize;
        std::string text;
    };
    const FailureCase cases[] = {
        {"the server closes at once", "", 0, "Failed to receive from socket."},
        {"the server closes inside the header part", "HTTP/1.1 200 OK\r\nContent-Type: te", 33,
         "Failed to receive from socket."},
        {"a NUL among the header bytes hides the blank line", "HTTP/1.1 200 OK\r\nX-A: a\0b\r\n\r\nbody", 33,
         "Failed to receive from socket."},
        {"nobody listens on the port", nullptr, 0, "Failed to connect to server socket"},
    };
    for (const FailureCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<LoopbackPeer> peer;
        if (test.answer) peer = std::make_unique<LoopbackPeer>(std::string(test.answer, test.answerSize));
        const DeployedGateway gateway;
        // Without a peer the gateway is pointed at RefusedPort, so the connect step itself fails.
        const CgiResult result = gateway.Run(TypicalEnvironment(peer ? peer->Port() : RefusedPort()));
        EXPECT_EQ(result.output, ErrorResponse("502 Bad Gateway", test.text));
        EXPECT_EQ(result.exitStatus, 0);
    }
}

TEST(SocketResponse, EightMebibyteAnswerReachesTheClientByteForByte) {
    const std::string body = PatternBytes(8u << 20, 11);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/tiff\r\nContent-Length: 8388608\r\n\r\n";
    LoopbackPeer peer(head + body);
    const DeployedGateway gateway;
    const CgiResult result = gateway.Run(TypicalEnvironment(peer.Port()));
    const std::string expected = "Status: 200 OK\r\nContent-Type: image/tiff\r\nContent-Length: 8388608\r\n\r\n" + body;
    // Lengths first, then a bare boolean, so a mismatch reports two sizes rather than two 8 MiB
    // strings.
    EXPECT_EQ(result.output.size(), expected.size());
    EXPECT_TRUE(result.output == expected) << "the CGI response differs from the answer";
}

TEST(SocketResponse, EightMebibyteChunkedAnswerIsDecodedByteForByte) {
    const std::string body = PatternBytes(8u << 20, 13);
    // Chunks of many sizes, so that chunk edges fall anywhere in the receive buffer.
    std::vector<std::string> chunks;
    // Sizes follow size × 3 mod 100003 + 1: 1, 4, 13, 40, 121, 364 and on, never above 100003, and
    // the last chunk is whatever substr leaves at the end of the body.
    for (std::size_t at = 0, size = 1; at < body.size(); at += size, size = size * 3 % 100003 + 1)
        chunks.push_back(body.substr(at, size));
    LoopbackPeer peer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(chunks));
    const DeployedGateway gateway;
    const CgiResult result = gateway.Run(TypicalEnvironment(peer.Port()));
    const std::string expected = "Status: 200 OK\r\n\r\n" + body;
    EXPECT_EQ(result.output.size(), expected.size());
    EXPECT_TRUE(result.output == expected) << "the decoded body differs from the chunks' data";
}

TEST(SocketResponse, LogHoldsTheRecordsOfTheRun) {
    // The client record shows what the typical environment holds, Connection and Keep-Alive
    // included; the upstream record lists no Connection: Close, though the request on the wire
    // carries one.
    const std::string clientRecords =
        "----------------------------------------------------------------\r\n"
        "\r\nReceived from client:\r\n"
        "GET /cgi-bin/wms.cgi?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
        "Accept: image/png\r\n"
        "Connection: keep-alive\r\n"
        "Host: 192.0.2.10\r\n"
        "Keep-Alive: 300\r\n"
        "User-Agent: ExampleViewer/2.0\r\n"
        "\r\nSent to Tessarant (HTTP):\r\n"
        "GET /Tessarant/9.1/Services/OGC/WMS?SERVICE=WMS&REQUEST=GetCapabilities HTTP/1.1\r\n"
        "Accept: image/png\r\n"
        "Host: 192.0.2.10\r\n"
        "User-Agent: ExampleViewer/2.0\r\n"
        "X-Forwarded-Proto: http\r\n"
        "X-Forwarded-Host: 192.0.2.10\r\n"
        "X-Forwarded-Path: /cgi-bin/wms.cgi\r\n"
        "\r\n";
    struct LogCase {
        const char* name;
        std::string answer;
        std::string output;
        std::string serverRecords;  // what follows the client's and the upstream request records
    };
    // In the first row the server's Connection: close is logged as received but missing from what
    // was sent to the client; in the second, "zz" is no hex size, so the body ends after the five
    // bytes of "<xml>" and the failure is recorded last.
    const std::vector<LogCase> cases = {
        {"an interim answer is not logged; the final one is",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n<xml/>",
         "Status: 200 OK\r\nContent-Type: text/xml\r\n\r\n<xml/>",
         "\r\nReceived from Tessarant:\r\n"
         "HTTP/1.1 200 OK\r\n"
         "Content-Type: text/xml\r\n"
         "Connection: close\r\n"
         "\r\nSent to client:\r\n"
         "HTTP/1.1 200 OK\r\n"
         "Content-Type: text/xml\r\n"
         "\r\n\r\n"},
        {"a malformed chunk ends the body and is logged",
         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n<xml>\r\nzz\r\n</xml>",
         "Status: 200 OK\r\nContent-Type: text/xml\r\n\r\n<xml>",
         "\r\nReceived from Tessarant:\r\n"
         "HTTP/1.1 200 OK\r\n"
         "Content-Type: text/xml\r\n"
         "Transfer-Encoding: chunked\r\n"
         "\r\nSent to client:\r\n"
         "HTTP/1.1 200 OK\r\n"
         "Content-Type: text/xml\r\n"
         "\r\n\r\n"
         "\r\nMalformed chunked body from Tessarant.\r\n"},
    };
    for (const LogCase& test : cases) {
        SCOPED_TRACE(test.name);
        LoopbackPeer peer(test.answer);
        const DeployedGateway gateway;
        // LOG_FILE goes into the deployed wms.ini, the settings file named after the gateway
        // program, so each row's log holds that row's run alone.
        gateway.Folder().Write("wms.ini", "LOG_FILE=" + gateway.Folder().File("gw.log") + "\n");
        const CgiResult result = gateway.Run(TypicalEnvironment(peer.Port()));
        EXPECT_EQ(result.output, test.output);
        // The whole file is compared, so the records must be exactly these, separator line first
        // and in this order.
        EXPECT_EQ(gateway.Folder().Read("gw.log"), clientRecords + test.serverRecords);
    }
}

}  // namespace
