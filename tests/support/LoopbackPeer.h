#pragma once
// A map server stand-in on 127.0.0.1: it records the exact bytes of each request
// it receives and answers with scripted bytes, or lets a test drive the socket.
#include <netinet/in.h>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// 127.0.0.1 at `port`, as a socket address.
sockaddr_in Loopback(std::uint16_t port);
// A socket listening on 127.0.0.1 at a free port, which `port` receives; throws
// when none can be had. A backlog of 0 makes a queue that one connection fills.
int ListenOnLoopback(std::uint16_t& port, int backlog = 16);

class LoopbackPeer {
public:
    // Called once the request (headers and any Content-Length or chunked body) has
    // been read; the connection is closed when it returns.
    using Handler = std::function<void(int fd, const std::string& request)>;

    // Answers every request with `response` and closes ("" closes at once).
    explicit LoopbackPeer(std::string response);
    explicit LoopbackPeer(Handler handler);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    // The n-th request received; waits up to 10 s for it, "" when none came.
    std::string Request(std::size_t n = 0) const;
    std::size_t RequestCount() const;

    static void SendAll(int fd, std::string_view bytes);
    // Reads one request: headers, then a Content-Length or chunked body.
    static std::string ReadRequest(int fd);

private:
    void Serve();

    Handler handler_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    bool stopping_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nobody listens on.
std::uint16_t RefusedPort();

// True when no connection reached `peer` before this call: a probe connection sent
// now must be the first request the peer records.
bool PeerSawNothingBefore(const LoopbackPeer& peer);
