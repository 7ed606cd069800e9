/*
 * Writes the CGI response to a stream sink, a test string or the descriptor, tried in that order.
 * Text waits in a byte buffer until WriteBytes or Flush sends it ahead of any bytes. The first
 * failure is kept, and every later call reports it.
 */
#include "platform/Output.h"

#include "platform/Latin1.h"

#include <poll.h>
#include <cerrno>

bool Output::WriteAll(const char* data, std::size_t size) {
    // After one lost write, nothing further is sent.
    if (failure_ != Failure::None) return false;
    if (streamSink_) {
        if (streamSink_->Write(data, size)) return true;
        failure_ = Failure::Closed;
        return false;
    }
    if (sink_) {
        sink_->append(data, size);
        return true;
    }
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written >= 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // EAGAIN means a non-blocking descriptor is full, so the write waits for room up to
            // the stall limit; a failed poll counts as Closed.
            const Readiness room = WaitForDescriptor(fd_, POLLOUT, stallLimit_);
            if (room == Readiness::Ready) continue;
            failure_ = room == Readiness::TimedOut ? Failure::TimedOut : Failure::Closed;
            return false;
        }
        // EPIPE, EBADF and the like: the client has gone; nothing left to tell it.
        failure_ = Failure::Closed;
        return false;
    }
    return true;
}

void Output::WriteText(std::u16string_view text) {
    started_ = true;
    AppendWideAsLatin1(pendingText_, text);
}

bool Output::WriteBytes(const void* data, std::size_t size) {
    started_ = true;
    return Flush() && WriteAll(static_cast<const char*>(data), size);
}

bool Output::Flush() {
    if (pendingText_.empty()) return failure_ == Failure::None;
    const bool written = WriteAll(pendingText_.data(), pendingText_.size());
    // The buffer is cleared even when the write fails, because a failed Output never writes again.
    pendingText_.clear();
    return written;
}
