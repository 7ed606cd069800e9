#pragma once
// Base64 (RFC 4648) on the LibStreams interfaces: the streaming Encoder and Decoder,
// and entry points for the common cases. Encoded text has CR LF after every 72
// characters unless NoLineBreaks is given.
#include "lib/base64/Base64Flags.h"
#include "lib/base64/Decoder.h"
#include "lib/base64/Encoder.h"
#include "lib/base64/Streams.h"
#include "lib/base64/SyntaxException.h"
#include "lib/base64/TextWriters.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LibBase64 {

// The encode entry points append the text of `size` bytes (nothing is emptied
// first). Exceptions of the output pass to the caller.
void EncodeToString(std::string& out, const void* data, std::size_t size, std::uint32_t flags);
void EncodeToWideString(std::u16string& out, const void* data, std::size_t size, std::uint32_t flags);
// Closes `output` at the end but does not destroy it.
void EncodeToStream(LibStreams::OutStream& output, const void* data, std::size_t size, std::uint32_t flags);
void EncodeToWideWriter(IWideTextWriter& writer, const void* data, std::size_t size, std::uint32_t flags);

// The decode entry points append the decoded bytes to `array` (not emptied first)
// and return true, or false for malformed text or any other failure, after which
// the array's content means nothing.
bool DecodeString(std::vector<std::uint8_t>& array, const char* text, std::size_t length, std::uint32_t flags);
bool DecodeWideString(std::vector<std::uint8_t>& array, const char16_t* text, std::size_t count, std::uint32_t flags);
bool DecodeStream(std::vector<std::uint8_t>& array, LibStreams::InStream& source, std::uint32_t flags);

}  // namespace LibBase64
