/*
 * Reads copy straight from the caller's memory and advance a cursor. A null data pointer gives an
 * empty stream.
 */
#include "lib/base64/MemoryInStream.h"

#include <algorithm>
#include <cstring>

namespace LibStreams {

MemoryInStream::MemoryInStream(const void* data, std::size_t size)
    : next_(static_cast<const std::uint8_t*>(data)), remaining_(data != nullptr ? size : 0) {}

void MemoryInStream::Close() {
    next_ = nullptr;
    remaining_ = 0;
}

std::size_t MemoryInStream::Read(void* buffer, std::size_t size) {
    // After Close, remaining_ is 0, so every read returns 0.
    const std::size_t count = std::min(size, remaining_);
    if (count == 0 || buffer == nullptr) return 0;
    std::memcpy(buffer, next_, count);
    next_ += count;
    remaining_ -= count;
    return count;
}

}  // namespace LibStreams
