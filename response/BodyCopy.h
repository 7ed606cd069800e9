#pragma once
// Copies the server's body to the client, starting with the body bytes that came
// in with the header part.
#include "log/RunContext.h"
#include "platform/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// `buffer[bodyStart, received)` is the body received so far; the buffer is then
// reused for every further receive. A chunked body is decoded in place; the copy
// ends when the server closes (or, chunked, after the last chunk), or at the first
// write to the client that fails (run.output.Failed() tells).
void CopyBody(const RunContext& run, ByteSource& source, std::vector<std::uint8_t>& buffer, std::size_t bodyStart,
              std::size_t received, bool chunked);
