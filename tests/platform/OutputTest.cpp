/*
 * Runs Output against pipes: one whose reader is gone, a closed descriptor, and a non-blocking
 * pipe that drains slowly or never. The first failed write records a Failure kind, and later
 * WriteBytes and Flush calls return false as well. A full non-blocking pipe is waited on and no
 * byte is lost, until the stall limit passes with nothing taken, which ends in TimedOut.
 */
#include "platform/Output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;

// Holds both pipe ends and closes them on destruction unless an end has been set to -1.
struct Pipe {
    Pipe() {
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        for (const int fd : fds)
            if (fd >= 0) close(fd);
    }
    void CloseReader() {
        close(fds[0]);
        fds[0] = -1;
    }
    int fds[2];
};

// Position-dependent bytes, so a lost or reordered chunk changes the comparison.
std::string Block(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

TEST(Output, AClientThatLeftFailsTheFirstWriteAndEveryOneAfter) {
    // Otherwise writing to a pipe with no reader would kill the test process with SIGPIPE instead
    // of failing the write.
    std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    pipe.CloseReader();
    Output output(pipe.fds[1]);
    output.WriteText(u"Status: 200 OK\r\n\r\n");
    EXPECT_FALSE(output.WriteBytes("body", 4));
    EXPECT_EQ(output.Failed(), Output::Failure::Closed);
    EXPECT_FALSE(output.Flush());
    EXPECT_FALSE(output.WriteBytes("more", 4));
    EXPECT_TRUE(output.Started());
}

TEST(Output, AClosedDescriptorIsAClientThatLeft) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[0]);
    close(fds[1]);
    // fds[1] is already closed, so writes fail on a bad descriptor, which Output also reports as
    // Closed.
    Output output(fds[1]);
    output.WriteText(u"Status: 200 OK\r\n\r\n");
    EXPECT_FALSE(output.Flush());
    EXPECT_EQ(output.Failed(), Output::Failure::Closed);
}

TEST(Output, ANonBlockingDescriptorWaitsForRoomAndLosesNothing) {
    Pipe pipe;
    ASSERT_EQ(fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK), 0);
    // 4 MiB, far more than a pipe buffers, so the writer keeps finding the pipe full and has to
    // wait.
    const std::string body = Block(4u << 20);
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = read(pipe.fds[0], buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    Output output(pipe.fds[1]);
    output.SetStallLimit(milliseconds(5000));
    output.WriteText(u"Status: 200 OK\r\n\r\n");
    bool written = true;
    // 4 MiB in 65536-byte steps is exactly 64 writes, the last ending at body.size().
    for (std::size_t at = 0; at < body.size(); at += 65536)
        written = written && output.WriteBytes(body.data() + at, 65536);
    // The reader stops only at end of file, which needs the write end closed before join.
    close(pipe.fds[1]);
    pipe.fds[1] = -1;
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(output.Failed(), Output::Failure::None);
    // 18 is the length of the status line plus the blank line written first.
    EXPECT_EQ(received.size(), 18 + body.size());
    EXPECT_TRUE(received == "Status: 200 OK\r\n\r\n" + body) << "bytes were lost or reordered";
}

TEST(Output, ANonBlockingDescriptorThatTakesNothingTimesOutAfterTheStallLimit) {
    Pipe pipe;
    ASSERT_EQ(fcntl(pipe.fds[1], F_SETFL, O_NONBLOCK), 0);
    Output output(pipe.fds[1]);
    output.SetStallLimit(milliseconds(200));
    const std::string body = Block(1u << 20);  // more than the pipe holds
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(output.WriteBytes(body.data(), body.size()));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(output.Failed(), Output::Failure::TimedOut);
    // Allows 10 ms of timer slack below the limit; the upper bound shows the wait did end.
    EXPECT_GE(waited, milliseconds(190));
    EXPECT_LT(waited, milliseconds(5000));
}

}  // namespace
