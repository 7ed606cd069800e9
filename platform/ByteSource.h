#pragma once
#include <cstddef>

// Where the server's answer comes from: a socket in a run, bytes in memory in a test.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The count received (at least 1), 0 once the peer has closed, -1 on error. A
    // source with a time limit raises PlatformError (status 504) when it runs out.
    virtual std::ptrdiff_t Receive(void* buffer, std::size_t size) = 0;
};
