/*
 * Decodes base64 text pulled from a source stream. Read refills a 256-byte input buffer, and
 * TakeCharacter assembles each 8- or 16-bit character from it. Feed classifies the character and
 * packs its six bits into the current group. HandOut then copies the group's decoded bytes to the
 * caller before the next character is fed. A group resets only after all of its bytes have been
 * handed out, so a short caller buffer leaves the rest for the next Read.
 */
#include "lib/base64/Decoder.h"

#include "lib/base64/Base64Alphabet.h"
#include "lib/base64/MemoryInStream.h"
#include "lib/base64/SyntaxException.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

namespace LibBase64 {

namespace {

// 16-bit text is read from memory as little-endian units.
static_assert(std::endian::native == std::endian::little, "16-bit text in memory must be little-endian");

}  // namespace

// With OwnsStream, the unique_ptr holds the same pointer that source_ uses, so Close both closes
// and destroys the source.
Decoder::Decoder(LibStreams::InStream* source, std::uint32_t flags) : source_(source), flags_(flags) {
    if (flags & OwnsStream) ownedSource_.reset(source);
}

Decoder::Decoder(const char* text, std::uint32_t flags)
    : Decoder(text, text != nullptr ? std::char_traits<char>::length(text) : 0, flags) {}

// The memory stream is always owned and WideChars is cleared, so 8-bit text is read one byte per
// character whatever flags the caller passed.
Decoder::Decoder(const char* text, std::size_t length, std::uint32_t flags)
    : Decoder(new LibStreams::MemoryInStream(text, length), (flags & ~WideChars) | OwnsStream | CallerStream) {}

Decoder::Decoder(const char16_t* text, std::uint32_t flags)
    : Decoder(text, text != nullptr ? std::char_traits<char16_t>::length(text) : 0, flags) {}

// count is in units, so the stream covers twice as many bytes.
Decoder::Decoder(const char16_t* text, std::size_t count, std::uint32_t flags)
    : Decoder(new LibStreams::MemoryInStream(text, count * sizeof(char16_t)),
              flags | WideChars | OwnsStream | CallerStream) {}

Decoder::~Decoder() {
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; an explicit Close reports the failure.
    }
}

void Decoder::Close() {
    if (source_ == nullptr) return;
    // source_ is cleared and ownership moves into a local before the source's Close. If that Close
    // throws, the decoder still ends closed and an owned source is destroyed on unwind.
    LibStreams::InStream& source = *std::exchange(source_, nullptr);
    const std::unique_ptr<LibStreams::InStream> owned = std::move(ownedSource_);
    source.Close();
}

void Decoder::Refill() {
    // In 16-bit mode a unit may straddle two reads: its first byte moves to the front.
    std::size_t kept = 0;
    // Refill runs only when less than one unit is left, so unread_ here is 0 or, in 16-bit mode,
    // 1.
    if (unread_ > 0) {
        input_[0] = input_[readPosition_];
        kept = unread_;
    }
    const std::size_t received = source_->Read(input_ + kept, InputBufferSize - kept);
    readPosition_ = 0;
    unread_ = kept + received;
    // A read of 0 bytes marks the end, and Read stops refilling after it.
    if (received == 0) sourceEnded_ = true;
}

char32_t Decoder::TakeCharacter() {
    char32_t character = input_[readPosition_];
    // Low byte first: the bytes 0x41 0x00 give U+0041.
    if (IsWide()) character |= static_cast<char32_t>(input_[readPosition_ + 1]) << 8;
    readPosition_ += UnitSize();
    unread_ -= UnitSize();
    return character;
}

void Decoder::CompleteGroup(int byteCount) {
    decoded_[0] = static_cast<std::uint8_t>(groupBits_ >> 16);
    decoded_[1] = static_cast<std::uint8_t>(groupBits_ >> 8);
    decoded_[2] = static_cast<std::uint8_t>(groupBits_);
    groupBytes_ = byteCount;
    nextByte_ = 0;
}

void Decoder::Feed(char32_t character) {
    const Internal::ClassTable& classes = (flags_ & UrlSafe) ? Internal::UrlSafeClasses : Internal::StandardClasses;
    std::uint8_t kind = Internal::InvalidClass;
    // Characters 0 to 255 go through the table. Above that, only the wide white-space set is
    // skipped and anything else is invalid.
    if (character < classes.size())
        kind = classes[character];
    else if (Internal::IsWideWhiteSpace(character))
        kind = Internal::WhiteSpaceClass;

    switch (kind) {
        case Internal::WhiteSpaceClass: return;
        case Internal::InvalidClass: throw SyntaxException();
        case Internal::PaddingClass:
            // "=" stands only for the third and fourth character of a group.
            if (values_ < 2 || paddings_ >= 2) throw SyntaxException();
            // The group completes with values_ - 1 bytes once characters and padding add up to
            // four. Two characters plus two "=" give one byte; three plus one give two.
            if (++paddings_ + values_ == 4) CompleteGroup(values_ - 1);
            return;
        default:
            // An alphabet character after "=" is accepted only once that group has been handed out
            // and reset to zero padding.
            if (paddings_ > 0) throw SyntaxException();
            // The first character fills bits 23 to 18 and the fourth fills bits 5 to 0. For values
            // 19, 22 and 4 the bits are 0x4D6100, so a following "=" yields the bytes 0x4D and
            // 0x61.
            groupBits_ |= static_cast<std::uint32_t>(kind) << (18 - 6 * values_);
            if (++values_ == 4) CompleteGroup(3);
            return;
    }
}

void Decoder::FinishLastGroup() {
    // Half a 16-bit unit, or a single character, cannot end base64 text; two or
    // three characters give one or two bytes, with or without their padding.
    if (unread_ != 0 || values_ == 1) throw SyntaxException();
    // A group already completed by its padding is not completed again.
    if (values_ > 1 && groupBytes_ == 0) CompleteGroup(values_ - 1);
}

std::size_t Decoder::HandOut(std::uint8_t* buffer, std::size_t room) {
    // There is nothing to hand out until a group is complete.
    if (groupBytes_ == 0) return 0;
    const std::size_t count = std::min(room, static_cast<std::size_t>(groupBytes_ - nextByte_));
    std::memcpy(buffer, decoded_ + nextByte_, count);
    nextByte_ += static_cast<int>(count);
    // Only when the last byte is taken does the group reset, which lets Feed start the next one.
    if (nextByte_ == groupBytes_) {
        nextByte_ = values_ = paddings_ = groupBytes_ = 0;
        groupBits_ = 0;
    }
    return count;
}

std::size_t Decoder::Read(void* buffer, std::size_t size) {
    if (source_ == nullptr || buffer == nullptr || size == 0) return 0;
    const auto bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t written = HandOut(bytes, size);

    while (written < size) {
        // A half 16-bit unit waits here for Refill to add its second byte.
        if (unread_ < UnitSize()) {
            if (sourceEnded_) break;
            Refill();
            continue;
        }
        // HandOut runs after every character, so at most one completed group is ever buffered.
        while (written < size && unread_ >= UnitSize()) {
            Feed(TakeCharacter());
            written += HandOut(bytes + written, size - written);
        }
    }

    // This is reached once the source has ended: the tail is checked and its bytes flushed, and
    // later calls return 0.
    if (written < size && sourceEnded_) {
        FinishLastGroup();
        written += HandOut(bytes + written, size - written);
    }
    return written;
}

}  // namespace LibBase64
