/*
 * RunCgi forks the program with three pipes, then drives standard input writes and standard output
 * and error reads through one poll loop, paced by the CgiRun settings. It then waits for the
 * process to exit, all under a single deadline. If the deadline passes, it kills the process group
 * and throws CgiTimeLimitExceeded with what was read so far. TempDir provides scratch folders, one
 * of which catches GNU time's peak RSS figure.
 */
#include "support/CgiProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

// Both paths come from preprocessor macros defined when this file is compiled.
std::string GatewayBinary() { return OGC_CGI_BINARY; }
std::string CompanionBinary() { return OGC_CGI_FULL_BINARY; }

namespace {
using Clock = std::chrono::steady_clock;

void CheckSys(int result, const char* what) {
    if (result < 0) throw std::runtime_error(std::string(what) + " failed: " + std::strerror(errno));
}

// Reads what already waits in a pipe, without waiting for more.
void ReadWaiting(int fd, std::string& into) {
    if (fd < 0) return;
    // F_SETFL replaces the status flags. The loop retries EINTR and stops at end of file, at
    // EAGAIN, or on any other error.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
}

// Milliseconds left until `end`, rounded up so that poll does not wake just short of it.
int MillisecondsUntil(Clock::time_point end) {
    // For example, 1.2 ms left gives 2, and a time already passed gives 0, so poll returns at
    // once.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A failure message shows at most this much of each output.
constexpr std::size_t kShownBytes = 64 * 1024;

// For example, 100000 bytes gives the header "(100000 bytes, the first 65536 shown)" followed by
// the first 65536 bytes.
std::string Shown(const char* name, const std::string& text) {
    std::string shown = "--- " + std::string(name) + " until then (" + std::to_string(text.size()) + " bytes";
    if (text.size() > kShownBytes) shown += ", the first " + std::to_string(kShownBytes) + " shown";
    return shown + ") ---\n" + text.substr(0, kShownBytes) + "\n";
}
}  // namespace

CgiTimeLimitExceeded::CgiTimeLimitExceeded(const std::string& program, std::chrono::milliseconds timeLimit,
                                           CgiResult partialResult)
    : std::runtime_error(program + " did not finish within " + std::to_string(timeLimit.count()) +
                         " ms and was killed with its process group.\n" +
                         Shown("standard output", partialResult.output) +
                         Shown("standard error", partialResult.errors)),
      partial(std::move(partialResult)) {}

CgiResult RunCgi(const CgiRun& run, std::chrono::milliseconds timeLimit) {
    // SIGPIPE is ignored for the whole test process, so writing to a closed standard input gives
    // an error instead of killing the test.
    signal(SIGPIPE, SIG_IGN);  // the gateway may stop reading its input early
    const std::string program = run.program.empty() ? GatewayBinary() : run.program;
    const std::string argv0 = run.argv0.empty() ? program : run.argv0;
    const Clock::time_point started = Clock::now();
    const Clock::time_point end = started + timeLimit;
    Clock::time_point outputClosed{};

    int in[2], out[2], err[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. The dup2 copies on 0, 1 and 2
    // do not carry the flag, so they survive execve.
    CheckSys(pipe2(in, O_CLOEXEC), "pipe");
    CheckSys(pipe2(out, O_CLOEXEC), "pipe");
    CheckSys(pipe2(err, O_CLOEXEC), "pipe");
    if (run.nonBlocking) {
        // The flag belongs to the open pipe, so the gateway inherits it through dup2.
        fcntl(in[0], F_SETFL, O_NONBLOCK);
        fcntl(out[1], F_SETFL, O_NONBLOCK);
    }

    std::vector<char*> envp;
    for (const std::string& entry : run.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    std::vector<std::string> arguments{argv0};
    arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
    std::string executed = program;
    std::unique_ptr<TempDir> rssFolder;
    if (run.measurePeakRss) {
        rssFolder = std::make_unique<TempDir>();
        executed = "/usr/bin/time";
        // For example, {argv0, a} becomes {time, -q, -f, %M, -o, file, program, argv0, a}. Erasing
        // index 7 drops argv0.
        arguments.insert(arguments.begin(), {executed, "-q", "-f", "%M", "-o", rssFolder->File("rss"), program});
        arguments.erase(arguments.begin() + 7);  // GNU time gives the program its own name as argv[0]
    }
    // The pointers are taken only after every insertion and erase, because those can move the
    // strings' buffers.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    CheckSys(pid, "fork");
    // The child exits with 126 when chdir fails and 127 when execve fails, so neither failure can
    // fall back into the test code.
    if (pid == 0) {
        setpgid(0, 0);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!run.workingDirectory.empty() && chdir(run.workingDirectory.c_str()) != 0) _exit(126);
        execve(executed.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // Also here, so that the group exists whichever of the two runs first.
    setpgid(pid, pid);
    // The parent closes its copies of the child's ends. Otherwise end of file would never arrive
    // on the output pipes, and the child could never see end of input.
    close(in[0]);
    close(out[1]);
    close(err[1]);

    CgiResult result;
    std::size_t inputSent = 0;
    int inputFd = in[1];
    // With no input, standard input closes at once, so the program reads end of file immediately.
    // Otherwise writes are non-blocking, so a full pipe cannot stall the loop.
    if (run.input.empty()) {
        close(inputFd);
        inputFd = -1;
    } else {
        fcntl(inputFd, F_SETFL, O_NONBLOCK);
    }
    int outFd = out[0], errFd = err[0];
    bool overTime = false;
    bool killed = false;
    bool paused = false;
    char buffer[65536];
    // The loop ends when both output streams have closed; pending input alone does not keep it
    // running.
    while (outFd >= 0 || errFd >= 0) {
        // Checked on every turn: a process that never stops writing never lets poll time out.
        if (Clock::now() >= end) {
            overTime = true;
            break;
        }
        int wait = MillisecondsUntil(end);
        // killAfter sends SIGKILL to the process only, not its group. Until then, poll's wait is
        // shortened so the kill is not late.
        if (run.killAfter.count() > 0 && !killed) {
            const Clock::time_point killAt = started + run.killAfter;
            if (Clock::now() >= killAt) {
                kill(pid, SIGKILL);
                killed = true;
            } else {
                wait = std::min(wait, MillisecondsUntil(killAt));
            }
        }
        pollfd fds[3];
        int count = 0;
        if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
        if (inputFd >= 0) fds[count++] = {inputFd, POLLOUT, 0};
        const int ready = poll(fds, count, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inputFd) {
                // Each write sends at most inputPiece bytes. An error other than EAGAIN, such as
                // EPIPE from a program that stopped reading, counts all input as sent, so standard
                // input gets closed.
                const std::size_t piece = std::min(run.inputPiece, run.input.size() - inputSent);
                const ssize_t n = write(inputFd, run.input.data() + inputSent, piece);
                if (run.inputPause.count() > 0) std::this_thread::sleep_for(run.inputPause);
                if (n > 0) inputSent += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN) inputSent = run.input.size();
                if (inputSent == run.input.size()) {
                    close(inputFd);
                    inputFd = -1;
                }
                continue;
            }
            const bool isOutput = fds[i].fd == outFd;
            const ssize_t n =
                read(fds[i].fd, buffer, isOutput ? std::min(run.readPiece, sizeof buffer) : sizeof buffer);
            if (n > 0) {
                (isOutput ? result.output : result.errors).append(buffer, static_cast<std::size_t>(n));
                if (isOutput && run.readPause.count() > 0) std::this_thread::sleep_for(run.readPause);
                // The stall happens once, the first time the output reaches pauseReadingAt.
                if (isOutput && run.pauseReadingAt && !paused && result.output.size() >= *run.pauseReadingAt) {
                    std::this_thread::sleep_for(run.pauseReadingFor);
                    paused = true;
                }
                // Closing the read end makes the program's later writes fail. The time is recorded
                // for afterOutputClosed.
                if (isOutput && run.closeOutputAfter && result.output.size() >= *run.closeOutputAfter) {
                    close(outFd);
                    outFd = -1;
                    outputClosed = Clock::now();
                }
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                (isOutput ? outFd : errFd) = -1;
            }
        }
    }
    if (inputFd >= 0) close(inputFd);

    // Its outputs may close before it ends: the time limit holds until it has exited.
    int status = 0;
    // After the outputs close, waitpid is polled every 2 ms until the process exits or the
    // deadline passes.
    while (!overTime) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) break;
        if (Clock::now() >= end) {
            overTime = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (overTime) {
        // Signalling -pid kills the whole process group created by setpgid.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);  // also when it has left its group (setsid)
        // What it wrote before it was killed; a process that left the group may still
        // hold the pipes open, so nothing more is waited for.
        ReadWaiting(outFd, result.output);
        ReadWaiting(errFd, result.errors);
        if (outFd >= 0) close(outFd);
        if (errFd >= 0) close(errFd);
        // The killed process is reaped so it does not remain as a zombie.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        throw CgiTimeLimitExceeded(program, timeLimit, std::move(result));
    }
    const Clock::time_point ended = Clock::now();
    // A process killed by a signal reports -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (rssFolder) {
        const std::string figure = rssFolder->Read("rss");
        // GNU time's %M writes the maximum resident set size in KiB. An empty file leaves
        // peakRssKiB at 0.
        if (!figure.empty()) result.peakRssKiB = std::stol(figure);
    }
    result.runTime = std::chrono::duration_cast<std::chrono::milliseconds>(ended - started);
    // A default time point means closeOutputAfter never took effect.
    if (outputClosed != Clock::time_point{})
        result.afterOutputClosed = std::chrono::duration_cast<std::chrono::milliseconds>(ended - outputClosed);
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ogc-test-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700 under a unique name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Removal errors are ignored, so the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
    std::ofstream file(File(name), std::ios::binary);
    file << content;
}

std::string TempDir::Read(const std::string& name) const {
    // A missing file gives a stream that inserts nothing, so the result is empty.
    std::ifstream file(File(name), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}
