#include "platform/Socket.h"

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A connect() interrupted by a signal goes on in the background (POSIX); calling
// it again would fail with EALREADY, so wait for its outcome instead.
bool ConnectTo(int fd, const addrinfo& address) {
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return true;
    if (errno != EINTR) return false;
    pollfd waiting{fd, POLLOUT, 0};
    while (::poll(&waiting, 1, -1) < 0)
        if (errno != EINTR) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}
}  // namespace

ConnectOutcome TcpConnection::Connect(const std::string& host, std::uint16_t port) {
    socket_.Reset();
    const AddressList addresses = Resolve(host, port);
    if (!addresses) return ConnectOutcome::NotConnected;
    bool anySocket = false;
    for (const addrinfo* address = addresses.get(); address; address = address->ai_next) {
        FileDescriptor fd(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
        if (!fd.IsOpen()) continue;
        anySocket = true;
        if (!ConnectTo(fd.Get(), *address)) continue;
        // Request and answer, each written at once: waiting for Nagle's ACK of a
        // short last segment would only add a round trip (curl disables it too).
        const int on = 1;
        ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        socket_ = std::move(fd);
        return ConnectOutcome::Connected;
    }
    return anySocket ? ConnectOutcome::NotConnected : ConnectOutcome::NoSocket;
}

bool TcpConnection::SendAll(const void* data, std::size_t size, bool moreFollows) {
    const char* bytes = static_cast<const char*>(data);
    // MSG_NOSIGNAL: a server that has closed must not kill the process with SIGPIPE.
    const int flags = MSG_NOSIGNAL | (moreFollows ? MSG_MORE : 0);
    while (size > 0) {
        const ssize_t sent = ::send(socket_.Get(), bytes, size, flags);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::ptrdiff_t TcpConnection::Receive(void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t received = ::recv(socket_.Get(), buffer, size, 0);
        if (received >= 0) return received;
        if (errno != EINTR) return -1;
    }
}
