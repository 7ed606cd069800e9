#include "platform/Output.h"

#include "platform/Latin1.h"

#include <cerrno>

void Output::WriteAll(const char* data, std::size_t size) {
    if (streamSink_) return streamSink_->Write(data, size);
    if (sink_) {
        sink_->append(data, size);
        return;
    }
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // the client has gone; nothing left to tell it
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void Output::WriteText(std::u16string_view text) {
    started_ = true;
    AppendWideAsLatin1(pendingText_, text);
}

void Output::WriteBytes(const void* data, std::size_t size) {
    started_ = true;
    Flush();
    WriteAll(static_cast<const char*>(data), size);
}

void Output::Flush() {
    if (pendingText_.empty()) return;
    WriteAll(pendingText_.data(), pendingText_.size());
    pendingText_.clear();
}
