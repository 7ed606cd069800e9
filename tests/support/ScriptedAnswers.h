#pragma once
// What a loopback peer answers in place of the map server.
#include "support/LoopbackPeer.h"

#include <cstddef>
#include <string>
#include <vector>

// A short 200 answer, and the CGI response the gateway makes of it.
extern const std::string OkAnswer;
extern const std::string OkOutput;

// A handler that answers with `response` in pieces of 1, 2, 3... `largestPiece`
// bytes in turn, each sent on its own, so that the gateway sees lines and chunks
// cut at many places.
LoopbackPeer::Handler AnswerInPieces(std::string response, std::size_t largestPiece);

// Chunked transfer coding of `chunks` (RFC 9112, section 7.1), each with its size
// in lower-case hex, then `ending` (the last chunk, trailers and the final CRLF).
std::string Chunked(const std::vector<std::string>& chunks, const std::string& ending = "0\r\n\r\n");
