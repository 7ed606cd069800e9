/*
 * Text is stored as Latin-1 bytes in pendingText and is only written when bytes follow or
 * FlushOutput runs. Bytes are written at once, after any pending text, so the header part and the
 * body keep their order. Every write goes to descriptor 1 unless a capture string has been set.
 */
#include "platform/StdOutput.h"

#include "platform/Latin1.h"

#include <cerrno>
#include <unistd.h>

namespace {
std::string pendingText;
std::string* captureSink = nullptr;
bool started = false;

void WriteAll(const char* data, std::size_t size) {
    if (captureSink) {
        captureSink->append(data, size);
        return;
    }
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // the client has gone; nothing left to tell it
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}
}  // namespace

void WriteOutputText(std::u16string_view text) {
    started = true;
    AppendWideAsLatin1(pendingText, text);
}

void WriteOutputBytes(const void* data, std::size_t size) {
    started = true;
    FlushOutput();
    WriteAll(static_cast<const char*>(data), size);
}

void FlushOutput() {
    if (pendingText.empty()) return;
    WriteAll(pendingText.data(), pendingText.size());
    pendingText.clear();
}

bool OutputStarted() { return started; }

void CaptureOutputForTest(std::string* sink) {
    // Dropping text buffered before capture keeps it out of the sink and off descriptor 1.
    pendingText.clear();
    captureSink = sink;
    started = false;
}
