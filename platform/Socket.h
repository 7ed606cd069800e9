#pragma once
// A thin POSIX layer for one outgoing TCP connection. Every operation blocks for
// as long as the kernel's own waits last: the gateway sets no time-outs of its own
// on this road.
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
};

class TcpConnection : public ByteSource {
public:
    // `host` is a name or a numeric address without URL brackets. Every address
    // that the resolver gives is tried in its order (RFC 6724 sorting by glibc).
    ConnectOutcome Connect(const std::string& host, std::uint16_t port);

    // Sends every byte unless the connection fails; false then. `moreFollows` holds
    // the bytes back briefly so that a request head and its body share segments.
    bool SendAll(const void* data, std::size_t size, bool moreFollows = false);

    // The count received (at least 1), 0 once the peer has closed, -1 on error.
    std::ptrdiff_t Receive(void* buffer, std::size_t size) override;

private:
    FileDescriptor socket_;
};
