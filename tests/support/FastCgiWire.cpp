/*
 * Builds FastCGI traffic byte for byte and sends it to a gateway over a Unix socket. Record puts
 * the 8-byte header in front of one piece of content. Stream cuts longer content into several
 * records and ends it with an empty one. Request joins BEGIN_REQUEST, the PARAMS stream and the
 * STDIN stream in the order the protocol needs. Exchange sends any bytes, reads until the gateway
 * closes or 20 s pass, and only then parses the records it received into a Reply.
 */
#include "support/FastCgiWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <chrono>
#include <stdexcept>

namespace FastCgiWire {

namespace {
void AppendLength(std::string& out, std::size_t length) {
    // Lengths under 128 fit in one byte, so 5 becomes 0x05.
    if (length < 128) {
        out.push_back(static_cast<char>(length));
        return;
    }
    // The four-byte form is big-endian with the top bit set as its marker, so 300 becomes 80 00 01
    // 2C. The 0x7F mask stops the length from clearing or doubling that marker.
    out.push_back(static_cast<char>(0x80 | ((length >> 24) & 0x7F)));
    out.push_back(static_cast<char>((length >> 16) & 0xFF));
    out.push_back(static_cast<char>((length >> 8) & 0xFF));
    out.push_back(static_cast<char>(length & 0xFF));
}

// A stream's content in records of at most 65535 bytes, then its empty record.
std::string Stream(std::uint8_t type, const std::string& content) {
    std::string out;
    // 70000 bytes become records of 65535 and 4465 bytes. Empty content gives no data record, only
    // the closing one.
    for (std::size_t at = 0; at < content.size(); at += 65535)
        out += Record(type, content.substr(at, 65535));
    // The empty record is what tells the gateway the stream is over.
    return out + Record(type, "");
}
}  // namespace

std::string Record(std::uint8_t type, const std::string& content) {
    // The length field has only two bytes.
    if (content.size() > 65535) throw std::invalid_argument("a record holds at most 65535 bytes");
    // Header order: version 1, type, request id 0x0001 big-endian, content length high byte then
    // low byte, padding length 0, reserved 0. For 300 bytes the length bytes are 0x01 0x2C.
    std::string out = {1,
                       static_cast<char>(type),
                       0,
                       1,
                       static_cast<char>(content.size() >> 8),
                       static_cast<char>(content.size() & 0xFF),
                       0,
                       0};
    return out + content;
}

// Body: role 0x0001 big-endian, a flags byte of 0, then five reserved zero bytes. The explicit
// length 8 keeps the embedded NULs.
std::string BeginRequest() { return Record(kBeginRequest, std::string("\0\1\0\0\0\0\0\0", 8)); }

std::string NameValuePairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        AppendLength(out, name.size());
        AppendLength(out, value.size());
        out += name + value;
    }
    return out;
}

std::string Request(const std::vector<std::pair<std::string, std::string>>& parameters, const std::string& body) {
    return BeginRequest() + Stream(kParams, NameValuePairs(parameters)) + Stream(kStdin, body);
}

Reply Exchange(const std::string& socketPath, const std::string& bytes, bool closeAfterSending) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("cannot connect to " + socketPath);
    }
    // Loops because send may take only part of the bytes. It stops at the first failure, for
    // example when the gateway has already closed, and still goes on to read what came back.
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    // Half-closing lets the gateway see end of input while replies can still be read.
    if (closeAfterSending) shutdown(fd, SHUT_WR);

    std::string received;
    Reply reply;
    // One deadline covers the whole read; each poll waits only for the time that is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        // A timeout or a poll failure ends the read without marking the connection closed.
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            reply.closed = true;
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    // Each header gives the content length in bytes 4–5 and the padding in byte 6. A record whose
    // content is cut off ends the parse, and types other than STDOUT and END_REQUEST are skipped.
    for (std::size_t at = 0; at + 8 <= received.size();) {
        const auto type = static_cast<std::uint8_t>(received[at + 1]);
        const std::size_t length =
            (static_cast<unsigned char>(received[at + 4]) << 8) | static_cast<unsigned char>(received[at + 5]);
        const std::size_t padding = static_cast<unsigned char>(received[at + 6]);
        if (at + 8 + length > received.size()) break;
        if (type == kStdout) reply.stdoutBytes += received.substr(at + 8, length);
        if (type == kEndRequest) reply.ended = true;
        // Skips the padding too, so the next header is found even when the gateway pads its
        // records.
        at += 8 + length + padding;
    }
    return reply;
}

}  // namespace FastCgiWire
