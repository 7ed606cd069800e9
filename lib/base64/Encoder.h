#pragma once
// Streaming base64 encoder (RFC 4648): an output stream that turns the bytes written
// to it into base64 text on another output stream. Unless NoLineBreaks is given, a
// CR LF follows every 72 characters.
#include "lib/base64/Base64Flags.h"
#include "lib/base64/Streams.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace LibBase64 {

class Encoder : public LibStreams::OutStream {
public:
    // Writes to `output`; with OwnsStream the encoder destroys it when it closes.
    Encoder(LibStreams::OutStream* output, std::uint32_t flags);
    // Appends 8-bit text to `text` (WideChars cleared).
    Encoder(std::string& text, std::uint32_t flags);
    // Appends 16-bit text to `text` (WideChars set).
    Encoder(std::u16string& text, std::uint32_t flags);
    // Closes; an exception from that close is not passed on.
    ~Encoder() override;

    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Writes the last group with its padding and the due line break, closes the
    // output stream and detaches from it. A second Close does nothing.
    void Close() override;
    // Throws LibStreams::StreamNotOpenException after Close.
    void Write(const void* data, std::size_t size) override;

private:
    class TextBatch;
    void PutGroup(TextBatch& batch, const std::uint8_t* bytes);
    void PutLineBreakIfDue(TextBatch& batch);
    bool BreaksLines() const { return (flags_ & NoLineBreaks) == 0; }

    LibStreams::OutStream* output_;
    std::unique_ptr<LibStreams::OutStream> ownedOutput_;
    std::uint32_t column_ = 0;
    std::uint32_t flags_;
    std::uint32_t pendingCount_ = 0;
    std::uint8_t pending_[3] = {};
};

}  // namespace LibBase64
