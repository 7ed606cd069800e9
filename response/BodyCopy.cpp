/*
 * Copies the server's response body to the client after the header part, in one of four ways:
 * nothing, a fixed length, a chunked body decoded in place, or everything until the server closes.
 * Each way first writes the body bytes already in `buffer` between `bodyStart` and `received`, or
 * flushes the output when there are none, so the header part reaches the client at once. After
 * that, the whole buffer is reused for each further receive. A client write that fails ends the
 * copy as a success, while a server that stops too soon gives a 502 from BodyEndedEarly.
 */
#include "response/BodyCopy.h"

#include "platform/TextRules.h"
#include "response/ChunkedDecoder.h"

#include <algorithm>

namespace {
// The body ends when the server closes (or the connection fails: nothing can be
// told to the client any more), or at the first write the client does not take.
void CopyUntilClose(Output& output, ByteSource& source, std::vector<std::uint8_t>& buffer, std::size_t bodyStart,
                    std::size_t received) {
    // With no body bytes yet, the flush still pushes the already written header part out before
    // the loop waits on the server.
    const bool written =
        received > bodyStart ? output.WriteBytes(buffer.data() + bodyStart, received - bodyStart) : output.Flush();
    if (!written) return;
    for (;;) {
        const std::ptrdiff_t count = source.Receive(buffer.data(), buffer.size());
        // Zero or a negative count both end the body here; a close is the only end this framing
        // has, so neither is reported.
        if (count <= 0) return;
        if (!output.WriteBytes(buffer.data(), static_cast<std::size_t>(count))) return;
    }
}

// The body ends after `length` bytes, whether the server then closes or keeps the
// connection for another request.
ForwardError CopyLength(Output& output, ByteSource& source, std::vector<std::uint8_t>& buffer, std::size_t bodyStart,
                        std::size_t received, std::uint64_t length) {
    // Bytes past the announced length are dropped: with bodyStart 200, received 1000 and length
    // 500, copied is 500 and the last 300 bytes are never sent.
    std::uint64_t copied = std::min<std::uint64_t>(received - bodyStart, length);
    const bool written =
        copied > 0 ? output.WriteBytes(buffer.data() + bodyStart, static_cast<std::size_t>(copied)) : output.Flush();
    if (!written) return Succeeded();
    while (copied < length) {
        // Asking for no more than what is left keeps bytes of a following response on a kept-alive
        // connection out of this body.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - copied));
        const std::ptrdiff_t count = source.Receive(buffer.data(), wanted);
        if (count <= 0) return BodyEndedEarly(BodyFraming{BodyFraming::Kind::Length, length}, copied);
        if (!output.WriteBytes(buffer.data(), static_cast<std::size_t>(count))) return Succeeded();
        copied += static_cast<std::uint64_t>(count);
    }
    return Succeeded();
}

ForwardError CopyChunked(const RunContext& run, ByteSource& source, std::vector<std::uint8_t>& buffer,
                         std::size_t bodyStart, std::size_t received) {
    ChunkedDecoder decoder;
    std::uint64_t decodedTotal = 0;
    // Feed moves the chunk data down to buffer+bodyStart, so `decoded` bytes from there are the
    // plain body.
    const std::size_t decoded = decoder.Feed(buffer.data() + bodyStart, received - bodyStart);
    const bool written = decoded > 0 ? run.output.WriteBytes(buffer.data() + bodyStart, decoded) : run.output.Flush();
    if (!written) return Succeeded();
    decodedTotal += decoded;
    while (!decoder.Finished()) {
        const std::ptrdiff_t count = source.Receive(buffer.data(), buffer.size());
        // The total counts decoded data bytes, not raw chunked bytes, as the BodyEndedEarly text
        // expects.
        if (count <= 0) return BodyEndedEarly(BodyFraming{BodyFraming::Kind::Chunked, 0}, decodedTotal);
        const std::size_t data = decoder.Feed(buffer.data(), static_cast<std::size_t>(count));
        // Data lies at the buffer's start after the in-place decode, whatever framing bytes were
        // around it.
        if (data > 0 && !run.output.WriteBytes(buffer.data(), data)) return Succeeded();
        decodedTotal += data;
    }
    // The client already has the header part and part of the body: only the log can tell.
    if (decoder.Malformed()) run.log.Write(u"\r\nMalformed chunked body from Tessarant.\r\n");
    return Succeeded();
}
}  // namespace

ForwardError CopyBody(const RunContext& run, ByteSource& source, std::vector<std::uint8_t>& buffer,
                      std::size_t bodyStart, std::size_t received, const BodyFraming& framing) {
    switch (framing.kind) {
        case BodyFraming::Kind::None:
            // Whatever came after the header part belongs to no body (RFC 9112, section 6.3).
            run.output.Flush();
            return Succeeded();
        case BodyFraming::Kind::Chunked: return CopyChunked(run, source, buffer, bodyStart, received);
        case BodyFraming::Kind::Length:
            return CopyLength(run.output, source, buffer, bodyStart, received, framing.length);
        // UntilClose leaves the switch, and the copy after it runs to the server's close.
        case BodyFraming::Kind::UntilClose: break;
    }
    CopyUntilClose(run.output, source, buffer, bodyStart, received);
    return Succeeded();
}

ForwardError BodyEndedEarly(const BodyFraming& framing, std::uint64_t received) {
    if (framing.kind == BodyFraming::Kind::Chunked)
        return ForwardError{u"Chunked body from Tessarant ended before its last chunk.", 502};
    if (framing.kind == BodyFraming::Kind::Length)
        return ForwardError{u"Body from Tessarant ended after " + DecimalText(received) + u" of " +
                                DecimalText(framing.length) + u" bytes.",
                            502};
    return ForwardError{u"Body from Tessarant ended early.", 502};
}
