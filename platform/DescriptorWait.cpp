#include "platform/DescriptorWait.h"

#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <climits>

Readiness WaitForDescriptor(int fd, short events, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const bool endless = limit == NoTimeLimit;
    // A deadline, not a count: an interrupted poll resumes with what is left.
    const Clock::time_point deadline = endless ? Clock::time_point::max() : Clock::now() + limit;
    for (;;) {
        int wait = -1;
        if (!endless) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return Readiness::TimedOut;
            // A setting may exceed what poll's int can count (about 24.8 days).
            wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
        }
        pollfd waiting{fd, events, 0};
        const int ready = ::poll(&waiting, 1, wait);
        if (ready > 0) return (waiting.revents & POLLNVAL) ? Readiness::Failed : Readiness::Ready;
        if (ready < 0 && errno != EINTR) return Readiness::Failed;
    }
}
