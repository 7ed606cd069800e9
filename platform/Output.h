#pragma once
// Standard output, the CGI response. The header part and the body go through this
// one path, in order. Text is written by the Latin-1 rule (one byte per unit);
// body bytes are written unchanged and at once, so a body streams to the client.
#include <cstddef>
#include <string>
#include <string_view>
#include <unistd.h>

// Where the response goes when it is not a descriptor: a persistent program's
// request stream.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Hands over every byte, or as many as the client is still there for.
    virtual void Write(const char* data, std::size_t size) = 0;
};

class Output {
public:
    // The response goes to `fd`; tests pass a string that collects it instead.
    explicit Output(int fd = STDOUT_FILENO) : fd_(fd) {}
    explicit Output(std::string* sink) : sink_(sink) {}
    explicit Output(OutputSink& sink) : streamSink_(&sink) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void WriteText(std::u16string_view text);            // held until bytes follow or Flush
    void WriteBytes(const void* data, std::size_t size);  // flushes pending text first
    void Flush();
    // True once anything of the response has been handed over: from then on the
    // client has (or will have) a header part, and an error response would corrupt it.
    bool Started() const { return started_; }

private:
    void WriteAll(const char* data, std::size_t size);

    int fd_ = -1;
    std::string* sink_ = nullptr;
    OutputSink* streamSink_ = nullptr;
    std::string pendingText_;
    bool started_ = false;
};
