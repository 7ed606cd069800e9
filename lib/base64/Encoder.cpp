/*
 * Encodes bytes into base64 text, however the writes split them. Write keeps up to two leftover
 * bytes in pending_ between calls and sends each full three-byte group through a TextBatch, which
 * buffers the characters and writes them out in large chunks. Close encodes the leftover bytes
 * with their padding. column_ counts characters on the current line across Writes. A CR LF is
 * written before any group that would follow the 72nd character, and also at Close when the line
 * is full.
 */
#include "lib/base64/Encoder.h"

#include "lib/base64/Base64Alphabet.h"
#include "lib/base64/TextWriters.h"

#include <utility>

namespace LibBase64 {

namespace {

// Not 76 (MIME): lines of 72 characters, as PEM and our peers write them.
constexpr std::uint32_t LineLength = 72;

}  // namespace

// Collects text characters and passes them to the output in batches of at most
// 4096 bytes, one Write each, rather than one Write per group.
class Encoder::TextBatch {
public:
    TextBatch(LibStreams::OutStream& output, std::uint32_t flags)
        : output_(output),
          alphabet_((flags & UrlSafe) ? Internal::UrlSafeAlphabet : Internal::StandardAlphabet),
          wide_((flags & WideChars) != 0) {}

    void Put(char character) {
        const std::size_t width = wide_ ? 2 : 1;
        // Flushing before a unit that would not fit keeps each 16-bit unit whole within one Write.
        // In 16-bit mode a batch holds 2048 characters.
        if (used_ + width > sizeof(buffer_)) Flush();
        buffer_[used_++] = static_cast<std::uint8_t>(character);
        if (wide_) buffer_[used_++] = 0;  // little-endian high byte of the 16-bit unit
    }

    // The mask keeps the index within the 64-entry alphabet.
    void PutValue(unsigned value) { Put(alphabet_[value & 0x3F]); }

    void Flush() {
        if (used_ == 0) return;
        // used_ is reset before the Write, so an output that throws leaves the batch empty.
        const std::size_t size = std::exchange(used_, 0);
        output_.Write(buffer_, size);
    }

private:
    LibStreams::OutStream& output_;
    const char* alphabet_;
    bool wide_;
    std::size_t used_ = 0;
    std::uint8_t buffer_[4096];
};

Encoder::Encoder(LibStreams::OutStream* output, std::uint32_t flags) : output_(output), flags_(flags) {
    if (flags & OwnsStream) ownedOutput_.reset(output);
}

// The string writer is always owned, so Close destroys it. The caller's string must outlive the
// encoder.
Encoder::Encoder(std::string& text, std::uint32_t flags)
    : Encoder(new Internal::AStringWriterA(&text), (flags & ~WideChars) | OwnsStream) {}

Encoder::Encoder(std::u16string& text, std::uint32_t flags)
    : Encoder(new Internal::AStringWriterW(&text), flags | WideChars | OwnsStream) {}

Encoder::~Encoder() {
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; an explicit Close reports the failure.
    }
}

void Encoder::PutLineBreakIfDue(TextBatch& batch) {
    // With NoLineBreaks, column_ never grows, so no break is ever written.
    if (BreaksLines() && column_ >= LineLength) {
        batch.Put('\r');
        batch.Put('\n');
        column_ = 0;
    }
}

void Encoder::PutGroup(TextBatch& batch, const std::uint8_t* bytes) {
    PutLineBreakIfDue(batch);
    batch.PutValue(bytes[0] >> 2);
    // Three bytes split into four 6-bit values: the bytes 0x4D 0x61 0x6E give 19, 22, 5 and 46.
    batch.PutValue(((bytes[0] & 3) << 4) | (bytes[1] >> 4));
    batch.PutValue(((bytes[1] & 0xF) << 2) | (bytes[2] >> 6));
    batch.PutValue(bytes[2] & 0x3F);
    if (BreaksLines()) column_ += 4;
}

void Encoder::Write(const void* data, std::size_t size) {
    if (output_ == nullptr) throw LibStreams::StreamNotOpenException();
    if (size == 0) return;
    auto bytes = static_cast<const std::uint8_t*>(data);
    TextBatch batch(*output_, flags_);

    // Bytes left over from the previous Write are completed first, so groups are cut from the
    // whole byte sequence rather than from each call's data.
    if (pendingCount_ > 0) {
        while (pendingCount_ < 3 && size > 0) {
            pending_[pendingCount_++] = *bytes++;
            --size;
        }
        // If there is still not a full group, the bytes wait in pending_.
        if (pendingCount_ < 3) return;
        PutGroup(batch, pending_);
        pendingCount_ = 0;
        batch.Flush();
    }

    for (; size >= 3; bytes += 3, size -= 3)
        PutGroup(batch, bytes);
    batch.Flush();

    // At most two bytes remain at this point.
    while (size > 0) {
        pending_[pendingCount_++] = *bytes++;
        --size;
    }
}

void Encoder::Close() {
    if (output_ == nullptr) return;
    // Detached first: whatever the output throws, the encoder ends closed and an
    // owned output is destroyed.
    LibStreams::OutStream& output = *std::exchange(output_, nullptr);
    const std::unique_ptr<LibStreams::OutStream> owned = std::move(ownedOutput_);

    // A full line with no leftover bytes still gets its CR LF: 54 bytes give 72 characters and end
    // with CR LF.
    if (pendingCount_ > 0 || column_ >= LineLength) {
        TextBatch batch(output, flags_);
        PutLineBreakIfDue(batch);
        if (pendingCount_ > 0) {
            const std::uint8_t b0 = pending_[0];
            // A missing second byte counts as zero. One byte gives two characters and two bytes
            // give three, before padding.
            const std::uint8_t b1 = pendingCount_ == 2 ? pending_[1] : 0;
            batch.PutValue(b0 >> 2);
            batch.PutValue(((b0 & 3) << 4) | (b1 >> 4));
            std::uint32_t characters = 2;
            if (pendingCount_ == 2) {
                batch.PutValue((b1 & 0xF) << 2);
                ++characters;
            }
            if ((flags_ & NoPadding) == 0) {
                for (; characters < 4; ++characters)
                    batch.Put('=');
            }
            if (BreaksLines()) column_ += characters;
            pendingCount_ = 0;
            // The last line gets a CR LF here only if the final group filled it to 72 characters.
            PutLineBreakIfDue(batch);
        }
        batch.Flush();
    }
    // The output is closed only after the last text has been flushed to it.
    output.Close();
}

}  // namespace LibBase64
