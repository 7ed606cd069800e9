#include "platform/fastcgi/FastCgiResponder.h"

#include "platform/Latin1.h"

#include <fcgiapp.h>

#include <fcntl.h>
#include <cerrno>
#include <cstring>

namespace {

// Written at once and flushed: FCGX buffers 8 KiB, which would hold back the head of
// a streamed answer.
class RequestStreamSink : public OutputSink {
public:
    FCGX_Stream* stream = nullptr;

    bool Write(const char* data, std::size_t size) override {
        if (!stream) return false;
        while (size > 0) {
            const int piece = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
            // The web server has gone: nothing left to tell it, as with a CGI run.
            if (FCGX_PutStr(data, piece, stream) != piece) return false;
            data += piece;
            size -= static_cast<std::size_t>(piece);
        }
        return FCGX_FFlush(stream) == 0;
    }
};

}  // namespace

struct FastCgiResponder::State {
    FCGX_Request request{};
    RequestStreamSink sink;
    bool active = false;
};

int OpenFastCgiSocket(const std::string& address, std::string& error) {
    static const int initialized = FCGX_Init();
    if (initialized != 0) {
        error = "libfcgi could not be initialised";
        return -1;
    }
    std::string path = address;
    if (path.rfind("unix:", 0) == 0) path.erase(0, 5);
    if (path.empty()) {
        error = "no address to listen on";
        return -1;
    }
    errno = 0;
    const int fd = FCGX_OpenSocket(path.c_str(), 128);
    if (fd < 0) error = errno != 0 ? std::strerror(errno) : "it cannot be bound";
    return fd;
}

FastCgiResponder::FastCgiResponder(int listenFd) : state_(std::make_unique<State>()) {
    FCGX_Init();
    const int flags = ::fcntl(listenFd, F_GETFL);
    if (flags >= 0) ::fcntl(listenFd, F_SETFL, flags | O_NONBLOCK);
    FCGX_InitRequest(&state_->request, listenFd, FCGI_FAIL_ACCEPT_ON_INTR);
}

FastCgiResponder::~FastCgiResponder() {
    if (state_->active) Finish();
}

FastCgiResponder::Accepted FastCgiResponder::Accept() {
    if (state_->active) Finish();
    const int result = FCGX_Accept_r(&state_->request);
    if (result < 0) {
        // Another worker took the connection, or a signal came: wait again.
        if (result == -EAGAIN || result == -EWOULDBLOCK || result == -EINTR || result == -ECONNABORTED)
            return Accepted::NoneYet;
        return Accepted::Failed;
    }
    // libfcgi ends the parameters at a record of another type, or at the end of the
    // connection, as if the block were whole, and marks the stream: such a request is
    // refused (the connection closed, nothing answered), not served without the rest.
    if (FCGX_GetError(state_->request.in) != 0) {
        FCGX_Free(&state_->request, 1);
        return Accepted::Refused;
    }
    state_->active = true;
    state_->sink.stream = state_->request.out;
    return Accepted::Request;
}

EnvironmentBlock FastCgiResponder::Parameters() const {
    EnvironmentBlock block;
    if (!state_->active) return block;
    for (char** entry = state_->request.envp; entry && *entry; ++entry)
        block.push_back(Latin1ToWide(*entry));
    return block;
}

std::size_t FastCgiResponder::ReadBody(void* buffer, std::size_t size) {
    if (!state_->active) return 0;
    const int piece = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    const int got = FCGX_GetStr(static_cast<char*>(buffer), piece, state_->request.in);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

OutputSink& FastCgiResponder::Response() { return state_->sink; }

void FastCgiResponder::Finish() {
    if (!state_->active) return;
    state_->active = false;
    state_->sink.stream = nullptr;
    FCGX_Finish_r(&state_->request);
    // A web server that asked to keep the connection would hold this worker on it
    // while idle, and a pre-forked worker serves nobody else meanwhile: every request
    // gets a connection of its own.
    if (state_->request.ipcFd >= 0) FCGX_Free(&state_->request, 1);
}
