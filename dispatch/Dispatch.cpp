#include "dispatch/Dispatch.h"

#include "platform/DescriptorWait.h"
#include "platform/TextRules.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>

namespace {

ForwardError Forward(const RunContext& run, const GatewayRequest& request, const Transports& roads,
                     const BodyReader& readBody) {
    // The managed road holds the body whole: libcurl sends it again after an
    // authentication challenge. The socket road sends it as it arrives.
    const bool managed = NeedsManagedRoad(request);
    UpstreamRequest upstream;
    if (auto refused = CompleteRequest(request, readBody, upstream, !managed)) return *refused;
    try {
        if (managed) return roads.overHttpClient(run, request, upstream);
        return roads.overSocket(run, request, upstream);
    } catch (...) {
        // The roads catch their own errors; this only keeps a stray one from
        // ending the run without an answer.
        return CaughtErrorText(u"Unknown exception caught.\r\n");
    }
}

}  // namespace

BodyReader StandardInputReader(const Output& clientSide) {
    return [&clientSide](void* buffer, std::size_t size) -> std::size_t {
        while (true) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno == EINTR) continue;
            // A host may hand over a non-blocking descriptor: wait for the bytes
            // rather than take a pause for the end of the body.
            if ((errno == EAGAIN || errno == EWOULDBLOCK) &&
                WaitForDescriptor(STDIN_FILENO, POLLIN, clientSide.StallLimit()) == Readiness::Ready)
                continue;
            return 0;
        }
    };
}

void AnswerError(const RunContext& run, const ForwardError& error) {
    LogReceivedError(run.log, error.text);
    // Once a header part has gone out, more text would land in the body.
    if (run.output.Started()) return;
    run.output.WriteText(u"Status: " + std::u16string(StatusText(error.status)) + u"\r\nContent-Type: text/plain\r\n" +
                         u"Content-Length: " + DecimalText(error.text.size()) + u"\r\n\r\n" + error.text);
}

void DispatchRequest(const RunContext& run, const GatewayRequest& request, const Transports& roads,
                     const BodyReader& readBody) {
    const ForwardError error = Forward(run, request, roads, readBody);
    if (error.Failed()) AnswerError(run, error);
}
