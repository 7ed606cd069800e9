#pragma once
// A read-only input stream over memory that the caller keeps alive; nothing is copied.
#include "lib/base64/Streams.h"

#include <cstddef>
#include <cstdint>

namespace LibStreams {

class MemoryInStream : public InStream {
public:
    MemoryInStream(const void* data, std::size_t size);

    // Detaches the stream from the memory; later reads return 0.
    void Close() override;
    std::size_t Read(void* buffer, std::size_t size) override;

private:
    const std::uint8_t* next_;
    std::size_t remaining_;
};

}  // namespace LibStreams
