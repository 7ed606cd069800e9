#pragma once
// Streaming base64 decoder (RFC 4648): an input stream that reads base64 text from
// another input stream and yields the bytes. Tab, CR, LF and space between
// characters are skipped; padding may be left out at the end; padded groups may
// follow one another. Malformed text raises SyntaxException from Read.
#include "lib/base64/Base64Flags.h"
#include "lib/base64/Streams.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace LibBase64 {

class Decoder : public LibStreams::InStream {
public:
    // Reads from `source`; with OwnsStream the decoder destroys it when it closes.
    Decoder(LibStreams::InStream* source, std::uint32_t flags);
    // 8-bit text, NUL-terminated or of `length` bytes. Not copied: the caller keeps
    // it alive while the decoder reads.
    Decoder(const char* text, std::uint32_t flags);
    Decoder(const char* text, std::size_t length, std::uint32_t flags);
    // 16-bit text, NUL-terminated or of `count` units. Not copied.
    Decoder(const char16_t* text, std::uint32_t flags);
    Decoder(const char16_t* text, std::size_t count, std::uint32_t flags);
    // Closes; an exception from that close is not passed on.
    ~Decoder() override;

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Closes the source and detaches from it. A second Close does nothing.
    void Close() override;
    // Returns fewer bytes than asked only at the end of the text; 0 after Close.
    std::size_t Read(void* buffer, std::size_t size) override;

private:
    static constexpr std::size_t InputBufferSize = 256;

    bool IsWide() const { return (flags_ & WideChars) != 0; }
    std::size_t UnitSize() const { return IsWide() ? 2 : 1; }
    void Refill();
    char32_t TakeCharacter();
    void Feed(char32_t character);
    void CompleteGroup(int byteCount);
    void FinishLastGroup();
    std::size_t HandOut(std::uint8_t* buffer, std::size_t room);

    LibStreams::InStream* source_;
    std::unique_ptr<LibStreams::InStream> ownedSource_;
    std::uint8_t input_[InputBufferSize];
    std::size_t unread_ = 0;
    std::size_t readPosition_ = 0;
    bool sourceEnded_ = false;
    std::uint32_t flags_;

    // The group of up to four characters being decoded.
    int nextByte_ = 0;    // next decoded byte to hand out
    int values_ = 0;      // alphabet characters seen, 0 to 4
    int paddings_ = 0;    // "=" seen, 0 to 2
    int groupBytes_ = 0;  // decoded bytes once the group is complete, else 0
    std::uint32_t groupBits_ = 0;
    std::uint8_t decoded_[3] = {};
};

}  // namespace LibBase64
