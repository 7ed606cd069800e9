#pragma once
// Output streams that deliver the encoder's text to a string or to a wide-text
// writer. Each holds a pointer to its target, which it does not own; Close does
// nothing.
#include "lib/base64/Streams.h"

#include <cstddef>
#include <string>

namespace LibBase64 {

// A caller's sink for 16-bit text.
class IWideTextWriter {
public:
    virtual ~IWideTextWriter() = default;
    virtual void Write(const char16_t* text, std::size_t count) = 0;
};

namespace Internal {

// Appends the bytes to a byte string.
class AStringWriterA : public LibStreams::OutStream {
public:
    explicit AStringWriterA(std::string* target) : target_(target) {}
    void Close() override {}
    void Write(const void* data, std::size_t size) override;

private:
    std::string* target_;
};

// Appends size / 2 units, each from two little-endian bytes, to a wide string.
class AStringWriterW : public LibStreams::OutStream {
public:
    explicit AStringWriterW(std::u16string* target) : target_(target) {}
    void Close() override {}
    void Write(const void* data, std::size_t size) override;

private:
    std::u16string* target_;
};

// Passes size / 2 units, each from two little-endian bytes, to a wide-text writer.
class AWriterWriter : public LibStreams::OutStream {
public:
    explicit AWriterWriter(IWideTextWriter* target) : target_(target) {}
    void Close() override {}
    void Write(const void* data, std::size_t size) override;

private:
    IWideTextWriter* target_;
};

}  // namespace Internal
}  // namespace LibBase64
