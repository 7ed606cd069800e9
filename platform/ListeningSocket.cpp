/*
 * Tells a socket with no peer from a connected socket or a non-socket by the error getpeername
 * gives.
 */
#include "platform/ListeningSocket.h"

#include <sys/socket.h>
#include <cerrno>

bool IsListeningSocket(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 && errno == ENOTCONN;
}
