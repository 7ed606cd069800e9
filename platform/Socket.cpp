#include "platform/Socket.h"

#include "platform/DescriptorWait.h"
#include "platform/PlatformError.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <memory>

void FileDescriptor::Reset(int fd) {
    // close() is not retried on EINTR: Linux has released the descriptor already.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {
struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

AddressList Resolve(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // No AI_ADDRCONFIG: glibc ignores loopback addresses for it, so a host with
    // only "lo" configured could not reach a server on 127.0.0.1.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return nullptr;
    return AddressList(list);
}

using Clock = std::chrono::steady_clock;

enum class Attempt { Connected, Failed, TimedOut };

// The socket is non-blocking, so connect() only starts the handshake (or is
// interrupted by a signal and goes on in the background, POSIX): its outcome is
// waited for with poll, which a deadline can bound.
Attempt ConnectTo(int fd, const addrinfo& address, std::chrono::milliseconds limit) {
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return Attempt::Connected;
    if (errno != EINPROGRESS && errno != EINTR) return Attempt::Failed;
    const Readiness ready = WaitForDescriptor(fd, POLLOUT, limit);
    if (ready == Readiness::TimedOut) return Attempt::TimedOut;
    if (ready != Readiness::Ready) return Attempt::Failed;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 ? Attempt::Connected
                                                                                      : Attempt::Failed;
}

[[noreturn]] void RaiseStall(const char* what, std::chrono::milliseconds limit) {
    throw PlatformError("SocketError", std::string(what) + std::to_string(limit.count()) + " milliseconds", 504);
}
}  // namespace

ConnectOutcome TcpConnection::Connect(const std::string& host, std::uint16_t port,
                                      std::chrono::milliseconds connectLimit) {
    socket_.Reset();
    const Clock::time_point deadline =
        connectLimit == NoTimeLimit ? Clock::time_point::max() : Clock::now() + connectLimit;
    const AddressList addresses = Resolve(host, port);
    if (!addresses) return ConnectOutcome::NotConnected;
    bool anySocket = false;
    bool timedOut = false;
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        std::chrono::milliseconds allowed = NoTimeLimit;
        if (connectLimit != NoTimeLimit) {
            allowed = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (allowed.count() <= 0) return ConnectOutcome::TimedOut;
            // An address that does not answer must not use up the time of those after
            // it: each but the last gets half of what is left, as curl does.
            if (address->ai_next) allowed = (allowed + std::chrono::milliseconds(1)) / 2;
        }
        FileDescriptor fd(
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol));
        if (!fd.IsOpen()) continue;
        anySocket = true;
        const Attempt attempt = ConnectTo(fd.Get(), *address, allowed);
        timedOut = attempt == Attempt::TimedOut;
        if (attempt != Attempt::Connected) continue;
        // Request and answer, each written at once: waiting for Nagle's ACK of a
        // short last segment would only add a round trip (curl disables it too).
        const int on = 1;
        ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        socket_ = std::move(fd);
        return ConnectOutcome::Connected;
    }
    if (timedOut) return ConnectOutcome::TimedOut;
    return anySocket ? ConnectOutcome::NotConnected : ConnectOutcome::NoSocket;
}

bool TcpConnection::SendAll(const void* data, std::size_t size, bool moreFollows) {
    const char* bytes = static_cast<const char*>(data);
    // MSG_NOSIGNAL: a server that has closed must not kill the process with SIGPIPE.
    const int flags = MSG_NOSIGNAL | (moreFollows ? MSG_MORE : 0);
    while (size > 0) {
        const ssize_t sent = ::send(socket_.Get(), bytes, size, flags);
        if (sent >= 0) {
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const Readiness room = WaitForDescriptor(socket_.Get(), POLLOUT, stallLimit_);
        if (room == Readiness::Ready) continue;
        if (room == Readiness::Failed) return false;
        // A server that answers before it has read the whole request (a 413) may
        // stop reading: the answer waiting is what the client gets.
        if (WaitForDescriptor(socket_.Get(), POLLIN, std::chrono::milliseconds(0)) == Readiness::Ready) return false;
        RaiseStall("Timed out sending to socket: no byte taken for ", stallLimit_);
    }
    return true;
}

std::ptrdiff_t TcpConnection::Receive(void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t received = ::recv(socket_.Get(), buffer, size, 0);
        if (received >= 0) return received;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        const Readiness data = WaitForDescriptor(socket_.Get(), POLLIN, stallLimit_);
        if (data == Readiness::TimedOut) RaiseStall("Timed out receiving from socket: no byte for ", stallLimit_);
        if (data == Readiness::Failed) return -1;
    }
}
