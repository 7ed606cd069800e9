#include "log/DiagnosticLog.h"

#include "platform/Latin1.h"
#include "platform/TextRules.h"
#include "platform/UrlParser.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

namespace {

constexpr std::u16string_view kMask = u"*****";

bool IsAuthorizationName(std::u16string_view name) {
    return EqualsIgnoringAsciiCase(name, u"Authorization") || EqualsIgnoringAsciiCase(name, u"Proxy-Authorization");
}

// The scheme tells a reader of the log which authentication the client tried,
// which is what a failed login is usually about; the rest is the credential.
std::u16string MaskedAuthorization(std::u16string_view value) {
    const std::size_t space = value.find(u' ');
    if (space == std::u16string_view::npos) return std::u16string(kMask);
    return std::u16string(value.substr(0, space)) + u" " + std::u16string(kMask);
}

using ValueMask = std::u16string (*)(std::u16string_view name, std::u16string_view value);

std::u16string MaskedLine(std::u16string_view line, ValueMask mask) {
    const std::size_t colon = line.find(u':');
    if (colon == std::u16string_view::npos) return std::u16string(line);
    const std::u16string_view name = line.substr(0, colon);
    std::u16string_view rest = line.substr(colon + 1);
    std::size_t valueStart = 0;
    while (valueStart < rest.size() && IsHttpWhiteSpace(rest[valueStart]))
        ++valueStart;
    const std::u16string_view trimmedName = TrimmedHttpWhiteSpace(name);
    const std::u16string masked = mask(trimmedName, rest.substr(valueStart));
    if (masked == rest.substr(valueStart)) return std::u16string(line);
    return std::u16string(line.substr(0, colon + 1 + valueStart)) + masked;
}

std::u16string MaskedResponseValue(std::u16string_view name, std::u16string_view value) {
    // Set-Cookie2 is obsolete (RFC 6265), but what an old server sends in it is a session all the same.
    if (EqualsIgnoringAsciiCase(name, u"Set-Cookie") || EqualsIgnoringAsciiCase(name, u"Set-Cookie2"))
        return std::u16string(kMask);
    return std::u16string(value);
}

std::u16string MaskedEnvironmentEntry(std::u16string_view entry, const std::vector<std::u16string>& secretVariables,
                                      const std::vector<std::u16string>& addressVariables) {
    const std::size_t equals = entry.find(u'=');
    if (equals == std::u16string_view::npos) return std::u16string(entry);
    const std::u16string_view name = entry.substr(0, equals);
    const std::u16string_view value = entry.substr(equals + 1);
    const std::u16string prefix(entry.substr(0, equals + 1));
    if (name == u"HTTP_AUTHORIZATION" || name == u"HTTP_PROXY_AUTHORIZATION")
        return prefix + MaskedAuthorization(value);
    const bool secret = name == u"HTTP_COOKIE" ||
                        std::find(secretVariables.begin(), secretVariables.end(), name) != secretVariables.end();
    if (secret) return prefix + std::u16string(kMask);
    if (std::find(addressVariables.begin(), addressVariables.end(), name) != addressVariables.end())
        return prefix + MaskedUserInformation(value);
    return std::u16string(entry);
}

void WriteAllTo(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // a full disk costs the log, never the run
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace

DiagnosticLog::~DiagnosticLog() {
    for (const int fd : opened_)
        ::close(fd);
}

int DiagnosticLog::AlreadyHeld(int fd) const {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return -1;
    for (const int held : opened_) {
        struct stat known {};
        if (::fstat(held, &known) == 0 && known.st_dev == opened.st_dev && known.st_ino == opened.st_ino) return held;
    }
    return -1;
}

void DiagnosticLog::Open(std::u16string_view path) {
    fd_ = -1;
    const std::string fileName = WideToLatin1(path);
    if (fileName.empty() || fileName.find('\0') != std::string::npos) return;
    // O_NONBLOCK: a FIFO without a reader would hold open() forever. Symbolic
    // links are followed: log rotation schemes point them at the current file.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0640);
    if (fd < 0) return;
    // Only a regular file keeps the records of a run together and never blocks
    // the run's end (a FIFO, a device or a socket could do either).
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return;
    }
    // A lock is held per open file, so a second LOG_FILE line naming a file this
    // run already holds would lock itself out: keep writing through the first open.
    if (const int held = AlreadyHeld(fd); held >= 0) {
        ::close(fd);
        fd_ = held;
        return;
    }
    // Another run holds the log: this run goes without one rather than wait for
    // it or interleave with it.
    if (locking_ == Locking::HeldForTheRun && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    opened_.push_back(fd);
    fd_ = fd;
}

void DiagnosticLog::Write(std::u16string_view text) {
    if (fd_ < 0) return;
    // Records wait for Flush: the records before the body in one write, the rest
    // after the response, which keeps the log off the client's path.
    AppendWideAsLatin1(pending_, text);
}

void DiagnosticLog::Flush() {
    if (fd_ < 0 || pending_.empty()) return;
    if (locking_ == Locking::HeldForTheRun) {
        WriteAllTo(fd_, pending_);
    } else {
        // Waits for a CGI run that holds the file as long as that run lasts.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
        WriteAllTo(fd_, pending_);
        ::flock(fd_, LOCK_UN);
    }
    pending_.clear();
}

std::u16string MaskedHeaderValue(std::u16string_view name, std::u16string_view value) {
    if (IsAuthorizationName(name)) return MaskedAuthorization(value);
    if (EqualsIgnoringAsciiCase(name, u"Cookie")) return std::u16string(kMask);
    return std::u16string(value);
}

std::u16string MaskedHeaderBlock(std::u16string_view block) {
    std::u16string masked;
    masked.reserve(block.size());
    while (!block.empty()) {
        const std::size_t end = block.find(u"\r\n");
        const std::size_t lineLength = end == std::u16string_view::npos ? block.size() : end;
        masked += MaskedLine(block.substr(0, lineLength), MaskedHeaderValue);
        if (end == std::u16string_view::npos) break;
        masked += u"\r\n";
        block.remove_prefix(end + 2);
    }
    return masked;
}

std::u16string MaskedResponseHeaderLine(std::u16string_view line) { return MaskedLine(line, MaskedResponseValue); }

std::u16string MaskedUserInformation(std::u16string_view address) {
    // A URL that parses has its authority where RFC 3986 puts it: after "//", up to
    // "/", "?" or "#". One that does not may hold a password with any character in
    // it ("/" too, or a second "//"), so everything up to the last "@" before a
    // query goes.
    const bool wellFormed = ParseHttpUrl(address).has_value();
    const std::size_t slashes = address.find(u"//");
    const std::size_t start = slashes == std::u16string_view::npos ? 0 : slashes + 2;
    const std::size_t end = std::min(address.find_first_of(wellFormed ? u"/?#" : u"?#", start), address.size());
    const std::size_t at = address.substr(start, end - start).rfind(u'@');
    std::u16string masked(address);
    if (at != std::u16string_view::npos) masked.replace(start, at, kMask);
    return masked;
}

void LogStartOfRun(DiagnosticLog& log, const EnvironmentBlock* environment, bool logEnvironment,
                   const std::vector<std::u16string>& secretVariables,
                   const std::vector<std::u16string>& addressVariables) {
    if (!log.IsOpen()) return;
    log.Write(u"----------------------------------------------------------------\r\n");
    if (!logEnvironment) return;
    log.Write(u"\r\nEnvironment:\r\n");
    if (!environment) return;
    for (const std::u16string& entry : *environment)
        log.Write(MaskedEnvironmentEntry(entry, secretVariables, addressVariables) + u"\r\n");
}

void LogReceivedError(DiagnosticLog& log, std::u16string_view errorText) {
    if (!log.IsOpen()) return;
    log.Write(u"\r\nReceived error from Tessarant:\r\n" + std::u16string(errorText) + u"\r\n");
}
