/*
 * Finds the companion program beside this executable and replaces the process with it.
 */
#include "platform/Companion.h"

#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstring>

std::string CompanionPath() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "ogc-cgi-full";
    const std::string program(self, static_cast<std::size_t>(length));
    // Keeps the directory with its trailing slash; with no slash, npos + 1 wraps to 0 and only the
    // bare name remains.
    return program.substr(0, program.rfind('/') + 1) + "ogc-cgi-full";
}

std::string ExecCompanion(const std::string& path, char** argv) {
    ::execv(path.c_str(), argv);
    return std::strerror(errno);
}
