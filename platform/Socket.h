#pragma once
// A thin POSIX layer for one outgoing TCP connection, with time limits of its own:
// a deadline for the connection, and a stall limit for every wait on a byte to
// send or receive, so a server that stops answering cannot hold the run forever.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ByteSource.h"

// Owns one file descriptor and closes it on every path.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

enum class ConnectOutcome {
    Connected,
    NoSocket,      // no address of the host gave a socket at all
    NotConnected,  // the name did not resolve, or every address refused or failed
    TimedOut,      // the connect limit ran out while an address was still being tried
};

class TcpConnection : public ByteSource {
public:
    // `stallLimit`: the longest wait for the next byte to go out or come in.
    explicit TcpConnection(std::chrono::milliseconds stallLimit) : stallLimit_(stallLimit) {}

    // `host` is a name or a numeric address without URL brackets. Every address
    // that the resolver gives is tried in its order (RFC 6724 sorting by glibc),
    // all of them within `connectLimit`.
    ConnectOutcome Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds connectLimit);

    // Sends every byte unless the connection fails; false then, and also when the
    // server stops taking bytes but has sent something (an early answer tells the
    // rest). Raises PlatformError("SocketError", ..., 504) when no byte moved
    // either way for the stall limit. `moreFollows` holds the bytes back briefly
    // so that a request head and its body share segments.
    bool SendAll(const void* data, std::size_t size, bool moreFollows = false);

    // The count received (at least 1), 0 once the peer has closed, -1 on error.
    // Raises PlatformError("SocketError", ..., 504) when no byte came for the stall limit.
    std::ptrdiff_t Receive(void* buffer, std::size_t size) override;

private:
    FileDescriptor socket_;
    std::chrono::milliseconds stallLimit_;
};
