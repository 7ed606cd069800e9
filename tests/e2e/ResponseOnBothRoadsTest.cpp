// The server's answer as both roads relay it, from a scripted loopback peer: what a
// proxy must not pass on, where the body ends, and what the log keeps.
#include "support/CgiEnvironment.h"
#include "support/CgiProcess.h"
#include "support/CgiResponse.h"
#include "support/DeployedGateway.h"
#include "support/LoopbackPeer.h"
#include "support/OpensslReference.h"
#include "support/ScriptedAnswers.h"
#include "support/TestBytes.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sends `answer`; then, for a server that keeps its connection for another request,
// waits until the gateway closes it (at most 10 s) and notes whether it did.
LoopbackPeer::Handler Answer(std::string answer, bool keepOpen, std::atomic<bool>& gatewayClosed) {
    // The answer is copied into the handler and the flag is held by reference, so the atomic must
    // outlive the peer; in both tests it is declared before the peer and so is destroyed after it.
    return [answer = std::move(answer), keepOpen, &gatewayClosed](int fd, const std::string&) {
        LoopbackPeer::SendAll(fd, answer);
        // A server that closes after its answer just returns here, which ends the peer's side of
        // the connection.
        if (!keepOpen) return;
        pollfd waiting{fd, POLLIN, 0};
        char byte;
        // Each wait lasts up to 10000 ms; a timeout (0) or a poll error ends the loop without
        // setting the flag, so a gateway that keeps the connection open is recorded as not having
        // closed it.
        while (poll(&waiting, 1, 10000) > 0) {
            // Any bytes the gateway sends are read one at a time, thrown away, and the wait begins
            // again; a return of 0 (orderly close) or a negative one (error) is counted as the
            // gateway closing.
            if (recv(fd, &byte, 1, 0) <= 0) {
                gatewayClosed = true;
                return;
            }
        }
    };
}

// The record the gateway appends when the server's body ends early; a case with an empty error
// requires that it never appears in the log.
const std::string kReceivedError = "\r\nReceived error from Tessarant:\r\n";

// One row of the table: what the peer sends, which method the gateway is run with, and what the
// CGI output and the log must show.
struct ResponseCase {
    const char* name;
    std::string method;
    std::string answer;
    bool keepOpen;       // the server holds the connection open after its answer
    std::string output;  // the whole CGI response
    std::string error;   // the received-error record's text, "" for none
    // Texts that must each occur somewhere in the log, such as the masked Set-Cookie in both the
    // received and the sent record.
    std::vector<std::string> logHolds;
};

TEST(ResponseOnBothRoads, RelayAndFraming) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // Each output is compared byte for byte, Status line included; the case with a Status header
    // from the server shows that the line comes from the server's status line, not from that
    // header.
    const std::vector<ResponseCase> cases = {
        {"a bare CR in a header line becomes a space",
         "GET",
         ok + "X-A: one\rSet-Cookie: injected=1\r\nContent-Length: 2\r\n\r\nok",
         false,
         "Status: 200 OK\r\nX-A: one Set-Cookie: injected=1\r\nContent-Length: 2\r\n\r\nok",
         "",
         {}},
        {"a folded line is joined with one space",
         "GET",
         ok + "X-Long: a\r\n  folded b\r\n\tc\r\nContent-Length: 2\r\n\r\nok",
         false,
         "Status: 200 OK\r\nX-Long: a folded b c\r\nContent-Length: 2\r\n\r\nok",
         "",
         {}},
        {"the server's Status is not relayed",
         "GET",
         ok + "Status: 500 Internal Server Error\r\nContent-Length: 2\r\n\r\nok",
         false,
         "Status: 200 OK\r\nContent-Length: 2\r\n\r\nok",
         "",
         {}},
        {"hop-by-hop headers are not relayed, named by Connection or not",
         "GET",
         ok + "Keep-Alive: timeout=5\r\nUpgrade: h2c\r\nTrailer: X-Sum\r\nProxy-Connection: keep-alive\r\n"
              "Content-Length: 2\r\n\r\nok",
         false,
         "Status: 200 OK\r\nContent-Length: 2\r\n\r\nok",
         "",
         {}},
        {"chunked with Content-Length: decoded, neither header relayed",
         "GET",
         ok + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n" +
             Chunked({"hello", " world"}),
         false,
         "Status: 200 OK\r\nContent-Type: text/plain\r\n\r\nhello world",
         "",
         {}},
        {"trailer fields of an empty chunked body are no header lines",
         "GET",
         ok + "Transfer-Encoding: chunked\r\nX-Head: 1\r\n\r\n0\r\nX-Trailer: t\r\n\r\n",
         false,
         "Status: 200 OK\r\nX-Head: 1\r\n\r\n",
         "",
         {}},
        {"Set-Cookie reaches the client, not the log",
         "GET",
         ok + "Set-Cookie: session=s3cr3t; HttpOnly\r\nContent-Length: 2\r\n\r\nok",
         false,
         "Status: 200 OK\r\nSet-Cookie: session=s3cr3t; HttpOnly\r\nContent-Length: 2\r\n\r\nok",
         "",
         {"\r\nReceived from Tessarant:\r\nHTTP/1.1 200 OK\r\nSet-Cookie: *****\r\n",
          "\r\nSent to client:\r\nHTTP/1.1 200 OK\r\nSet-Cookie: *****\r\n"}},
        {"a Content-Length body ends without waiting for the close",
         "GET",
         ok + "Content-Length: 11\r\n\r\nhello world",
         true,
         "Status: 200 OK\r\nContent-Length: 11\r\n\r\nhello world",
         "",
         {}},
        {"bytes beyond the Content-Length are no body",
         "GET",
         ok + "Content-Length: 5\r\n\r\nhello world",
         true,
         "Status: 200 OK\r\nContent-Length: 5\r\n\r\nhello",
         "",
         {}},
        {"a HEAD answer has no body, whatever its Content-Length",
         "HEAD",
         ok + "Content-Length: 21\r\n\r\n",
         true,
         "Status: 200 OK\r\nContent-Length: 21\r\n\r\n",
         "",
         {}},
        {"a 304 has no body, whatever its Content-Length",
         "GET",
         "HTTP/1.1 304 Not Modified\r\nETag: \"7\"\r\nContent-Length: 21\r\n\r\n",
         true,
         "Status: 304 Not Modified\r\nETag: \"7\"\r\nContent-Length: 21\r\n\r\n",
         "",
         {}},
        {"a 204 has no body either",
         "GET",
         "HTTP/1.1 204 No Content\r\nContent-Length: 21\r\n\r\n",
         true,
         "Status: 204 No Content\r\nContent-Length: 21\r\n\r\n",
         "",
         {}},
        {"a short body: an exact prefix, and the log says so",
         "GET",
         ok + "Content-Length: 21\r\n\r\nhello world",
         false,
         "Status: 200 OK\r\nContent-Length: 21\r\n\r\nhello world",
         "Body from Tessarant ended after 11 of 21 bytes.",
         {}},
        {"nothing after the header part of a Content-Length body",
         "GET",
         ok + "Content-Length: 21\r\n\r\n",
         false,
         "Status: 200 OK\r\nContent-Length: 21\r\n\r\n",
         "Body from Tessarant ended after 0 of 21 bytes.",
         {}},
        {"a chunked body without its last chunk",
         "GET",
         ok + "Transfer-Encoding: chunked\r\n\r\n" + Chunked({"hello", " world"}, ""),
         false,
         "Status: 200 OK\r\n\r\nhello world",
         "Chunked body from Tessarant ended before its last chunk.",
         {}},
    };
    // Every case runs on every road, each with a new peer and a new gateway folder, so no
    // connection or log carries over from one run to the next.
    for (const Road& road : Roads) {
        for (const ResponseCase& test : cases) {
            SCOPED_TRACE(std::string(road.name) + ": " + test.name);
            std::atomic<bool> gatewayClosed{false};
            LoopbackPeer peer(Answer(test.answer, test.keepOpen, gatewayClosed));
            const DeployedGateway gateway;
            // The log goes to a file in this gateway's own folder, so the records read later
            // belong to this run alone.
            gateway.Folder().Write("wms.ini", "LOG_FILE=" + gateway.Folder().File("gateway.log") + "\n");
            std::vector<std::string> changes = road.settings;
            // The method is added after the road's settings, so it takes precedence over any
            // REQUEST_METHOD a road sets; the HEAD case needs it so that the gateway reads no body
            // despite Content-Length: 21.
            changes.push_back("REQUEST_METHOD=" + test.method);
            const CgiResult result = gateway.Run(With(TypicalEnvironment(peer.Port()), changes));
            EXPECT_EQ(result.output, test.output);
            EXPECT_EQ(result.exitStatus, 0);
            // The flag is checked every 10 ms for at most 500 rounds, 5 s in all, which is less
            // than the peer's 10 s wait.
            if (test.keepOpen) {
                // The run has ended; the peer sees its close at once, unless the run
                // only ended because the peer gave up waiting.
                for (int i = 0; i < 500 && !gatewayClosed; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                EXPECT_TRUE(gatewayClosed) << "the run waited for the server to close";
            }
            // The file is read only after the run has ended, so it holds every record the run
            // wrote.
            const std::string log = gateway.Folder().Read("gateway.log");
            if (test.error.empty()) {
                EXPECT_EQ(log.find(kReceivedError), std::string::npos) << log;
            } else {
                // After the records of the header part, as the last record of the run.
                EXPECT_TRUE(log.ends_with("\r\n\r\n\r\n" + kReceivedError + test.error + "\r\n")) << log;
            }
            // Each held text may appear anywhere in the log; only the error record is tied to the
            // end.
            for (const std::string& held : test.logHolds)
                EXPECT_NE(log.find(held), std::string::npos) << log;
            // Every case checks this, not only the Set-Cookie one, so no path of the gateway may
            // write the cookie value to the log.
            EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
        }
    }
}

// The header part counts only with its blank line: a server that closes anywhere
// before it has given no answer, and nothing of it reaches the client.
TEST(ResponseOnBothRoads, AHeaderPartCutAtAnyByteIsABadGateway) {
    // The head is 46 bytes (17 + 8 + 19 + 2); cut runs from 0 to 45, so at 0 the peer sends
    // nothing and at 45 only the final LF is missing, and the blank line is never complete.
    const std::string head = "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 2\r\n\r\n";
    for (const Road& road : Roads) {
        for (std::size_t cut = 0; cut < head.size(); ++cut) {
            SCOPED_TRACE(std::string(road.name) + ", cut after " + std::to_string(cut) + " bytes");
            // No flag is checked here: with keepOpen false the handler returns as soon as the
            // partial head is sent.
            std::atomic<bool> unused{false};
            LoopbackPeer peer(Answer(head.substr(0, cut), false, unused));
            const DeployedGateway gateway;
            const CgiResult result = gateway.Run(With(TypicalEnvironment(peer.Port()), road.settings));
            // The expected head is built from the length of the text that follows, so any wording
            // of the error text passes as long as its Content-Length matches it.
            const auto [errorHead, text] = SplitCgiResponse(result.output);
            EXPECT_EQ(errorHead, "Status: 502 Bad Gateway\r\nContent-Type: text/plain\r\nContent-Length: " +
                                     std::to_string(text.size()) + "\r\n\r\n");
            // No part of the partial header may leak into the error text the client gets.
            EXPECT_EQ(text.find("X-A"), std::string::npos) << text;
            // Even with a 502 the process exits with 0: the failure reaches the client as a CGI
            // response, not as a failed run.
            EXPECT_EQ(result.exitStatus, 0);
        }
    }
}

}  // namespace
