#pragma once
// Waiting on one descriptor for at most a time limit: the stall limit of the
// socket road and of standard input and output rests on this.
#include <chrono>

enum class Readiness {
    Ready,     // the descriptor is ready, or reports an error or hang-up that the next call will tell
    TimedOut,  // the limit passed without either
    Failed,    // poll itself failed (a descriptor that is not open)
};

// `events` as for poll (POLLIN, POLLOUT). A limit of milliseconds::max() waits
// without end. Signals do not cut the wait short.
Readiness WaitForDescriptor(int fd, short events, std::chrono::milliseconds limit);

// No limit: a descriptor in non-blocking mode then waits as a blocking one would.
inline constexpr std::chrono::milliseconds NoTimeLimit = std::chrono::milliseconds::max();
