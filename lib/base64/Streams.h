#pragma once
// The byte stream interfaces that the base64 codec reads from and writes to.
#include <cstddef>
#include <exception>

namespace LibStreams {

class OutStream {
public:
    virtual ~OutStream() = default;
    // Finishes the stream and releases what it writes to.
    virtual void Close() = 0;
    virtual void Write(const void* data, std::size_t size) = 0;
};

class InStream {
public:
    virtual ~InStream() = default;
    virtual void Close() = 0;
    // Fills at most `size` bytes of `buffer`; returns how many, 0 at the end of the input.
    virtual std::size_t Read(void* buffer, std::size_t size) = 0;
};

// Stream failures carry no text: the exception's type is the whole report.
class Exception : public std::exception {
public:
    const char* what() const noexcept override { return "LibStreams::Exception"; }
};

// Writing to a stream that has been closed.
class StreamNotOpenException : public Exception {
public:
    const char* what() const noexcept override { return "LibStreams::StreamNotOpenException"; }
};

}  // namespace LibStreams
