/*
 * Adapters turn the encoder's byte output into text appends. 8-bit output goes to a std::string
 * unchanged. 16-bit output is rebuilt into char16_t units and passed on in chunks held on the
 * stack.
 */
#include "lib/base64/TextWriters.h"

#include <cstdint>

namespace LibBase64::Internal {

namespace {

// The encoder's 16-bit text comes as little-endian byte pairs; they are assembled
// into units whatever the machine's byte order.
template <typename Append>
void ForEachLittleEndianChunk(const void* data, std::size_t size, Append append) {
    // An odd trailing byte is dropped: 7 bytes give 3 units.
    const std::size_t count = size / 2;
    if (count == 0) return;
    const auto bytes = static_cast<const std::uint8_t*>(data);
    constexpr std::size_t ChunkUnits = 256;
    char16_t chunk[ChunkUnits];
    for (std::size_t done = 0; done < count;) {
        // Each append call gets at most 256 units, so 600 units go out as 256, 256 and 88.
        const std::size_t units = count - done < ChunkUnits ? count - done : ChunkUnits;
        for (std::size_t i = 0; i < units; ++i)
            chunk[i] = static_cast<char16_t>(bytes[2 * (done + i)] | (bytes[2 * (done + i) + 1] << 8));
        append(chunk, units);
        done += units;
    }
}

}  // namespace

void AStringWriterA::Write(const void* data, std::size_t size) {
    if (size != 0) target_->append(static_cast<const char*>(data), size);
}

void AStringWriterW::Write(const void* data, std::size_t size) {
    ForEachLittleEndianChunk(data, size,
                             [this](const char16_t* units, std::size_t count) { target_->append(units, count); });
}

void AWriterWriter::Write(const void* data, std::size_t size) {
    ForEachLittleEndianChunk(data, size,
                             [this](const char16_t* units, std::size_t count) { target_->Write(units, count); });
}

}  // namespace LibBase64::Internal
