/*
 * Holds what the loopback peer answers in place of the map server. OkAnswer is a short HTTP 200
 * answer, and OkOutput is the CGI response made from it. AnswerInPieces builds a handler that
 * trickles a response out in small pieces. Chunked builds a chunked body from a list of chunks.
 */
#include "support/ScriptedAnswers.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

const std::string OkAnswer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
const std::string OkOutput = "Status: 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";

LoopbackPeer::Handler AnswerInPieces(std::string response, std::size_t largestPiece) {
    return [response = std::move(response), largestPiece](int fd, const std::string&) {
        const int on = 1;
        // Turns off Nagle's delay, so each small piece leaves at once instead of joining the next
        // one.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::size_t piece = 1;
        // Sizes repeat 1, 2, …, largestPiece. With 3 the pieces are 1, 2, 3, 1, 2, 3…, and substr
        // trims the last one.
        for (std::size_t at = 0; at < response.size(); at += piece, piece = piece % largestPiece + 1) {
            LoopbackPeer::SendAll(fd, std::string_view(response).substr(at, piece));
            // A pause gives each piece a fair chance to be received on its own;
            // the outcome must be the same however the pieces are joined.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    };
}

std::string Chunked(const std::vector<std::string>& chunks, const std::string& ending) {
    std::string text;
    char size[32];
    for (const std::string& chunk : chunks) {
        // A 26-byte chunk gets the line "1a\r\n".
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        text += size + chunk + "\r\n";
    }
    return text + ending;
}
