#include "forward/SocketTransport.h"

#include "forward/ChunkedDecoder.h"
#include "forward/ProofAttribute.h"
#include "forward/ResponseRelay.h"
#include "forward/UpstreamHeaders.h"
#include "gateway/DiagnosticLog.h"
#include "lib/base64/Base64.h"
#include "lib/text/TextConv.h"
#include "platform/AsciiCase.h"
#include "platform/Socket.h"
#include "platform/StdOutput.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {
constexpr std::size_t InitialBufferSize = 16384;
constexpr std::size_t MinimumFreeBytes = 1024;
// The header phase counts its bytes in a signed 32-bit value; a header part that
// would need more is treated as exhausted memory.
constexpr std::size_t LargestHeaderBuffer = std::size_t{1} << 30;

bool IsWhiteSpace(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Whether the header block will add the proof attribute to a client header.
bool ForwardsDigestAuthorization(const EnvironmentBlock* environment) {
    if (!environment) return false;
    return std::any_of(environment->begin(), environment->end(), [](const std::u16string& entry) {
        const std::optional<ClientHeader> header = ClientHeaderFromEntry(entry);
        return header && IsDigestAuthorization(*header);
    });
}

std::optional<std::vector<std::uint8_t>> DecodedProofConstant(const WideText& text) {
    if (!text) return std::nullopt;
    std::string base64;
    LibTextConv::WideToAnsi(base64, text->data(), text->size());
    std::vector<std::uint8_t> bytes;
    if (!LibBase64::DecodeString(bytes, base64.data(), base64.size(), 0) || bytes.size() != ProofConstantSize)
        return std::nullopt;
    return bytes;
}

// The server learns from "Connection: close" that the end of its answer is the end
// of the connection (RFC 9112, section 9.6). It goes before the Host line, or last.
std::u16string RequestText(const GatewayRequest& request, const std::u16string& block) {
    std::u16string text = request.requestMethod + u" " + request.target + u" HTTP/1.1\r\n";
    std::size_t hostLine = std::u16string::npos;
    for (std::size_t lineStart = 0; lineStart < block.size();) {
        if (std::u16string_view(block).substr(lineStart).starts_with(u"Host:")) {
            hostLine = lineStart;
            break;
        }
        const std::size_t lineEnd = block.find(u"\r\n", lineStart);
        if (lineEnd == std::u16string::npos) break;
        lineStart = lineEnd + 2;
    }
    if (hostLine == std::u16string::npos) {
        text += block;
        text += u"Connection: Close\r\n";
    } else {
        text.append(block, 0, hostLine);
        text += u"Connection: Close\r\n";
        text.append(block, hostLine);
    }
    text += u"\r\n";
    return text;
}

// The status code of a status line, or -1 when it has none where the relay
// expects it (after "HTTP/1.1" and white space).
int StatusCode(const std::uint8_t* line, std::size_t length) {
    std::size_t at = length < 8 ? length : 8;
    while (at < length && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (length - at < 3) return -1;
    int code = 0;
    for (std::size_t i = at; i < at + 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return -1;
        code = code * 10 + (line[i] - '0');
    }
    if (length - at > 3 && line[at + 3] != ' ' && line[at + 3] != '\t' && line[at + 3] != '\r') return -1;
    return code;
}

// 1xx answers other than 101 precede the final answer to the same request
// (RFC 9110, section 15.2); a CGI response cannot carry them.
bool IsInterim(const std::uint8_t* head, std::size_t headLength) {
    const void* lineEnd = std::memchr(head, '\n', headLength);
    const std::size_t length = lineEnd ? static_cast<const std::uint8_t*>(lineEnd) - head : headLength;
    const int code = StatusCode(head, length);
    return code >= 100 && code <= 199 && code != 101;
}

// The header lines' Transfer-Encoding values make one list in order (RFC 9110,
// section 5.3); the body is chunked when its last coding is (RFC 9112, section 6.3).
bool LastCodingIsChunked(const std::u16string& headerText) {
    std::u16string_view lastCoding;
    std::size_t lineStart = headerText.find(u'\0');  // the status line is no header line
    while (lineStart != std::u16string::npos && ++lineStart < headerText.size()) {
        const std::size_t lineEnd = headerText.find(u'\0', lineStart);
        const std::u16string_view line = std::u16string_view(headerText).substr(
            lineStart, (lineEnd == std::u16string::npos ? headerText.size() : lineEnd) - lineStart);
        if (line.empty()) break;
        const std::size_t colon = line.find(u':');
        if (colon != std::u16string_view::npos && EqualsIgnoringAsciiCase(line.substr(0, colon), u"Transfer-Encoding")) {
            std::u16string_view value = line.substr(colon + 1);
            while (!value.empty()) {
                const std::size_t comma = value.find(u',');
                const std::u16string_view element = Trimmed(value.substr(0, comma));
                if (!element.empty()) lastCoding = element;  // empty list elements do not count
                value = comma == std::u16string_view::npos ? std::u16string_view() : value.substr(comma + 1);
            }
        }
        lineStart = lineEnd;
    }
    return EqualsIgnoringAsciiCase(lastCoding, u"chunked");
}

// Receives until the blank line that ends the final answer's header part and
// returns the offset just after it, or 0 when the connection ends first. Interim
// answers are dropped from the buffer on the way.
std::size_t ReceiveHeaderPart(TcpConnection& connection, std::vector<std::uint8_t>& buffer, std::size_t& received) {
    std::size_t lineStart = 0;
    for (;;) {
        std::size_t headerEnd = 0;
        // A NUL ends the look-up, so a header part holding one never completes.
        while (headerEnd == 0 && lineStart < received) {
            const std::uint8_t* from = buffer.data() + lineStart;
            const void* found = std::memchr(from, '\n', received - lineStart);
            if (!found) break;
            const std::size_t lineFeed = static_cast<const std::uint8_t*>(found) - buffer.data();
            const std::size_t lineLength = lineFeed - lineStart;
            if (std::memchr(from, '\0', lineLength)) break;
            if (lineLength == 0 || (lineLength == 1 && buffer[lineStart] == '\r')) headerEnd = lineFeed + 1;
            lineStart = lineFeed + 1;
        }
        if (headerEnd != 0) {
            if (!IsInterim(buffer.data(), headerEnd)) return headerEnd;
            // The final answer follows; part of it may have come in the same receive.
            std::memmove(buffer.data(), buffer.data() + headerEnd, received - headerEnd);
            received -= headerEnd;
            lineStart = 0;
            continue;
        }
        if (buffer.size() - received < MinimumFreeBytes) {
            if (buffer.size() >= LargestHeaderBuffer) throw std::bad_alloc();
            buffer.resize(buffer.size() * 2);
        }
        const std::ptrdiff_t count = connection.Receive(buffer.data() + received, buffer.size() - received);
        if (count <= 0) return 0;
        received += static_cast<std::size_t>(count);
    }
}

// The relay's form: each line end (LF, and a CR just before it) becomes one NUL.
std::u16string ResponseHeaderText(const std::vector<std::uint8_t>& buffer, std::size_t headerEnd) {
    std::string bytes;
    bytes.reserve(headerEnd);
    for (std::size_t i = 0; i < headerEnd; ++i) {
        if (buffer[i] != '\n') bytes.push_back(static_cast<char>(buffer[i]));
        else if (!bytes.empty() && bytes.back() == '\r') bytes.back() = '\0';
        else bytes.push_back('\0');
    }
    std::u16string text;
    LibTextConv::AnsiToWide(text, bytes.data(), bytes.size());
    return text;
}

// The body ends when the server closes (or the connection fails: nothing can be
// told to the client any more).
void CopyBody(TcpConnection& connection, std::vector<std::uint8_t>& buffer, std::size_t bodyStart,
              std::size_t received) {
    if (received > bodyStart) WriteOutputBytes(buffer.data() + bodyStart, received - bodyStart);
    else FlushOutput();
    for (;;) {
        const std::ptrdiff_t count = connection.Receive(buffer.data(), buffer.size());
        if (count <= 0) return;
        WriteOutputBytes(buffer.data(), static_cast<std::size_t>(count));
    }
}

void CopyChunkedBody(TcpConnection& connection, std::vector<std::uint8_t>& buffer, std::size_t bodyStart,
                     std::size_t received) {
    ChunkedDecoder decoder;
    const std::size_t decoded = decoder.Feed(buffer.data() + bodyStart, received - bodyStart);
    if (decoded > 0) WriteOutputBytes(buffer.data() + bodyStart, decoded);
    else FlushOutput();
    while (!decoder.Finished()) {
        const std::ptrdiff_t count = connection.Receive(buffer.data(), buffer.size());
        if (count <= 0) break;
        const std::size_t data = decoder.Feed(buffer.data(), static_cast<std::size_t>(count));
        if (data > 0) WriteOutputBytes(buffer.data(), data);
    }
    // The client already has the header part and part of the body: only the log can tell.
    if (decoder.Malformed()) LogWrite(u"\r\nMalformed chunked body from Tessarant.\r\n");
}

// Everything after the connection is made; the caller's handler catches what it raises.
ForwardError Exchange(const GatewayRequest& request, TcpConnection& connection,
                      std::span<const std::uint8_t> proofConstant) {
    const std::u16string block = BuildUpstreamHeaders(request.environment, request.extraHeaders, request.target,
                                                      request.publicEndpoint, true, false, proofConstant);
    const std::u16string text = RequestText(request, block);
    std::string requestBytes;
    LibTextConv::WideToAnsi(requestBytes, text.data(), text.size());
    // A failed send is not reported here: the server may have answered already
    // (a 413 before reading the body), and the receive below tells the rest.
    const bool bodyFollows = request.isPost && !request.body.empty();
    if (connection.SendAll(requestBytes.data(), requestBytes.size(), bodyFollows) && bodyFollows)
        connection.SendAll(request.body.data(), request.body.size());

    // One buffer for the header part and then for the body: no allocation per block.
    std::vector<std::uint8_t> buffer(InitialBufferSize);
    std::size_t received = 0;
    const std::size_t headerEnd = ReceiveHeaderPart(connection, buffer, received);
    if (headerEnd == 0) return ForwardError{u"Failed to receive from socket.", 502};

    const std::u16string headerText = ResponseHeaderText(buffer, headerEnd);
    // A CGI response must not carry a transfer coding of the server's (RFC 3875,
    // section 6.3.4): chunked bodies reach the web server decoded.
    const bool chunked = LastCodingIsChunked(headerText);
    RelayResponseHeader(headerText.c_str(), chunked);
    if (chunked) CopyChunkedBody(connection, buffer, headerEnd, received);
    else CopyBody(connection, buffer, headerEnd, received);
    return Succeeded();
}
}  // namespace

ForwardError ForwardOverSocket(const GatewayRequest& request) {
    try {
        // A Digest header forwarded without the server's proof constant could only
        // be refused by the server; say what is missing instead.
        std::vector<std::uint8_t> proofConstant;
        if (ForwardsDigestAuthorization(request.environment)) {
            std::optional<std::vector<std::uint8_t>> decoded = DecodedProofConstant(request.proofConstant);
            if (!decoded)
                return ForwardError{u"Digest authorization needs the xcga proof constant: ZEP_PROOF_CONSTANT is "
                                    u"missing or is not base64 of 23 bytes.\r\n",
                                    500};
            proofConstant = std::move(*decoded);
        }

        TcpConnection connection;
        std::string host;
        LibTextConv::WideToAnsi(host, request.serverHost.data(), request.serverHost.size());
        switch (connection.Connect(host, request.serverPort)) {
            case ConnectOutcome::Connected: break;
            case ConnectOutcome::NoSocket: return ForwardError{u"Failed to create socket", 502};
            case ConnectOutcome::NotConnected: return ForwardError{u"Failed to connect to server socket", 502};
        }
        return Exchange(request, connection, proofConstant);
    } catch (...) {
        return CaughtErrorText(u"Unknown exception caught.");
    }
}
