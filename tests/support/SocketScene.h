#pragma once
// The pieces shared by the tests of the plain-HTTP road: the gateway deployed under
// a service name in a scratch folder, the environment a web server gives it, peers
// that answer in small pieces, and reference values computed outside the gateway.
#include "support/CgiProcess.h"
#include "support/LoopbackPeer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The gateway symlinked as `serviceFile` (wms.cgi...) in a scratch folder, so that
// a settings file can sit beside it.
class DeployedGateway {
public:
    explicit DeployedGateway(const std::string& serviceFile = "wms.cgi");
    const TempDir& Folder() const { return folder_; }
    CgiResult Run(const std::vector<std::string>& environment, const std::string& input = "") const;
    // `run` with its program, argv[0] and working directory set to this deployment.
    CgiResult Run(CgiRun run) const;

private:
    TempDir folder_;
    std::string link_;
};

// What a web server sets for a GET of /cgi-bin/wms.cgi?SERVICE=WMS&REQUEST=GetCapabilities
// from a viewer that sent Accept, Connection, Host, Keep-Alive and User-Agent.
std::vector<std::string> TypicalEnvironment(std::uint16_t serverPort);
// `environment` with every entry named like one of `replacements` replaced (in
// place), the others appended; a replacement "NAME" without "=" removes NAME.
std::vector<std::string> With(std::vector<std::string> environment, const std::vector<std::string>& replacements);

// "Status: <status>\r\nContent-Type: text/plain\r\nContent-Length: <n>\r\n\r\n<text>"
std::string ErrorResponse(const std::string& status, const std::string& text);

// A handler that answers with `response` in pieces of 1, 2, 3... `largestPiece`
// bytes in turn, each sent on its own, so that the gateway sees lines and chunks
// cut at many places.
LoopbackPeer::Handler AnswerInPieces(std::string response, std::size_t largestPiece);

// Chunked transfer coding of `chunks` (RFC 9112, section 7.1), each with its size
// in lower-case hex, then `ending` (the last chunk, trailers and the final CRLF).
std::string Chunked(const std::vector<std::string>& chunks, const std::string& ending = "0\r\n\r\n");

// Reference values from the openssl command-line tool, not from the gateway's code.
std::string OpensslBase64(std::string_view bytes);
std::string OpensslMd5Base64(std::string_view bytes);

// `size` bytes of a fixed pseudo-random sequence (every byte value occurs).
std::string PatternBytes(std::size_t size, std::uint32_t seed = 1);

// True when no connection reached `peer` before this call: a probe connection sent
// now must be the first request the peer records.
bool PeerSawNothingBefore(const LoopbackPeer& peer);
