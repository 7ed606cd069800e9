#pragma once
// Standard output, the CGI response. The header part and the body go through this
// one path, in order. Text is written by the Latin-1 rule (one byte per unit);
// body bytes are written unchanged and at once, so a body streams to the client.
#include "platform/DescriptorWait.h"

#include <unistd.h>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

// Where the response goes when it is not a descriptor: a persistent program's
// request stream.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Hands over every byte; false when the client is there for no more.
    virtual bool Write(const char* data, std::size_t size) = 0;
};

class Output {
public:
    // Why the client can be reached no more.
    enum class Failure {
        None,
        Closed,    // the descriptor is closed or the reader has gone (EPIPE...)
        TimedOut,  // a non-blocking descriptor took no byte for the stall limit
    };

    // The response goes to `fd`; tests pass a string that collects it instead.
    explicit Output(int fd = STDOUT_FILENO) : fd_(fd) {}
    explicit Output(std::string* sink) : sink_(sink) {}
    explicit Output(OutputSink& sink) : streamSink_(&sink) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Not every host hands over a blocking descriptor: a write that would block
    // waits for room, for at most this long without a byte taken.
    void SetStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }
    std::chrono::milliseconds StallLimit() const { return stallLimit_; }

    void WriteText(std::u16string_view text);  // held until bytes follow or Flush
    // Both false once a write has failed: nothing written after that reaches the
    // client, so the caller stops producing.
    bool WriteBytes(const void* data, std::size_t size);  // flushes pending text first
    bool Flush();
    // True once anything of the response has been handed over: from then on the
    // client has (or will have) a header part, and an error response would corrupt it.
    bool Started() const { return started_; }
    Failure Failed() const { return failure_; }

private:
    bool WriteAll(const char* data, std::size_t size);

    int fd_ = -1;
    std::string* sink_ = nullptr;
    OutputSink* streamSink_ = nullptr;
    std::string pendingText_;
    bool started_ = false;
    Failure failure_ = Failure::None;
    std::chrono::milliseconds stallLimit_ = NoTimeLimit;
};
