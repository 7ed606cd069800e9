#include "support/CgiProcess.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    fcntl(fd, F_SETFL, O_NONBLOCK);
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
}

// Milliseconds left until `end`, rounded up so that poll does not wake just short of it.
int MillisecondsUntil(Clock::time_point end) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A failure message shows at most this much of each output.
constexpr std::size_t kShownBytes = 64 * 1024;

std::string Shown(const char* name, const std::string& text) {
    std::string shown = "--- " + std::string(name) + " until then (" + std::to_string(text.size()) + " bytes";
    if (text.size() > kShownBytes) shown += ", the first " + std::to_string(kShownBytes) + " shown";
    return shown + ") ---\n" + text.substr(0, kShownBytes) + "\n";
}
}  // namespace

CgiTimeLimitExceeded::CgiTimeLimitExceeded(const std::string& program, std::chrono::milliseconds timeLimit,
                                           CgiResult partialResult)
    : std::runtime_error(program + " did not finish within " + std::to_string(timeLimit.count()) +
                         " ms and was killed with its process group.\n" + Shown("standard output", partialResult.output) +
                         Shown("standard error", partialResult.errors)),
      partial(std::move(partialResult)) {}

CgiResult RunCgi(const CgiRun& run, std::chrono::milliseconds timeLimit) {
    signal(SIGPIPE, SIG_IGN);  // the gateway may stop reading its input early
    const std::string program = run.program.empty() ? GatewayBinary() : run.program;
    const std::string argv0 = run.argv0.empty() ? program : run.argv0;
    const Clock::time_point end = Clock::now() + timeLimit;

    int in[2], out[2], err[2];
    CheckSys(pipe2(in, O_CLOEXEC), "pipe");
    CheckSys(pipe2(out, O_CLOEXEC), "pipe");
    CheckSys(pipe2(err, O_CLOEXEC), "pipe");

    std::vector<char*> envp;
    for (const std::string& entry : run.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(argv0.c_str())};
    for (const std::string& argument : run.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    CheckSys(pid, "fork");
    if (pid == 0) {
        setpgid(0, 0);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!run.workingDirectory.empty() && chdir(run.workingDirectory.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // Also here, so that the group exists whichever of the two runs first.
    setpgid(pid, pid);
    close(in[0]);
    close(out[1]);
    close(err[1]);

    CgiResult result;
    std::size_t inputSent = 0;
    int inputFd = in[1];
    if (run.input.empty()) {
        close(inputFd);
        inputFd = -1;
    } else {
        fcntl(inputFd, F_SETFL, O_NONBLOCK);
    }
    int outFd = out[0], errFd = err[0];
    bool overTime = false;
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0) {
        // Checked on every turn: a process that never stops writing never lets poll time out.
        if (Clock::now() >= end) {
            overTime = true;
            break;
        }
        pollfd fds[3];
        int count = 0;
        if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
        if (inputFd >= 0) fds[count++] = {inputFd, POLLOUT, 0};
        const int ready = poll(fds, count, MillisecondsUntil(end));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inputFd) {
                const ssize_t n = write(inputFd, run.input.data() + inputSent, run.input.size() - inputSent);
                if (n > 0) inputSent += static_cast<std::size_t>(n);
                if (n < 0 && errno != EAGAIN) inputSent = run.input.size();
                if (inputSent == run.input.size()) {
                    close(inputFd);
                    inputFd = -1;
                }
                continue;
            }
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (fds[i].fd == outFd ? result.output : result.errors).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                (fds[i].fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    if (inputFd >= 0) close(inputFd);

    // Its outputs may close before it ends: the time limit holds until it has exited.
    int status = 0;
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
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);  // also when it has left its group (setsid)
        // What it wrote before it was killed; a process that left the group may still
        // hold the pipes open, so nothing more is waited for.
        ReadWaiting(outFd, result.output);
        ReadWaiting(errFd, result.errors);
        if (outFd >= 0) close(outFd);
        if (errFd >= 0) close(errFd);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw CgiTimeLimitExceeded(program, timeLimit, std::move(result));
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ogc-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
    std::ofstream file(File(name), std::ios::binary);
    file << content;
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream file(File(name), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}
