#include "roads/SocketTransport.h"

#include "platform/Latin1.h"
#include "platform/Socket.h"
#include "platform/TextRules.h"
#include "response/BodyCopy.h"
#include "response/ResponseHead.h"
#include "response/ResponseRelay.h"
#include "upstream/SocketRequest.h"
#include "upstream/UpstreamHeaders.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {
constexpr std::size_t InitialBufferSize = 16384;

// Everything after the connection is made; the caller's handler catches what it raises.
ForwardError Exchange(const RunContext& run, const GatewayRequest& request, const UpstreamRequest& upstream,
                      TcpConnection& connection, std::span<const std::uint8_t> proofConstant) {
    const std::u16string block =
        BuildUpstreamHeaders(run.log, request.environment, upstream.extraHeaders, upstream.target,
                             upstream.publicEndpoint, true, false, proofConstant, ServerAuthority(upstream));
    const std::string head = RequestHead(upstream, block);
    // A failed send is not reported here: the server may have answered already
    // (a 413 before reading the body), and the receive below tells the rest.
    const bool streamed = upstream.isPost && upstream.streamedBody && upstream.streamedLength > 0;
    const bool bodyFollows = streamed || (upstream.isPost && !upstream.body.empty());
    if (connection.SendAll(head.data(), head.size(), bodyFollows) && bodyFollows) {
        if (!streamed) {
            connection.SendAll(upstream.body.data(), upstream.body.size());
        } else if (auto incomplete =
                       CopyStreamedBody(upstream, [&connection](const std::uint8_t* data, std::size_t size) {
                           return connection.SendAll(data, size);
                       })) {
            // The server has an incomplete request and gets no more: the connection
            // closes without the missing bytes, so it discards it.
            return *incomplete;
        }
    }

    // One buffer for the header part and then for the body: no allocation per block.
    std::vector<std::uint8_t> buffer(InitialBufferSize);
    std::size_t received = 0;
    const ReceivedHeaderPart headerPart = ReceiveHeaderPart(connection, buffer, received);
    if (headerPart.outcome == ReceivedHeaderPart::Outcome::TooLarge) return ForwardError{HeaderPartTooLargeText, 502};
    if (headerPart.outcome != ReceivedHeaderPart::Outcome::Whole)
        return ForwardError{u"Failed to receive from socket.", 502};
    const std::size_t headerEnd = headerPart.end;

    const std::u16string headerText = ResponseHeaderText(std::span(buffer.data(), headerEnd));
    // A chunked body reaches the web server decoded: a CGI response carries no
    // transfer coding of the server's (RFC 3875, section 6.3.4).
    const BodyFraming framing = FramingOf(upstream.method, headerText.c_str());
    RelayResponseHeader(run, headerText.c_str());
    const ForwardError copied = CopyBody(run, connection, buffer, headerEnd, received, framing);
    // A client that went away ends the copy; that is the run's outcome then.
    const ForwardError delivered = DeliveryOutcome(run.output);
    return delivered.Failed() ? delivered : copied;
}
}  // namespace

// This road's own error texts end without a line break, unlike the dispatcher's:
// they have always read so, and monitoring that matches the bodies of 502
// answers relies on the exact text.
ForwardError ForwardOverSocket(const RunContext& run, const GatewayRequest& request, const UpstreamRequest& upstream) {
    try {
        // A Digest header forwarded without the server's proof constant could only
        // be refused by the server; say what is missing instead.
        std::vector<std::uint8_t> proofConstant;
        if (ForwardsDigestAuthorization(request.environment)) {
            std::optional<std::vector<std::uint8_t>> decoded = DecodedProofConstant(request.proofConstant);
            if (!decoded)
                return ForwardError{
                    u"Digest authorization needs the xcga proof constant: ZEP_PROOF_CONSTANT is "
                    u"missing or is not base64 of 23 bytes.\r\n",
                    500};
            proofConstant = std::move(*decoded);
        }

        const TimeLimits limits = RoadTimeLimits(request);
        TcpConnection connection(limits.stall);
        switch (connection.Connect(WideToLatin1(upstream.serverHost), upstream.serverPort, limits.connect)) {
            case ConnectOutcome::Connected: break;
            case ConnectOutcome::NoSocket: return ForwardError{u"Failed to create socket", 502};
            case ConnectOutcome::NotConnected: return ForwardError{u"Failed to connect to server socket", 502};
            case ConnectOutcome::TimedOut:
                return ForwardError{u"Timed out connecting to server socket: no connection within " +
                                        DecimalText(static_cast<unsigned long long>(limits.connect.count())) +
                                        u" milliseconds",
                                    504};
        }
        return Exchange(run, request, upstream, connection, proofConstant);
    } catch (...) {
        return CaughtErrorText(u"Unknown exception caught.");
    }
}
