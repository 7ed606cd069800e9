/*
 * Runs a loopback TCP listener served by one background thread. Serve accepts one connection at a
 * time, reads one HTTP request with ReadRequest and records its bytes under the mutex. It then
 * wakes any waiter, lets the handler answer on the socket, and closes the socket. Request blocks
 * on the condition variable until the n-th request arrives. The destructor sets stopping_ and
 * shuts the listening socket so the blocked accept returns, then joins the thread. Free functions
 * listen on a kernel-chosen port, yield a port with no listener, and check with a probe that a
 * peer saw no earlier request.
 */
#include "support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {
// 127.0.0.1:`port`; port 0 lets bind choose one.
}  // namespace

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Binding port 0 makes the kernel pick a free port, which getsockname then reads back into `port`.
int ListenOnLoopback(std::uint16_t& port, int backlog) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // If bind, listen or getsockname fails, the socket is closed before throwing.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

namespace {

// The value of header `name` in a header part, "" when missing.
std::string HeaderValue(const std::string& head, const char* name) {
    const std::size_t nameLength = std::strlen(name);
    // The search starts after the request line, so the request line is never taken for a header.
    std::size_t start = head.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        const std::size_t end = head.find("\r\n", start);
        // A blank line, or a line with no CRLF, ends the header part.
        if (end == std::string::npos || end == start) break;
        // The name is matched without case and must be followed at once by ':'. "Content-Length:"
        // matches, "Content-Length-X:" does not. Leading spaces of the value are dropped; trailing
        // ones are kept.
        if (end - start > nameLength && head[start + nameLength] == ':' &&
            strncasecmp(head.c_str() + start, name, nameLength) == 0) {
            std::size_t value = start + nameLength + 1;
            while (value < end && head[value] == ' ')
                ++value;
            return head.substr(value, end - value);
        }
        start = end;
    }
    return "";
}

// Reads more bytes into `data`; false at end of input, on error or after 10 s of silence.
bool ReadMore(int fd, std::string& data) {
    pollfd waiting{fd, POLLIN, 0};
    // The 10 s limit applies to each read on its own, not to the whole request.
    if (poll(&waiting, 1, 10000) <= 0) return false;
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    return true;
}
}  // namespace

std::string LoopbackPeer::ReadRequest(int fd) {
    std::string data;
    std::size_t headEnd;
    // If the peer stops before the blank line, the partial bytes are returned as the request.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
        if (!ReadMore(fd, data)) return data;
    // headEnd now points at the first byte of the body.
    headEnd += 4;
    const std::string head = data.substr(0, headEnd);
    if (strcasecmp(HeaderValue(head, "Transfer-Encoding").c_str(), "chunked") == 0) {
        // The search starts 2 bytes back so a last chunk right at the body start is found, with
        // the blank line's CRLF as its prefix. It only ends on a last chunk followed directly by
        // CRLF, so trailers keep it reading until the peer goes quiet.
        while (data.find("\r\n0\r\n\r\n", headEnd - 2) == std::string::npos)
            if (!ReadMore(fd, data)) break;
        return data;
    }
    const std::string length = HeaderValue(head, "Content-Length");
    // With no Content-Length the body counts as empty. A 40-byte head with "12" waits for 52
    // bytes.
    const std::size_t total = headEnd + (length.empty() ? 0 : std::stoul(length));
    while (data.size() < total)
        if (!ReadMore(fd, data)) break;
    return data;
}

void LoopbackPeer::SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            // An interrupted send is retried. Any other failure, or a zero return, gives up
            // silently.
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

LoopbackPeer::LoopbackPeer(std::string response)
    : LoopbackPeer(Handler([response](int fd, const std::string&) { SendAll(fd, response); })) {}

LoopbackPeer::LoopbackPeer(Handler handler) : handler_(std::move(handler)) {
    // The port is bound before the thread starts, so Port is valid when the constructor returns.
    listenFd_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Serve(); });
}

LoopbackPeer::~LoopbackPeer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex because Serve reads it there after accept fails.
        stopping_ = true;
    }
    // Shutdown makes the blocked accept fail so Serve can return. Joining before close keeps the
    // thread from using a closed descriptor.
    shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    close(listenFd_);
}

void LoopbackPeer::Serve() {
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            std::lock_guard lock(mutex_);
            // Only an interrupted accept is retried while not stopping. Any other failure ends
            // serving.
            if (stopping_ || errno != EINTR) return;
            continue;
        }
        // The handler runs outside the lock, so it may call Request or RequestCount itself.
        std::string request = ReadRequest(fd);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        arrived_.notify_all();
        handler_(fd, request);
        close(fd);
    }
}

std::string LoopbackPeer::Request(std::size_t n) const {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. Request(1) waits until two requests are
    // recorded and gives "" if they are not there within 10 s.
    arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() > n; });
    return requests_.size() > n ? requests_[n] : "";
}

std::size_t LoopbackPeer::RequestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::uint16_t RefusedPort() {
    std::uint16_t port = 0;
    // The port was just free and is now unbound, so connecting to it is refused.
    close(ListenOnLoopback(port));
    return port;
}

bool PeerSawNothingBefore(const LoopbackPeer& peer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address = Loopback(peer.Port());
    const std::string probe = "PROBE / HTTP/1.1\r\n\r\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("cannot reach the peer");
    }
    LoopbackPeer::SendAll(fd, probe);
    // Half-closing tells the peer nothing more follows the probe.
    shutdown(fd, SHUT_WR);
    // If an earlier connection had been recorded, index 0 holds that request and the comparison
    // fails.
    const bool first = peer.Request(0) == probe;
    close(fd);
    return first;
}
