// Faults of the map server and of the web server's side, on both roads: stalls at
// every stage, a listener that never accepts, a server that never reads, a client
// that leaves, non-blocking pipes, a header part too large, a log file that is no
// regular file. Each row runs the real gateway as a CGI process against a scripted
// loopback peer. Times are printed; only loose bounds are asserted, to catch hangs.
#include "support/CgiEnvironment.h"
#include "support/CgiProcess.h"
#include "support/CgiResponse.h"
#include "support/DeployedGateway.h"
#include "support/LoopbackPeer.h"
#include "support/ScriptedAnswers.h"
#include "support/TestBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds Setting{1000};  // ZEP_CONN_TIMEOUT of every row
constexpr milliseconds HangBound{5000};

enum class Road { Socket, Managed };
const char* RoadName(Road road) { return road == Road::Socket ? "socket road" : "managed road"; }

// A configured user name sends the request over the managed road.
std::vector<std::string> RoadEnvironment(Road road, std::uint16_t port, const std::vector<std::string>& changes) {
    std::vector<std::string> environment = TypicalEnvironment(port);
    if (road == Road::Managed) environment = With(environment, {"ZEP_USER_NAME=gateway", "ZEP_PASSWORD=secret"});
    environment = With(environment, {"ZEP_CONN_TIMEOUT=" + std::to_string(Setting.count())});
    return With(environment, changes);
}

std::string Millis(milliseconds limit) { return std::to_string(limit.count()) + " milliseconds"; }

// The text a stalled exchange ends with, by the direction that stalled on the socket road.
std::string StallText(Road road, bool sending) {
    if (road == Road::Managed)
        return "Norvale.OGC.CGI.exe caught CurlError:\r\nTimeout was reached: no byte received or sent for " +
               Millis(Setting);
    return sending ? "Norvale.OGC.CGI.exe caught SocketError:\r\nTimed out sending to socket: no byte taken for " +
                         Millis(Setting)
                   : "Norvale.OGC.CGI.exe caught SocketError:\r\nTimed out receiving from socket: no byte for " +
                         Millis(Setting);
}

std::string ReceivedError(const std::string& text) { return "\r\nReceived error from Tessarant:\r\n" + text + "\r\n"; }

// What the server side saw of a row, filled in by the peer's thread.
struct ServerSide {
    std::atomic<std::size_t> bodySent{0};
    // From the last byte that moved to the gateway leaving, as the server sees it.
    std::atomic<long> silentMs{-1};
};

// A server on 127.0.0.1 for one row.
class Scene {
public:
    virtual ~Scene() = default;
    virtual std::uint16_t Port() const = 0;
    // Waits until the server's side is done with the run (its figures are final then).
    virtual void Finish() {}
    virtual std::string Request() const { return ""; }  // after Finish
};

class PeerScene : public Scene {
public:
    explicit PeerScene(LoopbackPeer::Handler handler) : peer_(std::make_unique<LoopbackPeer>(std::move(handler))) {}
    std::uint16_t Port() const override { return port_; }
    void Finish() override {
        request_ = peer_->Request();
        peer_.reset();  // joins the peer's thread
    }
    std::string Request() const override { return request_; }

private:
    std::unique_ptr<LoopbackPeer> peer_;
    std::uint16_t port_ = peer_->Port();
    std::string request_;
};

int LoopbackListener(int backlog, std::uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    return fd;
}

// A listener whose accept queue is full, so that Linux drops every further SYN:
// a connection to it neither succeeds nor fails until the client gives up.
class FullBacklogScene : public Scene {
public:
    FullBacklogScene() : listener_(LoopbackListener(0, port_)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        // Fill the queue until a handshake no longer completes.
        for (int i = 0; i < 8; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            fillers_.push_back(fd);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
            pollfd waiting{fd, POLLOUT, 0};
            if (poll(&waiting, 1, 300) == 0) return;
        }
        throw std::runtime_error("the accept queue did not fill");
    }
    ~FullBacklogScene() override {
        for (const int fd : fillers_)
            close(fd);
        close(listener_);
    }
    std::uint16_t Port() const override { return port_; }

private:
    std::uint16_t port_ = 0;
    int listener_;
    std::vector<int> fillers_;
};

// Accepts and then never reads: the request cannot be sent past the socket buffers.
class UnreadScene : public Scene {
public:
    explicit UnreadScene(ServerSide& side) : listener_(LoopbackListener(4, port_)) {
        thread_ = std::thread([this, &side] {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            // Held without a read until the run is over; the receive queue tells
            // when the last byte came in. (The gateway's end of the connection is
            // not seen here: its FIN waits behind the bytes that were never read.)
            int queued = -1;
            Clock::time_point lastByte = Clock::now();
            while (!stop_) {
                int now = 0;
                ioctl(fd, FIONREAD, &now);
                if (now != queued) lastByte = Clock::now();
                queued = now;
                std::this_thread::sleep_for(milliseconds(2));
            }
            side.silentMs = std::chrono::duration_cast<milliseconds>(Clock::now() - lastByte).count();
            close(fd);
        });
    }
    ~UnreadScene() override {
        Finish();
        close(listener_);
    }
    void Finish() override {
        if (!thread_.joinable()) return;
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
    }
    std::uint16_t Port() const override { return port_; }

private:
    std::uint16_t port_ = 0;
    int listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends `bytes`, then says nothing until the gateway leaves (or 15 s pass).
std::function<std::unique_ptr<Scene>(ServerSide&)> ThenSilence(std::string bytes) {
    return [bytes](ServerSide& side) {
        return std::make_unique<PeerScene>([bytes, &side](int fd, const std::string&) {
            LoopbackPeer::SendAll(fd, bytes);
            const Clock::time_point lastByte = Clock::now();
            pollfd waiting{fd, POLLIN, 0};
            char byte;
            while (poll(&waiting, 1, 15000) > 0 && recv(fd, &byte, 1, 0) > 0) {}
            side.silentMs = std::chrono::duration_cast<milliseconds>(Clock::now() - lastByte).count();
        });
    };
}

std::function<std::unique_ptr<Scene>(ServerSide&)> Answer(std::string bytes) {
    return [bytes](ServerSide&) {
        return std::make_unique<PeerScene>([bytes](int fd, const std::string&) { LoopbackPeer::SendAll(fd, bytes); });
    };
}

const std::string OkAnswer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
const std::string OkOutput = "Status: 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";

// One row of the matrix, run on each road.
struct Fault {
    const char* name;
    std::function<std::unique_ptr<Scene>(ServerSide&)> server;
    // The web server's side: the run's input and pipes, the settings file beside the gateway.
    std::function<void(CgiRun& run, const DeployedGateway& gateway)> host;
    struct Outcome {
        Road road;
        const CgiResult& result;
        std::string log;  // "gw.log" beside the gateway
        const ServerSide& server;
        const Scene& scene;
        long baselineRssKiB;  // the same road's run for a small answer
    };
    std::function<void(const Outcome&)> check;
};

void LogBeside(CgiRun&, const DeployedGateway& gateway) {
    gateway.Folder().Write("wms.ini", "LOG_FILE=" + gateway.Folder().File("gw.log") + "\n");
}

// A stall answered within the limit: the whole `output`, the record in the log.
std::function<void(const Fault::Outcome&)> EndsWithin(std::function<std::string(Road)> output,
                                                      std::function<std::string(Road)> record) {
    return [output, record](const Fault::Outcome& o) {
        EXPECT_EQ(o.result.output, output(o.road));
        EXPECT_NE(o.log.find(ReceivedError(record(o.road))), std::string::npos) << o.log;
        EXPECT_GE(o.result.runTime, Setting - milliseconds(50)) << "the limit fired early";
        EXPECT_LT(o.result.runTime, HangBound);
        std::printf("  [%s] run %lld ms; the server's side was silent for %ld ms at the end (setting %lld ms)\n",
                    RoadName(o.road), static_cast<long long>(o.result.runTime.count()), o.server.silentMs.load(),
                    static_cast<long long>(Setting.count()));
    };
}

// One instance per road, so that the two can run side by side.
class FaultMatrix : public testing::TestWithParam<Road> {};

TEST_P(FaultMatrix, EveryFaultEndsTheRunAsItShould) {
    const std::string eightMiB = PatternBytes(8u << 20, 21);
    const std::string postBody = PatternBytes(1u << 20, 22);
    const std::string hugeBody = PatternBytes(32u << 20, 23);
    const std::string bodyHead = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
    const std::string bodyOutput = "Status: 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
    std::string twoMiBHeader = "HTTP/1.1 200 OK\r\n";
    for (int line = 0; twoMiBHeader.size() < (2u << 20); ++line)
        twoMiBHeader += "X-Pad-" + std::to_string(line) + ": " + std::string(1000, 'p') + "\r\n";
    twoMiBHeader += "Content-Length: 2\r\n\r\nok";

    const auto post = [](std::string body) {
        return [body](CgiRun& run, const DeployedGateway& gateway) {
            LogBeside(run, gateway);
            run.environment = With(run.environment, {"REQUEST_METHOD=POST", "CONTENT_TYPE=application/octet-stream",
                                                     "CONTENT_LENGTH=" + std::to_string(body.size())});
            run.input = body;
        };
    };
    const auto timeOut = [](const std::string& text) { return ErrorResponse("504 Gateway Timeout", text); };

    const std::vector<Fault> faults = {
        {"silence after the request: 504 before anything is written", ThenSilence(""), LogBeside,
         EndsWithin([&](Road road) { return timeOut(StallText(road, false)); },
                    [](Road road) { return StallText(road, false); })},
        {"silence inside the header part: 504, nothing of it relayed",
         ThenSilence("HTTP/1.1 200 OK\r\nContent-Type: te"), LogBeside,
         EndsWithin([&](Road road) { return timeOut(StallText(road, false)); },
                    [](Road road) { return StallText(road, false); })},
        {"silence within the body: the body stays an exact prefix, the log tells", ThenSilence(bodyHead + "abcd"),
         LogBeside,
         EndsWithin([&](Road) { return bodyOutput + "abcd"; }, [](Road road) { return StallText(road, false); })},
        {"a listener that never accepts: the connect limit answers 504",
         [](ServerSide&) { return std::make_unique<FullBacklogScene>(); }, LogBeside,
         [](const Fault::Outcome& o) {
             // libcurl names the time it measured: only the start of its text is fixed.
             const std::string text =
                 o.road == Road::Socket
                     ? "Timed out connecting to server socket: no connection within " + Millis(Setting)
                     : "Norvale.OGC.CGI.exe caught CurlError:\r\nTimeout was reached: ";
             const auto [head, body] = SplitCgiResponse(o.result.output);
             EXPECT_EQ(head.rfind("Status: 504 Gateway Timeout\r\n", 0), 0u) << o.result.output;
             EXPECT_EQ(body.rfind(text, 0), 0u) << body;
             EXPECT_NE(o.log.find("\r\nReceived error from Tessarant:\r\n" + text), std::string::npos) << o.log;
             EXPECT_GE(o.result.runTime, Setting - milliseconds(50));
             EXPECT_LT(o.result.runTime, HangBound);
             std::printf("  [%s] run %lld ms (setting %lld ms)\n", RoadName(o.road),
                         static_cast<long long>(o.result.runTime.count()), static_cast<long long>(Setting.count()));
         }},
        {"a server that never reads the request body: 504 while sending",
         [](ServerSide& side) { return std::make_unique<UnreadScene>(side); }, post(hugeBody),
         EndsWithin([&](Road road) { return timeOut(StallText(road, true)); },
                    [](Road road) { return StallText(road, true); })},
        {"the client leaves during a 50 MiB body: the copy stops at once and the server is let go",
         [&](ServerSide& side) {
             return std::make_unique<PeerScene>([&](int fd, const std::string&) {
                 const std::string block = PatternBytes(1u << 20, 24);
                 if (send(fd, bodyHead.data(), bodyHead.size(), MSG_NOSIGNAL) < 0) return;
                 // 50 MiB over about two seconds: a gateway that went on copying would take them all.
                 for (int i = 0; i < 50; ++i) {
                     for (std::size_t at = 0; at < block.size();) {
                         const ssize_t n = send(fd, block.data() + at, block.size() - at, MSG_NOSIGNAL);
                         if (n <= 0) return;
                         at += static_cast<std::size_t>(n);
                         side.bodySent += static_cast<std::size_t>(n);
                     }
                     std::this_thread::sleep_for(milliseconds(40));
                 }
             });
         },
         [](CgiRun& run, const DeployedGateway& gateway) {
             LogBeside(run, gateway);
             run.closeOutputAfter = 1u << 20;
         },
         [&](const Fault::Outcome& o) {
             EXPECT_EQ(o.result.output.rfind(bodyOutput, 0), 0u);
             EXPECT_NE(o.log.find(ReceivedError("Client closed the connection.")), std::string::npos) << o.log;
             EXPECT_LT(o.server.bodySent.load(), 50u << 20) << "the gateway took the whole body";
             EXPECT_LT(o.result.afterOutputClosed, HangBound);
             std::printf("  [%s] run ended %lld ms after the client left; server sent %zu of %u bytes\n",
                         RoadName(o.road), static_cast<long long>(o.result.afterOutputClosed.count()),
                         o.server.bodySent.load(), 50u << 20);
         }},
        {"a client that stops reading a non-blocking standard output: the run ends after the limit",
         Answer(bodyHead + eightMiB),
         [](CgiRun& run, const DeployedGateway& gateway) {
             LogBeside(run, gateway);
             run.nonBlocking = true;
             run.pauseReadingAt = 1u << 20;
             run.pauseReadingFor = 2 * Setting;
         },
         [&](const Fault::Outcome& o) {
             const std::string whole = bodyOutput + eightMiB;
             EXPECT_LT(o.result.output.size(), whole.size());
             EXPECT_TRUE(whole.compare(0, o.result.output.size(), o.result.output) == 0) << "not a prefix";
             EXPECT_NE(o.log.find(ReceivedError("Client took no byte for " + Millis(Setting) + ".")), std::string::npos)
                 << o.log;
             EXPECT_LT(o.result.runTime, HangBound);
             std::printf("  [%s] %zu bytes of %zu delivered\n", RoadName(o.road), o.result.output.size(), whole.size());
         }},
        {"non-blocking standard output read slowly: 8 MiB arrive byte for byte", Answer(bodyHead + eightMiB),
         [](CgiRun& run, const DeployedGateway&) {
             run.nonBlocking = true;
             run.readPiece = 4096;
             run.readPause = std::chrono::microseconds(20);
         },
         [&](const Fault::Outcome& o) {
             EXPECT_EQ(o.result.output.size(), bodyOutput.size() + eightMiB.size());
             EXPECT_TRUE(o.result.output == bodyOutput + eightMiB) << "the body differs";
         }},
        {"non-blocking standard input written slowly: the server gets the whole body", Answer(OkAnswer),
         [&](CgiRun& run, const DeployedGateway& gateway) {
             post(postBody)(run, gateway);
             run.nonBlocking = true;
             run.inputPiece = 4096;
             run.inputPause = std::chrono::microseconds(50);
         },
         [&](const Fault::Outcome& o) {
             EXPECT_EQ(o.result.output, OkOutput);
             const std::string request = o.scene.Request();
             EXPECT_TRUE(request.size() >= postBody.size() &&
                         request.compare(request.size() - postBody.size(), postBody.size(), postBody) == 0)
                 << "the server received " << request.size() << " bytes";
         }},
        {"a 2 MiB header part: 502, and memory stays bounded", Answer(twoMiBHeader),
         [](CgiRun& run, const DeployedGateway&) { run.measurePeakRss = true; },
         [](const Fault::Outcome& o) {
             const std::string ours = "Header part from Tessarant exceeds 1 MiB.";
             if (o.road == Road::Socket) {
                 EXPECT_EQ(o.result.output, ErrorResponse("502 Bad Gateway", ours));
             } else {
                 // libcurl 8.3 and Debian's 7.88 refuse header parts over 300 KiB
                 // themselves, before the gateway's own limit is reached.
                 const auto [head, body] = SplitCgiResponse(o.result.output);
                 EXPECT_EQ(head.rfind("Status: 502 Bad Gateway\r\n", 0), 0u) << o.result.output;
                 EXPECT_TRUE(body == ours || body.rfind("Norvale.OGC.CGI.exe caught CurlError:\r\n", 0) == 0) << body;
             }
             // A loose bound: with every copy of the header text kept, 2 MiB took over 20 MiB more.
             EXPECT_LT(o.result.peakRssKiB - o.baselineRssKiB, 12 * 1024);
             std::printf("  [%s] peak RSS %ld KiB, %ld KiB for a small answer\n", RoadName(o.road), o.result.peakRssKiB,
                         o.baselineRssKiB);
         }},
        {"a FIFO as log file: the run answers without a log", Answer(OkAnswer),
         [](CgiRun&, const DeployedGateway& gateway) {
             ASSERT_EQ(mkfifo(gateway.Folder().File("fifo.log").c_str(), 0600), 0);
             gateway.Folder().Write("wms.ini", "LOG_FILE=" + gateway.Folder().File("fifo.log") + "\n");
         },
         [](const Fault::Outcome& o) {
             EXPECT_EQ(o.result.output, OkOutput);
             EXPECT_LT(o.result.runTime, HangBound);
         }},
        {"a symbolic link as log file: the file it names gets the log", Answer(OkAnswer),
         [](CgiRun&, const DeployedGateway& gateway) {
             gateway.Folder().Write("gw.log", "");
             std::filesystem::create_symlink(gateway.Folder().File("gw.log"), gateway.Folder().File("current.log"));
             gateway.Folder().Write("wms.ini", "LOG_FILE=" + gateway.Folder().File("current.log") + "\n");
         },
         [](const Fault::Outcome& o) {
             EXPECT_EQ(o.result.output, OkOutput);
             EXPECT_NE(o.log.find("\r\nReceived from Tessarant:\r\nHTTP/1.1 200 OK\r\n"), std::string::npos) << o.log;
         }},
    };

    const Road road = GetParam();
    long baselineRssKiB = 0;
    {
        const LoopbackPeer peer(OkAnswer);
        CgiRun small;
        small.environment = RoadEnvironment(road, peer.Port(), {});
        small.measurePeakRss = true;
        baselineRssKiB = DeployedGateway().RunWith(small).peakRssKiB;
    }
    for (const Fault& fault : faults) {
        SCOPED_TRACE(std::string(RoadName(road)) + ": " + fault.name);
        std::printf("%s: %s\n", RoadName(road), fault.name);
        ServerSide side;
        const std::unique_ptr<Scene> scene = fault.server(side);
        const DeployedGateway gateway;
        CgiRun run;
        run.environment = RoadEnvironment(road, scene->Port(), {});
        run.killAfter = milliseconds(20000);
        fault.host(run, gateway);
        const CgiResult result = gateway.RunWith(run);
        scene->Finish();
        EXPECT_EQ(result.exitStatus, 0) << "killed after " << run.killAfter.count() << " ms, or failed";
        fault.check({road, result, gateway.Folder().Read("gw.log"), side, *scene, baselineRssKiB});
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoads, FaultMatrix, testing::Values(Road::Socket, Road::Managed),
                         [](const testing::TestParamInfo<Road>& info) {
                             return std::string(info.param == Road::Socket ? "SocketRoad" : "ManagedRoad");
                         });

}  // namespace
