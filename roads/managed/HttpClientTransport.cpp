#include "roads/managed/HttpClientTransport.h"

#include "roads/SocketTransport.h"

#include "log/DiagnosticLog.h"
#include "platform/Latin1.h"
#include "platform/curl/CurlClient.h"
#include "response/BodyCopy.h"
#include "response/ResponseHead.h"
#include "response/ResponseRelay.h"
#include "upstream/UpstreamHeaders.h"

#include <cstdint>
#include <optional>
#include <string>

// How the managed road sits on libcurl's easy interface:
// - session, connection and request are one easy handle; "no session" is
//   curl_easy_init failing, "no connection" and "no request" are libcurl refusing
//   the URL, credentials, method or TLS options (in practice: memory);
// - sending, answering the server's challenges, receiving the header and copying
//   the body are one curl_easy_perform. The final response's header is relayed
//   when its first body byte arrives (or after the transfer for an answer without
//   a body), so nothing reaches the client before the header is whole, and the
//   body streams through without being held;
// - a transfer that libcurl reports as failed (refused, time-out, TLS, a broken
//   answer) is a raised CurlError with libcurl's own text; "send failed" is a
//   transfer libcurl ended without a final response.
namespace {
std::optional<std::string> BytesOf(const WideText& text) {
    if (!text) return std::nullopt;
    return WideToLatin1(*text);
}

std::optional<std::string> VariableBytes(const EnvironmentBlock* environment, std::u16string_view name) {
    const auto value = LookupCgiVariable(environment, name);
    if (!value) return std::nullopt;
    return WideToLatin1(*value);
}
}  // namespace

ForwardError ForwardOverHttpClient(const RunContext& run, const GatewayRequest& request,
                                   const UpstreamRequest& upstream) {
    const bool secure = upstream.secure;
    try {
        CurlClient client;
        CurlProxySettings proxies{VariableBytes(request.environment, u"http_proxy"),
                                  VariableBytes(request.environment, u"https_proxy"),
                                  VariableBytes(request.environment, u"no_proxy")};
        if (!client.OpenSession(std::move(proxies)))
            return ForwardError{u"Unable to create internet session.\r\n", 502};

        const TimeLimits limits = RoadTimeLimits(request);
        client.SetTimeouts(limits.connect, limits.stall);

        const CurlServer server{WideToLatin1(upstream.serverHost), upstream.serverPort, BytesOf(request.userName),
                                BytesOf(request.password), request.forceAuth};
        if (!client.OpenConnection(server)) {
            return ForwardError{
                u"Unable to create http connection to \"" + MaskedUserInformation(request.serverUrl) + u"\".\r\n", 502};
        }

        const CurlRequestLine line{WideToLatin1(upstream.method), WideToLatin1(upstream.target), secure,
                                   BytesOf(request.caFile)};
        if (!client.OpenRequest(line))
            return ForwardError{u"Unable to open http request with query \"" + upstream.target + u"\".\r\n", 502};

        // The client's Authorization stays behind: libcurl answers the server's
        // challenges with the configured credentials.
        const std::u16string block = BuildUpstreamHeaders(run.log, request.environment, upstream.extraHeaders,
                                                          upstream.target, upstream.publicEndpoint, false, secure);
        client.AddHeaders(block);

        // libcurl ends the body where its framing says and decodes chunked framing
        // itself; the relay drops what no longer describes the body.
        std::uint64_t bodyBytes = 0;
        const CurlReceiver receiver{[&run](const char16_t* header) { RelayResponseHeader(run, header); },
                                    [&run, &bodyBytes](const char* bytes, std::size_t size) {
                                        bodyBytes += size;
                                        return run.output.WriteBytes(bytes, size);
                                    },
                                    LargestHeaderPart};
        const bool answered = client.Send(upstream.isPost ? &upstream.body : nullptr, receiver);
        if (client.HeaderTooLarge()) return ForwardError{HeaderPartTooLargeText, 502};
        if (!answered) {
            // Administrators who keep a log get the server's status to look up;
            // everyone else has always been told only that the send failed, and
            // scripts that watch for that text still find it.
            if (run.log.IsOpen()) {
                const long status = client.StatusCode().value_or(0);
                if (status != 0)
                    return ForwardError{u"HTTP response status " + Latin1ToWide(std::to_string(status)) + u"\r\n", 502};
            }
            return ForwardError{u"Unable to send http request to Tessarant.\r\n", 502};
        }
        // libcurl takes a close after the status line for the end of a header part
        // without fields; the header part is only whole with its blank line.
        if (!client.HeaderComplete())
            return ForwardError{u"Header part from Tessarant ended before its blank line.", 502};

        const std::optional<std::u16string> header = client.RawResponseHeader();
        if (!header) return ForwardError{u"Failed to retrieve server's HTTP headers.", 502};
        if (!client.HeaderDelivered()) RelayResponseHeader(run, header->c_str());
        // A client that went away ends the copy; that is the run's outcome then.
        const ForwardError delivered = DeliveryOutcome(run.output);
        if (delivered.Failed()) return delivered;
        if (client.BodyEndedEarly()) return BodyEndedEarly(FramingOf(upstream.method, header->c_str()), bodyBytes);
        return Succeeded();
    } catch (...) {
        return CaughtErrorText(u"Unknown error occurred.");
    }
}

Transports BothRoads() { return Transports{ForwardOverHttpClient, ForwardOverSocket}; }
