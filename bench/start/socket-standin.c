// The socket road's work and nothing more, the floor the front is measured against
// (scripts/bench-start): connect to the map server on 127.0.0.1, send one fixed
// request, turn the answer's status line into a CGI Status line and copy the rest of
// the answer, header and body, to standard output until the server closes (the
// request says "Connection: Close"). bench-request.h, written by the script, holds
// the request the front itself sent (kRequest) and the server's port (kServerPort).
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench-request.h"

static int WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return 0;
        bytes += written;
        size -= (size_t)written;
    }
    return 1;
}

static ssize_t ReadSome(int fd, char* buffer, size_t size) {
    for (;;) {
        const ssize_t got = read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

int main(void) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0) return 1;
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(kServerPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(server, (const struct sockaddr*)&address, sizeof address) != 0) return 1;
    if (!WriteAll(server, kRequest, sizeof kRequest - 1)) return 1;

    // "HTTP/1.1 200 OK\r\n" goes out as "Status: 200 OK\r\n" (RFC 3875, section 6.3.3).
    static char buffer[65536];
    size_t have = 0;
    const char* lineEnd = NULL;
    while (!lineEnd) {
        if (have == sizeof buffer) return 1;
        const ssize_t got = ReadSome(server, buffer + have, sizeof buffer - have);
        if (got <= 0) return 1;
        have += (size_t)got;
        lineEnd = memchr(buffer, '\n', have);
    }
    const char* code = memchr(buffer, ' ', (size_t)(lineEnd - buffer));
    if (!code) return 1;
    if (!WriteAll(STDOUT_FILENO, "Status:", 7) || !WriteAll(STDOUT_FILENO, code, have - (size_t)(code - buffer)))
        return 1;
    for (;;) {
        const ssize_t got = ReadSome(server, buffer, sizeof buffer);
        if (got < 0) return 1;
        if (got == 0) return 0;
        if (!WriteAll(STDOUT_FILENO, buffer, (size_t)got)) return 1;
    }
}
