#pragma once
// Streams for driving the codec in tests: an output that records every Write and
// Close and can fail on demand, and an input that delivers its bytes a few at a time.
#include "lib/base64/Streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

class RecordingOutStream : public LibStreams::OutStream {
public:
    explicit RecordingOutStream(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~RecordingOutStream() override {
        if (destroyed_ != nullptr) *destroyed_ = true;
    }
    void Close() override { ++closeCount; }
    void Write(const void* data, std::size_t size) override {
        if (failWrites) throw std::runtime_error("output failed");
        writeSizes.push_back(size);
        text.append(static_cast<const char*>(data), size);
    }

    std::string text;
    std::vector<std::size_t> writeSizes;
    int closeCount = 0;
    bool failWrites = false;

private:
    bool* destroyed_;
};

class ChunkedInStream : public LibStreams::InStream {
public:
    ChunkedInStream(const void* data, std::size_t size, std::size_t chunk, bool* destroyed = nullptr)
        : bytes_(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size),
          chunk_(chunk),
          destroyed_(destroyed) {}
    ~ChunkedInStream() override {
        if (destroyed_ != nullptr) *destroyed_ = true;
    }
    void Close() override { ++closeCount; }
    std::size_t Read(void* buffer, std::size_t size) override {
        const std::size_t count = std::min({size, chunk_, bytes_.size() - position_});
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return count;
    }

    int closeCount = 0;

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
    std::size_t chunk_;
    bool* destroyed_;
};

// Bytes that follow no pattern a codec could get right by accident.
inline std::vector<std::uint8_t> PatternBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 0x9E3779B9u;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}
