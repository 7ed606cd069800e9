#pragma once
// Copies the server's body to the client, starting with the body bytes that came
// in with the header part.
#include "log/RunContext.h"
#include "platform/ByteSource.h"
#include "request/ForwardError.h"
#include "response/ResponseHead.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// `buffer[bodyStart, received)` is the body received so far; the buffer is then
// reused for every further receive. The copy ends where `framing` says: after the
// announced length (bytes beyond it are not the body), after the last chunk (a
// chunked body is decoded in place), at once for a body-less answer, or when the
// server closes; or at the first write to the client that fails
// (run.output.Failed() tells). A body that ends early gives its received-error
// text; what reached the client is then an exact prefix of the body.
ForwardError CopyBody(const RunContext& run, ByteSource& source, std::vector<std::uint8_t>& buffer,
                      std::size_t bodyStart, std::size_t received, const BodyFraming& framing);

// The received-error text of a body that ended after `received` bytes (decoded
// bytes, for a chunked body) without what `framing` announced.
ForwardError BodyEndedEarly(const BodyFraming& framing, std::uint64_t received);
