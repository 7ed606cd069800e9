/*
 * Each entry point wraps one Encoder or Decoder around a stream that either lives on the stack or
 * belongs to the caller. For that reason every entry point strips OwnsStream, and each sets or
 * clears WideChars to match its text side.
 */
#include "lib/base64/Base64.h"
#include "lib/base64/MemoryInStream.h"

#include <exception>

namespace LibBase64 {

namespace {

void EncodeThrough(LibStreams::OutStream& output, const void* data, std::size_t size, std::uint32_t flags) {
    // The encoder does not own the output here. If Write throws, the destructor closes the encoder
    // and swallows any second failure.
    Encoder encoder(&output, flags);
    encoder.Write(data, size);
    encoder.Close();
}

}  // namespace

void EncodeToString(std::string& out, const void* data, std::size_t size, std::uint32_t flags) {
    Internal::AStringWriterA writer(&out);
    EncodeThrough(writer, data, size, flags & ~(OwnsStream | WideChars));
}

void EncodeToWideString(std::u16string& out, const void* data, std::size_t size, std::uint32_t flags) {
    Internal::AStringWriterW writer(&out);
    EncodeThrough(writer, data, size, (flags & ~OwnsStream) | WideChars);
}

void EncodeToStream(LibStreams::OutStream& output, const void* data, std::size_t size, std::uint32_t flags) {
    EncodeThrough(output, data, size, (flags & ~OwnsStream) | CallerStream);
}

void EncodeToWideWriter(IWideTextWriter& writer, const void* data, std::size_t size, std::uint32_t flags) {
    Internal::AWriterWriter output(&writer);
    EncodeThrough(output, data, size, (flags & ~OwnsStream) | WideChars);
}

bool DecodeStream(std::vector<std::uint8_t>& array, LibStreams::InStream& source, std::uint32_t flags) {
    try {
        // Any std::exception from the decoder or the source, SyntaxException included, ends in
        // false. Bytes appended before the failure stay in the array.
        Decoder decoder(&source, (flags & ~OwnsStream) | CallerStream);
        std::uint8_t chunk[4096];
        // Read returns a short count only at the end of the text, so a return of 0 ends the loop.
        while (const std::size_t received = decoder.Read(chunk, sizeof(chunk)))
            array.insert(array.end(), chunk, chunk + received);
        decoder.Close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool DecodeString(std::vector<std::uint8_t>& array, const char* text, std::size_t length, std::uint32_t flags) {
    LibStreams::MemoryInStream memory(text, length);
    return DecodeStream(array, memory, flags & ~WideChars);
}

bool DecodeWideString(std::vector<std::uint8_t>& array, const char16_t* text, std::size_t count, std::uint32_t flags) {
    // count units make twice as many bytes.
    LibStreams::MemoryInStream memory(text, count * sizeof(char16_t));
    return DecodeStream(array, memory, flags | WideChars);
}

}  // namespace LibBase64
