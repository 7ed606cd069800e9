/*
 * Reads a whole file in 16 KiB blocks.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

std::string ReadWholeFile(const char* path) {
    std::string content;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return content;
    char block[16384];
    // EINTR retries the read, while any other error stops the loop and keeps the bytes already
    // read.
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got > 0)
            content.append(block, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return content;
}
