#include "response/BodyCopy.h"

#include "response/ChunkedDecoder.h"

namespace {
// The body ends when the server closes (or the connection fails: nothing can be
// told to the client any more), or at the first write the client does not take.
void CopyPlainBody(Output& output, ByteSource& source, std::vector<std::uint8_t>& buffer, std::size_t bodyStart,
                   std::size_t received) {
    const bool written =
        received > bodyStart ? output.WriteBytes(buffer.data() + bodyStart, received - bodyStart) : output.Flush();
    if (!written) return;
    for (;;) {
        const std::ptrdiff_t count = source.Receive(buffer.data(), buffer.size());
        if (count <= 0) return;
        if (!output.WriteBytes(buffer.data(), static_cast<std::size_t>(count))) return;
    }
}

void CopyChunkedBody(const RunContext& run, ByteSource& source, std::vector<std::uint8_t>& buffer,
                     std::size_t bodyStart, std::size_t received) {
    ChunkedDecoder decoder;
    const std::size_t decoded = decoder.Feed(buffer.data() + bodyStart, received - bodyStart);
    const bool written = decoded > 0 ? run.output.WriteBytes(buffer.data() + bodyStart, decoded) : run.output.Flush();
    if (!written) return;
    while (!decoder.Finished()) {
        const std::ptrdiff_t count = source.Receive(buffer.data(), buffer.size());
        if (count <= 0) break;
        const std::size_t data = decoder.Feed(buffer.data(), static_cast<std::size_t>(count));
        if (data > 0 && !run.output.WriteBytes(buffer.data(), data)) return;
    }
    // The client already has the header part and part of the body: only the log can tell.
    if (decoder.Malformed()) run.log.Write(u"\r\nMalformed chunked body from Tessarant.\r\n");
}
}  // namespace

void CopyBody(const RunContext& run, ByteSource& source, std::vector<std::uint8_t>& buffer, std::size_t bodyStart,
              std::size_t received, bool chunked) {
    if (chunked) CopyChunkedBody(run, source, buffer, bodyStart, received);
    else CopyPlainBody(run.output, source, buffer, bodyStart, received);
}
